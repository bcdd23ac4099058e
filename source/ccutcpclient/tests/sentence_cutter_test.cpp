/*
 * Tests the sentence cutter by feeding it a stream in pieces and recording what it reports: the
 * sentences handed over, the number of overflow callbacks, and whether it is still waiting for
 * checksum characters at the end. A table of cases is checked twice, once fed whole and once byte
 * by byte. Every split into three pieces is also tried for short streams, plus random splits for
 * all streams, and each must give the same result as feeding the stream whole.
 */
#include "source/ccutcpclient/sentence_cutter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace position::ccutcpclient {
namespace {

// The whole outcome of one run; the defaulted comparison lets a single EXPECT_EQ check all three
// parts at once.
struct Cut {
  std::vector<std::string> sentences;
  int overflows = 0;
  bool awaitingChecksum = false;
  bool operator==(const Cut&) const = default;
};

// Feeds `stream` in pieces that end at the given offsets.
Cut CutAt(std::string_view stream, const std::vector<std::size_t>& ends) {
  Cut out;
  // A fresh cutter for each call, so no state carries over between runs.
  SentenceCutter cutter;
  std::size_t from = 0;
  for (std::size_t end : ends) {
    // Ends must not decrease and must not pass the stream size; equal neighbouring ends feed an
    // empty piece, which the split test does on purpose.
    cutter.Feed(
        stream.substr(from, end - from), [&](std::string_view s) { out.sentences.emplace_back(s); },
        [&] { ++out.overflows; });
    from = end;
  }
  // Read after the last piece, so it reflects the state at the end of the stream.
  out.awaitingChecksum = cutter.AwaitingChecksum();
  return out;
}

Cut Whole(std::string_view stream) { return CutAt(stream, {stream.size()}); }

// For "$A*1" the ends are {1, 2, 3, 4}; an empty stream gives no ends, so Feed is never called.
Cut ByteByByte(std::string_view stream) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 1; i <= stream.size(); ++i) ends.push_back(i);
  return CutAt(stream, ends);
}

// Unset expectations default to no overflow and no pending checksum.
struct Case {
  std::string name;
  std::string stream;
  std::vector<std::string> sentences;
  int overflows = 0;
  bool awaitingChecksum = false;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Joins pieces (g++ 12 warns falsely on chains of string + at -O3).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

const std::vector<Case>& Cases() {
  // Lengths are built from kMaxText: "$", then kMaxText - 4 x's, then "*11" is exactly kMaxText
  // bytes; one more x makes kMaxText + 1, which overflows.
  static const std::vector<Case> cases = {
      {"one sentence with its line end",
       "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4F\r\n",
       {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4F"}},
      {"nothing", "", {}},
      {"a sentence without an asterisk is discarded at the next dollar sign",
       "$GPGGA,no,checksum\r\n$GPRMC,x*11\r\n",
       {"$GPRMC,x*11"}},
      {"bytes before the first dollar sign are discarded", "junk\r\n$GPX*12", {"$GPX*12"}},
      {"an asterisk among the leading bytes hands them over", "ab*CDef$G*00", {"ab*CD", "$G*00"}},
      {"an asterisk after a complete sentence hands over everything since its dollar sign",
       "$A*11\r\nxy*22\r\n$B*33",
       {"$A*11", "$A*11\r\nxy*22", "$B*33"}},
      {"the two characters after an asterisk are taken whatever they are",
       "$A*$1rest$B*\r\n",
       {"$A*$1", "$B*\r\n"}},
      {"a checksum still due at the end of the stream", "$A*1", {}, 0, true},
      {"sentences back to back", "$A*11$B*22", {"$A*11", "$B*22"}},
      {"a second dollar sign starts over", "$$GPGGA*11", {"$GPGGA*11"}},
      {"control and NUL bytes are passed on",
       std::string("$A\0\x01*1\0", 7),
       {std::string("$A\0\x01*1\0", 7)}},
      {"a text of exactly the limit is handed over",
       Cat({"$", Repeat('x', SentenceCutter::kMaxText - 4), "*11"}),
       {Cat({"$", Repeat('x', SentenceCutter::kMaxText - 4), "*11"})}},
      {"one byte more is dropped, up to the next dollar sign",
       Cat({"$", Repeat('x', SentenceCutter::kMaxText - 3), "*11\r\n$B*22"}),
       {"$B*22"},
       1},
      {"an endless line without a dollar sign is dropped once",
       Cat({Repeat('z', 3 * SentenceCutter::kMaxText), "*99", Repeat('z', 100)}),
       {},
       1},
      {"text growing after a sentence is capped too",
       Cat({"$A*11", Repeat('x', SentenceCutter::kMaxText), "*99$B*22"}),
       {"$A*11", "$B*22"},
       1},
      {"each overflow is reported",
       Cat({Repeat('x', SentenceCutter::kMaxText + 1), "$",
            Repeat('y', SentenceCutter::kMaxText + 1), "$C*33"}),
       {"$C*33"},
       2},
      {"an overflow inside the checksum drops the text",
       Cat({"$", Repeat('x', SentenceCutter::kMaxText - 2), "*11$B*22"}),
       {"$B*22"},
       1},
  };
  return cases;
}

TEST(SentenceCutter, CutsAsTheStreamDemands) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Cut want{c.sentences, c.overflows, c.awaitingChecksum};
    EXPECT_EQ(Whole(c.stream), want);
    EXPECT_EQ(ByteByByte(c.stream), want);
  }
}

TEST(SentenceCutter, EverySplitGivesTheSameResult) {
  // A fixed seed makes the random splits the same on every run.
  std::mt19937 rng(7);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The reference here is the cutter's own whole-stream result, so this test checks only that
    // splitting changes nothing.
    const Cut want = Whole(c.stream);
    // A stream of n bytes has (n+1)(n+2)/2 pairs, e.g. 20,301 for 200 bytes, so only short streams
    // get this exhaustive check.
    if (c.stream.size() <= 200) {
      for (std::size_t a = 0; a <= c.stream.size(); ++a) {
        for (std::size_t b = a; b <= c.stream.size(); ++b) {
          ASSERT_EQ(CutAt(c.stream, {a, b, c.stream.size()}), want) << a << " " << b;
        }
      }
    }
    for (int round = 0; round < 50; ++round) {
      std::vector<std::size_t> ends;
      std::size_t at = 0;
      while (at < c.stream.size()) {
        // Each piece is 1 to 97 bytes, and the clamp makes the last end equal the size, which ends
        // the loop.
        at = std::min(c.stream.size(), at + 1 + rng() % 97);
        ends.push_back(at);
      }
      ASSERT_EQ(CutAt(c.stream, ends), want);
    }
  }
}

TEST(SentenceCutter, ChecksumArrivingOneByteAtATime) {
  SentenceCutter cutter;
  std::vector<std::string> got;
  auto onSentence = [&](std::string_view s) { got.emplace_back(s); };
  // No overflow may happen in this test.
  auto onOverflow = [] { FAIL(); };
  cutter.Feed("$GPGSA,A,3*", onSentence, onOverflow);
  EXPECT_TRUE(cutter.AwaitingChecksum());
  // One of the two checksum characters has arrived, so nothing is handed over yet.
  cutter.Feed("3", onSentence, onOverflow);
  EXPECT_TRUE(cutter.AwaitingChecksum());
  EXPECT_TRUE(got.empty());
  cutter.Feed("9", onSentence, onOverflow);
  EXPECT_FALSE(cutter.AwaitingChecksum());
  EXPECT_EQ(got, std::vector<std::string>{"$GPGSA,A,3*39"});
}

}  // namespace
}  // namespace position::ccutcpclient
