/*
 * Turns reals into parameters and parameters into message text; a plain real goes through ReadBack
 * first.
 */
#include "store/Param.h"

#include "common/NumberForms.h"

namespace tallyfold::store {

Param::Param(double value) : value_(ReadBack(value)) {}

// The tag selects the constructor that skips ReadBack.
Param Param::Exact(double value) { return Param(value, ExactTag{}); }

std::string Param::Text() const {
  if (std::holds_alternative<std::int64_t>(value_)) return NumberText(std::get<std::int64_t>(value_));
  if (std::holds_alternative<double>(value_)) return NumberText(std::get<double>(value_));
  return "Null";
}

}  // namespace tallyfold::store
