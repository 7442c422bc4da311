#pragma once

// A manifest of models: a CSV file with a header line naming its columns, then
// one model per line. Every model has a `name`, and either its two class
// tables (`presences`, `areas`) or a suitability map (`model`) with its
// occurrence records (an `occurrences` column, or one file for every row given
// by the caller). A map row may set its own map settings in the optional
// columns `occurrences_crs`, `x_column`, `y_column`, `band`, `decimals` and
// `bins` (an empty field keeps the caller's). For choosing among the models,
// `parameters` (the model's number of parameters, k of its AICc), `raw_model`
// (the raw output a map row's transformed map came from, for the likelihood)
// and `group` (the folds or replicates of one candidate share a group, and a
// group has one number of parameters). Other columns are left for the user. Relative paths are relative to the
// manifest's folder.
//
// Fields are separated by commas; a field may be quoted ("a, b"), with "" for
// a quote inside it; blanks around a field are dropped; lines may end in LF or
// CR LF; blank lines are skipped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::models {

// A map row's own map settings; none: the caller's.
struct RowMapSettings {
  std::optional<std::string> occurrencesCrs;
  std::optional<std::string> xColumn;
  std::optional<std::string> yColumn;
  std::optional<int> band;
  // Either replaces the caller's class rule (its decimals and bins) for the row.
  std::optional<int> decimals;
  std::optional<std::int32_t> bins;
};

struct ManifestRow {
  std::size_t index = 0;  // 0 for the first model line
  int line = 0;           // line number in the file, the header being 1
  std::string name;
  // Class tables, or empty.
  std::filesystem::path presences;
  std::filesystem::path areas;
  // A map and its records, or empty.
  std::filesystem::path model;
  std::filesystem::path occurrences;
  // Calibration records for the omission rate, or empty: values in the
  // presences file's form, or records placed on the row's map.
  std::filesystem::path calibration;
  std::filesystem::path calibrationOccurrences;
  RowMapSettings map;
  std::optional<std::int64_t> parameters;
  std::filesystem::path rawModel;  // empty: the likelihood is the model's own map's
  std::string group;

  bool IsMap() const { return !model.empty(); }
};

struct Manifest {
  std::filesystem::path file;
  std::vector<ManifestRow> rows;
};

struct ManifestOptions {
  // The records of every map row that has no `occurrences` of its own.
  std::optional<std::filesystem::path> occurrences;
  // Whether the input files must exist; merging shard summaries needs only
  // the names.
  bool checkFiles = true;
};

// Reads and checks the whole manifest. Throws Error listing every fault found,
// one per line, each naming the file and the line: a missing column, a row
// with too many or too few fields, an empty, unsafe or repeated name, a row
// with neither or both forms of input, a map setting that is not in range or
// is given for class tables, and (with `checkFiles`) an input file that does
// not exist.
Manifest ReadManifest(const std::filesystem::path& file, const ManifestOptions& options = {});

// Whether `name` may stand as the start of a file name in any folder: 1 to 100
// letters, digits, '.', '-' and '_', beginning with a letter, a digit or '_'.
bool IsSafeName(std::string_view name);

// The fields of one CSV line, unquoted and trimmed. Throws Error (without
// context) for a quote left open or text after a closing quote.
std::vector<std::string> SplitCsvLine(std::string_view line);

}  // namespace tallyfold::models
