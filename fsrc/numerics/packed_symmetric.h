// Inverses and factors of symmetric matrices: the packed inversion with its log determinant
// that every estimator uses for moment matrices, Hessians and covariances; the root-free
// Cholesky factorisation (correlated normal draws, multivariate normal limits); and the
// sweep operator, which gives a generalised inverse of a singular full matrix. Storage as in
// matrix_kernels.h: base pointers, packed = lower triangle by rows.
#pragma once

namespace tbk {

// The smallest pivot the packed inversion accepts: below it the matrix counts as singular.
inline constexpr double kPackedPivotFloor = 1e-60;
// Pivots of the sweep at or below this magnitude drop their direction.
inline constexpr double kSweepPivotFloor = 1e-10;

// Inverts the symmetric positive definite matrix A of order N = |n| in place.
// logdet := ln det (n > 0) or det (n < 0, from a log bounded at +/-300). work: N doubles.
// mode: <= 0 packed in and out; 1 packed in, full out; 2 full in and out; >= 3 full in,
// packed out (A needs room for N*N whenever a side is full). status 0, or 1 when a pivot
// fell below 1e-60 (logdet 0, A unusable); then error number report is reported when > 0.
void InvertPackedSymmetricMatrix(double& logdet, int n, double* A, double* work, int mode,
                                 int report, int& status);

// A (packed, unchanged) = C C' with C the full lower-triangular Cholesky factor (n x n),
// D(j) the pivots of A = L diag(D) L'. status 1 at the first pivot that is not positive.
void LdlDecomposePacked(const double* A, double* D, double* C, int n, int& status);

// Replaces the full n x n A by its inverse; a vanishing pivot zeroes its row and column.
void SweepInvertSymmetric(double* A, int n);

}  // namespace tbk
