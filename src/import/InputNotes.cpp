#include "import/InputNotes.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "import/InputReader.h"

namespace tallyfold::importer {

namespace {

// The texts of the data lines that are no number: the text before the first
// comma and the one after it, up to an apostrophe. A line without a comma
// has no first number at all.
std::int64_t CountNotNumbers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Cannot read " + path);
  std::int64_t count = 0;
  std::string line;
  bool header = true;
  auto take = [&] {
    if (header) {
      header = false;
      return;
    }
    const std::string_view text(line);
    const std::size_t comma = text.find(',');
    std::string_view first = comma == std::string_view::npos ? std::string_view() : text.substr(0, comma);
    std::string_view second = comma == std::string_view::npos ? text : text.substr(comma + 1);
    second = second.substr(0, second.find('\''));
    count += (TextNumberReadsWhole(first) ? 0 : 1) + (TextNumberReadsWhole(second) ? 0 : 1);
  };
  // CR LF, a lone CR and a lone LF each end a line; text after the last end
  // is a line of its own.
  char c = 0;
  bool pending = false;
  while (in.get(c)) {
    if (c == '\r' || c == '\n') {
      take();
      line.clear();
      pending = false;
      if (c == '\r' && in.peek() == '\n') in.get(c);
      continue;
    }
    line += c;
    pending = true;
  }
  if (pending) take();
  return count;
}

}  // namespace

std::vector<std::string> InputWarnings(const InputNotes& notes) {
  std::vector<std::string> warnings;
  if (notes.notClasses > 0) {
    warnings.push_back(NumberText(notes.notClasses) + " of " + NumberText(notes.presenceValues) +
                       " presence values are not classes of the area file: are the two files from the same model?");
  }
  if (notes.notNumbers > 0) {
    warnings.push_back(NumberText(notes.notNumbers) +
                       (notes.notNumbers == 1 ? " input value was" : " input values were") +
                       " read from text that is not a number (no number reads as 0): are these the right files?");
  }
  return warnings;
}

InputNotes NotesOfTables(const InputTables& tables) {
  std::vector<std::int32_t> classes;
  classes.reserve(tables.areas.size());
  for (const AreaRow& row : tables.areas) classes.push_back(row.oldClassId);
  std::sort(classes.begin(), classes.end());
  InputNotes notes;
  notes.presenceValues = static_cast<std::int64_t>(tables.presences.size());
  for (const PresenceRow& row : tables.presences) {
    if (!std::binary_search(classes.begin(), classes.end(), row.oldClassId)) ++notes.notClasses;
  }
  return notes;
}

InputNotes ReadInputNotes(const std::string& presencesPath, const std::string& areasPath) {
  InputNotes notes = NotesOfTables({ReadPresences(presencesPath), ReadAreas(areasPath)});
  notes.notNumbers = CountNotNumbers(presencesPath) + CountNotNumbers(areasPath);
  return notes;
}

}  // namespace tallyfold::importer
