// QREG and QCREG (see quantile_regression.h). The flow of one command: the quantile list and
// the settings -> the data (at most 100,000 observations) and the tableau -> for each
// quantile: the bootstrap or jittered fits, the full-sample fit, the fit statistics and the
// heteroscedasticity test, the covariance, the results box and the coefficient table (and
// QCREG's partial effects) -> the summary of the coefficients by quantile -> predictions,
// result scalars, B and VARB. The tableau and every work vector live for the command only.
#include "fsrc/descriptive/quantile_regression.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/quantile_simplex.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/sorting.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kQuantileError = 821;
constexpr int kQuantileReplacedWarning = 1290;
constexpr int kPrematureEndWarning = 1291;
constexpr int kTooFewObservationsError = 130;
constexpr int kMaxObservations = 100000;
constexpr int kMaxQuantiles = 7;
constexpr int kMaxBootstraps = 100;
constexpr int kMaxRegressors = 150;
constexpr double kLogOfTiny = -23.025800704956055;  // ln 1e-10 in single precision
constexpr int kPartialsQuantileRegression = 1;
constexpr int kPartialsQuantileCount = 2;

using Matrix = std::vector<double>;  // K x K by rows, 0-based

double Rho(double u, double t) {
  return u >= 0.0 ? u * t : u * (t - 1.0);
}

// A := A^-1 for a symmetric positive definite K x K matrix; false when singular.
bool InvertSymmetric(Matrix& A, int K) {
  std::vector<double> work(static_cast<std::size_t>(K) * K + 1, 0.0), scratch(At(K + 1), 0.0);
  for (int i = 0; i < K * K; ++i) work[At(i + 1)] = A[At(i)];
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, work.data(), scratch.data(), 2, 0, status);
  if (status != 0) return false;
  for (int i = 0; i < K * K; ++i) A[At(i)] = work[At(i + 1)];
  return true;
}

Matrix Multiply(const Matrix& A, const Matrix& B, int K) {
  Matrix C(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < K; ++i)
    for (int l = 0; l < K; ++l) {
      const double a = A[At(i * K + l)];
      if (a == 0.0) continue;
      for (int j = 0; j < K; ++j) C[At(i * K + j)] += a * B[At(l * K + j)];
    }
  return C;
}

// S += w x x'.
void AddOuter(Matrix& S, const double* x, int K, double w) {
  if (w == 0.0) return;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) S[At(i * K + j)] += w * x[i] * x[j];
}

// The sandwich D M D / n.
Matrix Sandwich(const Matrix& D, const Matrix& M, int K, double n) {
  Matrix V = Multiply(Multiply(D, M, K), D, K);
  for (double& v : V) v /= n;
  return V;
}

// The sample quantile of sorted values v(0..n-1): v(i) for the first i (1-based) with
// i/n <= t <= (i+1)/n.
double SampleQuantile(const std::vector<double>& sorted, double t) {
  const int n = static_cast<int>(sorted.size());
  for (int i = 1; i <= n; ++i) {
    const double lo = static_cast<double>(i) / n, hi = static_cast<double>(i + 1) / n;
    if (lo <= t && t <= hi) return sorted[At(i - 1)];
  }
  return sorted.empty() ? 0.0 : sorted.front();
}

std::vector<double> Sorted(const std::vector<double>& v) {
  std::vector<double> s(v.size() + 1, 0.0);
  std::copy(v.begin(), v.end(), s.begin() + 1);
  HeapSortDoubles(s.data(), static_cast<int>(v.size()));
  return std::vector<double>(s.begin() + 1, s.end());
}

// One fit of the design rows (0-based indices, repeats allowed) on the values z.
bool FitRows(QuantileTableau& tab, const std::vector<double>& x, const std::vector<double>& z,
             const std::vector<int>& rows, int K, double t, QuantileFit& fit) {
  tab.n = static_cast<int>(rows.size());
  for (int r = 0; r < tab.n; ++r) {
    const std::size_t i = static_cast<std::size_t>(rows[At(r)]);
    for (int j = 1; j <= K; ++j) tab(r + 1, j) = x[i * static_cast<std::size_t>(K) + At(j - 1)];
    tab(r + 1, K + 1) = z[i];
  }
  SolveQuantileProgram(tab, t, fit);
  return true;
}

std::vector<int> AllRows(int n) {
  std::vector<int> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rows[At(i)] = i;
  return rows;
}

// The quantiles of the command, with the warnings of replaced values.
std::vector<double> QuantileList() {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  std::vector<double> list;
  const int count = S.form(4) == 1 ? S.value_list_count() : 0;
  if (count >= 2) {
    for (int i = 1; i <= std::min(count, kMaxQuantiles); ++i) {
      const double v = S.values[At(i)];
      const float f = static_cast<float>(v);
      if (f < 0.05F || f > 0.95F) {
        int err = 0;
        ReportContinuingText(
            kQuantileReplacedWarning,
            recio::FormatLine("('Quantile',F10.6,' is outside .05 to .95; 0.5 is used.')", {v}),
            err);
        list.push_back(0.5);
      } else {
        list.push_back(v);
      }
    }
    return list;
  }
  double t = S.form(4) == 1 ? S.Real(kFirstQuantile) : 0.5;
  if (!(t > 0.0 && t < 1.0)) t = 0.5;
  list.push_back(t);
  return list;
}

// The ;Pts value of QCREG (1 when absent or below 1).
int JitterSamples() {
  std::string_view value;
  int pos = 0;
  if (!FindSubcommandValue("PTS", value, &pos) || pos == 0) return 1;
  double x = 0.0;
  int ix = 0, err = 0;
  ParseNumericValue(pos, x, ix, 1, err);
  return err == 0 && ix >= 1 ? ix : 1;
}

}  // namespace

double IndicatorNotGreater(double a, double b) {
  return a <= b ? 1.0 : 0.0;
}

double IndicatorInInterval(double a, double x, double b, int mode) {
  if (mode == 1) return (a <= x && x < b) ? 1.0 : 0.0;
  return (a < x && x <= b) ? 1.0 : 0.0;
}

double SmoothedIntegerPart(double z, double h) {
  const double k = std::trunc(z);
  const double d = z - k;
  if (d < h && z >= 1.0) return k + 0.5 * d / h - 0.5;
  if (h <= d && d < 1.0 - h) return k;
  if (z > 1.0) return k;
  return k + 0.5 * (d - 1.0) / h + 0.5;
}

namespace {

// The accumulators of one jittered pass (A, B, C of the QCREG covariance) for b.
void JitterCovariances(const std::vector<double>& x, const std::vector<double>& y,
                       const std::vector<double>& T, const std::vector<double>& b, int n, int K,
                       double t, double h, Matrix& V1, Matrix& V2, bool& ok) {
  Matrix A(static_cast<std::size_t>(K) * K, 0.0), B = A, C = A;
  for (int i = 0; i < n; ++i) {
    const double* xi = x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double q = 0.0;
    for (int j = 0; j < K; ++j) q += xi[j] * b[At(j)];
    const double Q = std::exp(q) + t;
    const double yi = y[At(i)];
    const double a = std::exp(q) * IndicatorInInterval(SmoothedIntegerPart(Q, h), yi,
                                                       SmoothedIntegerPart(Q + 1.0, h), 1);
    const double psi = t - IndicatorNotGreater(T[At(i)], q);
    const double c = t * t + (1.0 - 2.0 * t) * IndicatorNotGreater(yi, Q - 1.0) +
                     (Q - yi) * (Q - yi - 2.0 * t) * IndicatorInInterval(Q - 1.0, yi, Q, 2);
    AddOuter(A, xi, K, a / n);
    AddOuter(B, xi, K, psi * psi / n);
    AddOuter(C, xi, K, c / n);
  }
  ok = InvertSymmetric(A, K);
  if (!ok) return;
  V1 = Sandwich(A, B, K, n);
  V2 = Sandwich(A, C, K, n);
}

// The jittered fits of QCREG: m samples of T = ln(y + u - t) (or ln 1e-10), each fitted and
// its covariances formed; b and V the averages, T the values of the last sample. Returns the
// exit flag of the last linear program.
int JitteredFit(QuantileTableau& tab, const std::vector<double>& x, const std::vector<double>& y,
                int n, int K, double t, int m, const std::function<double()>& draw,
                std::vector<double>& b, std::vector<double>& V, std::vector<double>& T) {
  const double h = 0.5 * std::log(std::log(static_cast<double>(n))) / std::sqrt(n);
  const std::vector<int> rows = AllRows(n);
  b.assign(static_cast<std::size_t>(K), 0.0);
  Matrix V1(static_cast<std::size_t>(K) * K, 0.0), V2 = V1;
  T.assign(static_cast<std::size_t>(n), 0.0);
  QuantileFit fit;
  for (int p = 1; p <= m; ++p) {
    for (int i = 0; i < n; ++i) {
      const double z = y[At(i)] + draw();
      T[At(i)] = z > t ? std::log(z - t) : kLogOfTiny;
    }
    FitRows(tab, x, T, rows, K, t, fit);
    Matrix W1, W2;
    bool ok = false;
    JitterCovariances(x, y, T, fit.b, n, K, t, h, W1, W2, ok);
    for (int j = 0; j < K; ++j) b[At(j)] += fit.b[At(j)] / m;
    if (ok)
      for (std::size_t k = 0; k < V1.size(); ++k) {
        V1[k] += W1[k] / m;
        V2[k] += W2[k] / m;
      }
  }
  V.assign(V1.size(), 0.0);
  for (std::size_t k = 0; k < V.size(); ++k) V[k] = V1[k] / m + (1.0 - 1.0 / m) * V2[k];
  return fit.exit_flag;
}

}  // namespace

int EstimateJitteredQuantile(const std::vector<double>& x, const std::vector<double>& y, int n,
                             int K, double t, int m, const std::function<double()>& draw,
                             std::vector<double>& b, std::vector<double>& V) {
  QuantileTableau tab;
  if (!tab.Allocate(n, K)) return kQuantileExitPremature;
  std::vector<double> T;
  return JitteredFit(tab, x, y, n, K, t, m, draw, b, V, T);
}

namespace {

// What QREG and QCREG carry through the command: the request, the data and its summary, and
// what the fits leave (the last quantile's coefficients, covariance and fit statistics, and
// every quantile's coefficients for the summary).
struct QuantileCommand {
  bool count_model = false;
  std::string_view verb;
  int yv = 0;
  int K = 0;
  std::vector<int> reg;
  std::vector<double> quantiles;
  int R = 0;  // bootstrap replications
  bool powell = false;
  int m = 1;  // jittered samples
  bool partials = false;
  int n = 0;
  std::vector<double> x, y;
  QuantileTableau tab;
  std::vector<double> means;
  std::vector<bool> dummy;
  double ybar = 0.0, ysd = 0.0, ymin = 0.0, ymax = 0.0;
  EngineName yname;
  std::vector<int> all_rows;
  std::vector<std::vector<double>> summary;
  std::vector<double> b, V;
  int exit_flag = kQuantileExitUnique;
  double last_t = 0.5, var_e = 0.0, sum_e2 = 0.0, r2 = 0.0, F = 0.0, mean_e = 0.0;
};

// One quantile's fit: the values it used, the sample quantile, its residuals and statistics.
struct QuantileStep {
  double t = 0.5;
  QuantileFit fit;
  std::vector<double> fitted_on;
  double Q = 0.0;
  std::vector<double> e;
  double se = 0.0, se2 = 0.0, F0 = 0.0, emin = 0.0, emax = 0.0;
  double pseudo = 0.0;
  Matrix D;  // the inverse of X'X/n
  double het = 0.0, het_p = 0.0;
};

// The lists and the settings. False after an error.
bool ReadQuantileRequest(QuantileCommand& q) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  q.count_model = CurrentModelCode == kModelQcre;
  q.verb = q.count_model ? "QCREG" : "QREG";
  const int lhs = std::max(L.lhs_count, 1);
  q.yv = std::abs(L.Entry(1));
  q.K = std::min(L.rhs_count, kMaxRegressors);
  const int K = q.K;
  q.reg.assign(At(K + 1), 0);
  for (int i = 1; i <= K; ++i) q.reg[At(i)] = std::abs(L.Entry(lhs + i));

  if (RefuseUnbuiltSubcommand(std::string(q.verb) + ";",
                              {"LHS", "RHS", "QNT", "QUA", "NBT", "PTS", "MAR", "PAR", "TIT", "TAB",
                               "OUT", "VAX", "SOU", "SUB", "FOO", "KEE", "RES", "LIS"}))
    return false;
  if (K < 1) {
    ReportFormNotAvailable(std::string(q.verb) + ";Rhs (empty)");
    return false;
  }

  q.quantiles = QuantileList();
  q.R = q.count_model ? 0 : std::clamp(S.form(1), 0, kMaxBootstraps);
  q.powell = q.R == 1;
  if (q.powell) q.R = 0;
  q.m = q.count_model ? JitterSamples() : 1;
  q.partials = q.count_model && (FindShortSubcommand("MAR") || FindShortSubcommand("PAR"));
  return true;
}

// The data (at most 100,000 observations) and the tableau; the means of the regressors, which
// of them are dummies, and the summary of y. False after an error.
bool LoadQuantileData(QuantileCommand& q) {
  const int K = q.K;
  q.n = DataAreaShape.SampleCount;
  const int n = q.n;
  if (n > kMaxObservations) {
    ReportErrorText(kQuantileError, "Quantile Regression needs n <= 100,000.");
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  std::vector<double>&x = q.x, &y = q.y;
  try {
    x.resize(static_cast<std::size_t>(n) * K);
    y.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    x.clear();
  }
  if (n > 0 && (x.empty() || !q.tab.Allocate(n, K))) {
    ReportErrorText(kQuantileError, "Unable to allocate memory for analysis. Must exit.");
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  if (n <= K) {  // "Models - Regression; insufficient degrees of freedom."
    int err = 0;
    ReportError(kTooFewObservationsError, err);
    SetExitCode(ExitCode::kSettingUp);
    return false;
  }
  WalkSample(n, [&](int k) {
    const double* X = CurrentObservation.base();
    y[At(k - 1)] = X[q.yv];
    for (int j = 1; j <= K; ++j)
      x[static_cast<std::size_t>(k - 1) * K + At(j - 1)] = X[q.reg[At(j)]];
  });
  q.means.assign(At(K + 1), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 1; j <= K; ++j)
      q.means[At(j)] += x[static_cast<std::size_t>(i) * K + At(j - 1)] / n;
  q.dummy.assign(At(K + 1), false);
  for (int j = 1; j <= K; ++j) {
    bool d = q.reg[At(j)] != 1;
    for (int i = 0; i < n && d; ++i) {
      const double v = x[static_cast<std::size_t>(i) * K + At(j - 1)];
      d = std::fabs(v) <= 1e-4 || std::fabs(v - 1.0) <= 1e-4;
    }
    q.dummy[At(j)] = d;
  }
  {
    double s = 0.0, s2 = 0.0;
    q.ymin = q.ymax = y.empty() ? 0.0 : y.front();
    for (double v : y) {
      s += v;
      s2 += v * v;
      q.ymin = std::min(q.ymin, v);
      q.ymax = std::max(q.ymax, v);
    }
    q.ybar = s / n;
    q.ysd = std::sqrt(std::max(s2 / n - q.ybar * q.ybar, 0.0));
  }
  GetVariableName(q.yv, q.yname);
  q.all_rows = AllRows(n);
  return true;
}

// QREG's fit at quantile t: the bootstrap fits (their covariance when R >= 2), then the
// full-sample fit.
void BootstrapAndFullFit(QuantileCommand& q, QuantileStep& st) {
  const int n = q.n, K = q.K, R = q.R;
  const double t = st.t;
  QuantileFit& fit = st.fit;
  std::vector<double> s1(static_cast<std::size_t>(K), 0.0);
  Matrix s2(static_cast<std::size_t>(K) * K, 0.0);
  for (int p = 1; p <= R; ++p) {
    std::vector<int> drawn(static_cast<std::size_t>(n), 0);
    for (int d = 0; d < n; ++d) {
      const int i = std::min(static_cast<int>(DrawUniform() * n), n - 1);
      ++drawn[At(i)];
    }
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < drawn[At(i)]; ++c) rows.push_back(i);
    FitRows(q.tab, q.x, q.y, rows, K, t, fit);
    for (int j = 0; j < K; ++j) s1[At(j)] += fit.b[At(j)];
    AddOuter(s2, fit.b.data(), K, 1.0);
  }
  FitRows(q.tab, q.x, q.y, q.all_rows, K, t, fit);
  q.b = fit.b;
  st.Q = SampleQuantile(Sorted(q.y), t);
  if (R >= 2) {
    std::vector<double>&b = q.b, &V = q.V;
    V.assign(static_cast<std::size_t>(K) * K, 0.0);
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j) {
        const double mi = s1[At(i)] / R, mj = s1[At(j)] / R;
        V[At(i * K + j)] = s2[At(i * K + j)] / R - mi * mj + (b[At(i)] - mi) * (b[At(j)] - mj);
      }
  }
}

// The fit at quantile t (QCREG's jittered fits, or QREG's), with the warning of a linear
// program that ended early.
void FitQuantile(QuantileCommand& q, QuantileStep& st) {
  st.fitted_on = q.y;  // the values the final fit used
  if (q.count_model) {
    std::vector<double> T;
    st.fit.exit_flag = JitteredFit(
        q.tab, q.x, q.y, q.n, q.K, st.t, q.m, [] { return DrawUniform(); }, q.b, q.V, T);
    st.fitted_on = T;
    st.Q = std::trunc(std::exp(SampleQuantile(Sorted(T), st.t)) + st.t);
  } else {
    BootstrapAndFullFit(q, st);
  }
  q.exit_flag = st.fit.exit_flag;
  if (q.exit_flag == kQuantileExitPremature) {
    int err = 0;
    ReportContinuingText(
        kPrematureEndWarning,
        std::string(q.verb) + ": linear program ended early; results of its last tableau.", err);
  }
}

// Statistics of the final fit: residuals, the check functions F and F0, R-squared.
void ComputeFitStatistics(QuantileCommand& q, QuantileStep& st) {
  const int n = q.n, K = q.K;
  const double t = st.t;
  st.e.assign(static_cast<std::size_t>(n), 0.0);
  q.F = 0.0;
  for (int i = 0; i < n; ++i) {
    const double* xi = q.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double xb = 0.0;
    for (int j = 0; j < K; ++j) xb += xi[j] * q.b[At(j)];
    const double ei = st.fitted_on[At(i)] - xb;
    st.e[At(i)] = ei;
    st.se += ei;
    st.se2 += ei * ei;
    q.F += Rho(ei, t);
    st.F0 += Rho(st.fitted_on[At(i)] - st.Q, t);
    if (i == 0) st.emin = st.emax = ei;
    st.emin = std::min(st.emin, ei);
    st.emax = std::max(st.emax, ei);
  }
  q.mean_e = st.se / n;
  q.sum_e2 = st.se2;
  q.var_e = std::max(st.se2 / n - q.mean_e * q.mean_e, 0.0);
  q.r2 = q.ysd > 0.0 ? 1.0 - q.var_e / (q.ysd * q.ysd) : 0.0;
  st.pseudo = st.F0 != 0.0 ? 1.0 - q.F / st.F0 : 0.0;
}

// The heteroscedasticity test on the linear program's residuals; D keeps the inverse of X'X/n.
void TestHeteroscedasticity(const QuantileCommand& q, QuantileStep& st) {
  const int n = q.n, K = q.K;
  const double t = st.t;
  Matrix XX(static_cast<std::size_t>(K) * K, 0.0);
  std::vector<double> Xg(static_cast<std::size_t>(K), 0.0);
  double sg = 0.0, sg2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double* xi = q.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double eh = q.count_model ? st.e[At(i)] : st.fit.e[At(i)];
    const double sign = eh > 0.0 ? 1.0 : (eh < 0.0 ? -1.0 : 0.0);
    const double g = (0.5 + (t - 0.5) * sign) * eh;
    sg += g;
    sg2 += g * g;
    for (int j = 0; j < K; ++j) Xg[At(j)] += xi[j] * g;
    AddOuter(XX, xi, K, 1.0 / n);
  }
  st.D = XX;
  const bool xx_ok = InvertSymmetric(st.D, K);
  if (xx_ok && sg * sg / n < sg2) {
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j) st.het += Xg[At(i)] * st.D[At(i * K + j)] * Xg[At(j)];
    st.het /= sg2 - sg * sg / n;
    if (st.het > 0.0) ChiSquaredProbability(std::max(K - 1, 1), st.het, st.het_p);
  }
}

// The kernel covariance (QREG without a bootstrap); the Powell form with one replication.
void KernelCovariance(QuantileCommand& q, const QuantileStep& st) {
  const int n = q.n, K = q.K;
  const double t = st.t, mean_e = q.mean_e;
  const std::vector<double>& e = st.e;
  double mad = 0.0;
  for (double ei : e) mad += std::fabs(ei - mean_e);
  mad /= n;
  const double s = std::sqrt(std::max(st.se2 / n - mean_e * mean_e, 0.0));
  const double range = st.emax - st.emin;
  const double n5 = std::pow(static_cast<double>(n), 0.2);
  const double h = std::min(1.06 * s / n5, 0.9 * std::min(s, range * 0.3333333333333333) / n5);
  double f = 0.0;
  for (double ei : e) f += NormalPdf(ei / h);
  f /= n * h;
  const double z = InverseNormalCdfNewtonEntry(0.975);
  const double qt = InverseNormalCdfNewtonEntry(t);
  const double phi = NormalPdf(qt);
  const double hs = std::pow(static_cast<double>(n), -1.0 / 3.0) * std::pow(z, 2.0 / 3.0) *
                    std::cbrt(1.5 * phi * phi / (2.0 * qt * qt + 1.0));
  const double c =
      (InverseNormalCdfNewtonEntry(t + hs) - InverseNormalCdfNewtonEntry(t - hs)) * mad;
  Matrix M(static_cast<std::size_t>(K) * K, 0.0), H = M;
  for (int i = 0; i < n; ++i) {
    const double* xi = q.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double psi = e[At(i)] >= 0.0 ? t : t - 1.0;
    // The Powell form estimates the density inside H, so M is not divided by f^2 there.
    AddOuter(M, xi, K, q.powell ? psi * psi / n : psi * psi / (n * f * f));
    if (-c <= e[At(i)] && e[At(i)] <= c) AddOuter(H, xi, K, 1.0 / (2.0 * n * c));
  }
  Matrix Dk = st.D;
  if (q.powell) {
    Dk = H;
    if (!InvertSymmetric(Dk, K)) Dk.assign(Dk.size(), 0.0);
  }
  q.V = Sandwich(Dk, M, K, n);
}

// The results box: the least-squares box, reworded for the quantile fit, left in the page
// buffer.
void BuildQuantileResultsBox(const QuantileCommand& q, const QuantileStep& st) {
  const int K = q.K;
  const double t = st.t;
  ClearPageBuffer();
  LeastSquaresBoxWordsRecord words;
  words.dw_switch = 1;  // the box form, never the analysis of variance
  OutputPageBuffer.line[1] = OutputLine("Quantile");
  PrintLeastSquaresResultsBox(K, q.yname, q.ybar, q.ysd, q.r2, std::sqrt(q.var_e), q.n,
                              kOrdinaryLeastSquares, words);
  std::vector<std::string> box(At(23));
  for (int i = 1; i <= 22; ++i) box[At(i)] = OutputPageBuffer.line[At(i)];
  const std::string model_size = box[At(7)], degrees = box[At(8)];
  const std::string border = "+" + std::string(52, '-') + "+";
  box[At(1)] = border;
  box[At(2)] = recio::FormatLine("('| Quantile Regression Model. Quantile = ',F12.6,' |')", {t});
  box[At(3)] = q.count_model ? "| Quantile Regression Estimator for Count Data       |"
                             : "| Linear Programming estimation method               |";
  box[At(7)] = recio::FormatLine("('|',14X,A7,14X,'=',F15.5,' |')", {"Minimum", q.ymin});
  box[At(8)] = recio::FormatLine("('|',14X,'t=',F7.5,' quantile   =',F15.5,' |')", {t, st.Q});
  box[At(9)] = recio::FormatLine("('|',14X,A7,14X,'=',F15.5,' |')", {"Maximum", q.ymax});
  box[At(10)] = model_size;
  // QCREG's box closes at line 11, after the quantile lines.
  int last = 10;
  if (!q.count_model) {
    box[At(12)] =
        recio::FormatLine("('| Residuals    Sum of squares       =',F15.5,' |')", {st.se2});
    box[At(13)] =
        recio::FormatLine("('|',14X,'Standard error of e  =',F15.5,' |')", {std::sqrt(q.var_e)});
    box[At(14)] = recio::FormatLine("('| Fit          R-squared            =',F15.5,' |')", {q.r2});
    box[At(15)] = recio::FormatLine("('|',14X,'PseudoR2=1-F(0)/F(b) =',F15.5,' |')", {st.pseudo});
    box[At(16)] = "| Not using OLS or no constant. Rsquared may be <= 0 |";
    box[At(17)] = recio::FormatLine("('| Functions F= Sum r(t)[y(i)-x(i)b] =',F15.5,' |')", {q.F});
    box[At(18)] = recio::FormatLine("('|',11X,'F0=Sum r(t)[y(i)-Qy(t)] =',F15.5,' |')", {st.F0});
    box[At(19)] = recio::FormatLine("('|',14X,'r(t)[u]=t*u-u*[u<0].t=',F15.6,' |')", {t});
    box[At(11)] = degrees;
    box[At(20)] = q.R >= 2
                      ? recio::FormatLine(
                            "('| Asymptotic cov. matrix based on',I3,' bootstrap reps. |')", {q.R})
                      : std::string("| Asymptotic cov. matrix based on  kernel estimator. |");
    last = 20;
    if (st.het > 0.0)
      box[At(++last)] =
          recio::FormatLine("('| Heteroscedasticity test, Chi2[',I2,'] =',F6.2,' P =',F5.3)",
                            {K - 1, st.het, st.het_p});
  }
  box[At(++last)] = border;
  ClearPageBuffer();
  for (int i = 1; i <= last; ++i) OutputPageBuffer.line[At(i)] = OutputLine(box[At(i)]);
  OutputPageBuffer.count = last;
}

// QCREG's partial effects, at the means of the variables other than dummies.
void WriteCountPartialEffects(const QuantileCommand& q, double t) {
  const int K = q.K;
  double qbar = 0.0;
  for (int j = 1; j <= K; ++j) qbar += q.b[At(j - 1)] * (q.dummy[At(j)] ? 0.0 : q.means[At(j)]);
  const double E = std::exp(qbar);
  const std::string frame = "+--------------------------------------------------------+";
  WriteOutputLine(frame);
  WriteOutputLine("| Partial Effects for Quantile Count Regression          |");
  WriteOutputLine("| Variable    Value    Partial Effect    Semi-Elasticity |");
  for (int j = 1; j <= K; ++j) {
    if (q.reg[At(j)] == 1) continue;
    const double bk = q.b[At(j - 1)];
    const double effect = q.dummy[At(j)] ? (std::exp(bk) - 1.0) * E : bk * E;
    EngineName name;
    GetVariableName(q.reg[At(j)], name);
    WriteOutputFormat("('| ',A1,A8,1X,F7.3,F15.3,9X,F9.3,5X,'|')",
                      {q.dummy[At(j)] ? "*" : " ", name.padded(),
                       q.dummy[At(j)] ? 0.0 : q.means[At(j)], effect, effect / (E + t)});
  }
  WriteOutputLine("| * = Dummy variable. Other variables fixed at means.    |");
  WriteOutputLine(frame);
}

// The coefficient table of quantile t (and QCREG's partial effects); the stored results
// follow the last quantile's. False when publishing failed.
bool PublishQuantileTable(const QuantileCommand& q, double t) {
  const int K = q.K;
  EstimationResult r;
  r.b.assign(At(K + 1), 0.0);
  r.V.assign(static_cast<std::size_t>(K) * K + 1, 0.0);
  for (int j = 1; j <= K; ++j) r.b[At(j)] = q.b[At(j - 1)];
  for (int k = 0; k < K * K; ++k) r.V[At(k + 1)] = q.V[At(k)];
  r.codes = q.reg;
  r.aux = q.means;
  r.least_squares = true;
  r.results_header = false;
  r.after_table = [&](EstimationResult& res) {
    // The set-up keeps a scale after the coefficients: s of the residuals.
    PartialsSetup& p = res.partials;
    p.type = q.count_model ? kPartialsQuantileCount : kPartialsQuantileRegression;
    p.b.assign(res.b.begin(), res.b.begin() + K + 1);
    p.b.push_back(std::sqrt(q.var_e));
    p.list = q.reg;
    p.m1 = K;
    p.m2 = K;
  };
  r.stored.store = false;
  r.exit_code.reset();
  return PublishEstimates(r, [&] {
    if (q.partials) WriteCountPartialEffects(q, t);
  });
}

// The summary of the coefficients by quantile.
void WriteCoefficientSummary(const QuantileCommand& q) {
  const std::string rule(71, '-');
  WriteOutputLine(rule);
  WriteOutputLine("Quantile Regression Coefficients Summary");
  WriteOutputLine(rule);
  std::vector<recio::FormatItem> items;
  for (double t : q.quantiles) items.emplace_back(t);
  const std::string count = std::to_string(q.quantiles.size());
  WriteOutputFormat("('Variable',2X," + count + "('b(',F4.2,')',2X))", items);
  std::string marker = "--------  ";
  for (std::size_t k = 0; k < q.quantiles.size(); ++k) marker += "-------  ";
  WriteOutputLine(marker);
  for (int j = 1; j <= q.K; ++j) {
    EngineName name;
    GetVariableName(q.reg[At(j)], name);
    std::vector<recio::FormatItem> row{q.dummy[At(j)] ? "*" : " ", name.padded()};
    for (const auto& bq : q.summary) row.emplace_back(bq[At(j - 1)]);
    WriteOutputFormat("(A1,A8,1X," + count + "(F7.3,2X))", row);
  }
  WriteOutputLine(rule);
}

// The stored results: scalars, B and VARB of the last quantile, then the predictions.
void PublishLastQuantile(QuantileCommand& q) {
  const int K = q.K, n = q.n;
  const double var_e = q.var_e;
  EstimationResult r;
  r.door = TableDoor::kNone;
  r.b.assign(At(K + 1), 0.0);
  r.V.assign(static_cast<std::size_t>(K) * K + 1, 0.0);
  for (int j = 1; j <= K; ++j) r.b[At(j)] = q.b[At(j - 1)];
  for (int k = 0; k < K * K; ++k) r.V[At(k + 1)] = q.V[At(k)];
  r.codes = q.reg;
  r.clear_first = 1;
  r.clear_last = 13;
  r.scalars = {{kScalarLmda, 0.0, "AVG_UIQR"},
               {kScalarTheta, 0.0, "THETA"},
               {kScalarRho, 0.0},
               {kScalarDegfrdm, static_cast<double>(n - K)},
               {kScalarSy, q.ysd},
               {kScalarYbar, q.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(n)},
               {kScalarTheta, q.last_t}};
  if (!q.count_model) {
    r.scalars.push_back({kScalarSsqrd, var_e});
    r.scalars.push_back({kScalarS, std::sqrt(var_e)});
    r.scalars.push_back({kScalarSumsqdev, q.sum_e2});
    r.scalars.push_back({kScalarLogl, q.F});
    r.scalars.push_back({kScalarLmda, q.mean_e});
    r.scalars.push_back({kScalarRsqrd, q.r2});
    r.prediction_parameters = {{1, std::sqrt(var_e)}};
  }
  r.labels.names.resize(At(K + 1));
  for (int i = 1; i <= K; ++i) GetVariableName(q.reg[At(i)], r.labels.names[At(i)]);
  r.labels.prefix1 = "b";
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {{"Rsqrd", q.r2}, {"s.d.e(i)", std::sqrt(var_e)}};
  r.exit_code = q.exit_flag == kQuantileExitNotUnique   ? ExitCode::kStoppedOrNotUnique
                : q.exit_flag == kQuantileExitPremature ? ExitCode::kOptimizerStopped
                                                        : ExitCode::kFinished;
  PublishEstimates(r);
  if (!q.count_model) {
    const RestoreOnExit y_word(ModelVariableList.lhs_count, q.yv);
    const RestoreOnExit kind_word(ModelVariableList.instrument_count, kPredictLinearRegression);
    ComputePredictionsAndResiduals(q.reg.data(), r.b.data(), r.V.data());
  }
}

}  // namespace

void EstimateQuantileRegression(ModelCommandRecord&) {
  QuantileCommand q;
  if (!ReadQuantileRequest(q) || !LoadQuantileData(q)) return;
  for (const double t : q.quantiles) {
    q.last_t = t;
    QuantileStep st;
    st.t = t;
    FitQuantile(q, st);
    ComputeFitStatistics(q, st);
    TestHeteroscedasticity(q, st);
    if (!q.count_model && q.R < 2) KernelCovariance(q, st);
    BuildQuantileResultsBox(q, st);
    if (!PublishQuantileTable(q, t)) return;
    q.summary.push_back(q.b);
  }
  if (q.quantiles.size() > 1) WriteCoefficientSummary(q);
  PublishLastQuantile(q);
}

}  // namespace tbk
