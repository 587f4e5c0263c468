// Inversion of a general square matrix in place by Gauss-Jordan elimination with full
// pivoting, with its determinant: the inverse of the restriction algebra, of the frontier
// efficiency covariance and of the MATRIX language's "1/" prefix.
#pragma once

namespace tbk {

// A (n x n, row-stored, base pointer with A[1] the first element) is replaced by its
// inverse; W holds n doubles of work. det receives the determinant, rescaled to +-1 when
// its magnitude would grow past about e^40 (from there on det carries the sign and a scaled
// magnitude). status 0, or 1 when a pivot is exactly zero (det 0, A partly transformed).
void InvertMatrixGaussJordan(int n, double* A, double* W, double& det, int& status);

}  // namespace tbk
