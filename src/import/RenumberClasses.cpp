#include "import/RenumberClasses.h"

#include <cstdint>
#include <vector>

#include "common/Error.h"
#include "common/RunFlags.h"
#include "common/RunHost.h"
#include "store/Connection.h"

namespace tallyfold::importer {

namespace {

void Renumber(store::Connection& db) {
  // The transaction commits on every exit, so what ran before a failure stays.
  store::Transaction transaction(db);
  db.Execute("DELETE FROM TempTable");
  db.Execute("INSERT INTO TempTable (OldClassID) SELECT DISTINCT OldClassID FROM ThresholdTable");
  db.Execute("INSERT INTO TempTable (OldClassID) SELECT OldClassID FROM PredictedTable");

  {
    store::Cursor first = db.Query("SELECT * FROM TempTable ORDER BY OldClassID");
    if (first.AtEnd()) throw Error(kNoClassesToNumber);
    const std::int32_t lowest = first.Whole("OldClassID");
    first.Close();
    if (lowest != 0) {
      // A row without an OldClassID sorts ahead of every value and groups on
      // its own, so the walk below passes over it and ranks the lowest value 1.
      store::RowAdder adder = db.AddRows("TempTable");
      adder.Begin();
      adder.Set("NewClassID", std::int32_t{0});
      adder.Commit();
    } else {
      db.Execute("UPDATE TempTable SET NewClassID = 0 WHERE OldClassID = 0");
    }
  }

  // The values are read in full before TempTable changes: whether an open
  // cursor sees rows updated under it is not defined.
  std::vector<std::int32_t> values;
  {
    store::Cursor groups = db.Query("SELECT OldClassID FROM TempTable GROUP BY OldClassID ORDER BY OldClassID");
    groups.Next();  // the first group keeps the rank 0 given above
    for (; !groups.AtEnd(); groups.Next()) values.push_back(groups.Whole(1));
  }
  std::int32_t rank = 1;
  for (const std::int32_t value : values) {
    db.Execute("UPDATE TempTable SET NewClassID = ? WHERE OldClassID = ?", {rank, value});
    ++rank;
  }

  // Joined with one row per value: every row of a value carries the same
  // rank, and a join on TempTable itself pairs each point with every repeat
  // of its value, which grows with the square of the points per class.
  db.Execute(
      "UPDATE PredictedTable SET ClassID = Ranks.NewClassID "
      "FROM (SELECT DISTINCT OldClassID, NewClassID FROM TempTable) AS Ranks "
      "WHERE PredictedTable.OldClassID = Ranks.OldClassID");
  db.Execute(
      "UPDATE ThresholdTable SET ClassID = Ranks.NewClassID "
      "FROM (SELECT DISTINCT OldClassID, NewClassID FROM TempTable) AS Ranks "
      "WHERE ThresholdTable.OldClassID = Ranks.OldClassID");
  transaction.Commit();
}

}  // namespace

void RenumberClasses(store::Connection& db, RunFlags& flags, RunHost& host) {
  try {
    Renumber(db);
  } catch (const Error& error) {
    flags.runFailed = true;
    host.ShowMessage(std::string(kRenumberFailed) + ": " + error.what());
  }
}

}  // namespace tallyfold::importer
