// Regression with AR(1) disturbances (see autoregressive_regression.h).
//
// The sample is read once into memory (y, the regressors and, for 2SLS, their first-stage
// fits). Each iteration is one transformed regression at the current rho,
//   y*(1) = f y(1), x*(1) = f x(1) with f = sqrt(1 - rho^2)   (Prais-Winsten; Cochrane-Orcutt
//   leaves observation 1 out), y*(t) = y(t) - rho y(t-1), x*(t) = x(t) - rho x(t-1),
// then a residual pass on the untransformed data that gives the next rho (1 - DW/2, or the
// root of the likelihood cubic). Iterations stop when rho changes by less than 0.001; one last
// regression at the final rho (the best one seen, when an earlier iterate had a smaller sum
// of squares) gives the coefficients that are reported with it.
//
// The grid search forms the lag-0 and lag-1 cross-products of [y, x] once; each grid point
// then costs a K x K solve, whatever the sample size.
#include "fsrc/linear/autoregressive_regression.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/instrumental_variables.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr int kMethodGrid = 1;
constexpr int kMethodCochraneOrcutt = 2;
constexpr int kMethodMaximumLikelihood = 4;
constexpr int kRhoLabelSlot = 901;
constexpr int kDefaultIterationLimit = 20;
constexpr int kListedIterations = 6;
constexpr int kOmittedNoteIteration = 11;
constexpr double kConvergence = 0.001;
constexpr double kHalfLogTwoPiPlusHalf = 1.4189385;
constexpr double kSingularRatio = 1e-13;

const char* const kRule = "+---------------------------------------------+";

void PutValueLine(const char* label, double value) {
  PutPageLine(recio::FormatLine("('| ',A21,' =',5X,F15.6,' |')", {label, value}));
}

void PutIterationLine(int count, double ss, double logl) {
  PutPageLine(
      recio::FormatLine("('| Iter=',I3,', SS=',F11.3,', Log-L=',F11.3,' |')", {count, ss, logl}));
}

// The inverse of a symmetric cross-product, or false when it is singular.
bool InvertCrossProduct(const Matrix& a, Matrix& inverse) {
  return InvertByFullPivotLu(a, inverse, kSingularRatio);
}

// The sample in memory: row t of Z is [y, x (K actual regressors), x^ (K fits, 2SLS only)].
struct SampleData {
  Matrix Z;
  int n = 0;
  int K = 0;
  int fitted = 1;  // column of the first regressor of the transformed regression
};

SampleData LoadSample(const AutoregressiveInputs& in) {
  SampleData d;
  d.K = in.K;
  const int columns = 1 + in.K * (in.two_stage ? 2 : 1);
  d.fitted = in.two_stage ? 1 + in.K : 1;
  std::vector<double> values;
  std::vector<double> row(static_cast<std::size_t>(columns));
  std::vector<double> fits(At(in.K + 1), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    row[0] = CurrentObservation[At(in.y)];
    for (int k = 1; k <= in.K; ++k)
      row[static_cast<std::size_t>(k)] = CurrentObservation[At(in.reg[At(k)])];
    if (in.two_stage) {
      FittedRegressorRow(*in.first_stage, fits.data(), in.inst.data());
      for (int k = 1; k <= in.K; ++k) row[static_cast<std::size_t>(in.K + k)] = fits[At(k)];
    }
    values.insert(values.end(), row.begin(), row.end());
  });
  d.n = static_cast<int>(values.size()) / columns;
  d.Z = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
      values.data(), d.n, columns);
  return d;
}

// What the residual pass leaves: S = sum of e(t)^2 from t = 2, C = sum of e(t) e(t-1), the
// first and last squared residuals, DW and rho = 1 - DW/2.
struct ResidualMoments {
  double S = 0.0, C = 0.0, first = 0.0, last = 0.0, dw = 2.0, rho = 0.0;
  void Finish() {
    const double denominator = S + first;
    dw = denominator > 0.0 ? (2.0 * (S - C) - last + first) / denominator : 2.0;
    rho = 1.0 - dw / 2.0;
  }
};

// The lag-0 and lag-1 cross-products of the columns of Z for the grid: M00 = sum z(t) z(t)',
// M11 = sum z(t-1) z(t-1)', M01 = sum z(t) z(t-1)' over t = 2..n, and z(1), z(n).
struct LagMoments {
  Matrix M00, M11, M01;
  Vector first, last;
  explicit LagMoments(const SampleData& d) {
    const Matrix& Z = d.Z;
    const Eigen::Index n = Z.rows();
    const auto current = Z.bottomRows(n - 1);
    const auto lagged = Z.topRows(n - 1);
    M00 = current.transpose() * current;
    M11 = lagged.transpose() * lagged;
    M01 = current.transpose() * lagged;
    first = Z.row(0).transpose();
    last = Z.row(n - 1).transpose();
  }
};

// One transformed regression: b, (X*'X*)^-1 and SS = y*'y* - b'X*'y*.
struct TransformedFit {
  Vector b;
  Matrix inverse;
  double ss = 0.0;
};

// The regression of the first column on the last k of the cross-product matrix A of
// [y, regressors]: the inverse of their cross products, b and the residual sum of squares.
// false when those cross products are singular.
bool RegressFromCrossProducts(const Matrix& A, int k, TransformedFit& fit) {
  const Matrix XX = A.bottomRightCorner(k, k);
  const Vector Xy = A.col(0).tail(k);
  if (!InvertCrossProduct(XX, fit.inverse)) return false;
  fit.b = fit.inverse * Xy;
  fit.ss = A(0, 0) - fit.b.dot(Xy);
  return true;
}

class Ar1Estimator {
 public:
  explicit Ar1Estimator(const SampleData& d) : d_(d) {}

  // The transformed regression at rho from the data (from the moments when given).
  bool Regress(double rho, bool keep_first, const LagMoments* moments, TransformedFit& fit) const {
    const int K = d_.K;
    Matrix A;  // cross-products of [y*, x*]
    std::vector<int> cols(static_cast<std::size_t>(K) + 1);
    cols[0] = 0;
    for (int k = 1; k <= K; ++k) cols[static_cast<std::size_t>(k)] = d_.fitted + k - 1;
    const double f2 = keep_first ? 1.0 - rho * rho : 0.0;
    if (moments != nullptr) {
      const LagMoments& m = *moments;
      A.resize(K + 1, K + 1);
      for (int i = 0; i <= K; ++i)
        for (int j = 0; j <= K; ++j) {
          const int a = cols[static_cast<std::size_t>(i)], c = cols[static_cast<std::size_t>(j)];
          A(i, j) = m.M00(a, c) - rho * (m.M01(a, c) + m.M01(c, a)) + rho * rho * m.M11(a, c) +
                    f2 * m.first(a) * m.first(c);
        }
    } else {
      const Eigen::Index n = d_.Z.rows();
      Matrix T(keep_first ? n : n - 1, K + 1);
      Eigen::Index r = 0;
      const double f = std::sqrt(std::max(f2, 0.0));
      for (Eigen::Index t = keep_first ? 0 : 1; t < n; ++t, ++r)
        for (int j = 0; j <= K; ++j) {
          const int c = cols[static_cast<std::size_t>(j)];
          T(r, j) = t == 0 ? f * d_.Z(0, c) : d_.Z(t, c) - rho * d_.Z(t - 1, c);
        }
      A = T.transpose() * T;
    }
    return RegressFromCrossProducts(A, K, fit);
  }

  // Hatanaka's regression at rho: the Cochrane-Orcutt transformed y and regressors (the
  // actual ones), and the lagged residual y(t-1) - b'x(t-1) as regressor K + 1.
  bool RegressWithLaggedResidual(double rho, const Vector& b, TransformedFit& fit) const {
    const int K = d_.K;
    const Eigen::Index n = d_.Z.rows();
    const Vector e = d_.Z.col(0) - d_.Z.middleCols(1, K) * b;
    Matrix T(n - 1, K + 2);
    for (Eigen::Index t = 1; t < n; ++t) {
      for (int j = 0; j <= K; ++j) T(t - 1, j) = d_.Z(t, j) - rho * d_.Z(t - 1, j);
      T(t - 1, K + 1) = e(t - 1);
    }
    const Matrix A = T.transpose() * T;
    return RegressFromCrossProducts(A, K + 1, fit);
  }

  // The residual pass on the untransformed data with the actual regressors.
  ResidualMoments Residuals(const Vector& b, const LagMoments* moments) const {
    ResidualMoments r;
    const int K = d_.K;
    if (moments != nullptr) {
      Vector c = Vector::Zero(moments->M00.rows());
      c(0) = 1.0;
      c.segment(1, K) = -b;
      r.S = c.dot(moments->M00 * c);
      r.C = c.dot(moments->M01 * c);
      r.first = std::pow(c.dot(moments->first), 2);
      r.last = std::pow(c.dot(moments->last), 2);
    } else {
      const Vector e = d_.Z.col(0) - d_.Z.middleCols(1, K) * b;
      const Eigen::Index n = e.size();
      r.first = e(0) * e(0);
      r.last = e(n - 1) * e(n - 1);
      r.S = e.tail(n - 1).squaredNorm();
      r.C = e.tail(n - 1).dot(e.head(n - 1));
    }
    r.Finish();
    return r;
  }

 private:
  const SampleData& d_;
};

// The maximum-likelihood rho: the root of rho^3 + a rho^2 + b rho + c = 0 (n observations).
double MaximumLikelihoodRho(const ResidualMoments& r, double n) {
  const double Sp = r.S - r.last;  // the sum from t = 2 to n - 1
  const double D = (n - 1.0) * Sp;
  const double a = (2.0 - n) * r.C / D;
  const double b = ((n - 1.0) * r.first - n * (Sp + r.first) - r.S) / D;
  const double c = n * r.C / D;
  const double p = b - a * a / 3.0;
  const double q = a * (2.0 * a * a / 27.0 - b / 3.0) + c;
  const double phi = std::acos(q * std::sqrt(27.0) / (2.0 * p * std::sqrt(-p)));
  return -2.0 * std::sqrt(-p / 3.0) * std::cos(phi / 3.0 + 1.047197551) - a / 3.0;
}

double LogLikelihood(double rho, double ss, double n) {
  return std::log(ComputeRhoFactor(rho)) - n * (0.5 * std::log(ss / n) + kHalfLogTwoPiPlusHalf);
}

}  // namespace

double ComputeRhoFactor(double rho) {
  if (std::fabs(rho) < 1.0) return std::sqrt(1.0 - rho * rho);
  const double used = rho < 0.0 ? -0.99 : 0.99;
  int err = 0;
  ReportErrorText(469,
                  recio::FormatLine("('Current Rho =',F8.4,'. using',F5.2,' to compute S2(e).',8X)",
                                    {rho, used}),
                  err);
  return 0.1410674;
}

namespace {

// The state of one AR(1) fit: the method, the iteration's rho and its bookkeeping, the sample,
// the last transformed regression and the final statistics, as the stages below fill them in.
struct Ar1Run {
  int method = 0;
  bool grid = false;
  bool ml = false;
  int K = 0;
  int limit = 0;
  double rho = 0.0;
  int values_read = 0;
  double lower = 0.0, upper = 0.0, step = 0.0;
  int state = 1;  // 1 iterating, 2 final pass at the best grid rho, 3 final pass
  bool keep_first = false;
  SampleData data;
  double n = 0.0;
  int count = 1;
  double recorded_ss = 0.0, recorded_logl = 0.0;
  ResidualMoments last_pass;
  TransformedFit fit;
  double f = 0.0, df = 0.0, s_u = 0.0, s_e = 0.0;
};

// Set-up and the first lines of the box: the start value of rho, the iteration limit and the
// method.
void OpenAr1Box(const AutoregressiveInputs& in, Ar1Run& run) {
  const int method = run.method;
  ClearPageBuffer();
  run.limit = OptimizerSettings.iteration_limit > 0 ? OptimizerSettings.iteration_limit
                                                    : kDefaultIterationLimit;
  run.rho = in.start_rho;
  if (in.fixed) {
    run.limit = 0;
    run.rho = in.fixed_rho;
  }
  if (in.hatanaka) run.limit = 1;
  PutPageLine(kRule);
  PutPageLine("| AR(1) Model:     e(t) = rho * e(t-1) + u(t) |");
  PutPageLine(recio::FormatLine("('| Initial value of rho       =',F15.5,' |')", {run.rho}));
  if (in.fixed)
    PutPageLine("| RHO fixed at this value. No iterations done |");
  else
    PutPageLine(recio::FormatLine("('| Maximum iterations         =',I15,' |')", {run.limit}));
  const char* label = nullptr;
  if (method == kMethodCochraneOrcutt) label = "Cochrane - Orcutt ";
  if (method == kMethodMaximumLikelihood) label = "Maximum likelihood";
  if (method == 3 || method == 5 || method == 6 || method == 7) label = "Prais - Winsten   ";
  if (label != nullptr && !in.fixed)
    PutPageLine(recio::FormatLine("('| Method = ',A18,17X,'|')", {label}));
  if (in.hatanaka)
    PutPageLine(recio::FormatLine("('| ',A25,19X,'|')", {"Hatanaka 2 step estimator"}));
}

// The grid's interval and step from the value list, and whether observation 1 is kept. false
// (error reported) when the interval is not usable.
bool SetUpGridSearch(Ar1Run& run) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  run.values_read = S.value_list_count();
  const int values_read = run.values_read;
  run.state = 1;
  if (run.grid) {
    run.lower = S.values[1];
    run.upper = S.values[2];
    run.step = S.values[3];
    const double lower = run.lower, upper = run.upper, step = run.step;
    if (values_read < 3 || std::fabs(lower) > 1.0 || std::fabs(upper) > 1.0 || step <= 0.0001 ||
        upper < lower) {
      SetExitCode(ExitCode::kSettingUp);
      int err = 0;
      ReportError(93, err);
      return false;
    }
    run.rho = lower;
    run.limit = 1 + static_cast<int>((upper - lower) / step + 0.5);
    PutPageLine(recio::FormatLine("('| ',A34,10X,'|')", {"Method = Grid Search over interval"}));
    PutPageLine(recio::FormatLine("('| Rho =',F6.4,' to ',F6.4,' in steps of   ',F6.4,'  |')",
                                  {lower, upper, step}));
    if (run.limit == 1) run.state = 2;
  }
  run.keep_first = !(run.method == kMethodCochraneOrcutt || (run.grid && values_read == 4));
  return true;
}

// The iterations: a transformed regression at each rho, then the residual pass that gives the
// next one, until rho settles, the limit is reached or the grid is walked; then the final
// regression. false (error reported) when a regression fails or fits perfectly.
bool IterateAr1(const AutoregressiveInputs& in, Ar1Run& run) {
  const SampleData& data = run.data;
  const bool grid = run.grid;
  const int K = run.K;
  const double n = run.n;
  double& rho = run.rho;
  int& count = run.count;
  int& state = run.state;
  TransformedFit& fit = run.fit;
  const Ar1Estimator estimator(data);
  std::unique_ptr<LagMoments> moments;
  if (grid) moments = std::make_unique<LagMoments>(data);

  count = 1;
  double best_ss = 1e30, best_rho = rho, previous = rho;
  run.recorded_ss = 0.0;
  run.recorded_logl = 0.0;
  run.last_pass.dw = 2.0 * (1.0 - in.start_rho);
  // Hatanaka: the coefficients whose lagged residual enters the next regression.
  Vector current_b = Vector::Zero(K);
  if (in.hatanaka)
    for (int k = 1; k <= K; ++k) current_b(k - 1) = in.start_b[At(k)];
  for (;;) {
    const bool from_moments = grid && state == 1;
    const bool solved =
        in.hatanaka
            ? estimator.RegressWithLaggedResidual(rho, current_b, fit)
            : estimator.Regress(rho, run.keep_first, from_moments ? moments.get() : nullptr, fit);
    if (!solved) {
      SetExitCode(ExitCode::kSingularMatrix);
      int err = 0;
      ReportError(131, err);
      return false;
    }
    if (state != 1) break;
    if (fit.ss < best_ss) {
      best_ss = fit.ss;
      best_rho = rho;
    }
    previous = rho;
    if (fit.ss < 1e-10) {
      SetExitCode(ExitCode::kPerfectFitInAr1);
      int err = 0;
      ReportError(223, err);
      return false;
    }
    run.recorded_ss = fit.ss;
    run.recorded_logl = LogLikelihood(rho, fit.ss, n);
    if (count <= kListedIterations) PutIterationLine(count, run.recorded_ss, run.recorded_logl);
    if (count == kOmittedNoteIteration)
      PutPageLine("| Iterations omitted ...                      |");
    run.last_pass = estimator.Residuals(fit.b.head(K), from_moments ? moments.get() : nullptr);
    if (in.fixed) break;
    if (in.hatanaka) {
      rho += fit.b(K);
      current_b = fit.b.head(K);
      state = 3;
      continue;
    }
    rho = run.ml ? MaximumLikelihoodRho(run.last_pass, n) : run.last_pass.rho;
    if (!grid && std::fabs(rho - previous) < kConvergence) {
      if (best_ss < fit.ss) rho = best_rho;
      state = 3;
      continue;
    }
    bool at_limit = count >= run.limit;
    if (!at_limit) {
      ++count;
      if (!grid) continue;
      rho = previous + run.step;
      // A margin for the rounding of the repeated additions, so that the upper bound is a
      // grid point.
      if (std::fabs(rho) < 1.0 && rho <= run.upper + 1e-9 * run.step) continue;
      count = run.limit;
      at_limit = true;
    }
    if (grid) {
      rho = best_rho;
      PutPageLine(recio::FormatLine("('| ',A34,10X,'|')", {"GLS with optimal rho              "}));
      state = 2;
    } else {
      state = 3;
    }
  }
  return true;
}

// The final rho, the standard deviations of e(t) and u(t), and the closing lines of the box.
void CloseAr1Box(const AutoregressiveInputs& in, Ar1Run& run) {
  const int K = run.K;
  const double n = run.n;
  const SampleData& data = run.data;
  double& rho = run.rho;
  if (in.fixed) rho = in.fixed_rho;
  run.f = ComputeRhoFactor(rho);
  run.df = n - K - (run.keep_first ? 0.0 : 1.0);
  run.s_u = std::sqrt(std::max(run.fit.ss, 0.0) / run.df);
  run.s_e = run.s_u / run.f;
  PutValueLine("Final value of Rho   ", rho);
  PutIterationLine(run.count, run.recorded_ss, run.recorded_logl);
  PutValueLine("Durbin-Watson:   e(t)", run.last_pass.dw);
  PutValueLine("Std. Deviation:  e(t)", run.s_e);
  PutValueLine("Std. Deviation:  u(t)", run.s_u);
  // The autocorrelation of u(t) = e(t) - rho e(t-1) at the final estimates.
  const Vector e = data.Z.col(0) - data.Z.middleCols(1, K) * run.fit.b.head(K);
  double Cu = 0.0, Su = 0.0;
  for (int t = 2; t < data.n; ++t) {
    const double u = e(t) - rho * e(t - 1), u1 = e(t - 1) - rho * e(t - 2);
    Cu += u1 * u;
    Su += u * u;
  }
  const double ru = Su > 0.0 ? Cu / Su : 0.0;
  PutValueLine("Durbin-Watson:   u(t)", 2.0 * (1.0 - ru));
  PutValueLine("Autocorrelation: u(t)", ru);
  PutPageLine("| N[0,1] used for significance levels         |");
  PutPageLine(kRule);
}

// The result: b with rho appended, V, the means and the fit statistics; for a restricted fit
// also the transformed data at the final rho and (X*'X*)^-1.
void FillAr1Result(const AutoregressiveInputs& in, const Ar1Run& run, AutoregressiveResult& out) {
  const int K = run.K;
  const double n = run.n;
  const double rho = run.rho;
  const double f = run.f;
  const double s_u = run.s_u;
  const SampleData& data = run.data;
  const TransformedFit& fit = run.fit;
  const bool keep_first = run.keep_first;
  const int P = K + 1;
  out.b.assign(At(P + 1), 0.0);
  out.V.assign(At(P * P + 1), 0.0);
  out.means.assign(At(P + 1), 0.0);
  const Mat1<double> V(out.V, P, P);
  for (int i = 1; i <= K; ++i) {
    out.b[At(i)] = fit.b(i - 1);
    out.means[At(i)] = data.Z.col(i).mean();
    for (int j = 1; j <= K; ++j) V(i, j) = s_u * s_u * fit.inverse(i - 1, j - 1);
  }
  out.b[At(P)] = rho;
  if (in.hatanaka) {
    // The covariance of rho is that of the lagged residual's coefficient.
    for (int i = 1; i <= P; ++i)
      for (int j = 1; j <= P; ++j) V(i, j) = s_u * s_u * fit.inverse(i - 1, j - 1);
  } else {
    out.V[At(P * P)] = f * f / (run.ml ? n : n - 1.0);
  }
  out.n = n;
  out.df = run.df;
  out.ss = fit.ss;
  out.s_e = run.s_e;
  out.s_u = s_u;
  out.dw = run.last_pass.dw;
  out.rho = rho;
  out.log_likelihood = LogLikelihood(rho, fit.ss, n);

  out.f = f;
  if (in.restricted) {
    // The transformed data at the final rho for the restricted fit.
    const Eigen::Index rows = keep_first ? data.Z.rows() : data.Z.rows() - 1;
    out.transformed_rows = static_cast<int>(rows);
    out.transformed.assign(static_cast<std::size_t>(rows) * (K + 1), 0.0);
    std::vector<int> cols(static_cast<std::size_t>(K) + 1, 0);
    for (int k = 1; k <= K; ++k) cols[static_cast<std::size_t>(k)] = data.fitted + k - 1;
    std::size_t at = 0;
    for (Eigen::Index t = keep_first ? 0 : 1; t < data.Z.rows(); ++t)
      for (int j = 0; j <= K; ++j) {
        const int c = cols[static_cast<std::size_t>(j)];
        out.transformed[at++] = t == 0 ? f * data.Z(0, c) : data.Z(t, c) - rho * data.Z(t - 1, c);
      }
    out.inverse.assign(static_cast<std::size_t>(K) * K, 0.0);
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j)
        out.inverse[static_cast<std::size_t>(i * K + j)] = fit.inverse(i, j);
  }
}

// The coefficient table of an AR(1) fit: b and V of the K regressors with rho last, and the
// means.
EstimationResult Ar1Table(const AutoregressiveInputs& in, int K, const AutoregressiveResult& out) {
  EstimationResult t;
  t.codes.assign(in.reg.begin(), in.reg.begin() + K + 1);
  t.codes.push_back(kRhoLabelSlot);
  t.b = out.b;
  t.V = out.V;
  t.aux = out.means;
  t.table_switches = in.table_switches;
  return t;
}

// Posting: the table, the set-up for partial effects and the ;Table entry; B, VARB and the
// result scalars are stored with the command's other results. false when nothing was posted.
bool PostAr1Result(const AutoregressiveInputs& in, const Ar1Run& run, AutoregressiveResult& out) {
  const int K = run.K;
  const int P = K + 1;
  EstimationResult posted = Ar1Table(in, K, out);
  posted.label_slots = {{kRhoLabelSlot, "RHO"}};
  if (in.restricted) {
    // The AR(1) fit is shown; the restricted one is the command's result.
    posted.door = TableDoor::kPlain;
    PublishTable(posted);
    return true;
  }
  posted.partials.type = kPartialsLinearFunction;
  posted.partials.list = posted.codes;
  posted.partials.m1 = K;
  posted.partials.m2 = P;
  posted.table_entry.label = "Regr-AR1";
  posted.table_entry.statistics = {{"DrbnWtsn", out.dw}, {"s.d.u(t)", run.s_u}};
  posted.stored.store = false;
  posted.exit_code.reset();
  if (!PublishEstimates(posted)) return false;
  // After the last pass of an imputation run b and V hold the combined estimates.
  out.b = posted.b;
  out.V = posted.V;
  return true;
}

}  // namespace

bool EstimateAutoregressiveRegression(const AutoregressiveInputs& in, AutoregressiveResult& out) {
  Ar1Run run;
  // Hatanaka's estimator iterates like Cochrane-Orcutt, for one step.
  run.method = in.hatanaka ? kMethodCochraneOrcutt : OptimizerSettings.method;
  run.grid = run.method == kMethodGrid && !in.fixed;
  run.ml = run.method == kMethodMaximumLikelihood && !in.fixed;
  run.K = in.K;
  OpenAr1Box(in, run);
  if (!SetUpGridSearch(run)) return false;
  run.data = LoadSample(in);
  run.n = run.data.n;
  if (run.data.n < 2) {
    SetExitCode(ExitCode::kSingularMatrix);
    int err = 0;
    ReportError(131, err);
    return false;
  }
  if (!IterateAr1(in, run)) return false;
  CloseAr1Box(in, run);
  FillAr1Result(in, run, out);
  return PostAr1Result(in, run, out);
}

bool FinishRestrictedAutoregression(const AutoregressiveInputs& in, AutoregressiveResult& out,
                                    RestrictedFitRecord& r) {
  const RegressionFitRecord& fit = RegressionFit;
  const int K = in.K, P = K + 1;
  // b and the unscaled V of the K regressors (packed) for the imposing parse.
  std::vector<double> b(At(K + 1), 0.0), V(At(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i) {
    b[At(i)] = out.b[At(i)];
    for (int j = 1; j <= i; ++j)
      V[At(PackedIndex(i, j))] = out.inverse[static_cast<std::size_t>((i - 1) * K + j - 1)];
  }
  std::vector<int> codes(in.reg.begin() + 1, in.reg.begin() + 1 + K), vars(At(K));
  DecodeLagCodes(codes, vars);
  vars.insert(vars.begin(), 0);
  int err = 0;
  ParseRestrictionSpec(K, vars.data(), r.restrictions, b.data(), V.data(), r.wald, false, err);
  if (err != 0) {
    SetExitCode(ExitCode::kSettingUp);
    return false;
  }
  const int J = r.restrictions.J;
  r.J = J;

  // The restricted residuals of the transformed data: SS, DW and rho.
  ResidualMoments m;
  double previous = 0.0;
  for (int t = 0; t < out.transformed_rows; ++t) {
    const double* row = out.transformed.data() + static_cast<std::ptrdiff_t>(t) * (K + 1);
    double e = row[0];
    for (int k = 1; k <= K; ++k) e -= b[At(k)] * row[k];
    if (t == 0) {
      m.first = e * e;
    } else {
      m.S += e * e;
      m.C += e * previous;
    }
    m.last = e * e;
    previous = e;
  }
  m.Finish();
  const double ss = m.S + m.first;

  // The F test against the AR(1) fit, s2 and V.
  const double n = out.n;
  const double su2 = out.s_u * out.s_u;
  const int n_int = static_cast<int>(std::trunc(n + 0.5));
  double F = su2 > 0.0 ? r.wald / (J * su2) : 0.0;
  if (!(F > 0.0)) F = 0.0;
  double p = 1.0;
  if (F > 0.0 && n_int - K > 0) FTailProbability(F, J, n_int - K, p);
  r.f = F;
  r.p = p;
  const double df = n - K + J;
  const double s2 = df > 0.0 ? ss / df : 0.0;
  UnpackSymmetricMatrix(V.data(), K);
  const double r2 = fit.s_y > 1e-10 ? 1.0 - ss / ((n - 1.0) * fit.s_y * fit.s_y) : 0.0;

  // The box.
  LeastSquaresBoxWordsRecord box;
  box.dw = m.dw;
  box.rho = m.rho;
  box.no_constant = fit.no_constant;
  constexpr int kGeneralizedBox = 3;
  // K, J, df, F, p, y, ybar, s_y, r2, s, n, type.
  const RestrictedBoxNumbers numbers{
      K, J, df, F, p, in.y, fit.ybar, fit.s_y, r2, std::sqrt(s2), n, kGeneralizedBox};
  PrintRestrictedRegressionBox(numbers, box);

  // b* and V* with rho appended as before.
  const Mat1<double> out_v(out.V, P, P);
  const Mat1<const double> v(V, K, K);
  for (int i = 1; i <= K; ++i) {
    out.b[At(i)] = b[At(i)];
    for (int j = 1; j <= K; ++j) out_v(i, j) = su2 * v(i, j);
  }
  out.ss = ss;
  out.dw = m.dw;
  out.df = df;
  out.r2 = r2;
  out.s_e = std::sqrt(s2);
  out.log_likelihood = LogLikelihood(out.rho, ss, n);
  EstimationResult posted = Ar1Table(in, K, out);
  posted.door = TableDoor::kPlain;
  PublishTable(posted);
  return true;
}

}  // namespace tbk
