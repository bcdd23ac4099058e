// The test server itself, driven over a plain socket: what it records, what it answers, and that
// it keeps a connection alive across requests.
#include "testsupport/httpserver/httpserver.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <string>

namespace position::httpserver {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;

// Sends raw request bytes and reads one response head plus `bodyBytes` of body.
class RawClient {
 public:
  // Connects at construction, so every Exchange on one client goes over the same TCP connection.
  explicit RawClient(std::uint16_t port) : socket_(ioc_) {
    socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  }
  std::string Exchange(const std::string& request, std::size_t bodyBytes) {
    boost::asio::write(socket_, boost::asio::buffer(request));
    std::string head;
    // read_until may read past the blank line; those extra bytes stay in buf_ and count toward the
    // body.
    boost::asio::read_until(socket_, boost::asio::dynamic_buffer(buf_), "\r\n\r\n");
    // end is the index just past "\r\n\r\n"; read_until has returned, so the marker is in buf_.
    const std::size_t end = buf_.find("\r\n\r\n") + 4;
    head = buf_.substr(0, end);
    buf_.erase(0, end);
    // Reads only the shortfall: with bodyBytes 4 and one byte already buffered, exactly 3 more
    // bytes are read.
    if (buf_.size() < bodyBytes) {
      boost::asio::read(socket_, boost::asio::dynamic_buffer(buf_),
                        boost::asio::transfer_exactly(bodyBytes - buf_.size()));
    }
    std::string out = head + buf_.substr(0, bodyBytes);
    // Bytes beyond bodyBytes stay in buf_ and are read as the start of the next Exchange's
    // response.
    buf_.erase(0, bodyBytes);
    return out;
  }

 private:
  boost::asio::io_context ioc_;
  tcp::socket socket_;
  std::string buf_;
};

TEST(HttpServer, RecordsRequestAndAnswersScriptedStatus) {
  Server server([](const Request& r) {
    if (r.target == "/missing") return Status(404, "nope");
    Response res = Status(503);
    res.reason = "Busy Now";
    return res;
  });
  RawClient c(server.Port());
  // Content-Length 5 matches the five-byte body, which is not valid JSON; a bodyBytes of 0 reads
  // the response head only.
  const std::string a = c.Exchange(
      "PUT /v1/gnssdata HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 5\r\n\r\n{\"a\":",
      0);
  // The reason set on the response replaces the standard text for 503.
  EXPECT_EQ(a.substr(0, a.find("\r\n")), "HTTP/1.1 503 Busy Now");
  const std::string b = c.Exchange("GET /missing HTTP/1.1\r\nHost: x\r\n\r\n", 4);
  // The status line keeps the standard reason; the text given to Status comes back as the 4-byte
  // body checked next.
  EXPECT_EQ(b.substr(0, b.find("\r\n")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(b.substr(b.size() - 4), "nope");

  // Requests() is read only once the server reports both requests, since they are recorded off the
  // test thread.
  ASSERT_TRUE(server.WaitForRequests(2, 5s));
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].target, "/v1/gnssdata");
  EXPECT_EQ(reqs[0].body, "{\"a\":");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  EXPECT_FALSE(reqs[0].Header("X-None").has_value());
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].body, "");
  // Both requests came over one socket, so they share connection 1 and the server counts a single
  // connection.
  EXPECT_EQ(reqs[0].connection, 1u);
  EXPECT_EQ(reqs[1].connection, 1u);
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST(HttpServer, RedirectCarriesLocationAndStallHoldsTheAnswer) {
  Server server([](const Request& r) {
    if (r.target == "/slow") return Stall(300ms, 204);
    return Redirect(307, "/elsewhere");
  });
  RawClient c(server.Port());
  const std::string a = c.Exchange("PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 0);
  EXPECT_NE(a.find("HTTP/1.1 307 Temporary Redirect\r\n"), std::string::npos) << a;
  EXPECT_NE(a.find("Location: /elsewhere\r\n"), std::string::npos) << a;

  const auto t0 = std::chrono::steady_clock::now();
  const std::string b = c.Exchange("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n", 0);
  // The stall holds the answer back for at least its 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_NE(b.find("HTTP/1.1 204 No Content\r\n"), std::string::npos) << b;
  EXPECT_EQ(b.find("Content-Length"), std::string::npos) << "204 carries no length: " << b;
}

TEST(HttpServer, StopsWhileAnAnswerIsHeldBack) {
  // The 60 s stall is far longer than the 10 s bound checked below, so the test passes only if
  // destruction doesn't wait the stall out.
  auto server = std::make_unique<Server>([](const Request&) { return Stall(60s); });
  boost::asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->Port()));
  boost::asio::write(s, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  // Waits until the request has reached the handler, so reset() happens while the answer is held
  // back.
  ASSERT_TRUE(server->WaitForRequests(1, 5s));
  const auto t0 = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(HttpServer, ClosedPortRefuses) {
  boost::asio::io_context ioc;
  tcp::socket s(ioc);
  boost::system::error_code ec;
  // The error_code overload reports the failure instead of throwing.
  s.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), ClosedPort()), ec);
  EXPECT_EQ(ec, boost::asio::error::connection_refused);
}

}  // namespace
}  // namespace position::httpserver
