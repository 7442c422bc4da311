#include "import/InputNotes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "import/InputReader.h"

namespace tallyfold::importer {

namespace {

// The presence values that are no class: the points' values sorted (they
// are few), each class looked up among them once, so that millions of
// classes need no sort.
std::int64_t NotClasses(std::vector<std::int32_t> values, const std::vector<std::int32_t>& classes) {
  if (std::is_sorted(classes.begin(), classes.end())) {
    // A map's classes come in order: each point looks its value up instead.
    return std::count_if(values.begin(), values.end(), [&](std::int32_t value) {
      return !std::binary_search(classes.begin(), classes.end(), value);
    });
  }
  std::sort(values.begin(), values.end());
  std::vector<char> found(values.size(), 0);
  for (const std::int32_t value : classes) {
    auto at = std::lower_bound(values.begin(), values.end(), value);
    for (; at != values.end() && *at == value && !found[static_cast<std::size_t>(at - values.begin())]; ++at) {
      found[static_cast<std::size_t>(at - values.begin())] = 1;
    }
  }
  return static_cast<std::int64_t>(std::count(found.begin(), found.end(), 0));
}

// Every row's value of a file, read as the run read it, and the texts in it
// that do not read whole as a number.
template <typename Row, typename Value>
std::vector<std::int32_t> ReadValues(const std::string& path, Value value, std::int64_t& notNumbers) {
  InputReader reader(path);
  reader.ReadHeader();
  reader.CountNotNumbers();
  std::vector<std::int32_t> values;
  for (Row row{}; reader.Next(row);) values.push_back(value(row));
  notNumbers += reader.NotNumbers();
  return values;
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

InputNotes NotesOfTables(const InputTables& tables) { return NotesOfRows(tables.presences, tables.areas); }

InputNotes NotesOfRows(const std::vector<PresenceRow>& presences, const std::vector<AreaRow>& areas) {
  std::vector<std::int32_t> values;
  values.reserve(presences.size());
  for (const PresenceRow& row : presences) values.push_back(row.oldClassId);
  std::vector<std::int32_t> classes;
  classes.reserve(areas.size());
  for (const AreaRow& row : areas) classes.push_back(row.oldClassId);
  InputNotes notes;
  notes.presenceValues = static_cast<std::int64_t>(values.size());
  notes.notClasses = NotClasses(std::move(values), classes);
  return notes;
}

InputNotes ReadInputNotes(const std::string& presencesPath, const std::string& areasPath) {
  InputNotes notes;
  std::vector<std::int32_t> values = ReadValues<PresenceRow>(
      presencesPath, [](const PresenceRow& row) { return row.oldClassId; }, notes.notNumbers);
  const std::vector<std::int32_t> classes = ReadValues<AreaRow>(
      areasPath, [](const AreaRow& row) { return row.oldClassId; }, notes.notNumbers);
  notes.presenceValues = static_cast<std::int64_t>(values.size());
  notes.notClasses = NotClasses(std::move(values), classes);
  return notes;
}

}  // namespace tallyfold::importer
