// Number text, on whichever path the build reads and writes doubles with:
// the same cases hold for the C++ library's from_chars/to_chars and for the
// C library's strtod/printf.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/Numbers.h"

namespace {

// Widens byte by byte, which is right only for ASCII text such as the numbers here.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Cuts each unit to one char, so a unit such as U+0130 would pass for the digit 0; fit only for
// output expected to be ASCII.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Copies the bytes with memcpy, since reading a double through an integer pointer breaks the
// aliasing rules. 0.0 gives 0 and -0.0 gives 0x8000000000000000, though == calls them equal.
uint64_t Bits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

const double kInf = std::numeric_limits<double>::infinity();

// Every reading is compared bit for bit, so that -0 and 0 differ.
TEST(NumbersTest, ParseDoublePrefixIsCorrectlyRounded) {
  // Runs of zeros that an exponent cancels. A 1 with 400 zeros is 1e400, beyond any double, yet
  // e-500 brings it back to 1e-100, so the range may be judged only after the exponent is applied.
  const std::string zeros400(400, '0');
  const std::string zeros600(600, '0');
  // Reading stops where the number does: 1.2.3 gives 1.2, and an exponent without digits is
  // ignored, so 1e+ gives 1. Text with no digits at all gives 0.
  const struct {
    std::string text;
    // Neighbouring texts straddle the limits. Half the smallest double lies between
    // 2.4703282292062327e-324, which rounds to 0, and the same text ending in 8, which rounds up
    // to 0x1p-1074.
    double value;
  } cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"1.5", 1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"+2", 2.0},
      {"-12.25xyz", -12.25},
      {"1.2.3", 1.2},
      {"abc", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"2e+2", 200.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1ex", 1.0},
      {"0.1", 0x1.999999999999ap-4},
      // Halfway between two doubles rounds to the even one.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"4.9406564584124654e-324", 0x1p-1074},
      {"2.4703282292062328e-324", 0x1p-1074},
      {"2.4703282292062327e-324", 0.0},
      {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", kInf},
      {"1e309", kInf},
      {"-1e309", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e99999999999999999999", kInf},
      {"1e-99999999999999999999", 0.0},
      {"0e99999", 0.0},
      {"0.001e310", 1e307},
      {"100e-310", 1e-308},
      {"0." + zeros400 + "1e10", 0.0},
      {"1" + zeros400 + "e-500", 1e-100},
      // Longer than any stack buffer.
      {"1" + zeros600 + "e-600", 1.0},
      {"0." + zeros600 + "1e601", 1.0},
      {"1" + zeros600, kInf},
  };
  for (const auto& c : cases) {
    const double got = numbers::ParseDoublePrefix(U16(c.text));
    EXPECT_EQ(Bits(got), Bits(c.value)) << c.text.substr(0, 40) << " read as " << got;
  }
}

TEST(NumbersTest, AppendFixedPrintsLikePrintf) {
  const double dblMax = std::numeric_limits<double>::max();
  const struct {
    double value;
    // A negative count is treated as absent, as printf does, which then prints six decimals: 3.0
    // with -1 gives 3.000000.
    int decimals;
    std::string text;
  } cases[] = {
      {0.0, 2, "0.00"},
      {-0.0, 1, "-0.0"},
      {3.0, -1, "3.000000"},
      // Exact halves round to even; 0.125 is exact, 0.375 too.
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {-1.25, 1, "-1.2"},
      // 1.005 is a little below itself in binary.
      {1.005, 2, "1.00"},
      {0.1, 20, "0.10000000000000000555"},
      {1e21, 0, "1000000000000000000000"},
      {123456.789, 3, "123456.789"},
      {0x1p-1074, 3, "0.000"},
      {kInf, 2, "inf"},
      {-kInf, 2, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
      {dblMax, 0,
       "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
       "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
       "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
  };
  for (const auto& c : cases) {
    // Starts non-empty to show that the digits are added after existing text and do not replace
    // it.
    std::u16string out = u"x";
    numbers::AppendFixed(out, c.value, c.decimals);
    EXPECT_EQ(Narrow(out), "x" + c.text) << c.value << " with " << c.decimals;
    EXPECT_TRUE(numbers::FixedEquals(c.value, c.decimals, U16(c.text))) << c.text;
    // The comparison is of text, not of value: 0.0 with two decimals equals 0.00 but not 0.000.
    EXPECT_FALSE(numbers::FixedEquals(c.value, c.decimals, U16(c.text + "0"))) << c.text;
  }
  // More decimals than fit on the stack: every digit of the smallest
  // double, which ends in ...625 at the 1074th place.
  std::u16string tiny;
  numbers::AppendFixed(tiny, 0x1p-1074, 1080);
  // The 1082 units are "0." and 1080 decimals. This must hold before the substr calls below, which
  // throw when they start past the end.
  ASSERT_EQ(tiny.size(), 1082u);
  EXPECT_EQ(Narrow(tiny.substr(0, 2 + 323)), "0." + std::string(323, '0'));
  // Skipping "0." and 1071 decimals leaves nine: 625 at places 1072 to 1074, then six zeros of
  // padding.
  EXPECT_EQ(Narrow(tiny.substr(2 + 1071)), "625000000");
  EXPECT_TRUE(numbers::FixedEquals(0x1p-1074, 1080, tiny));
  // Only the last of 1082 units differs now, so the comparison has to reach the very end to refuse
  // it.
  tiny.back() = u'1';
  EXPECT_FALSE(numbers::FixedEquals(0x1p-1074, 1080, tiny));
}

TEST(NumbersTest, IntegersReadClampedAndWriteLikePrintf) {
  // Values one past either limit stay at the limit instead of wrapping, and so does a run of
  // digits too long for 64 bits. Text without digits gives 0.
  const struct {
    std::string text;
    int32_t value;
  } reads[] = {
      {"", 0},
      {"-", 0},
      {"+12x", 12},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999", 2147483647},
  };
  for (const auto& r : reads) EXPECT_EQ(numbers::ParseInt32Clamped(U16(r.text)), r.value) << r.text;

  // The smallest long long has no positive counterpart, so its digits cannot be had by negating it
  // as a signed value.
  const struct {
    long long value;
    std::string text;
  } writes[] = {{0, "0"}, {-42, "-42"}, {std::numeric_limits<long long>::min(), "-9223372036854775808"}};
  for (const auto& w : writes) {
    std::u16string out;
    numbers::AppendInteger(out, w.value);
    EXPECT_EQ(Narrow(out), w.text);
    EXPECT_TRUE(numbers::IntegerEquals(w.value, U16(w.text)));
    EXPECT_FALSE(numbers::IntegerEquals(w.value, U16(w.text + "1")));
  }
}

// A locale whose decimal mark is a comma changes nothing.
TEST(NumbersTest, IgnoresTheLocale) {
  // A null answer means the locale is not installed and the current one is unchanged, so the skip
  // has nothing to restore.
  const char* chosen = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!chosen) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  std::u16string out;
  numbers::AppendFixed(out, 1.5, 2);
  const double read = numbers::ParseDoublePrefix(u"2.75");
  // The locale belongs to the whole process, so it is put back before the checks and before other
  // tests run.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(Narrow(out), "1.50");
  // 2.75 is exact in binary, so plain equality will do. A reader expecting a comma would stop at
  // the point and give 2.
  EXPECT_EQ(read, 2.75);
}

}  // namespace
