// Kinds of the errors a send returns, so that a caller can tell a connection or link that is gone
// (worth a new connection) from an outcome of the broker or a deadline: errors::Kind
// kConnectionLost, kRefusedByPeer (the message was rejected, released or modified),
// kDeadlineExceeded, and kUnauthenticated when the broker refused the login (a wrong user or
// password, or no mechanism both sides accept).
#pragma once

#include "shared/errors/error.h"

namespace position::amqp {

// True when the error says the connection or the link is gone.
bool IsConnectionLost(const errors::Error& err);

// True when the error, or an error it wraps, says the broker refused the login.
bool IsAuthenticationFailure(const errors::Error& err);

}  // namespace position::amqp
