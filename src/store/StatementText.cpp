/*
 * Builds the statement texts that messages quote and refuses table names that are not plain ASCII
 * identifiers.
 */
#include "store/StatementText.h"

#include "common/Error.h"

namespace tallyfold::store {

namespace {

bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit may not come first: T1 passes, 1T does not.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Describe(std::string_view sql, const Param* params, std::size_t count) {
  std::string text;
  std::size_t next = 0;
  for (char c : sql) {
    // Once the params run out, further marks stay: a=? AND b=? with one param reading 5 gives a=5
    // AND b=?.
    if (c == '?' && next < count) {
      text += params[next++].Text();
    } else {
      text += c;
    }
  }
  return text;
}

void RequireIdentifier(std::string_view table) {
  if (!IsIdentifier(table)) throw Error("Not a table of the working store: " + Quote(table));
}

}  // namespace tallyfold::store
