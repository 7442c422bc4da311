#pragma once

// Reads one input file into its working table, through the InputReader
// that every engine shares (the file format is described there).
//
// kind "Point" (presences, into PredictedTable): PointID = the data line's
// number, OldClassID = the second number. kind "Class" (areas, into
// ThresholdTable): OldClassID = the first number as a whole number (halves to
// even), NoOfPixel = the second number.
//
// A missing file sets flags.fileMissing and changes nothing else. Every other
// failure is handled here: flags.runFailed is set and host shows a message
// naming the file, the line and what is wrong. Rows added before a failure
// stay; presenceCount is written only when a "Point" import completes. The
// input file is only ever read and is closed on every exit.
//
// The host is asked every few thousand rows whether the run is to stop; if
// so, StopRequest is thrown out to the run driver, which reports it.

#include <string>

#include "import/InputRows.h"

namespace tallyfold {

class RunHost;
struct RunFlags;
namespace store {
class Connection;
}

namespace importer {

inline constexpr const char* kPointKind = "Point";
inline constexpr const char* kClassKind = "Class";

void LoadCsvTable(store::Connection& db, RunFlags& flags, RunHost& host, const std::string& path,
                  const std::string& table, const std::string& kind);

// The same for a table of rows already read (a prepared map): the rows go
// into `table` as a file's would, after the checks of GivenTables.h.
void LoadGivenTable(store::Connection& db, RunFlags& flags, RunHost& host, const InputTables& tables,
                    const std::string& table, const std::string& kind);

}  // namespace importer
}  // namespace tallyfold
