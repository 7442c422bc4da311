#pragma once

// The files a preparation writes: the two input tables in the form the
// window reads (a header line, then "id,value" and "class,pixels" lines, each
// ended by CR LF), the class values and the list of left-out records.
//
// Every file is new: it is written under a hidden temporary name beside its
// place and put in place, complete, only where nothing exists, not even a
// link; so a user's file is never overwritten, truncated or written through a
// link, and a stopped run leaves no half-written table. A write that fails
// removes what it made and throws Error naming the file. Until it is in
// place, a temporary is removed by a program ended at once by a signal too
// (common/PendingFiles.h). When `stop` says so, a write ends between two
// blocks of the file with StopRequest, and removes what it made.

#include <functional>
#include <string>

#include "maps/PrepareInputs.h"

namespace tallyfold::maps {

// Throws Error naming the first of the paths that exists already (or is a
// link); nothing is created. For a check before the long work.
void RequireNewFiles(const std::vector<std::string>& paths);

// The pair of table names `<folder>/<stem>.presences.csv` and
// `<folder>/<stem>.areas.csv`, or with "-2", "-3", ... after the stem, the
// first where neither name exists (nor is a link).
struct TablePair {
  std::string presences;
  std::string areas;
};
TablePair FreeTablePair(const std::string& folder, const std::string& stem);

using StopAsked = std::function<bool()>;

// Both tables, or neither: when the areas file cannot be written, the
// presences file just made goes again (and a signal that ends the program
// while the areas are written takes it too).
void WriteTablePair(const TablePair& pair, const InputTables& tables, const StopAsked& stop = {});

void WritePresences(const std::string& path, const InputTables& tables, const StopAsked& stop = {});
void WriteAreas(const std::string& path, const InputTables& tables, const StopAsked& stop = {});
// "Class,Value" lines, or "Class,From,To" when classes span values.
void WriteClassValues(const std::string& path, const Preparation& preparation, const StopAsked& stop = {});
// "Line,X,Y,Reason": the record's line, its coordinates as written, and why;
// with `records`, the file they were read from, each record's own fields
// follow under its header's names (an identifier such as gbifID stays with
// the record).
void WriteLeftOut(const std::string& path, const Preparation& preparation, const std::string& records = {},
                  const StopAsked& stop = {});

}  // namespace tallyfold::maps
