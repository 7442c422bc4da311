#pragma once

// The files a preparation writes: the two input tables in the form the
// window reads (a header line, then "id,value" and "class,pixels" lines, each
// ended by CR LF), the class values and the list of left-out records.
//
// Every file is new: it is written under a hidden temporary name beside its
// place and put in place, complete, only where nothing exists, not even a
// link; so a user's file is never overwritten, truncated or written through a
// link, and a stopped run leaves no half-written table. A write that fails
// removes what it made and throws Error naming the file.

#include <string>

#include "maps/PrepareInputs.h"

namespace tallyfold::maps {

// Throws Error naming the first of the paths that exists already (or is a
// link); nothing is created. For a check before the long work.
void RequireNewFiles(const std::vector<std::string>& paths);

void WritePresences(const std::string& path, const InputTables& tables);
void WriteAreas(const std::string& path, const InputTables& tables);
// "Class,Value" lines, or "Class,From,To" when classes span values.
void WriteClassValues(const std::string& path, const Preparation& preparation);
// "Line,X,Y,Reason": the record's line, its coordinates as written, and why.
void WriteLeftOut(const std::string& path, const Preparation& preparation);

}  // namespace tallyfold::maps
