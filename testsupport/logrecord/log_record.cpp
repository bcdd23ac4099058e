/*
 * Reads one log line as a single JSON object into two name-to-value maps. Reader walks the text
 * with index i_ and skips whitespace before each token. Object reads name/value pairs, unescaping
 * string values into one map and copying each value's exact source text into the other. Values
 * that are not strings are stepped over by SkipValue without being decoded. ParseLogRecord accepts
 * the line only when Object succeeds and nothing but whitespace follows; Get and Raw answer empty
 * for a missing name.
 */
#include "testsupport/logrecord/log_record.h"

#include <cstdint>

namespace position::logrecord {
namespace {

// A small recursive-descent reader over one line; every step returns false on malformed input.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool Object(std::map<std::string, std::string, std::less<>>& out,
              std::map<std::string, std::string, std::less<>>& raw) {
    if (!Eat('{')) return false;
    // "{}" is accepted and gives no members.
    if (Eat('}')) return true;
    for (;;) {
      std::string name, value;
      if (!String(name) || !Eat(':')) return false;
      Blanks();
      // from is set after the blanks, so the raw text starts at the value's first byte.
      const std::size_t from = i_;
      if (Peek() == '"') {
        if (!String(value)) return false;
      } else {
        if (!SkipValue()) return false;
        // A value that is not a string is stored as its source text in both maps, e.g. `3` or
        // `{"a":[1]}`.
        value.assign(s_.substr(from, i_ - from));
      }
      // When a name appears twice, the later value overwrites the earlier one in both maps.
      raw[name] = std::string(s_.substr(from, i_ - from));
      out[name] = std::move(value);
      if (Eat('}')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool AtEnd() {
    Blanks();
    return i_ == s_.size();
  }

 private:
  // Returns '\0' at the end, which matches no expected character, so Eat fails there.
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool Eat(char c) {
    Blanks();
    if (Peek() != c) return false;
    ++i_;
    return true;
  }

  bool Hex4(std::uint32_t& out) {
    // With fewer than four characters left it fails without reading any of them.
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      // Each digit shifts in four bits: "00e9" gives 0xE9.
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  static void Utf8(std::uint32_t cp, std::string& out) {
    // Encodes by code point range: 0xE9 is below 0x800 and so becomes the two bytes 0xC3 0xA9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool String(std::string& out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      // An unescaped quote ends the string; if the text runs out first, the loop ends and the call
      // fails.
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            std::uint32_t low = 0;
            if (!Hex4(low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(cp, out);
          break;
        }
        // Any other escape character makes the string malformed.
        default:
          return false;
      }
    }
    return false;
  }

  // Skips a number, literal, object or array.
  bool SkipValue() {
    Blanks();
    const char c = Peek();
    if (c == '"') {
      std::string ignored;
      return String(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      // An empty "{}" or "[]" is skipped at once.
      if (Eat(close)) return true;
      for (;;) {
        // Object members need a name and a colon before each value; array elements don't.
        if (c == '{') {
          std::string ignored;
          if (!String(ignored) || !Eat(':')) return false;
        }
        if (!SkipValue()) return false;
        if (Eat(close)) return true;
        if (!Eat(',')) return false;
      }
    }
    const std::size_t from = i_;
    // Anything else is taken as any run of characters up to ',', '}', ']' or a space, such as
    // `true` in `true}`.
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ') {
      ++i_;
    }
    // An empty run, as in `{"a":}`, fails.
    return i_ > from;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::string LogRecord::Get(std::string_view name) const {
  const auto m = members.find(name);
  // A missing name and an empty string value both give ""; Has tells them apart.
  return m == members.end() ? std::string() : m->second;
}

std::string LogRecord::Raw(std::string_view name) const {
  const auto m = raw.find(name);
  return m == raw.end() ? std::string() : m->second;
}

std::optional<LogRecord> ParseLogRecord(std::string_view line) {
  LogRecord record;
  Reader reader(line);
  // AtEnd refuses a line with text after the object, such as "{...} trailing".
  if (!reader.Object(record.members, record.raw) || !reader.AtEnd()) return std::nullopt;
  record.line = std::string(line);
  return record;
}

}  // namespace position::logrecord
