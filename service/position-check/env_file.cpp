/*
 * Parses environment-file text into its assignments, the lines it ignored and any unclosed quote,
 * then applies the result to an Environment. A Reader walks the text once with a cursor and a line
 * counter. Parse takes each line's key and hands the value to Value, which calls Quoted for each
 * quoted stretch; Quoted records an unclosed quote in state that Parse then copies into the
 * result. ApplyEnvFile reads the file, turns read errors into one-line messages, parses, and sets
 * every assignment in file order.
 */
#include "service/position-check/env_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "shared/fdio/read_file.h"

namespace position::poscheck {
namespace {

// The newline is not blank, because it ends a line. A '\r' is blank, so the carriage return of a
// CRLF line is trimmed from keys and from unquoted values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool ValidName(std::string_view name) {
  // Only letters, digits and '_' are allowed, and the first character may not be a digit: "2X" and
  // "MY-VAR" fail, "_X2" passes.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Reads the file character by character; `i` always points at the next unread one.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  EnvFile Parse() {
    EnvFile out;
    while (i_ < text_.size()) {
      // Recorded before anything is consumed. The key loop stops at a newline, so this is the line
      // reported if the line is ignored.
      const int line = line_;
      SkipBlanks();
      if (AtEnd()) break;
      const char c = text_[i_];
      if (c == '\n') {
        Advance();
        continue;
      }
      // Only a '#' or ';' that is the first non-blank character makes a comment; one that comes
      // after a value is part of that value.
      if (c == '#' || c == ';') {
        SkipLine();
        continue;
      }
      std::string key;
      while (!AtEnd() && text_[i_] != '=' && text_[i_] != '\n') key += Advance();
      while (!key.empty() && IsBlank(key.back())) key.pop_back();
      // The line is ignored when no '=' comes before the line or the text ends, or when the name
      // is bad: "FOO" and "MY-VAR=1" are both reported, and the rest of each is skipped.
      if (AtEnd() || text_[i_] == '\n' || !ValidName(key)) {
        out.ignoredLines.push_back(line);
        SkipLine();
        continue;
      }
      Advance();  // '='
      SkipBlanks();
      out.assignments.emplace_back(key, Value());
      // The unclosed quote has run to the end of the text, so this happens at most once and the
      // loop ends right after it.
      if (unclosedQuoteLine_ != 0) {
        out.unclosedQuoteLine = unclosedQuoteLine_;
        out.unclosedQuoteKey = key;
      }
    }
    return out;
  }

 private:
  bool AtEnd() const { return i_ >= text_.size(); }
  // The only place the line counter moves. SkipBlanks steps i_ directly, which works because
  // blanks never include '\n'.
  char Advance() {
    const char c = text_[i_++];
    if (c == '\n') ++line_;
    return c;
  }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[i_])) ++i_;
  }
  void SkipLine() {
    while (!AtEnd() && Advance() != '\n') {
    }
  }

  // The value up to the end of its (possibly continued) line, which is consumed.
  std::string Value() {
    std::string value;
    std::size_t keep = 0;  // length without trailing unquoted blanks
    while (!AtEnd()) {
      const char c = Advance();
      if (c == '\n') break;
      if (c == '\'' || c == '"') {
        Quoted(c, value);
        keep = value.size();
      } else if (c == '\\') {
        // A backslash that is the last character of the text is dropped.
        if (AtEnd()) break;
        const char next = Advance();
        // Backslash-newline joins the lines: both characters vanish and reading goes on with the
        // next line.
        if (next != '\n') value += next;
        keep = value.size();
      } else {
        value += c;
        // Only a non-blank character moves keep, so `a b  ` gives keep 3 and the value "a b".
        // Quoted or escaped blanks also move keep, so `"a "` keeps its space.
        if (!IsBlank(c)) keep = value.size();
      }
    }
    value.resize(keep);
    return value;
  }

  void Quoted(char quote, std::string& value) {
    const int opened = line_;
    while (!AtEnd()) {
      const char c = Advance();
      if (c == quote) return;
      if (quote == '"' && c == '\\' && !AtEnd()) {
        const char next = Advance();
        if (next == '\n') continue;
        if (next != '"' && next != '\\' && next != '`' && next != '$') value += '\\';
        value += next;
        continue;
      }
      value += c;
    }
    // Reached only when the text ends before the closing quote; the line where the quote opened is
    // kept.
    unclosedQuoteLine_ = opened;  // the end of the file came first
  }

  std::string_view text_;
  std::size_t i_ = 0;
  int line_ = 1;
  int unclosedQuoteLine_ = 0;
};

}  // namespace

EnvFile ParseEnvFile(std::string_view text) { return Reader(text).Parse(); }

std::vector<std::string> EnvFileWarnings(const std::string& path, const EnvFile& file) {
  std::vector<std::string> warnings;
  for (int line : file.ignoredLines) {
    // The unclosed quote takes every later line: an ignored line always comes before it.
    warnings.push_back(path + ":" + std::to_string(line) + ": ignored, not a KEY=VALUE assignment");
  }
  if (file.unclosedQuoteLine != 0) {
    warnings.push_back(path + ":" + std::to_string(file.unclosedQuoteLine) +
                       ": the quote is never closed: " + file.unclosedQuoteKey +
                       " takes the rest of the file");
  }
  return warnings;
}

errors::Result<EnvFile> ApplyEnvFile(const std::string& path, settings::Environment& environment) {
  errors::Result<std::string> text = fdio::ReadRegularFile(path, kMaxEnvFileBytes);
  if (!text) {
    if (text.error().Kind() == errors::Kind::kTooLarge) {
      return errors::Errorf("cannot read %s: larger than 1 MiB", path.c_str());
    }
    if (text.error().Kind() == errors::Kind::kNotRegularFile) {
      return errors::Errorf("cannot read %s: not a regular file", path.c_str());
    }
    // The system's reason, which follows "<operation> <path>: " in the error.
    const std::string& message = text.error().Text();
    // For example "open /etc/x: Permission denied" gives "permission denied". When "<path>: " is
    // not found, the whole message is used.
    const std::size_t at = message.find(path + ": ");
    std::string why = at == std::string::npos ? message : message.substr(at + path.size() + 2);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    // Compares the end of the message with the system's text for EACCES. The hint is added only
    // when this process is not root.
    if (::geteuid() != 0 && message.ends_with(std::generic_category().message(EACCES))) {
      why += ": run as root";
    }
    return errors::Errorf("cannot read %s: %s", path.c_str(), why.c_str());
  }
  EnvFile file = ParseEnvFile(*text);
  // Runs only after a successful read, so a failed read leaves environment unchanged. Assignments
  // are set in file order, so when two lines share a key, the later one is set last.
  for (const auto& [key, value] : file.assignments) environment.Set(key, value);
  return file;
}

std::string DefaultEnvFile() {
  constexpr const char* kPath = "/etc/default/position";
  // errno is read only when access failed. Any failure other than ENOENT, such as EACCES on a
  // folder along the path, still returns the path so that the read reports the problem.
  return ::access(kPath, F_OK) == 0 || errno != ENOENT ? kPath : "";
}

}  // namespace position::poscheck
