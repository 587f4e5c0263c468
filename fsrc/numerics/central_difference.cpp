// Central-difference gradients (see central_difference.h).
#include "fsrc/numerics/central_difference.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tbk {

bool ComputeCentralDifferenceGradient(const DifferencedFunction& f, std::span<const double> b,
                                      double relative_step, std::span<double> gradient) {
  std::vector<double> point(b.begin(), b.end());
  for (std::size_t i = 0; i < point.size() && i < gradient.size(); ++i) {
    const double h = relative_step * (b[i] != 0.0 ? std::fabs(b[i]) : 1.0);
    double up = 0.0, down = 0.0;
    point[i] = b[i] + h;
    if (!f(point, up)) return false;
    point[i] = b[i] - h;
    if (!f(point, down)) return false;
    point[i] = b[i];
    gradient[i] = (up - down) / (2.0 * h);
  }
  return true;
}

}  // namespace tbk
