#include "checks/FieldChecks.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyfold::checks {
namespace {

NumberFormat German() { return {",", ".", "-", "+"}; }

// The number boxes: the run reads "." as the decimal point and stops at the
// first other character, so anything it would read short is refused.
TEST(CheckField, NumberBoxesTakeOnlyWhatTheRunReadsAsTyped) {
  struct Case {
    Box box;
    const char* text;
    bool german;  // the user's format groups with "." and has a decimal comma
    bool refused;
  };
  const Case cases[] = {
      {Box::Iterations, "1000", false, false},
      {Box::Iterations, " 1000 ", false, false},
      {Box::Iterations, "-1", false, false},
      {Box::Iterations, "2.5", false, false},
      {Box::Iterations, "1e3", false, false},
      {Box::Iterations, "1,000", false, true},  // read as 1
      {Box::Iterations, "1000x", false, true},
      {Box::Iterations, "", false, true},
      {Box::Iterations, "1e400", false, true},  // too large to read at all
      {Box::Iterations, "1.000", true, true},   // a thousand to the user, 1 to the run
      {Box::Iterations, "1000", true, false},
      {Box::AUC, "0.95", false, false},
      {Box::AUC, "0,95", false, true},  // read as 0
      {Box::AUC, "0,95", true, true},
      {Box::AUC, "0.95", true, false},  // no grouping of three: only one reading
      {Box::AUC, "0.5,1", true, true},
      {Box::AUC, ".5", false, false},
      {Box::AUC, "1.01", false, true},
      {Box::TestPercent, "1,5", false, true},  // read as 1
      {Box::TestPercent, "1,5", true, true},
      {Box::TestPercent, "1.5", true, false},
      {Box::TestPercent, "100", false, false},
      {Box::TestPercent, "100.5", false, true},
      {Box::TestPercent, "50 %", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.german ? " (German format)" : ""));
    const auto complaint = CheckField(c.box, c.text, c.german ? German() : NumberFormat{});
    ASSERT_EQ(complaint.has_value(), c.refused);
    if (complaint) {
      EXPECT_EQ(complaint->focus, c.box);
    }
  }
}

TEST(CheckField, MessagesOfTheNumberBoxes) {
  EXPECT_EQ(CheckField(Box::Iterations, "1,000", {})->message, "Please enter valid number");
  EXPECT_EQ(CheckField(Box::AUC, "0,95", {})->message, "Please enter valid number between 0 - 1");
  EXPECT_EQ(CheckField(Box::TestPercent, "1,5", {})->message, "Please enter valid number between 1 - 100");
}

}  // namespace
}  // namespace tallyfold::checks
