#pragma once

// The checks made when the user leaves a box of the main window. They only
// warn: a complaint is a message and, for the number boxes, the box to give
// the focus back to.

#include <optional>
#include <string>
#include <string_view>

#include "common/RunHost.h"

namespace tallyfold::checks {

// The user's number format, from the system locale.
struct NumberFormat {
  std::string decimalPoint = ".";
  std::string groupSeparator = ",";
  std::string minusSign = "-";
  std::string plusSign = "+";
};

// Whether the whole text reads as a number under `format`: blanks at either
// end, an optional sign, digits with group separators, one decimal point and
// an exponent. An empty text is not numeric.
bool IsNumeric(std::string_view text, const NumberFormat& format);

// Whether the run, which reads a box with the lenient leading-number reading
// and "." as the decimal point, takes the text as the number the user typed:
// numeric under `format`, read whole (no "1,000" read as 1, no "0,95" read as
// 0), not "1.000" where "." groups digits, and not too large for any number.
bool ReadsAsTyped(std::string_view text, const NumberFormat& format);

struct Complaint {
  std::string message;
  std::optional<Box> focus;  // none: the focus stays where the user moved it
};

// The check for leaving `box` with `text`. A number box complains unless its
// text reads as typed and lies in the box's range. A path test that itself
// fails gives no complaint.
std::optional<Complaint> CheckField(Box box, std::string_view text, const NumberFormat& format);

}  // namespace tallyfold::checks
