// The correlation step (see correlations.h).
#include "fsrc/descriptive/correlations.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/results/matrix_block_display.h"

namespace tbk {

namespace {

// Computes covariances and correlations in two walks over the same sample. The first walk marks
// the complete observations, treating a value within 0.01 of -888 like a missing one, and gathers
// the weighted sums for the means. The second adds cross products about those means, steered by
// the marks, so both walks must visit the observations in the same order. Covariances become
// correlations in place and are therefore printed first.
bool IsExcluded(double x) {
  return IsMissingValue(x) || (x > -888.01 && x < -887.99);
}

}  // namespace

std::vector<double> ComputeCorrelations(std::vector<int>& vars, const std::vector<int>& counts,
                                        int weight_variable, double factor, int request) {
  if (request == 0) return {};
  const int listed = static_cast<int>(vars.size());
  std::vector<int> kept;
  // counts is parallel to the original list and is not cut down with it, so it no longer lines up
  // with vars after this step.
  for (int i = 0; i < listed; ++i)
    if (counts[At(i)] > 2) kept.push_back(vars[At(i)]);
  const bool dropped = static_cast<int>(kept.size()) < listed;
  vars = kept;
  WriteOutputLine("");
  WriteOutputFormat("('Correlations computed for ',I3,' variables.')", {listed});
  if (static_cast<int>(vars.size()) < DataAreaShape.VariableCount) {
    if (vars.size() <= 1) {
      WriteOutputLine("No variables have more than 2 useable observations");
      return {};
    }
    if (dropped) WriteOutputLine("See DSTAT for (dropped) variables with no valid observations.");
  }
  if (vars.size() > 220) {
    WriteOutputLine("Can only compute correlations for up to 220 variables.");
    vars.resize(220);
  }
  const int k = static_cast<int>(vars.size());
  std::vector<double> mean(static_cast<std::size_t>(k), 0.0);
  std::vector<char> included;
  int excluded = 0, used = 0;
  double sw = 0.0;
  // The raw weight is tested before scaling, because the factor could move an exclusion code out
  // of reach of the test.
  auto weight_of = [&](double& w) {
    if (weight_variable <= 1) {
      w = 1.0;
      return true;
    }
    const double raw = CurrentObservation[At(weight_variable)];
    if (IsExcluded(raw)) return false;
    w = raw * factor;
    return true;
  };
  const int observations = WalkSample(DataAreaShape.SampleCount, [&](int) {
    double w = 0.0;
    bool ok = weight_of(w);
    for (int i = 0; ok && i < k; ++i)
      if (IsExcluded(CurrentObservation[At(vars[At(i)])])) ok = false;
    // One mark is stored for each visit, before the early return, so that mark t - 1 belongs to
    // observation t in the second walk.
    included.push_back(ok ? 1 : 0);
    if (!ok) {
      ++excluded;
      return;
    }
    ++used;
    sw += w;
    for (int i = 0; i < k; ++i) mean[At(i)] += w * CurrentObservation[At(vars[At(i)])];
  });
  if (weight_variable <= 1)
    WriteOutputFormat("('Used',I7,' observations. ')", {used});
  else
    WriteOutputFormat("('Used',I7,' observations. ',A17,F12.4)", {used, "Sum of weights = ", sw});
  if (excluded > 0) {
    WriteOutputLine("Covariances and/or Correlations Using Listwise Deletion");
    WriteOutputFormat("('Missing values removed',I7,' of',I7,' observations.')",
                      {excluded, observations});
  }
  if (used <= 2) {
    const std::string stars(57, '*');
    WriteOutputLine(stars);
    WriteOutputLine("After listwise deletion, your sample has no observations.");
    WriteOutputLine("Use DSTAT;Rhs=<your list>$ to see counts of missing data.");
    WriteOutputLine("Note:This can occur even if all variables have some data.");
    WriteOutputLine(stars);
    return {};
  }
  for (double& m : mean) m /= sw;
  std::vector<double> a(static_cast<std::size_t>(k) * k, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int t) {
    if (included[At(t - 1)] == 0) return;
    double w = 0.0;
    // The result can be ignored because a marked observation already had a valid weight.
    weight_of(w);
    for (int i = 0; i < k; ++i) {
      const double di = CurrentObservation[At(vars[At(i)])] - mean[At(i)];
      for (int j = 0; j <= i; ++j)
        a[static_cast<std::size_t>(i * k + j)] +=
            w * di * (CurrentObservation[At(vars[At(j)])] - mean[At(j)]);
    }
  });
  for (int i = 0; i < k; ++i)
    for (int j = 0; j <= i; ++j) {
      double& v = a[static_cast<std::size_t>(i * k + j)];
      // The divisor is the sum of weights less 1, so the scale of the weights matters. Unweighted
      // values 1, 2, 3 give 2 / 2 = 1.
      v /= sw - 1.0;
      a[static_cast<std::size_t>(j * k + i)] = v;
    }
  // Request 3 prints here and goes on to the correlations, while request 1 stops after this.
  if (request == 1 || request == 3) {
    std::vector<int> idx = vars;
    PrintCovarianceMatrix(a, k, idx, "CovMatrx");
  }
  if (request == 1) return a;
  std::vector<double> s(static_cast<std::size_t>(k));
  // The deviations are taken out first, since the loop below overwrites the diagonal they come
  // from.
  for (int i = 0; i < k; ++i)
    s[At(i)] = std::sqrt(std::fabs(a[static_cast<std::size_t>(i * k + i)]));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const double d = s[At(i)] * s[At(j)];
      double& v = a[static_cast<std::size_t>(i * k + j)];
      // A variable that does not vary gets 0 throughout its row and column, the diagonal included,
      // instead of a division by zero.
      v = d > 1e-60 ? v / d : 0.0;
    }
  // The names of the variables by variable number (index v names variable v).
  std::vector<std::string> names(
      static_cast<std::size_t>(*std::max_element(vars.begin(), vars.end())));
  for (int v : vars) names[At(v - 1)] = PaddedVariableName(v);
  PrintCorrelationMatrix(a, k, k, vars, vars, names, "", 0);
  return a;
}

}  // namespace tbk
