/*
 * Builds the status text of a response, such as "404 Not Found", from its code and the reason
 * phrase the server sent. ReasonOfStatusLine cuts that phrase out of a raw status line. StatusText
 * falls back to a fixed table of common reasons when the server sent none, and to the bare code
 * when the table has none either.
 */
#include "pkg/itclient/http_status.h"

namespace itclient {
namespace {

// Any code outside this list gives the empty text.
std::string_view UsualReason(long code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

}  // namespace

std::string StatusText(long code, std::string_view reason) {
  std::string out = std::to_string(code);
  // A non-empty reason from the server always wins over the table. For example, code 200 with
  // reason "Fine" gives "200 Fine", and code 299 with no reason gives just "299".
  if (reason.empty()) reason = UsualReason(code);
  if (!reason.empty()) out.append(" ").append(reason);
  return out;
}

// Example: "HTTP/1.1 404 Not Found\r\n" gives "Not Found", and "HTTP/2 200" gives the empty view.
// The result points into `line`, so the caller must copy it before that buffer goes away.
std::string_view ReasonOfStatusLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // HTTP/x.y SP code [SP reason]
  const std::size_t codeStart = line.find(' ');
  if (codeStart == std::string_view::npos) return {};
  const std::size_t reasonStart = line.find(' ', codeStart + 1);
  if (reasonStart == std::string_view::npos) return {};
  std::string_view reason = line.substr(reasonStart + 1);
  while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
  while (!reason.empty() && reason.back() == ' ') reason.remove_suffix(1);
  return reason;
}

}  // namespace itclient
