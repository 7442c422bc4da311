#pragma once

// The one test of a run's output files, made before any of them (or anything
// else) is written, so that a refused run leaves nothing behind.

#include <optional>
#include <string>
#include <vector>

namespace tallyfold {

// Why the files `paths` cannot all be made as new files of their own; none
// when they can. In order, for each path: it has a name; nothing of that name
// is there (a file, a folder or a link, dangling or not); its folder exists
// and is a folder; it is not the file of an earlier path, the names compared
// after their folders' links are followed ("./x" and "x" are one file). Only
// the first fault is told. Throws Error when a path cannot be tested.
std::optional<std::string> OutputsRefusal(const std::vector<std::string>& paths);

// Throws Error with OutputsRefusal's message when there is one.
void RequireNewOutputs(const std::vector<std::string>& paths);

}  // namespace tallyfold
