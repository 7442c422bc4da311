#pragma once

// Gives every class value of PredictedTable and ThresholdTable a dense rank in
// ClassID, through the map TempTable (rebuilt here): over the union of both
// tables' values, 0 keeps rank 0 when it is the lowest value, and the other
// values get 1, 2, 3, ... in ascending order.
//
// Failures (both tables empty, a value outside 32 bits, a statement the store
// rejects) are handled here: flags.runFailed is set and host shows a message.

#include "import/ClassRanks.h"

namespace tallyfold {

class RunHost;
struct RunFlags;
namespace store {
class Connection;
}

namespace importer {

void RenumberClasses(store::Connection& db, RunFlags& flags, RunHost& host);

}  // namespace importer
}  // namespace tallyfold
