// The delta method's covariance G V G' (see jacobian_covariance.h).
#include "fsrc/choice/jacobian_covariance.h"

#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {

// Allocates a zeroed result one element longer than the matrix, for the 1-based layout, and lets a
// shared kernel fill it through raw pointers; the dimensions are not checked here, so they must
// match the arrays.
Vec JacobianCovariance(const Vec& G, const double* V, int m, int n) {
  Vec out(Z(m * m + 1), 0.0);
  CarryCovarianceByJacobian(m, n, G.data(), V, out.data());
  return out;
}

// Only m sizes the result: a 2 x 5 G gives 2 * 2 + 1 = 5 elements.
Vec SparseJacobianCovariance(const Vec& G, const Vec& V, int m, int n) {
  Vec out(Z(m * m + 1), 0.0);
  CarryCovarianceBySparseJacobian(m, n, G.data(), V.data(), out.data());
  return out;
}

// The inner dimension m never reaches the result's size: r = 2, c = 3 allocates 7.
Vec MultiplySkippingZeros(const Vec& A, const Vec& B, int r, int m, int c) {
  Vec C(Z(r * c + 1), 0.0);
  MultiplyMatricesSkippingZeros(A.data(), B.data(), C.data(), r, m, c);
  return C;
}

}  // namespace tbk
