#pragma once

// Gives every class value of PredictedTable and ThresholdTable a dense rank in
// ClassID, through the map TempTable (rebuilt here): over the union of both
// tables' values, 0 keeps rank 0 when it is the lowest value, and the other
// values get 1, 2, 3, ... in ascending order.
//
// Failures (both tables empty, a value outside 32 bits, a statement the store
// rejects) are handled here: flags.runFailed is set and host shows a message.

namespace tallyfold {

class RunHost;
struct RunFlags;
namespace store {
class Connection;
}

namespace importer {

// The texts of its failures, for every engine: the context, then ": " and the
// description.
inline constexpr const char* kRenumberFailed = "Numbering the classes failed";
inline constexpr const char* kNoClassesToNumber =
    "Both input files have no data lines: there are no classes to number.";

void RenumberClasses(store::Connection& db, RunFlags& flags, RunHost& host);

}  // namespace importer
}  // namespace tallyfold
