#pragma once

// Reads an occurrence records file: a header line, then one record per line,
// separated by tabs when the header holds a tab (a GBIF download) and by
// commas otherwise. In a comma-separated file a field may be quoted ("..."),
// holding commas, line breaks and doubled quotes; in a tab-separated one
// quotes are plain text, except that a field both starting and ending with a
// quote loses that pair. Blank lines are passed over; columns other than the
// two coordinates are ignored.
//
// The coordinate columns are the named ones, or else the first header (from
// the left) among longitude, lon, long, x, decimalLongitude, respectively
// latitude, lat, y, decimalLatitude; names match without regard to case or
// surrounding blanks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyfold::maps {

struct OccurrenceRecord {
  std::int64_t line;  // where the record starts, counted from 1 (the header)
  double x;
  double y;
  std::string xText;  // the fields as written, for the list of left-out records
  std::string yText;
};

struct BadRecord {
  std::int64_t line;
  std::string xText;
  std::string yText;
  std::string reason;  // e.g. "the y coordinate (lat) is empty"
};

struct OccurrenceOptions {
  std::string xColumn;  // empty: found from the header
  std::string yColumn;
  // Records whose coordinate is missing, empty or not a number go to
  // `skipped` instead of failing the read.
  bool skipBadRecords = false;
};

struct Occurrences {
  std::string xColumn;  // the header names used
  std::string yColumn;
  std::vector<OccurrenceRecord> records;  // in file order
  std::vector<BadRecord> skipped;
  std::int64_t Total() const { return static_cast<std::int64_t>(records.size() + skipped.size()); }
};

// The header line's column names, and the columns ReadOccurrences takes for
// x and y when none are named (none: no such header).
struct RecordsHeader {
  std::vector<std::string> columns;
  std::optional<std::size_t> x;
  std::optional<std::size_t> y;
};

// Throws Error naming the file when it cannot be read or has no header line.
RecordsHeader ReadRecordsHeader(const std::string& path);

// Throws Error naming the file (and the line) when it cannot be read, has no
// header line, no coordinate column by those names, or, without
// skipBadRecords, a record without a readable coordinate. The file is only
// read.
Occurrences ReadOccurrences(const std::string& path, const OccurrenceOptions& options);

// Reads the file again for the fields of the records starting on `lines`
// (ascending): the header's columns, then each record's fields by line,
// unquoted. Only those records are held. Throws Error as ReadOccurrences.
struct RecordFields {
  std::vector<std::string> header;
  std::vector<std::pair<std::int64_t, std::vector<std::string>>> records;
};
RecordFields ReadRecordFields(const std::string& path, const std::vector<std::int64_t>& lines);

}  // namespace tallyfold::maps
