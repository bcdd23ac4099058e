/*
 * Formats a status code and reason phrase for error texts. When the server sent no phrase, the
 * usual one is filled in.
 */
#include "shared/itclient/http_status.h"

namespace position::itclient {
namespace {

// Usual phrases for the listed codes only; any other code maps to an empty phrase.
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

// Spaces and tabs are trimmed from both ends first, so a reason of only blanks counts as none.
// StatusText(503, "  ") gives "503 Service Unavailable", while StatusText(599, "") gives just
// "599" because the code has no usual phrase.
std::string StatusText(long code, std::string_view reason) {
  std::string out = std::to_string(code);
  while (!reason.empty() && (reason.front() == ' ' || reason.front() == '\t'))
    reason.remove_prefix(1);
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t'))
    reason.remove_suffix(1);
  if (reason.empty()) reason = UsualReason(code);
  if (!reason.empty()) out.append(" ").append(reason);
  return out;
}

}  // namespace position::itclient
