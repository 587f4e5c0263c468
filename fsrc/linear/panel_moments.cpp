// The moment pass of the panel regression and the pooled least-squares regression with its
// analysis of variance and LM tests for individual effects (see panel_run.h).
//   moments: the complete observations kept in sample order, group sums and means (the group
//   caches), overall means, standard deviations, Syy
//   pooled: within moments, ANOVA, least squares on the centred moments, LM (Breusch-Pagan),
//   Baltagi-Li and the standardised Moulton-Randolph form, optional cluster correction,
//   output and posting
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/fixed_row_blocks.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr std::size_t kStoredMeansCells = 159000;
constexpr int kGroupLimit = 20000;
constexpr int kCollinearError = 131;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
// The kept observations are summed in fixed blocks of this many on the worker pool
// (SumRowsInFixedBlocks): a panel of up to one block sums as a single loop.
constexpr int kMomentBlockRows = 16384;

bool Fail(int code, const std::string& text = {}) {
  int err = 0;
  if (code > 450)
    ReportErrorText(code, text, err);
  else
    ReportError(code, err);
  return false;
}

// The pooled regression's work beside the run: the centred moments, e'e, the covariance
// outcome and the figures of the analysis of variance.
struct PooledFit {
  std::vector<double> sxx, sxy;  // K x K by rows and K (1-based)
  double ee = 0.0, s_e = 0.0;
  double between_df = 0.0, within_df = 0.0, total_variance = 0.0, sy = 0.0;
  PanelWhiteOutcome white = PanelWhiteOutcome::kNotRequested;
};

// The within and centred moments of some observations (lower triangles of K x K by rows).
struct WithinSums {
  explicit WithinSums(int K)
      : wxx(Z(K) * Z(K) + 1), sxx(Z(K) * Z(K) + 1), wxy(Z(K) + 1), sxy(Z(K) + 1) {}
  std::vector<double> wxx, sxx, wxy, sxy;
  double wyy = 0.0;
};

// Within moments and the centred moments, straight from the observations, and the analysis
// of variance's sums of squares. false after error 223 (no within variation of y).
bool AccumulateWithinMoments(PanelRun& run, PooledFit& p) {
  const int K = run.K;
  const std::size_t rows = run.yv.size();
  run.wxx.assign(Z(K) * Z(K) + 1, 0.0);
  run.wxy.assign(Z(K) + 1, 0.0);
  run.wyy = 0.0;
  std::vector<double>& sxx = p.sxx;
  std::vector<double>& sxy = p.sxy;
  sxx.assign(Z(K) * Z(K) + 1, 0.0);
  sxy.assign(Z(K) + 1, 0.0);
  const PanelRun& in = run;
  SumRowsInFixedBlocks<WithinSums>(
      static_cast<long long>(rows), kMomentBlockRows, [K] { return WithinSums(K); },
      [&in, K](long long from, long long to, WithinSums& s) {
        std::vector<double> d(Z(K) + 1), c(Z(K) + 1);
        for (auto r = static_cast<std::size_t>(from); r < static_cast<std::size_t>(to); ++r) {
          const int g = in.group[r];
          const double w = in.w[r];
          const double dy = in.yv[r] - in.gy[Z(g)];
          const double cy = in.yv[r] - in.ybar;
          for (int j = 1; j <= K; ++j) {
            const double v = in.x[r * Z(K) + Z(j) - 1];
            d[Z(j)] = v - in.gx[Z(g) * Z(K) + Z(j) - 1];
            c[Z(j)] = v - in.mean[Z(j)];
          }
          s.wyy += w * dy * dy;
          for (int i = 1; i <= K; ++i) {
            s.wxy[Z(i)] += w * d[Z(i)] * dy;
            s.sxy[Z(i)] += w * c[Z(i)] * cy;
            for (int j = 1; j <= i; ++j) {
              s.wxx[Z(i - 1) * Z(K) + Z(j)] += w * d[Z(i)] * d[Z(j)];
              s.sxx[Z(i - 1) * Z(K) + Z(j)] += w * c[Z(i)] * c[Z(j)];
            }
          }
        }
      },
      [&](const WithinSums& s) {
        run.wyy += s.wyy;
        for (int i = 1; i <= K; ++i) {
          run.wxy[Z(i)] += s.wxy[Z(i)];
          sxy[Z(i)] += s.sxy[Z(i)];
          for (int j = 1; j <= i; ++j) {
            run.wxx[Z(i - 1) * Z(K) + Z(j)] += s.wxx[Z(i - 1) * Z(K) + Z(j)];
            sxx[Z(i - 1) * Z(K) + Z(j)] += s.sxx[Z(i - 1) * Z(K) + Z(j)];
          }
        }
      });
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j < i; ++j) {
      run.wxx[Z(j - 1) * Z(K) + Z(i)] = run.wxx[Z(i - 1) * Z(K) + Z(j)];
      sxx[Z(j - 1) * Z(K) + Z(i)] = sxx[Z(i - 1) * Z(K) + Z(j)];
    }
  run.byy = run.syy - run.wyy;
  if (run.wyy <= 0.0) return Fail(223);
  return true;
}

// Pooled least squares: the slopes from the centred moments, the constant from the means,
// and (X'WX)^-1 with the constant last. false after error 131 (collinear regressors).
bool FitPooledSlopes(PanelRun& run, const PooledFit& p) {
  const int K = run.K;
  const int P = K + 1;
  const double n = run.nreg;
  std::vector<double> G = p.sxx;
  if (!InvertPanelMatrix(G, K)) return Fail(kCollinearError);
  run.pooled_b.assign(Z(P) + 1, 0.0);
  for (int i = 1; i <= K; ++i) {
    double s = 0.0;
    for (int j = 1; j <= K; ++j) s += G[Z(i - 1) * Z(K) + Z(j)] * p.sxy[Z(j)];
    run.pooled_b[Z(i)] = s;
  }
  double constant = run.ybar;
  for (int i = 1; i <= K; ++i) constant -= run.pooled_b[Z(i)] * run.mean[Z(i)];
  run.pooled_b[Z(P)] = constant;
  // (X'WX)^-1 with the constant last.
  std::vector<double>& A = run.xtx_inverse;
  A.assign(Z(P) * Z(P) + 1, 0.0);
  std::vector<double> Gm(Z(K) + 1, 0.0);
  double mGm = 0.0;
  for (int i = 1; i <= K; ++i) {
    for (int j = 1; j <= K; ++j) {
      A[Z(i - 1) * Z(P) + Z(j)] = G[Z(i - 1) * Z(K) + Z(j)];
      Gm[Z(i)] += G[Z(i - 1) * Z(K) + Z(j)] * run.mean[Z(j)];
    }
    mGm += run.mean[Z(i)] * Gm[Z(i)];
  }
  for (int i = 1; i <= K; ++i) {
    A[Z(i - 1) * Z(P) + Z(P)] = -Gm[Z(i)];
    A[Z(P - 1) * Z(P) + Z(i)] = -Gm[Z(i)];
  }
  A[Z(P) * Z(P)] = 1.0 / n + mGm;
  return true;
}

// Residuals, e'e and the LM statistics (Breusch-Pagan, Baltagi-Li, the standardised
// Moulton-Randolph form). false after error 223 (a perfect fit).
bool ComputeLmStatistics(PanelRun& run, PooledFit& p) {
  const int K = run.K;
  const int P = K + 1;
  const int N = run.N;
  const double n = run.nreg;
  const std::size_t rows = run.yv.size();
  const std::vector<double>& A = run.xtx_inverse;
  std::vector<double> esum(Z(N), 0.0);
  double ee = 0.0;
  for (std::size_t r = 0; r < rows; ++r) {
    const double e = run.PooledResidual(r);
    ee += run.w[r] * e * e;
    esum[Z(run.group[r])] += e;
  }
  if (ee <= 0.0) return Fail(223);
  p.ee = ee;
  double between = 0.0, tt1 = 0.0, inverse_t = 0.0, t2 = 0.0;
  double sum_q = 0.0, sum_q2 = 0.0, counts = 0.0;
  int groups = 0;
  std::vector<double> s(Z(P) + 1);
  for (int g = 0; g < N; ++g) {
    between += esum[Z(g)] * esum[Z(g)];
    const double T = run.gcount[Z(g)];
    tt1 += T * (T - 1.0);
    if (!run.Counts(g)) continue;
    ++groups;
    inverse_t += 1.0 / T;
    t2 += T * T;
    counts += T;
    for (int j = 1; j <= K; ++j) s[Z(j)] = T * run.gx[Z(g) * Z(K) + Z(j) - 1];
    s[Z(P)] = T;
    double quad = 0.0;
    for (int i = 1; i <= P; ++i)
      for (int j = 1; j <= P; ++j) quad += s[Z(i)] * A[Z(i - 1) * Z(P) + Z(j)] * s[Z(j)];
    const double q = T - quad;
    sum_q += q;
    sum_q2 += q * q;
  }
  const double ratio = between / ee;
  run.lm_bp = tt1 > 0.0 ? 0.5 * n * n * (ratio - 1.0) * (ratio - 1.0) / tt1 : 0.0;
  const double D = counts - P;
  const double E = sum_q / D;
  const double var = 2.0 * (D * sum_q2 - sum_q * sum_q) / (D * D * (D + 2.0));
  run.slm = var > 0.0 ? (ratio - E) / std::sqrt(var) : 0.0;
  const double H = groups / inverse_t;
  const double bl_den = t2 - H * groups;
  const double bl_num = H * groups * (1.0 - ratio);
  run.lm_bl = bl_den > 0.0 ? 0.5 * bl_num * bl_num / bl_den : 0.0;
  return true;
}

// Cluster-corrected: (X'X)^-1 [sum of h h'] (X'X)^-1 c, h the group sums of x e.
void ClusterCorrectPooledCovariance(PanelRun& run) {
  const int K = run.K;
  const int P = K + 1;
  const int N = run.N;
  const std::size_t rows = run.yv.size();
  const std::vector<double>& A = run.xtx_inverse;
  std::vector<double> h(Z(N) * Z(P), 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    const double we = run.w[r] * run.PooledResidual(r);
    const std::size_t base = Z(run.group[r]) * Z(P);
    for (int j = 1; j <= K; ++j) h[base + Z(j) - 1] += we * run.x[r * Z(K) + Z(j) - 1];
    h[base + Z(P) - 1] += we;
  }
  const double cfac = static_cast<double>(N) * (run.nobs - 1.0) /
                      ((static_cast<double>(run.nobs) - N - K) * (N - 1.0));
  ClusterSandwichCovariance(
      A, h, N, P, cfac, [](int) { return true; }, run.pooled_V);
}

// The fit and the covariance s2 (X'WX)^-1, cluster-corrected under ;Robust; under ;OLS with
// ;Het or ;Lags, White's or Newey-West's in its place.
void FormPooledCovariance(PanelRun& run, PooledFit& p) {
  const int K = run.K;
  const int P = K + 1;
  const double n = run.nreg;
  const double ee = p.ee;
  const std::vector<double>& A = run.xtx_inverse;
  run.pooled_ee = ee;
  run.pooled_r2 = (run.syy - ee) / run.syy;
  const double df = n - K - 1.0;
  run.pooled_s2 = ee / df;
  p.s_e = std::sqrt(run.pooled_s2);
  run.pooled_V.assign(Z(P) * Z(P) + 1, 0.0);
  for (int i = 1; i <= P * P; ++i) run.pooled_V[Z(i)] = run.pooled_s2 * A[Z(i)];
  if (run.robust != 0) ClusterCorrectPooledCovariance(run);

  // ;OLS with ;Het or ;Lags: the White or Newey-West covariance of the pooled regression.
  if (run.ols_robust) {
    std::vector<double> Vw(Z(P) * Z(P) + 1, 0.0);
    for (int i = 1; i <= P * P; ++i) Vw[Z(i)] = run.pooled_s2 * A[Z(i)];
    p.white = ReplaceByWhiteCovariance(run, false, run.pooled_s2, Vw);
    if (p.white == PanelWhiteOutcome::kReplaced) run.pooled_V = Vw;
  }
}

// What the pooled regression leaves behind for the tests.
void KeepPooledResults(const PanelRun& run, const PooledFit& p) {
  PanelPooledResultsRecord kept;
  kept.b = run.pooled_b;
  kept.V = run.pooled_V;
  kept.ee = p.ee;
  kept.s2 = run.pooled_s2;
  kept.r2 = run.pooled_r2;
  kept.lm = run.lm_bp;
  kept.lm_baltagi_li = run.lm_bl;
  kept.slm = run.slm;
  kept.between_ss = run.byy;
  kept.within_ss = run.wyy;
  kept.total_ss = run.syy;
  kept.between_df = static_cast<int>(p.between_df);
  kept.within_df = static_cast<int>(p.within_df);
  KeepPanelPooledResults(std::move(kept));
}

// The results box with the LM statistics and the covariance notes, the analysis of variance,
// the coefficient table and LMSTAT.
void WritePooledResults(const PanelRun& run, const PooledFit& p) {
  const int K = run.K;
  const int P = K + 1;
  const double n = run.nreg;
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("OLS Without Group Dummy Variables");
  OutputPageBuffer.count = 1;
  EngineName yname;
  GetVariableName(run.y, yname);
  LeastSquaresBoxWordsRecord box;
  // The panel results are always a box (never the open analysis-of-variance table): a
  // negative weight word also makes the box take this log likelihood.
  ModelVariableListRecord& L = ModelVariableList;
  const double logl = -0.5 * n * (std::log(p.ee / n) + kLogTwoPiPlusOne);
  box.log_likelihood = logl;
  L.weight_variable = -std::max(std::abs(L.weight_variable), 1);
  PrintLeastSquaresResultsBox(P, yname, run.ybar, p.sy, run.pooled_r2, p.s_e, n,
                              kOrdinaryLeastSquares, box);
  OutputPageBufferRecord& page = OutputPageBuffer;
  const std::string bottom = page.line[Z(page.count)];
  --page.count;
  AppendPanelBoxText("[High values of  LM favor FEM/REM over base model]");
  AppendPanelBoxText(recio::FormatLine(
      "('Baltagi-Li form of LM Statistic   =',F15.5,'  [= BP if balanced panel]')", {run.lm_bl}));
  if (run.slm > 0.0)
    AppendPanelBoxText(
        recio::FormatLine("('Moulton/Randolph form:SLM N[0,1]  =',F15.5)", {run.slm}));
  if (p.white == PanelWhiteOutcome::kReplaced) {
    AppendPanelBoxText("White/Hetero. corrected covariance matrix was used");
    if (run.white == -2) AppendPanelBoxText("Disturbance variances assumed equal within groups.");
    if (run.lags >= 1 && run.lags <= 10)
      AppendPanelBoxText(recio::FormatLine(
          "('Newey-West autocorr. robust estimator with',I2,' lags.')", {run.lags}));
  } else if (p.white == PanelWhiteOutcome::kNotPositiveDefinite) {
    AppendPanelBoxText("White estimator was not P.D. Using OLS matrix.");
  }
  if (run.robust != 0) AppendPanelBoxText("Robust cluster corrected covariance matrix used");
  PutPageLine(bottom);
  AppendPanelBoxText("--------------------------------------------------");
  AppendPanelBoxText(recio::FormatLine("('Panel Data Analysis of ',A8,10X,'[',A3,' way]')",
                                       {yname.padded(), "ONE"}));
  AppendPanelBoxText("               Unconditional ANOVA (No regressors)");
  AppendPanelBoxText("Source         Variation  Deg. Free.   Mean Square");
  const char* row = "(A10,G14.5,I11,1X,G14.5)";
  AppendPanelBoxText(recio::FormatLine(
      row, {"Between", run.byy, static_cast<int>(p.between_df), run.byy / p.between_df}));
  AppendPanelBoxText(recio::FormatLine(
      row, {"Residual", run.wyy, static_cast<int>(p.within_df), run.wyy / p.within_df}));
  AppendPanelBoxText(
      recio::FormatLine(row, {"Total", run.syy, static_cast<int>(n - 1.0), p.total_variance}));
  PutPageLine(bottom);
  EstimationResult r;
  r.b = run.pooled_b;
  r.V = run.pooled_V;
  r.codes = run.list;
  r.aux = run.mean;
  r.least_squares = true;
  r.door = TableDoor::kPlain;
  // A ;Test: is on the panel model's estimates: the pooled table leaves it pending.
  const int test_mode = RestrictionMode();
  if (test_mode == kRestrictionModeTest) SetRestrictionMode(0);
  PublishTable(r);
  if (test_mode == kRestrictionModeTest) SetRestrictionMode(test_mode);
  int err = 0;
  SetScalarByName(EngineName("LMSTAT"), run.lm_bp, err);
}

}  // namespace

bool AccumulatePanelMoments(PanelRun& run) {
  const int K = run.K;
  const int N = run.N;
  const double scale = run.layout.weight_scale;
  const bool stored = Z(K) * Z(N) <= kStoredMeansCells && N <= kGroupLimit;
  if (run.layout.contiguous == 0 && !stored)
    return Fail(816, "Noncontiguous panel is too large. Cannot store means.");
  const std::size_t n = static_cast<std::size_t>(run.nreg);
  run.group.clear();
  run.ordinal.clear();
  run.w.clear();
  run.yv.clear();
  run.x.clear();
  run.period.clear();
  run.group.reserve(n);
  run.ordinal.reserve(n);
  run.w.reserve(n);
  run.yv.reserve(n);
  run.x.reserve(n * Z(K));
  run.gw.assign(Z(N), 0.0);
  run.gy.assign(Z(N), 0.0);
  run.gx.assign(Z(N) * Z(K), 0.0);
  run.gcount.assign(Z(N), 0);
  run.mean.assign(Z(K) + 2, 0.0);
  run.sd.assign(Z(K) + 2, 0.0);
  double sum_y = 0.0;
  bool first = true;
  const int* list = run.list.data();
  // One complete observation: its group, scaled weight, y and regressors v[2 ..].
  auto take = [&](int k, const double* v) {
    const double w = v[1] * scale;
    const double y = v[0];
    const int g = run.stratum[Z(k)] - 1;
    run.group.push_back(g);
    run.ordinal.push_back(k);
    if (!run.period_of_ordinal.empty()) run.period.push_back(run.period_of_ordinal[Z(k)]);
    run.w.push_back(w);
    run.yv.push_back(y);
    run.gw[Z(g)] += w;
    run.gy[Z(g)] += w * y;
    ++run.gcount[Z(g)];
    sum_y += w * y;
    for (int j = 1; j <= K; ++j) {
      const double x = v[j + 1];
      run.x.push_back(x);
      run.gx[Z(g) * Z(K) + Z(j) - 1] += w * x;
      run.mean[Z(j)] += w * x;
    }
    if (first) {
      run.ymin = run.ymax = y;
      first = false;
    }
    run.ymin = std::min(run.ymin, y);
    run.ymax = std::max(run.ymax, y);
  };
  // Variables read straight from the data rows are taken a block of rows at a time.
  std::vector<int> columns = {run.y, run.wv};
  bool plain = ObservationCopiesColumn(run.y) && ObservationCopiesColumn(run.wv);
  for (int j = 1; j <= K; ++j) {
    columns.push_back(list[j]);
    plain = plain && ObservationCopiesColumn(list[j]);
  }
  std::vector<double> v(columns.size());
  if (plain) {
    const RowColumns reader(columns.data(), K + 2);
    int k = 0;
    WalkSampleRowBlocks(run.nobs, [&](const int* rows, int n) {
      for (int b = 0; b < n; ++b) {
        ++k;
        reader.Copy(rows[b], v.data());
        bool missing = run.y > 1 && IsMissingValue(v[0]);
        for (int j = 1; j <= K && !missing; ++j)
          missing = list[j] > 1 && IsMissingValue(v[Z(j) + 1]);
        if (!missing) take(k, v.data());
      }
    });
  } else {
    WalkSample(run.nobs, [&](int k) {
      const double* X = CurrentObservation.base();
      int flag = 0;
      ObservationHasMissing(X, run.y, list, K, flag);
      if (flag != 0) return;
      for (std::size_t i = 0; i < columns.size(); ++i) v[i] = X[columns[i]];
      take(k, v.data());
    });
  }
  const double nreg = run.nreg;
  run.ybar = sum_y / nreg;
  for (int j = 1; j <= K; ++j) run.mean[Z(j)] /= nreg;
  run.mean[Z(K) + 1] = 1.0;
  // The groups: means, empty groups, and enough observations beyond one per group.
  long long beyond_first = 0;
  run.empty_groups = 0;
  for (int g = 0; g < N; ++g) {
    const int c = run.gcount[Z(g)];
    if (c > 0) {
      const double W = run.gw[Z(g)];
      run.gy[Z(g)] /= W;
      for (int j = 0; j < K; ++j) run.gx[Z(g) * Z(K) + Z(j)] /= W;
    }
    if (!run.Counts(g)) ++run.empty_groups;
    beyond_first += c - 1;
  }
  run.groups_with_data = N - run.empty_groups;
  if (beyond_first <= K + 1) return Fail(323);
  // The standard deviations and Syy.
  // ss[0] is Syy.
  std::vector<double> ss(Z(K) + 1, 0.0);
  const PanelRun& in = run;
  SumRowsInFixedBlocks<std::vector<double>>(
      static_cast<long long>(run.yv.size()), kMomentBlockRows,
      [K] { return std::vector<double>(Z(K) + 1, 0.0); },
      [&in, K](long long from, long long to, std::vector<double>& s) {
        for (auto r = static_cast<std::size_t>(from); r < static_cast<std::size_t>(to); ++r) {
          const double w = in.w[r];
          const double dy = in.yv[r] - in.ybar;
          s[0] += w * dy * dy;
          for (int j = 1; j <= K; ++j) {
            const double d = in.x[r * Z(K) + Z(j) - 1] - in.mean[Z(j)];
            s[Z(j)] += w * d * d;
          }
        }
      },
      [&](const std::vector<double>& s) {
        for (int j = 0; j <= K; ++j) ss[Z(j)] += s[Z(j)];
      });
  const double syy = ss[0];
  run.syy = syy;
  for (int j = 1; j <= K; ++j) run.sd[Z(j)] = std::sqrt(ss[Z(j)] / (nreg - 1.0));
  return true;
}

bool FitPooledPanelRegression(PanelRun& run) {
  const double n = run.nreg;
  if (run.syy <= 1e-9) return Fail(128);
  PooledFit p;
  if (!AccumulateWithinMoments(run, p)) return false;
  if (run.fitted_only) return true;  // the within moments are all the fixed effects need
  const int Nd = run.groups_with_data;
  p.between_df = Nd - 1;
  p.within_df = n - Nd;
  p.total_variance = run.syy / (n - 1.0);
  p.sy = std::sqrt(p.total_variance);
  if (!FitPooledSlopes(run, p) || !ComputeLmStatistics(run, p)) return false;
  FormPooledCovariance(run, p);
  KeepPooledResults(run, p);
  WritePooledResults(run, p);
  return true;
}

void ClusterSandwichCovariance(const std::vector<double>& A, const std::vector<double>& h, int N,
                               int n, double c, const std::function<bool(int)>& counts,
                               std::vector<double>& V) {
  std::vector<double> M(Z(n) * Z(n) + 1, 0.0);
  for (int g = 0; g < N; ++g) {
    if (!counts(g)) continue;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        M[Z(i - 1) * Z(n) + Z(j)] += h[Z(g) * Z(n) + Z(i) - 1] * h[Z(g) * Z(n) + Z(j) - 1];
  }
  std::vector<double> AM(Z(n) * Z(n) + 1, 0.0);
  MultiplyMatrices(A.data(), M.data(), AM.data(), n, n, n);
  MultiplyMatrices(AM.data(), A.data(), V.data(), n, n, n);
  for (int k = 1; k <= n * n; ++k) V[Z(k)] *= c;
}

bool InvertPanelMatrix(std::vector<double>& A, int n) {
  double logdet = 0.0;
  std::vector<double> work(Z(n) + 1, 0.0);
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, A.data(), work.data(), 2, 0, status);
  return status == 0;
}

bool InvertLowerSummedMatrix(std::vector<double>& A, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j < i; ++j) A[Z(j - 1) * Z(n) + Z(i)] = A[Z(i - 1) * Z(n) + Z(j)];
  if (InvertPanelMatrix(A, n)) return true;
  int err = 0;
  ReportError(kCollinearError, err);
  SetExitCode(ExitCode::kSingularMatrix);
  return false;
}

void AddPanelBoxRow(const std::string& text) {
  std::string row = text;
  AddBoxedTableRow(row);
}

void TracePanelLine(const std::string& text) {
  WriteTraceLine(text, static_cast<int>(text.size()), 2);
}

}  // namespace tbk
