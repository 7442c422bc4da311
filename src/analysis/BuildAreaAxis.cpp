#include "analysis/BuildAreaAxis.h"

#include <cmath>

#include "analysis/RunContext.h"
#include "common/Error.h"
#include "analysis/MainWindowState.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kTotalPixels = "SELECT sum(NoOfPixel) FROM ThresholdTable";
constexpr const char* kClassAreas = "UPDATE ThresholdTable SET ClassArea = NoOfPixel / ?";
constexpr const char* kAreaAtOrAbove = "SELECT sum(ClassArea) FROM ThresholdTable WHERE ClassID >= ?";

std::int32_t ClassRank(const store::Cursor& classes) {
  if (classes.IsNull("ClassID")) {
    throw Error("A class of the area-dependent file has no class rank (ClassID holds no value)");
  }
  return classes.Whole("ClassID");
}

}  // namespace

void BuildAreaAxis(MainWindowState& state, RunContext& context) {
  store::Connection& db = state.dbConnection;

  double totalPixels = 0;
  {
    store::Cursor sum = db.Query(kTotalPixels);
    if (sum.AtEnd() || sum.IsNull(1)) {
      throw Error("The area-dependent file holds no class lines: there is no map area to divide");
    }
    totalPixels = sum.Real(1);
  }
  if (!std::isfinite(totalPixels)) {
    throw Error("The pixel counts of the area-dependent file add up to more than a number can hold: the "
                "classes' shares of the map cannot be computed");
  }
  if (totalPixels == 0) {
    throw Error("The pixel counts of the area-dependent file add up to 0: the classes' shares of the map "
                "cannot be computed");
  }
  db.Execute(kClassAreas, {totalPixels});

  store::Cursor classes = db.QueryForUpdate("ThresholdTable", "ClassID");
  if (classes.AtEnd()) {
    throw Error("The area-dependent file holds no class lines: there is no map area to divide");
  }
  context.firstClassId = ClassRank(classes);
  while (!classes.AtEnd()) {
    context.lastClassId = ClassRank(classes);
    // One sum per row rather than a running total, so rows sharing a ClassID
    // all get the share that counts every one of them.
    store::Cursor above = db.Query(kAreaAtOrAbove, {classes.Real("ClassID")});
    classes.Update("PropArea", above.Real(1));
    above.Close();
    classes.Next();
  }
}

}  // namespace tallyfold::analysis
