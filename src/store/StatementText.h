#pragma once

// Statement texts as messages show them, and the table names the store
// lets into a statement. Internal to the store.

#include <cstddef>
#include <string>
#include <string_view>

#include "store/Param.h"

namespace tallyfold::store {

std::string Quote(std::string_view text);

// The statement as a user would read it, numbers in place of its parameters.
std::string Describe(std::string_view sql, const Param* params, std::size_t count);
inline std::string Describe(std::string_view sql, Params params) {
  return Describe(sql, params.begin(), params.size());
}

// Throws Error unless `table` is a plain name that can stand in a statement.
void RequireIdentifier(std::string_view table);

}  // namespace tallyfold::store
