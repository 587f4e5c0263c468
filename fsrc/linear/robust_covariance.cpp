// Robust covariance and specification tests of least squares (see robust_covariance.h).
// Each step is one walk over the sample in sample order; the residual of an observation is
// e = y - b'x with RegressionFit's coefficients.
//   Breusch-Pagan: Z'g and Z'Z with g = e^2 / (SS/n) - 1; LM = (Z'g)'(Z'Z)^-1(Z'g) / 2.
//   RESET: e on (f^2, f^3, f^4, 1); the powers are scaled by the root mean square of f
//     (the statistic does not change) and the sums kept in extended precision.
//   White/HC/Newey-West: the middle sum S = sum w e^2 r r' (HC2, HC3 dividing by (1 - h) or
//     (1 - h)^2, h the leverage) plus the weighted lag products, then V := (X'X)^-1 S (X'X)^-1.
//     Each observation's e r is kept once, in a ring of the last L observations.
#include "fsrc/linear/robust_covariance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/instrumental_variables.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The rows of the last table, read by the tests (LastAdditionalVariableEffects).
std::vector<AdditionalVariableEffect> LastEffectRows;

constexpr double kLeverageLimit = 1.0 - 1e-10;
constexpr double kCollinearShare = 1e-12;
constexpr double kSingularPivot = 1e-14;
constexpr int kEffectRowLimit = 49;

using Real = long double;

// Walks the sample: visit(X, e, w) with the observation's values, residual and weight.
template <typename Visit>
void WalkResiduals(const LeastSquaresFitInputs& in, Visit visit) {
  const RegressionFitRecord& f = RegressionFit;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    double e = X[in.y];
    for (int i = 1; i <= in.K; ++i)
      e -= f.b[static_cast<std::size_t>(i)] * X[in.reg[static_cast<std::size_t>(i)]];
    const double w = in.weight_variable > 1 ? X[in.weight_variable] * in.weight_scale : 1.0;
    visit(X, e, w);
  });
}

// The row of the observation the robust steps use: the regressors, or for two-stage least
// squares their first-stage fits. r[0..K-1].
void RegressorRow(const LeastSquaresFitInputs& in, const double* X, double* r) {
  if (in.instruments.empty()) {
    for (int i = 0; i < in.K; ++i) r[i] = X[in.reg[static_cast<std::size_t>(i) + 1]];
    return;
  }
  FittedRegressorRow(*in.first_stage, r - 1, in.instruments.data());
}

// x'A^-1 x for the symmetric n x n A (full, by rows, 0-based) by elimination on the matrix
// scaled to a unit diagonal. False when A is singular (a pivot below 1e-14 of the scaled
// matrix, or a diagonal that is not positive).
bool InverseQuadraticForm(std::vector<Real> A, std::vector<Real> x, int n, Real& q) {
  const std::size_t N = static_cast<std::size_t>(n);
  std::vector<Real> d(N);
  for (std::size_t i = 0; i < N; ++i) {
    if (!(A[i * N + i] > 0)) return false;
    d[i] = std::sqrt(A[i * N + i]);
  }
  for (std::size_t i = 0; i < N; ++i) {
    x[i] /= d[i];
    for (std::size_t j = 0; j < N; ++j) A[i * N + j] /= d[i] * d[j];
  }
  std::vector<Real> b = x;
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < N; ++r)
      if (std::fabs(A[r * N + c]) > std::fabs(A[p * N + c])) p = r;
    if (!(std::fabs(A[p * N + c]) > kSingularPivot)) return false;
    if (p != c) {
      for (std::size_t j = 0; j < N; ++j) std::swap(A[p * N + j], A[c * N + j]);
      std::swap(b[p], b[c]);
    }
    for (std::size_t r = c + 1; r < N; ++r) {
      const Real m = A[r * N + c] / A[c * N + c];
      if (m == 0) continue;
      for (std::size_t j = c; j < N; ++j) A[r * N + j] -= m * A[c * N + j];
      b[r] -= m * b[c];
    }
  }
  for (std::size_t c = N; c-- > 0;) {
    Real s = b[c];
    for (std::size_t j = c + 1; j < N; ++j) s -= A[c * N + j] * b[j];
    b[c] = s / A[c * N + c];
  }
  q = 0;
  for (std::size_t i = 0; i < N; ++i) q += x[i] * b[i];
  return true;
}

// (X'X)^-1 (or (X'WX)^-1): V / s2, full 0-based.
std::vector<double> MomentInverse(int K) {
  const RegressionFitRecord& f = RegressionFit;
  std::vector<double> A(static_cast<std::size_t>(K) * K);
  for (int i = 0; i < K * K; ++i)
    A[static_cast<std::size_t>(i)] = f.V[static_cast<std::size_t>(i) + 1] / f.s2;
  return A;
}

}  // namespace

const std::vector<AdditionalVariableEffect>& LastAdditionalVariableEffects() {
  return LastEffectRows;
}

bool RunBreuschPaganTest(const LeastSquaresFitInputs& in, const std::vector<int>& z_given,
                         LeastSquaresBoxWordsRecord& box) {
  const RegressionFitRecord& f = RegressionFit;
  std::vector<int> z = z_given;
  if (z.size() <= 1) z = in.reg;
  const int m = static_cast<int>(z.size()) - 1;
  const bool one = std::find(z.begin() + 1, z.end(), 1) != z.end();
  // Two-stage least squares divides SS by n (or n - K) in s2: its own SS is used.
  const double ss = in.instruments.empty() ? f.df * f.s2 : f.ss;
  const double sigma2 = ss / f.n;
  const std::size_t M = static_cast<std::size_t>(m);
  std::vector<Real> zg(M, 0), zz(M * M, 0);
  WalkResiduals(in, [&](const double* X, double e, double w) {
    const double g = e * e / sigma2 - 1.0;
    for (std::size_t i = 0; i < M; ++i) {
      const Real zi = X[z[i + 1]];
      zg[i] += w * g * zi;
      for (std::size_t j = 0; j <= i; ++j) zz[i * M + j] += w * zi * X[z[j + 1]];
    }
  });
  for (std::size_t i = 0; i < M; ++i)
    for (std::size_t j = 0; j < i; ++j) zz[j * M + i] = zz[i * M + j];
  Real q = 0;
  if (!(sigma2 > 0.0) || m < 1 || !InverseQuadraticForm(zz, zg, m, q)) {
    WriteOutputLine("Breusch-Pagan test not computed: the variance regressors are collinear.");
    box.breusch_pagan = 0.0;
    box.breusch_pagan_df = 0;
    return false;
  }
  box.breusch_pagan = static_cast<double>(0.5 * q);
  box.breusch_pagan_df = m - (one ? 1 : 0);
  return true;
}

void RunResetTest(const LeastSquaresFitInputs& in, LeastSquaresBoxWordsRecord& box) {
  const RegressionFitRecord& f = RegressionFit;
  // The scale of the fitted values: their root mean square.
  Real sum_f2 = 0;
  int n = 0;
  auto fitted = [&](const double* X) {
    Real v = 0;
    for (int i = 1; i <= in.K; ++i)
      v += static_cast<Real>(f.b[static_cast<std::size_t>(i)]) *
           X[in.reg[static_cast<std::size_t>(i)]];
    return v;
  };
  WalkResiduals(in, [&](const double* X, double, double) {
    const Real v = fitted(X);
    sum_f2 += v * v;
    ++n;
  });
  const Real scale = n > 0 && sum_f2 > 0 ? std::sqrt(sum_f2 / n) : 1;
  Real see = 0;
  std::vector<Real> c(4, 0), zz(16, 0);
  WalkResiduals(in, [&](const double* X, double, double) {
    const Real v = fitted(X);
    const Real e = X[in.y] - v;
    const Real u = v / scale;
    const Real zv[4] = {u * u, u * u * u, u * u * u * u, 1};
    see += e * e;
    for (int i = 0; i < 4; ++i) {
      c[static_cast<std::size_t>(i)] -= e * zv[i];
      for (int j = 0; j < 4; ++j) zz[static_cast<std::size_t>(i * 4 + j)] += zv[i] * zv[j];
    }
  });
  Real q = 0;
  if (n <= 4 || !InverseQuadraticForm(zz, c, 4, q) || !(see - q > 0)) {
    WriteOutputLine("RESET test not computed: the powers of the fitted values are collinear.");
    box.reset_switch = 0;
    return;
  }
  const Real sigma2 = (see - q) / (n - 4);
  const double reset = static_cast<double>(q / sigma2);
  double p = 0.0;
  ChiSquaredProbability(3, reset, p);
  box.reset_switch = 1;
  box.reset_statistic = reset;
  box.reset_p = p;
}

bool ComputeRobustCovariance(const LeastSquaresFitInputs& in, int hc_code, int lags,
                             LeastSquaresBoxWordsRecord& box) {
  RegressionFitRecord& f = RegressionFit;
  const int K = in.K;
  if (K > kRobustCovarianceLimit) {
    int err = 0;
    ReportError(254, err);
    return false;
  }
  const double n = f.n;
  const int nobs = DataAreaShape.SampleCount;
  const std::size_t k = static_cast<std::size_t>(K);
  const std::vector<double> A = MomentInverse(K);  // (X'X)^-1
  const double s2 = f.s2 * (n - K) / n;
  const int L = std::max(std::min(lags, nobs - 1), 0);

  // S0: the heteroscedastic part; SL: the lag products (both lower triangles, 0-based).
  std::vector<double> S0(k * k, 0.0), SL(k * k, 0.0), C(k, 0.0), r(k), acc(k);
  std::vector<double> ring(static_cast<std::size_t>(L) * k, 0.0);  // e r of the last L
  int t = 0;
  WalkResiduals(in, [&](const double* X, double e, double wt) {
    RegressorRow(in, X, r.data());
    double w = e * e * wt;
    for (std::size_t i = 0; i < k; ++i) C[i] += w * r[i];
    if (hc_code == 2 || hc_code == 3) {
      double h = 0.0;
      for (std::size_t i = 0; i < k; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < k; ++j) s += A[i * k + j] * r[j];
        h += r[i] * s;
      }
      // A point of leverage one has a zero residual: it adds nothing.
      w = h >= kLeverageLimit ? 0.0 : w / std::pow(1.0 - h, hc_code - 1);
    }
    if (w != 0.0)
      for (std::size_t i = 0; i < k; ++i) {
        const double wi = w * r[i];
        for (std::size_t j = 0; j <= i; ++j) S0[i * k + j] += wi * r[j];
      }
    if (L == 0) return;
    // The Newey-West products with the last L observations: u_t a_t' + a_t u_t', u = e r and
    // a_t the sum of the earlier u weighted by 1 - j/(L+1).
    ++t;
    const int back = std::min(L, t - 1);
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int j = 1; j <= back; ++j) {
      const double weight = 1.0 - static_cast<double>(j) / (L + 1);
      const double* u = ring.data() + static_cast<std::size_t>((t - j - 1) % L) * k;
      for (std::size_t i = 0; i < k; ++i) acc[i] += weight * u[i];
    }
    double* own = ring.data() + static_cast<std::size_t>((t - 1) % L) * k;
    for (std::size_t i = 0; i < k; ++i) own[i] = e * r[i];
    if (back > 0)
      for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j <= i; ++j) SL[i * k + j] += own[i] * acc[j] + acc[i] * own[j];
  });
  const double hc1 = hc_code == 1 && n > K ? n / (n - K) : 1.0;
  std::vector<double> S(k * k);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j <= i; ++j)
      S[i * k + j] = S[j * k + i] = hc1 * S0[i * k + j] + SL[i * k + j];

  // V := A S A.
  std::vector<double> W(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) {
      double sum = 0.0;
      for (std::size_t l = 0; l < k; ++l) sum += A[i * k + l] * S[l * k + j];
      W[i * k + j] = sum;
    }
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (std::size_t l = 0; l < k; ++l) sum += W[i * k + l] * A[l * k + j];
      f.V[i * k + j + 1] = sum;
      f.V[j * k + i + 1] = sum;
    }

  // The LM statistic of the box: (C'(X'X)^-1 C / s2^2 - n) / 2 with s2 = SS/n.
  double cac = 0.0;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) cac += C[i] * A[i * k + j] * C[j];
  box.white_switch = 1;
  box.newey_west_periods = L;
  box.breusch_pagan = s2 > 0.0 && in.instruments.empty() ? 0.5 * (cac / (s2 * s2) - n) : 0.0;
  box.breusch_pagan_df = K - 1;
  return true;
}

void WriteAdditionalVariableEffects(const LeastSquaresFitInputs& in, const std::vector<int>& z) {
  const RegressionFitRecord& f = RegressionFit;
  const int K = in.K;
  const int m = static_cast<int>(z.size()) - 1;
  if (m < 1) return;
  const std::size_t k = static_cast<std::size_t>(K), M = static_cast<std::size_t>(m);
  // The moments: sum w z^2, sum w z y and X'z of every additional variable.
  std::vector<Real> zz(M, 0), zy(M, 0), xz(M * k, 0);
  WalkResiduals(in, [&](const double* X, double, double w) {
    for (std::size_t j = 0; j < M; ++j) {
      const Real v = X[z[j + 1]];
      zz[j] += w * v * v;
      zy[j] += w * v * X[in.y];
      for (std::size_t i = 0; i < k; ++i) xz[j * k + i] += w * v * X[in.reg[i + 1]];
    }
  });
  // The box's closing rule is held aside while the table goes in above it.
  OutputPageBufferRecord& page = OutputPageBuffer;
  const bool had_closing = page.count >= 1;
  std::string closing;
  if (had_closing) closing = page.line[At(page.count--)];
  PutPageBufferLine("Effects of additional variables on the regression below: -------------");
  PutPageBufferLine("Variable Coefficient  New R-sqrd  Chg.R-sqrd   Partial-Rsq   Partial F");
  const int rows = std::min(m, kEffectRowLimit - page.count);
  LastEffectRows.clear();
  const double dfe = f.n - K;
  for (int j = 1; j <= rows; ++j) {
    const std::size_t J = static_cast<std::size_t>(j - 1);
    EngineName name;
    GetVariableName(z[static_cast<std::size_t>(j)], name);
    Real ava = 0, ba = 0;
    for (std::size_t a = 0; a < k; ++a) {
      ba += static_cast<Real>(f.b[a + 1]) * xz[J * k + a];
      for (std::size_t c = 0; c < k; ++c)
        ava += xz[J * k + a] * static_cast<Real>(f.V[a * k + c + 1]) * xz[J * k + c];
    }
    const Real zmz = zz[J] - ava / f.s2;
    AdditionalVariableEffect row;
    row.variable = z[static_cast<std::size_t>(j)];
    if (!(zmz > kCollinearShare * zz[J])) {
      row.collinear = true;
      LastEffectRows.push_back(row);
      PutPageBufferLine(recio::FormatLine("(A8,'  collinear with X')", {name.padded()}));
      continue;
    }
    const Real ze = zy[J] - ba;
    const Real c = ze / zmz;
    double r2 = 0.0;
    if (f.s_y > 1e-10)
      r2 = static_cast<double>(1 - (dfe * f.s2 - c * c * zmz) / ((f.n - 1) * f.s_y * f.s_y));
    const double partial = static_cast<double>(ze * ze / (f.s2 * zmz * dfe));
    const double F = (dfe - 1.0) * partial / (1.0 - partial);
    row.coefficient = static_cast<double>(c);
    row.r2 = r2;
    row.change = r2 - f.r2;
    row.partial_r2 = partial;
    row.partial_f = F;
    LastEffectRows.push_back(row);
    PutPageBufferLine(
        recio::FormatLine("(A8,3F12.4,F14.4,F12.3)",
                          {name.padded(), static_cast<double>(c), r2, r2 - f.r2, partial, F}));
  }
  if (had_closing) {
    if (page.count >= kPageBufferLines) page.count = kPageBufferLines - 1;
    page.line[At(++page.count)] = OutputLine(closing);
  }
}

void AddResetLineToBox(const LeastSquaresBoxWordsRecord& box) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  const std::string closing = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine(
      recio::FormatLine("(A1,' RESET test   ','Chi-sq [',I3,']  (prob) =',F7.2,' (',F5.4,') ',A1)",
                        {"|", 3, box.reset_statistic, box.reset_p, "|"}));
  page.line[At(++page.count)] = OutputLine(closing);
}

void AddBreuschPaganLineToBox(const LeastSquaresBoxWordsRecord& box) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  double p = 0.0;
  ChiSquaredProbability(box.breusch_pagan_df, box.breusch_pagan, p);
  const std::string closing = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine(
      recio::FormatLine("(A1,' Br./Pagan LM ','Chi-sq [',I3,']  (prob) =',F7.2,' (',F5.4,') ',A1)",
                        {"|", box.breusch_pagan_df, box.breusch_pagan, p, "|"}));
  page.line[At(++page.count)] = OutputLine(closing);
}

void AddWhiteLineToBox() {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  const std::string closing = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine("| White heteroscedasticity robust covariance matrix. |");
  page.line[At(++page.count)] = OutputLine(closing);
}

void FeedClusterScores(const LeastSquaresFitInputs& in) {
  const RegressionFitRecord& f = RegressionFit;
  const int K = in.K;
  std::vector<double> g(static_cast<std::size_t>(K) + 1, 0.0);
  WalkResiduals(in, [&](const double* X, double e, double w) {
    const double scale = w * e / f.s2;
    RegressorRow(in, X, g.data() + 1);
    for (int i = 1; i <= K; ++i) g[static_cast<std::size_t>(i)] *= scale;
    AccumulateClusterSums(g.data(), K);
  });
}

bool RunLeastSquaresCovarianceSteps(const LeastSquaresFitInputs& in,
                                    const LinearOptionsRecord& keys, bool cluster_kept,
                                    LeastSquaresBoxWordsRecord& box) {
  const RegressionFitRecord& f = RegressionFit;
  if (!(f.ss > 0.0) || !(f.n > in.K)) return true;  // a perfect fit: nothing to test
  bool white = keys.heteroscedasticity != 0 || keys.hc_form != 0;
  const int lags = std::max(ModelVariableList.periods_word, 0);
  if (FindShortSubcommand("BPT")) {
    std::string_view text;
    int pos = 0;
    std::vector<int> z(1, 0);
    if (FindSubcommandValue("BPT", text, &pos) && pos > 0 && !text.empty()) {
      DynamicTable<int> list(kVariableListLimit + 60, 0);
      int count = 0, err = 0;
      ParseVariableList(pos, static_cast<int>(text.size()), VariableNameTable.base(),
                        kVariableNameSlots, count, list, err);
      if (err != 0) return false;
      for (int i = 1; i <= count; ++i) z.push_back(list[static_cast<std::size_t>(i)]);
    }
    if (RunBreuschPaganTest(in, z, box)) white = false;
  }
  if (keys.reset_test != 0) RunResetTest(in, box);
  if (white && cluster_kept) {
    // The cluster-robust covariance is formed from the least-squares covariance; a White
    // matrix in its place would be sandwiched twice.
    WriteOutputLine("White covariance not computed: the cluster correction replaces it.");
    return true;
  }
  if (white || lags > 0) return ComputeRobustCovariance(in, keys.hc_form, lags, box);
  return true;
}

}  // namespace tbk
