// Runs every line of the recorded NMEA corpus (testdata/nmea-corpus) through GetType and the three
// extraction operations, and checks the decoder's view of each recording against its row in the
// corpus's counts.tsv. The counting follows the corpus README's "Definitions used for the counts":
// lines are the file split at LF with trailing CRs dropped; NMEA lines begin with "$" or "!"; a
// GGA/GSA/RMC line begins "$", a two-character talker of [A-Z0-9] not starting with P, the type
// and a comma, whatever its checksum; a checksum failure is an NMEA line the decoder does not
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/nmea_invariants.h"
#include "shared/nmea/decoder.h"

namespace position::nmea {
namespace {

namespace fs = std::filesystem;

fs::path CorpusDir() {
  const char* source = std::getenv("POSITION_SOURCE_DIR");
  return fs::path(source != nullptr ? source : NMEA_TEST_SOURCE_DIR) / "testdata" / "nmea-corpus";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string_view> SplitLines(std::string_view data) {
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

// One row of counts.tsv.
struct Expected {
  long long lines = 0, nmea = 0, gga = 0, gsa = 0, rmc = 0, fails = 0, noStar = 0, binary = 0;
  long long passing = 0;  // GGA/GSA/RMC lines that pass the checksum
};

// The rows of counts.tsv by file name; comment lines start with "#", the first other line names
// the columns.
std::map<std::string, Expected> ReadCounts() {
  std::map<std::string, Expected> rows;
  std::istringstream in(ReadFile(CorpusDir() / "counts.tsv"));
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    if (std::exchange(header, false)) {
      EXPECT_EQ(line,
                "file\tlines\tnmea_lines\tgga\tgsa\trmc\tchecksum_fails\tfails_without_star\t"
                "fails_binary\tgga_gsa_rmc_passing");
      continue;
    }
    std::istringstream cells(line);
    std::string name;
    Expected e;
    std::getline(cells, name, '\t');
    cells >> e.lines >> e.nmea >> e.gga >> e.gsa >> e.rmc >> e.fails >> e.noStar >> e.binary >>
        e.passing;
    EXPECT_TRUE(cells && (cells >> std::ws).eof()) << "bad row in counts.tsv: " << line;
    rows[name] = e;
  }
  return rows;
}

// The lexical type of a line: "$", a talker of [A-Z0-9]{2} not starting with P, the type
// and a comma; empty for every other line.
std::string LexicalType(std::string_view line) {
  auto talkerChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (line.size() < 7 || line[0] != '$' || line[1] == 'P' || !talkerChar(line[1]) ||
      !talkerChar(line[2]) || line[6] != ',') {
    return "";
  }
  const std::string_view type = line.substr(3, 3);
  return type == "GGA" || type == "GSA" || type == "RMC" ? std::string(type) : "";
}

bool HasBinary(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E;
  });
}

bool IsFieldError(const errors::Error& e) {
  return e.Text().starts_with("nmea: ") && e.Text().find(" invalid ") != std::string::npos &&
         !e.Text().starts_with("nmea: sentence ");
}

// What the decoder made of one file, counted by the corpus README's definitions.
struct Observed {
  Expected counts;
  long long framedTypes = 0;  // GGA/GSA/RMC lines the decoder framed (checksum passed)
  std::map<std::string, long long> getType;  // GetType results: type, or error category
  long long validPositions = 0, rmcWithTime = 0, gsaDecoded = 0;
};

Observed DecodeFile(const std::string& name, std::string_view data) {
  Observed o;
  for (std::string_view line : SplitLines(data)) {
    ++o.counts.lines;
    const std::string lexical = LexicalType(line);
    o.counts.gga += lexical == "GGA";
    o.counts.gsa += lexical == "GSA";
    o.counts.rmc += lexical == "RMC";

    const auto type = GetType(line);
    const DecodedSentence decoded = Decode(line);
    const std::optional<errors::Error>& parseErr = decoded.error;
    FramedSentence framedSentence;
    const std::optional<errors::Error> framingErr = FrameSentence(line, framedSentence);
    const auto gga = ParseGGA(line);
    const auto rmc = ParseRMC(line);
    const auto gsa = ParseGSA(line);
    const std::string where = name + ": " + std::string(line);
    // The properties the fuzzer checks hold for every recorded line.
    EXPECT_EQ(nmeafuzz::Violation(line), "") << where;

    if (type) {
      ++o.getType[*type];
    } else if (IsNotSupportedError(type.error())) {
      ++o.getType["not supported"];
    } else if (IsFieldError(type.error())) {
      ++o.getType["field error"];
    } else {
      ++o.getType["framing error"];
    }

    const bool nmeaLine = !line.empty() && (line[0] == '$' || line[0] == '!');
    if (!nmeaLine) continue;
    ++o.counts.nmea;
    if (framingErr) {
      ++o.counts.fails;
      o.counts.noStar += framingErr->Text() == "nmea: sentence does not contain checksum separator";
      o.counts.binary += HasBinary(line);
      // Decoding gives the framing's error.
      EXPECT_TRUE(parseErr && parseErr->Text() == framingErr->Text()) << where;
      continue;
    }
    // A framed line is dispatched by the same rule the README counts by: to the reader of its type,
    // which decodes it or gives a field error, unless the type is not supported.
    const bool dispatched = !(parseErr && IsNotSupportedError(*parseErr));
    const std::string t = dispatched ? std::string(framedSentence.type) : "";
    EXPECT_EQ(t, lexical) << where;
    if (!dispatched) continue;
    ++o.framedTypes;
    if (!parseErr) {
      EXPECT_EQ(decoded.Type(), t) << where;
    }

    // The extraction operations agree with GetType.
    EXPECT_EQ(type.has_value(), !parseErr) << where;
    if (t == "GGA") {
      EXPECT_EQ(gga.error.has_value(), parseErr.has_value()) << where;
      if (!gga.error && ValidatePosition(gga.value)) ++o.validPositions;
    } else if (!parseErr) {
      EXPECT_EQ(gga.error->Text(), "ParseGGA expected Type GGA, not [" + t + "] for sentence [" +
                                       std::string(line) + "]");
    }
    if (t == "GSA") {
      EXPECT_EQ(gsa.error.has_value(), parseErr.has_value()) << where;
      o.gsaDecoded += !gsa.error;
    }
    if (t == "RMC" && !parseErr) {
      o.rmcWithTime += rmc.value.dateTime != std::chrono::system_clock::time_point{};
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

// The corpus lines, file by file.
std::vector<std::pair<std::string, std::string>> CorpusFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(CorpusDir())) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".nmea") && !name.ends_with(".mixed")) continue;
    files.emplace_back(name, ReadFile(entry.path()));
  }
  return files;
}

// "" when `a` and `b` hold the same error and fields (the doubles bit for bit), else what differs.
std::string Difference(const DecodedSentence& a, const DecodedSentence& b) {
  using nmeafuzz::Same;
  if (a.error.has_value() != b.error.has_value()) return "error against none";
  if (a.error && a.error->Text() != b.error->Text()) return "error texts differ";
  if (a.fields.index() != b.fields.index()) return "types differ";
  auto sameTime = [](const Time& x, const Time& y) {
    return x.valid == y.valid && x.hour == y.hour && x.minute == y.minute && x.second == y.second &&
           x.millisecond == y.millisecond;
  };
  if (const auto* x = std::get_if<GGA>(&a.fields)) {
    const GGA& y = std::get<GGA>(b.fields);
    if (!sameTime(x->time, y.time) || !Same(x->latitude, y.latitude) ||
        !Same(x->longitude, y.longitude) || x->fixQuality != y.fixQuality ||
        x->numSatellites != y.numSatellites || !Same(x->hdop, y.hdop) ||
        !Same(x->altitude, y.altitude) || !Same(x->separation, y.separation) ||
        x->dgpsAge != y.dgpsAge || x->dgpsId != y.dgpsId) {
      return "GGA fields differ";
    }
  }
  if (const auto* x = std::get_if<GSA>(&a.fields)) {
    const GSA& y = std::get<GSA>(b.fields);
    if (x->mode != y.mode || x->fixType != y.fixType || !Same(x->pdop, y.pdop) ||
        !Same(x->hdop, y.hdop) || !Same(x->vdop, y.vdop) || x->systemId != y.systemId) {
      return "GSA fields differ";
    }
  }
  if (const auto* x = std::get_if<RMC>(&a.fields)) {
    const RMC& y = std::get<RMC>(b.fields);
    if (!sameTime(x->time, y.time) || x->validity != y.validity || !Same(x->latitude, y.latitude) ||
        !Same(x->longitude, y.longitude) || !Same(x->speed, y.speed) ||
        !Same(x->course, y.course) || x->date.valid != y.date.valid || x->date.dd != y.date.dd ||
        x->date.mm != y.date.mm || x->date.yy != y.date.yy || !Same(x->variation, y.variation) ||
        x->faaMode != y.faaMode || x->navStatus != y.navStatus) {
      return "RMC fields differ";
    }
  }
  return "";
}

// A line decoded from a heap block of exactly its bytes gives what it gives from a std::string,
// which has a NUL and often spare room behind its bytes: the decoder reads no byte past the
// caller's. Under AddressSanitizer a read past the block's end stops the test.
TEST(Corpus, DecodingFromABlockOfExactlyTheLineGivesTheSameResult) {
  size_t lines = 0;
  for (const auto& [name, data] : CorpusFiles()) {
    for (std::string_view line : SplitLines(data)) {
      const std::string text(line);
      const size_t n = line.size();
      const std::unique_ptr<char[]> block = std::make_unique<char[]>(n);
      if (n > 0) std::memcpy(block.get(), line.data(), n);
      const DecodedSentence fromString = Decode(text);
      const DecodedSentence fromBlock = Decode(std::string_view(block.get(), n));
      EXPECT_EQ(Difference(fromBlock, fromString), "") << name << ": " << text;
      ++lines;
    }
  }
  EXPECT_GT(lines, 0u) << "no corpus found in " << CorpusDir();
}

TEST(Corpus, DecoderCountsMatchTheCountsFile) {
  const std::map<std::string, Expected> counts = ReadCounts();
  ASSERT_EQ(counts.size(), 73u) << "counts.tsv not found or incomplete in " << CorpusDir();

  std::map<std::string, long long> getType;
  long long validPositions = 0, rmcWithTime = 0, gsaDecoded = 0;
  size_t filesSeen = 0;
  for (const auto& entry : fs::directory_iterator(CorpusDir())) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".nmea") && !name.ends_with(".mixed")) continue;
    ++filesSeen;
    const auto expected = counts.find(name);
    ASSERT_NE(expected, counts.end()) << name << " is not in counts.tsv";
    const Observed o = DecodeFile(name, ReadFile(entry.path()));
    const Expected& e = expected->second;
    EXPECT_EQ(o.counts.lines, e.lines) << name;
    EXPECT_EQ(o.counts.nmea, e.nmea) << name;
    EXPECT_EQ(o.counts.gga, e.gga) << name;
    EXPECT_EQ(o.counts.gsa, e.gsa) << name;
    EXPECT_EQ(o.counts.rmc, e.rmc) << name;
    EXPECT_EQ(o.counts.fails, e.fails) << name;
    EXPECT_EQ(o.counts.noStar, e.noStar) << name;
    EXPECT_EQ(o.counts.binary, e.binary) << name;
    EXPECT_EQ(o.framedTypes, e.passing) << name;

    for (const auto& [k, v] : o.getType) getType[k] += v;
    validPositions += o.validPositions;
    rmcWithTime += o.rmcWithTime;
    gsaDecoded += o.gsaDecoded;
  }
  EXPECT_EQ(filesSeen, counts.size());

  std::ostringstream summary;
  for (const auto& [k, v] : getType) summary << k << "=" << v << " ";
  summary << "| valid GGA positions=" << validPositions << " RMC with date-time=" << rmcWithTime
          << " GSA decoded=" << gsaDecoded;
  RecordProperty("summary", summary.str());
  std::cout << "GetType over the corpus: " << summary.str() << "\n";
}

}  // namespace
}  // namespace position::nmea
