#include "store/StoreImage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/Error.h"
#include "common/RunOnThreads.h"
#include "store/Check.h"
#include "store/ConnectionImpl.h"

namespace tallyfold::store {

namespace {

// ---- Numbers as the file format writes them ----

int VarintLength(std::uint64_t value) {
  if (value < 0x80) return 1;
  int length = 2;
  while (length < 9 && value >= (std::uint64_t{1} << (7 * length))) ++length;
  return length;
}

// Big-endian groups of seven bits, the ninth byte taking all eight.
std::uint8_t* PutVarint(std::uint8_t* out, std::uint64_t value) {
  if (value < 0x80) {
    *out = static_cast<std::uint8_t>(value);
    return out + 1;
  }
  const int length = VarintLength(value);
  if (length == 9) {
    out[8] = static_cast<std::uint8_t>(value);
    value >>= 8;
    for (int i = 7; i >= 0; --i, value >>= 7) out[i] = static_cast<std::uint8_t>((value & 0x7f) | 0x80);
    return out + 9;
  }
  for (int i = length - 1; i >= 0; --i, value >>= 7) {
    out[i] = static_cast<std::uint8_t>((value & 0x7f) | (i == length - 1 ? 0 : 0x80));
  }
  return out + length;
}

void PutBigEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
  const std::uint64_t swapped = __builtin_bswap64(value);
  std::memcpy(out, reinterpret_cast<const std::uint8_t*>(&swapped) + 8 - bytes, static_cast<std::size_t>(bytes));
}

// The serial type of a whole number: 0 and 1 by their own types, the rest in
// the fewest bytes of 1, 2, 3, 4, 6 or 8.
int WholeType(std::int64_t value) {
  if (value == 0) return 8;
  if (value == 1) return 9;
  const std::uint64_t magnitude = value < 0 ? ~static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (magnitude <= 0x7f) return 1;
  if (magnitude <= 0x7fff) return 2;
  if (magnitude <= 0x7fffff) return 3;
  if (magnitude <= 0x7fffffff) return 4;
  if (magnitude <= 0x7fffffffffff) return 5;
  return 6;
}

int TypeBytes(std::uint64_t type) {
  static constexpr std::array<int, 10> kBytes = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
  return type < kBytes.size() ? kBytes[type] : static_cast<int>((type - 12) / 2);
}

// A value as a field holds it.
// Left unset when made without braces, so that a row's values cost nothing
// before they are set: Value{} is no value.
struct Value {
  enum class Kind : std::uint8_t { None, Whole, Real };
  Kind kind;
  std::int64_t whole;
  double real;

  static Value Of(std::int64_t number) { return {Kind::Whole, number, 0}; }
  static Value Of(double number) { return {Kind::Real, 0, number}; }
};

// A value given for `column`, converted as a statement's parameter for it is
// converted (ColumnValue), without building the parameter where no
// conversion can fail.
Value Converted(const TableColumn& column, const std::string& table, const CellValue& cell) {
  switch (cell.GetKind()) {
    case CellValue::Kind::None:
      return {};
    case CellValue::Kind::Whole:
      return column.whole ? Value::Of(cell.Whole()) : Value::Of(static_cast<double>(cell.Whole()));
    case CellValue::Kind::Real:
      if (!column.whole && std::isfinite(cell.Real())) return Value::Of(cell.Real());
      break;
  }
  const auto param = ColumnValue(column, table, cell.Real()).Value();
  if (std::holds_alternative<std::int64_t>(param)) return Value::Of(std::get<std::int64_t>(param));
  return Value::Of(std::get<double>(param));
}

// A record's field: a value of a table, or a text of the schema.
struct Field {
  const Value* value = nullptr;
  std::string_view text;
};

std::uint64_t TypeOf(const Field& field) {
  if (field.value == nullptr) return 13 + 2 * field.text.size();
  switch (field.value->kind) {
    case Value::Kind::Whole:
      return WholeType(field.value->whole);
    case Value::Kind::Real:
      return 7;
    case Value::Kind::None:
      break;
  }
  return 0;
}

void PutField(std::uint8_t*& out, const Field& field, std::uint64_t type) {
  if (field.value == nullptr) {
    std::memcpy(out, field.text.data(), field.text.size());
    out += field.text.size();
    return;
  }
  auto bits = static_cast<std::uint64_t>(field.value->whole);
  if (field.value->kind == Value::Kind::Real) std::memcpy(&bits, &field.value->real, sizeof bits);
  const int bytes = TypeBytes(type);
  PutBigEndian(out, bits, bytes);
  out += bytes;
}

// Appends the record of `fields`: its header's length, the fields' serial
// types, then their bodies. Built on the stack, appended at once.
void AppendRecord(std::string& arena, const Field* fields, std::size_t count) {
  std::array<std::uint64_t, 17> types{};
  std::size_t typeBytes = 0;
  std::size_t bodyBytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    types[i] = TypeOf(fields[i]);
    typeBytes += static_cast<std::size_t>(VarintLength(types[i]));
    bodyBytes += static_cast<std::size_t>(TypeBytes(types[i]));
  }
  std::size_t header = typeBytes + 1;
  while (VarintLength(header) > static_cast<int>(header - typeBytes)) ++header;
  std::array<std::uint8_t, 512> small;
  std::string large;
  std::uint8_t* start = small.data();
  if (header + bodyBytes > small.size()) {
    large.resize(header + bodyBytes);
    start = reinterpret_cast<std::uint8_t*>(large.data());
  }
  std::uint8_t* out = PutVarint(start, header);
  for (std::size_t i = 0; i < count; ++i) out = PutVarint(out, types[i]);
  for (std::size_t i = 0; i < count; ++i) PutField(out, fields[i], types[i]);
  arena.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(out - start));
}

// The record of `count` values (at most kMostFields), the table rows' and
// index entries' way: no texts, so it fits the stack. Nothing is cleared
// first: a row's cost is counted in nanoseconds.
constexpr std::size_t kMostColumns = 16;
constexpr std::size_t kMostFields = kMostColumns + 1;

void AppendValues(std::string& arena, const Value* values, std::size_t count) {
  std::array<std::uint8_t, kMostFields> types;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  for (std::size_t i = 0; i < count; ++i) {
    const Value& value = values[i];
    const int type = value.kind == Value::Kind::Whole  ? WholeType(value.whole)
                     : value.kind == Value::Kind::Real ? 7
                                                       : 0;
    types[i] = static_cast<std::uint8_t>(type);
  }
  // Every type takes one byte, and so does the header's length.
  const std::size_t header = count + 1;
  std::array<std::uint8_t, 1 + kMostFields * 9> record;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  record[0] = static_cast<std::uint8_t>(header);
  std::memcpy(record.data() + 1, types.data(), count);
  std::uint8_t* out = record.data() + header;
  for (std::size_t i = 0; i < count; ++i) {
    auto bits = static_cast<std::uint64_t>(values[i].whole);
    if (values[i].kind == Value::Kind::Real) {
      // SQLite keeps an integral real as its whole number, so a negative
      // zero reads back as zero.
      const double real = values[i].real == 0 ? 0.0 : values[i].real;
      std::memcpy(&bits, &real, sizeof bits);
    }
    const int bytes = TypeBytes(types[i]);
    PutBigEndian(out, bits, bytes);
    out += bytes;
  }
  arena.append(reinterpret_cast<const char*>(record.data()), static_cast<std::size_t>(out - record.data()));
}

// The values of a record AppendValues made.
void DecodeValues(std::string_view record, Value* values, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
  const std::uint8_t* types = bytes + 1;
  const std::uint8_t* body = bytes + bytes[0];
  for (std::size_t i = 0; i < count; ++i) {
    const int type = types[i];
    const int length = TypeBytes(static_cast<std::uint64_t>(type));
    std::uint64_t bits = 0;
    for (int b = 0; b < length; ++b) bits = (bits << 8) | body[b];
    body += length;
    if (type == 0) {
      values[i] = Value{};
    } else if (type == 7) {
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      values[i] = Value::Of(real);
    } else if (type >= 8) {
      values[i] = Value::Of(std::int64_t{type - 8});
    } else {
      // Sign-extended from its length.
      const int unused = 64 - 8 * length;
      values[i] = Value::Of(static_cast<std::int64_t>(bits << unused) >> unused);
    }
  }
}

// SQLite's order of values in an index: no value first, then numbers by
// their value, whole or real.
int CompareValues(const Value& x, const Value& y) {
  const bool xNone = x.kind == Value::Kind::None;
  const bool yNone = y.kind == Value::Kind::None;
  if (xNone || yNone) return static_cast<int>(yNone) - static_cast<int>(xNone);
  if (x.kind == Value::Kind::Whole && y.kind == Value::Kind::Whole) return (x.whole > y.whole) - (x.whole < y.whole);
  if (x.kind == Value::Kind::Real && y.kind == Value::Kind::Real) return (x.real > y.real) - (x.real < y.real);
  // Widened exactly: a long double holds every 64-bit whole number.
  const auto wide = [](const Value& v) {
    return v.kind == Value::Kind::Real ? static_cast<long double>(v.real) : static_cast<long double>(v.whole);
  };
  return (wide(x) > wide(y)) - (wide(x) < wide(y));
}

// Entries of an index: by their values in turn, the row key last.
int CompareEntries(const Value* a, const Value* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (const int compared = CompareValues(a[i], b[i])) return compared;
  }
  return 0;
}

// ---- Pages ----

constexpr std::size_t kFileHeader = 100;
constexpr std::uint8_t kTableLeaf = 0x0d;
constexpr std::uint8_t kTableInterior = 0x05;
constexpr std::uint8_t kIndexLeaf = 0x0a;
constexpr std::uint8_t kIndexInterior = 0x02;

// A node of a tree: the range of cells (a leaf: its entries; an interior
// page: the nodes of the level below) it covers.
struct Node {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

struct Level {
  std::vector<Node> nodes;
  // Index trees: the entry standing between node i and node i + 1, carried
  // up into the level above.
  std::vector<std::uint32_t> between;
  // Table trees: the largest row key under each node.
  std::vector<std::int64_t> largestKey;
};

// One b-tree: its cells and the pages it is laid out in, leaves first, the
// root last.
class Tree {
 public:
  Tree(bool index, std::size_t pageSize) : index_(index), pageSize_(pageSize) {}

  std::string& Arena() { return arena_; }
  void Reserve(std::size_t cells, std::size_t bytes, bool keyed) {
    if (keyed) keys_.reserve(cells);
    starts_.reserve(cells);
    arena_.reserve(bytes);
  }
  // A cell whose record was just appended to the arena: a row numbered by
  // its place, or an index entry.
  void AddCell(std::size_t recordStart) { starts_.push_back(static_cast<std::uint32_t>(recordStart)); }
  // A row whose key a column gives.
  void AddKeyedCell(std::int64_t key, std::size_t recordStart) {
    keys_.push_back(key);
    AddCell(recordStart);
  }
  std::size_t Cells() const { return starts_.size(); }
  std::int64_t Key(std::size_t cell) const {
    const std::size_t at = order_.empty() ? cell : order_[cell];
    return keys_.empty() ? static_cast<std::int64_t>(at) + 1 : keys_[at];
  }
  void SetOrder(std::vector<std::uint32_t> order) { order_ = std::move(order); }
  // The cells of `later`, after these. REQUIRES: neither tree is ordered or
  // planned yet.
  void Append(Tree&& later) {
    if (Cells() == 0) {
      arena_ = std::move(later.arena_);
      starts_ = std::move(later.starts_);
      keys_ = std::move(later.keys_);
      return;
    }
    const std::size_t offset = arena_.size();
    arena_.append(later.arena_);
    // Past 32 bits the offsets wrap, and Plan refuses the arena.
    for (const std::uint32_t start : later.starts_) starts_.push_back(static_cast<std::uint32_t>(start + offset));
    keys_.insert(keys_.end(), later.keys_.begin(), later.keys_.end());
  }
  // Lets the cells go once the pages are written; the layout stays.
  void Release() {
    std::string().swap(arena_);
    std::vector<std::uint32_t>().swap(starts_);
    std::vector<std::int64_t>().swap(keys_);
    std::vector<std::uint32_t>().swap(order_);
  }
  std::string_view RecordAsAdded(std::size_t at) const {
    const std::uint32_t start = starts_[at];
    const std::size_t end = at + 1 < starts_.size() ? starts_[at + 1] : arena_.size();
    return {arena_.data() + start, end - start};
  }

  // Lays the cells out in pages; false when a record needs more than a page.
  bool Plan();
  std::uint32_t Pages() const;
  void SetFirstPage(std::uint32_t first) { first_ = first; }
  std::uint32_t FirstPage() const { return first_; }
  std::uint32_t Root() const { return first_ + Pages() - 1; }
  // Writes page `local` of the tree into `out` (a page of zeros).
  void Emit(std::uint32_t local, std::uint8_t* out, std::size_t headerAt = 0) const;

 private:
  std::string_view Record(std::size_t cell) const { return RecordAsAdded(order_.empty() ? cell : order_[cell]); }
  std::size_t MaxLocal() const { return index_ ? (pageSize_ - 12) * 64 / 255 - 23 : pageSize_ - 35; }
  std::size_t LeafCellSize(std::size_t cell) const {
    const std::size_t length = Record(cell).size();
    const std::size_t size = VarintLength(length) + length + (index_ ? 0 : VarintLength(Key(cell)));
    return std::max<std::size_t>(size, 4);
  }
  std::size_t InteriorCellSize(std::size_t level, std::uint32_t child) const {
    if (!index_) return 4 + VarintLength(levels_[level].largestKey[child]);
    const std::size_t length = Record(levels_[level].between[child]).size();
    return 4 + VarintLength(length) + length;
  }
  void PlanLeaves();
  void PlanLevel();
  std::uint32_t LocalPage(std::size_t level, std::uint32_t node) const;

  bool index_;
  std::size_t pageSize_;
  std::string arena_;
  std::vector<std::int64_t> keys_;  // row keys; an index's cells keep theirs in the record
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> order_;  // cells in key order, when not as added
  std::vector<Level> levels_;
  std::uint32_t first_ = 0;
};

// Leaves filled in order. In an index the entry that does not fit stands
// between two leaves, one level up; the last leaf is never left empty.
void Tree::PlanLeaves() {
  Level level;
  const std::size_t room = pageSize_ - 8;
  std::size_t cell = 0;
  const std::size_t cells = Cells();
  for (;;) {
    Node node{static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(cell)};
    std::size_t used = 0;
    while (cell < cells && used + 2 + LeafCellSize(cell) <= room) used += 2 + LeafCellSize(cell++);
    node.end = static_cast<std::uint32_t>(cell);
    level.nodes.push_back(node);
    if (!index_) level.largestKey.push_back(node.end > node.begin ? Key(node.end - 1) : 0);
    if (cell >= cells) break;
    if (!index_) continue;
    if (cell + 1 == cells) {
      // The last entry alone would stand between this leaf and an empty one:
      // this leaf's last entry stands there and the last forms a leaf.
      Node& previous = level.nodes.back();
      level.between.push_back(--previous.end);
      level.nodes.push_back({static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(cells)});
      break;
    }
    level.between.push_back(static_cast<std::uint32_t>(cell++));
  }
  levels_.push_back(std::move(level));
}

// A level of interior pages over the last level: each page a run of children,
// all but its last as cells, the last its right child. No page is left with
// its right child only.
void Tree::PlanLevel() {
  const std::size_t below = levels_.size() - 1;
  const Level& lower = levels_[below];
  const auto children = static_cast<std::uint32_t>(lower.nodes.size());
  const std::size_t room = pageSize_ - 12;
  Level level;
  std::uint32_t child = 0;
  for (;;) {
    Node node{child, child};
    std::size_t used = 0;
    while (child + 1 < children && used + 2 + InteriorCellSize(below, child) <= room) {
      used += 2 + InteriorCellSize(below, child++);
    }
    node.end = child + 1;
    level.nodes.push_back(node);
    if (!index_) level.largestKey.push_back(lower.largestKey[child]);
    if (child + 1 >= children) break;
    if (index_) level.between.push_back(lower.between[child]);
    ++child;
    if (child + 1 == children) {
      // One child left: the page before gives up its last cell, so that the
      // last page has one cell and its right child.
      Node& previous = level.nodes.back();
      --previous.end;
      if (index_) {
        level.between.back() = lower.between[previous.end - 1];
      } else {
        level.largestKey.back() = lower.largestKey[previous.end - 1];
      }
      level.nodes.push_back({previous.end, children});
      if (!index_) level.largestKey.push_back(lower.largestKey[children - 1]);
      break;
    }
  }
  levels_.push_back(std::move(level));
}

bool Tree::Plan() {
  // Records are found by 32-bit offsets.
  if (arena_.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  for (std::size_t cell = 0; cell < Cells(); ++cell) {
    if (Record(cell).size() > MaxLocal()) return false;
  }
  levels_.clear();
  PlanLeaves();
  while (levels_.back().nodes.size() > 1) PlanLevel();
  return true;
}

std::uint32_t Tree::Pages() const {
  std::size_t pages = 0;
  for (const Level& level : levels_) pages += level.nodes.size();
  return static_cast<std::uint32_t>(pages);
}

std::uint32_t Tree::LocalPage(std::size_t level, std::uint32_t node) const {
  std::uint32_t page = node;
  for (std::size_t i = 0; i < level; ++i) page += static_cast<std::uint32_t>(levels_[i].nodes.size());
  return page;
}

void Tree::Emit(std::uint32_t local, std::uint8_t* out, std::size_t headerAt) const {
  std::size_t level = 0;
  while (local >= levels_[level].nodes.size()) local -= static_cast<std::uint32_t>(levels_[level++].nodes.size());
  const Node node = levels_[level].nodes[local];
  const bool leaf = level == 0;
  std::uint8_t* header = out + headerAt;
  header[0] = leaf ? (index_ ? kIndexLeaf : kTableLeaf) : (index_ ? kIndexInterior : kTableInterior);
  const std::uint32_t cells = node.end - node.begin - (leaf ? 0 : 1);
  std::uint8_t* pointer = header + (leaf ? 8 : 12);
  std::size_t content = pageSize_;
  for (std::uint32_t i = 0; i < cells; ++i) {
    const std::uint32_t item = node.begin + i;
    std::uint8_t cell[32];
    std::size_t prefix = 0;
    std::string_view record;
    if (leaf) {
      record = Record(item);
      prefix = PutVarint(cell, record.size()) - cell;
      if (!index_) prefix = PutVarint(cell + prefix, static_cast<std::uint64_t>(Key(item))) - cell;
    } else {
      PutBigEndian(cell, first_ + LocalPage(level - 1, item), 4);
      if (index_) {
        record = Record(levels_[level - 1].between[item]);
        prefix = PutVarint(cell + 4, record.size()) - cell;
      } else {
        prefix = PutVarint(cell + 4, static_cast<std::uint64_t>(levels_[level - 1].largestKey[item])) - cell;
      }
    }
    const std::size_t size = std::max<std::size_t>(prefix + record.size(), 4);
    content -= size;
    std::memcpy(out + content, cell, prefix);
    if (!record.empty()) std::memcpy(out + content + prefix, record.data(), record.size());
    PutBigEndian(pointer, content, 2);
    pointer += 2;
  }
  PutBigEndian(header + 3, cells, 2);
  PutBigEndian(header + 5, content == 65536 ? 0 : content, 2);
  if (!leaf) PutBigEndian(header + 8, first_ + LocalPage(level - 1, node.end - 1), 4);
}

// ---- The store's schema ----

struct SchemaRow {
  std::string type, name, table, sql;
  bool operator==(const SchemaRow&) const = default;
};

struct Schema {
  std::int64_t pageSize = 0;
  std::int64_t userVersion = 0;
  std::int64_t applicationId = 0;
  std::vector<SchemaRow> rows;
  bool operator==(const Schema&) const = default;
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

// Every row of `sql`, each as its columns' texts.
std::vector<std::vector<std::string>> QueryRows(sqlite3* db, const std::string& sql) {
  const std::string context = "The working store could not run \"" + sql + "\"";
  StatementHandle stmt = Prepare(db, sql, context);
  std::vector<std::vector<std::string>> rows;
  while (Check(sqlite3_step(stmt.get()), db, context, {SQLITE_ROW, SQLITE_DONE}) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) row.push_back(Text(stmt.get(), i));
  }
  return rows;
}

std::int64_t Number(sqlite3* db, const std::string& pragma) {
  const auto rows = QueryRows(db, "PRAGMA " + pragma);
  return rows.empty() || rows[0].empty() ? -1 : std::stoll(rows[0][0]);
}

Schema ReadSchema(sqlite3* db) {
  Schema schema;
  schema.pageSize = Number(db, "page_size");
  schema.userVersion = Number(db, "user_version");
  schema.applicationId = Number(db, "application_id");
  for (auto& row : QueryRows(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid")) {
    schema.rows.push_back({row[0], row[1], row[2], row[3]});
  }
  return schema;
}

bool Equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// ---- Tables ----

// An index's entries are encoded as their rows come; only entries that came
// out of order are read back and sorted when the table is done.
struct Index {
  std::vector<int> columns;
  Tree tree;
  bool inOrder = true;
  std::array<Value, kMostFields> first{};
  std::array<Value, kMostFields> last{};

  void Add(const std::array<Value, kMostColumns>& row, std::int64_t key) {
    const std::size_t width = columns.size();
    std::array<Value, kMostFields> entry;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (std::size_t c = 0; c < width; ++c) entry[c] = row[static_cast<std::size_t>(columns[c])];
    entry[width] = Value::Of(key);
    if (tree.Cells() == 0) {
      std::copy_n(entry.begin(), width + 1, first.begin());
    } else if (inOrder && CompareEntries(entry.data(), last.data(), width + 1) < 0) {
      inOrder = false;
    }
    std::copy_n(entry.begin(), width + 1, last.begin());
    const std::size_t start = tree.Arena().size();
    AppendValues(tree.Arena(), entry.data(), width + 1);
    tree.AddCell(start);
  }

  // The entries of a later part of the table's rows, after these.
  void Append(Index&& later) {
    if (later.tree.Cells() == 0) return;
    const std::size_t width = columns.size() + 1;
    if (tree.Cells() > 0 && CompareEntries(later.first.data(), last.data(), width) < 0) inOrder = false;
    if (tree.Cells() == 0) first = later.first;
    inOrder = inOrder && later.inOrder;
    last = later.last;
    tree.Append(std::move(later.tree));
  }
};

// Rows being encoded as they come: a table's, or a part of them.
class Filling : public RowSink {
 public:
  Filling(const std::string& table, const std::vector<TableColumn>& columns, int rowKeyColumn, Tree rows,
          std::vector<Index> indexes, std::int64_t firstKey)
      : table_(table),
        columns_(columns),
        rowKeyColumn_(rowKeyColumn),
        rows_(std::move(rows)),
        indexes_(std::move(indexes)),
        firstKey_(firstKey) {}

  void Add(std::initializer_list<CellValue> values) override {
    if (values.size() != columns_.size()) {
      throw Error("Table " + table_ + " has " + std::to_string(columns_.size()) + " fields, not " +
                  std::to_string(values.size()));
    }
    std::array<Value, kMostColumns> row;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t i = 0;
    for (const CellValue& value : values) {
      row[i] = Converted(columns_[i], table_, value);
      ++i;
    }
    std::int64_t key = firstKey_ + static_cast<std::int64_t>(rows_.Cells());
    Value rowKeyValue{};
    if (rowKeyColumn_ >= 0) {
      // The row's key is the column's value; the record holds no value there.
      Value& value = row[static_cast<std::size_t>(rowKeyColumn_)];
      if (value.kind != Value::Kind::Whole) {
        representable_ = false;
      } else {
        key = value.whole;
      }
      rowKeyValue = value;
      value = Value{};
    }
    const std::size_t start = rows_.Arena().size();
    AppendValues(rows_.Arena(), row.data(), columns_.size());
    if (rowKeyColumn_ >= 0) {
      rows_.AddKeyedCell(key, start);
      row[static_cast<std::size_t>(rowKeyColumn_)] = rowKeyValue;
    } else {
      rows_.AddCell(start);
    }
    for (Index& index : indexes_) index.Add(row, key);
  }

  void Reserve(std::size_t rows) override {
    // As much as the largest records take: room reserved is not yet memory.
    rows_.Reserve(rows, rows * (1 + 9 * columns_.size()), rowKeyColumn_ >= 0);
    for (Index& index : indexes_) index.tree.Reserve(rows, rows * (1 + 9 * (index.columns.size() + 1)), false);
  }

  void Finish() override {}

  // The rows of a part given after these.
  void Append(Filling&& later) {
    if (rowKeyColumn_ < 0 && later.firstKey_ != firstKey_ + static_cast<std::int64_t>(rows_.Cells())) {
      throw Error("The rows of table " + table_ + " were given in parts that do not follow each other");
    }
    representable_ = representable_ && later.representable_;
    rows_.Append(std::move(later.rows_));
    for (std::size_t i = 0; i < indexes_.size(); ++i) indexes_[i].Append(std::move(later.indexes_[i]));
  }

  std::int64_t FirstKey() const { return firstKey_; }
  Tree& Rows() { return rows_; }
  std::vector<Index>& Indexes() { return indexes_; }
  bool& Representable() { return representable_; }

 private:
  const std::string& table_;
  const std::vector<TableColumn>& columns_;
  int rowKeyColumn_;
  Tree rows_;
  std::vector<Index> indexes_;
  std::int64_t firstKey_;
  bool representable_ = true;
};

// A table of the image and its indexes, filled row by row, or in parts on
// threads of their own.
class ImageTable : public RowSink {
 public:
  ImageTable(std::string name, std::vector<TableColumn> columns, int rowKeyColumn, std::size_t pageSize)
      : name_(std::move(name)),
        columns_(std::move(columns)),
        rowKeyColumn_(rowKeyColumn),
        pageSize_(pageSize),
        whole_(name_, columns_, rowKeyColumn_, Tree(false, pageSize), {}, 1) {}

  void AddIndex(std::vector<int> keyColumns) {
    whole_.Indexes().push_back({std::move(keyColumns), Tree(true, pageSize_)});
  }

  void Add(std::initializer_list<CellValue> values) override { whole_.Add(values); }
  void Reserve(std::size_t rows) override { whole_.Reserve(rows); }
  // Lays the table out on the thread that filled it.
  void Finish() override { Plan(); }

  RowSink& Part(std::size_t firstRow) {
    std::vector<Index> indexes;
    for (const Index& index : whole_.Indexes()) indexes.push_back({index.columns, Tree(true, pageSize_)});
    const std::lock_guard lock(partsMutex_);
    parts_.push_back(std::make_unique<Filling>(name_, columns_, rowKeyColumn_, Tree(false, pageSize_),
                                               std::move(indexes), static_cast<std::int64_t>(firstRow) + 1));
    return *parts_.back();
  }

  // Orders the rows by key and builds the indexes; false when the rows cannot
  // be laid out as SQLite would lay them out.
  bool Plan() {
    if (planned_) return representable_;
    planned_ = true;
    JoinParts();
    representable_ = whole_.Representable();
    if (representable_ && rowKeyColumn_ >= 0) representable_ = OrderByKey();
    if (!representable_) return false;
    std::vector<Index>& indexes = whole_.Indexes();
    // The table here, each index beside it: they share nothing but the rows'
    // keys.
    std::vector<char> fits(indexes.size() + 1, 0);
    RunOnThreads(indexes.size() + 1, [&](std::size_t t) {
      if (t == 0) {
        fits[0] = whole_.Rows().Plan() ? 1 : 0;
        return;
      }
      BuildIndex(indexes[t - 1]);
      fits[t] = indexes[t - 1].tree.Plan() ? 1 : 0;
    });
    representable_ = std::all_of(fits.begin(), fits.end(), [](char fit) { return fit != 0; });
    return representable_;
  }

  template <typename Visit>
  void ForEachTree(Visit&& visit) {
    visit(whole_.Rows());
    for (Index& index : whole_.Indexes()) visit(index.tree);
  }

  Tree& Rows() { return whole_.Rows(); }
  Tree& IndexTree(std::size_t i) { return whole_.Indexes()[i].tree; }

 private:
  // The parts' rows, in the order of their first rows, after any given whole.
  void JoinParts() {
    std::sort(parts_.begin(), parts_.end(), [](const auto& a, const auto& b) { return a->FirstKey() < b->FirstKey(); });
    for (auto& part : parts_) whole_.Append(std::move(*part));
    parts_.clear();
  }

  // Rows keyed by a column stand in key order; two of one key are refused by
  // SQLite, and so left to it.
  bool OrderByKey() {
    Tree& tree = whole_.Rows();
    std::vector<std::uint32_t> order(tree.Cells());
    std::iota(order.begin(), order.end(), 0U);
    const auto byKey = [&tree](std::uint32_t a, std::uint32_t b) { return tree.Key(a) < tree.Key(b); };
    const auto unsorted = std::is_sorted_until(order.begin(), order.end(), byKey);
    if (unsorted != order.end()) {
      std::stable_sort(unsorted, order.end(), byKey);
      std::inplace_merge(order.begin(), unsorted, order.end(), byKey);
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (tree.Key(order[i - 1]) == tree.Key(order[i])) return false;
    }
    // Index entries carry the keys themselves; their order is their own.
    if (!std::is_sorted(order.begin(), order.end())) tree.SetOrder(std::move(order));
    return true;
  }

  static void BuildIndex(Index& index) {
    if (index.inOrder) return;
    const std::size_t width = index.columns.size() + 1;
    const std::size_t entries = index.tree.Cells();
    std::vector<Value> values(entries * width);
    for (std::size_t i = 0; i < entries; ++i) DecodeValues(index.tree.RecordAsAdded(i), &values[i * width], width);
    std::vector<std::uint32_t> order(entries);
    std::iota(order.begin(), order.end(), 0U);
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
      return CompareEntries(&values[a * width], &values[b * width], width) < 0;
    };
    // Entries come mostly in order: the run out of order is sorted and
    // merged in.
    const auto unsorted = std::is_sorted_until(order.begin(), order.end(), before);
    std::sort(unsorted, order.end(), before);
    std::inplace_merge(order.begin(), unsorted, order.end(), before);
    index.tree.SetOrder(std::move(order));
  }

  std::string name_;
  std::vector<TableColumn> columns_;
  int rowKeyColumn_;
  std::size_t pageSize_;
  Filling whole_;
  std::mutex partsMutex_;
  std::vector<std::unique_ptr<Filling>> parts_;
  bool representable_ = true;
  bool planned_ = false;
};

struct StoreImage::Impl {
  Schema schema;
  std::map<std::string, std::unique_ptr<ImageTable>, std::less<>> tables;
  // The tree of each schema row: a table's rows or one of its indexes.
  std::vector<Tree*> trees;
  // Trees given their pages, in file order, and the page after them.
  std::vector<Tree*> written;
  std::uint32_t nextPage = 2;

  std::vector<Tree*> Place(const std::vector<Tree*>& trees);
};

namespace {

// The columns of `table` when every one is a whole number or a real, and the
// column that is the row key, if any; none otherwise.
std::optional<std::pair<std::vector<TableColumn>, int>> TableColumns(sqlite3* db, const SchemaRow& row) {
  if (row.sql.find("WITHOUT") != std::string::npos || row.name.starts_with("sqlite_")) return std::nullopt;
  std::vector<TableColumn> columns;
  int rowKey = -1;
  int keys = 0;
  for (const auto& column : QueryRows(db, "PRAGMA table_info(\"" + row.name + "\")")) {
    // Only the two types the store's conversion and SQLite's agree on.
    const std::string& type = column[2];
    if ((type != "INTEGER" && type != "REAL") || column[3] != "0") return std::nullopt;
    if (column[5] != "0") {
      ++keys;
      rowKey = type == "INTEGER" ? static_cast<int>(columns.size()) : -2;
    }
    columns.push_back({column[1], type == "INTEGER"});
  }
  if (columns.empty() || columns.size() > kMostColumns || keys > 1 || rowKey == -2) return std::nullopt;
  return std::make_pair(std::move(columns), rowKey);
}

// The key columns of a plain index (ascending, binary, no expression, not
// unique, not partial); none for any other.
std::optional<std::vector<int>> IndexColumns(sqlite3* db, const SchemaRow& row) {
  for (const auto& index : QueryRows(db, "PRAGMA index_list(\"" + row.table + "\")")) {
    if (index[1] == row.name && (index[2] != "0" || index[3] != "c" || index[4] != "0")) return std::nullopt;
  }
  std::vector<int> columns;
  for (const auto& column : QueryRows(db, "PRAGMA index_xinfo(\"" + row.name + "\")")) {
    if (column[5] == "0") continue;  // the row key that ends every entry
    if (column[1].empty() || column[1][0] == '-' || column[3] != "0" || !Equal(column[4], "BINARY")) {
      return std::nullopt;
    }
    columns.push_back(std::stoi(column[1]));
  }
  if (columns.empty() || columns.size() > kMostColumns) return std::nullopt;
  return columns;
}

// Whether the schema's rows fit the first page, their root pages taking the
// most room a page number can.
bool SchemaFits(const Schema& schema) {
  std::string arena;
  std::size_t used = kFileHeader + 8;
  const Value largest = Value::Of(std::int64_t{0x7fffffff});
  std::int64_t key = 0;
  for (const SchemaRow& row : schema.rows) {
    const std::array<Field, 5> fields{Field{nullptr, row.type}, Field{nullptr, row.name}, Field{nullptr, row.table},
                                      Field{&largest, {}}, Field{nullptr, row.sql}};
    arena.clear();
    AppendRecord(arena, fields.data(), fields.size());
    if (arena.size() > static_cast<std::size_t>(schema.pageSize) - 35) return false;
    used += 2 + VarintLength(arena.size()) + VarintLength(++key) + arena.size();
  }
  return used <= static_cast<std::size_t>(schema.pageSize);
}

}  // namespace

StoreImage::StoreImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StoreImage::StoreImage(StoreImage&&) noexcept = default;
StoreImage& StoreImage::operator=(StoreImage&&) noexcept = default;
StoreImage::~StoreImage() = default;

std::optional<StoreImage> StoreImage::Of(sqlite3* db) {
  int reserved = -1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved) != SQLITE_OK || reserved != 0) {
    return std::nullopt;
  }
  if (Number(db, "auto_vacuum") != 0 || !Equal(QueryRows(db, "PRAGMA encoding").at(0).at(0), "UTF-8"))
    return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->schema = ReadSchema(db);
  const auto pageSize = static_cast<std::size_t>(impl->schema.pageSize);
  if (pageSize < 512 || pageSize > 65536 || !SchemaFits(impl->schema)) return std::nullopt;
  for (const SchemaRow& row : impl->schema.rows) {
    if (row.type == "table") {
      auto columns = TableColumns(db, row);
      if (!columns) return std::nullopt;
      auto table = std::make_unique<ImageTable>(row.name, std::move(columns->first), columns->second, pageSize);
      impl->trees.push_back(&table->Rows());
      impl->tables.emplace(row.name, std::move(table));
    } else if (row.type == "index") {
      const auto table = impl->tables.find(row.table);
      auto columns = IndexColumns(db, row);
      if (table == impl->tables.end() || !columns) return std::nullopt;
      table->second->AddIndex(std::move(*columns));
      impl->trees.push_back(nullptr);  // found once the table's indexes stand
    } else {
      return std::nullopt;
    }
  }
  // Each index row's tree, in its table's order of indexes.
  std::map<std::string, std::size_t> indexesSeen;
  for (std::size_t i = 0; i < impl->schema.rows.size(); ++i) {
    const SchemaRow& row = impl->schema.rows[i];
    if (row.type == "index") impl->trees[i] = &impl->tables.at(row.table)->IndexTree(indexesSeen[row.table]++);
  }
  return StoreImage(std::move(impl));
}

RowSink& StoreImage::Rows(std::string_view table) {
  const auto found = impl_->tables.find(table);
  if (found == impl_->tables.end()) throw Error("The working store has no table \"" + std::string(table) + "\"");
  return *found->second;
}

RowSink& StoreImage::Part(std::string_view table, std::size_t firstRow) {
  const auto found = impl_->tables.find(table);
  if (found == impl_->tables.end()) throw Error("The working store has no table \"" + std::string(table) + "\"");
  return found->second->Part(firstRow);
}

bool StoreImage::Representable() {
  bool representable = true;
  for (auto& [name, table] : impl_->tables) representable = table->Plan() && representable;
  return representable;
}

bool StoreImage::SameSchema(sqlite3* db) const { return ReadSchema(db) == impl_->schema; }

namespace {

void WriteAt(int fd, const std::uint8_t* bytes, std::size_t size, off_t at, const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t written = pwrite(fd, bytes, size, at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      throw Error("Cannot write the working store " + path.string(),
                  written < 0 ? std::generic_category().message(errno) : "nothing was written");
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    at += written;
  }
}

// Pages of one tree, written at once.
struct PageRun {
  const Tree* tree;
  std::uint32_t first;
  std::uint32_t pages;
};

void EmitPages(const PageRun& run, std::size_t pageSize, std::vector<std::uint8_t>& buffer) {
  buffer.assign(run.pages * pageSize, 0);
  for (std::uint32_t page = 0; page < run.pages; ++page) {
    run.tree->Emit(run.first + page, buffer.data() + page * pageSize);
  }
}

// Every tree's pages, a few hundred at a time: laid out on every core, written
// in file order by this thread (writes to one file do not go faster side by
// side). The first failure is passed on.
void WriteTrees(int fd, const std::vector<Tree*>& trees, std::size_t pageSize, const std::filesystem::path& path) {
  constexpr std::uint32_t kPagesARun = 256;
  std::vector<PageRun> runs;
  for (const Tree* tree : trees) {
    for (std::uint32_t first = 0; first < tree->Pages(); first += kPagesARun) {
      runs.push_back({tree, first, std::min(kPagesARun, tree->Pages() - first)});
    }
  }
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  // Runs laid out but not yet written stand in a ring of slots.
  const std::size_t slots = 2 * workers;
  std::vector<std::vector<std::uint8_t>> buffers(slots);
  std::vector<char> ready(slots, 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t written = 0;
  bool stopping = false;
  std::exception_ptr failure;
  const auto layOut = [&] {
    for (;;) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopping || next >= runs.size() || next < written + slots; });
      if (stopping || next >= runs.size()) return;
      const std::size_t run = next++;
      lock.unlock();
      try {
        EmitPages(runs[run], pageSize, buffers[run % slots]);
      } catch (...) {
        lock.lock();
        if (!failure) failure = std::current_exception();
        stopping = true;
        changed.notify_all();
        return;
      }
      lock.lock();
      ready[run % slots] = 1;
      changed.notify_all();
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(layOut);
  try {
    while (written < runs.size()) {
      const std::size_t slot = written % slots;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready[slot] != 0 || stopping; });
        if (failure) std::rethrow_exception(failure);
      }
      const PageRun& run = runs[written];
      const auto at = static_cast<off_t>(run.tree->FirstPage() + run.first - 1) * static_cast<off_t>(pageSize);
      WriteAt(fd, buffers[slot].data(), buffers[slot].size(), at, path);
      // Its way to the disk begins now, so that the sync at the end has less
      // to wait for.
      sync_file_range(fd, at, static_cast<off_t>(buffers[slot].size()), SYNC_FILE_RANGE_WRITE);
      const std::lock_guard lock(mutex);
      ready[slot] = 0;
      ++written;
      changed.notify_all();
    }
  } catch (...) {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    throw;
  }
}

}  // namespace

// Gives the trees the pages after the last laid out, in turn.
std::vector<Tree*> StoreImage::Impl::Place(const std::vector<Tree*>& trees) {
  std::vector<Tree*> placed;
  for (Tree* tree : trees) {
    if (std::find(written.begin(), written.end(), tree) != written.end()) continue;
    tree->SetFirstPage(nextPage);
    nextPage += tree->Pages();
    written.push_back(tree);
    placed.push_back(tree);
  }
  return placed;
}

bool StoreImage::WriteAhead(int fd, const std::filesystem::path& path, std::initializer_list<std::string_view> tables) {
  std::vector<Tree*> trees;
  for (const std::string_view name : tables) {
    const auto found = impl_->tables.find(name);
    if (found == impl_->tables.end()) throw Error("The working store has no table \"" + std::string(name) + "\"");
    if (!found->second->Plan()) return false;
    found->second->ForEachTree([&trees](Tree& tree) { trees.push_back(&tree); });
  }
  WriteTrees(fd, impl_->Place(trees), static_cast<std::size_t>(impl_->schema.pageSize), path);
  for (Tree* tree : trees) tree->Release();
  return true;
}

void StoreImage::WriteTo(int fd, const std::filesystem::path& path) {
  if (!Representable()) throw Error("Cannot write the working store " + path.string(), "its rows cannot be laid out");
  const auto pageSize = static_cast<std::size_t>(impl_->schema.pageSize);
  const std::vector<Tree*> rest = impl_->Place(impl_->trees);
  const std::uint32_t pages = impl_->nextPage - 1;

  // The first page: the file's header and the schema, each row naming the
  // root page of its tree.
  std::vector<std::uint8_t> first(pageSize, 0);
  Tree schema(false, pageSize);
  std::vector<Value> roots;
  roots.reserve(impl_->trees.size());
  for (std::size_t i = 0; i < impl_->trees.size(); ++i) {
    const SchemaRow& row = impl_->schema.rows[i];
    roots.push_back(Value::Of(static_cast<std::int64_t>(impl_->trees[i]->Root())));
    const std::array<Field, 5> fields{Field{nullptr, row.type}, Field{nullptr, row.name}, Field{nullptr, row.table},
                                      Field{&roots.back(), {}}, Field{nullptr, row.sql}};
    const std::size_t start = schema.Arena().size();
    AppendRecord(schema.Arena(), fields.data(), fields.size());
    schema.AddCell(start);
  }
  // Checked to fit when the image was made.
  schema.Plan();
  schema.SetFirstPage(1);
  schema.Emit(0, first.data(), kFileHeader);
  std::memcpy(first.data(), "SQLite format 3", 16);
  PutBigEndian(&first[16], pageSize == 65536 ? 1 : pageSize, 2);
  first[18] = 1;  // a rollback journal; a connection that opens it may turn to WAL
  first[19] = 1;
  first[21] = 64;  // the payload fractions, fixed by the format
  first[22] = 32;
  first[23] = 32;
  PutBigEndian(&first[24], 1, 4);  // change counter
  PutBigEndian(&first[28], pages, 4);
  PutBigEndian(&first[40], 1, 4);  // schema cookie
  PutBigEndian(&first[44], 4, 4);  // schema format
  PutBigEndian(&first[56], 1, 4);  // UTF-8
  PutBigEndian(&first[60], static_cast<std::uint64_t>(impl_->schema.userVersion), 4);
  PutBigEndian(&first[68], static_cast<std::uint64_t>(impl_->schema.applicationId), 4);
  PutBigEndian(&first[92], 1, 4);  // the page count is valid for change 1
  PutBigEndian(&first[96], static_cast<std::uint64_t>(sqlite3_libversion_number()), 4);

  WriteTrees(fd, rest, pageSize, path);
  WriteAt(fd, first.data(), first.size(), 0, path);
  if (fdatasync(fd) != 0) {
    throw Error("Cannot write the working store " + path.string(), std::generic_category().message(errno));
  }
}

}  // namespace tallyfold::store
