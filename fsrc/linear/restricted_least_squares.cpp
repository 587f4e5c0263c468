// Linearly restricted least squares (see restricted_least_squares.h).
#include "fsrc/linear/restricted_least_squares.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// The record of the last REGRESS run (see LastRestrictedFit).
RestrictedFitRecord LastFit;

// Reported by FitBorderedRestrictedRegression when even the bordered matrix cannot be inverted,
// that is, when the restrictions do not identify the model.
constexpr int kCollinearError = 131;
constexpr int kTwoStageBoxType = 2;

// The plain variable numbers of the regressors (lag codes removed), 1-based.
std::vector<int> CoefficientVariables(int K, const int* reg) {
  // The 0 put in front after decoding restores 1-based indexing: for K = 3 the result has four
  // elements and the regressors sit in 1 to 3.
  std::vector<int> codes(reg + 1, reg + 1 + K), plain(At(K));
  DecodeLagCodes(codes, plain);
  plain.insert(plain.begin(), 0);
  return plain;
}

// There is no branch for an unweighted run: the column is read and scaled every time, so wv must
// be a valid variable number even then.
double Weight(int wv, double scale) {
  return CurrentObservation[At(wv)] * scale;
}

// The residual pass of the restricted estimates: SS (every observation), DW and rho.
void RestrictedResidualPass(int y, const int* reg, int K, int wv, double scale) {
  RegressionFitRecord& f = RegressionFit;
  double ss = 0.0, lagged = 0.0, first_sq = 0.0, last = 0.0, logw = 0.0;
  int t = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double e = CurrentObservation[At(y)];
    for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * CurrentObservation[At(reg[i])];
    const double w = Weight(wv, scale);
    // Only positive weights have a logarithm. An observation with weight zero or less still counts
    // in t, but its u below becomes zero.
    if (w > 0.0) logw += std::log(w);
    const double u = std::sqrt(std::max(w, 0.0)) * e;
    // The first square is kept apart from ss because the first observation has no predecessor to
    // form a lagged product with.
    if (++t == 1) {
      first_sq = u * u;
    } else {
      lagged += last * u;
      ss += u * u;
    }
    last = u;
  });
  const double total = ss + first_sq;
  // The numerator is the sum of (u_t - u_t-1)^2 written out from the running sums. For u = 1, -1,
  // 1: ss = 2, lagged = -2, first_sq = last^2 = 1, giving 8 / 3 = 2.67 and rho = -0.33. A zero SS
  // gives 2, hence rho = 0.
  f.dw = total > 0.0 ? (2.0 * (ss - lagged) - last * last + first_sq) / total : 2.0;
  f.rho = 1.0 - f.dw / 2.0;
  f.ss = total;
  f.sum_log_weights = logw;
}

}  // namespace

// Returns a reference to the one kept record, so the next KeepLastRestrictedFit changes what an
// earlier caller sees.
const RestrictedFitRecord& LastRestrictedFit() {
  return LastFit;
}

void KeepLastRestrictedFit(const RestrictedFitRecord& fit) {
  LastFit = fit;
}

bool ParseRegressionRestrictions(RestrictedFitRecord& fit, int K, const int* reg) {
  // Starts from a fresh record, so nothing from an earlier use (inverse, multipliers, F) survives
  // into this run.
  fit = RestrictedFitRecord{};
  fit.requested = true;
  const std::vector<int> vars = CoefficientVariables(K, reg);
  double wald = 0.0;
  int err = 0;
  ParseRestrictionSpec(K, vars.data(), fit.restrictions, nullptr, nullptr, wald, true, err);
  if (err != 0 || fit.restrictions.J == 0) return false;
  if (fit.restrictions.HasInequality()) {
    // The estimator does its work here, so the false that follows means "finished", not an error.
    EstimateLadOrIcls();
    return false;
  }
  return true;
}

bool KeepCrossProductInverse(RestrictedFitRecord& fit, int K, const int* reg, int wv,
                             double scale) {
  std::vector<double>& A = fit.xtx_inverse;
  // For K = 3 this is 10 elements: the unused slot 0, six for the packed triangle and three beyond
  // it. The sums start from zero, and the inverse later overwrites them in place.
  A.assign(At(K * (K + 1) / 2 + K + 1), 0.0);
  std::vector<double> x(At(K + 1), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int i = 1; i <= K; ++i) x[At(i)] = CurrentObservation[At(reg[i])];
    AccumulateCrossProducts(A.data(), x.data(), nullptr, K, Weight(wv, scale), 0);
  });
  std::vector<double> work(At(K + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 0, 0, status);
  return status == 0;
}

bool FitBorderedRestrictedRegression(RestrictedFitRecord& fit, int y, const int* reg, int K, int wv,
                                     double scale) {
  RegressionFitRecord& f = RegressionFit;
  const std::vector<int> vars = CoefficientVariables(K, reg);
  RestrictionSystem& sys = fit.restrictions;
  double wald = 0.0;
  int err = 0;
  ParseRestrictionSpec(K, vars.data(), sys, nullptr, nullptr, wald, true, err);
  if (err != 0 || sys.J == 0) return false;
  // One row and column is added per restriction: K = 3 and J = 1 give a 4 x 4 system with R in row
  // 4 and, transposed, in column 4.
  const int J = sys.J, M = K + J;
  // The bordered matrix, full by rows, and its right-hand side.
  std::vector<double> A(At(M * M + 1), 0.0), rhs(At(M + 1), 0.0), x(At(K + 1), 0.0);
  const Mat1<double> a(A, M, M);
  const Mat1<const double> R(sys.R, J, K);
  for (int i = 1; i <= J; ++i) {
    for (int k = 1; k <= K; ++k) {
      const double r = R(i, k);
      a(K + i, k) = r;
      a(k, K + i) = r;
    }
    rhs[At(K + i)] = sys.q[At(i)];
  }
  double n = 0.0, sy = 0.0, syy = 0.0;
  f.means.assign(At(K + 1), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Weight(wv, scale);
    const double yv = CurrentObservation[At(y)];
    for (int i = 1; i <= K; ++i) x[At(i)] = CurrentObservation[At(reg[i])];
    for (int i = 1; i <= K; ++i) {
      for (int j = 1; j <= K; ++j) a(i, j) += w * x[At(i)] * x[At(j)];
      rhs[At(i)] += w * yv * x[At(i)];
      // The means, like sy and syy below, are unweighted; w enters only the cross products and the
      // right-hand side.
      f.means[At(i)] += x[At(i)];
    }
    n += 1.0;
    sy += yv;
    syy += yv * yv;
  });
  std::vector<double> work(At(M + 1), 0.0);
  double det = 0.0;
  int status = 0;
  // The inversion works in place and a is a view of A, so from here on a(i, j) reads the inverse.
  InvertMatrixGaussJordan(M, A.data(), work.data(), det, status);
  if (status != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    ReportError(kCollinearError, err);
    return false;
  }
  // The sum runs over all M columns, not just K, because the q values in the tail of rhs also
  // contribute to b.
  f.b.assign(At(K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= M; ++j) f.b[At(i)] += a(i, j) * rhs[At(j)];
  // The Lagrange multipliers: the last J elements of the solution.
  sys.multipliers.assign(At(J + 1), 0.0);
  for (int i = 1; i <= J; ++i)
    for (int j = 1; j <= M; ++j) sys.multipliers[At(i)] += a(K + i, j) * rhs[At(j)];
  // The leading K x K block of the inverse, packed.
  f.V.assign(At(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) f.V[At(PackedIndex(i, j))] = a(i, j);
  f.n = n;
  if (n > 0.0)
    for (int i = 1; i <= K; ++i) f.means[At(i)] /= n;
  f.ybar = n > 0.0 ? sy / n : 0.0;
  // The max guards the square root against a slightly negative difference from rounding. With n of
  // 1 or less s_y is 0, which later makes R2 0 too.
  f.s_y = n > 1.0 ? std::sqrt(std::max(syy - n * f.ybar * f.ybar, 0.0) / (n - 1.0)) : 0.0;
  // There is no unrestricted fit to test against: a zero Wald value leads to F = 0 and p = 1, and
  // the 1 below keeps the division in F defined.
  fit.wald = 0.0;
  fit.s2_unrestricted = 1.0;
  return true;
}

// Only the lower triangle is read, so the given inverse must be symmetric. With K = 3, element (3,
// 2) comes from inverse[7].
void KeepRestrictedFitInverse(RestrictedFitRecord& fit, const std::vector<double>& inverse, int K) {
  std::vector<double>& A = fit.xtx_inverse;
  A.assign(At(K * (K + 1) / 2 + K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j)
      A[At(PackedIndex(i, j))] = inverse[static_cast<std::size_t>((i - 1) * K + j - 1)];
}

bool FinishRestrictedRegression(RestrictedFitRecord& r, int y, const int* reg, int K, int wv,
                                double scale, bool bordered, bool two_stage) {
  RegressionFitRecord& f = RegressionFit;
  if (!bordered) {
    // b* and V* (unscaled) from the saved inverse.
    f.V.assign(r.xtx_inverse.begin(), r.xtx_inverse.end());
    f.V.resize(At(K * K + 1), 0.0);
    // Must be saved before f.s2 is overwritten with the restricted variance further down; the F
    // test needs the unrestricted one.
    r.s2_unrestricted = f.s2;
    const std::vector<int> vars = CoefficientVariables(K, reg);
    int err = 0;
    ParseRestrictionSpec(K, vars.data(), r.restrictions, f.b.data(), f.V.data(), r.wald, false,
                         err);
    if (err != 0) {
      SetExitCode(ExitCode::kSettingUp);
      return false;
    }
  }
  const int J = r.restrictions.J;
  r.J = J;
  f.restriction_count = J;
  // Runs after b has been replaced, since the residuals, SS and Durbin-Watson must belong to the
  // restricted coefficients.
  RestrictedResidualPass(y, reg, K, wv, scale);

  // The F test against the unrestricted fit.
  const int n_int = static_cast<int>(std::trunc(f.n + 0.5));
  // V was passed unscaled, so the Wald value is divided by s2 here: 12 with J = 2 and s2 = 3 gives
  // F = 2. J must not be zero.
  double F = r.wald / (J * r.s2_unrestricted);
  // Written as a negated test so that a NaN also becomes 0, leaving p at 1.
  if (!(F > 0.0)) F = 0.0;
  const int df2 = n_int - K;
  double P = 1.0;
  if (F > 0.0 && df2 > 0) FTailProbability(F, J, df2, P);
  r.f = F;
  r.p = P;
  // s2 and V.
  const double df = f.n - K + J;
  const bool dfc = ClusterSampleSpecRecord::df_switch() != 0;
  const double divisor = two_stage && !dfc ? f.n : df;
  f.s2 = divisor > 0.0 ? f.ss / divisor : 0.0;
  // Unpacking has to come before the scaling loop, which covers all K x K elements.
  UnpackSymmetricMatrix(f.V.data(), K);
  for (int i = 1; i <= K * K; ++i) f.V[At(i)] *= f.s2;
  f.r2 = f.s_y > 1e-10 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  f.s = std::sqrt(f.s2);
  f.df = df;

  // The box.
  LeastSquaresBoxWordsRecord box;
  box.dw = f.dw;
  box.rho = f.rho;
  box.no_constant = f.no_constant;
  box.dfc_switch = two_stage && dfc ? 1 : 0;
  // K, J, df, F, p, y, ybar, s_y, r2, s, n, type.
  const RestrictedBoxNumbers numbers{
      K,      J,     df,   F,   P,   y,
      f.ybar, f.s_y, f.r2, f.s, f.n, two_stage ? kTwoStageBoxType : kOrdinaryLeastSquares};
  PrintRestrictedRegressionBox(numbers, box);
  return true;
}

void PrintRestrictedRegressionBox(const RestrictedBoxNumbers& v, LeastSquaresBoxWordsRecord& box) {
  ClearPageBuffer();
  box.restriction_switch = 1;
  box.restriction_count = v.J;
  // Taking J off again returns the unrestricted n - K, the denominator degrees of freedom of the F
  // test: 48 - 2 = 46.
  box.restriction_df = static_cast<int>(std::trunc(v.df + 0.5)) - v.J;
  box.restriction_f = v.F;
  box.restriction_p = v.p;
  OutputPageBuffer.line[1] = OutputLine("Linearly restricted regression");
  OutputPageBuffer.count = 1;
  EngineName yname;
  GetVariableName(v.y, yname);
  if (!LeastSquaresAnovaApplies(v.K - v.J, v.r2, v.s, v.n, v.type, box)) box.dw_switch = 1;
  // The box is given K - J, the number of free coefficients, so its degrees of freedom agree with
  // the restricted fit.
  PrintLeastSquaresResultsBox(v.K - v.J, yname, v.ybar, v.s_y, v.r2, v.s, v.n, v.type, box);
}

}  // namespace tbk
