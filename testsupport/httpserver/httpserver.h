// A real HTTP/1.1 server on 127.0.0.1 for tests: it records every request (method, target,
// headers, body bytes, connection) and answers with what the test's handler scripts: any status
// and reason, headers such as a redirect's Location, a body, and a delay before answering (a
// stall). Keeps connections alive as the client asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace position::httpserver {

struct Request {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t connection = 0;  // which accepted connection it came on, counting from 1

  // The first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  std::string reason;  // empty: the usual phrase for the status
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // how long to hold the answer back
};

Response Status(unsigned status, std::string body = {});
Response Redirect(unsigned status, std::string location);
Response Stall(std::chrono::milliseconds delay, unsigned status = 200);

using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  // Binds 127.0.0.1 on a free port and starts serving; without a handler every request gets 200.
  explicit Server(Handler handler = {});
  // Stops at once: answers held back by a delay are dropped with their connections.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void SetHandler(Handler handler);

  std::uint16_t Port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(std::string_view path = "/") const;

  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;
  std::size_t ConnectionCount() const;
  // Waits until at least `n` requests have come in; false when the time ran out first.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A loopback port on which nothing listens (a connection to it is refused).
std::uint16_t ClosedPort();

}  // namespace position::httpserver
