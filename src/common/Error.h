#pragma once

#include <stdexcept>
#include <string>

namespace tallyfold {

// The one failure type of the core. Its text is all a user needs: what was
// being done first, then what went wrong.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& description) : std::runtime_error(description) {}
  Error(const std::string& context, const std::string& detail)
      : std::runtime_error(context + ": " + detail) {}
};

}  // namespace tallyfold
