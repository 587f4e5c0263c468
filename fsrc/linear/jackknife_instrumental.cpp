// Jackknife instrumental-variable estimation (see jackknife_instrumental.h). The sample is read
// once into memory: y, the regressors, the instruments and the weights.
#include "fsrc/linear/jackknife_instrumental.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/linear/dense_algebra.h"

namespace tbk {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// Fits the leave-one-out instrumental-variable estimator from an in-memory copy of the sample. The
// entry point gathers weights, y, regressors and instruments into one block, then runs a pass that
// yields coefficients and a sandwich covariance. The improved form runs that same pass again on
// data net of the exogenous regressors and lets it overwrite the endogenous entries alone, so the
// first pass must succeed before the second starts. A failure in either pass returns before the
// caller's b and V are stored.
constexpr double kSingularRatio = 1e-13;
// A leave-one-out fit needs 1 - h clear of zero.
constexpr double kLeverageLimit = 1.0 - 1e-10;

bool Invert(const Matrix& a, Matrix& inverse) {
  return InvertByFullPivotLu(a, inverse, kSingularRatio);
}

struct Sample {
  Vector y, w;
  Matrix X, Z;
};

// One JIVE pass on the data as given. The moments and the leave-one-out fits are formed row
// by row (rank-one updates and one m-vector per row), so no n x m work matrix is allocated.
bool Jive(const Sample& s, Vector& b, Matrix& V) {
  const Eigen::Index n = s.X.rows();
  const Eigen::Index K = s.X.cols();
  const Eigen::Index m = s.Z.cols();
  Matrix zz = Matrix::Zero(m, m);
  Matrix zx = Matrix::Zero(m, K);
  Vector z(m);
  for (Eigen::Index i = 0; i < n; ++i) {
    z = s.Z.row(i).transpose();
    zz.selfadjointView<Eigen::Lower>().rankUpdate(z, s.w(i));
    zx.noalias() += (s.w(i) * z) * s.X.row(i);
  }
  // The rank-one updates filled the lower triangle alone, while the LU inversion needs the whole
  // matrix.
  zz.triangularView<Eigen::StrictlyUpper>() = zz.transpose();
  Matrix zz_inverse;
  if (!Invert(zz, zz_inverse)) return false;
  const Matrix Pi = zz_inverse * zx;  // m x K
  Matrix Xh(n, K);
  Matrix A = Matrix::Zero(K, K);
  Vector c = Vector::Zero(K);
  Vector q(m);
  for (Eigen::Index i = 0; i < n; ++i) {
    z = s.Z.row(i).transpose();
    q.noalias() = zz_inverse * z;
    const double h = s.w(i) * q.dot(z);
    // The negated comparison also rejects a NaN leverage. A leverage of one would make the
    // division below blow up.
    if (!(h < kLeverageLimit)) return false;
    // Removes the observation's own pull from its full-sample fit: with h = 0.2, a fit of 3 and an
    // observed value of 5 this gives (3 - 1) / 0.8 = 2.5.
    Xh.row(i) = (z.transpose() * Pi - h * s.X.row(i)) / (1.0 - h);
    // A pairs the jackknife fits with the observed regressors, so it is not symmetric in general;
    // that is why the sandwich below transposes its right-hand inverse.
    A.noalias() += (s.w(i) * Xh.row(i).transpose()) * s.X.row(i);
    c.noalias() += (s.w(i) * s.y(i)) * Xh.row(i).transpose();
  }
  Matrix A_inverse;
  if (!Invert(A, A_inverse)) return false;
  b = A_inverse * c;
  Matrix middle = Matrix::Zero(K, K);
  for (Eigen::Index i = 0; i < n; ++i) {
    // The residual uses the observed regressors, not the fits.
    const double e = s.y(i) - s.X.row(i).dot(b);
    middle.noalias() += (s.w(i) * e * e) * Xh.row(i).transpose() * Xh.row(i);
  }
  V = A_inverse * middle * A_inverse.transpose();
  return true;
}

}  // namespace

InstrumentalOutcome EstimateJackknifeInstrumental(int y, const int* reg, int K, const int* inst,
                                                  int m, int wv, double scale, bool improved,
                                                  std::vector<double>& b, std::vector<double>& V) {
  if (m < K) return InstrumentalOutcome::kNotIdentified;
  std::vector<double> values;
  const int width = 2 + K + m;
  values.reserve(static_cast<std::size_t>(DataAreaShape.SampleCount) * width);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    values.push_back(CurrentObservation[At(y)]);
    values.push_back(CurrentObservation[At(wv)] * scale);
    for (int k = 1; k <= K; ++k) values.push_back(CurrentObservation[At(reg[k])]);
    for (int j = 1; j <= m; ++j) values.push_back(CurrentObservation[At(inst[j])]);
  });
  // The row count comes from what the walk pushed, not from SampleCount.
  const Eigen::Index n = static_cast<Eigen::Index>(values.size()) / width;
  const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>
      data(values.data(), n, width);
  // The column offsets must follow the push order above: y, weight, regressors, instruments.
  Sample s{data.col(0), data.col(1), data.middleCols(2, K), data.middleCols(2 + K, m)};
  Vector coef;
  Matrix cov;
  if (!Jive(s, coef, cov)) return InstrumentalOutcome::kFailed;

  if (improved) {
    // The exogenous regressors W (also instruments) keep their values; every other variable
    // is replaced by its residual on W.
    std::vector<int> exogenous, endogenous;
    for (int k = 1; k <= K; ++k)
      (std::find(inst + 1, inst + m + 1, reg[k]) != inst + m + 1 ? exogenous : endogenous)
          .push_back(k - 1);
    // Without exogenous regressors there is nothing to net out, and without endogenous ones
    // nothing to replace, so the first pass stands.
    if (!exogenous.empty() && !endogenous.empty()) {
      Matrix W(n, static_cast<Eigen::Index>(exogenous.size()));
      for (std::size_t j = 0; j < exogenous.size(); ++j) W.col(j) = s.X.col(exogenous[j]);
      Matrix ww_inverse;
      if (!Invert(W.transpose() * s.w.asDiagonal() * W, ww_inverse))
        return InstrumentalOutcome::kFailed;
      auto net = [&](const Vector& v) -> Vector {
        return v - W * (ww_inverse * (W.transpose() * s.w.asDiagonal() * v));
      };
      // Only the copy is changed, so each netting reads the original columns; the shared exogenous
      // columns stay in both X and Z.
      Sample t = s;
      t.y = net(s.y);
      for (int k : endogenous) t.X.col(k) = net(s.X.col(k));
      for (int j = 1; j <= m; ++j)
        if (std::find(reg + 1, reg + K + 1, inst[j]) == reg + K + 1)
          t.Z.col(j - 1) = net(s.Z.col(j - 1));
      Vector coef2;
      Matrix cov2;
      if (!Jive(t, coef2, cov2)) return InstrumentalOutcome::kFailed;
      // Exogenous coefficients and the cross covariances keep their first-pass values.
      for (int k : endogenous) {
        coef(k) = coef2(k);
        for (int l : endogenous) cov(k, l) = cov2(k, l);
      }
    }
  }
  StoreOneBasedEstimates(coef, cov, K, b, V);
  return InstrumentalOutcome::kFitted;
}

}  // namespace tbk
