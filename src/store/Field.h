#pragma once

#include <string>
#include <string_view>

namespace tallyfold::store {

// A field of the current row: by 1-based position or by name (any case).
class Field {
 public:
  Field(int position) : position_(position) {}   // NOLINT
  Field(const char* name) : name_(name) {}       // NOLINT
  Field(std::string_view name) : name_(name) {}  // NOLINT
  bool ByName() const { return position_ == 0; }
  int Position() const { return position_; }
  std::string_view Name() const { return name_; }
  std::string Describe() const;

 private:
  int position_ = 0;
  std::string_view name_;
};

}  // namespace tallyfold::store
