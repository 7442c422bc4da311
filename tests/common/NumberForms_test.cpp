/*
 * Pins how numbers become text and how text becomes numbers, so that a value written out and read
 * again keeps the same text. Reals are written with at most 15 significant digits, and ReadBack
 * gives the double that this shorter text stands for. TextNumber takes the leading number of a
 * text and TextNumberReadsWhole tells whether something was left over. The rest covers rounding to
 * 32-bit whole numbers, division, and the shortening of long texts for messages. Results that
 * would be infinite, not a number or out of range fail with an Error.
 */
#include "common/NumberForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/Error.h"

namespace tallyfold {
namespace {

TEST(NumberText, WritesRealsInGeneralForm) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.1 + 0.2 is slightly above 0.3 as a double, and 15 digits hide the difference. The plain form
  // reaches up to 15 digits before the point and down to 0.0001; 1e15 and 0.00001 take an exponent
  // of at least two digits. Negative zero loses its sign.
  const Case cases[] = {
      {1.0 / 3.0, "0.333333333333333"},
      {0.5, "0.5"},
      {1, "1"},
      {100, "100"},
      {-2.25, "-2.25"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {1.41666666666666666, "1.41666666666667"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {1.5e20, "1.5E+20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {-1.25e-7, "-1.25E-07"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberText(c.value), c.text);
  }
}

TEST(NumberText, ReadsBackAsTheNumberItStandsFor) {
  // 1/3 needs more than 15 digits, so ReadBack changes it slightly. The second expectation says
  // that this happens once: the number read back has the same text as the one it came from.
  for (double value : {1.0 / 3.0, 1e-5, 2.5e-300, 1.7976931348623157e308 / 10, 0.95, 1e15}) {
    SCOPED_TRACE(value);
    const std::string text = NumberText(value);
    EXPECT_EQ(ReadBack(value), std::stod(text));
    EXPECT_EQ(NumberText(ReadBack(value)), text);
  }
}

TEST(NumberText, WholeNumbersAndFailures) {
  EXPECT_EQ(NumberText(std::int32_t{-17}), "-17");
  EXPECT_EQ(NumberText(std::int64_t{1001}), "1001");
  EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), Error);
  EXPECT_THROW(NumberText(std::nan("")), Error);
  try {
    // The second argument opens the message in place of a general name. Minus infinity is reported
    // as too small, not as a value.
    NumberText(-std::numeric_limits<double>::infinity(), "The partial area of iteration 3");
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The partial area of iteration 3 is too small for any number: it has no number text");
  }
}

TEST(ReadBack, FailsWithTheValueWhenItsTextIsBeyondTheLargestNumber) {
  try {
    // Rounding to 15 digits lifts the largest double to 1.79769313486232E+308, which no double can
    // hold. The value tried after the catch has 14 digits, so its text is exact and it comes back
    // unchanged.
    ReadBack(std::numeric_limits<double>::max());
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The number 1.7976931348623157e+308 is too large to be written with 15 significant digits "
              "(1.79769313486232E+308 is beyond the largest number)");
  }
  EXPECT_EQ(ReadBack(1.7976931348623e308), 1.7976931348623e308);
}

TEST(PrintNumber, BlankForThePlusSignAndATrailingBlank) {
  EXPECT_EQ(PrintNumber(0.5), " 0.5 ");
  EXPECT_EQ(PrintNumber(0), " 0 ");
  EXPECT_EQ(PrintNumber(-0.25), "-0.25 ");
  EXPECT_EQ(PrintNumber(1), " 1 ");
}

TEST(TextNumber, ReadsTheLeadingNumberLeniently) {
  struct Case {
    const char* text;
    double value;
  };
  // Blanks are dropped even inside a number, so " 1 2" is 12 and "- 4" is -4. D serves as an
  // exponent letter like E. A comma ends the number, so "0,95" is 0, and an exponent without
  // digits is passed over, so "1e" is 1. Too small a value reads as 0, while too large a one
  // throws.
  const Case cases[] = {
      {"12", 12},     {" 1 2", 12}, {"\t-3.5\n", -3.5}, {"7,125", 7},      {"'5'", 0},     {"", 0},
      {"abc", 0},     {"1D2", 100}, {"1E2", 100},       {"2.5e-1x", 0.25}, {"1 e 2", 100}, {"1.2.3", 1.2},
      {"-", 0},       {"+7", 7},    {".5", 0.5},        {"5.", 5},         {"1e", 1},      {"1e+", 1},
      {"0.95", 0.95}, {"0,95", 0},  {"1e-400", 0},      {"- 4", -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextNumber(c.text), c.value);
  }
  EXPECT_THROW(TextNumber("1e400"), Error);
}

TEST(TextNumberReadsWhole, OnlyWhenNothingFollowsTheNumber) {
  for (const char* whole : {"12", " 1 2 ", "-3.5", "1e3", "1 E 3", ".5", "5.", "+7"}) {
    EXPECT_TRUE(TextNumberReadsWhole(whole)) << whole;
  }
  // "1e" reads as 1 but leaves its letter behind, and a text without digits has no number to read
  // whole.
  for (const char* cut : {"1,000", "0,95", "7x", "1.2.3", "1e", "1e+", "", "abc", "-", "50 %"}) {
    EXPECT_FALSE(TextNumberReadsWhole(cut)) << cut;
  }
}

// Long digit strings and long exponents are read by their value, not by how
// many characters they have.
TEST(TextNumber, ReadsLongDigitStringsByTheirValue) {
  const std::string kHalfwayAboveOne = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    double value;
  };
  // The digits and the exponent have to be weighed together: a 1 with 400 zeros and e-399 is 10,
  // and 400 zeros after the point, a 1 and e402 is 10 again. Judging either part alone would give
  // an overflow or a zero.
  const Case cases[] = {
      {"0." + zeros + "1", 0},                       // 1E-401 underflows
      {"0." + std::string(300, '0') + "1", 1e-301},  // small, but a number
      {"1" + zeros + "e-399", 10},
      {"0." + zeros + "1e402", 10},
      {"-0." + zeros + "1", -0.0},
      {"00000000000000000000000000000000000012.5", 12.5},
      {"1e-99999999999999999999999999999999", 0},
      {"0e99999999999999999999999999999999", 0},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      // Halfway between 1 and the next double, which ties to 1, unless a
      // nonzero digit follows, however far out.
      {kHalfwayAboveOne, 1},
      {kHalfwayAboveOne + std::string(800, '0') + "1", std::nextafter(1.0, 2.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(TextNumber(c.text), c.value);
    // Equality takes -0.0 and 0 for the same number, so the sign is compared separately.
    EXPECT_EQ(std::signbit(TextNumber(c.text)), std::signbit(c.value));
  }
  // Each of these is beyond the largest double after its exponent is applied: 1 with 400 zeros and
  // e-1 is still 1E399, and 0.1e310 is 1E309.
  for (const std::string& tooLarge : std::vector<std::string>{"1" + zeros + "e-1", "1e99999999999999999999999999999999",
                                                              "0.1e310", "1.7976931348623159e308", "-1" + zeros}) {
    SCOPED_TRACE(tooLarge.substr(0, 40));
    EXPECT_THROW(TextNumber(tooLarge), Error);
  }
}

TEST(TextNumber, QuotesAnExcerptOfATooLargeNumber) {
  try {
    // The leading blank is not quoted, and the excerpt stops after 60 bytes, here the 1 and 59
    // zeros, so the message stays short whatever the input's size.
    TextNumber(" 1" + std::string(12'000'000, '0') + ",5");  // NOLINT(bugprone-string-constructor): 12 MB on purpose
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "The number 1" + std::string(59, '0') + "\u2026 is too large");
  }
  try {
    TextNumber("1e309");
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "The number 1e309 is too large");
  }
}

TEST(Excerpt, CutsLongTextsAfterSixtyBytesWithoutSplittingACharacter) {
  EXPECT_EQ(Excerpt("short"), "short");
  EXPECT_EQ(Excerpt(std::string(60, 'x')), std::string(60, 'x'));
  EXPECT_EQ(Excerpt(std::string(61, 'x')), std::string(60, 'x') + "\u2026");
  // "\u00e9" is two bytes; one straddling the cut is left out whole.
  EXPECT_EQ(Excerpt(std::string(59, 'x') + "\u00e9yz"), std::string(59, 'x') + "\u2026");
  // The length is given because the text holds a NUL, at which a plain literal would end. Control
  // bytes come out as \x and two hex digits, so they cannot act on a terminal.
  EXPECT_EQ(Excerpt(std::string("a\0b\tc\x1b[K\x7f", 9)), "a\\x00b\\x09c\\x1b[K\\x7f");
  // A path is quoted whole unless no system would take it.
  EXPECT_EQ(PathExcerpt(std::string(4096, 'p')), std::string(4096, 'p'));
  // One byte over the path limit, and the path is cut at 60 bytes like other text.
  EXPECT_EQ(PathExcerpt(std::string(4097, 'p')), std::string(60, 'p') + "\u2026");
}

TEST(WholeNumber, RoundsHalvesToEvenAndFailsOutside32Bits) {
  EXPECT_EQ(WholeNumber(2.5), 2);
  EXPECT_EQ(WholeNumber(3.5), 4);
  EXPECT_EQ(WholeNumber(-2.5), -2);
  EXPECT_EQ(WholeNumber(2.4999), 2);
  // The range is judged after rounding: 2147483647.4 rounds down to the largest value, while
  // 2147483647.5 would round to 2147483648.
  EXPECT_EQ(WholeNumber(2147483647.4), 2147483647);
  EXPECT_EQ(WholeNumber(-2147483648.0), -2147483647 - 1);
  EXPECT_THROW(WholeNumber(2147483647.5), Error);
  EXPECT_THROW(WholeNumber(-2147483649.0), Error);
  EXPECT_THROW(WholeNumber(std::nan("")), Error);
  try {
    WholeNumber(std::numeric_limits<double>::infinity(), "The sample size");
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The sample size (too large for any number) does not fit a 32-bit whole number");
  }
}

TEST(Floor, RoundsDownTowardsMinusInfinity) {
  // The double just below 29, which 15 digits would show as 29, must still give 28. Negative
  // values go away from zero, so -0.5 is -1.
  EXPECT_EQ(Floor(28.999999999999996), 28);
  EXPECT_EQ(Floor(-0.5), -1);
  EXPECT_EQ(Floor(3), 3);
  EXPECT_THROW(Floor(3e9), Error);
}

TEST(Divide, FailsOnZeroAndOverflowWithTheQuantityNamed) {
  EXPECT_EQ(Divide(1, 4, "x"), 0.25);
  try {
    Divide(1, 0, "the ratio");
    FAIL();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("the ratio"), std::string::npos);
  }
  // Plain division of doubles would give not-a-number here and infinity in the next line, without
  // any failure.
  EXPECT_THROW(Divide(0, 0, "x"), Error);
  EXPECT_THROW(Divide(1e308, 1e-308, "x"), Error);
}

}  // namespace
}  // namespace tallyfold
