#include "pkg/amqp/message.h"

namespace amqp {
namespace {

logging::Value LogScalar(const Scalar& s) {
  return std::visit([](const auto& v) { return logging::Value(v); }, s);
}

}  // namespace

logging::Value ToLogValue(const Message& message) {
  logging::Record record;
  if (message.Properties) {
    logging::Record props;
    if (message.Properties->CreationTime) {
      props.fields.push_back(
          {"CreationTime", logging::Value::Time(*message.Properties->CreationTime)});
    }
    if (message.Properties->AbsoluteExpiryTime) {
      props.fields.push_back(
          {"AbsoluteExpiryTime", logging::Value::Time(*message.Properties->AbsoluteExpiryTime)});
    }
    record.fields.push_back({"Properties", std::move(props)});
  }
  if (const auto* text = std::get_if<std::string>(&message.Value)) {
    record.fields.push_back({"Value", *text});
  } else if (const auto* list = std::get_if<std::vector<Scalar>>(&message.Value)) {
    logging::List items;
    for (const auto& s : *list) items.items.push_back(LogScalar(s));
    record.fields.push_back({"Value", std::move(items)});
  }
  return record;
}

}  // namespace amqp
