#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace tallyfold::store {

// A parameter of a statement. Reals are bound as ReadBack(value): the number
// that their number text stands for.
class Param {
 public:
  Param(std::int32_t value) : value_(static_cast<std::int64_t>(value)) {}  // NOLINT
  Param(std::int64_t value) : value_(value) {}                             // NOLINT
  Param(double value);                                                     // NOLINT
  Param(std::nullptr_t) : value_(std::monostate{}) {}                      // NOLINT
  // A real bound as it is, for values assigned to fields rather than joined
  // into a statement's text.
  static Param Exact(double value);

  const std::variant<std::monostate, std::int64_t, double>& Value() const { return value_; }
  std::string Text() const;  // its number text, for error descriptions

 private:
  struct ExactTag {};
  Param(double value, ExactTag) : value_(value) {}
  std::variant<std::monostate, std::int64_t, double> value_;
};

using Params = std::initializer_list<Param>;

}  // namespace tallyfold::store
