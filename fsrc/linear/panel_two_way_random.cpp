// The two-way random-effects model of the panel regression (see panel_run.h), after the
// two-way fixed-effects model: y(i,t) = b'x(i,t) + e(i,t) + u(i) + w(t).
//   components (given with ;Var=s2e,s2u,s2w, or from the pooled, within and group-means
//   residual variances, with the variances of the fixed effects as the fall-back) -> two-way
//   LM -> FGLS with theta1, theta2, theta3 -> Hausman test -> box -> posting -> stored results
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Turns three variance components into weights for partial demeaning, runs least squares on the
// demeaned data and prints, publishes and stores the outcome. The work happens in
// FitTwoWayRandomEffects, which takes its inputs from the shared PanelRun: group, period and
// overall means, the pooled residuals and variance, and the slopes, covariance and variance of the
// two-way fixed-effects fit. Those earlier fits must therefore have filled the run first. The
// user's own components, when given, replace the estimated ones but pass through the same steps
// afterwards.
constexpr int kNoPositiveComponentError = 249;

// The numbers of ;Var=a,b,c (empty when absent or not all numbers).
std::vector<double> GivenComponents() {
  std::string_view value;
  // An empty result selects estimation of the components, so a list that is not all numbers is
  // handled like an absent one, while a numeric list of the wrong length goes on to error 249.
  if (!FindSubcommandValue("VAR", value)) return {};
  return CommaSeparatedNumbers(value);
}

}  // namespace

// Returns false for an unusable ;Var list or a cross-product matrix that cannot be inverted, and
// true otherwise, even when publishing is declined. The coefficient arrays count from 1 with
// element 0 unused, and the constant comes last, at P = K + 1; run.x counts from 0.
bool FitTwoWayRandomEffects(PanelRun& run) {
  const int K = run.K;
  const int P = K + 1;
  const int T = static_cast<int>(run.pw.size());
  const double n = run.nreg;
  const std::size_t rows = run.yv.size();
  // Harmonic means of the group and the period sizes.
  double inverse_g = 0.0, inverse_t = 0.0;
  for (int g = 0; g < run.N; ++g)
    if (run.Counts(g)) inverse_g += 1.0 / run.gw[Z(g)];
  for (int t = 0; t < T; ++t) inverse_t += 1.0 / run.pw[Z(t)];
  // Harmonic mean of the group weights, because averaging s2e/T(i) over the groups gives s2e/hg.
  // Groups weighing 2 and 4 give 2 / (0.5 + 0.25) = 2.667, not 3.
  const double hg = run.groups_with_data / inverse_g;
  // The components.
  double s2e = 0.0, s2u = 0.0, s2w = 0.0;
  int method = 1;
  const std::vector<double> given = GivenComponents();
  if (!given.empty()) {
    method = 0;
    s2e = given[0];
    // Absent entries become zero so that the trace line can print three numbers before the length
    // is checked: ;Var=1,2 is traced as 1, 2, 0 and then refused.
    s2u = given.size() > 1 ? given[1] : 0.0;
    s2w = given.size() > 2 ? given[2] : 0.0;
    TracePanelLine("Variance components given in REGRESS command.");
    TracePanelLine(
        recio::FormatLine("('s2e,s2u,s2w=',3F12.6,' from ;VAR=values')", {s2e, s2u, s2w}));
    // Var[e] must be positive because the thetas divide by sums built on it. Var[u] or Var[w] may
    // be zero, which makes theta1 or theta2 zero.
    if (given.size() != 3 || s2e <= 0.0 || s2u < 0.0 || s2w < 0.0) {
      TracePanelLine(";VAR=list does not provide two positive values");
      int err = 0;
      ReportError(kNoPositiveComponentError, err);
      SetExitCode(ExitCode::kSettingUp);
      return false;
    }
  } else {
    const double vb = GroupMeansResidualVariance(run);
    s2e = run.fe2_s2;
    // Moment equations: the pooled variance less s2e stands for s2u + s2w, and the group-means
    // variance less s2e/hg for s2u + s2w/hg. Their difference is s2w(1 - 1/hg), which is solved
    // for s2w. With pooled 10, s2e 4, vb 4 and hg 4: s2da = 6, ae1 = 3, ae2 = 3, s2w = 3 / 0.75 =
    // 4 and s2u = 2.
    const double s2da = run.pooled_s2 - s2e;
    const double ae1 = vb - s2e / hg;
    const double ae2 = s2da - ae1;
    s2w = ae2 / (1.0 - 1.0 / hg);
    s2u = s2da - s2w;
    TracePanelLine(recio::FormatLine("('eebet1,s2e,qu,ae1,ae2=',5F10.6)", {vb, s2e, hg, ae1, ae2}));
    TracePanelLine(recio::FormatLine("('s2e,s2da,s2w,s2u,=',4F12.7)", {s2e, s2da, s2w, s2u}));
    // One nonpositive estimate is enough to replace both s2u and s2w with the variances of the
    // fixed effects, since the two were solved jointly; s2e is kept.
    if (s2u <= 0.0 || s2w <= 0.0) {
      TracePanelLine("Estimating variance components for 2 way REM.");
      TracePanelLine(
          recio::FormatLine("(A44,' + w(t)')", {"Random Effects Model: v(i,t) = e(i,t) + u(i)"}));
      TracePanelLine("Attempting to use LSDV to fix nonpositive estimates");
      if (s2u <= 0.0)
        TracePanelLine(recio::FormatLine(
            "(A20,A32,F12.3)", {"Var. est. < 0. If Va", "r[u]<0 Use Fixed Effects.  Found", s2u}));
      if (s2w <= 0.0)
        TracePanelLine(recio::FormatLine(
            "(A20,A32,F12.3)", {"Var. est. < 0. If Va", "r[w]<0 use FIXED EFFECTS.  Found", s2w}));
      const char* note = "(14HEstimated Var[,A1,8H] using ,A2,4H as ,A2)";
      TracePanelLine(recio::FormatLine(note, {"u", "ai", "ui"}));
      TracePanelLine(recio::FormatLine(note, {"w", "ct", "wt"}));
      s2u = run.group_effect_variance;
      s2w = run.period_effect_variance;
      TracePanelLine(
          recio::FormatLine("('Current estimates:Var[u]=',F13.5,' Var[w]=',F13.5)", {s2u, s2w}));
    }
  }
  SetResultScalar(kScalarLmda, s2e);
  SetResultScalar(kScalarTheta, s2u);

  // The two-way LM statistic from the pooled residuals.
  std::vector<double> esum(Z(T), 0.0);
  // Sums the weighted pooled residuals by period. Without period effects they tend to cancel
  // within a period, and the ratio below stays near zero.
  for (std::size_t r = 0; r < rows; ++r) esum[Z(run.period[r])] += run.w[r] * run.PooledResidual(r);
  double between = 0.0, tt = 0.0;
  for (int t = 0; t < T; ++t) {
    between += esum[Z(t)] * esum[Z(t)];
    tt += run.pw[Z(t)] * (run.pw[Z(t)] - 1.0);
  }
  const double ratio = between / run.pooled_ee - 1.0;
  // Period half of the Breusch-Pagan statistic, added to the group half in run.lm_bp. Ten groups
  // over five full periods give n = 50 and tt = 5 * 10 * 9 = 450, so the factor on ratio squared
  // is 2500 / 900 = 2.78. When each period weighs 1, tt is zero and this half counts as zero.
  const double lm_w = tt > 0.0 ? 0.5 * n * n * ratio * ratio / tt : 0.0;
  const double lm = run.lm_bp + lm_w;

  // FGLS.
  std::vector<double> A(Z(P) * Z(P) + 1, 0.0), xy(Z(P) + 1, 0.0), z(Z(P) + 1, 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    const int g = run.group[r], t = run.period[r];
    // The thetas depend on the sizes of the row's own group and period, so they are recomputed for
    // each row. With s2e = 1, s2u = 2, s2w = 3, group weight 4 and period weight 5: a1 = 9, a2 =
    // 16, a3 = 24, hence t1 = 0.667, t2 = 0.75 and t3 = 0.621.
    const double a1 = s2e + run.gw[Z(g)] * s2u;
    const double a2 = s2e + run.pw[Z(t)] * s2w;
    const double a3 = a1 + a2 - s2e;
    const double t1 = 1.0 - std::sqrt(s2e / a1);
    const double t2 = 1.0 - std::sqrt(s2e / a2);
    const double t3 = t1 + t2 + std::sqrt(s2e / a3) - 1.0;
    for (int k = 1; k <= K; ++k)
      z[Z(k)] = run.x[r * Z(K) + Z(k) - 1] - t1 * run.gx[Z(g) * Z(K) + Z(k) - 1] -
                t2 * run.px[Z(t) * Z(K) + Z(k) - 1] + t3 * run.mean[Z(k)];
    // The constant has to go through the same transformation as the regressors. The expression
    // reduces to sqrt(s2e / a3), 0.204 in the example above, so it varies with group and period
    // size in an unbalanced panel.
    z[Z(P)] = 1.0 + t3 - t1 - t2;
    const double ys = run.yv[r] - t1 * run.gy[Z(g)] - t2 * run.py[Z(t)] + t3 * run.ybar;
    const double w = run.w[r];
    for (int i = 1; i <= P; ++i) {
      xy[Z(i)] += w * z[Z(i)] * ys;
      // Only the lower triangle is summed; the products below read the inverse as a full square.
      for (int j = 1; j <= i; ++j) A[Z(i - 1) * Z(P) + Z(j)] += w * z[Z(i)] * z[Z(j)];
    }
  }
  if (!InvertLowerSummedMatrix(A, P)) return false;
  std::vector<double> b(Z(P) + 1, 0.0), V(Z(P) * Z(P) + 1, 0.0);
  for (int i = 1; i <= P; ++i)
    for (int j = 1; j <= P; ++j) b[Z(i)] += A[Z(i - 1) * Z(P) + Z(j)] * xy[Z(j)];
  // The transformed disturbance has variance s2e, so that is the scale of the inverse.
  for (int i = 1; i <= P * P; ++i) V[Z(i)] = s2e * A[Z(i)];
  const auto [ss, r2] = FitUntransformedData(run, b);
  // Hausman: the two-way fixed-effects slopes against these.
  std::vector<double> D(Z(K) * Z(K) + 1, 0.0);
  // The constant is left out of the comparison. Being last in V, it drops out by stopping at K,
  // but V is still addressed with row length P while fe2_V and D use K.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j)
      D[Z(i - 1) * Z(K) + Z(j)] = run.fe2_V[Z(i - 1) * Z(K) + Z(j)] - V[Z(i - 1) * Z(P) + Z(j)];
  const bool nonpd = !InvertPanelMatrix(D, K);
  double H = 0.0;
  if (!nonpd)
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j)
        H += (b[Z(i)] - run.fe2_b[Z(i)]) * D[Z(i - 1) * Z(K) + Z(j)] * (b[Z(j)] - run.fe2_b[Z(j)]);
  double p_h = 1.0;
  // The probability stays 1 when H was not computed or is not positive.
  if (H > 0.0) ChiSquaredProbability(K, H, p_h);

  // The box.
  DrawBoxFrame(12, 60);
  const char* component = "(A12,A6,A10,'    =',F14.6)";
  const std::string blanks(12, ' '), suffix(10, ' ');
  AddPanelBoxRow("Random Effects Model: v(i,t) = e(i,t)+u(i)+w(t)");
  AddPanelBoxRow(recio::FormatLine(component, {"Estimates:  ", "Var[e]", suffix, s2e}));
  AddPanelBoxRow(
      recio::FormatLine(component, {blanks, "SD.[e]", suffix, std::sqrt(std::max(s2e, 0.0))}));
  AddPanelBoxRow(recio::FormatLine(component, {blanks, "Var[u]", suffix, s2u}));
  AddPanelBoxRow(
      recio::FormatLine(component, {blanks, "SD.[u]", suffix, std::sqrt(std::max(s2u, 0.0))}));
  AddPanelBoxRow(
      recio::FormatLine("(12X,'Corr[v(',A10,')] =',F14.6)", {"i,t),v(i,s", s2u / (s2u + s2e)}));
  AddPanelBoxRow(recio::FormatLine("(12X,A6,14X,'=',F14.6)", {"Var[w]", s2w}));
  AddPanelBoxRow(
      recio::FormatLine("(12X,'Corr[v(',A10,')] =',F14.6)", {"i,t),v(j,t", s2w / (s2w + s2e)}));
  AddPanelBoxRow(recio::FormatLine("(6X,A20,2X,F19.6)", {"Sum of Squares", ss}));
  AddPanelBoxRow(recio::FormatLine("(6X,A20,2X,F19.6)", {"R-squared", r2}));
  AddPanelBoxRow(method == 0 ? "Estimates of Var[e] and Var[u] user provided"
                             : "Variances computed using OLS and LSDV with d.f.");
  if (nonpd) {
    AddPanelBoxRow("NonPD CovMat(bFE - bRE). Cannot compute H stat.");
  } else {
    AddPanelBoxRow(recio::FormatLine("(A38,F9.2)", {"Fixed vs. Random Effects (Hausman)  =", H}));
    AddPanelBoxRow(
        recio::FormatLine("('[',I2,' degrees of freedom, prob. value =',F9.6,']')", {K, p_h}));
    AddPanelBoxRow("[High (low) values of H favor F.E.(R.E.) model]");
  }
  if (method == 0) AddPanelBoxRow("Variance components given in REGRESS command.");
  CloseBoxedTable();
  FlushPageBuffer();
  ClearPageBuffer();

  // Posting.
  EstimationResult result;
  FillRandomEffectsResult(run, b, V, s2e, s2u, s2w, result);
  result.scalars = {{kScalarRsqrd, r2, ""},
                    {kScalarSumsqdev, ss, ""},
                    {kScalarSsqrd, s2e, ""},
                    {kScalarLmda, s2w, "SSQRDW"},
                    {kScalarTheta, s2u, ""}};
  const bool published = PublishEstimates(result);
  int err = 0;
  SetScalarByName(EngineName("S2E"), s2e, err);
  SetScalarByName(EngineName("S2U"), s2u, err);
  SetScalarByName(EngineName("LMSTAT"), lm, err);
  // The named scalars above are set whether or not the estimates were published; the predictions
  // and NGROUP need a successful publication.
  if (!published) return true;
  // The last argument is the variance of the whole disturbance, e + u + w.
  StoreRandomEffectsPredictions(run, b.data(), V.data(), P, s2w + s2u + s2e);
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, err);
  return true;
}

}  // namespace tbk
