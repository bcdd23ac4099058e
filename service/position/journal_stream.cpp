/*
 * Splits the JOURNAL_STREAM text at its first colon into two decimal numbers and compares them
 * with the device and inode that fstat reports for the descriptor.
 */
#include "service/position/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <string_view>

namespace position::cmdposition {

namespace {

// A decimal number that is the whole of `text`.
std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a sign or space, a value past 64 bits, or trailing characters such as "12x" all
  // give nullopt.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool IsJournalStream(const std::optional<std::string>& journalStream, int fd) {
  if (!journalStream) return false;
  const std::string_view text = *journalStream;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto device = WholeNumber(text.substr(0, colon));
  const auto inode = WholeNumber(text.substr(colon + 1));
  struct stat st {};
  // fstat runs only once both numbers have parsed.
  if (!device || !inode || fstat(fd, &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == *device &&
         static_cast<std::uint64_t>(st.st_ino) == *inode;
}

}  // namespace position::cmdposition
