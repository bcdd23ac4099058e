#include "tools/itsink/http_connection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>

#include "shared/fdio/write_all.h"
#include "shared/stringutil/text_case.h"

namespace position::itsink {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

struct Head {
  std::string method;
  std::string target;
  std::size_t contentLength = 0;
  bool keepAlive = true;
  bool chunked = false;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The request line and the headers this sink cares about; nothing when malformed.
std::optional<Head> ParseHead(std::string_view text) {
  Head head;
  std::size_t lineEnd = text.find("\r\n");
  const std::string_view requestLine = text.substr(0, lineEnd);
  const std::size_t sp1 = requestLine.find(' ');
  const std::size_t sp2 = requestLine.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  head.method = requestLine.substr(0, sp1);
  head.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = requestLine.substr(sp2 + 1);
  if (!version.starts_with("HTTP/1.")) return std::nullopt;
  head.keepAlive = version != "HTTP/1.0";
  while (lineEnd != std::string_view::npos && lineEnd + 2 < text.size()) {
    const std::size_t start = lineEnd + 2;
    lineEnd = text.find("\r\n", start);
    const std::string_view line = text.substr(start, lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (stringutil::EqualsIgnoreCase(name, "Content-Length")) {
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), head.contentLength);
      if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    } else if (stringutil::EqualsIgnoreCase(name, "Transfer-Encoding")) {
      head.chunked = true;
    } else if (stringutil::EqualsIgnoreCase(name, "Connection")) {
      if (stringutil::EqualsIgnoreCase(value, "close")) head.keepAlive = false;
      if (stringutil::EqualsIgnoreCase(value, "keep-alive")) head.keepAlive = true;
    }
  }
  return head;
}

bool Reply(int fd, std::string_view statusLine, bool keepAlive, std::string_view extra = {}) {
  std::string response = "HTTP/1.1 ";
  response.append(statusLine).append("\r\nContent-Length: 0\r\n").append(extra);
  response.append(keepAlive ? "" : "Connection: close\r\n").append("\r\n");
  return fdio::SendAll(fd, response).has_value();
}

// The answer to a PUT, head and what follows it; false once the client has gone.
bool ReplyToPut(int fd, const Answer& answer, bool keepAlive) {
  const std::string statusLine = StatusLine(answer.status);
  switch (answer.afterHead) {
    case AfterHead::Body:
      return Reply(fd, statusLine, keepAlive);
    case AfterHead::LateBody: {
      std::string head = "HTTP/1.1 " + statusLine + "\r\nContent-Length: 2\r\n";
      head.append(keepAlive ? "" : "Connection: close\r\n").append("\r\n");
      if (!fdio::SendAll(fd, head)) return false;
      std::this_thread::sleep_for(kLateBody);
      return fdio::SendAll(fd, "{}").has_value();
    }
    case AfterHead::EndlessChunk: {
      // A client that neither reads nor closes is left after a while.
      const timeval patience{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
      if (!fdio::SendAll(fd, "HTTP/1.1 " + statusLine + "\r\nTransfer-Encoding: chunked\r\n\r\n")) {
        return false;
      }
      const std::string digits(16 * 1024, 'f');
      while (fdio::SendAll(fd, digits)) {
      }
      return false;
    }
  }
  return false;
}

// Reads more bytes into `buffer`; false on close, error or the idle time-out.
bool ReadMore(int fd, std::string& buffer) {
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace

std::string StatusLine(int status) {
  const char* text = "Status";
  switch (status) {
    case 200:
      text = "OK";
      break;
    case 201:
      text = "Created";
      break;
    case 202:
      text = "Accepted";
      break;
    case 204:
      text = "No Content";
      break;
    case 400:
      text = "Bad Request";
      break;
    case 404:
      text = "Not Found";
      break;
    case 500:
      text = "Internal Server Error";
      break;
    case 502:
      text = "Bad Gateway";
      break;
    case 503:
      text = "Service Unavailable";
      break;
    case 504:
      text = "Gateway Timeout";
      break;
    default:
      break;
  }
  return std::to_string(status) + " " + text;
}

std::string FormatLine(const Message& message) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  std::string line = stamp;
  line.append(" ").append(message.method).append(" ").append(message.target).append(" ");
  for (const char c : message.body) {
    line.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
  }
  return line;
}

void ServeConnection(int fd, const Printer& print, const Answer& answer) {
  const timeval idle{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  std::string buffer;
  for (;;) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        Reply(fd, "431 Request Header Fields Too Large", false);
        ::close(fd);
        return;
      }
      if (!ReadMore(fd, buffer)) {
        ::close(fd);
        return;
      }
    }
    const std::optional<Head> head = ParseHead(std::string_view(buffer).substr(0, headEnd));
    if (!head || head->chunked || head->contentLength > kMaxBody) {
      Reply(fd,
            !head           ? "400 Bad Request"
            : head->chunked ? "411 Length Required"
                            : "413 Content Too Large",
            false);
      ::close(fd);
      return;
    }
    const std::size_t total = headEnd + 4 + head->contentLength;
    while (buffer.size() < total) {
      if (!ReadMore(fd, buffer)) {
        ::close(fd);
        return;
      }
    }
    Message message{head->method, head->target, buffer.substr(headEnd + 4, head->contentLength)};
    buffer.erase(0, total);
    bool sent;
    if (message.method == "PUT") {
      if (answer.status >= 200 && answer.status < 300) print(message);
      if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
      sent = ReplyToPut(fd, answer, head->keepAlive);
    } else {
      sent = Reply(fd, "405 Method Not Allowed", head->keepAlive, "Allow: PUT\r\n");
    }
    if (!sent || !head->keepAlive) {
      ::close(fd);
      return;
    }
  }
}

}  // namespace position::itsink
