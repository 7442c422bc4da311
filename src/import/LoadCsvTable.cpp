/*
 * Empties a working table and refills it with one input's rows, either streamed from a CSV file or
 * taken from tables already in memory. Both ways work inside one transaction, through a row adder
 * that is opened before the DELETE and ended before the commit. The public functions wrap this
 * work in the import guards and turn the kind into a choice between presences and areas. As rows
 * go in, the host is asked at intervals whether to stop, and a stop leaves by exception.
 */
#include "import/LoadCsvTable.h"

#include <cstdint>
#include <memory>
#include <string>

#include "common/Error.h"
#include "common/RunFlags.h"
#include "common/RunHost.h"
#include "import/GivenTables.h"
#include "import/ImportGuard.h"
#include "import/InputReader.h"
#include "store/Connection.h"

namespace tallyfold::importer {

namespace {

// Rows between two questions whether the host wants the run to stop: a
// million-line file takes seconds to read.
constexpr std::int32_t kRowsBetweenStopChecks = 1 << 14;

// Callers count rows from 1, so the host is first asked at row 16384 and next at 32768; a shorter
// input ends without being asked here.
void StopIfAsked(RunHost& host, std::int64_t rows) {
  if (rows % kRowsBetweenStopChecks != 0) return;
  if (const auto reason = host.StopRequested()) throw StopRequest(*reason);
}

// Adds the reader's rows one by one; a failure names the line whose row it
// was.
template <typename Row, typename Add>
void AddRows(InputReader& reader, RunHost& host, Add&& add) {
  for (Row row{}; reader.Next(row);) {
    // Stands outside the try, so a stop is not reworded as a failure of this line; the row just
    // read is then not added.
    StopIfAsked(host, reader.Rows());
    try {
      add(row);
    } catch (const Error& error) {
      throw Error(reader.Where(), error.what());
    }
  }
}

void Load(store::Connection& db, RunFlags& flags, RunHost& host, const std::string& path, const std::string& table,
          bool points) {
  // Opened ahead of the transaction, so a file that cannot be opened leaves the table's old rows
  // in place.
  InputReader reader(path);

  // The transaction commits on every exit, so the rows added before a failure stay.
  std::unique_ptr<store::Transaction> transaction;
  // Declared after the transaction, so that on a throw the adder is destroyed first.
  std::unique_ptr<store::RowAdder> adder;
  try {
    transaction = std::make_unique<store::Transaction>(db);
    // Opened first: it refuses a table name that is no identifier, before
    // the name is joined into the DELETE.
    adder = std::make_unique<store::RowAdder>(db.AddRows(table));
    db.Execute("DELETE FROM " + table);
  } catch (const Error& error) {
    throw Error("The table " + table + " could not be emptied before reading " + path, error.what());
  }

  reader.ReadHeader();
  if (points) {
    AddRows<PresenceRow>(reader, host, [&](const PresenceRow& row) {
      adder->Begin();
      adder->Set(1, row.pointId);
      adder->Set(2, row.oldClassId);
      adder->Commit();
    });
  } else {
    AddRows<AreaRow>(reader, host, [&](const AreaRow& row) {
      adder->Begin();
      adder->Set(1, row.oldClassId);
      adder->Set(2, row.noOfPixel);
      adder->Commit();
    });
  }
  adder.reset();
  try {
    transaction->Commit();
  } catch (const Error& error) {
    throw Error("The rows read from " + path + " could not be stored in table " + table, error.what());
  }
  if (points) flags.presenceCount = reader.Rows();
}

void LoadGiven(store::Connection& db, RunFlags& flags, RunHost& host, const InputTables& tables,
               const std::string& table, bool points) {
  const std::int32_t presences = CountOf(tables.presences.size(), "presence points");
  // Runs before the transaction opens, so refused areas leave the table's old rows untouched.
  if (!points) CheckGivenAreas(tables.areas);
  store::Transaction transaction(db);
  {
    store::RowAdder adder = db.AddRows(table);
    db.Execute("DELETE FROM " + table);
    std::int64_t rows = 0;
    if (points) {
      for (const PresenceRow& row : tables.presences) {
        StopIfAsked(host, ++rows);
        adder.Begin();
        adder.Set(1, row.pointId);
        adder.Set(2, row.oldClassId);
        adder.Commit();
      }
    } else {
      for (const AreaRow& row : tables.areas) {
        StopIfAsked(host, ++rows);
        adder.Begin();
        adder.Set(1, row.oldClassId);
        adder.Set(2, row.noOfPixel);
        adder.Commit();
      }
    }
  }
  // The block above has already ended the adder, as adder.reset() does in Load.
  transaction.Commit();
  if (points) flags.presenceCount = presences;
}

}  // namespace

void LoadGivenTable(store::Connection& db, RunFlags& flags, RunHost& host, const InputTables& tables,
                    const std::string& table, const std::string& kind) {
  GuardImport(flags, host, [&] { LoadGiven(db, flags, host, tables, table, kind == kPointKind); });
}

void LoadCsvTable(store::Connection& db, RunFlags& flags, RunHost& host, const std::string& path,
                  const std::string& table, const std::string& kind) {
  ImportFile(flags, host, path, [&] { Load(db, flags, host, path, table, kind == kPointKind); });
}

}  // namespace tallyfold::importer
