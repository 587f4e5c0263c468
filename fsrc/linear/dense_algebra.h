// Small dense-matrix helpers of the linear family's estimators (the systems estimators, the
// instrumental-variables and AR(1) fits, group-specific terms). It brings in Eigen, so only the
// .cpp files that compute with Eigen include it.
#pragma once

#include <Eigen/Dense>
#include <vector>

namespace tbk {

// The inverse of a symmetric positive definite matrix (and its log determinant when asked), or
// false when the LDL' factor fails or its smallest pivot is at most singular_ratio times the
// largest.
bool InvertPositiveDefinite(const Eigen::MatrixXd& a, Eigen::MatrixXd& inverse,
                            double singular_ratio, double* log_det = nullptr);

// The inverse of a square matrix by a fully pivoted LU (and the log of its determinant when asked,
// which must then be positive), or false when the matrix is empty, its largest pivot is not
// positive and finite, or a pivot is not above singular_ratio times the largest.
bool InvertByFullPivotLu(const Eigen::MatrixXd& a, Eigen::MatrixXd& inverse, double singular_ratio,
                         double* log_det = nullptr);

// The matrix's elements row by row, the layout of the engine's stored matrices.
std::vector<double> RowMajor(const Eigen::MatrixXd& a);

// The first K coefficients and their K x K covariance as the engine's one-based vectors:
// b[1..K] and V[1..K*K] by rows (element 0 of each unused).
void StoreOneBasedEstimates(const Eigen::VectorXd& coef, const Eigen::MatrixXd& cov, int K,
                            std::vector<double>& b, std::vector<double>& V);

}  // namespace tbk
