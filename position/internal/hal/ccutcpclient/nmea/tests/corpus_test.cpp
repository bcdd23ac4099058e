// Runs every line of the recorded NMEA corpus (../shared/nmea-corpus) through GetType and the three
// extraction operations, and checks the decoder's view of the lines against the counts in the
// corpus README. The counting follows the README's "Definitions used for the counts": lines are
// the file split at LF with trailing CRs dropped; NMEA lines begin with "$" or "!"; a GGA/GSA/RMC
// line begins "$", a two-character talker of [A-Z0-9] not starting with P, the type and a comma,
// whatever its checksum; a checksum failure is an NMEA line the decoder does not frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/nmea_invariants.h"
#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"

namespace nmea {
namespace {

namespace fs = std::filesystem;

fs::path corpusDir() {
  const char* shared = std::getenv("POSITION_SHARED_DIR");
  return fs::path(shared != nullptr ? shared : NMEA_TEST_SHARED_DIR) / "nmea-corpus";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string_view> splitLines(std::string_view data) {
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    const size_t lf = data.find('\n');
    std::string_view line = data.substr(0, lf);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    data.remove_prefix(lf + 1);
  }
  return lines;
}

std::vector<long long> numbersIn(std::string_view text) {
  std::vector<long long> numbers;
  for (size_t k = 0; k < text.size();) {
    if (std::isdigit(static_cast<unsigned char>(text[k]))) {
      long long n = 0;
      for (; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k) {
        n = n * 10 + (text[k] - '0');
      }
      numbers.push_back(n);
    } else {
      ++k;
    }
  }
  return numbers;
}

// One row of the README's file table.
struct Expected {
  long long lines = 0, nmea = 0, gga = 0, gsa = 0, rmc = 0, fails = 0, noStar = 0, binary = 0;
};

struct Readme {
  std::map<std::string, Expected> files;
  std::vector<long long> lineTotals;  // lines, NMEA lines, GGA, GSA, RMC
  std::vector<long long> failTotals;  // checksum fails, without "*", binary
  std::vector<long long> passTotals;  // GGA/GSA/RMC passing the checksum, ...
};

std::string trimCell(std::string_view cell) {
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
    cell = cell.substr(1, cell.size() - 2);
  }
  return std::string(cell);
}

Readme readReadme() {
  Readme r;
  std::istringstream in(readFile(corpusDir() / "README.md"));
  // The totals are the bullets of the Summary section, the first of their kind in the file.
  auto summary = [](const std::string& line, std::string_view marker, std::vector<long long>& to) {
    if (!to.empty() || !line.starts_with("* ") || line.find(marker) == std::string::npos) {
      return false;
    }
    to = numbersIn(line);
    return true;
  };
  for (std::string line; std::getline(in, line);) {
    if (summary(line, "lines, of which", r.lineTotals) ||
        summary(line, "fail the checksum", r.failTotals) ||
        summary(line, "pass the checksum", r.passTotals)) {
      continue;
    }
    if (line.starts_with("| `")) {
      std::vector<std::string> cells;
      std::string_view rest = std::string_view(line).substr(1);
      for (size_t bar; (bar = rest.find('|')) != std::string_view::npos;) {
        cells.push_back(trimCell(rest.substr(0, bar)));
        rest.remove_prefix(bar + 1);
      }
      if (cells.size() < 15) continue;
      auto n = [&](size_t k) { return std::stoll(cells[k]); };
      r.files[cells[0]] = {n(6), n(8), n(9), n(10), n(11), n(12), n(13), n(14)};
    }
  }
  return r;
}

// The README's lexical type of a line: "$", a talker of [A-Z0-9]{2} not starting with P, the type
// and a comma; empty for every other line.
std::string lexicalType(std::string_view line) {
  auto talkerChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (line.size() < 7 || line[0] != '$' || line[1] == 'P' || !talkerChar(line[1]) ||
      !talkerChar(line[2]) || line[6] != ',') {
    return "";
  }
  const std::string_view type = line.substr(3, 3);
  return type == "GGA" || type == "GSA" || type == "RMC" ? std::string(type) : "";
}

bool hasBinary(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E;
  });
}

bool isFieldError(const errors::Error& e) {
  return e.Text().starts_with("nmea: ") && e.Text().find(" invalid ") != std::string::npos &&
         !e.Text().starts_with("nmea: sentence ");
}

// What the decoder made of one file, counted the README's way.
struct Observed {
  Expected counts;
  long long framedTypes = 0;  // GGA/GSA/RMC lines the decoder framed (checksum passed)
  std::map<std::string, long long> getType;  // GetType results: type, or error category
  long long validPositions = 0, rmcWithTime = 0, gsaDecoded = 0;
};

Observed decodeFile(const std::string& name, std::string_view data) {
  Observed o;
  for (std::string_view line : splitLines(data)) {
    ++o.counts.lines;
    const std::string lexical = lexicalType(line);
    o.counts.gga += lexical == "GGA";
    o.counts.gsa += lexical == "GSA";
    o.counts.rmc += lexical == "RMC";

    const auto type = GetType(line);
    const auto [sentence, parseErr] = parse(line);
    const auto gga = ParseGGA(line);
    const auto rmc = ParseRMC(line);
    const auto gsa = ParseGSA(line);
    const std::string where = name + ": " + std::string(line);
    // The properties the fuzzer checks hold for every recorded line.
    EXPECT_EQ(nmeafuzz::violation(line), "") << where;

    if (type) {
      ++o.getType[*type];
    } else if (IsNotSupportedError(type.error())) {
      ++o.getType["not supported"];
    } else if (isFieldError(type.error())) {
      ++o.getType["field error"];
    } else {
      ++o.getType["framing error"];
    }

    const bool nmeaLine = !line.empty() && (line[0] == '$' || line[0] == '!');
    if (!nmeaLine) continue;
    ++o.counts.nmea;
    const bool framed = sentence.has_value() || (parseErr && IsNotSupportedError(*parseErr));
    if (!framed) {
      ++o.counts.fails;
      o.counts.noStar += parseErr->Text() == "nmea: sentence does not contain checksum separator";
      o.counts.binary += hasBinary(line);
      continue;
    }
    // A framed line is dispatched by the same rule the README counts by.
    EXPECT_EQ(sentence ? sentence->DataType() : "", lexical) << where;
    if (!sentence) continue;
    ++o.framedTypes;

    // The extraction operations agree with GetType.
    EXPECT_EQ(type.has_value(), !parseErr) << where;
    const std::string& t = sentence->DataType();
    if (t == "GGA") {
      EXPECT_EQ(gga.error.has_value(), parseErr.has_value()) << where;
      if (!gga.error && gga.value.Validate()) ++o.validPositions;
    } else if (!parseErr) {
      EXPECT_EQ(gga.error->Text(), "ParseGGA expected Type GGA, not [" + t + "] for sentence [" +
                                       std::string(line) + "]");
    }
    if (t == "GSA") {
      EXPECT_EQ(gsa.error.has_value(), parseErr.has_value()) << where;
      o.gsaDecoded += !gsa.error;
    }
    if (t == "RMC" && !parseErr) {
      o.rmcWithTime += rmc.value.DateTime != std::chrono::system_clock::time_point{};
      if (rmc.error) {
        EXPECT_TRUE(rmc.error->Text() == "no valid RMC record" ||
                    rmc.error->Text().starts_with("parsing time "))
            << where << " -> " << rmc.error->Text();
      }
    }
    if (parseErr) {
      EXPECT_EQ(gga.error->Text(), parseErr->Text());
      EXPECT_EQ(rmc.error->Text(), parseErr->Text());
      EXPECT_EQ(gsa.error->Text(), parseErr->Text());
    }
  }
  return o;
}

TEST(Corpus, DecoderCountsMatchTheReadme) {
  const Readme readme = readReadme();
  ASSERT_EQ(readme.files.size(), 73u) << "README file table not found in " << corpusDir();
  ASSERT_EQ(readme.lineTotals.size(), 5u);
  ASSERT_GE(readme.failTotals.size(), 3u);
  ASSERT_GE(readme.passTotals.size(), 1u);

  Expected total;
  long long framedTypes = 0;
  std::map<std::string, long long> getType;
  long long validPositions = 0, rmcWithTime = 0, gsaDecoded = 0;
  size_t filesSeen = 0;
  for (const auto& entry : fs::directory_iterator(corpusDir())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".md") || name.ends_with(".txt")) continue;
    ++filesSeen;
    const auto expected = readme.files.find(name);
    ASSERT_NE(expected, readme.files.end()) << name << " is not in the README";
    const Observed o = decodeFile(name, readFile(entry.path()));
    const Expected& e = expected->second;
    EXPECT_EQ(o.counts.lines, e.lines) << name;
    EXPECT_EQ(o.counts.nmea, e.nmea) << name;
    EXPECT_EQ(o.counts.gga, e.gga) << name;
    EXPECT_EQ(o.counts.gsa, e.gsa) << name;
    EXPECT_EQ(o.counts.rmc, e.rmc) << name;
    EXPECT_EQ(o.counts.fails, e.fails) << name;
    EXPECT_EQ(o.counts.noStar, e.noStar) << name;
    EXPECT_EQ(o.counts.binary, e.binary) << name;

    total.lines += o.counts.lines;
    total.nmea += o.counts.nmea;
    total.gga += o.counts.gga;
    total.gsa += o.counts.gsa;
    total.rmc += o.counts.rmc;
    total.fails += o.counts.fails;
    total.noStar += o.counts.noStar;
    total.binary += o.counts.binary;
    framedTypes += o.framedTypes;
    for (const auto& [k, v] : o.getType) getType[k] += v;
    validPositions += o.validPositions;
    rmcWithTime += o.rmcWithTime;
    gsaDecoded += o.gsaDecoded;
  }
  EXPECT_EQ(filesSeen, readme.files.size());
  EXPECT_EQ(total.lines, readme.lineTotals[0]);
  EXPECT_EQ(total.nmea, readme.lineTotals[1]);
  EXPECT_EQ(total.gga, readme.lineTotals[2]);
  EXPECT_EQ(total.gsa, readme.lineTotals[3]);
  EXPECT_EQ(total.rmc, readme.lineTotals[4]);
  EXPECT_EQ(total.fails, readme.failTotals[0]);
  EXPECT_EQ(total.noStar, readme.failTotals[1]);
  EXPECT_EQ(total.binary, readme.failTotals[2]);
  EXPECT_EQ(framedTypes, readme.passTotals[0]);

  std::ostringstream summary;
  for (const auto& [k, v] : getType) summary << k << "=" << v << " ";
  summary << "| valid GGA positions=" << validPositions << " RMC with date-time=" << rmcWithTime
          << " GSA decoded=" << gsaDecoded;
  RecordProperty("summary", summary.str());
  std::cout << "GetType over the corpus: " << summary.str() << "\n";
}

}  // namespace
}  // namespace nmea
