#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace tallyfold::cli {

// The one reading of a whole number on a command line: decimal digits, a
// minus sign only for a signed type, nothing around them, within the type.
template <std::integral Whole>
std::optional<Whole> ParseWhole(std::string_view text) {
  Whole value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

// The same, and from `lowest` to `highest`.
template <std::integral Whole>
std::optional<Whole> ParseWhole(std::string_view text, Whole lowest, Whole highest) {
  const auto value = ParseWhole<Whole>(text);
  if (!value || *value < lowest || *value > highest) return std::nullopt;
  return value;
}

}  // namespace tallyfold::cli
