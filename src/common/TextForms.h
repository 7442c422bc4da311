#pragma once

// Small text helpers the readers of hand-made files share.

#include <string_view>

namespace tallyfold {

// `text` without the spaces and tabs around it; a spreadsheet or a hand edit
// leaves them beside the commas.
inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace tallyfold
