// The selection and treatment-effects models by maximum likelihood (see selection_ml.h).
#include "fsrc/limited/selection_ml.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/observed_value.h"
#include "fsrc/limited/outer_product_steps.h"
#include "fsrc/limited/selection_ml_criterion.h"
#include "fsrc/limited/selection_partial_effects.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a selection equation and one or two outcome equations jointly by maximum likelihood.
// FitSelectionLikelihood drives the run: it loads the usable rows into a sample, builds start
// values, searches, stores the observation log likelihoods, adds up cluster scores, undoes the
// recoding of z and publishes. Parameter vectors are 1-based and ordered gamma, slopes, then sigma
// and rho in pairs. Results carry correlations as rho, while the unrestricted search may run on a
// transform t, so estimates, covariance and scores are converted between the two scales. The
// sample keeps per-observation state that later steps read back in sample order.
constexpr int kSingularError = 143;
// Keeps a starting correlation away from -1 and 1, where t is infinite; at 0.9, t is log(19),
// about 2.94.
constexpr double kStartCorrelationBound = 0.9;

// The positions (1-based) of the correlation parameters.
std::vector<int> CorrelationPositions(const SelectionLikelihoodSample& s) {
  const int n = s.Parameters();
  // With n = 10 and two regimes, sigma0, rho0, sigma1 and rho1 sit at 7 to 10, so the result is
  // {8, 10}. The covariance scaling, the sign flip and the cluster scores take their positions
  // from here, so a change of layout must be made here too.
  if (s.two_regimes) return {n - 2, n};
  return {n};
}

// Maps an unbounded t into the range of a correlation, so the unrestricted search needs no
// constraint on rho.
double RhoOf(double t) {
  return std::tanh(0.5 * t);
}

// Inverse of RhoOf: rho = 0.5 gives t = log(3) = 1.0986, and tanh(0.5493) gives 0.5 back. rho must
// lie strictly between -1 and 1; FitLikelihood checks this before it converts.
double FisherOf(double rho) {
  return std::log((1.0 + rho) / (1.0 - rho));
}

// The sign survives the clipping: -0.97 becomes -0.9, while 0.4 passes unchanged.
double Clipped(double rho) {
  return std::fabs(rho) >= kStartCorrelationBound ? std::copysign(kStartCorrelationBound, rho)
                                                  : rho;
}

// ;Start= of the two-regime form: beta1, sigma1, rho1, beta0, sigma0, rho0 (K + K0 + 4
// values), into the reported layout gamma, beta1, beta0, sigma0, rho0, sigma1, rho1.
bool ReadTwoRegimeStart(const SelectionMlInput& in, Vec& p) {
  const int K = static_cast<int>(in.reg.size()), K0 = static_cast<int>(in.reg0.size());
  const int nW = static_cast<int>(in.W.size());
  const int pos = ModelCommandSwitches.Word(kStartPosition);
  DynamicTable<double> values(At(K + K0 + 6));
  int count = 0, status = -7;
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  // The values are told apart by position alone, so the count must match exactly; a missing or
  // unreadable list is reported as the same error.
  if (pos <= 0 || status != 0 || count != K + K0 + 4) {
    int err = 0;
    ReportError(kSelectionStartCountError, err);
    return false;
  }
  auto v = [&](int i) { return values[At(i)]; };
  // The order typed differs from the order stored. With K = K0 = 2, values 1-2 are beta1, 3
  // sigma1, 4 rho1, 5-6 beta0, 7 sigma0 and 8 rho0. The gamma positions 1 to nW are not touched
  // and keep what the caller put there.
  for (int k = 1; k <= K; ++k) p[Z(nW + k)] = v(k);
  const double sigma1 = v(K + 1), rho1 = v(K + 2);
  for (int k = 1; k <= K0; ++k) p[Z(nW + K + k)] = v(K + 2 + k);
  const double sigma0 = v(K + K0 + 3), rho0 = v(K + K0 + 4);
  const int base = nW + K + K0;
  // Regime 0 goes before regime 1 here, which puts sigma1 and rho1 last, in the places the
  // one-regime form uses for sigma and rho.
  p[Z(base + 1)] = sigma0;
  p[Z(base + 2)] = Clipped(rho0);
  p[Z(base + 3)] = sigma1;
  p[Z(base + 4)] = Clipped(rho1);
  return true;
}

// The outer-product steps after the optimiser; true when they end at the criterion's precision.
bool PolishEstimates(SelectionLikelihoodSample& s, Vec& b) {
  return RefineByOuterProductSteps(s.Parameters(), b,
                                   [&s](const Vec& at, bool curvature, double& F, Vec& g, Vec& H) {
                                     return EvaluateSelectionLikelihood(s, at, curvature, F, g, H);
                                   });
}

// The fit: p (1-based, reported: correlations as rho) start values in, estimates out; V (n x
// n by rows, 1-based) the inverse of the outer products in the reported parameters. false
// after a reported failure.
bool FitLikelihood(SelectionLikelihoodSample& s, Vec& p, Vec& V, double& logL, int& nfree) {
  const int n = s.Parameters();
  // The vectors handed to the search need working space well beyond the n parameters; p is cut
  // back to n + 1 entries at the end.
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  FreeParameterSearch search;
  search.code = kSelectionLikelihoodCode;
  search.data = s;
  search.n = n;
  search.reported.assign(Z(n) + 1, ReportedForm::kSame);
  for (int j : CorrelationPositions(s)) search.reported[Z(j)] = ReportedForm::kCorrelation;
  p.resize(room, 0.0);
  // The setup may replace the start values in p and decides whether the search is restricted, so
  // the free count and the range check below must follow it.
  if (!SetUpFreeParameters(search, p.data())) return false;
  nfree = search.restricted ? search.nfree : n;
  // Start values read by the setup have not been through Clipped, so a correlation of 1 or more
  // can still arrive here, and FisherOf would then divide by zero or take the log of a negative
  // number. The negated comparison also catches a NaN.
  for (int j : CorrelationPositions(s))
    if (!search.restricted && !(std::fabs(p[Z(j)]) < 1.0)) {
      int err = 0;
      ReportError(142, err);
      return false;
    }
  // The method stays in force until this function returns by any path, then the user's setting
  // comes back.
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  double F = 0.0;
  int status = 0;
  Vec g, H;
  if (!search.restricted) {
    // Over the criterion's own parameters: each correlation as t.
    Vec b(room, 0.0);
    std::copy(p.begin(), p.begin() + n + 1, b.begin());
    if (s.transform)
      for (int j : CorrelationPositions(s)) b[Z(j)] = FisherOf(p[Z(j)]);
    if (!SearchSelectionLikelihood(s, b, V, F)) return false;
    // t to rho: the rows and columns of t scaled by d rho / d t = (1 - rho^2)/2.
    std::copy(b.begin(), b.end(), p.begin());
    // Delta method for the covariance. At rho = 0.6 the factor d is 0.32. The loop reaches the
    // diagonal element twice, through v(j, k) and v(k, j), so a variance is multiplied by d
    // squared, 0.1024, and a covariance with a slope by d once. Between two correlations each pass
    // contributes its own factor.
    for (int j : CorrelationPositions(s)) {
      // Without the transform the search already ran on rho, so there is nothing to convert.
      if (!s.transform) break;
      const double rho = RhoOf(b[Z(j)]);
      p[Z(j)] = rho;
      const double d = 0.5 * (1.0 - rho * rho);
      const Mat1<double> v(V, n, n);
      for (int k = 1; k <= n; ++k) {
        v(j, k) *= d;
        v(k, j) *= d;
      }
    }
  } else {
    // Restricted: the search runs over the reported parameters, fixed values of a correlation
    // stated as rho.
    RunFreeParameterSearch(search, p.data(), F, status);
    if (status != 0) return false;
    H.assign(room, 0.0);
    g.assign(room, 0.0);
    if (!CovarianceAtReportedParameters(search, n, p, F, g, H, V)) return false;
    // The criterion's last evaluation at the estimates (LOGL_OBS).
    Vec b(p.begin(), p.begin() + n + 1);
    // p is in reported form, but the criterion takes its own parameters, so b is converted first.
    // This evaluation also sets the F that becomes logL.
    CriterionFromReported(search, p.data(), b.data());
    EvaluateSelectionLikelihood(s, b, false, F, g, H);
  }
  p.resize(Z(n) + 1);
  // The criterion being minimised is minus the log likelihood.
  logL = -F;
  return true;
}

// Selection on z = 0 was estimated on 1 - z: gamma and rho (each correlation) change sign, and
// so do their covariances with the parameters that keep theirs.
void FlipForZeroSelection(const SelectionLikelihoodSample& s, Vec& p, Vec& V) {
  const int n = s.Parameters();
  std::vector<double> sign(Z(n) + 1, 1.0);
  for (int j = 1; j <= s.nW; ++j) sign[Z(j)] = -1.0;
  for (int j : CorrelationPositions(s)) sign[Z(j)] = -1.0;
  const Mat1<double> v(V, n, n);
  for (int j = 1; j <= n; ++j) {
    p[Z(j)] *= sign[Z(j)];
    // Two flipped parameters multiply to +1, so variances and the covariances within gamma and rho
    // stay as they were; a covariance of gamma with a slope or sigma changes sign.
    for (int k = 1; k <= n; ++k) v(j, k) *= sign[Z(j)] * sign[Z(k)];
  }
}

// ;Cluster=: each observation's score in the reported parameters (a correlation's t score
// times dt/drho = 2/(1 - rho^2), then the signs of selection on z = 0) into the cluster sums,
// over every observation of the sample in order (zero for one left out); the coefficient
// table applies the correction to the reported covariance.
void AccumulateSelectionClusterScores(const SelectionLikelihoodSample& s, const Vec& p, int e0) {
  const int n = s.Parameters();
  std::vector<double> factor(Z(n) + 1, 1.0);
  // At rho = 0.6 the factor is 3.125, the reciprocal of the 0.32 that scales the covariance, so
  // scores and covariance stay on the same scale. p enters through its square alone, so its sign
  // before or after the flip makes no difference.
  if (s.transform)
    for (int j : CorrelationPositions(s)) factor[Z(j)] = 2.0 / (1.0 - p[Z(j)] * p[Z(j)]);
  if (e0 == 1) {
    for (int j = 1; j <= s.nW; ++j) factor[Z(j)] = -factor[Z(j)];
    for (int j : CorrelationPositions(s)) factor[Z(j)] = -factor[Z(j)];
  }
  Vec g(Z(n) + 1, 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // s.rows lists the kept rows in the order they were loaded, so one index i moves along with
    // the walk and advances on a match. If rows 1, 3 and 4 were kept, row 2 sends zeros and i
    // stays at the entry for row 3. Both walks must visit the sample in the same order.
    const bool kept = i < s.N && s.rows[Z(i)] == DataAreaShape.CurrentRow;
    for (int j = 1; j <= n; ++j)
      g[Z(j)] = kept ? factor[Z(j)] * s.score[Z(i) * Z(n) + Z(j - 1)] : 0.0;
    if (kept) ++i;
    AccumulateClusterSums(g.data(), n);
  });
}

// ;Margin after the selection form: the two-step effects with c = sigma rho.
void ReportMarginalEffects(const SelectionMlInput& in, const SelectionLikelihoodSample& s,
                           const Vec& p, const Vec& V) {
  const int nW = s.nW, K = s.K, n = s.Parameters();
  SelectionEffectsInput e;
  e.reg = in.reg;
  // Skips slot 0 and the nW selection coefficients; the result is 0-based, as the rest of the
  // effects input is.
  e.b.assign(p.begin() + nW + 1, p.begin() + nW + K + 1);
  const double sigma = p[Z(n - 1)], rho = p[Z(n)];
  e.b.push_back(sigma * rho);
  // The covariance of (beta, sigma rho): the Jacobian of (beta, sigma, rho) -> (beta, c).
  const int m = K + 1;
  std::vector<Vec> J(Z(m), Vec(Z(K + 2), 0.0));
  for (int k = 0; k < K; ++k) J[Z(k)][Z(k)] = 1.0;
  // The last row of J is the gradient of c = sigma rho: rho with respect to sigma, sigma with
  // respect to rho. With sigma = 2 and rho = 0.5, var(c) = 0.25 var(sigma) + 2 cov(sigma, rho) + 4
  // var(rho).
  J[Z(K)][Z(K)] = rho;
  J[Z(K)][Z(K + 1)] = sigma;
  // Reads the lower right block of V for beta, sigma and rho from 0-based indices; the + 1 skips
  // the unused slot 0. It relies on these being the last K + 2 parameters, which holds with a
  // single regime.
  auto v = [&](int i, int j) { return V[Z((nW + i) * n + nW + j + 1)]; };
  e.V.assign(Z(m) * Z(m), 0.0);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) {
      double t = 0.0;
      for (int i = 0; i < K + 2; ++i)
        for (int j = 0; j < K + 2; ++j) t += J[Z(a)][Z(i)] * v(i, j) * J[Z(b)][Z(j)];
      e.V[Z(a) * Z(m) + Z(b)] = t;
    }
  // Means: the regressors over the observations with an outcome, W over all.
  e.xbar.assign(Z(K), 0.0);
  e.wbar.assign(Z(nW), 0.0);
  int ns = 0;
  for (int i = 0; i < s.N; ++i) {
    for (int l = 0; l < nW; ++l) e.wbar[Z(l)] += s.W[Z(i) * Z(nW) + Z(l)] / s.N;
    // Rows without an outcome carry zeros in X, so counting them would pull the regressor means
    // towards zero. They still belong in the means of W, already added above.
    if (static_cast<int>(std::lround(s.z[Z(i)])) == s.excluded) continue;
    ++ns;
    for (int k = 0; k < K; ++k) e.xbar[Z(k)] += s.X[Z(i) * Z(K) + Z(k)];
  }
  // The floor of 1 avoids dividing by zero when no row has an outcome.
  for (double& x : e.xbar) x /= std::max(ns, 1);
  e.W = in.W;
  e.alpha.assign(p.begin() + 1, p.begin() + nW + 1);
  e.Va.assign(Z(nW) * Z(nW), 0.0);
  for (int i = 0; i < nW; ++i)
    for (int j = 0; j < nW; ++j) e.Va[Z(i) * Z(nW) + Z(j)] = V[Z(i * n + j + 1)];
  e.zero_selected = in.e0 == 1;
  ReportSelectionPartialEffects(e);
}

// The results: the header box, the table and the stored results.
void PublishSelectionLikelihood(const SelectionMlInput& in, const SelectionLikelihoodSample& s,
                                const Vec& p, const Vec& V, double logL, int nfree) {
  const int nW = s.nW, K = s.K, K0 = s.K0, n = s.Parameters();
  const std::string zname = TrimmedVariableName(in.z);
  EngineName yname;
  GetVariableName(in.y, yname);
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(in.treatment ? "ML Estimates of Treatment Effects Model"
                                                         : "ML Estimates of Selection Model");
  PrintModelResultsHeader(nfree, 0, 0.0, logL, yname);
  if (in.censored) {
    const ResultsBoxLines box_lines;
    PutBoxLine("LHS is CENSORED. Tobit Model fit by MLE.");
    box_lines.Close();
  }
  EstimationResult r;
  r.b = p;
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  // A positive code is a variable number whose name is looked up; a negative one refers to the
  // label slot of the same absolute value, so -901 prints the label given for 901.
  for (int l = 0; l < nW; ++l) r.codes[Z(l + 1)] = in.W[Z(l)];
  for (int k = 0; k < K; ++k) r.codes[Z(nW + k + 1)] = in.reg[Z(k)];
  for (int k = 0; k < K0; ++k) r.codes[Z(nW + K + k + 1)] = in.reg0[Z(k)];
  const std::string sel = recio::FormatLine("('Selection (probit) equation for ',A8)", {zname});
  if (s.two_regimes) {
    r.codes[Z(n - 3)] = -903;
    r.codes[Z(n - 2)] = -904;
    r.codes[Z(n - 1)] = -901;
    r.codes[Z(n)] = -902;
    r.label_slots = {{901, "SIGMA(1)"}, {902, "RHO(1,u)"}, {903, "SIGMA(0)"}, {904, "RHO(0,u)"}};
    r.blocks = {{1, 1, sel},
                {nW + 1, 2, "Corrected regression, Regime 1"},
                {nW + K + 1, 3, "Corrected regression, Regime 0"},
                {n - 3, 4, "Variance parameters"}};
  } else {
    r.codes[Z(n - 1)] = -901;
    r.codes[Z(n)] = -902;
    if (in.treatment) {
      r.label_slots = {{901, "Sigma(e)"}, {902, "Rho(e,u)"}};
      r.blocks = {
          {1, 1, recio::FormatLine("('Treatment Participation Equation for ',A8)", {zname})},
          {nW + 1, 2, "Treatment Effects Main Regression Equation"}};
      // The dummy gets its own heading when it is the last regressor; placed anywhere else, it
      // stays within the main equation's block.
      if (K > 0 && in.reg[Z(K - 1)] == in.z)
        r.blocks.push_back({nW + K, 3, "Endogenous Treatment Dummy Variable"});
      r.blocks.push_back({n - 1, 4, "Bivariate Normal Distribution of Latent Effects"});
    } else {
      const bool zero = in.e0 == 1;
      r.label_slots = {{901, zero ? "SIGMA(0)" : "SIGMA(1)"},
                       {902, zero ? "RHO(0,2)" : "RHO(1,2)"}};
      r.blocks = {{1, 1, sel}, {nW + 1, 2, "Corrected regression, Regime 1"}};
    }
  }
  r.aux.assign(Z(n) + 1, 0.0);
  // Stored results.
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  const Mat1<const double> v(V, n, n);
  auto var = [&](int j) { return v(j, j); };
  if (s.two_regimes) {
    // Regime 1 fills the usual sigma and rho scalars, and regime 0 borrows two others under the
    // names SIGMA0 and RHO0U.
    r.scalars = {{kScalarLogl, logL},
                 {kScalarS, p[Z(n - 1)]},
                 {kScalarRho, p[Z(n)]},
                 {kScalarLmda, p[Z(n - 3)], "SIGMA0"},
                 {kScalarTheta, p[Z(n - 2)], "RHO0U"}};
  } else {
    r.scalars = {{kScalarLogl, logL},
                 {kScalarS, p[Z(n - 1)]},
                 {kScalarRho, p[Z(n)]},
                 {kScalarTheta, var(n), "VARRHO"}};
  }
  r.stored.third_name = in.e0 < 0 ? "BETA" : in.e0 == 1 ? "BSR0" : "BSR1";
  // The copy starts one position early, at the last gamma, to give a 1-based vector; that slot is
  // then zeroed. With nW = 3, p(4), the first slope, lands in slot 1. Sigma and rho follow the
  // slopes.
  r.stored.third.assign(p.begin() + nW, p.end());
  r.stored.third[0] = 0.0;
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int j = 1; j <= n; ++j)
    if (r.codes[Z(j)] > 0) GetVariableName(r.codes[Z(j)], r.labels.names[Z(j)]);
  if (s.two_regimes) {
    r.labels.names[Z(n - 3)] = EngineName("SIGMA0");
    r.labels.names[Z(n - 2)] = EngineName("RHO02");
    r.labels.names[Z(n - 1)] = EngineName("SIGMA1");
    r.labels.names[Z(n)] = EngineName("RHO12");
    r.labels.prefixed = {
        {1, nW, "A", "", 1}, {nW + 1, K, "", "B1", 2}, {nW + K + 1, K0, "", "B0", 2}};
  } else {
    r.labels.names[Z(n - 1)] = EngineName("SIGMA");
    r.labels.names[Z(n)] = EngineName("R12");
    r.labels.prefixed = {{1, nW, "A", "", 1}, {nW + 1, K, "B", "", 1}};
  }
  r.table_entry.label = "SelectML";
  r.table_entry.statistics = {{"Log-L   ", logL}, {"Sigma   ", p[Z(n - 1)]}, {"Rho     ", p[Z(n)]}};
  r.table_entry.names.assign(Z(n) + 1, EngineName());
  for (int j = 1; j <= n; ++j) {
    const int c = r.codes[Z(j)];
    if (c <= 0) {
      r.table_entry.names[Z(j)] = r.labels.names[Z(j)];
    } else if (j <= nW) {
      GetVariableName(c, r.table_entry.names[Z(j)]);
    } else {
      // The prefix separates a variable in the outcome equation from the same one in the selection
      // equation. Cutting to seven characters leaves room for it within eight: INCOME99 becomes
      // mINCOME9.
      r.table_entry.names[Z(j)] = EngineName("m" + TrimmedVariableName(c).substr(0, 7));
    }
  }
  if (!s.two_regimes) {
    r.partials.type = in.treatment ? 232 : 132;
    r.partials.b = p;
    r.partials.b.push_back(0.0);
    r.partials.V = V;
    r.partials.list = r.codes;
    // Selection: all n parameters with the selection count after them; treatment: the
    // participation count first and all n after it, the treatment dummy the variable ;ATET
    // weights by.
    r.partials.m1 = in.treatment ? nW : n;
    r.partials.m2 = in.treatment ? n : nW;
  }
  PublishEstimates(r, [&] {
    // The effects are computed from r.b and r.V, the copies held in the result, not from the
    // arguments p and V.
    if (in.treatment && !s.two_regimes) PartialsModelSetup.y1 = in.z;
    if (in.margin && !in.treatment && !s.two_regimes) ReportMarginalEffects(in, s, r.b, r.V);
  });
}

}  // namespace

bool EvaluateSelectionLikelihood(SelectionLikelihoodSample& s, const Vec& b, bool curvature,
                                 double& F, Vec& g, Vec& H) {
  // F, g and H are outputs at the point b, in the criterion's own parameters; with curvature set,
  // H receives the matrix that SearchSelectionLikelihood inverts into the covariance.
  return EvaluateAtParameters(kSelectionLikelihoodCode, CriterionData(s), s.Parameters(), b,
                              curvature, F, g, H);
}

bool SearchSelectionLikelihood(SelectionLikelihoodSample& s, Vec& b, Vec& V, double& F) {
  const int n = s.Parameters();
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  SettledSearchScope settled;  // the outer-product steps settle how the search ended
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, n), .code = kSelectionLikelihoodCode, .data = CriterionData(s)});
  // The estimates are copied out before the status is tested, so b and F show where the search
  // stopped even when it failed.
  outcome.CopyEstimatesTo(b);
  F = outcome.criterion;
  if (outcome.status != 0) return false;
  b.resize(Z(n) + 1);
  settled.Settle(PolishEstimates(s, b));
  Vec g, H;
  // The outer-product steps may have moved b, so F and the curvature are taken afresh at the final
  // point. The per-observation values in the sample then belong to the estimates too.
  if (!EvaluateSelectionLikelihood(s, b, true, F, g, H)) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  double logdet = 0.0;
  int singular = 0;
  Vec work(room, 0.0);
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, kSingularError, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  V.assign(Z(n) * Z(n) + 1, 0.0);
  // H was inverted in place; the n x n values move over with slot 0 left unused, as callers index
  // V from 1.
  std::copy(H.begin() + 1, H.begin() + 1 + static_cast<std::ptrdiff_t>(Z(n) * Z(n)), V.begin() + 1);
  return true;
}

SelectionLikelihoodSample LoadSelectionLikelihoodSample(const SelectionMlInput& in,
                                                        bool heteroscedastic) {
  SelectionLikelihoodSample s;
  s.nW = static_cast<int>(in.W.size());
  s.K = static_cast<int>(in.reg.size());
  // -1 matches no coded z, so every kept row has an outcome. Otherwise rows with a recoded z of 0
  // have none.
  s.excluded = in.e0 < 0 ? -1 : 0;
  // The heteroscedastic fit keeps one regime; the homoscedastic fits carry no variance list.
  const std::vector<int> none;
  const std::vector<int>& reg0 = heteroscedastic ? none : in.reg0;
  const std::vector<int>& hfn = heteroscedastic ? in.hfn : none;
  if (heteroscedastic) {
    s.nH = static_cast<int>(hfn.size());
    // The probit coefficients describe z, while the sample holds 1 - z when selection is on zero;
    // negating them keeps the probabilities consistent by symmetry of the normal.
    const double flip = in.e0 == 1 ? -1.0 : 1.0;
    for (double a : in.alpha) s.alpha.push_back(flip * a);
  } else {
    s.K0 = static_cast<int>(reg0.size());
    s.two_regimes = in.two_regimes;
    s.transform = !(in.two_regimes && in.correlations_as_rho);
    s.censored = in.censored;
  }
  double sum = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double z = ObservedValue(in.z);
    if (IsMissingValue(z)) return;
    if (AnyValueMissing(in.W)) return;
    // With selection on z = 0, a row with z = 0 becomes 1 and has an outcome, and one with z = 1
    // becomes 0 and is excluded. The rest of the load sees this coding.
    if (in.e0 == 1) z = 1.0 - z;
    const int zi = static_cast<int>(std::lround(z));
    const bool outcome = s.excluded < 0 || zi != s.excluded;
    const std::vector<int>& x = s.two_regimes && zi != 1 ? reg0 : in.reg;
    // Missing y, regressors or variance variables drop a row just where it has an outcome. A row
    // that was not selected stays, since it still informs the selection equation.
    if (outcome) {
      if (IsMissingValue(ObservedValue(in.y))) return;
      if (AnyValueMissing(x) || AnyValueMissing(hfn)) return;
    }
    const double w = in.wv > 1 ? ObservedValue(in.wv) : 1.0;
    if (IsMissingValue(w)) return;
    for (int v : in.W) s.W.push_back(ObservedValue(v));
    // Values that do not apply are stored as zeros, so each matrix keeps a fixed number of columns
    // per row and can be indexed as i * K + k. In the two-regime form a row fills X or X0, never
    // both.
    for (int v : in.reg)
      s.X.push_back(outcome && (zi == 1 || !s.two_regimes) ? ObservedValue(v) : 0.0);
    for (int v : reg0) s.X0.push_back(outcome && zi != 1 ? ObservedValue(v) : 0.0);
    for (int v : hfn) s.Hv.push_back(outcome ? ObservedValue(v) : 0.0);
    s.y.push_back(outcome ? ObservedValue(in.y) : 0.0);
    s.z.push_back(z);
    s.w.push_back(w);
    // The data row is remembered so that log likelihoods and cluster scores can be matched to it
    // after the fit.
    s.rows.push_back(DataAreaShape.CurrentRow);
    sum += w;
  });
  s.N = static_cast<int>(s.y.size());
  // sum covers the kept rows alone, the same ones that s.N counts.
  ScaleWeightsToCount(s.w, s.N, sum);
  return s;
}

void StoreSelectionLoglObs(const SelectionLikelihoodSample& s) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  // Without a LOGL_OBS variable nothing is stored. Rows outside the fitted sample are not written
  // to.
  if (logl_obs <= 1) return;
  for (int i = 0; i < s.N && Z(i) < s.logl.size(); ++i)
    StoreDataCell(s.rows[Z(i)], logl_obs - 1, s.logl[Z(i)]);
}

bool FitSelectionLikelihood(SelectionMlInput& in) {
  SetExitCode(ExitCode::kSettingUp);
  SelectionLikelihoodSample s = LoadSelectionLikelihoodSample(in, false);
  const int nW = s.nW, K = s.K, n = s.Parameters();
  if (n > kSelectionParameterLimit) {
    int err = 0;
    ReportError(215, err);
    return false;
  }
  // At least one more observation than parameters is required.
  if (s.N <= n) {
    int err = 0;
    ReportError(201, err);
    return false;
  }
  // Start values, reported: gamma (for 1 - z with its sign changed), the slopes, sigma, rho.
  Vec p(Z(n) + 1, 0.0);
  const double flip = in.e0 == 1 ? -1.0 : 1.0;
  // Start values must be in the sample's coding: when it holds 1 - z, gamma and rho both enter
  // negated, and FlipForZeroSelection reverses this after the fit.
  for (int l = 0; l < nW; ++l) p[Z(l + 1)] = flip * in.alpha[Z(l)];
  if (s.two_regimes) {
    if (!ReadTwoRegimeStart(in, p)) return false;
  } else {
    for (int k = 0; k < K; ++k) p[Z(nW + k + 1)] = in.beta[Z(k)];
    p[Z(n - 1)] = in.sigma;
    p[Z(n)] = Clipped(flip * in.rho);
  }
  // ;Start= of the two-regime form is read above, not over the whole vector.
  const RestoreOnExit start(ModelCommandSwitches.Word(kStartPosition),
                            s.two_regimes ? 0 : ModelCommandSwitches.Word(kStartPosition));
  Vec V;
  double logL = 0.0;
  int nfree = n;
  // Must be set before the fit, since the cluster step reads the scores the criterion leaves in
  // the sample.
  s.keep_scores = ClusterSampleSpecRecord::cluster() != 0;
  if (!FitLikelihood(s, p, V, logL, nfree)) return false;
  StoreSelectionLoglObs(s);
  if (s.keep_scores) AccumulateSelectionClusterScores(s, p, in.e0);
  // Comes after the search and before anything is held, published or handed back, so all of those
  // describe z as the user coded it.
  if (in.e0 == 1) FlipForZeroSelection(s, p, V);
  // The estimated probit replaces the held coefficients (a probit is then held).
  if (!s.two_regimes) {
    HeldSelectionEquationRecord& h = HeldSelectionEquation;
    h.kind = 1;
    h.coefficient.assign(p.begin() + 1, p.begin() + nW + 1);
    h.covariance.clear();
    // Lower triangle by rows: with nW = 2 the order is V(1,1), V(2,1), V(2,2).
    for (int i = 0; i < nW; ++i)
      for (int j = 0; j <= i; ++j) h.covariance.push_back(V[Z(i * n + j + 1)]);
  }
  PublishSelectionLikelihood(in, s, p, V, logL, nfree);
  in.estimates = p;
  if (!s.two_regimes) {
    // Later fits can start from these; beta is 0-based, whereas in.estimates keeps the unused slot
    // 0.
    in.beta.assign(p.begin() + nW + 1, p.begin() + nW + K + 1);
    in.sigma = p[Z(n - 1)];
    in.rho = p[Z(n)];
  }
  return true;
}

}  // namespace tbk
