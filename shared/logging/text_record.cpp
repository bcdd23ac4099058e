/*
 * Builds one line of the text log format in a caller's buffer: the level's four-letter name in its
 * colour, the timestamp in brackets, the message padded to a 44-character column, then the fields
 * sorted by name. Each field name takes the level's colour. Each value is written bare when every
 * byte is in a small set and quoted otherwise.
 */
#include <algorithm>

#include "shared/logging/local_time.h"
#include "shared/logging/record_format.h"
#include "shared/stringutil/quote.h"
#include "shared/stringutil/utf8.h"

namespace position::logging {
namespace {

// Measured in characters, not bytes; longer messages are not cut.
constexpr std::size_t kMessageColumn = 44;
constexpr std::string_view kReset = "\x1b[0m";

std::string_view Colour(Level level) {
  switch (level) {
    case Level::Debug:
    case Level::Trace:
      return "\x1b[37m";
    case Level::Warning:
      return "\x1b[33m";
    case Level::Error:
    case Level::Fatal:
    case Level::Panic:
      return "\x1b[31m";
    case Level::Info:
      break;
  }
  // Info, and any value outside the enumerators, get this code.
  return "\x1b[36m";
}

std::string_view ShortName(Level level) {
  switch (level) {
    case Level::Panic:
      return "PANI";
    case Level::Fatal:
      return "FATA";
    case Level::Error:
      return "ERRO";
    case Level::Warning:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBU";
    case Level::Trace:
      return "TRAC";
  }
  return "UNKN";
}

bool IsBare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

void AppendFieldValue(std::string& out, const Value& value) {
  const std::size_t start = out.size();
  value.AppendText(out);
  const std::string_view text(out.data() + start, out.size() - start);
  // An empty text passes this test and stays unquoted.
  if (std::all_of(text.begin(), text.end(), IsBare)) return;
  // The text is copied out first because resize and AppendQuoted change the very buffer the view
  // points into.
  const std::string plain(text);
  out.resize(start);
  stringutil::AppendQuoted(out, plain);
}

}  // namespace

void AppendTextRecord(std::string& out, Level level, std::string_view message,
                      const std::vector<Field>& fields, Value::Time when) {
  const std::string_view colour = Colour(level);
  out += colour;
  out += ShortName(level);
  out += kReset;
  out += '[';
  AppendTimestamp(out, when);
  out += "] ";

  // Only one trailing newline is removed: "two\n\n" keeps "two\n".
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  out += message;
  const std::size_t width = stringutil::RuneCount(message);
  if (width < kMessageColumn) out.append(kMessageColumn - width, ' ');
  out += ' ';

  std::vector<const Field*> sorted;
  sorted.reserve(fields.size());
  for (const Field& f : fields) sorted.push_back(&f);
  // Sorting pointers avoids copying fields, and the stable sort keeps fields with the same name in
  // their given order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Field* a, const Field* b) { return a->name < b->name; });
  for (const Field* f : sorted) {
    out += ' ';
    out += colour;
    out += f->name;
    out += kReset;
    out += '=';
    AppendFieldValue(out, f->value);
  }
  out += '\n';
}

}  // namespace position::logging
