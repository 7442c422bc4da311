#pragma once

#include "analysis/MainWindowState.h"
#include "store/Connection.h"

namespace tallyfold {

// The state of a front that keeps its runs in the working store: the run's
// state and, beside it, the connection the store engines write through.
struct StoreState : MainWindowState {
  store::Connection dbConnection;
};

}  // namespace tallyfold
