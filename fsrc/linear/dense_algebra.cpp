// Dense-matrix helpers of the systems estimators (see dense_algebra.h).
#include "fsrc/linear/dense_algebra.h"

#include <cmath>
#include <cstddef>

namespace tbk {

// Factors a as LDL' with pivoting and solves against the identity; on false, neither inverse nor
// log_det has been touched.
bool InvertPositiveDefinite(const Eigen::MatrixXd& a, Eigen::MatrixXd& inverse,
                            double singular_ratio, double* log_det) {
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return false;
  const Eigen::VectorXd d = ldlt.vectorD();
  const double largest = d.cwiseAbs().maxCoeff();
  // The negated comparisons also reject NaN. With singular_ratio 1e-10 and a largest pivot of 4, a
  // smallest pivot of 4e-10 or less fails.
  if (!(largest > 0.0) || !std::isfinite(largest) || !(d.minCoeff() > singular_ratio * largest))
    return false;
  inverse = ldlt.solve(Eigen::MatrixXd::Identity(a.rows(), a.cols()));
  // The triangular factors have unit diagonals, so the log determinant is the sum of the log
  // pivots.
  if (log_det != nullptr) *log_det = d.array().log().sum();
  return true;
}

bool InvertByFullPivotLu(const Eigen::MatrixXd& a, Eigen::MatrixXd& inverse, double singular_ratio,
                         double* log_det) {
  if (a.rows() == 0) return false;
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(a);
  const double largest = lu.maxPivot();
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  const auto& u = lu.matrixLU();
  // The diagonal of the packed LU holds U's pivots, compared by magnitude since they may be
  // negative here.
  for (Eigen::Index i = 0; i < a.rows(); ++i)
    if (!(std::fabs(u(i, i)) > singular_ratio * largest)) return false;
  inverse = lu.inverse();
  if (log_det != nullptr) {
    const double det = lu.determinant();
    // A negative determinant fails only when log_det is requested, and inverse has been
    // overwritten by then.
    if (!(det > 0.0)) return false;
    *log_det = std::log(det);
  }
  return true;
}

// Eigen stores columns first by default, hence the element-wise copy: in a 2 x 3 matrix, a(1, 0)
// goes to out[3].
std::vector<double> RowMajor(const Eigen::MatrixXd& a) {
  std::vector<double> out(static_cast<std::size_t>(a.rows() * a.cols()));
  for (Eigen::Index i = 0; i < a.rows(); ++i)
    for (Eigen::Index j = 0; j < a.cols(); ++j)
      out[static_cast<std::size_t>(i * a.cols() + j)] = a(i, j);
  return out;
}

void StoreOneBasedEstimates(const Eigen::VectorXd& coef, const Eigen::MatrixXd& cov, int K,
                            std::vector<double>& b, std::vector<double>& V) {
  // Element 0 of b and V stays an unused zero; with K = 3, cov(1, 2) lands in V[6].
  b.assign(static_cast<std::size_t>(K) + 1, 0.0);
  V.assign(static_cast<std::size_t>(K) * static_cast<std::size_t>(K) + 1, 0.0);
  for (int i = 0; i < K; ++i) {
    b[static_cast<std::size_t>(i) + 1] = coef(i);
    for (int j = 0; j < K; ++j) V[static_cast<std::size_t>(i * K + j) + 1] = cov(i, j);
  }
}

}  // namespace tbk
