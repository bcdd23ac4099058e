// One client connection of itsink: reads HTTP/1.1 requests (bodies by Content-Length), answers
// PUT with 200 and anything else with 405, and hands each PUT to the printer.
#pragma once

#include <functional>
#include <string>

namespace itsink {

struct Message {
  std::string method;
  std::string target;  // path and query as sent
  std::string body;
};

using Printer = std::function<void(const Message&)>;

// Serves requests on `fd` until the client closes, a request is malformed or too large, or the
// connection stays idle for a minute; closes `fd`.
void ServeConnection(int fd, const Printer& print);

// The printed form: UTC time with milliseconds, target and body on one line (line breaks and
// other control characters of the body become blanks).
std::string FormatLine(const Message& message);

}  // namespace itsink
