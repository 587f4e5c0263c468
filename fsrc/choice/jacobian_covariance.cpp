// The delta method's covariance G V G' (see jacobian_covariance.h).
#include "fsrc/choice/jacobian_covariance.h"

#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {

Vec JacobianCovariance(const Vec& G, const double* V, int m, int n) {
  Vec out(Z(m * m + 1), 0.0);
  CarryCovarianceByJacobian(m, n, G.data(), V, out.data());
  return out;
}

Vec SparseJacobianCovariance(const Vec& G, const Vec& V, int m, int n) {
  const Vec GV = MultiplySkippingZeros(G, V, m, n, n);
  Vec out(Z(m * m + 1), 0.0);
  MultiplyByTransposedMatrix(GV.data(), G.data(), out.data(), m, n, m);
  return out;
}

Vec MultiplySkippingZeros(const Vec& A, const Vec& B, int r, int m, int c) {
  Vec C(Z(r * c + 1), 0.0);
  const Mat1<const double> left(A, r, m), right(B, m, c);
  const Mat1<double> product(C, r, c);
  for (int i = 1; i <= r; ++i)
    for (int k = 1; k <= m; ++k) {
      const double a = left(i, k);
      if (a == 0.0) continue;
      for (int j = 1; j <= c; ++j) product(i, j) += a * right(k, j);
    }
  return C;
}

}  // namespace tbk
