// SWITCHING (see switching_regression.h).
#include "fsrc/limited/switching_regression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/limited/equation_least_squares.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/scaled_score_steps.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits two regressions of which the observed outcome is the minimum or the maximum, by maximum
// likelihood. The command's lists are read into a SwitchingSample, least squares per regime gives
// the start values, and the search calls back into the per-observation likelihood through the
// registered criterion. The start fits must come before the search, and the search before the
// covariance, the cluster sums and the published results. The steps share one parameter layout,
// (b1, b0, [rho], s1, s0), numbered from 1, so a change to it touches the likelihood, the start
// values, the labels and the partial effects together.
constexpr int kParameterLimit = 150;
constexpr int kPageLines = 50;
// The lines of a least-squares box, for the page logic before the second fit.
constexpr int kBoxLines = 12;

// What the two regimes share at one observation.
struct RegimeTerms {
  // e1 and e0 are the signed standardized residuals, r = 1/sqrt(1 - rho^2) and C = r^2 rho, the
  // factor that comes from differentiating r with respect to rho.
  double e1 = 0.0, e0 = 0.0, rho = 0.0, r = 1.0, C = 0.0;
  // P is a regime's likelihood term, Q its derivative with respect to its own normal-probability
  // argument times r, and lambda the density over the probability at that argument. The joint form
  // uses P and Q, the separated form P and lambda.
  double P1 = 0.0, P0 = 0.0, Q1 = 0.0, Q0 = 0.0, lambda1 = 0.0, lambda0 = 0.0;
};

// The standard normal density at z bounded as NormalCdfPdfMills bounds it.
double ClampedDensity(double z) {
  constexpr double kInverseRootTwoPi = 0.3989422804014327;
  // Beyond the limits the density keeps the value it has at the limit, so the numerator of lambda
  // stays on the same footing as the bounded probability beneath it.
  const double x = std::clamp(z, kNormalLowerLimit, kNormalUpperLimit);
  return kInverseRootTwoPi * std::exp(-0.5 * x * x);
}

// Needs s1 and s0 positive and |rho| < 1; the criterion routine refuses other values before coming
// here.
RegimeTerms Regimes(double e1, double e0, double s1, double s0, double rho) {
  RegimeTerms t;
  t.e1 = e1;
  t.e0 = e0;
  t.rho = rho;
  t.r = 1.0 / std::sqrt(1.0 - rho * rho);
  t.C = t.r * t.r * rho;
  const double f1 = ClampedDensity(-e1) / s1, f0 = ClampedDensity(-e0) / s0;
  // The argument of the other regime's probability given this one's residual. With rho = 0, r is 1
  // and a1 is just -e0: the chance that y*_0 lies beyond the observed y does not depend on e1.
  const double a1 = t.r * (rho * e1 - e0), a0 = t.r * (rho * e0 - e1);
  const double phi1 = ClampedDensity(a1), phi0 = ClampedDensity(a0);
  double unused = 0.0, l0 = 0.0, l1 = 0.0;
  // Just the returned probability is used; the density and the two ratios handed back are dropped,
  // lambda being formed below from ClampedDensity.
  const double Phi1 = NormalCdfPdfMills(a1, unused, l0, l1);
  const double Phi0 = NormalCdfPdfMills(a0, unused, l0, l1);
  t.lambda1 = phi1 / Phi1;
  t.lambda0 = phi0 / Phi0;
  t.P1 = f1 * Phi1;
  t.P0 = f0 * Phi0;
  t.Q1 = f1 * t.r * phi1;
  t.Q0 = f0 * t.r * phi0;
  return t;
}

// The derivatives of -ln L in the two indices' coefficients (per unit of x, before the sign
// and the regressor), rho, s1 and s0.
struct RegimeScores {
  // L is the likelihood itself, not its logarithm; the caller takes the log.
  double L = 0.0, b1 = 0.0, b0 = 0.0, rho = 0.0, s1 = 0.0, s0 = 0.0;
};

// Chain rule through e1 and e0, with the regressor and the sign of the minimum or maximum left to
// the caller. Both regimes' parameters get a derivative even when d names the regime, since the
// other regime's residual enters through the normal probability.
RegimeScores Scores(const RegimeTerms& t, bool separated, double d, double s1, double s0) {
  const double e1 = t.e1, e0 = t.e0, rho = t.rho, r = t.r, C = t.C;
  RegimeScores g;
  if (!separated) {
    // B and A collect the parts of -dL/de1 and -dL/de0 that come through the normal probabilities:
    // dL/de1 = -(e1 P1 + B), where B has Q0 from regime 0's term and -rho Q1 from regime 1's own.
    const double A = t.Q1 - rho * t.Q0, B = t.Q0 - rho * t.Q1;
    g.L = t.P1 + t.P0;
    g.b1 = (e1 * t.P1 + B) / (s1 * g.L);
    g.b0 = (e0 * t.P0 + A) / (s0 * g.L);
    g.rho = -(t.Q1 * (e1 + C * (rho * e1 - e0)) + t.Q0 * (e0 + C * (rho * e0 - e1))) / g.L;
    // The -1 in e1^2 - 1 comes from the 1/s1 in front of the density; the rest is de1/ds1 =
    // -e1/s1.
    g.s1 = -((e1 * e1 - 1.0) * t.P1 + B * e1) / (s1 * g.L);
    g.s0 = -((e0 * e0 - 1.0) * t.P0 + A * e0) / (s0 * g.L);
  } else if (TakesRegimeOne(d)) {
    // With the regime known, L is a single term, so dividing by it cancels P1 and leaves lambda1
    // in place of Q1/L.
    g.L = t.P1;
    g.b1 = (e1 - rho * r * t.lambda1) / s1;
    g.b0 = r * t.lambda1 / s0;
    g.rho = -r * t.lambda1 * (e1 + C * (rho * e1 - e0));
    g.s1 = (1.0 + e1 * (rho * r * t.lambda1 - e1)) / s1;
    g.s0 = -r * t.lambda1 * e0 / s0;
  } else {
    // The mirror image of the branch above, with the roles of the two regimes exchanged.
    g.L = t.P0;
    g.b1 = r * t.lambda0 / s1;
    g.b0 = (e0 - rho * r * t.lambda0) / s0;
    g.rho = -r * t.lambda0 * (e0 + C * (rho * e0 - e1));
    g.s1 = -r * t.lambda0 * e1 / s1;
    g.s0 = (1.0 + e0 * (rho * r * t.lambda0 - e0)) / s0;
  }
  return g;
}

}  // namespace

// The cast drops the fraction toward 0, so this can differ from TakesRegimeOne: d = 0.7 joins
// regime 0's starting fit but has regime 1's likelihood, and d = 2 joins neither starting fit.
bool JoinsRegimeLeastSquares(double d, int regime) {
  return static_cast<int>(d) == regime;
}

bool TakesRegimeOne(double d) {
  return d >= 0.5;
}

double SwitchingObservation(const SwitchingSample& s, const double* b, int i, double* D) {
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters();
  // The regressors are stored observation after observation, so observation i starts at i K1 in X1
  // and at i K2 in X0.
  const double* x1 = s.X1.data() + Z(i) * Z(K1);
  const double* x0 = s.X0.data() + Z(i) * Z(K2);
  double xb1 = 0.0, xb0 = 0.0;
  for (int k = 0; k < K1; ++k) xb1 += b[k + 1] * x1[k];
  for (int k = 0; k < K2; ++k) xb0 += b[K1 + 1 + k] * x0[k];
  // With K1 = 2, K2 = 3 and ;Cor, n = 8: rho is b[6], s1 b[7], s0 b[8]. Without ;Cor, n = 7 and
  // b[n - 2] = b[5] is the last slope of b0, so it must not be read as rho.
  const double s1 = b[n - 1], s0 = b[n], rho = s.correlated ? b[n - 2] : 0.0;
  const double y = s.y[Z(i)], sg = s.sign;
  // For the maximum the sign turns both residuals round, which changes the maximum of two outcomes
  // into the minimum of their negatives; one set of formulas then serves both.
  const RegimeTerms t = Regimes(sg * (y - xb1) / s1, sg * (y - xb0) / s0, s1, s0, rho);
  const RegimeScores g = Scores(t, s.separated, s.d[Z(i)], s1, s0);
  // The residual falls by sg x/s1 per unit of the coefficient, which supplies the minus sign, sg
  // and x here; 1/s1 is already in g.b1.
  for (int k = 0; k < K1; ++k) D[k + 1] = -sg * g.b1 * x1[k];
  for (int k = 0; k < K2; ++k) D[K1 + 1 + k] = -sg * g.b0 * x0[k];
  // Without ;Cor this place belongs to the last slope of b0, and writing it would destroy that
  // derivative.
  if (s.correlated) D[n - 2] = g.rho;
  D[n - 1] = g.s1;
  D[n] = g.s0;
  return std::log(g.L);
}

void EvaluateSwitchingRegressionLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                           CriterionOutput& out, SwitchingSample& s) {
  const int n = s.Parameters();
  // Written as a negated comparison so that a NaN is refused as well as zero and negative values.
  if (!(b[n - 1] > 0.0) || !(b[n] > 0.0)) {
    out.err = 141;
    return;
  }
  // Keeps 1 - rho^2 above 0 for the square root in Regimes; the negated form catches NaN here too.
  if (s.correlated && !(std::fabs(b[n - 2]) < 1.0)) {
    out.err = 142;
    return;
  }
  CriterionBlockSums total(n, request.curvature);
  // The observation routine gives the derivatives of -ln L.
  SumWeightedLogLikelihood(s.N, s.w, s.logl, s.keep_scores ? &s.score : nullptr, total,
                           [&](int i, double& ell, double* G) {
                             ell = SwitchingObservation(s, b.base(), i, G);
                             // Turns the derivatives into those of ln L, to match the ell returned
                             // beside them.
                             for (int j = 1; j <= n; ++j) G[j] = -G[j];
                             return 0;
                           });
  // The curvature is copied out just when the request asked for it; otherwise a null pointer
  // stands in its place.
  total.CopyTo(out.F, out.g.base(), request.curvature ? out.H.base() : nullptr);
}

namespace {

struct SwitchingCommand {
  // Variable numbers. A value of 1 in wv or sep means that no weight or separation variable was
  // given, hence the tests for > 1.
  int y = 0, wv = 1, sep = 1;
  std::vector<int> x1, x0;
  SwitchingSample s;
  EquationLeastSquares ols1, ols0;
  FreeParameterSearch search;
  Vec b;
  double F = 0.0;
};

// The lists, the refusals and the observations; false after a reported error.
bool ReadSwitchingCommand(SwitchingCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  if (RefuseUnbuiltOptimizerSubcommand(
          "SWITCHING;", {"LHS", "RHS", "RH2", "INS", "SEP", "COR", "WTS", "TAB", "PRIN", "OLS",
                         "CLU", "STR", "FPC", "DES", "LIS", "KEE", "RES"}))
    return false;
  SwitchingSample& s = c.s;
  c.y = std::abs(L.Entry(1));
  c.wv = std::abs(L.weight_variable);
  c.sep = L.group_word > 1 ? L.group_word : 1;
  // The list runs y, x1, x0: with rhs_count = 2 and instrument_count = 3, x1 is entries 2 and 3
  // and x0 entries 4 to 6.
  for (int k = 1; k <= L.rhs_count; ++k) c.x1.push_back(std::abs(L.Entry(1 + k)));
  for (int k = 1; k <= L.instrument_count; ++k)
    c.x0.push_back(std::abs(L.Entry(1 + L.rhs_count + k)));
  s.K1 = static_cast<int>(c.x1.size());
  s.K2 = static_cast<int>(c.x0.size());
  s.correlated = ModelCommandSwitches.form(4) == 1;
  s.separated = c.sep > 1;
  s.sign = L.periods_word == 1 ? -1.0 : 1.0;
  int status = 0;
  // Checked before the data are read, so too large a model stops without filling the sample.
  CheckWorkspace(s.Parameters(), kParameterLimit, status);
  if (status != 0) return false;
  // The variables screened for missing values. One missing value drops the observation from both
  // regimes, which keeps y, d, w, rows and the rows of X1 and X0 in step.
  std::vector<int> all{c.y};
  all.insert(all.end(), c.x1.begin(), c.x1.end());
  all.insert(all.end(), c.x0.begin(), c.x0.end());
  if (c.wv > 1) all.push_back(c.wv);
  if (c.sep > 1) all.push_back(c.sep);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    auto value = [](int v) { return CurrentObservation[At(v)]; };
    for (int v : all)
      if (IsMissingValue(value(v))) return;
    for (int v : c.x1) s.X1.push_back(value(v));
    for (int v : c.x0) s.X0.push_back(value(v));
    s.y.push_back(value(c.y));
    s.d.push_back(c.sep > 1 ? value(c.sep) : 1.0);
    s.w.push_back((c.wv > 1 ? value(c.wv) : 1.0) * L.weight_scale);
    // The data row behind this observation, needed later to store ln L in the data and to match
    // scores to the cluster walk.
    s.rows.push_back(DataAreaShape.CurrentRow);
  });
  s.N = static_cast<int>(s.y.size());
  return true;
}

// The two least-squares fits, their boxes and the start values p(1..n); false after a
// reported error (EXITCODE 2).
bool SwitchingStartValues(SwitchingCommand& c, Vec& p) {
  SwitchingSample& s = c.s;
  const bool table = FindShortSubcommand("OLS");
  EngineName lhs;
  GetVariableName(c.y, lhs);
  auto fit = [&](const Vec& X, int K, int regime, const std::vector<int>& x,
                 EquationLeastSquares& f) {
    std::vector<char> use(Z(s.N), 1);
    // Without a separation variable both regimes are fitted to all observations, and differ just
    // by their regressors.
    for (int i = 0; i < s.N; ++i)
      use[Z(i)] = s.separated ? JoinsRegimeLeastSquares(s.d[Z(i)], regime) : 1;
    if (!FitEquationLeastSquares(X, K, s.y, s.w, use, f)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    std::vector<int> codes{0};
    codes.insert(codes.end(), x.begin(), x.end());
    WriteEquationLeastSquares(
        f, codes, lhs, "Switching Regressions",
        recio::FormatLine("('Ordinary Least Squares Estimates of Equation ',I1)", {regime}), table);
    return true;
  };
  if (!fit(s.X1, s.K1, 1, c.x1, c.ols1)) return false;
  // Starts a new page when the second box would not fit: with K2 = 4 it needs 4 + 12 + 3 = 19
  // lines, so a page with more than 31 lines written is closed.
  if (OutputFileState.lines_written + s.K2 + kBoxLines + 3 > kPageLines)
    WriteResultsHeader(0);
  else
    WriteOutputLine("");
  if (!fit(s.X0, s.K2, 0, c.x0, c.ols0)) return false;
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters();
  // The zero fill is also the start value of rho, which no later line sets; place 0 is unused.
  p.assign(Z(n) + 2, 0.0);
  for (int k = 1; k <= K1; ++k) p[Z(k)] = c.ols1.b[Z(k)];
  for (int k = 1; k <= K2; ++k) p[Z(K1 + k)] = c.ols0.b[Z(k)];
  p[Z(n - 1)] = c.ols1.s;
  p[Z(n)] = c.ols0.s;
  return true;
}

// The restrictions, the search and the covariance V (full, by rows); false after a failure
// (the exit code set).
bool FitSwitching(SwitchingCommand& c, Vec& p, const PausedClusterDesign& design, Vec& V) {
  const int n = c.s.Parameters();
  FreeParameterSearch& search = c.search;
  search.code = kSwitchingRegressionCode;
  search.data = CriterionData(c.s);
  search.n = n;
  if (!SetUpFreeParameters(search, p.data())) return false;
  // The least-squares starts are done, so the design words come back before the search, and before
  // the cluster word is read below.
  design.Resume();
  if (!SearchThenScaledScoreSteps(search, p, c.b, c.F,
                                  CriterionEvaluation(kSwitchingRegressionCode, c.s, n)))
    return false;
  Vec g;
  // Turned on after the search, so that storing the scores begins with the covariance step's
  // evaluations at the final estimates.
  c.s.keep_scores = ClusterSampleSpecRecord::cluster() != 0;
  if (!OuterProductCovariance(search, c.b, CriterionEvaluation(kSwitchingRegressionCode, c.s, n),
                              c.F, g, V))
    return false;
  g.resize(Z(n) + 2);
  StoreLmStatistic(g.data(), V.data(), n);
  return true;
}

// ;Cluster=: each observation's score into the cluster sums, over the sample in order.
void AccumulateSwitchingClusterScores(const SwitchingSample& s) {
  const int n = s.Parameters();
  Vec g(Z(n) + 1, 0.0);
  int i = 0;
  // Walks the full sample rather than the kept rows: a row dropped for a missing value enters the
  // sums as a zero score. The index i moves on just when the walked row is the next kept one,
  // which relies on rows being in sample order.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    std::fill(g.begin(), g.end(), 0.0);
    if (i < s.N && s.rows[Z(i)] == DataAreaShape.CurrentRow) {
      for (int j = 1; j <= n; ++j) g[Z(j)] = s.score[Z(i) * Z(n) + Z(j - 1)];
      ++i;
    }
    AccumulateClusterSums(g.data(), n);
  });
}

void WriteSwitchingHeader(const SwitchingCommand& c, double logL) {
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Switching Regressions");
  OutputPageBuffer.count = 1;
  EngineName lhs;
  GetVariableName(c.y, lhs);
  PrintModelResultsHeader(c.s.Parameters(), 0, 0.0, logL, lhs);
  if (c.s.separated)
    AddResultsBoxLine(
        recio::FormatLine("('Sample separation variable is ',A8)", {TrimmedVariableName(c.sep)}));
  AddResultsBoxLine(
      recio::FormatLine("(A8,' = the ',A7,' of y*_1 and y*_0')",
                        {TrimmedVariableName(c.y), c.s.sign > 0.0 ? "minimum" : "maximum"}));
}

// Fitted values and residuals: the two-regime form given y, K2, the separation variable and
// the max flag, and the form word of ;Cor.
void KeepSwitchingPredictions(const SwitchingCommand& c, const Vec& est) {
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list{0};
  list.insert(list.end(), c.x1.begin(), c.x1.end());
  list.insert(list.end(), c.x0.begin(), c.x0.end());
  list.push_back(0);
  // The prediction routine takes its arguments from these record words. The guards are named so
  // that they last until it returns, after which the command's own values are back.
  const RestoreOnExit y_word(L.lhs_count, c.y);
  const RestoreOnExit k_word(L.rhs_count, c.s.K1);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictTwoRegimes));
  // No separation variable is passed as 0 here, whereas c.sep holds 1 for it.
  const RestoreOnExit a_word(L.first_variable, c.s.separated ? c.sep : 0);
  const RestoreOnExit b_word(L.variant_word, c.s.K2);
  const RestoreOnExit p_word(L.periods_word, c.s.sign > 0.0 ? 0 : 1);
  ComputePredictionsAndResiduals(list.data(), est.data(), nullptr);
}

void PublishSwitching(const SwitchingCommand& c, const Vec& est, const Vec& V) {
  const SwitchingSample& s = c.s;
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters(), K = K1 + K2;
  // The search minimizes, so F is -ln L.
  const double logL = -c.F;
  WriteSwitchingHeader(c, logL);
  EstimationResult r;
  r.b = est;
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 0; k < K1; ++k) r.codes[Z(k + 1)] = c.x1[Z(k)];
  for (int k = 0; k < K2; ++k) r.codes[Z(K1 + 1 + k)] = c.x0[Z(k)];
  // The negative codes pick the label slots of the same number set below: -903 prints as Rho.
  if (s.correlated) r.codes[Z(n - 2)] = -903;
  r.codes[Z(n - 1)] = -901;
  r.codes[Z(n)] = -902;
  r.label_slots = {{901, "Sigma(1)"}, {902, "Sigma(0)"}, {903, "Rho"}};
  r.restore_label_slots = true;
  r.blocks = {{1, 1, "RHS for Regime 1"}, {K1 + 1, 2, "RHS for Regime 2"}};
  r.aux.assign(Z(n) + 1, 0.0);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  const double rho = s.correlated ? est[Z(n - 2)] : 0.0;
  if (s.correlated) r.scalars.push_back({kScalarRho, rho});
  r.scalars.insert(r.scalars.end(), {{kScalarSy, c.ols0.sy},
                                     {kScalarYbar, c.ols0.ybar},
                                     {kScalarNreg, static_cast<double>(c.ols0.N)},
                                     {kScalarKreg, static_cast<double>(K)},
                                     {kScalarLogl, logL},
                                     {kScalarLmda, est[Z(n - 1)], "SIGMA1"},
                                     {kScalarTheta, est[Z(n)], "SIGMA0"}});
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int j = 1; j <= K; ++j) GetVariableName(r.codes[Z(j)], r.labels.names[Z(j)]);
  if (s.correlated) r.labels.names[Z(n - 2)] = EngineName("R10");
  r.labels.names[Z(n - 1)] = EngineName("SIGMA1");
  r.labels.names[Z(n)] = EngineName("SIGMA0");
  r.labels.prefixed = {{1, K1, "", "B1", 2}, {K1 + 1, K2, "", "B0", 2}};
  r.table_entry.label = "Switchng";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  // The set-up for partial effects: the slopes and theta = sqrt(s1^2 + s0^2 - 2 rho s1 s0),
  // the slopes' covariance block, the regressors with the separation variable and the flag.
  const double s1 = est[Z(n - 1)], s0 = est[Z(n)];
  r.partials.type = static_cast<int>(FittedFunction::kSwitchingRegressions);
  r.partials.b.assign(est.begin(), est.begin() + K + 1);
  // The standard deviation of e1 - e0: s1 = 3, s0 = 4 and rho = 0 give 5. The floor at 0 keeps
  // rounding from sending a negative number to the square root when rho is near 1 and s1 near s0.
  r.partials.b.push_back(std::sqrt(std::max(s1 * s1 + s0 * s0 - 2.0 * rho * s1 * s0, 0.0)));
  r.partials.V.assign(Z(K) * Z(K) + 1, 0.0);
  const Mat1<double> pv(r.partials.V, K, K);
  const Mat1<const double> v(V, n, n);
  // V is n wide, so its leading K by K block is not contiguous and has to be copied element by
  // element.
  for (int a = 1; a <= K; ++a)
    for (int d = 1; d <= K; ++d) pv(a, d) = v(a, d);
  r.partials.list = {0};
  r.partials.list.insert(r.partials.list.end(), c.x1.begin(), c.x1.end());
  r.partials.list.insert(r.partials.list.end(), c.x0.begin(), c.x0.end());
  r.partials.list.push_back(c.sep);
  r.partials.list.push_back(s.sign > 0.0 ? 0 : 1);
  r.partials.m1 = K1;
  r.partials.m2 = K2;
  if (CurrentCommandNumber == 0) {
    // Run from another routine: B and VARB hold the slopes alone.
    r.stored.k = K;
    r.stored.b.assign(est.begin(), est.begin() + K + 1);
    r.stored.V = r.partials.V;
  }
  PublishEstimates(r, [&] { KeepSwitchingPredictions(c, est); });
}

}  // namespace

// After the results: a regime that fits its outcomes exactly (its standard deviation gone to
// 0 beside the outcome's) leaves a likelihood without a maximum.
void CheckSwitchingExactFit(const SwitchingCommand& c) {
  const SwitchingSample& s = c.s;
  double W = 0.0, sum = 0.0, squares = 0.0;
  for (int i = 0; i < s.N; ++i) {
    W += s.w[Z(i)];
    sum += s.w[Z(i)] * s.y[Z(i)];
  }
  // The variance below divides by W - 1, so a total weight of 1 or less leaves nothing to compare
  // with.
  if (!(W > 1.0)) return;
  const double mean = sum / W;
  for (int i = 0; i < s.N; ++i) squares += s.w[Z(i)] * (s.y[Z(i)] - mean) * (s.y[Z(i)] - mean);
  const int n = s.Parameters();
  const std::array<double, 2> sigma{c.b[Z(n - 1)], c.b[Z(n)]};
  const std::array<std::string, 2> name{"Sigma(1)", "Sigma(0)"};
  // The yardstick is the weighted standard deviation of y over the whole sample: y = 1, 2, 3 with
  // unit weights gives sqrt(2/2) = 1.
  WarnOfExactFit(sigma, name, std::sqrt(squares / (W - 1.0)));
}

void EstimateSwitchingRegressions(ModelCommandRecord&) {
  SetExitCode(ExitCode::kSettingUp);
  // The design words stay off through the least-squares starts.
  const PausedClusterDesign design;
  SwitchingCommand c;
  if (!ReadSwitchingCommand(c)) return;
  Vec p, V;
  if (!SwitchingStartValues(c, p)) return;
  SetExitCode(ExitCode::kSettingUp);
  if (!FitSwitching(c, p, design, V)) return;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  // Stores ln L in the data when a variable LOGL_OBS exists; rows outside the estimation sample
  // are left as they were.
  if (logl_obs > 1)
    for (int i = 0; i < c.s.N; ++i) StoreDataCell(c.s.rows[Z(i)], logl_obs - 1, c.s.logl[Z(i)]);
  if (c.s.keep_scores) AccumulateSwitchingClusterScores(c.s);
  PublishSwitching(c, c.b, V);
  CheckSwitchingExactFit(c);
}

}  // namespace tbk
