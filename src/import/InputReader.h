#pragma once

// Reads an input file's data lines as rows, for every engine.
//
// The file: a header line (read and discarded; it must exist), then one row
// per further line, an empty one included, in file order. CR LF, a lone CR and
// a lone LF each end a line; a single line end after the last line adds no
// row. A line is cut at its first comma and first apostrophe; both parts are
// read as text numbers.
//
// Every failure throws Error with a message naming the file and, for a data
// line, the line; the file is only ever read and is closed when the reader
// goes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "import/InputRows.h"

namespace tallyfold::importer {

// False when nothing exists at `path`. Throws Error when the test itself fails
// or the path names a folder.
bool InputFileExists(const std::string& path);

class InputReader {
 public:
  // Opens the file. Throws Error when it cannot be opened.
  explicit InputReader(const std::string& path);
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader();

  // Reads and discards the header line. Throws Error when the file cannot be
  // read or has no header line. Comes before the first Next.
  void ReadHeader();

  // The next data line as a row; false after the last one.
  bool Next(PresenceRow& row);
  bool Next(AreaRow& row);

  // The data lines read so far.
  std::int32_t Rows() const { return rows_; }

  // From the next line on, counts the texts that do not read whole as a
  // number: per data line the text before its first comma (none without a
  // comma) and the one after it, up to an apostrophe.
  void CountNotNumbers() { countNotNumbers_ = true; }
  std::int64_t NotNumbers() const { return notNumbers_; }
  // "Line N (data line n) of PATH": the line last read, for messages about
  // what became of its row.
  std::string Where() const;

 private:
  class Lines;
  // The next line's two numbers; false at the end of the file.
  bool NextNumbers(double& first, double& second);

  std::string path_;
  std::unique_ptr<Lines> lines_;
  std::string_view line_;  // the last line read, in the reader's buffer
  std::int32_t rows_ = 0;
  bool countNotNumbers_ = false;
  std::int64_t notNumbers_ = 0;
};

// Whole files, for engines that keep the rows in memory. A file that does not
// exist is an Error like any other here; callers that treat it apart test
// InputFileExists first.
std::vector<PresenceRow> ReadPresences(const std::string& path);
std::vector<AreaRow> ReadAreas(const std::string& path);

}  // namespace tallyfold::importer
