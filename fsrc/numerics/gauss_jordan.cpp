// Gauss-Jordan inversion with full pivoting (see gauss_jordan.h). The pivot of each step is
// moved to the diagonal by a row interchange; the work vector records, per pivot column,
// the step and the row it came from, so the column interchanges are undone in reverse step
// order at the end. A zero entry of W (or a negative one) marks a column not yet pivoted.
#include "fsrc/numerics/gauss_jordan.h"

#include <cmath>
#include <utility>

#include "fsrc/numerics/views.h"

namespace tbk {

void InvertMatrixGaussJordan(int n, double* A, double* W, double& det, int& status) {
  const Mat1<double> a(A, n, n);
  const double code = n + 1.0;  // W(col) = step * (n + 1) + source row once pivoted
  for (int i = 1; i <= n; ++i) W[i] = -i;
  det = 1.0;
  status = 0;
  for (int step = 1; step <= n; ++step) {
    double big = -1.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (W[j] > 0.0) continue;
      for (int k = 1; k <= n; ++k) {
        if (W[k] > 0.0) continue;
        if (std::fabs(a(j, k)) >= big) {  // a later element of equal magnitude wins
          big = std::fabs(a(j, k));
          irow = j;
          icol = k;
        }
      }
    }
    const double pivot = a(irow, icol);
    if (std::log(std::fabs(det) + 1.0) + std::log(std::fabs(pivot) + 1.0) > 40.0)
      det = det < 0.0 ? -1.0 : 1.0;
    det *= pivot;
    if (pivot == 0.0) {
      det = 0.0;
      status = 1;
      return;
    }
    if (irow != icol) {
      for (int k = 1; k <= n; ++k) std::swap(a(irow, k), a(icol, k));
      det = -det;
    }
    W[icol] = step * code + irow;
    const double inverse = 1.0 / pivot;
    a(icol, icol) = 1.0;
    for (int k = 1; k <= n; ++k) a(icol, k) *= inverse;
    for (int r = 1; r <= n; ++r) {
      if (r == icol) continue;
      const double factor = a(r, icol);
      if (factor == 0.0) continue;
      a(r, icol) = 0.0;
      for (int k = 1; k <= n; ++k) a(r, k) -= factor * a(icol, k);
    }
  }
  for (int step = n; step >= 1; --step) {
    for (int c = 1; c <= n; ++c) {
      const int recordedStep = static_cast<int>(W[c] / code);
      if (recordedStep != step) continue;
      const int source = static_cast<int>(W[c] - recordedStep * code);
      if (source != c)
        for (int r = 1; r <= n; ++r) std::swap(a(r, source), a(r, c));
      break;
    }
  }
}

}  // namespace tbk
