/*
 * Copies what tests check from a Proton message. An explicit string body (not inferred) is kept
 * verbatim; any other body is rendered through Proton's stream operator.
 */
#include "testsupport/amqpbroker/received_message.h"

#include <proton/message.hpp>
#include <proton/types.hpp>
#include <sstream>

namespace position::amqpbroker {

ReceivedMessage FromProton(const proton::message& m) {
  ReceivedMessage r;
  const proton::value& body = m.body();
  if (!m.inferred() && body.type() == proton::STRING) {
    r.bodyIsString = true;
    r.body = proton::get<std::string>(body);
  } else {
    std::ostringstream out;
    out << body;
    r.body = out.str();
  }
  // Proton reports an unset time as zero milliseconds.
  r.creationTimeMs = m.creation_time().milliseconds();
  r.absoluteExpiryTimeMs = m.expiry_time().milliseconds();
  r.hasMessageId = !m.id().empty();
  r.durable = m.durable();
  r.subject = m.subject();
  r.contentType = m.content_type();
  return r;
}

}  // namespace position::amqpbroker
