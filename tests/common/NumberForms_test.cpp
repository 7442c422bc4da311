#include "common/NumberForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/Error.h"

namespace tallyfold {
namespace {

TEST(NumberText, WritesRealsInGeneralForm) {
  struct Case {
    double value;
    const char* text;
  };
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
  const Case cases[] = {
      {"12", 12},          {" 1 2", 12},       {"\t-3.5\n", -3.5}, {"7,125", 7},
      {"'5'", 0},          {"", 0},            {"abc", 0},         {"1D2", 100},
      {"1E2", 100},        {"2.5e-1x", 0.25},  {"1 e 2", 100},     {"1.2.3", 1.2},
      {"-", 0},            {"+7", 7},          {".5", 0.5},        {"5.", 5},
      {"1e", 1},           {"1e+", 1},         {"0.95", 0.95},     {"0,95", 0},
      {"1e-400", 0},       {"- 4", -4},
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
  for (const char* cut : {"1,000", "0,95", "7x", "1.2.3", "1e", "1e+", "", "abc", "-", "50 %"}) {
    EXPECT_FALSE(TextNumberReadsWhole(cut)) << cut;
  }
}

TEST(WholeNumber, RoundsHalvesToEvenAndFailsOutside32Bits) {
  EXPECT_EQ(WholeNumber(2.5), 2);
  EXPECT_EQ(WholeNumber(3.5), 4);
  EXPECT_EQ(WholeNumber(-2.5), -2);
  EXPECT_EQ(WholeNumber(2.4999), 2);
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
  EXPECT_THROW(Divide(0, 0, "x"), Error);
  EXPECT_THROW(Divide(1e308, 1e-308, "x"), Error);
}

}  // namespace
}  // namespace tallyfold
