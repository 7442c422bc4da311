#include "common/NumberForms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/Error.h"

namespace tallyfold {

namespace {

constexpr int kSignificantDigits = 15;

// A decimal exponent beyond these bounds gives inf or 0 whatever the digits:
// the largest double is below 1E+309 (0.18E+309), the smallest above 1E-325.
constexpr std::int64_t kLargestExponent = 309;
constexpr std::int64_t kSmallestExponent = -325;
// More significant digits than a double's correct rounding can depend on; the
// rest only matter as "some nonzero digit follows".
constexpr std::size_t kMaxSignificant = 800;
// Exponent digits beyond this are saturated, so adding them up cannot overflow.
constexpr std::int64_t kExponentCap = 1000000000000000;  // 1E+15

std::string TooLarge(std::string_view read) { return "The number " + Excerpt(read) + " is too large"; }

// 0.<significant> x 10^exponent, correctly rounded; `read` names the number
// in the message when it is too large for a double. A value too small for one
// is 0.
double Compose(bool negative, const std::string& significant, std::int64_t exponent, std::string_view read) {
  const double zero = negative ? -0.0 : 0.0;
  if (significant.empty() || exponent < kSmallestExponent) return zero;
  if (exponent > kLargestExponent) throw Error(TooLarge(read));
  const std::string text = "0." + significant + "e" + std::to_string(exponent);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (exponent > 0) throw Error(TooLarge(read));
    return zero;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw Error("The number " + Excerpt(read) + " could not be read");
  }
  return negative ? -value : value;
}

// Reads a plain decimal text as NumberText writes it ("-12.5E+3").
double ParseDecimal(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow alike; a tiny value is 0.
    const bool negativeExponent = text.find("E-") != std::string::npos;
    if (negativeExponent) return text.front() == '-' ? -0.0 : 0.0;
    throw Error(TooLarge(text));
  }
  if (ec != std::errc() || ptr != last) return 0.0;
  return value;
}

const char* NonFinite(double value) {
  if (std::isnan(value)) return "not a number";
  return value < 0 ? "too small for any number" : "too large for any number";
}

std::int32_t ToWhole(double rounded, double original, std::string_view what) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (!(rounded >= kMin && rounded <= kMax)) {
    const std::string value = std::isfinite(original) ? NumberText(original) : NonFinite(original);
    throw Error(std::string(what) + " (" + value + ") does not fit a 32-bit whole number");
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

std::string NumberText(std::int64_t value) { return std::to_string(value); }

std::string NumberText(std::int32_t value) { return std::to_string(value); }

std::string NumberText(double value) { return NumberText(value, "A computed value"); }

std::string NumberText(double value, std::string_view what) {
  if (!std::isfinite(value)) {
    throw Error(std::string(what) + " is " + NonFinite(value) + ": it has no number text");
  }
  char buffer[kNumberTextRoom];
  return {buffer, WriteNumberText(value, buffer)};
}

char* WriteNumberText(double finiteValue, char* out) {
  if (finiteValue == 0) {  // also turns -0 into "0"
    *out = '0';
    return out + 1;
  }
  // 15 significant digits and an exponent of three fit well within the room.
  char* const end =
      std::to_chars(out, out + kNumberTextRoom, finiteValue, std::chars_format::general, kSignificantDigits).ptr;
  for (char* c = out; c != end; ++c) {
    if (*c == 'e') *c = 'E';
  }
  return end;
}

std::string PrintNumber(double value) {
  const bool negative = value < 0;
  return (negative ? "-" : " ") + NumberText(std::fabs(value)) + " ";
}

double ReadBack(double value, std::string_view what) {
  const std::string text = NumberText(value);
  try {
    return ParseDecimal(text);
  } catch (const Error&) {
    // Only the last few doubles below the largest: 15 digits round them up
    // past it.
    char exact[32];
    const auto end = std::to_chars(exact, exact + sizeof exact, value).ptr;
    throw Error(std::string(what) + " " + std::string(exact, end) + " is too large to be written with " +
                std::to_string(kSignificantDigits) + " significant digits (" + text + " is beyond the largest number)");
  }
}

namespace {

// The lenient reading's scan of a text: the number as
// 0.<significant> x 10^exponent, what was read of it for a message, and
// where the reading stopped.
struct LeadingNumber {
  bool any = false;  // false: the text does not begin with a number
  bool negative = false;
  std::string significant;
  std::int64_t exponent = 0;
  std::string read;
  std::size_t end = 0;
};

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  return i;
}

bool IsDigitAt(std::string_view text, std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; }

// What was read, blanks left out, as far as a message would quote it.
void Keep(std::string& read, char c) {
  if (read.size() <= kExcerptLength) read += c;
}

// The exponent after the letter at `letter` (E, e, D or d), taken into
// `found` when digits follow it.
void ScanExponent(std::string_view text, std::size_t letter, LeadingNumber& found) {
  std::size_t i = SkipBlanks(text, letter + 1);
  bool negativeExponent = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negativeExponent = text[i] == '-';
    ++i;
  }
  std::int64_t written = 0;
  bool anyExponentDigit = false;
  std::string exponentText;
  for (;; ++i) {
    i = SkipBlanks(text, i);
    if (!IsDigitAt(text, i)) break;
    exponentText += text[i];
    written = std::min(kExponentCap, written * 10 + (text[i] - '0'));
    anyExponentDigit = true;
    if (exponentText.size() > kExcerptLength) exponentText.pop_back();
  }
  if (anyExponentDigit) {
    Keep(found.read, text[letter]);
    if (negativeExponent) Keep(found.read, '-');
    for (char c : exponentText) Keep(found.read, c);
    found.exponent += negativeExponent ? -written : written;
    found.end = i;
  }
}

LeadingNumber ScanLeadingNumber(std::string_view text) {
  LeadingNumber found;
  std::string& read = found.read;
  std::string& significant = found.significant;
  std::int64_t& exponent = found.exponent;
  std::size_t i = 0;
  auto skipBlanks = [&] { i = SkipBlanks(text, i); };
  auto isDigit = [&] { return IsDigitAt(text, i); };
  auto keep = [&](char c) { Keep(read, c); };

  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    found.negative = text[i] == '-';
    keep(text[i]);
    ++i;
  }
  // Leading zeros are not kept, so a long run of them costs nothing and
  // cannot be misread.
  bool sticky = false;  // a nonzero digit beyond kMaxSignificant
  bool anyDigit = false;
  bool seenPoint = false;
  for (;; ++i) {
    skipBlanks();
    if (isDigit()) {
      const char digit = text[i];
      keep(digit);
      anyDigit = true;
      if (significant.empty() && digit == '0') {
        if (seenPoint) --exponent;
      } else {
        if (!seenPoint) ++exponent;
        if (significant.size() < kMaxSignificant) {
          significant += digit;
        } else if (digit != '0') {
          sticky = true;
        }
      }
    } else if (i < text.size() && text[i] == '.' && !seenPoint) {
      keep('.');
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return {};
  found.any = true;
  found.end = i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ScanExponent(text, i, found);
  }
  if (sticky) significant += '1';
  return found;
}

}  // namespace

double TextNumber(std::string_view text) {
  const LeadingNumber found = ScanLeadingNumber(text);
  if (!found.any) return 0.0;
  return Compose(found.negative, found.significant, found.exponent, found.read);
}

bool TextNumberReadsWhole(std::string_view text) {
  const LeadingNumber found = ScanLeadingNumber(text);
  return found.any && found.end == text.size();
}

std::int32_t WholeNumber(double value, std::string_view what) {
  // nearbyint follows the default rounding mode: nearest, halves to even.
  return ToWhole(std::nearbyint(value), value, what);
}

std::int32_t Floor(double value, std::string_view what) { return ToWhole(std::floor(value), value, what); }

double Divide(double numerator, double denominator, std::string_view what) {
  if (denominator == 0) throw Error("Division by zero while computing " + std::string(what));
  const double quotient = numerator / denominator;
  if (!std::isfinite(quotient)) {
    throw Error("Overflow while computing " + std::string(what));
  }
  return quotient;
}

}  // namespace tallyfold
