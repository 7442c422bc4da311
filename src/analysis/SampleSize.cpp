/*
 * Turns a percentage of the presence points into the whole number kept in context.sampleSize.
 */
#include "analysis/SampleSize.h"

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/NumberForms.h"

namespace tallyfold::analysis {

void ComputeSampleSize(const MainWindowState& state, RunContext& context, double percentage) {
  // Divide first, then multiply: 29 % of 100 points is 28.999999999999996.
  const double points = (percentage / 100) * static_cast<double>(state.presenceCount);
  // Rounding down means 10 % of 25 points, 2.5, draws 2; the text describes the figure should it
  // not fit.
  context.sampleSize = Floor(points, "The sample size for " + NumberText(percentage) + " % of " +
                                         NumberText(state.presenceCount) + " presence points");
}

}  // namespace tallyfold::analysis
