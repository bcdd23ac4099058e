// Kinds of the errors a send returns, so that a caller can tell a connection or link that is gone
// (worth a new connection) from an outcome of the broker or a deadline.
#pragma once

#include "shared/errors/error.h"

namespace position::amqp {

inline constexpr const char* kKindConnectionLost = "amqp.connection-lost";
inline constexpr const char* kKindRefused = "amqp.refused";  // rejected, released or modified
inline constexpr const char* kKindDeadline = "amqp.deadline";
// The broker refused the login (a wrong user or password, or no mechanism both sides accept).
inline constexpr const char* kKindAuthentication = "amqp.authentication";

// True when the error says the connection or the link is gone.
bool IsConnectionLost(const errors::Error& err);

// True when the error, or an error it wraps, says the broker refused the login.
bool IsAuthenticationFailure(const errors::Error& err);

}  // namespace position::amqp
