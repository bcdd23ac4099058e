// Number texts: a table of the forms, and a property check over many values that each text reads
// back to the same value, is as short as possible and has the form its magnitude calls for.
#include "shared/jsonenc/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace position::jsonenc {
namespace {

std::string Float(double v) {
  std::string out;
  AppendFloat(out, v);
  return out;
}

struct FloatCase {
  double value;
  const char* text;
};

TEST(AppendFloat, Table) {
  const FloatCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {52.0, "52"},
      {-52.0, "-52"},
      {100.0, "100"},
      {52.5, "52.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {47.37764166666666, "47.37764166666666"},
      {8.556, "8.556"},
      {-122.4194, "-122.4194"},
      {1e-6, "0.000001"},
      {-1e-6, "-0.000001"},
      {0.000123, "0.000123"},
      {1.5e-6, "0.0000015"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {1.2345e-300, "1.2345e-300"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {9.999999999999999e20, "999999999999999900000"},
      {123456789.123, "123456789.123"},
      {9007199254740992.0, "9007199254740992"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {-1.5e21, "-1.5e+21"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(Float(c.value), c.text) << "for " << c.text;
}

// A value with its text in message bodies (shortest digits) and in log records (exact digits).
template <class F>
struct FormsCase {
  F value;
  const char* shortest;
  const char* exact;
};

template <class F, std::size_t N>
void ExpectForms(const FormsCase<F> (&cases)[N]) {
  for (const FormsCase<F>& c : cases) {
    std::string shortest, exact;
    AppendFloat(shortest, c.value, LargeWholeDigits::kShortest);
    AppendFloat(exact, c.value, LargeWholeDigits::kExact);
    EXPECT_EQ(shortest, c.shortest);
    EXPECT_EQ(exact, c.exact);
  }
}

// Whole values where not every integer has a value of the type: message bodies write the shortest
// digits and zeros, log records the exact value. Below that range and outside the plain range both
// forms are the same text.
TEST(AppendFloat, LargeWholeValuesInBothForms) {
  const FormsCase<double> cases[] = {
      {9.999999999999999e20, "999999999999999900000", "999999999999999868928"},
      {-9.999999999999999e20, "-999999999999999900000", "-999999999999999868928"},
      {1.2345678901234567e20, "123456789012345670000", "123456789012345667584"},
      {1e20, "100000000000000000000", "100000000000000000000"},
      {9007199254740994.0, "9007199254740994", "9007199254740994"},
      {9007199254740991.0, "9007199254740991", "9007199254740991"},
      {1e21, "1e+21", "1e+21"},
      {123456789.125, "123456789.125", "123456789.125"},
      {1e-7, "1e-7", "1e-7"},
  };
  ExpectForms(cases);
}

// Single precision keeps its own shortest digits; from 2^24 on its whole values differ by form.
TEST(AppendFloat, SinglePrecisionInBothForms) {
  const FormsCase<float> cases[] = {
      {0.1f, "0.1", "0.1"},
      {87.26f, "87.26", "87.26"},
      {-0.0f, "-0", "-0"},
      {16777216.0f, "16777216", "16777216"},
      {3e10f, "30000000000", "30000001024"},
      {1e20f, "100000000000000000000", "100000002004087734272"},
      {1e-7f, "1e-7", "1e-7"},
      {1e21f, "1e+21", "1e+21"},
      {3.4028235e38f, "3.4028235e+38", "3.4028235e+38"},
  };
  ExpectForms(cases);
}

TEST(AppendInt, Table) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {-12, "-12"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [v, text] : cases) {
    std::string out;
    AppendInt(out, v);
    EXPECT_EQ(out, text);
  }
}

// Every finite value: reads back bit for bit, uses the exponent form exactly outside
// [1e-6, 1e21), has as many significant digits as the shortest round-trip form, and never ends a
// plain number in a fraction of zeros.
void CheckProperties(double v) {
  const std::string text = Float(v);
  double back = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  ASSERT_EQ(r.ec, std::errc{}) << text;
  ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
  ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;

  const double a = std::fabs(v);
  const bool exponent = text.find('e') != std::string::npos;
  ASSERT_EQ(exponent, a != 0 && (a < 1e-6 || a >= 1e21)) << text;
  if (exponent) {
    const std::size_t e = text.find('e');
    ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
    ASSERT_NE(text[e + 2], '0') << "leading zero in the exponent: " << text;
  } else if (text.find('.') != std::string::npos) {
    ASSERT_NE(text.back(), '0') << text;
    ASSERT_NE(text.back(), '.') << text;
  }

  // Significant digits: those of the text without sign, point, exponent and surrounding zeros.
  char shortest[32];
  const char* end =
      std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific).ptr;
  std::string want;
  for (const char* p = shortest; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') want += *p;
  }
  std::string got;
  for (char ch : text.substr(0, text.find('e'))) {
    if (ch >= '0' && ch <= '9') got += ch;
  }
  got.erase(0, got.find_first_not_of('0'));
  got.erase(got.find_last_not_of('0') + 1);
  want.erase(want.find_last_not_of('0') + 1);
  ASSERT_EQ(got, want) << text;
}

TEST(AppendFloat, RandomBitPatternsRoundTripInShortestForm) {
  std::mt19937_64 rng(20230627);
  int checked = 0;
  while (checked < 200000) {
    const double v = std::bit_cast<double>(rng());
    if (!std::isfinite(v)) continue;
    CheckProperties(v);
    if (::testing::Test::HasFatalFailure()) return;
    ++checked;
  }
}

// Values of every decade the plain form covers and around it, with few or many digits, as
// measurements carry them.
TEST(AppendFloat, RandomDecimalsRoundTripInShortestForm) {
  std::mt19937_64 rng(4711);
  std::uniform_int_distribution<int> decade(-9, 23);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> digits(0, 17);
  for (int i = 0; i < 200000; ++i) {
    const int d = digits(rng);
    const double scale = std::pow(10.0, d);
    double v = std::round(mantissa(rng) * scale) / scale * std::pow(10.0, decade(rng));
    if (i % 2 == 1) v = -v;
    CheckProperties(v);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(AppendFloat, ValuesAroundTheFormBoundariesRoundTrip) {
  for (double edge : {1e-6, 1e-5, 1e-4, 1e21, 1.0, 10.0, 1e15, 1e16, 1e17, 4503599627370496.0}) {
    double v = edge;
    for (int i = 0; i < 50; ++i) v = std::nextafter(v, 0.0);
    for (int i = 0; i < 100; ++i) {
      CheckProperties(v);
      CheckProperties(-v);
      if (::testing::Test::HasFatalFailure()) return;
      v = std::nextafter(v, std::numeric_limits<double>::infinity());
    }
  }
  // Typical measurement values: degrees, km/h with three decimals, DOP values.
  for (int i = -180000; i <= 180000; i += 7) CheckProperties(i / 1000.0);
}

}  // namespace
}  // namespace position::jsonenc
