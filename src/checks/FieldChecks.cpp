/*
 * Checks the text of one input box and gives back a complaint, or nothing when the text is
 * acceptable. Number boxes go through ReadsAsTyped, which demands that the user's number format
 * and the run's own reading both accept the text, and then through a range where the box has one.
 * Path boxes are first tested for another system's path form, then for a file's presence or
 * absence where that matters.
 */
#include "checks/FieldChecks.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "checks/InputChecks.h"
#include "common/NumberForms.h"

namespace tallyfold::checks {

namespace {

constexpr const char* kPercentMessage = "Please enter valid number between 1 - 100";
constexpr const char* kIterationsMessage = "Please enter valid number";
constexpr const char* kThresholdMessage = "Please enter valid number between 0 - 1";
constexpr const char* kOutputExistsMessage = "Output File exists. Give a different name.";
constexpr const char* kAreaMissingMessage = "Area-Dependant file do not exist. Please check the name.";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes the token from the front of the text if it is there. An empty token counts as no match;
// otherwise a format without a group separator would keep IsNumeric's digit loop running without
// using up any text.
bool Take(std::string_view& text, std::string_view token) {
  if (token.empty() || !text.starts_with(token)) return false;
  text.remove_prefix(token.size());
  return true;
}

// No value when the test itself fails: the field check then stays silent.
std::optional<bool> FileExists(std::string_view path) {
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(std::filesystem::path(path), ec);
  // A missing file or folder is a plain "no"; other errors, such as a denied folder, leave the
  // question open.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return std::nullopt;
  }
  return exists;
}

// Where the user's format groups digits with ".", "1.000" means a thousand
// to the user and one to the run's reading, which takes "." as the decimal
// point: such a text has no single meaning.
bool GroupedByPoint(std::string_view text, const NumberFormat& format) {
  if (format.groupSeparator != ".") return false;
  std::string kept;
  for (char c : text) {
    if (!IsBlank(c) && c != '\n') kept += c;
  }
  const std::size_t point = kept.find('.');
  if (point == std::string::npos || point == 0 || !IsDigit(kept[point - 1])) return false;
  std::size_t digits = 0;
  while (point + 1 + digits < kept.size() && IsDigit(kept[point + 1 + digits])) ++digits;
  // Exactly three digits after the first point make the text ambiguous: "1.000" and "1.234.567"
  // are caught, "1.00" and "1.0000" are not. ".500" was let through above, having no digit before
  // the point.
  return digits == 3;
}

}  // namespace

bool ReadsAsTyped(std::string_view text, const NumberFormat& format) {
  if (!IsNumeric(text, format) || !TextNumberReadsWhole(text) || GroupedByPoint(text, format)) return false;
  try {
    // Called only to see whether it throws; the value is dropped.
    TextNumber(text);
  } catch (const std::exception&) {
    return false;  // too large for any number
  }
  return true;
}

bool IsNumeric(std::string_view text, const NumberFormat& format) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // At most one sign is taken. A plain "-" is accepted even where the format's minus sign is
  // another character.
  if (!Take(text, format.minusSign)) Take(text, format.plusSign) || Take(text, "-");
  bool digits = false;
  while (!text.empty()) {
    if (IsDigit(text.front())) {
      digits = true;
      // The empty body is deliberate: Take has already removed the separator. It must follow a
      // digit, but group sizes are not checked, so with "," as separator "1,23" passes.
      text.remove_prefix(1);
    } else if (digits && Take(text, format.groupSeparator)) {
    } else {
      break;
    }
  }
  if (Take(text, format.decimalPoint)) {
    while (!text.empty() && IsDigit(text.front())) {
      digits = true;
      text.remove_prefix(1);
    }
  }
  if (!digits) return false;
  // An exponent needs digits of its own: "1e5" and "1d-3" pass, "1e" fails.
  if (!text.empty() && (text.front() == 'E' || text.front() == 'e' || text.front() == 'D' || text.front() == 'd')) {
    text.remove_prefix(1);
    if (!Take(text, format.minusSign) && !Take(text, format.plusSign)) Take(text, "-");
    bool exponentDigits = false;
    while (!text.empty() && IsDigit(text.front())) {
      exponentDigits = true;
      text.remove_prefix(1);
    }
    if (!exponentDigits) return false;
  }
  return text.empty();
}

std::optional<Complaint> CheckField(Box box, std::string_view text, const NumberFormat& format) {
  // Both bounds are allowed values, and text that cannot be read counts as outside, so TextNumber
  // is reached only after ReadsAsTyped has accepted the text.
  auto outside = [&](double low, double high) {
    if (!ReadsAsTyped(text, format)) return true;
    const double value = TextNumber(text);
    return value < low || value > high;
  };
  switch (box) {
    case Box::TestPercent:
      if (outside(1, 100)) return Complaint{kPercentMessage, Box::TestPercent};
      return std::nullopt;
    case Box::Iterations:
      // No range is tested for this box, only that the text reads as a number.
      if (!ReadsAsTyped(text, format)) return Complaint{kIterationsMessage, Box::Iterations};
      return std::nullopt;
    case Box::AUC:
      if (outside(0, 1)) return Complaint{kThresholdMessage, Box::AUC};
      return std::nullopt;
    case Box::FlName:
    case Box::ThresholdName:
    case Box::OutFile:
    case Box::Coorfile:
      break;
  }
  // A path box: a path of another system is named before any file test.
  if (auto message = ForeignPathMessage(text)) return Complaint{*message, std::nullopt};
  // The two fallbacks are opposite on purpose: when the file test itself fails, the output box
  // assumes no file and the area box assumes one, so neither complains.
  if (box == Box::OutFile && FileExists(text).value_or(false)) return Complaint{kOutputExistsMessage, std::nullopt};
  if (box == Box::ThresholdName && !FileExists(text).value_or(true)) {
    return Complaint{kAreaMissingMessage, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace tallyfold::checks
