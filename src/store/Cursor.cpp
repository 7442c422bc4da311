/*
 * Steps a leased statement and reads its current row. Step alone moves the statement and sets
 * atEnd_; Next and the reads refuse to work while that is true. The constructor does not step, so
 * the first row has to come from Step itself, not Next. Reads pass CheckRow, then turn the field
 * into a statement column with Index. Update takes the rowid from column 0 and writes through a
 * second leased statement, leaving this one on its row.
 */
#include "store/Cursor.h"

#include <cstdint>

#include <utility>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/ConnectionImpl.h"
#include "store/StatementText.h"

namespace tallyfold::store {

// The copies serve only messages. Parameters beyond kMaxParams are missing from the error text,
// not from the statement.
Cursor::Cursor(StatementLease lease, Params params, std::string_view table) : lease_(std::move(lease)), table_(table) {
  for (const Param& param : params) {
    if (paramCount_ == kMaxParams) break;
    params_[paramCount_++] = param;
  }
}

void Cursor::Close() noexcept {
  lease_.Release();
  atEnd_ = true;
}

std::string Cursor::Describe() const {
  const StatementSlot* slot = lease_.Slot();
  return slot ? store::Describe(slot->sql, params_, paramCount_) : std::string("a closed cursor");
}

void Cursor::Step() {
  if (!lease_.Live()) throw Error("The cursor on " + Quote(Describe()) + " is closed");
  // Set before the step, so that a step that throws leaves no current row to read.
  atEnd_ = true;
  const int rc =
      Check(sqlite3_step(lease_.Statement()), lease_.Db(),
            [this] { return CouldNotRun(lease_.Slot()->sql, params_, paramCount_); }, {SQLITE_ROW, SQLITE_DONE});
  atEnd_ = rc == SQLITE_DONE;
}

void Cursor::Next() {
  // Stepping a finished statement again would make SQLite restart the query from its first row.
  if (atEnd_) throw Error("No further row in " + Quote(Describe()));
  Step();
}

int Cursor::Index(Field field) const {
  sqlite3_stmt* stmt = lease_.Statement();
  const int count = sqlite3_column_count(stmt);
  const int first = table_.empty() ? 0 : 1;  // skip the hidden rowid
  if (!field.ByName()) {
    // Position 1 is column 0 in a plain query, but column 1 in an update cursor, where the rowid
    // stands first.
    const int index = field.Position() - 1 + first;
    if (field.Position() < 1 || index >= count) {
      throw Error("No field " + field.Describe() + " in " + Quote(Describe()));
    }
    return index;
  }
  const int index = FindName(lease_.Slot()->names, field.Name(), first, count,
                             [stmt](int i) { return sqlite3_column_name(stmt, i); });
  if (index < 0) throw Error("No field " + field.Describe() + " in " + Quote(Describe()));
  return index;
}

void Cursor::CheckRow(Field field) const {
  if (atEnd_ || !lease_.Live()) {
    throw Error("No current row to read field " + field.Describe() + " from in " + Quote(Describe()));
  }
}

bool Cursor::IsNull(Field field) const {
  CheckRow(field);
  return sqlite3_column_type(lease_.Statement(), Index(field)) == SQLITE_NULL;
}

double Cursor::Real(Field field) const {
  CheckRow(field);
  const int index = Index(field);
  // SQLite reads NULL as 0.0, so the type has to be asked first to tell a missing value from a
  // zero.
  if (sqlite3_column_type(lease_.Statement(), index) == SQLITE_NULL) {
    throw Error("Field " + field.Describe() + " of " + Quote(Describe()) + " holds no value");
  }
  return sqlite3_column_double(lease_.Statement(), index);
}

std::int32_t Cursor::Whole(Field field) const {
  CheckRow(field);
  sqlite3_stmt* stmt = lease_.Statement();
  const int index = Index(field);
  // The type is that of the stored value, not the one its column declares, so it can change from
  // row to row.
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL:
      throw Error("Field " + field.Describe() + " of " + Quote(Describe()) + " holds no value");
    case SQLITE_INTEGER: {
      const sqlite3_int64 value = sqlite3_column_int64(stmt, index);
      if (value < INT32_MIN || value > INT32_MAX) {
        throw Error("Field " + field.Describe() + " of " + Quote(Describe()) + " (" +
                    NumberText(static_cast<std::int64_t>(value)) + ") does not fit a 32-bit whole number");
      }
      return static_cast<std::int32_t>(value);
    }
    default:
      // Here 2.5 gives 2 and 3.5 gives 4.
      return WholeNumber(sqlite3_column_double(stmt, index), "Field " + field.Describe() + " of " + Quote(Describe()));
  }
}

void Cursor::Update(std::string_view column, double value) {
  if (table_.empty()) throw Error("The cursor on " + Quote(Describe()) + " cannot update rows");
  // A column name cannot be a bound parameter and becomes part of the statement text, so it must
  // be a plain identifier.
  RequireIdentifier(column);
  CheckRow(Field(column));
  const sqlite3_int64 rowid = sqlite3_column_int64(lease_.Statement(), 0);
  const std::string update = "UPDATE " + table_ + " SET " + std::string(column) + " = ? WHERE rowid = ?";
  // The rowid and value stay out of the text, so all rows updated in one column share a cached
  // statement.
  StatementLease lease = lease_.Owner()->Lease(update, {});
  const auto couldNotUpdate = [&] {
    return "The working store could not update " + std::string(column) + " of table " + table_;
  };
  sqlite3* db = lease.Db();
  Check(sqlite3_bind_double(lease.Statement(), 1, value), db, couldNotUpdate);
  Check(sqlite3_bind_int64(lease.Statement(), 2, rowid), db, couldNotUpdate);
  Check(sqlite3_step(lease.Statement()), db, couldNotUpdate, {SQLITE_DONE});
}

}  // namespace tallyfold::store
