#pragma once

// The number forms that every statement, label and output line is built from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyfold {

// Decimal digits with a leading "-" when negative.
std::string NumberText(std::int64_t value);
std::string NumberText(std::int32_t value);

// General form, at most 15 significant digits, "." whatever the locale, no
// trailing zeros, exponent form ("1E-05", "1.5E+20") where the plain form does
// not fit. -0 is written "0". Throws Error for inf and NaN, naming the value
// as `what` ("the ratio of iteration 3"): such a value has no text the store
// could read back.
std::string NumberText(double value);
std::string NumberText(double value, std::string_view what);

// The same text for a finite value, written at `out` (room for
// kNumberTextRoom characters) without a string; returns its end. For the
// writers of long outputs.
inline constexpr std::size_t kNumberTextRoom = 32;
char* WriteNumberText(double finiteValue, char* out);

// A separate item of an output line: " " (or "-" when negative), the number
// text of the magnitude, then one blank.
std::string PrintNumber(double value);

// The number a number text stands for, read back exactly (correctly rounded).
// Statements bind this value wherever a number text is joined into them.
// Throws Error for the few doubles just below the largest, whose 15-digit
// text is beyond it, naming the value as `what` followed by the value.
double ReadBack(double value, std::string_view what = "The number");

// The lenient leading-number reading: blanks, tabs and line feeds anywhere are
// skipped; then sign, digits, one ".", an exponent with E or D. Stops at the
// first other character; no leading number gives 0. Digit strings of any
// length are read exactly (correctly rounded); a number too small for a
// double is 0. Throws Error, quoting at most an excerpt of the text, when the
// number is too large for a double.
double TextNumber(std::string_view text);

// Whether the lenient reading takes in the whole text: a leading number with
// nothing after it but blanks. "1,000" and "0,95" are read only up to the
// comma, "5 %" up to the "%".
bool TextNumberReadsWhole(std::string_view text);

// Nearest 32-bit whole number, halves to the even neighbour (2.5 -> 2,
// 3.5 -> 4). Throws Error naming `what` when outside the 32-bit range or NaN.
std::int32_t WholeNumber(double value, std::string_view what = "a number");

// Rounded down towards minus infinity, as a 32-bit whole number; throws like
// WholeNumber.
std::int32_t Floor(double value, std::string_view what = "a number");

// numerator / denominator, failing where the division is undefined instead of
// giving inf or NaN. `what` names the quantity for the message.
double Divide(double numerator, double denominator, std::string_view what);

}  // namespace tallyfold
