#pragma once

#include <filesystem>

namespace tallyfold::store {

// The store file's name in the program's folder.
inline constexpr const char* kStoreFileName = "dbROC.mdb";

// The tables every store file holds.
inline constexpr const char* kTableNames[] = {"PredictedTable", "ThresholdTable", "TempTable",
                                              "IterationTable", "YAxisTable", "CoordinateTable",
                                              "RatioTable"};

// Writes a new store file holding the seven empty tables and their indexes.
// Throws Error when a file already stands at `file` or it cannot be written.
void CreateStoreFile(const std::filesystem::path& file);

}  // namespace tallyfold::store
