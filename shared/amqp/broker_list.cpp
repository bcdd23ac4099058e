/*
 * Splits an AMQP_URL text at commas into trimmed broker URLs. A text without a comma passes
 * through as one URL, unchecked. Every element of a real list must be non-empty and parse as a
 * URL.
 */
#include "shared/amqp/broker_list.h"

#include "shared/amqp/endpoint.h"
#include "shared/stringutil/text_case.h"

namespace position::amqp {

errors::Result<std::vector<std::string>> ParseBrokerList(std::string_view text) {
  std::vector<std::string_view> elements;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // When no comma is left, comma is npos and substr clamps the length, so the last element runs
    // to the end of the text.
    elements.push_back(stringutil::TrimSpace(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (elements.size() == 1) {
    if (text.empty()) return std::vector<std::string>{};
    // A text of blanks only, such as "  ", is an error, unlike the empty text.
    if (elements[0].empty()) return errors::Error("the URL is blank");
    return std::vector<std::string>{std::string(elements[0])};
  }
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string which =
        "URL " + std::to_string(i + 1) + " of " + std::to_string(elements.size());
    if (elements[i].empty()) return errors::Error(which + " is empty");
    // The parser's reason is left out: it may quote a piece of a password that was not encoded.
    if (!ParseUrl(elements[i])) {
      return errors::Error(which + " is not a URL of the form scheme://host[:port]");
    }
    urls.emplace_back(elements[i]);
  }
  return urls;
}

}  // namespace position::amqp
