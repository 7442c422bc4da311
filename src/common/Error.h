#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyfold {

// The one failure type of the core. Its text is all a user needs: what was
// being done first, then what went wrong.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& description) : std::runtime_error(description) {}
  Error(const std::string& context, const std::string& detail) : std::runtime_error(context + ": " + detail) {}
};

// The end of a run that its host asked for (the batch program on a signal):
// no step's failure, so a step that reports its own failures passes it on to
// the run's failure path untouched.
class StopRequest : public Error {
 public:
  using Error::Error;
};

// How much of an offending input a message quotes.
inline constexpr std::size_t kExcerptLength = 60;

// `text` as a message quotes it: whole when short, else its first
// kExcerptLength bytes followed by "…". A 12 MB number must not make a 12 MB
// message (the window froze drawing one). The cut never splits a UTF-8
// sequence. A NUL or other control byte is shown as \xHH, so that what is
// quoted can neither end the message early nor move the terminal's cursor.
inline std::string Excerpt(std::string_view text) {
  std::size_t cut = text.size();
  if (text.size() > kExcerptLength) {
    cut = kExcerptLength;
    // A UTF-8 sequence is at most 4 bytes; other 8-bit text is cut where it is.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  }
  std::string shown;
  shown.reserve(cut + 3);
  for (const char c : text.substr(0, cut)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  }
  if (cut < text.size()) shown += "\u2026";
  return shown;
}

// A path as a message quotes it: whole, so the user can tell which file is
// meant, unless it is longer than any path the system takes (4096 bytes on
// Linux). Then it is input gone wrong, and only its excerpt is quoted.
inline std::string PathExcerpt(std::string_view path) {
  constexpr std::size_t kLongestPath = 4096;
  return path.size() <= kLongestPath ? std::string(path) : Excerpt(path);
}

}  // namespace tallyfold
