#include "common/NumberForms.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "common/Error.h"

namespace tallyfold {

namespace {

constexpr int kSignificantDigits = 15;

// Reads a plain decimal text ("-12.5E+3") with no locale in play.
double ParseDecimal(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow alike; a tiny value is 0.
    const bool negativeExponent = text.find("e-") != std::string::npos;
    if (negativeExponent) return text.front() == '-' ? -0.0 : 0.0;
    throw Error("The number " + text + " is too large");
  }
  if (ec != std::errc() || ptr != last) return 0.0;
  return value;
}

std::int32_t ToWhole(double rounded, double original, std::string_view what) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (!(rounded >= kMin && rounded <= kMax)) {
    std::string value = std::isnan(original) ? "not a number"
                        : std::isinf(original) ? (original < 0 ? "too small for any number"
                                                               : "too large for any number")
                                               : NumberText(original);
    throw Error(std::string(what) + " (" + value + ") does not fit a 32-bit whole number");
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

std::string NumberText(std::int64_t value) { return std::to_string(value); }

std::string NumberText(std::int32_t value) { return std::to_string(value); }

std::string NumberText(double value) {
  if (!std::isfinite(value)) throw Error("A computed value is not a finite number");
  if (value == 0) return "0";  // also turns -0 into "0"
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::general, kSignificantDigits);
  std::string text(buffer, ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

std::string PrintNumber(double value) {
  const bool negative = value < 0;
  return (negative ? "-" : " ") + NumberText(std::fabs(value)) + " ";
}

double ReadBack(double value) { return ParseDecimal(NumberText(value)); }

namespace {

// The lenient reading's scan: the plain decimal text it found ("-12.5e3",
// empty when there is no leading number) and where it stopped.
struct LeadingNumber {
  std::string digits;
  std::size_t end = 0;
};

LeadingNumber ScanLeadingNumber(std::string_view text) {
  LeadingNumber found;
  std::string& digits = found.digits;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto isDigit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };

  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') digits += '-';
    ++i;
  }
  bool anyDigit = false;
  bool seenPoint = false;
  for (;; ++i) {
    skipBlanks();
    if (isDigit()) {
      digits += text[i];
      anyDigit = true;
    } else if (i < text.size() && text[i] == '.' && !seenPoint) {
      digits += '.';
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return {};
  found.end = i;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    ++i;
    skipBlanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') exponent += '-';
      ++i;
    }
    bool anyExponentDigit = false;
    for (;; ++i) {
      skipBlanks();
      if (!isDigit()) break;
      exponent += text[i];
      anyExponentDigit = true;
    }
    // A letter without exponent digits is passed over and counts for nothing.
    if (anyExponentDigit) {
      digits += exponent;
      found.end = i;
    }
  }
  if (digits.back() == '.') digits.pop_back();
  if (digits == "-") digits.clear();
  return found;
}

}  // namespace

double TextNumber(std::string_view text) {
  const LeadingNumber found = ScanLeadingNumber(text);
  if (found.digits.empty()) return 0.0;
  return ParseDecimal(found.digits);
}

bool TextNumberReadsWhole(std::string_view text) {
  const LeadingNumber found = ScanLeadingNumber(text);
  return !found.digits.empty() && found.end == text.size();
}

std::int32_t WholeNumber(double value, std::string_view what) {
  // nearbyint follows the default rounding mode: nearest, halves to even.
  return ToWhole(std::nearbyint(value), value, what);
}

std::int32_t Floor(double value, std::string_view what) {
  return ToWhole(std::floor(value), value, what);
}

double Divide(double numerator, double denominator, std::string_view what) {
  if (denominator == 0) throw Error("Division by zero while computing " + std::string(what));
  const double quotient = numerator / denominator;
  if (!std::isfinite(quotient)) {
    throw Error("Overflow while computing " + std::string(what));
  }
  return quotient;
}

}  // namespace tallyfold
