// Small dense-matrix helpers of the linear family's systems estimators (SURE, stacked SURE,
// group-specific terms). It brings in Eigen, so only the .cpp files that compute with Eigen
// include it.
#pragma once

#include <Eigen/Dense>
#include <vector>

namespace tbk {

// The inverse of a symmetric positive definite matrix (and its log determinant when asked), or
// false when the LDL' factor fails or its smallest pivot is at most singular_ratio times the
// largest.
bool InvertPositiveDefinite(const Eigen::MatrixXd& a, Eigen::MatrixXd& inverse,
                            double singular_ratio, double* log_det = nullptr);

// The matrix's elements row by row, the layout of the engine's stored matrices.
std::vector<double> RowMajor(const Eigen::MatrixXd& a);

}  // namespace tbk
