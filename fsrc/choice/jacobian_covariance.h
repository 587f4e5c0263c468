// The covariance of a transform of the estimates by the delta method, G V G' with G the
// transform's Jacobian: the product the choice models' effects, thresholds and sandwich
// estimators share. Matrices are 1-based by rows (element 0 unused).
#pragma once

#include <vector>

namespace tbk {

// G V G' for G (m x n) and V (n x n); the result m x m. Each element's terms are summed in
// index order.
std::vector<double> JacobianCovariance(const std::vector<double>& G, const double* V, int m, int n);

// The same product for a sparse Jacobian: the zero entries of G are passed over in G V.
std::vector<double> SparseJacobianCovariance(const std::vector<double>& G,
                                             const std::vector<double>& V, int m, int n);

// C = A B for A (r x m) and B (m x c), the zero entries of A passed over.
std::vector<double> MultiplySkippingZeros(const std::vector<double>& A,
                                          const std::vector<double>& B, int r, int m, int c);

}  // namespace tbk
