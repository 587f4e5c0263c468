// Weighted column moments of every variable (see column_moments.h): the means in one pass,
// the central moments about them in a second.
#include "fsrc/estimation/prescan/column_moments.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/observation_loop.h"

namespace tbk {

void ComputeWeightedColumnMoments(int weight_variable, double weight_scale,
                                  ColumnMomentsRecord& out, double& sum_of_weights) {
  // The record belongs to the caller and may hold an earlier result, so the accumulators are
  // cleared before anything is added.
  out.mean.fill(0.0);
  out.deviation.fill(0.0);
  out.third.fill(0.0);
  out.fourth.fill(0.0);
  sum_of_weights = 0.0;
  // One more than the variable count because slot 1 is ONE; the cap keeps k inside the fixed-size
  // tables.
  const int last = std::min(DataAreaShape.VariableCount + 1, kObservationSlots);
  const int count = DataAreaShape.SampleCount;
  auto weight = [&] { return CurrentObservation[At(weight_variable)] * weight_scale; };
  WalkSample(count, [&](int) {
    const double w = weight();
    sum_of_weights += w;
    for (int k = 1; k <= last; ++k) out.mean[At(k)] += w * CurrentObservation[At(k)];
  });
  // A zero sum of weights turns the scaling into a multiplication by 0 instead of a division by
  // zero.
  const double inverse = sum_of_weights != 0.0 ? 1.0 / sum_of_weights : 0.0;
  for (int k = 1; k <= last; ++k) out.mean[At(k)] *= inverse;
  // The second walk needs the finished means, so it cannot be merged with the first.
  WalkSample(count, [&](int) {
    const double w = weight();
    for (int k = 2; k <= last; ++k) {
      const double e = CurrentObservation[At(k)] - out.mean[At(k)];
      const double we2 = w * e * e;
      out.deviation[At(k)] += we2;
      out.third[At(k)] += we2 * e;
      out.fourth[At(k)] += we2 * e * e;
    }
  });
  // The entries of ONE are set outright, which keeps rounding out of its mean and gives 1 even
  // when the weights sum to 0.
  out.mean[At(1)] = 1.0;
  out.deviation[At(1)] = out.third[At(1)] = out.fourth[At(1)] = 0.0;
  // Weights summing to 11 give the divisor 10; a sum of 2 or less gives 1, so the divisor is never
  // zero or negative.
  const double d = std::max(sum_of_weights - 1.0, 1.0);
  for (int k = 2; k <= last; ++k) {
    // Negative weights could make the sum of squares negative, and the inner max keeps the square
    // root defined. The third and fourth moments are only divided by d, not standardized by the
    // deviation.
    out.deviation[At(k)] = std::sqrt(std::max(out.deviation[At(k)], 0.0) / d);
    out.third[At(k)] /= d;
    out.fourth[At(k)] /= d;
  }
}

}  // namespace tbk
