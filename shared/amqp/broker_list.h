// The brokers of AMQP_URL: one URL, or several separated by commas that a unit tries in turn when
// it cannot reach the one it uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/errors/result.h"

namespace position::amqp {

// The URLs of `text` in their order, blanks around each one removed. An empty text names no broker.
// A text without a comma is the one URL, read no further here (the client judges it when it
// dials, as it always has). In a list every element must be a URL (scheme://host...): an empty
// element or one that is not a URL makes the whole list an error, whose text names the element by
// its position and never quotes it (it may hold a password).
errors::Result<std::vector<std::string>> ParseBrokerList(std::string_view text);

}  // namespace position::amqp
