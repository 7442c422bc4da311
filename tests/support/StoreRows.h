#pragma once

// Every row of every table of a working store, for comparing two stores table
// by table.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "store/Connection.h"

namespace tallyfold::testing {

// Each table's name, then its rows in one order of its columns; reals in a
// form that keeps every bit, "null" for no value.
inline std::vector<std::string> StoreRows(store::Connection& db) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"PredictedTable", {"PointID", "OldClassID", "ClassID"}},
      {"ThresholdTable", {"OldClassID", "NoOfPixel", "ClassID", "ClassArea", "PropArea"}},
      {"TempTable", {"OldClassID", "NewClassID"}},
      {"IterationTable", {"IterationNo", "PointID", "ClassID", "Area"}},
      {"YAxisTable", {"IterationNo", "ClassID", "YValue"}},
      {"CoordinateTable", {"IterationNo", "ClassID", "XValue", "YValue"}},
      {"RatioTable", {"IterationNo", "AUCRatio"}}};
  std::vector<std::string> rows;
  for (const auto& [table, columns] : tables) {
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + column;
    rows.push_back(table);
    std::string query = "SELECT " + list;
    query += " FROM " + table;
    query += " ORDER BY " + list;
    for (auto cursor = db.Query(query); !cursor.AtEnd(); cursor.Next()) {
      std::string row;
      for (int i = 1; i <= static_cast<int>(columns.size()); ++i) {
        char text[40] = "null";
        if (!cursor.IsNull(i)) std::snprintf(text, sizeof text, "%a", cursor.Real(i));
        row += std::string(i > 1 ? "," : "") + text;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace tallyfold::testing
