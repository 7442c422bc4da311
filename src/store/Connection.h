#pragma once

// The working store: one SQLite file, reached through a Connection, its
// Cursors and RowAdders. Numbers enter statements only as bound parameters
// (`?`), with the value their number text reads back as, so the store sees
// exactly the number a statement text would have shown.

#include <filesystem>
#include <memory>
#include <string_view>

#include "store/BulkRows.h"
#include "store/Cursor.h"
#include "store/Field.h"
#include "store/Param.h"
#include "store/RowAdder.h"
#include "store/Transaction.h"

struct sqlite3;

namespace tallyfold::store {

class ConnectionImpl;

class Connection {
 public:
  // A closed connection.
  Connection();
  // Opens the existing store file, as a plain file name (never a URI).
  // Throws Error when the file does not exist (it never creates one) or is
  // not a readable store: its tables, their columns, its views and triggers
  // must be the store's own (CheckSchema).
  static Connection Open(const std::filesystem::path& file);
  // Opens the empty file `file`, claimed for a store that is made whole and
  // then put in the store's place (see FreshStore), never through a link:
  // no journal and the file held by this connection alone, since a file that
  // is not complete is thrown away. Throws Error naming `file`.
  static Connection OpenUnjournaled(const std::filesystem::path& file);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool IsOpen() const { return impl_ != nullptr; }
  const std::filesystem::path& File() const;
  // Ends the connection; an open transaction is committed first. Every Cursor
  // and RowAdder of the connection must be gone. Never throws.
  void Close() noexcept;

  // Runs a statement that returns no rows. Throws Error with the store's
  // message and the statement.
  void Execute(std::string_view sql, Params params = {});

  // Opens a forward cursor on a query; it stands on the first row (or at the
  // end). Its fields live until the next step.
  Cursor Query(std::string_view sql, Params params = {});

  // Opens "SELECT * FROM table" with the given ORDER BY (may be empty) as a
  // cursor whose current row can be updated (Cursor::Update).
  Cursor QueryForUpdate(std::string_view table, std::string_view orderBy);

  // Adds rows to a table, fields by name or by the table's column position.
  RowAdder AddRows(std::string_view table);

  // Adds many rows to a table, given whole in the table's column order, a
  // few hundred per statement (see BulkRows).
  BulkRows AddRowsInBulk(std::string_view table);

  // Groups the statements that follow into one transaction until Commit. While
  // one is open, a failure path must commit, never roll back (see Transaction).
  void Begin();
  void Commit();
  bool InTransaction() const;

  sqlite3* Handle() const;

 private:
  explicit Connection(std::shared_ptr<ConnectionImpl> impl);
  std::shared_ptr<ConnectionImpl> impl_;
};

}  // namespace tallyfold::store
