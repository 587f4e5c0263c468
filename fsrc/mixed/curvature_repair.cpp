// The curvature repair of the random-parameters driver (see random_parameters_model.h).
#include <cmath>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

void RepairCurvature(std::vector<double>& V, int n) {
  if (n < 1) return;
  const std::size_t packed = static_cast<std::size_t>(n * (n + 1) / 2);
  bool negated = false;
  while (true) {
    std::vector<double> A(std::max<std::size_t>(packed, 2 * static_cast<std::size_t>(n)) + 1, 0.0);
    std::vector<double> Q(static_cast<std::size_t>(n * n + n) + 1, 0.0);
    for (std::size_t i = 1; i <= packed; ++i) A[i] = V[i];
    ComputeEigenJacobi(n, A.data(), Q.data());
    bool positive = true;
    for (int i = 1; i <= n; ++i) positive = positive && A[static_cast<std::size_t>(i)] > 0.0;
    if (positive) return;
    bool all_nonpositive = true;
    for (int i = 1; i <= n; ++i)
      all_nonpositive = all_nonpositive && V[Z(PackedIndex(i, i))] <= 0.0;
    if (all_nonpositive && !negated) {
      for (std::size_t i = 1; i <= packed; ++i) V[i] = -V[i];
      negated = true;
      continue;
    }
    std::vector<double> d(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 1; i <= n; ++i)
      d[static_cast<std::size_t>(i)] = std::fabs(A[static_cast<std::size_t>(i)]);
    if (n >= 2 && d[static_cast<std::size_t>(n)] <= 1e-10 * d[1])
      d[static_cast<std::size_t>(n)] = 0.01 * d[static_cast<std::size_t>(n - 1)];
    // Row k of Q is the eigenvector of eigenvalue k.
    const Mat1<const double> q(Q, n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += q(k, i) * d[static_cast<std::size_t>(k)] * q(k, j);
        V[Z(PackedIndex(i, j))] = s;
      }
    return;
  }
}

bool InvertRepairedCurvature(std::vector<double>& V, int n) {
  SetExitCode(ExitCode::kSingularMatrix);
  if (n < 1) return false;
  std::vector<double> work(static_cast<std::size_t>(n) + 1, 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, V.data(), work.data(), 0, 143, status);
  if (status != 0) return false;
  SetExitCode(ExitCode::kFinished);
  return true;
}

}  // namespace tbk
