/*
 * Checks names against a fixed ASCII byte set and replaces what falls outside it, renders metric
 * values as locale-free text, cleans slash-separated paths lexically, and puts a finished file in
 * place by rename or, failing that, by copy. The name helpers share one byte test, JoinPath ends
 * in CleanPath, and the file move reports each failure as a SystemError text of the form "op path:
 * message".
 */
#include "chainmonitoring/util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "pkg/fdio/write_all.h"
#include "pkg/stringutil/sprintf.h"

namespace chainmonitoring {
namespace {

// Taking the byte as unsigned char keeps bytes of 0x80 and above positive, so they miss every
// range and count as invalid.
bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// Builds for example "open /tmp/x: No such file or directory" from the operation, the path and an
// errno value.
errors::Error SystemError(const char* op, const std::string& path, int err) {
  return errors::Error(stringutil::Sprintf("%s %s: %s", op, path.c_str(),
                                           std::generic_category().message(err).c_str()));
}

// Removes a file when it goes out of scope.
struct RemoveOnExit {
  const std::string& path;
  // Runs on every return after the failed rename, including when the source cannot even be opened;
  // unlink's result is ignored.
  ~RemoveOnExit() { ::unlink(path.c_str()); }
};

}  // namespace

// Every non-ASCII byte is outside the name set, so a run of invalid characters (code points) is
// exactly a run of invalid bytes, also in text that is not valid UTF-8.
bool IsValidName(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

std::string ReplaceInvalidCharacters(std::string_view in, std::string_view replacement) {
  std::string out;
  out.reserve(in.size());
  // True while the previous byte was invalid, so a run of any length gives one replacement: "a
  // b!!c" with "_" gives "a_b_c".
  bool inRun = false;
  for (unsigned char c : in) {
    if (IsNameChar(c)) {
      out += static_cast<char>(c);
      inRun = false;
    } else if (!inRun) {
      out += replacement;
      inRun = true;
    }
  }
  return out;
}

std::string FormatFixed1(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // to_chars rounds the exact binary value to nearest, like printf, without a locale.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

std::string UnixSecondsText(Time t) {
  // floor rounds down also before the epoch: half a second before it gives "-1", not "0".
  return std::to_string(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  joined += '/';
  joined += name;
  // JoinPath("/var/spool/", "../m.prom") gives "/var/m.prom"; an empty name leaves just the
  // cleaned dir.
  return CleanPath(joined);
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    // Clipping npos to the size makes the last element end at the string's end and moves i past
    // it, which ends the loop.
    const std::size_t j = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." removes the element before it unless there is none or it is itself ".."; then it is
      // dropped at the root and kept elsewhere: "a/../../b" gives "../b", "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // A path that cancels out entirely, such as "a/..", gives "." rather than an empty string.
  return out.empty() ? "." : out;
}

errors::Result<void> MoveOrCopyFile(const std::string& source, const std::string& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return {};

  // Declared before the opens, so every later return, success or error, unlinks the source.
  const RemoveOnExit removeSource{source};
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SystemError("open", source, errno);
  // O_TRUNC overwrites an existing destination in place, so a copy that breaks off leaves it
  // shortened.
  const int out = ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(in);
    return SystemError("open", destination, err);
  }

  std::optional<errors::Error> failure;
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = SystemError("read", source, errno);
      break;
    }
    if (errors::Result<void> w = fdio::WriteAll(out, {buf, static_cast<std::size_t>(n)}); !w) {
      failure = errors::Error::Wrap(std::move(w).error(), "write " + destination);
      break;
    }
  }
  // close can report a write error the kernel held back; it counts only when nothing failed
  // earlier, so the first error is the one returned.
  if (::close(out) != 0 && !failure) failure = SystemError("close", destination, errno);
  ::close(in);
  if (failure) return *failure;
  return {};
}

}  // namespace chainmonitoring
