#pragma once

// Notes on a run's two input files that change no result but may tell of a
// mix-up: presence values that are no class of the area file (the two files
// from different models, or the records file given as the presences file),
// and values read from text that is not a number (the lenient reading takes
// "abc" as 0 and "12 m" as 12).

#include <cstdint>
#include <string>
#include <vector>

#include "import/InputRows.h"

namespace tallyfold::importer {

struct InputNotes {
  std::int64_t presenceValues = 0;
  // Presence values whose class is not among the area file's classes.
  std::int64_t notClasses = 0;
  // Texts of either file, two per data line, that do not read whole as a
  // number: empty, "abc", "12 m", a second field holding more commas.
  std::int64_t notNumbers = 0;
};

// The warnings a front shows when a note is not 0, one sentence each.
std::vector<std::string> InputWarnings(const InputNotes& notes);

// The notes of tables given as numbers: their presence values that are no
// class of their areas; no value came from text.
InputNotes NotesOfTables(const InputTables& tables);
InputNotes NotesOfRows(const std::vector<PresenceRow>& presences, const std::vector<AreaRow>& areas);

// Reads both files again, as the run read them. Throws Error when either
// cannot be read.
InputNotes ReadInputNotes(const std::string& presencesPath, const std::string& areasPath);

}  // namespace tallyfold::importer
