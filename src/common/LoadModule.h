#pragma once

// The program's loadable modules (maps, pictures): the parts that need a
// large library (GDAL, Qt) are built as modules of their own and loaded on
// first use, so that a program starts without those libraries.
//
// A module is looked for only relative to the program itself: beside it (a
// build tree, where the tests' programs get copies too) and where the install
// puts modules, seen from the programs' folder. No path of the machine that
// built it is kept in a program.

#include <string>

namespace tallyfold {

// The address of `entry` in the module file `name`, which stays loaded for
// the rest of the program. Throws Error "<cannot>: the <what> <name> could
// not be loaded: <why>" when it is not there or cannot be loaded.
void* LoadModuleEntry(const std::string& name, const char* entry, const std::string& cannot, const std::string& what);

}  // namespace tallyfold
