/*
 * Turns a Message into a logging record. A "Properties" sub-record holds only the time properties
 * that are set, and a "Value" field holds the text of a string body, or a list of logged scalars
 * for a list body.
 */
#include "pkg/amqp/message.h"

namespace amqp {
namespace {

logging::Value LogScalar(const Scalar& s) {
  // Each alternative of the scalar variant goes to the logging::Value constructor for its own
  // type.
  return std::visit([](const auto& v) { return logging::Value(v); }, s);
}

}  // namespace

logging::Value ToLogValue(const Message& message) {
  logging::Record record;
  if (message.properties) {
    logging::Record props;
    if (message.properties->creationTime) {
      props.fields.push_back(
          {"CreationTime", logging::Value::Time(*message.properties->creationTime)});
    }
    if (message.properties->absoluteExpiryTime) {
      props.fields.push_back(
          {"AbsoluteExpiryTime", logging::Value::Time(*message.properties->absoluteExpiryTime)});
    }
    // Added whenever a properties section exists, as an empty record when neither time is set.
    record.fields.push_back({"Properties", std::move(props)});
  }
  // A body that is neither a string nor a list adds no "Value" field.
  if (const auto* text = std::get_if<std::string>(&message.value)) {
    record.fields.push_back({"Value", *text});
  } else if (const auto* list = std::get_if<std::vector<Scalar>>(&message.value)) {
    logging::List items;
    for (const auto& s : *list) items.items.push_back(LogScalar(s));
    record.fields.push_back({"Value", std::move(items)});
  }
  return record;
}

}  // namespace amqp
