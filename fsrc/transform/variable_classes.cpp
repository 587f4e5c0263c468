// Variable classification and sample sums (see variable_classes.h). Both walk the current
// sample with NextObservation; the sums skip the rows a FOR[] prefix leaves out.
#include "fsrc/transform/variable_classes.h"

#include <cmath>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/for_subsample.h"

namespace tbk {

namespace {
const Table<std::string_view, kVariableKindCount> VariableKindNames = [] {
  Table<std::string_view, kVariableKindCount> t;
  t[1] = "Constant";
  t[2] = "Fraction";
  t[3] = "Binary  ";
  t[4] = "Integers";
  t[5] = "Measure ";
  return t;
}();

// The extremes of the last AccumulateSampleSums, by data column.
std::vector<double> sample_maximum;
std::vector<double> sample_minimum;

bool NearWhole(double x, double whole) {
  return std::fabs(x - whole) <= 1e-4;
}

}  // namespace

int CurrentSampleLength() {
  return DataAreaShape.SampleCount > 0 ? DataAreaShape.SampleCount : DataAreaShape.ActiveRowCount;
}

void ClassifyVariableValues(int variable, int& code, std::string& name) {
  code = 0;
  name = std::string(VariableKindNames[1]);
  if (variable <= 1) return;
  bool fraction = true, zero_one = true, integers = true, seen = false;
  WalkSample(CurrentSampleLength(), [&](int) {
    const double x = CurrentObservation[static_cast<std::size_t>(variable)];
    if (IsMissingValue(x)) return;
    seen = true;
    if (!(x > 0.0 && x < 1.0)) fraction = false;
    if (!NearWhole(x, 0.0) && !NearWhole(x, 1.0)) zero_one = false;
    if (!NearWhole(x, std::round(x))) integers = false;
  });
  code = fraction ? 1 : zero_one ? 2 : integers ? 3 : seen ? 4 : 1;
  name = std::string(VariableKindNames[static_cast<std::size_t>(code + 1)]);
}

void AccumulateSampleSums(DynamicTable<double>& means, DynamicTable<double>& deviations,
                          DynamicTable<double>& counts, int& computed) {
  const int k = DataAreaShape.VariableCount;
  if (computed == 1 || k <= 0) return;
  const auto size = static_cast<std::size_t>(k + 1);
  if (means.size() < size) means.resize(size);
  if (deviations.size() < size) deviations.resize(size);
  if (counts.size() < size) counts.resize(size);
  sample_maximum.assign(size, -1e10);
  sample_minimum.assign(size, 1e10);
  std::vector<double> sum(size, 0.0);
  for (std::size_t j = 1; j < size; ++j) counts[j] = 0.0;
  const int n = CurrentSampleLength();
  for (int pass = 1; pass <= 2; ++pass) {
    WalkSample(n, [&](int) {
      if (IsOutsideForSubsample() == 1) return;
      for (std::size_t j = 1; j < size; ++j) {
        const double x = CurrentObservation[j + 1];
        if (IsMissingValue(x)) continue;
        if (pass == 1) {
          counts[j] += 1.0;
          sum[j] += x;
          sample_maximum[j] = std::max(sample_maximum[j], x);
          sample_minimum[j] = std::min(sample_minimum[j], x);
        } else {
          sum[j] += (x - means[j]) * (x - means[j]);
        }
      }
    });
    for (std::size_t j = 1; j < size; ++j) {
      if (pass == 1) {
        means[j] = sum[j] / std::max(counts[j], 1.0);
        sum[j] = 0.0;
      } else {
        deviations[j] = std::sqrt(std::fabs(sum[j] / std::max(counts[j] - 1.0, 1.0)));
      }
    }
  }
  computed = 1;
}

double SampleSumsMaximum(int column) {
  return column >= 1 && column < static_cast<int>(sample_maximum.size())
             ? sample_maximum[static_cast<std::size_t>(column)]
             : -1e10;
}
double SampleSumsMinimum(int column) {
  return column >= 1 && column < static_cast<int>(sample_minimum.size())
             ? sample_minimum[static_cast<std::size_t>(column)]
             : 1e10;
}

}  // namespace tbk
