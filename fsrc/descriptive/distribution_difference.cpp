// The Poe et al. test (see distribution_difference.h).
#include "fsrc/descriptive/distribution_difference.h"

#include <algorithm>
#include <vector>

#include "fsrc/core/output.h"

namespace tbk {

double TestDifferenceOfDistributions(std::span<const double> x1, std::span<const double> x2,
                                     bool paired, bool listing) {
  const std::size_t n = paired ? x1.size() : x1.size() * x2.size();
  if (n <= 10) return 0.0;
  std::vector<double> d;
  d.reserve(n);
  if (paired) {
    for (std::size_t i = 0; i < x1.size(); ++i) d.push_back(x1[i] - x2[i]);
  } else {
    for (const double a : x1)
      for (const double b : x2) d.push_back(a - b);
  }
  // The share of the differences that are not positive: the sorted order's leading run.
  std::sort(d.begin(), d.end());
  const auto m = static_cast<std::size_t>(std::upper_bound(d.begin(), d.end(), 0.0) - d.begin());
  const double alpha = static_cast<double>(m) / static_cast<double>(n);
  if (listing) {
    WriteOutputFormat("('Alpha for Poe et al. test of difference f1(x1)-f2(x2)=',F8.6)", {alpha});
    WriteOutputLine(paired ? "Test is based on simple difference of x1 and x2."
                           : "Test is based on full convolution of x1 and x2.");
  }
  return alpha;
}

}  // namespace tbk
