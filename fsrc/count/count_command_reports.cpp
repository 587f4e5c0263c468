// The count model command, reports and keep stage: the boxes, the published results, the
// partial effects and the kept and held values.
#include "fsrc/count/count_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_command_internal.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_two_step.h"
#include "fsrc/count/panel_count_model.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/count/stratified_effects.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace count_command_internal;

namespace count_command_internal {

// ;Hold: the count model becomes the held equation (kind 88): the first k coefficients of b
// with their variables and covariance (V n x n by rows), and the count as the first word.
void HoldCountEquation(int y, int k, int n, const Vec& b, const Vec& V,
                       const std::vector<int>& vars) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  h.kind = 88;
  h.first_word = y;
  h.count = k;
  h.coefficient.assign(b.begin() + 1, b.begin() + 1 + k);
  h.variable.assign(vars.begin() + 1, vars.begin() + 1 + k);
  const Mat1<const double> v(V, n, n);
  for (int a = 1; a <= k; ++a)
    for (int q = 1; q <= a; ++q) h.covariance.push_back(v(a, q));
}

// ;Keep, ;Res, ;Prob and ;List: fitted values, residuals and the probability of the observed
// count (Poisson, or NB2 with alpha at b[K+1] when negbin is 1); exposure the exposure
// variable (0: none).
void KeepCountPredictions(int y, const std::vector<int>& list, const Vec& b, int negbin,
                          int exposure) {
  ModelVariableListRecord& L = ModelVariableList;
  const RestoreOnExit y_word(L.lhs_count, y);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictCount));
  const RestoreOnExit form_word(ModelCommandSwitches.form(3), negbin);
  const RestoreOnExit splitting_word(L.group_word, 0);
  const RestoreOnExit splitting_list(L.variant_word, 0);
  PredictionModelWords.exposure_variable = exposure;
  ComputePredictionsAndResiduals(list.data(), b.data(), nullptr);
}

}  // namespace count_command_internal

namespace {

// ;OLS: the least-squares regression of the count on the regressors over the model's
// observations, its results box (titled by `title`) and, when table is set, its coefficients.
// false after a reported error (130 too few observations, 131 collinear regressors).
bool PrintCountLeastSquares(const CountSampleRecord& s, const std::vector<int>& list,
                            const Vec& means, const EngineName& lhs, const std::string& title,
                            bool table) {
  LeastSquaresStartData d;
  d.N = s.N;
  d.K = s.K;
  d.width = s.K;
  d.first = 0;
  d.x = s.x.data();
  d.w = s.w.data();
  d.y.assign(s.y.begin(), s.y.begin() + s.N);
  d.use.assign(Z(s.N), 1);
  d.heading = title;
  Vec b(Z(s.K + 1), 0.0);
  return FitLeastSquaresStart(d, list, lhs, means, table, b.data());
}

}  // namespace

namespace count_command_internal {

// The effects of the selection form (count model and the held probit through the ratio).
void ReportSelectionEffects(const CountCommand& run, const Vec& b, const Vec& V, int n) {
  const HeldSelectionEquationRecord& held_probit = HeldSelectionEquation;
  SelectionEffectsInputs e;
  e.K = run.K;
  e.M = run.Mheld;
  e.n = n;
  e.countList = run.list;
  e.heldList.assign(1, 0);
  e.heldList.insert(e.heldList.end(), held_probit.variable.begin(), held_probit.variable.end());
  e.countMeans.assign(run.means.begin(), run.means.begin() + run.K + 1);
  e.heldMeans = run.held_means;
  e.gamma.assign(1, 0.0);
  e.gamma.insert(e.gamma.end(), held_probit.coefficient.begin(), held_probit.coefficient.end());
  e.b = b;
  e.V = V;
  ReportSelectionCountEffects(e, run.sample);
}

// The least-squares box (;OLS), and with it the gamma model's check on the variance of the
// count. false after a report.
bool PrintCountOlsBox(const CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const CountSampleMoments& moments = run.moments;
  const double ybar = moments.sy / std::max(moments.sw, 1.0);
  const double vy = (moments.syy - ybar * ybar * moments.sw) / std::max(moments.sw - 1.0, 1.0);
  if (run.form == kCountGamma && vy > 10.0 * ybar) {
    ReportErrorText(629, "GAMMA count model is unstable when Vy/Ey > 10");
    ReportErrorText(629, "Must terminate. You might try Neg.Bin model.");
    return false;
  }
  const std::string title =
      recio::FormatLine("(A18,' Model - OLS Results')", {"Poisson Regression"});
  if (!PrintCountLeastSquares(run.sample, run.list, run.means,
                              EngineName(PaddedVariableName(run.yv)), title,
                              sw.Word(kOlsSwitch) == 1)) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  return true;
}

// The Poisson results box (the limits, the exposure, the fit and the overdispersion tests)
// and the results header.
void PrintPoissonBox(CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  const PoissonFitResult& p = run.p;
  run.lhs = EngineName(PaddedVariableName(run.yv));
  std::vector<std::string> box;
  const std::string limit_name =
      c.limitVariable > 1 ? PaddedVariableName(c.limitVariable) : std::string();
  const std::string side = c.limitDirection == 0 ? "LEFT " : "RIGHT";
  if (c.censoringSwitch != 0) {
    box.push_back(c.limitVariable > 1 ? recio::FormatLine("(A5,1X,A14,': Threshold = ',A8)",
                                                          {side, "Censored  Data", limit_name})
                                      : recio::FormatLine("(A5,1X,A14,': Threshold =',F4.0)",
                                                          {side, "Censored  Data", c.limitValue}));
  } else if (c.truncationSwitch != 0) {
    box.push_back(
        c.limitVariable > 1
            ? recio::FormatLine("(A5,' Truncated data, at Y = ',A8)", {side, limit_name})
            : recio::FormatLine("(A5,' Truncated data, at Y =',F4.0)", {side, c.limitValue}));
  }
  run.limit_lines = box;
  run.exposure_line = c.exposureVariable > 1
                          ? recio::FormatLine("('Exposure variable for count data = ',A8)",
                                              {PaddedVariableName(c.exposureVariable)})
                          : std::string();
  if (!run.exposure_line.empty()) box.push_back(run.exposure_line);
  const double rp = p.pearson0 > 0.0 ? 1.0 - p.pearson / p.pearson0 : 0.0;
  const double rd = p.deviance0 > 0.0 ? 1.0 - p.deviance / p.deviance0 : 0.0;
  box.push_back(recio::FormatLine("(A4,' squared =',F12.5,'  Rsq',A1,'=',F6.4)",
                                  {"Chi-", p.pearson, "P", rp}));
  box.push_back(recio::FormatLine("(A4,' squared =',F12.5,'  Rsq',A1,'=',F6.4)",
                                  {"G  -", p.deviance, "D", rd}));
  box.push_back(recio::FormatLine("('Overdispersion tests: g=mu(i)',A2,':',F7.3)",
                                  {"  ", p.t1ok != 0 ? p.t1 : p.D1}));
  box.push_back(recio::FormatLine("('Overdispersion tests: g=mu(i)',A2,':',F7.3)",
                                  {"^2", p.t2ok != 0 ? p.t2 : p.D2}));
  if (c.overdispersionScaling != 0)
    box.push_back(recio::FormatLine("('Scale factor for overdispersion',F10.5)", {p.scale}));
  if (run.poisson_corrected) box.push_back("Cov. matrix corrected for 2 step estimation");
  if (c.robustCovariance != 0) box.push_back("Robust (sandwich) estimator used for VC");
  if (p.limitReached != 0) {
    int err = 0;
    ReportError(136, err);
    WriteTraceLine("Maximum iterations in search for Poisson parameters.", 52, 2);
    WriteTraceLine("Exit status = 1.  Current values are reported.", 46, 2);
  }
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Poisson Regression");
  PrintModelResultsHeader(run.K, run.K - 1, p.logL0, p.logL, run.lhs);
  AddCountBoxLines(box);
}

}  // namespace count_command_internal

namespace {

// ;2Step=NAME on the Poisson model: each observation's score (y - mu) x and the derivative
// (y - mu) b(NAME) of its log likelihood with respect to the generated regressor, at the
// estimates, into the two-step sums.
void AccumulatePoissonFirstStepScores(const CountCommand& run) {
  const CountSampleRecord& s = run.sample;
  const int K = run.K;
  const int pos = GeneratedRegressorPosition();
  const Vec& b = run.pb;
  Vec g(Z(K + 1), 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!(i < s.N && s.row[Z(i)] == DataAreaShape.CurrentRow)) return;
    const double* x = s.X(i);
    double a = 0.0;
    for (int k = 1; k <= K; ++k) a += b[Z(k)] * x[k - 1];
    const double le = s.logExposure.empty() ? 0.0 : s.logExposure[Z(i)];
    const double r = s.y[Z(i)] - std::exp(a + le);
    for (int k = 1; k <= K; ++k) g[Z(k)] = r * x[k - 1];
    AccumulateFirstStepScores(g.data(), r * b[Z(pos)], s.w[Z(i)], K);
    ++i;
  });
}

}  // namespace

namespace count_command_internal {

// The Poisson table: alone when the model starts another one; as the last model, posted with
// each observation's ln L, the cluster sums of a design and the partial-effects set-up. false
// when posting failed.
bool PublishPoisson(CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  const CountSampleRecord& s = run.sample;
  const PoissonFitResult& p = run.p;
  const int K = run.K;
  const bool selection = run.selection;
  const SampleDesignWords& design = run.design;
  const std::vector<int>& list = run.list;
  std::vector<int> codes(list);
  codes.resize(Z(K + 3), 0);
  // A truncation from above below 1 has its own set-up type.
  run.truncated_low_above =
      c.truncationSwitch != 0 && c.limitGiven != 0 && c.limitDirection == 1 && c.limitValue < 1.0;
  EstimationResult r;
  r.b.assign(run.pb.begin(), run.pb.begin() + K + 1);
  r.V = run.pV;
  r.codes = codes;
  r.aux = run.means;
  r.results_header = false;
  if (run.second || run.zip_link != 0 || run.hurdle || run.panel != PanelCountKind::kNone) {
    // The model that starts the next one: its table alone.
    r.door = TableDoor::kPlain;
    PublishTable(r);
    return true;
  }
  // The last model: each observation's ln L and, with a design, the cluster sums.
  design.Restore();
  const bool two_step_clusters = selection && run.poisson_corrected && design.on();
  const bool clustered = design.on() && !two_step_clusters;
  // The scores by parameter, for the cluster sums only.
  Vec score(clustered ? Z(s.N) * Z(K) : 0, 0.0);
  for (int i = 0; clustered && i < s.N; ++i)
    for (int k = 1; k <= K; ++k) score[Z(i) * Z(K) + Z(k - 1)] = p.obsScore[Z(i)] * s.X(i)[k - 1];
  StoreCountObservationTerms(run.sample, p.obsLogL, score, K, clustered);
  if (FirstStepCorrectionOn()) AccumulatePoissonFirstStepScores(run);
  if (two_step_clusters) AccumulateTwoStepClusterSums(K, run.two_step_u, run.two_step_w);
  // The stored results hold the estimates as fitted, and the covariance the table used
  // when it formed the cluster correction.
  r.stored.b = run.pb;
  // (A two-step correction is made by the table: B and VARB then take its covariance.)
  const bool two_step = FirstStepCorrectionOn();
  if (!design.on() && !two_step) r.stored.V = run.pV;
  // The selection form's ratio regressor is no data variable: PARTIALS has nothing to
  // evaluate it from.
  if (!selection) {
    PartialsSetup& ps = r.partials;
    ps.type = run.truncated_low_above ? kPartialsPoissonTruncatedSetup : kPartialsPoissonSetup;
    ps.b = run.pb;
    ps.b.resize(Z(K + 2), 0.0);
    if (!design.on() && !two_step) ps.V = run.pV;
    ps.list = list;
    ps.m1 = K;
    ps.m2 = K;
  }
  r.labels.names.resize(Z(K + 1));
  for (int k = 1; k <= K; ++k) GetVariableName(list[Z(k)], r.labels.names[Z(k)]);
  r.labels.list = list;
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  r.table_entry.label = "Poisson ";
  r.table_entry.statistics = {{"Log-L   ", p.logL}, {"Log-L(0)", p.logL0}};
  r.table_entry.codes = list;
  r.exit_code = p.limitReached != 0 ? ExitCode::kOptimizerStopped : ExitCode::kFinished;
  // The sample's scalars come first among the stored results.
  if (!PublishEstimates(r, [&] {
        if (selection) ResetPartialsModelSetup();
        StoreCountScalars(run.moments, K, p.logL);
      }))
    return false;
  if (design.on() || two_step) run.pV = r.V;
  return true;
}

// The estimates as reported, with their covariance: theta as alpha = 1/theta, the logit of
// rho as rho, the dispersion coefficients with reversed sign and q as P = 2 - q.
void ReportedSecondEstimates(CountCommand& run) {
  const int K = run.K, L = run.L, n = run.n, form = run.form;
  const Vec& b = run.b;
  Vec& V = run.V;
  Vec& est = run.est;
  // theta is reported as alpha = 1/theta.
  est.assign(b.begin(), b.begin() + n + 1);
  est.resize(Z(n + 2), 0.0);
  if (run.negbin) {
    const double alpha = 1.0 / b[Z(K + 1)];
    est[Z(K + 1)] = alpha;
    if (form == kCountEndogenousStratification) est[Z(K + 1)] = b[Z(K + 1)];
    if (form != kCountEndogenousStratification) CarryCovarianceToAlpha(V, n, K + 1, alpha);
  }
  // Polya-Aeppli: rho = e^a / (1 + e^a) reported as theta, its covariance by the delta method.
  run.pa_theta = run.polya ? 1.0 / (1.0 + std::exp(-b[Z(K + 1)])) : 0.0;
  if (run.polya) {
    const double d = run.pa_theta * (1.0 - run.pa_theta);
    est[Z(K + 1)] = run.pa_theta;
    const Mat1<double> v(V, n, n);
    for (int j = 1; j <= n; ++j) {
      v(j, K + 1) *= d;
      v(K + 1, j) *= d;
    }
  }
  // The dispersion coefficients are reported with reversed sign: alpha(i) = alpha exp(delta'd).
  // (The stratified model's criterion holds alpha and its coefficients as they are reported.)
  const bool reversed = run.negbin && form != kCountEndogenousStratification;
  for (int r = K + 2; reversed && r <= K + 1 + L; ++r) {
    est[Z(r)] = -b[Z(r)];
    const Mat1<double> v(V, n, n);
    for (int j = 1; j <= n; ++j) {
      if (j == r) continue;
      v(j, r) = -v(j, r);
      v(r, j) = -v(r, j);
    }
  }
  if (run.nbp) {
    est[Z(n)] = 2.0 - b[Z(n)];
    const Mat1<double> v(V, n, n);
    for (int j = 1; j < n; ++j) {
      v(j, n) = -v(j, n);
      v(n, j) = -v(n, j);
    }
  }
}

// ;2Step=NAME on the negative binomial (NB2): each observation's score in (b, alpha) and the
// derivative (y - mu)/(1 + alpha mu) b(NAME) of its log likelihood with respect to the
// generated regressor, at the estimates, into the two-step sums.
void AccumulateNegbinFirstStepScores(CountCommand& run) {
  if (!FirstStepCorrectionOn()) return;
  const CountSampleRecord& s = run.sample;
  const int K = run.K, n = run.n;
  Vec scores;
  if (!NegbinScores(run, scores)) return;
  const int pos = GeneratedRegressorPosition();
  const Vec& b = run.est;
  const double alpha = b[Z(K + 1)];
  Vec g(Z(n + 1), 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!(i < s.N && s.row[Z(i)] == DataAreaShape.CurrentRow)) return;
    const double* x = s.X(i);
    double a = s.logExposure.empty() ? 0.0 : s.logExposure[Z(i)];
    for (int k = 1; k <= K; ++k) a += b[Z(k)] * x[k - 1];
    const double mu = std::exp(a);
    for (int j = 1; j <= n; ++j) g[Z(j)] = scores[Z(i) * Z(n) + Z(j - 1)];
    const double dz = (s.y[Z(i)] - mu) / (1.0 + alpha * mu) * b[Z(pos)];
    AccumulateFirstStepScores(g.data(), dz, s.w[Z(i)], n);
    ++i;
  });
}

}  // namespace count_command_internal

namespace {

// The Wald test that the dispersion coefficients are zero, as a box line (none when their
// covariance is singular).
void AddDispersionWaldLine(const CountCommand& run, std::vector<std::string>& box) {
  const int K = run.K, L = run.L, n = run.n;
  const Vec& V = run.V;
  Vec Vd(Z(PackedIndex(L, L) + 1), 0.0), work(Z(L + 1), 0.0);
  for (int a = 1; a <= L; ++a)
    for (int q = 1; q <= a; ++q) Vd[Z(PackedIndex(a, q))] = V[Z((K + a) * n + K + 1 + q)];
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, L, Vd.data(), work.data(), 0, 0, singular);
  if (singular != 0) return;
  double wald = 0.0;
  for (int a = 1; a <= L; ++a)
    for (int q = 1; q <= L; ++q)
      wald += run.est[Z(K + 1 + a)] * Vd[Z(PackedIndex(a, q))] * run.est[Z(K + 1 + q)];
  box.push_back(recio::FormatLine("('Wald test for dispersion',1X,F9.1,' [',I2,']')", {wald, L}));
}

}  // namespace

namespace count_command_internal {

// The second model's results box with the tests of the restrictions, and its header.
void PrintSecondModelBox(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  const PoissonFitResult& p = run.p;
  const int K = run.K, L = run.L, n = run.n, form = run.form;
  const bool gp = run.gp, polya = run.polya, nbp = run.nbp;
  const double LM = run.LM;
  const char* title = run.pig                ? "Poisson-InverseGaussian model"
                      : polya                ? "Polya-Aeppli Model"
                      : run.pform            ? "Generalized Poisson (P) Model"
                      : gp                   ? "Generalized Poisson Model"
                      : form == kCountGamma  ? "Gamma Model for Counts"
                      : form == kCountBoxCox ? "Poisson/Box-Cox Model"
                      : form == kCountEndogenousStratification
                          ? "NegBin with Endogenous Stratification"
                      : nbp ? "Negative Binomial (P) Model"
                            : "Negative Binomial Regression";
  std::vector<std::string> box = run.limit_lines;
  if (!run.exposure_line.empty()) box.push_back(run.exposure_line);
  if (gp) box.push_back("Chi-squared tests for simple Poisson");
  if (run.corrected) box.push_back("Cov. matrix corrected for 2 step estimation");
  if (run.corrected && run.selection && c.robustCovariance != 0 && !run.design.on())
    box.push_back("Robust (sandwich) estimator used for VC");
  if (form != kCountEndogenousStratification && !nbp && !polya && !gp && !run.pig)
    box.push_back(c.nbForm == 1 ? "NegBin form 1;Psi(i) = theta*exp[bx(i)]"
                                : "NegBin form 2; Psi(i) = theta");
  if (polya)
    box.push_back(recio::FormatLine("('Overdispersion = Variance/Mean =',F7.4)",
                                    {(1.0 + run.pa_theta) / (1.0 - run.pa_theta)}));
  box.push_back(gp ? "Tests of Model Restrictions on Gen.Pois"
                   : "Tests of Model Restrictions on Neg.Bin.");
  box.push_back("Model               Logl ChiSquared[df]");
  box.push_back(CountRestrictionRow("Poisson(b=0) ", p.logL0, 1.0e10, 100));
  box.push_back(CountRestrictionRow("Poisson      ", p.logL, 2.0 * (p.logL - p.logL0), K - 1));
  // The generalized Poisson forms are the Poisson model at delta = 0: L restrictions.
  box.push_back(CountRestrictionRow("NB v. Poisson", LM, 2.0 * (LM - p.logL), gp ? n - K : 1 + L));
  if (std::fabs(run.null_logl) > 0.0)
    box.push_back(
        CountRestrictionRow("NB (b=0)     ", run.null_logl, 2.0 * (LM - run.null_logl), K - 1));
  if (run.gpp_zip) {
    box.push_back("Zero Inflated Generalized Poisson Model");
    box.push_back("Logit Zero Inflation Probability Model");
  }
  if (run.pform) {
    box.push_back(recio::FormatLine("('Zeros in Sample: ',A9,I13)",
                                    {"Actual   ", static_cast<int>(run.count_data.zeros.actual)}));
    box.push_back(
        recio::FormatLine("('Zeros in Sample: ',A9,I13)",
                          {"Predicted", static_cast<int>(run.count_data.zeros.predicted)}));
  }
  if (L > 0 && run.negbin) AddDispersionWaldLine(run, box);
  if (nbp) {
    const double v = run.V[Z(n * n)];
    if (v > 0.0) {
      const double P = run.est[Z(n)];
      const char* wald = "('NegBin',I2,' (Wald test vs.)  ',F8.1,' [',I2,']')";
      box.push_back(recio::FormatLine(wald, {2, (P - 2.0) * (P - 2.0) / v, 1}));
      box.push_back(recio::FormatLine(wald, {1, (P - 1.0) * (P - 1.0) / v, 1}));
    }
  }
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(n, gp ? n - K : 1 + L, p.logL, LM, run.lhs);
  AddCountBoxLines(box);
}

// The second model's table: its rows' codes, the means, the label slots and the blocks' headings.
void SecondModelTable(CountCommand& run, EstimationResult& r) {
  const int K = run.K, L = run.L, n = run.n, Mz = run.Mz, form = run.form;
  const bool gp = run.gp, polya = run.polya;
  std::vector<int>& ncodes = run.ncodes;
  ncodes.assign(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) ncodes[Z(k)] = run.list[Z(k)];
  ncodes[Z(K + 1)] = kAlphaLabelSlot;
  for (int m = 1; m <= Mz; ++m) ncodes[Z(K + m)] = run.split_list[Z(m)];
  for (int j = 1; j <= L; ++j) ncodes[Z(K + (gp ? Mz : 1) + j)] = -run.dispersion[Z(j - 1)];
  if (run.free_p) ncodes[Z(n)] = kPowerLabelSlot;
  if (run.nbp) ncodes[Z(n)] = kPowerLabelSlot;
  r.b.assign(run.est.begin(), run.est.begin() + n + 1);
  r.V = run.V;
  r.codes = ncodes;
  r.aux.assign(Z(n + 2), 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = run.means[Z(k)];
  for (int m = 1; m <= Mz; ++m) r.aux[Z(K + m)] = run.split_means[Z(m)];
  r.results_header = false;
  r.label_slots = {
      {kAlphaLabelSlot, form == kCountBoxCox || form == kCountGamma || polya ? "Theta" : "Alpha"}};
  if (run.free_p || run.nbp) r.label_slots.push_back({kPowerLabelSlot, "P"});
  // The dispersion heading: on alpha, on the first splitting coefficient of the zero-inflated
  // P form, and in the generalized Poisson models with the inflation only, where it heads
  // the dispersion function.
  const char* dispersion_heading = gp ? "Dispersion parameter in generalized Poisson model"
                                   : form == kCountBoxCox
                                       ? "Shape parameter for Box-Cox form of mean"
                                   : polya ? "Shape parameter for Polya-Aeppli distribution"
                                           : "Dispersion parameter for count data model";
  if (run.gpp_zip) {
    r.blocks.push_back({K + Mz + 1, kDispersionBlock, dispersion_heading});
    r.blocks.push_back({K + 1, kSplittingBlock, "Zero Inflation Logit Probability = Logit(c*z)"});
  } else if (!gp) {
    r.blocks.push_back({K + 1, kDispersionBlock, dispersion_heading});
  }
  if (run.free_p)
    r.blocks.push_back({n, kPowerBlock, "Nesting Parameter for P form of Generalized Poisson"});
  if (run.nbp) r.blocks.push_back({n, kPowerBlock, "Negative Binomial. General form, NegBin P"});
  if (L > 0 && run.negbin)
    r.blocks.push_back({K + 2, kHeterogeneityBlock, "Heterogeneity in dispersion parameter"});
}

// The observations' ln L at the estimates (the last model only): each observation's ln L and,
// with a design, the cluster sums, with the scores carried to the reported parameters
// (alpha = 1/theta, P = 2 - q).
void StoreSecondModelTerms(CountCommand& run) {
  const CountSampleRecord& s = run.sample;
  const int K = run.K, n = run.n;
  run.last = run.zip_link == 0 || run.gpp_zip;
  if (!run.last) return;
  run.design.Restore();
  CountObservationTermsRecord& terms = run.terms;
  // The scores serve the cluster sums alone.
  const bool clustered = run.design.on() && !run.nb_clusters;
  terms.scores = clustered;
  EvaluateCountObservationTerms(run.criterion, n, run.b, run.count_data, terms);
  if (terms.logl.size() != Z(s.N)) return;
  const double th = run.b[Z(K + 1)];
  for (int i = 0; clustered && i < s.N; ++i) {
    double* row = terms.score.data() + Z(i) * Z(n);
    if (run.negbin && run.form != kCountEndogenousStratification) row[K] *= -th * th;
    if (run.polya) row[K] /= run.pa_theta * (1.0 - run.pa_theta);
    if (run.nbp) row[n - 1] = -row[n - 1];
    for (int j = 1; run.negbin && j <= run.L; ++j) row[K + j] = -row[K + j];
  }
  StoreCountObservationTerms(run.sample, terms.logl, terms.score, n, clustered);
  if (run.nb_clusters) AccumulateTwoStepClusterSums(n, run.nb_u, run.nb_w);
}

// The second model posted as the last one: the stored estimates as reported, the partials
// set-up, ALPHA at the means of the dispersion variables and the labels. false when posting
// failed.
bool PublishSecondModel(CountCommand& run, EstimationResult& r) {
  const int K = run.K, L = run.L, n = run.n, Mz = run.Mz, form = run.form;
  const bool gp = run.gp, negbin = run.negbin;
  const Vec& est = run.est;
  // The stored results hold the estimates as reported, and the covariance the table used
  // when it formed the cluster correction.
  r.stored.b = est;
  // (A two-step correction is made by the table: B and VARB then take its covariance.)
  if (!run.design.on() && !FirstStepCorrectionOn()) r.stored.V = run.V;
  if (negbin && !run.selection) {
    PartialsSetup& ps = r.partials;
    ps.type = form == kCountEndogenousStratification ? kPartialsStratifiedSetup
              : run.truncated_low_above              ? kPartialsNegbinTruncatedSetup
                                                     : kPartialsNegbinSetup;
    ps.b = est;
    if (!run.design.on()) ps.V = run.V;
    ps.list = run.ncodes;
    ps.m1 = K;
    ps.m2 = n;
  }
  // With dispersion variables, ALPHA is alpha(i) at their means.
  double alpha_at_means = est[Z(K + 1)];
  for (int j = 1; negbin && j <= L; ++j)
    alpha_at_means *= std::exp(est[Z(K + 1 + j)] * run.dispersion_means[Z(j)]);
  r.scalars = {{kScalarLmda, alpha_at_means, "ALPHA"}};
  if (gp) r.scalars.push_back({kScalarLmda, 0.0, "LMDA"});
  if (L > 0) {
    const int first = K + (gp ? Mz : 1);
    r.stored.third.assign(est.begin() + first, est.begin() + first + L + 1);
    r.stored.third_name = gp ? "ALPHA" : "DELTANB";
  }
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(Z(n + 1));
  for (int k = 1; k <= K; ++k) GetVariableName(run.list[Z(k)], labels[Z(k)]);
  labels[Z(K + 1)] = EngineName("ALPHA");
  if (gp) labels[Z(K + 1)] = EngineName();
  for (int j = 1; j <= L; ++j)
    GetVariableName(run.dispersion[Z(j - 1)], labels[Z(K + (gp ? Mz : 1) + j)]);
  for (int m = 1; m <= Mz; ++m) GetVariableName(run.split_list[Z(m)], labels[Z(K + m)]);
  if (run.free_p) labels[Z(n)] = EngineName("P");
  if (run.nbp) labels[Z(n)] = EngineName("P");
  r.table_entry.label = "Neg.Bin.";
  r.table_entry.statistics = {{"Log-L   ", run.LM}, {"Log-L(0)", run.p.logL}};
  // The sample's scalars come first among the stored results.
  if (!PublishEstimates(r, [&] {
        if (run.selection) ResetPartialsModelSetup();
        StoreCountScalars(run.moments, K, run.LM);
      }))
    return false;
  if (run.design.on()) run.V = r.V;
  return true;
}

}  // namespace count_command_internal

namespace {

// The stratified model's averaged effects on the mean of the observed count.
void ReportStratifiedEffects(const CountCommand& run) {
  const CountSampleRecord& s = run.sample;
  StratifiedEffectsInputs in;
  in.b.assign(run.est.begin(), run.est.begin() + run.n + 1);
  in.V = run.V;
  in.meanList = run.list;
  in.meanList.resize(Z(run.K + 1));
  in.dispersionList.assign(1, 0);
  in.dispersionList.insert(in.dispersionList.end(), run.dispersion.begin(),
                           run.dispersion.begin() + run.L);
  in.N = s.N;
  in.x.assign(s.x.begin(), s.x.begin() + static_cast<std::ptrdiff_t>(s.N) * s.K);
  in.w.assign(s.d.begin(), s.d.begin() + static_cast<std::ptrdiff_t>(s.N) * s.L);
  in.offset = s.logExposure;
  ReportEndogenousStratificationEffects(in);
}

}  // namespace

namespace count_command_internal {

// The second model's partial effects (;Margin), by its form.
void ReportSecondModelEffects(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  const int K = run.K, n = run.n;
  const Vec& est = run.est;
  const Vec& V = run.V;
  if (run.form == kCountEndogenousStratification) {
    ReportStratifiedEffects(run);
  } else if (run.selection) {
    ReportSelectionEffects(run, est, V, n);
  } else if (run.negbin && !run.nbp && (c.truncationSwitch != 0 || c.censoringSwitch != 0)) {
    LimitedEffectsInputs e;
    e.K = K;
    e.n = n;
    e.L = run.L;
    e.negbin = true;
    e.nb1 = c.nbForm == 1;
    e.list = run.list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = est;
    e.V = V;
    e.dependent = run.yv;
    ReportLimitedCountEffects(e, run.sample, run.settings);
  } else if (run.gpp_zip) {
    // E[y] = (1 - F(gamma'z)) lambda: the zero-inflated effects.
    ZeroInflatedEffectsInputs e;
    e.K = K;
    e.M = run.Mz;
    e.n = n;
    e.link = 1;
    e.countList = run.list;
    e.splitList = run.split_list;
    e.countMeans.assign(run.means.begin(), run.means.begin() + K + 1);
    e.splitMeans = run.split_means;
    e.b = est;
    e.V = V;
    e.dependent = run.yv;
    ReportZeroInflatedEffects(e, run.sample);
  } else {
    CountEffectsInputs e;
    e.K = K;
    e.n = n;
    e.list = run.list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = est;
    e.V = V;
    e.boxCoxPosition = run.form == kCountBoxCox ? K + 1 : 0;
    e.polyaPosition = run.polya ? K + 1 : 0;
    e.atMeans = run.nbp || run.gp;
    e.dependent = run.yv;
    ReportCountPartialEffects(e, run.sample);
  }
}

// ;Keep, ;Res, ;Prob and ;List of the second model.
void KeepSecondModelPredictions(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  const int form = run.form;
  const bool limited = c.truncationSwitch != 0 || c.censoringSwitch != 0;
  if (form == kCountNegativeBinomial && !run.nbp && c.nbForm == 0 && run.L == 0 && !limited &&
      !run.selection) {
    KeepCountPredictions(run.yv, run.list, run.est, 1, run.settings.exposureVariable);
    return;
  }
  CountKeepInputs k;
  k.dependent = run.yv;
  k.list = run.list;
  k.b = Vec(run.b.begin(), run.b.begin() + run.n + 1);
  k.mean = form == kCountBoxCox                     ? CountMeanKind::kBoxCox
           : run.polya                              ? CountMeanKind::kPolyaAeppli
           : form == kCountGeneralizedPoisson2      ? CountMeanKind::kGeneralized5
           : form == kCountEndogenousStratification ? CountMeanKind::kStratified
           : run.gpp_zip                            ? CountMeanKind::kZeroInflatedP
           : run.negbin && !run.nbp                 ? CountMeanKind::kNegbinLimited
                                                    : CountMeanKind::kExponential;
  k.nb1 = c.nbForm == 1;
  if (run.terms.logl.size() == Z(run.sample.N)) k.logl = run.terms.logl;
  KeepCountModelPredictions(k, run.sample, run.settings);
}

}  // namespace count_command_internal

}  // namespace tbk
