// One client connection of itsink: reads HTTP/1.1 requests (bodies by Content-Length), answers
// PUT with the configured status (200 by default, after an optional delay) and anything else with
// 405, and hands each PUT answered with a 2xx status to the printer.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace itsink {

struct Message {
  std::string method;
  std::string target;  // path and query as sent
  std::string body;
};

using Printer = std::function<void(const Message&)>;

// How PUTs are answered: a back end that is down (503) or too slow (a delay beyond the client's
// time-out) can be played.
struct Answer {
  int status = 200;
  std::chrono::milliseconds delay{0};  // waited after the request is read, before the answer
};

// The status line text for `status`: "503 Service Unavailable"; unknown codes get "Status".
std::string StatusLine(int status);

// Serves requests on `fd` until the client closes, a request is malformed or too large, or the
// connection stays idle for a minute; closes `fd`. A PUT is printed when it has been read, before
// the delay, if its answer is a 2xx status.
void ServeConnection(int fd, const Printer& print, const Answer& answer = {});

// The printed form: UTC time with milliseconds, target and body on one line (line breaks and
// other control characters of the body become blanks).
std::string FormatLine(const Message& message);

}  // namespace itsink
