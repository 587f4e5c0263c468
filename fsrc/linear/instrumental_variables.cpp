// Two-stage least squares and the Wu test (see instrumental_variables.h). Both work from the
// weighted moments of one walk over the sample: Z'Z, Z'X and Z'y (and X'X, X'y for the Wu
// test). The second-stage moments follow from them without a second walk:
// X^'X^ = Pi'(Z'Z)Pi = X'Z (Z'Z)^-1 Z'X and X^'y = Pi'Z'y.
#include "fsrc/linear/instrumental_variables.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/eigenvalues.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr int kWuTestError = 791;
// A pivot this small relative to the largest one marks a singular cross-product.
constexpr double kSingularRatio = 1e-13;

// Reads variable v of the observation currently loaded, so the result only means something inside
// a WalkSample callback or in code called from one.
double Value(int v) {
  return CurrentObservation[At(v)];
}

// Weighted moments over the sample of the columns a (count na) against b (count nb), and
// of a against y: aa (na x na), ab (na x nb), ay (na).
struct Moments {
  Matrix aa, ab;
  Vector ay;
};
// The lists a and bl are one-based, with element 0 unused, while the Eigen results are zero-based.
// Each row counts with the value of variable wv times scale. y enters only through ay, so a caller
// that needs y'y has to sum it separately.
Moments AccumulateMoments(int y, const int* a, int na, const int* bl, int nb, int wv,
                          double scale) {
  Moments mo{Matrix::Zero(na, na), Matrix::Zero(na, nb), Vector::Zero(na)};
  Vector za(na), xb(nb);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Value(wv) * scale;
    for (int j = 0; j < na; ++j) za(j) = Value(a[j + 1]);
    for (int k = 0; k < nb; ++k) xb(k) = Value(bl[k + 1]);
    mo.aa.selfadjointView<Eigen::Lower>().rankUpdate(za, w);
    mo.ab.noalias() += w * za * xb.transpose();
    mo.ay += w * Value(y) * za;
  });
  // rankUpdate filled the lower triangle only; the mirror is needed because callers read aa as a
  // full matrix.
  mo.aa.triangularView<Eigen::StrictlyUpper>() = mo.aa.transpose();
  return mo;
}

// The inverse of a symmetric cross-product, or false when it is singular.
bool InvertCrossProduct(const Matrix& a, Matrix& inverse) {
  return InvertByFullPivotLu(a, inverse, kSingularRatio);
}

}  // namespace

// Each failure returns before b or r is written, so the caller's earlier contents survive. m == K
// passes the order condition, whereas a singular Z'Z or X^'X^ gives kFailed. r.inverse is the
// plain inverse of X^'X^, with no residual variance multiplied in.
InstrumentalOutcome EstimateTwoStageLeastSquares(int y, const int* reg, int K, const int* inst,
                                                 int m, int wv, double scale,
                                                 std::vector<double>& b, InstrumentalFitRecord& r) {
  if (m < K) return InstrumentalOutcome::kNotIdentified;
  const Moments mo = AccumulateMoments(y, inst, m, reg, K, wv, scale);
  Matrix zz_inverse;
  if (!InvertCrossProduct(mo.aa, zz_inverse)) return InstrumentalOutcome::kFailed;
  // Column k holds the first-stage coefficients of regressor k on all the instruments. For a
  // regressor that is itself an instrument it is a unit vector, apart from rounding.
  const Matrix Pi = zz_inverse * mo.ab;  // m x K
  Matrix xx = mo.ab.transpose() * Pi;    // X^'X^
  // Rounding can leave the product slightly asymmetric, so it is averaged with its transpose. The
  // eval() makes a temporary; without it xx would be overwritten while its transpose is still
  // being read.
  xx = 0.5 * (xx + xx.transpose()).eval();
  const Vector xy = Pi.transpose() * mo.ay;
  Matrix xx_inverse;
  if (!InvertCrossProduct(xx, xx_inverse)) return InstrumentalOutcome::kFailed;
  const Vector coef = xx_inverse * xy;
  // Slot 0 of b is a placeholder, so coefficient k of the one-based list sits at b[k].
  b.assign(At(K + 1), 0.0);
  for (int k = 0; k < K; ++k) b[At(k + 1)] = coef(k);
  r.K = K;
  r.m = m;
  r.projection.assign(static_cast<std::size_t>(K) * m, 0.0);
  // Stored by regressor, m entries each: with m = 3, the weight of the second instrument for the
  // second regressor is at 1 * 3 + 1 = 4. FittedRegressorRow relies on this layout.
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < m; ++j) r.projection[At(k * m + j)] = Pi(j, k);
  r.inverse.assign(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) r.inverse[At(i * K + j)] = xx_inverse(i, j);
  return InstrumentalOutcome::kFitted;
}

// LIML as a k-class estimator: the smallest root of W0^-1 W1 gives lambda, which then replaces k
// in the normal equations. z is changed for the caller, because included exogenous variables not
// yet listed are appended to it. It must arrive with its unused slot 0 present, since the search
// starts at begin() + 1.
bool EstimateLimlCoefficients(int y, const int* y1, int G, const int* x1, int K1,
                              std::vector<int>& z, std::vector<double>& b, std::vector<double>& V,
                              double& lambda, int& overidentifying) {
  int err = 0;
  // With x1 inside z, the space of z contains that of x1, so W1 cannot fall below W0 and the roots
  // are at least 1 in exact arithmetic. A variable repeated in x1 is added once, as the second
  // search finds the first copy.
  for (int k = 1; k <= K1; ++k)
    if (std::find(z.begin() + 1, z.end(), x1[k]) == z.end()) z.push_back(x1[k]);
  const int m = static_cast<int>(z.size()) - 1;
  if (m - K1 < G) {
    ReportErrorText(790, "Model is not identified. #excl.exog must be > # incl endog.", err);
    return false;
  }
  // Y = [y, y1]; r = [x1, y1] (the regressors in the order of the command's list).
  std::vector<int> Y(1, 0), r(1, 0);
  // y goes first, so row and column 0 of W0 and W1 belong to y and endogenous regressor g is at
  // index g.
  Y.push_back(y);
  for (int g = 1; g <= G; ++g) Y.push_back(y1[g]);
  for (int k = 1; k <= K1; ++k) r.push_back(x1[k]);
  for (int g = 1; g <= G; ++g) r.push_back(y1[g]);
  const int K = K1 + G;
  // Variable 1 serves as the weight here, while yy below is summed with weight 1.0. The moments
  // agree only if variable 1 equals 1 in the sampled rows.
  const Moments zy = AccumulateMoments(y, z.data(), m, Y.data(), G + 1, 1, 1.0);
  const Moments xy = AccumulateMoments(y, x1, K1, Y.data(), G + 1, 1, 1.0);
  const Moments rr = AccumulateMoments(y, r.data(), K, Y.data(), G + 1, 1, 1.0);
  Matrix zz_inverse, xx_inverse, w0_inverse;
  const char* singular = "Singular moment matrix for Xj, X or Yj. Check model spec";
  if (!InvertCrossProduct(zy.aa, zz_inverse) || !InvertCrossProduct(xy.aa, xx_inverse)) {
    ReportErrorText(790, singular, err);
    return false;
  }
  Matrix yy = Matrix::Zero(G + 1, G + 1);
  {
    Vector v(G + 1);
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      for (int i = 0; i <= G; ++i) v(i) = Value(Y[At(i + 1)]);
      yy.selfadjointView<Eigen::Lower>().rankUpdate(v, 1.0);
    });
    yy.triangularView<Eigen::StrictlyUpper>() = yy.transpose();
  }
  // Residual cross-products of Y after regression on all of z (W0) and on x1 alone (W1), obtained
  // from moments without forming residuals.
  const Matrix W0 = yy - zy.ab.transpose() * zz_inverse * zy.ab;
  const Matrix W1 = yy - xy.ab.transpose() * xx_inverse * xy.ab;
  if (!InvertCrossProduct(W0, w0_inverse)) {
    ReportErrorText(790, singular, err);
    return false;
  }
  // The roots by decreasing modulus: the last is the smallest.
  const Matrix M = w0_inverse * W1;
  std::vector<double> by_rows(At((G + 1) * (G + 1) + 1), 0.0), wr(At(G + 2), 0.0),
      wi(At(G + 2), 0.0);
  // The eigenvalue routine receives a one-based array by rows: with G = 1, M(1, 0) goes to 1 * 2 +
  // 0 + 1 = 3.
  for (int i = 0; i <= G; ++i)
    for (int j = 0; j <= G; ++j) by_rows[At(i * (G + 1) + j + 1)] = M(i, j);
  int ierr = 0;
  ComputeGeneralEigenvalues(by_rows.data(), G + 1, G + 1, wr.data(), wi.data(), ierr);
  // A failed eigenvalue computation sets lambda to 0 and so ends in the rejection below; the
  // negated comparison also rejects a NaN.
  lambda = ierr == 0 ? wr[At(G + 1)] : 0.0;
  if (!(lambda > 1.0)) {
    ReportErrorText(790, "Problem with model spec. Smallest root is < or = 1.", err);
    return false;
  }
  // The k-class step at k = lambda.
  Matrix A = rr.aa;
  Vector c = rr.ab.col(0);
  // Only the y1 block changes, because x1 lies in z and has zero residuals there. The + 1 skips
  // y's place in W0. At lambda = 1 these would be the two-stage least squares equations.
  for (int i = 0; i < G; ++i) {
    c(K1 + i) -= lambda * W0(i + 1, 0);
    for (int j = 0; j < G; ++j) A(K1 + i, K1 + j) -= lambda * W0(i + 1, j + 1);
  }
  Matrix A_inverse;
  if (!InvertCrossProduct(A, A_inverse)) {
    ReportError(143, err);
    return false;
  }
  const Vector coef = A_inverse * c;
  StoreOneBasedEstimates(coef, A_inverse, K, b, V);
  // For example, m = 5 instruments with K1 = 2 and G = 1 give 5 - 3 = 2.
  overidentifying = m - K;
  return true;
}

// Applies the stored first stage to the current observation. inst must be the same list, in the
// same order, as in the fit. out is one-based and needs K + 1 places; out[0] is not written.
void FittedRegressorRow(const InstrumentalFitRecord& r, double* out, const int* inst) {
  for (int k = 0; k < r.K; ++k) {
    double s = 0.0;
    for (int j = 0; j < r.m; ++j) s += r.projection[At(k * r.m + j)] * Value(inst[j + 1]);
    out[k + 1] = s;
  }
}

// Adds the first-stage fitted values of the tested regressors to the regression and tests their
// joint significance with F. ss0 must be the residual sum of squares of y on the original
// regressors under the same weights and scale, or ss0 - ss1 is not the effect of the added
// columns. result is filled only on success.
bool ComputeWuTest(int y, const int* reg, int K, const int* inst, int m, int wv, double scale,
                   double n, double ss0, WuTestResult& result) {
  std::vector<int> tested;  // positions 1..K of the regressors that are not instruments
  for (int k = 1; k <= K; ++k)
    if (std::find(inst + 1, inst + m + 1, reg[k]) == inst + m + 1) tested.push_back(k);
  const int t = static_cast<int>(tested.size());
  if (t == 0) {
    ReportErrorText(kWuTestError, "All RHS variables are in INST list. Cannot test.");
    return false;
  }
  if (t > m - K) {
    ReportErrorText(kWuTestError, "Not enough instruments provided for Wu test.");
    return false;
  }
  // Keeps n - K - t, the divisor in F, positive: n = 20, K = 4 and t = 16 would leave zero degrees
  // of freedom and is refused.
  if (n - K <= t) {
    ReportErrorText(kWuTestError, "Insufficient observations in sample for Wu test");
    return false;
  }
  const Moments mo = AccumulateMoments(y, inst, m, reg, K, wv, scale);
  Matrix zz_inverse;
  if (!InvertCrossProduct(mo.aa, zz_inverse)) {
    ReportErrorText(kWuTestError, "Instruments are collinear. Cannot compute Wu test.");
    return false;
  }
  const Matrix Pi = zz_inverse * mo.ab;  // m x K
  // The augmented regression on [x, x^ of T]: its moments over the sample.
  const int Ka = K + t;
  Matrix aa = Matrix::Zero(Ka, Ka);
  Vector ay = Vector::Zero(Ka), xa(Ka), z(m);
  double yy = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Value(wv) * scale;
    for (int k = 0; k < K; ++k) xa(k) = Value(reg[k + 1]);
    for (int j = 0; j < m; ++j) z(j) = Value(inst[j + 1]);
    // tested holds one-based positions, Pi has zero-based columns, hence the - 1.
    for (int i = 0; i < t; ++i) xa(K + i) = z.dot(Pi.col(tested[At(i)] - 1));
    const double yv = Value(y);
    aa.selfadjointView<Eigen::Lower>().rankUpdate(xa, w);
    ay += w * yv * xa;
    yy += w * yv * yv;
  });
  aa.triangularView<Eigen::StrictlyUpper>() = aa.transpose();
  Matrix aa_inverse;
  if (!InvertCrossProduct(aa, aa_inverse)) {
    ReportErrorText(kWuTestError, "Instruments and X are collinear. Cannot do Wu test");
    return false;
  }
  const Vector ba = aa_inverse * ay;
  // SS1 = y'y - 2 b'X'y + b'X'X b, from the same moments.
  const double ss1 = std::max(yy - 2.0 * ba.dot(ay) + ba.dot(aa * ba), 0.0);
  result.df1 = t;
  result.df2 = static_cast<int>(std::lround(n)) - t - K;
  result.F = ss1 > 0.0 ? ((ss0 - ss1) / t) / (ss1 / (n - K - t)) : 0.0;
  // The tail routine gets at least 1e-5, even when F is zero or negative; result.F itself keeps
  // its computed value.
  FTailProbability(std::max(result.F, 1e-5), result.df1, result.df2, result.P);
  result.first = reg[tested.front()];
  return true;
}

// The field widths are fixed so that each line matches the 71 characters of the rule. Changing
// one, such as I7 or F10.3, means adjusting the literal text beside it.
void WriteWuTestBox(const WuTestResult& result) {
  EngineName name;
  GetVariableName(result.first, name);
  const std::string rule = "+" + std::string(69, '-') + "+";
  WriteOutputLine(rule);
  WriteOutputLine("| Wu test for exogeneity of variables in RHS that are not listed in   |");
  WriteOutputLine(recio::FormatLine(
      "('| INST, beginning with ',A8,'. F[',I2,',',I7,'] = ',F10.3,'. P value  |')",
      {name.padded(), result.df1, result.df2, result.F}));
  WriteOutputLine(recio::FormatLine(
      "('| for this F statistic is ',F6.4,'. (If < .05, reject exogeneity.)      |')", {result.P}));
  WriteOutputLine(rule);
}

// Inserts the instrument names above the last line already on the output page, normally the box's
// bottom edge. That line is copied and taken off the count first, then put back after the new
// rows. An empty page is left alone.
void ListInstrumentsUnderBox(const int* inst, int m, bool jackknife) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1) return;
  const std::string last = page.line[At(page.count)];
  --page.count;
  std::string row =
      jackknife ? "Instrumental Variables using JIVE (jackknife):" : "Instrumental Variables:";
  AddBoxedTableRow(row);
  // Six names to a row: m = 8 gives one row of six and one of two.
  for (int first = 1; first <= m; first += 6) {
    std::vector<std::string> names;
    for (int j = first; j <= std::min(m, first + 5); ++j) {
      EngineName name;
      GetVariableName(inst[j], name);
      names.emplace_back(name.padded());
    }
    std::vector<recio::FormatItem> items(names.begin(), names.end());
    row = recio::FormatLine("(7(A8,2X))", items);
    AddBoxedTableRow(row);
  }
  page.line[At(++page.count)] = last;
}

// Sandwich covariance for the LIML estimates, unweighted. reg, b and a_inverse must share one
// order, which in EstimateLimlCoefficients is x1 followed by y1, and z must be the list as that
// routine extended it. a_inverse and V are one-based by rows. On false V is unchanged and no error
// is reported here.
bool ComputeLimlRobustCovariance(int y, const int* reg, int K, const std::vector<int>& z,
                                 double lambda, const std::vector<double>& a_inverse,
                                 const std::vector<double>& b, bool hc1, std::vector<double>& V) {
  using Matrix = Eigen::MatrixXd;
  const int m = static_cast<int>(z.size()) - 1;
  // The sample size is known only after the walk, so values are appended observation by
  // observation, which is why the maps below are row-major.
  std::vector<double> rows, zs, ys;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    ys.push_back(CurrentObservation[At(y)]);
    for (int k = 1; k <= K; ++k) rows.push_back(CurrentObservation[At(reg[k])]);
    for (int j = 1; j <= m; ++j)
      zs.push_back(CurrentObservation[At(z[static_cast<std::size_t>(j)])]);
  });
  const Eigen::Index n = static_cast<Eigen::Index>(ys.size());
  if (n <= K) return false;
  using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const Matrix R = Eigen::Map<const RowMajor>(rows.data(), n, K);
  const Matrix Z = Eigen::Map<const RowMajor>(zs.data(), n, m);
  const Eigen::Map<const Eigen::VectorXd> yv(ys.data(), n);
  const Eigen::LDLT<Matrix> zz(Z.transpose() * Z);
  // A pivot of zero or less means Z'Z is not positive definite, so the projection on z cannot be
  // relied on.
  if (zz.info() != Eigen::Success || zz.vectorD().minCoeff() <= 0.0) return false;
  const Matrix residual = R - Z * zz.solve(Z.transpose() * R);
  // Columns of reg found in z have zero residuals and stay as they are; the others are shifted by
  // lambda times their residual. Xt'R then equals the matrix A inverted in the LIML step, which
  // makes Ainv the right outer factor.
  const Matrix Xt = R - lambda * residual;
  Eigen::VectorXd bv(K);
  Matrix Ainv(K, K);
  for (int i = 0; i < K; ++i) {
    bv(i) = b[At(i + 1)];
    for (int j = 0; j < K; ++j) Ainv(i, j) = a_inverse[At(i * K + j + 1)];
  }
  const Eigen::VectorXd e = yv - R * bv;
  // Row i is multiplied by its residual, so scores'scores sums e_i squared times the outer product
  // of row i of Xt.
  const Matrix scores = Xt.array().colwise() * e.array();
  Matrix meat = scores.transpose() * scores;
  // Small-sample factor: n = 100 and K = 5 give 100 / 95, about 1.053. The earlier n <= K exit
  // keeps the divisor positive.
  if (hc1) meat *= static_cast<double>(n) / static_cast<double>(n - K);
  const Matrix sandwich = Ainv * meat * Ainv.transpose();
  V.assign(At(K * K + 1), 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) V[At(i * K + j + 1)] = sandwich(i, j);
  return true;
}

}  // namespace tbk
