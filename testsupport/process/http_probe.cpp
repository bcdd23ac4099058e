/*
 * Gives a test raw HTTP/1.1 exchanges with a server on the sandbox's loopback. ConnectInside
 * creates and connects the socket on a thread that has joined the sandbox's network namespace, and
 * the descriptor stays usable from the calling thread. Exchange sends the request unchanged, reads
 * until the peer closes or the deadline passes, and ParseHttpAnswer splits the bytes into status,
 * head and body. Header names in the head are lowered so that HasHeader and Header find them by
 * lower-case name.
 */
#include "testsupport/process/http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/fdio/write_all.h"
#include "shared/stringutil/text_case.h"

namespace position::process {

errors::Result<int> ConnectInside(Sandbox& sandbox, unsigned short port) {
  int fd = -1;
  int failure = 0;
  // The lambda runs on another thread that InNetwork joins before returning, so `fd` and `failure`
  // are read here only after it has written them.
  auto entered = sandbox.InNetwork([&] {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = errno;
      return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      failure = errno;
      ::close(fd);
      fd = -1;
    }
  });
  // A failed InNetwork means setns failed and the lambda never ran.
  if (!entered) return entered.error();
  if (fd < 0) return errors::Errorf("connect 127.0.0.1:%u: %s", port, std::strerror(failure));
  return fd;
}

// Every header line in `head` begins with "\r\n", because the head keeps the line break that ends
// the status line.
bool HttpAnswer::HasHeader(std::string_view lowerName) const {
  return head.find("\r\n" + std::string(lowerName) + ":") != std::string::npos;
}

std::string HttpAnswer::Header(std::string_view lowerName) const {
  const std::string key = "\r\n" + std::string(lowerName) + ": ";
  const auto at = head.find(key);
  if (at == std::string::npos) return "";
  const auto from = at + key.size();
  // `head` always ends with "\r\n", so this find succeeds even for the last header.
  return head.substr(from, head.find("\r\n", from) - from);
}

HttpAnswer ParseHttpAnswer(std::string raw, bool closed) {
  HttpAnswer a;
  a.closed = closed;
  const auto lineEnd = raw.find("\r\n");
  const auto headEnd = raw.find("\r\n\r\n");
  // Without a status line and a blank line after the head, status stays 0 and head and body stay
  // empty; only `raw` is filled.
  if (raw.rfind("HTTP/1.", 0) == 0 && lineEnd != std::string::npos &&
      headEnd != std::string::npos && raw.size() >= 12) {
    // Characters 9 to 11 are the code after "HTTP/1.x "; the size check keeps this substr in
    // range.
    a.status = std::atoi(raw.substr(9, 3).c_str());
    // For "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", lineEnd is 23 and headEnd is 42,
    // so head is "\r\nconnection: close\r\n" after lowering.
    a.head = raw.substr(lineEnd, headEnd + 2 - lineEnd);
    bool inName = false;
    for (char& c : a.head) {
      if (c == '\n')
        inName = true;
      else if (c == ':')
        inName = false;
      else if (inName)
        c = stringutil::ToLower(c);
    }
    a.body = raw.substr(headEnd + 4);
  }
  a.raw = std::move(raw);
  return a;
}

errors::Result<HttpAnswer> Exchange(Sandbox& sandbox, unsigned short port, std::string_view request,
                                    std::chrono::milliseconds deadline) {
  auto connected = ConnectInside(sandbox, port);
  if (!connected) return connected.error();
  const int fd = *connected;
  // A server may answer and close before it has read all of a large request: keep what came.
  (void)fdio::SendAll(fd, request);
  std::string raw;
  bool closed = false;
  // One deadline covers the whole read, not each poll.
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or error ends the read with `closed` still false.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Both an orderly close (0) and a recv error count as closed.
    if (n <= 0) {
      closed = true;
      break;
    }
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ParseHttpAnswer(std::move(raw), closed);
}

errors::Result<HttpAnswer> Request(Sandbox& sandbox, unsigned short port, std::string_view method,
                                   std::string_view target) {
  std::string request(method);
  request.append(" ").append(target).append(
      " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // "Connection: close" makes the server end the connection, so Exchange returns on the close
  // instead of waiting out the deadline.
  return Exchange(sandbox, port, request);
}

}  // namespace position::process
