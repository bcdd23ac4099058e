// One client connection of itsink: reads HTTP/1.1 requests (bodies by Content-Length), answers
// PUT with the configured status (200 by default, after an optional delay) and anything else with
// 405, and hands each PUT answered with a 2xx status to the printer.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace position::itsink {

struct Message {
  std::string method;
  std::string target;  // path and query as sent
  std::string body;
};

using Printer = std::function<void(const Message&)>;

// What follows the head of the answer to a PUT.
enum class AfterHead {
  Body,          // the (empty) body at once; the usual case
  LateBody,      // "Content-Length: 2" and the body 2 s later, after the client's time-out
  EndlessChunk,  // "Transfer-Encoding: chunked" and a chunk-size line that never ends, sent
                 // until the client goes away; the connection is then closed
};

// How PUTs are answered: a back end that is down (503), too slow (a delay beyond the client's
// time-out) or that misbehaves after the head can be played.
struct Answer {
  int status = 200;
  std::chrono::milliseconds delay{0};  // waited after the request is read, before the answer
  AfterHead afterHead = AfterHead::Body;
};

// How long a late body waits after its head.
inline constexpr std::chrono::milliseconds kLateBody{2000};

// The status line text for `status`: "503 Service Unavailable"; unknown codes get "Status".
std::string StatusLine(int status);

// Serves requests on `fd` until the client closes, a request is malformed or too large, or the
// connection stays idle for a minute; closes `fd`. A PUT is printed when it has been read, before
// the delay, if its answer is a 2xx status.
void ServeConnection(int fd, const Printer& print, const Answer& answer = {});

// The printed form: UTC time with milliseconds, target and body on one line (line breaks and
// other control characters of the body become blanks).
std::string FormatLine(const Message& message);

}  // namespace position::itsink
