/*
 * Checks the conversion between text and floating point in both directions: which strings parse
 * and to which bits, which are refused with the output left alone, and what the formatter writes.
 * The text helpers turn the formatter's pointer interface into a std::string, so a test can
 * compare whole strings or feed them straight back to the parser. The last test repeats a few
 * conversions while a locale with a decimal comma is in force.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "eng/FloatText.h"
#include "support/CommaLocale.h"

namespace {

std::string text(float v) {
  char buf[32];
  // The returned pointer is the end of the written text, so no terminator is needed; null becomes
  // a marker that matches no number.
  char* end = eng::formatFloat(buf, buf + sizeof buf, v);
  return end ? std::string(buf, end) : std::string("<none>");
}

std::string text(double v) {
  char buf[32];
  char* end = eng::formatFloat(buf, buf + sizeof buf, v);
  return end ? std::string(buf, end) : std::string("<none>");
}

}  // namespace

TEST(FloatText, ReadsDecimalNumbersCorrectlyRounded) {
  struct Case {
    const char* in;
    float want;
  };
  const Case cases[] = {
      {"0", 0.0f},           {"-0", -0.0f},       {"1", 1.0f},           {"1.5", 1.5f},
      {"-12.25", -12.25f},   {".5", 0.5f},        {"5.", 5.0f},          {"0.1", 0.1f},
      {"2e3", 2000.0f},      {"2E-3", 0.002f},    {"1e+2", 100.0f},      {"007", 7.0f},
      {"3.4028234e38", std::numeric_limits<float>::max()},
      {"1e-45", std::numeric_limits<float>::denorm_min()},
      // Halfway between two floats (1 + 2^-24) rounds to even; one digit more rounds up.
      {"1.000000059604644775390625", 1.0f},
      {"1.000000059604644775390626", std::nextafter(1.0f, 2.0f)},
  };
  for (const Case& c : cases) {
    // Starts from a value no case expects, so a parse that returns true without writing is
    // noticed.
    float got = 12345.0f;
    ASSERT_TRUE(eng::parseFloat(c.in, got)) << c.in;
    // Compares bits, because == would accept 0 for the -0 case.
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.want)) << c.in << " read as " << got;
  }
  double d = 0.0;
  ASSERT_TRUE(eng::parseFloat("0.1", d));
  EXPECT_EQ(d, 0.1);
}

TEST(FloatText, RefusesWhatIsNotOneWholeNumber) {
  // 1e39 lies above the largest float and 1e-50 below the smallest denormal; both are refused, not
  // turned into infinity or zero.
  const char* bad[] = {"",    "-",    ".",     "+1",  " 1",     "1 ",   "1,5",  "1.2.3", "1e",   "1e+",
                       "e5",  "--1",  "0x10",  "inf", "-inf",   "nan",  "1f",   "1_0",   "1e39", "-1e39",
                       "1e-50", "12a", "\t2"};
  for (const char* s : bad) {
    float f = 7.0f;
    EXPECT_FALSE(eng::parseFloat(s, f)) << '"' << s << '"';
    EXPECT_EQ(f, 7.0f) << "changed by \"" << s << '"';
  }
  double d = 7.0;
  EXPECT_FALSE(eng::parseFloat("1e400", d));
  // A long run of digits is still one number.
  std::string longText = "0." + std::string(200, '0') + "1e201";
  // The 1 stands at the 201st decimal place, so 10^-201 times 10^201 gives 1.
  ASSERT_TRUE(eng::parseFloat(longText, d));
  EXPECT_DOUBLE_EQ(d, 1.0);
}

TEST(FloatText, WritesTheShortestTextThatReadsBack) {
  EXPECT_EQ(text(0.1f), "0.1");
  EXPECT_EQ(text(12.5f), "12.5");
  EXPECT_EQ(text(-3.0f), "-3");
  EXPECT_EQ(text(0.0f), "0");
  EXPECT_EQ(text(-0.0f), "-0");
  EXPECT_EQ(text(1e20f), "1e+20");
  EXPECT_EQ(text(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(text(0.1), "0.1");
  EXPECT_EQ(text(1.0 / 3.0), "0.3333333333333333");
  char tiny[3];
  // "12.5" needs four characters and the buffer has three.
  EXPECT_EQ(eng::formatFloat(tiny, tiny + sizeof tiny, 12.5f), nullptr);

  // Every float comes back bit for bit: a spread of random bit patterns and the awkward ends.
  std::mt19937 rng(15);
  std::uniform_int_distribution<uint32_t> bits;
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    float v = std::bit_cast<float>(bits(rng));
    // Infinities and NaNs are left out because the parser refuses their text.
    if (!std::isfinite(v)) continue;
    float back = 0.0f;
    std::string t = text(v);
    ASSERT_TRUE(eng::parseFloat(t, back)) << t;
    ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v)) << t;
    ++checked;
  }
  // One pattern in 256 is not finite, so about 199200 of the 200000 should get here.
  EXPECT_GT(checked, 190000);
  for (float v : {std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::denorm_min(), std::nextafter(1.0f, 0.0f), 16777217.0f}) {
    float back = 0.0f;
    ASSERT_TRUE(eng::parseFloat(text(v), back)) << text(v);
    EXPECT_EQ(back, v) << text(v);
  }
}

TEST(FloatText, IgnoresACommaLocale) {
  test::CommaLocale comma;
  // Without the comma in force the strtod assertion below would fail, so the test skips and gives
  // the reason.
  if (!comma.active()) GTEST_SKIP() << comma.why();
  // The C library itself now reads and writes commas: the helper must not.
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
  float f = 0.0f;
  EXPECT_TRUE(eng::parseFloat("1.5", f));
  EXPECT_EQ(f, 1.5f);
  EXPECT_FALSE(eng::parseFloat("2,5", f));
  EXPECT_EQ(text(1.5f), "1.5");
  EXPECT_EQ(text(-0.25), "-0.25");
}
