/*
 * Turns a message into a nested log record. The Properties record appears whenever the message has
 * properties, even if it holds neither time, and Value appears only for a string body.
 */
#include "shared/amqp/message.h"

namespace position::amqp {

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
    record.fields.push_back({"Properties", std::move(props)});
  }
  if (const auto* text = std::get_if<std::string>(&message.value)) {
    record.fields.push_back({"Value", *text});
  }
  return record;
}

}  // namespace position::amqp
