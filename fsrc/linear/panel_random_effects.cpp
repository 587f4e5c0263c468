// The one-way random-effects model of the panel regression (see panel_run.h), estimated after
// the fixed-effects model: y(i,t) = b'x(i,t) + e(i,t) + u(i).
//   variance components (LSDV and pooled s2; group means; no d.f. corrections) with their
//   trace lines -> partial demeaning with theta(i) = 1 - sqrt(Var[e] / (T(i) Var[u] + Var[e]))
//   (;Het=G: Var[e] replaced by each group's own within-residual variance)
//   -> FGLS b and V -> fit on the raw data -> optional cluster correction -> Hausman test ->
//   results box -> posting -> stored results (S2E, S2U, B, VARB, NGROUP, the ;Table store)
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// EstimateComponents records this code in pending_error, and FitOneWayRandomEffects stops on it
// only for supplied components (method 0). Estimated components that carry it go on to the fit.
constexpr int kNoPositiveComponentError = 249;
// Above this many groups a groupwise request is not carried out: f.groupwise stays false and
// group_ve keeps the common Var[e] for each group.
constexpr int kMostGroupwiseGroups = 20000;

// sum T(i) (ybar(i) - c'xbar(i) - c0)^2 / (sum T - K - 1) for coefficients c (1..K, constant
// K+1).
double GroupMeansFit(const PanelRun& run, const std::vector<double>& c) {
  // T here is gw, the group's sum of scaled weights, so the divisor is a weighted observation
  // count and not the number of groups. With three groups of weight 5 and K = 1 it is 15 - 2 = 13.
  // The total must exceed K + 1 for the result to be a usable variance.
  const int K = run.K;
  double ss = 0.0, total = 0.0;
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    double d = run.gy[Z(g)] - c[Z(K) + 1];
    for (int k = 1; k <= K; ++k) d -= c[Z(k)] * run.gx[Z(g) * Z(K) + Z(k) - 1];
    const double T = run.gw[Z(g)];
    ss += T * d * d;
    total += T;
  }
  return ss / (total - K - 1.0);
}

// The between-groups regression of ybar(i) on xbar(i) and a constant, weighted by the group
// sizes; false when it cannot be computed (too few groups or collinear means).
bool BetweenGroupsRegression(const PanelRun& run, std::vector<double>& c) {
  const int K = run.K;
  const int P = K + 1;
  // P coefficients fitted to P means leave no residual, and fewer means leave them undetermined.
  // With K = 3 at least five groups with data are needed.
  if (run.groups_with_data <= P) return false;
  std::vector<double> A(Z(P) * Z(P) + 1, 0.0), r(Z(P) + 1, 0.0), z(Z(P) + 1, 0.0);
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    for (int k = 1; k <= K; ++k) z[Z(k)] = run.gx[Z(g) * Z(K) + Z(k) - 1];
    z[Z(P)] = 1.0;
    const double T = run.gw[Z(g)];
    for (int i = 1; i <= P; ++i) {
      r[Z(i)] += T * z[Z(i)] * run.gy[Z(g)];
      // The full square is summed here, not just the lower triangle, because InvertPanelMatrix is
      // called directly and does no mirroring of its own.
      for (int j = 1; j <= P; ++j) A[Z(i - 1) * Z(P) + Z(j)] += T * z[Z(i)] * z[Z(j)];
    }
  }
  // A becomes its inverse in place. InvertLowerSummedMatrix would report an error and set the exit
  // code on failure, whereas here a failure is an ordinary outcome: the callers fall back on the
  // pooled coefficients.
  if (!InvertPanelMatrix(A, P)) return false;
  c.assign(Z(P) + 1, 0.0);
  for (int i = 1; i <= P; ++i)
    for (int j = 1; j <= P; ++j) c[Z(i)] += A[Z(i - 1) * Z(P) + Z(j)] * r[Z(j)];
  return true;
}

// The result of EstimateComponents as found, so vu may be zero or negative. The values the fit
// works with are adjusted copies in RandomEffectsFit.
struct Components {
  double ve = 0.0, vu = 0.0;
  // Indexes kMethod in WriteRandomEffectsBox: 0 supplied, 1 OLS and LSDV with degrees of freedom,
  // 2 group means, 3 no degrees of freedom corrections. A new method needs a text there.
  int method = 1;
  int pending_error = 0;
};

// The variance components by the fixed sequence of methods, each writing its trace lines.
Components EstimateComponents(const PanelRun& run) {
  // The methods run from the preferred one down, and the first that yields acceptable values
  // returns. The pooled and fixed-effects results (pooled_b, pooled_s2, pooled_ee, fe_s2, fe_ee)
  // must already be in run.
  Components c;
  const double n = run.nreg;
  if (run.given_components) {
    c.ve = run.given_ve;
    c.vu = run.given_vu;
    c.method = 0;
    TracePanelLine(
        recio::FormatLine("('Values s2e,s2u=',2F12.6,' supplied with ;VAR=values')", {c.ve, c.vu}));
    // Written as a negated test so that a NaN is rejected together with zero and negative values.
    if (!(c.ve > 0.0 && c.vu > 0.0)) {
      TracePanelLine(";VAR=list does not provide two positive values");
      c.pending_error = kNoPositiveComponentError;
    }
    return c;
  }
  TracePanelLine("Estimating variance components for random effects model.");
  TracePanelLine("FEM was computed. Using LSDV and OLS to get V[e] & V[u].");
  c.ve = run.fe_s2;
  // The pooled variance estimates Var[e] + Var[u], so the LSDV variance is taken off. A pooled 5.0
  // and an LSDV 3.2 give Var[u] = 1.8; a pooled 3.0 would give -0.2 and send control to the group
  // means method.
  c.vu = run.pooled_s2 - c.ve;
  if (c.vu > 0.0) {
    TracePanelLine("OLS & LSDV with d.f. provide both estimates > 0.");
    return c;
  }
  TracePanelLine("Estimators based on OLS & FEM are not > 0. Trying others.");
  c.method = 2;
  // Q is the average of 1/T(i) over the groups that count, the share of Var[e] left in the
  // variance of a group mean. Groups of weight 2 and 4 give (0.5 + 0.25) / 2 = 0.375.
  double q = 0.0;
  for (int g = 0; g < run.N; ++g)
    if (run.Counts(g)) q += 1.0 / (run.groups_with_data * run.gw[Z(g)]);
  TracePanelLine("Random Effects Model: v(i,t) = e(i,t) + u(i)");
  TracePanelLine("Estimating Var[u] + Q * Var[e] with Q=[1/N]Sum(i)[1/T(i)]");
  TracePanelLine(recio::FormatLine("('Q = ',F12.4,'. (Note, in a balanced sample, Q=1/T)')", {q}));
  TracePanelLine("Uses sum of squared deviations (ybar(i) - b* xbar(i))^2/(N-K-1)");
  TracePanelLine("2 Ests. of b available are group means regression and OLS");
  const double ee2 = GroupMeansFit(run, run.pooled_b);
  std::vector<double> cm;
  // EE1 starts equal to EE2, so that when the between regression fails the two compare equal and
  // the loop below makes a single pass.
  double ee1 = ee2;
  if (BetweenGroupsRegression(run, cm))
    ee1 = GroupMeansFit(run, cm);
  else
    TracePanelLine("Group means regression could not be computed. Only OLS is used.");
  if (ee1 != ee2)
    TracePanelLine(
        recio::FormatLine("('EE1 uses GROUP MEANS=',D14.6,', EE2 uses OLS=',D14.6)", {ee1, ee2}));
  else
    TracePanelLine(
        recio::FormatLine("('EE1=EE2, based on means and OLS coefficients=',D14.6)", {ee1}));
  // True once EE2 is the value in use, which limits the loop to two passes. If EE1 equals EE2 from
  // the start, a second pass would only repeat the first.
  bool replaced = ee1 == ee2;
  for (;;) {
    TracePanelLine("Trying LSDV residual variance to estimate Var[e].");
    c.ve = run.fe_s2;
    TracePanelLine("Trying to estimate Var[u] with EE1 - Q * Var[e]");
    // The group means variance estimates Var[u] + Q Var[e], hence the subtraction. With EE1 = 0.7,
    // Q = 0.2 and Var[e] = 4 the first pass gives -0.1; a second pass with EE2 = 0.9 gives 0.1 and
    // is accepted.
    c.vu = ee1 - q * c.ve;
    TracePanelLine(
        recio::FormatLine("('Current estimates: Var[e]=',D14.6,', Var[u]=',D14.6)", {c.ve, c.vu}));
    if (c.ve > 0.0 && c.vu > 0.0) return c;
    TracePanelLine("Attempting fixup for nonpositive estimate");
    if (replaced) break;
    // The between regression minimises the same weighted sum of squares that GroupMeansFit
    // computes, with the same divisor. EE2 is therefore not below EE1 apart from rounding, and the
    // swap can only raise Var[u].
    ee1 = ee2;
    replaced = true;
    TracePanelLine("Replacing EE1 with EE2 and trying again.");
  }
  TracePanelLine("No group means estimator available for fixup.");
  if (c.ve <= 0.0)
    TracePanelLine(recio::FormatLine(
        "(A20,A32,F12.3)", {"Var. est. < 0. If Va", "r[e]<0 use FIXED EFFECTS.  Found", c.ve}));
  if (c.vu <= 0.0)
    TracePanelLine(recio::FormatLine(
        "(A20,A32,F12.3)", {"Var. est. < 0. If Va", "r[u]<0 use least squares.  Found", c.vu}));
  TracePanelLine("No positive consistent estimators could be found.");
  if (c.ve <= 0.0) TracePanelLine("No positive estimate of Var[e] was found.");
  // Set before the last method is tried and not cleared if that method succeeds. The caller
  // ignores it for method 3 and judges the signs of ve and vu instead.
  c.pending_error = kNoPositiveComponentError;
  c.method = 3;
  TracePanelLine("Estimated V[u]=s2ols - s2dv < 0. Try w/o deg.freedom.");
  // Both sums of squares are divided by the same n, so the difference no longer depends on their
  // unequal degrees of freedom. With n = 100, a pooled e'e of 520 and an LSDV e'e of 500 give 5.2
  // - 5.0 = 0.2. The result is returned whatever its sign.
  c.ve = run.fe_ee / n;
  c.vu = run.pooled_ee / n - c.ve;
  if (c.vu > 0.0) TracePanelLine("Lg. sample version using 1/Nobs is > 0. Continuing.");
  return c;
}

// The work of one random-effects fit.
struct RandomEffectsFit {
  // The components as estimated, kept for the box and the posted scalars. The ve and vu below
  // differ from them when the fit falls back on the pooled estimator.
  Components comp;
  bool pooled_fallback = false;  // no positive Var[u]: theta = 0, the pooled estimator
  double ve = 0.0, vu = 0.0;     // the components the fit uses
  bool groupwise = false;        // ;Het=G: each group's own Var[e]
  // Has an entry for each group, filled with the common ve before EstimateGroupVariances replaces
  // some of them. FitByPartialDemeaning reads it in both cases.
  std::vector<double> group_ve;  // per group (0-based)
  // Set by FitByPartialDemeaning and read again by QuasiDemeaned and the cluster correction, which
  // therefore must come later. A group that does not count keeps 0.
  std::vector<double> theta;     // per group (0-based)
  // (X*'X*)^-1 (P x P by rows, 1-based), the coefficients (constant last) and V.
  std::vector<double> A, b, V;
  double ss = 0.0, r2 = 0.0;  // the fit on the untransformed data
  bool nonpd = false;         // V_FE - V_RE not positive definite: no Hausman statistic
  // The probabilities stay at 1 when their statistic is not positive or could not be computed.
  double H = 0.0, p_lm = 1.0, p_h = 1.0;
};

// Groupwise heteroscedasticity (;Het=G, not with ;MLE, up to 20,000 groups): the disturbance
// variance of group g from its within residuals, s2(g) = sum r^2 / max(1, T - K/N - 1),
// r = (y - ybar(g)) - b_FE'(x - xbar(g)). A group whose residuals give no variance (one
// observation, or a perfect fit) keeps Var[e].
void EstimateGroupVariances(const PanelRun& run, RandomEffectsFit& f) {
  // Needs the fixed-effects slopes in fe_b and group_ve already filled with the common variance,
  // because groups skipped below are left as they are.
  const int K = run.K;
  const std::size_t rows = run.yv.size();
  std::vector<double>& group_ve = f.group_ve;
  std::vector<double> ss_g(Z(run.N), 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    const int g = run.group[i];
    double r = run.yv[i] - run.gy[Z(g)];
    for (int k = 1; k <= K; ++k)
      r -= run.fe_b[Z(k)] * (run.x[i * Z(K) + Z(k) - 1] - run.gx[Z(g) * Z(K) + Z(k) - 1]);
    ss_g[Z(g)] += r * r;
  }
  // The K slopes are shared by the whole panel, so each group is charged K/N of a degree of
  // freedom for them, besides one for its own mean. N counts empty groups too.
  const double per_group = static_cast<double>(K) / static_cast<double>(run.N);
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    // With K = 2, N = 10 and T = 5 the divisor is 5 - 0.2 - 1 = 3.8. For T = 1 it would be -0.2,
    // and the floor of 1 keeps the division from turning the sign.
    const double s2 = ss_g[Z(g)] / std::max(1.0, run.gw[Z(g)] - per_group - 1.0);
    if (s2 > 0.0) group_ve[Z(g)] = s2;
  }
}

// The quasi-demeaned regressors of observation i into z (the constant 1 - theta(i) last).
void QuasiDemeaned(const PanelRun& run, const RandomEffectsFit& f, std::size_t i,
                   std::vector<double>& z) {
  // Used for both the fit and the cluster scores, so the two see the same transformed data. It
  // overwrites z[1..P] in full, which lets callers reuse one vector. With theta = 0 the row is the
  // raw data and a constant of 1; as theta nears 1 it approaches the within deviations and the
  // constant vanishes.
  const int K = run.K;
  const int P = K + 1;
  const int g = run.group[i];
  const double t = f.theta[Z(g)];
  for (int k = 1; k <= K; ++k)
    z[Z(k)] = run.x[i * Z(K) + Z(k) - 1] - t * run.gx[Z(g) * Z(K) + Z(k) - 1];
  z[Z(P)] = 1.0 - t;
}

// FGLS by partial demeaning: b and V = Var[e] (X*'X*)^-1. false after error 131 (collinear
// regressors).
bool FitByPartialDemeaning(const PanelRun& run, RandomEffectsFit& f) {
  const int K = run.K;
  const int P = K + 1;
  const std::size_t rows = run.yv.size();
  std::vector<double>& theta = f.theta;
  theta.assign(Z(run.N), 0.0);
  for (int g = 0; g < run.N; ++g) {
    const double v = f.group_ve[Z(g)];
    // With v = 1, Var[u] = 0.5 and T = 6 this is 1 - sqrt(1 / 4) = 0.5. A Var[u] of 0 makes the
    // ratio 1 and theta 0, which is how the pooled fallback works without a separate path. A
    // larger group gets a larger theta.
    if (run.Counts(g)) theta[Z(g)] = 1.0 - std::sqrt(v / (run.gw[Z(g)] * f.vu + v));
  }
  std::vector<double>& A = f.A;
  A.assign(Z(P) * Z(P) + 1, 0.0);
  std::vector<double> r(Z(P) + 1, 0.0), z(Z(P) + 1, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    const int g = run.group[i];
    const double t = theta[Z(g)];
    QuasiDemeaned(run, f, i, z);
    const double ys = run.yv[i] - t * run.gy[Z(g)];
    const double w = run.w[i];
    for (int a = 1; a <= P; ++a) {
      r[Z(a)] += w * z[Z(a)] * ys;
      // Only the lower triangle is summed; InvertLowerSummedMatrix copies it to the upper one
      // before inverting.
      for (int b = 1; b <= a; ++b) A[Z(a - 1) * Z(P) + Z(b)] += w * z[Z(a)] * z[Z(b)];
    }
  }
  // The error report and the exit code are already dealt with inside the call, so callers just
  // pass the false on. From here on A holds the inverse.
  if (!InvertLowerSummedMatrix(A, P)) return false;
  std::vector<double>& b = f.b;
  std::vector<double>& V = f.V;
  b.assign(Z(P) + 1, 0.0);
  V.assign(Z(P) * Z(P) + 1, 0.0);
  for (int a = 1; a <= P; ++a)
    for (int c = 1; c <= P; ++c) b[Z(a)] += A[Z(a - 1) * Z(P) + Z(c)] * r[Z(c)];
  for (int i = 1; i <= P * P; ++i) V[Z(i)] = f.ve * A[Z(i)];
  return true;
}

// The cluster correction: V = B M B, B = (X*'X*)^-1, M the sum over groups of s(g)s(g)',
// s(g) = sum of x*(i,t) e*(i,t) on the quasi-demeaned data with its constant 1 - theta(i).
void ClusterCorrectRandomEffectsCovariance(const PanelRun& run, RandomEffectsFit& f) {
  // Rebuilds the residuals on the transformed data from f.b, f.theta and f.A, so it must follow
  // FitByPartialDemeaning. It overwrites V and leaves A alone. No finite-sample factor is applied
  // here, while the pooled correction multiplies by one.
  const int K = run.K;
  const int P = K + 1;
  const std::size_t rows = run.yv.size();
  const std::vector<double>& A = f.A;
  const std::vector<double>& b = f.b;
  std::vector<double>& V = f.V;
  std::vector<double> z(Z(P) + 1, 0.0);
  std::vector<double> h(Z(run.N) * Z(P), 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    const int g = run.group[i];
    const double t = f.theta[Z(g)];
    QuasiDemeaned(run, f, i, z);
    double es = run.yv[i] - t * run.gy[Z(g)];
    for (int k = 1; k <= P; ++k) es -= b[Z(k)] * z[Z(k)];
    const std::size_t base = Z(g) * Z(P);
    // Scores are added up over the group before any product is formed, so that correlation within
    // the group is kept. Two scores of 2 and -1 contribute (2 - 1)^2 = 1 to M, not 4 + 1 = 5.
    for (int k = 1; k <= P; ++k) h[base + Z(k) - 1] += run.w[i] * es * z[Z(k)];
  }
  std::vector<double> M(Z(P) * Z(P) + 1, 0.0), AM(Z(P) * Z(P) + 1, 0.0);
  for (int g = 0; g < run.N; ++g)
    for (int a = 1; a <= P; ++a)
      for (int c = 1; c <= P; ++c)
        M[Z(a - 1) * Z(P) + Z(c)] += h[Z(g) * Z(P) + Z(a) - 1] * h[Z(g) * Z(P) + Z(c) - 1];
  // The triple product is done in two steps through AM, since V cannot hold the intermediate
  // result while its own entries are still being computed.
  for (int a = 1; a <= P; ++a)
    for (int c = 1; c <= P; ++c) {
      double v = 0.0;
      for (int l = 1; l <= P; ++l) v += A[Z(a - 1) * Z(P) + Z(l)] * M[Z(l - 1) * Z(P) + Z(c)];
      AM[Z(a - 1) * Z(P) + Z(c)] = v;
    }
  for (int a = 1; a <= P; ++a)
    for (int c = 1; c <= P; ++c) {
      double v = 0.0;
      for (int l = 1; l <= P; ++l) v += AM[Z(a - 1) * Z(P) + Z(l)] * A[Z(l - 1) * Z(P) + Z(c)];
      V[Z(a - 1) * Z(P) + Z(c)] = v;
    }
}

// The Hausman test on the K slopes: H = d'(V_FE - V_RE)^-1 d, d = b_RE - b_FE, and the
// probability values of H and of the LM statistic.
void TestFixedAgainstRandom(const PanelRun& run, RandomEffectsFit& f) {
  const int K = run.K;
  const int P = K + 1;
  const std::vector<double>& b = f.b;
  // The two covariances have different row lengths: fe_V is K x K, while V is P x P with the
  // constant in its last row and column. The constant takes no part in the test.
  std::vector<double> D(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j)
      D[Z(i - 1) * Z(K) + Z(j)] = run.fe_V[Z(i - 1) * Z(K) + Z(j)] - f.V[Z(i - 1) * Z(P) + Z(j)];
  // D is inverted in place. A failed inversion leaves H at 0 and p_h at 1, and the box prints a
  // note instead of the statistic.
  f.nonpd = !InvertPanelMatrix(D, K);
  double H = 0.0;
  if (!f.nonpd)
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j)
        H += (b[Z(i)] - run.fe_b[Z(i)]) * D[Z(i - 1) * Z(K) + Z(j)] * (b[Z(j)] - run.fe_b[Z(j)]);
  f.H = H;
  if (run.lm_bp > 0.0) ChiSquaredProbability(1, run.lm_bp, f.p_lm);
  // The degrees of freedom are the K slopes compared. H can come out zero or negative, and then
  // the probability keeps its initial 1.
  if (H > 0.0) ChiSquaredProbability(K, H, f.p_h);
}

// The box of the components, the fit and the tests.
void WriteRandomEffectsBox(const PanelRun& run, const RandomEffectsFit& f) {
  // Shows the components as estimated, not the adjusted ones in f, so a negative Var[u] stays
  // visible next to the fallback note.
  const int K = run.K;
  const Components& comp = f.comp;
  DrawBoxFrame(12, 52);
  const char* component = "(A12,A6,A10,'    =',F14.6)";
  const std::string blanks(12, ' '), suffix(10, ' ');
  AddPanelBoxRow("Random Effects Model: v(i,t)    = e(i,t) + u(i)");
  AddPanelBoxRow(recio::FormatLine(component, {"Estimates:  ", "Var[e]", suffix, comp.ve}));
  AddPanelBoxRow(recio::FormatLine(component, {blanks, "SD.[e]", suffix, std::sqrt(comp.ve)}));
  AddPanelBoxRow(recio::FormatLine(component, {blanks, "Var[u]", suffix, comp.vu}));
  // The variance row above may be negative, so the square root is taken of at least 0 and the
  // standard deviation then prints as zero.
  AddPanelBoxRow(
      recio::FormatLine(component, {blanks, "SD.[u]", suffix, std::sqrt(std::max(comp.vu, 0.0))}));
  // The correlation of two disturbances of the same group: Var[u] = 1.8 and Var[e] = 3.2 give 1.8
  // / 5.0 = 0.36.
  AddPanelBoxRow(recio::FormatLine("(12X,'Corr[v(',A10,')] =',F14.6)",
                                   {"i,t),v(i,s", comp.vu / (comp.vu + comp.ve)}));
  AddPanelBoxRow(recio::FormatLine("(6X,A20,2X,F19.6)", {"Sum of Squares", f.ss}));
  AddPanelBoxRow(recio::FormatLine("(6X,A20,2X,F19.6)", {"R-squared", f.r2}));
  if (run.random_robust != 0) AddPanelBoxRow("Robust cluster corrected covariance matrix used");
  static const char* const kMethod[] = {"Estimates of Var[e] and Var[u] user provided",
                                        "Variances computed using OLS and LSDV with d.f.",
                                        "Variances computed using OLS and group means",
                                        "Variances computed using no d.f. corrections."};
  AddPanelBoxRow(kMethod[comp.method]);
  if (f.pooled_fallback) AddPanelBoxRow("Var[u] <= 0: theta = 0, the pooled OLS estimator.");
  AddPanelBoxRow(
      recio::FormatLine("(A38,F9.2)", {"Lagrange Multiplier Test vs. RE Model:", run.lm_bp}));
  AddPanelBoxRow(
      recio::FormatLine("('[',I2,' degrees of freedom, prob. value =',F9.6,']')", {1, f.p_lm}));
  AddPanelBoxRow("(High values of LM favor FEM/REM over CR model)");
  AddPanelBoxRow(recio::FormatLine("('Baltagi-Li form of LM Statistic =',F14.2)", {run.lm_bl}));
  if (f.nonpd) {
    AddPanelBoxRow("NonPD CovMat(bFE - bRE). Cannot compute H stat.");
  } else {
    AddPanelBoxRow(recio::FormatLine("(A38,F9.2)", {"Fixed vs. Random Effects (Hausman)  =", f.H}));
    AddPanelBoxRow(
        recio::FormatLine("('[',I2,' degrees of freedom, prob. value =',F9.6,']')", {K, f.p_h}));
    AddPanelBoxRow("[High (low) values of H favor F.E.(R.E.) model]");
  }
  if (f.groupwise) {
    AddPanelBoxRow("Var[e] above is an average. Groupwise");
    AddPanelBoxRow("heteroscedasticity model was estimated.");
  }
  if (comp.method == 0) AddPanelBoxRow("Variance components given in REGRESS command.");
  CloseBoxedTable();
  FlushPageBuffer();
  ClearPageBuffer();
}

// Posting and the stored results, then the fit of a one-way model.
void PublishRandomEffects(const PanelRun& run, const RandomEffectsFit& f) {
  const int P = run.K + 1;
  const Components& comp = f.comp;
  const std::vector<double>& b = f.b;
  const std::vector<double>& V = f.V;
  EstimationResult result;
  // The 0.0 is the period component, which a one-way model does not have.
  FillRandomEffectsResult(run, b, V, comp.ve, comp.vu, 0.0, result);
  result.scalars = {{kScalarRsqrd, f.r2, ""},
                    {kScalarSumsqdev, f.ss, ""},
                    {kScalarLmda, comp.ve, "SSQRDE"},
                    {kScalarTheta, comp.vu, ""}};
  const bool published = PublishEstimates(result);
  int err = 0;
  // Set whether or not the estimates were published; the predictions and NGROUP below are skipped
  // when they were not.
  SetScalarByName(EngineName("S2E"), comp.ve, err);
  SetScalarByName(EngineName("S2U"), comp.vu, err);
  if (!published) return;
  // A one-way model with a period variable goes on to the two-way models, which predict.
  if (run.layout.period_variable <= 1)
    StoreRandomEffectsPredictions(run, b.data(), V.data(), P, comp.vu + comp.ve);
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, err);
}

}  // namespace

// The same choice of coefficients as EE1 in EstimateComponents, but without trace lines. pooled_b
// must be filled, since it is the fallback.
double GroupMeansResidualVariance(const PanelRun& run) {
  std::vector<double> c;
  if (BetweenGroupsRegression(run, c)) return GroupMeansFit(run, c);
  return GroupMeansFit(run, run.pooled_b);
}

// Runs after the pooled and fixed-effects fits, whose coefficients, covariances and variances it
// reads from run. The steps depend on their order: components, group variances, theta and slopes,
// covariance correction, test, box, posting. A false return means the error has been reported.
bool FitOneWayRandomEffects(PanelRun& run) {
  RandomEffectsFit f;
  // comp refers to f.comp, not to a temporary, so it stays valid as long as f does.
  const Components& comp = f.comp = EstimateComponents(run);
  if (comp.method == 0 && comp.pending_error != 0) {
    int err = 0;
    ReportError(comp.pending_error, err);
    SetExitCode(ExitCode::kSettingUp);
    return false;
  }
  // A last Var[u] <= 0 leaves no quasi-demeaning: the pooled estimator, with a note in the box.
  f.pooled_fallback = !(comp.vu > 0.0) || !(comp.ve > 0.0);
  // Zero Var[u] makes each theta zero. This happens also when only Var[e] failed, even if the
  // estimated Var[u] is positive.
  f.vu = f.pooled_fallback ? 0.0 : comp.vu;
  // A Var[e] that is not positive cannot scale V or enter theta, so the pooled variance takes its
  // place.
  f.ve = comp.ve > 0.0 ? comp.ve : run.pooled_s2;
  SetResultScalar(kScalarLmda, comp.ve);
  SetResultScalar(kScalarTheta, comp.vu);
  f.groupwise = run.white == -2 && !run.mle && run.N <= kMostGroupwiseGroups;
  // Filled for each group first, so that without ;Het=G, and for groups that give no variance of
  // their own, theta is computed from the common Var[e].
  f.group_ve.assign(Z(run.N), f.ve);
  if (f.groupwise) EstimateGroupVariances(run, f);
  if (!FitByPartialDemeaning(run, f)) return false;
  const UntransformedFit fit = FitUntransformedData(run, f.b);
  f.ss = fit.ss;
  f.r2 = fit.r2;
  // Comes before the test because TestFixedAgainstRandom reads f.V: with the correction on, the
  // Hausman statistic uses the corrected covariance.
  if (run.random_robust != 0) ClusterCorrectRandomEffectsCovariance(run, f);
  TestFixedAgainstRandom(run, f);
  WriteRandomEffectsBox(run, f);
  // What is kept in run are the components the fit used, after any fallback, not the raw estimates
  // shown in the box.
  run.re_b = f.b;
  run.re_ve = f.ve;
  run.re_vu = f.vu;
  // On this path the box is written and re_b, re_ve and re_vu are kept, but PublishRandomEffects
  // is not called, so S2E, S2U, NGROUP and the predictions are not set here.
  if (run.mle) {
    // The maximum likelihood estimates are posted instead.
    WriteResultsHeader(0);
    return true;
  }
  PublishRandomEffects(run, f);
  return true;
}

void StoreRandomEffectsPredictions(const PanelRun& run, const double* b, const double* V,
                                   int stride, double variance_sum) {
  // The list carries K regressors and the constant, hence K + 1 coefficients; stride is the row
  // length of V, which may exceed that.
  StorePanelLinearPredictions(run, run.list.data(), run.K + 1, b, V, stride, variance_sum);
}

bool PanelPredictionsRequested() {
  return KeepSlot(1) != 0 || KeepSlot(2) != 0 || ModelCommandSwitches.Word(kListSwitch) != 0;
}

void StorePanelSuppliedPredictions(const PanelRun& run, const std::vector<double>& fitted,
                                   const std::vector<double>& residual) {
  if (!PanelPredictionsRequested()) return;
  ModelVariableListRecord& L = ModelVariableList;
  const std::size_t n = Z(DataAreaShape.SampleCount);
  // Three blocks of n values, 1-based: y, fitted, residual. With n = 100, observation 7 goes to 7,
  // 107 and 207. Observations left out of the fit keep the missing value code in each block.
  std::vector<double> aux(3 * n + 1, MissingValueCode);
  for (std::size_t r = 0; r < run.yv.size(); ++r) {
    // fitted and residual are indexed by kept row, while the blocks are indexed by sample
    // position; ordinal translates between them.
    const std::size_t k = Z(run.ordinal[r]);
    aux[k] = run.yv[r];
    aux[n + k] = fitted[r];
    aux[2 * n + k] = residual[r];
  }
  // The guards need names: an unnamed temporary would be destroyed at the end of its own
  // statement, before the prediction call below.
  const RestoreOnExit y_word(L.lhs_count, run.y);
  const RestoreOnExit k_word(L.rhs_count, 0);
  const RestoreOnExit kind_word(L.instrument_count, kPredictSuppliedValues);
  const double none = 0.0;
  ComputePredictionsAndResiduals(run.list.data(), &none, aux.data());
}

void StorePanelLinearPredictions(const PanelRun& run, const int* list, int P, const double* b,
                                 const double* V, int stride, double variance_sum) {
  ModelVariableListRecord& L = ModelVariableList;
  // The leading P x P part of V is copied to a matrix with rows of exactly P, since the caller's
  // rows may be longer.
  std::vector<double> VP(Z(P * P) + 1, 0.0);
  const Mat1<double> vp(VP, P, P);
  const Mat1<const double> v(V, P, stride);
  for (int i = 1; i <= P; ++i)
    for (int j = 1; j <= P; ++j) vp(i, j) = v(i, j);
  const RestoreOnExit y_word(L.lhs_count, run.y);
  const RestoreOnExit k_word(L.rhs_count, P);
  const RestoreOnExit kind_word(L.instrument_count, kPredictLinearRegression);
  // The floor keeps a negative or zero variance sum from giving a NaN or a zero standard
  // deviation; the smallest value stored is 1e-5.
  PredictionParameters[1] = std::sqrt(std::max(variance_sum, 1e-10));
  ComputePredictionsAndResiduals(list, b, VP.data());
}

std::vector<double> CommaSeparatedNumbers(std::string_view value) {
  std::vector<double> v;
  const std::string text(value);
  std::size_t at = 0;
  // The test includes at == size so that a trailing comma yields one more, empty item and is
  // rejected. For "1,2" the position goes 0, 2, 4 and the loop ends with two numbers.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    const double x = std::strtod(item.c_str(), &end);
    // One bad item discards the whole list, so an empty result means malformed or empty input.
    // Since strtod skips leading blanks, "1, 2" is accepted, but a blank after a number, as in "1
    // ,2", is not.
    if (item.empty() || *end != '\0') return {};
    v.push_back(x);
    at = comma + 1;
  }
  return v;
}

UntransformedFit FitUntransformedData(const PanelRun& run, const std::vector<double>& b) {
  const int K = run.K;
  const int P = K + 1;
  const std::size_t rows = run.yv.size();
  std::vector<double> e(rows, 0.0);
  double ss = 0.0, se = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    double v = run.yv[i] - b[Z(P)];
    for (int k = 1; k <= K; ++k) v -= b[Z(k)] * run.x[i * Z(K) + Z(k) - 1];
    e[i] = v;
    ss += v * v;
    se += v;
    sy += run.yv[i];
  }
  // Plain row count: the sums in this function take no account of the weights.
  const double m = static_cast<double>(rows);
  double vare = 0.0, vary = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    // Residuals from the random-effects coefficients need not average zero on the raw data, so
    // they are centred here, while ss is not.
    vare += (e[i] - se / m) * (e[i] - se / m);
    vary += (run.yv[i] - sy / m) * (run.yv[i] - sy / m);
  }
  // Residuals 1, 1 with y = 1, 3 give ss = 2 but R-squared = 1, as a constant shift has no
  // variance. The figure can be negative for a poor fit, and is set to 0 when y does not vary.
  return {ss, vary > 0.0 ? 1.0 - vare / vary : 0.0};
}

void FillPanelListResult(const PanelRun& run, const std::vector<double>& b,
                         const std::vector<double>& V, int P, const char* prefix1,
                         EstimationResult& result) {
  // b and V are 1-based with P coefficients, V by rows of P, and run.list must hold a code for
  // each of the P positions, the constant included.
  result.b = b;
  result.V = V;
  result.codes = run.list;
  result.aux = run.mean;
  result.form = CovarianceForm::kUnclustered;
  result.least_squares = true;
  // The set-up reads one value past the coefficients (b[P + 1]).
  result.partials = LinearFunctionPartials(b, V, run.list, P);
  result.stored.b = b;
  result.stored.V = V;
  result.labels.names.assign(Z(P) + 1, EngineName());
  for (int i = 1; i <= P; ++i) GetVariableName(run.list[Z(i)], result.labels.names[Z(i)]);
  result.labels.prefix1 = prefix1;
}

void FillRandomEffectsResult(const PanelRun& run, const std::vector<double>& b,
                             const std::vector<double>& V, double s2e, double s2u, double s2w,
                             EstimationResult& result) {
  FillPanelListResult(run, b, V, run.K + 1, "b", result);
  result.table_entry.label = "RndmFcts";
  // Variances that are not positive are shown as a standard deviation of 0, so callers may pass
  // raw components.
  result.table_entry.statistics = {{"S.D.[e]", std::sqrt(std::max(s2e, 0.0))},
                                   {"S.D.[u]", std::sqrt(std::max(s2u, 0.0))},
                                   {"S.D.[w]", std::sqrt(std::max(s2w, 0.0))}};
}

}  // namespace tbk
