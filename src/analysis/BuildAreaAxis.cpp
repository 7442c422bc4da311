#include "analysis/BuildAreaAxis.h"

#include <cstdint>
#include <vector>

#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "store/Connection.h"

namespace tallyfold::analysis {

namespace {

// Rows of one class in file order, so that fractional pixel counts always add
// up the same way.
constexpr const char* kClassRows = "SELECT rowid, ClassID, NoOfPixel FROM ThresholdTable ORDER BY ClassID DESC, rowid";
constexpr const char* kClassAreas = "UPDATE ThresholdTable SET ClassArea = NoOfPixel / ?";
constexpr const char* kSetPropArea = "UPDATE ThresholdTable SET PropArea = ? WHERE rowid = ?";

}  // namespace

void BuildAreaAxis(store::Connection& db, RunContext& context) {
  std::vector<std::int64_t> rowIds;
  std::vector<std::int32_t> classIds;
  std::vector<double> pixels;
  for (store::Cursor rows = db.Query(kClassRows); !rows.AtEnd(); rows.Next()) {
    if (rows.IsNull(2)) {
      throw Error("A class of the area-dependent file has no class rank (ClassID holds no value)");
    }
    rowIds.push_back(static_cast<std::int64_t>(rows.Real(1)));
    classIds.push_back(rows.Whole(2));
    // A row without a pixel count adds nothing, as in a sum.
    pixels.push_back(rows.IsNull(3) ? 0.0 : rows.Real(3));
  }
  RequireClassRows(!rowIds.empty());

  std::vector<double> atOrAbove(rowIds.size());
  const double totalPixels = PixelsAtOrAbove(classIds, pixels, atOrAbove);
  RequireMapTotal(totalPixels);
  db.Execute(kClassAreas, {totalPixels});
  // One division per row: the lowest class's share is exactly 1.
  for (std::size_t i = 0; i < rowIds.size(); ++i) {
    db.Execute(kSetPropArea, {store::Param::Exact(atOrAbove[i] / totalPixels), rowIds[i]});
  }
  context.firstClassId = classIds.back();
  context.lastClassId = classIds.front();
}

}  // namespace tallyfold::analysis
