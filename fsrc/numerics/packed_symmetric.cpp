// Packed symmetric inversion (Gauss-Jordan with cyclic renumbering: the pivot is always the
// leading element and the trailing block moves up and to the left each step, so the whole
// inversion works in the packed triangle), the root-free Cholesky factorisation and the
// sweep operator.
#include "fsrc/numerics/packed_symmetric.h"

#include <cmath>

#include "fsrc/core/errors.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr double kDeterminantLogBound = 300.0;

// The common failure exit of the packed inversion.
void FailInversion(double& logdet, int report, int& status) {
  logdet = 0.0;
  status = 1;
  if (report > 0) ReportError(report, status);
}

}  // namespace

void InvertPackedSymmetricMatrix(double& logdet, int n, double* A, double* work, int mode,
                                 int report, int& status) {
  status = 0;
  const int N = n < 0 ? -n : n;
  if (mode >= 2) PackSymmetricMatrix(A, N);
  logdet = 0.0;
  if (N == 0) return;
  if (N == 1) {
    if (!(A[1] >= kPackedPivotFloor)) {
      FailInversion(logdet, report, status);
      return;
    }
    logdet = n > 0 ? std::log(A[1]) : A[1];
    A[1] = 1.0 / A[1];
    if (mode == 1 || mode == 2) UnpackSymmetricMatrix(A, N);
    return;
  }
  for (int step = 1; step <= N; ++step) {
    const double p = A[1];
    if (!(p >= kPackedPivotFloor)) {  // a NaN pivot fails too
      FailInversion(logdet, report, status);
      return;
    }
    logdet += std::log(p);
    const double t = 1.0 / p;
    for (int i = 1; i <= N; ++i) work[i] = A[i * (i - 1) / 2 + 1];
    // The trailing block moves up one row and left one column; every element is read
    // before the position it lands on is overwritten.
    for (int i = 2; i <= N; ++i) {
      const double wi = work[i];
      const int from = i * (i - 1) / 2;      // A[from + j] is (i, j)
      const int to = (i - 1) * (i - 2) / 2;  // A[to + j - 1] is (i-1, j-1)
      for (int j = 2; j <= i; ++j) A[to + j - 1] = A[from + j] - wi * work[j] * t;
    }
    double* last = A + N * (N - 1) / 2;  // last[j] = (N, j)
    for (int j = 2; j <= N; ++j) last[j - 1] = -work[j] * t;
    last[N] = -t;
  }
  ScaleMatrix(A, -1.0, A, N * (N + 1) / 2, 1);
  if (mode == 1 || mode == 2) UnpackSymmetricMatrix(A, N);
  if (n < 0) {
    if (std::fabs(logdet) > kDeterminantLogBound)
      logdet = std::copysign(kDeterminantLogBound, logdet);
    logdet = std::exp(logdet);
  }
}

void LdlDecomposePacked(const double* A, double* D, double* C, int n, int& status) {
  status = 1;
  FillMatrix(0.0, D, n, 1);
  FillMatrix(0.0, C, n, n);
  // The multipliers L(i, k) are kept in the packed positions of C until the end.
  for (int j = 1; j <= n; ++j) {
    double dj = A[PackedIndex(j, j)];
    for (int k = 1; k < j; ++k) {
      const double ljk = C[PackedIndex(j, k)];
      dj -= D[k] * ljk * ljk;
    }
    D[j] = dj;
    if (!(dj > 0.0)) return;
    for (int i = j + 1; i <= n; ++i) {
      double lij = A[PackedIndex(i, j)] / dj;
      for (int k = 1; k < j; ++k) lij -= C[PackedIndex(j, k)] * C[PackedIndex(i, k)] * D[k] / dj;
      C[PackedIndex(i, j)] = lij;
    }
    C[PackedIndex(j, j)] = 1.0;
  }
  UnpackSymmetricMatrix(C, n);
  for (int i = 1; i <= n; ++i) {
    double* row = C + static_cast<long long>(i - 1) * n;
    for (int j = i + 1; j <= n; ++j) row[j] = 0.0;
    for (int j = 1; j <= i; ++j) row[j] *= std::sqrt(D[j]);
  }
  status = 0;
}

void SweepInvertSymmetric(double* A, int n) {
  const Mat1<double> at(A, n, n);
  for (int k = 1; k <= n; ++k) {
    const double d = at(k, k);
    if (!(std::fabs(d) > kSweepPivotFloor)) {
      for (int j = 1; j <= n; ++j) {
        at(k, j) = 0.0;
        at(j, k) = 0.0;
      }
      continue;
    }
    for (int j = 1; j <= n; ++j) at(k, j) /= d;
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const double c = at(i, k);
      for (int j = 1; j <= n; ++j) at(i, j) -= at(k, j) * c;
      at(i, k) = -c / d;
    }
    at(k, k) = 1.0 / d;
  }
}

}  // namespace tbk
