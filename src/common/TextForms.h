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

// A header line with ';' between its fields and no ',' or tab: a file saved
// by a spreadsheet set up for decimal commas, which no reader here splits.
inline bool SemicolonSeparated(std::string_view header) {
  return header.find(';') != std::string_view::npos && header.find(',') == std::string_view::npos &&
         header.find('\t') == std::string_view::npos;
}

inline constexpr const char* kSemicolonHint = "the file seems to use ';' between fields; give a comma-separated file";

}  // namespace tallyfold
