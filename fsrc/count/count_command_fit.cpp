// The count model command, fit stage: the Poisson regression, the hurdle and zero-inflated
// steps and the second (negative binomial, gamma, ...) model.
#include "fsrc/count/count_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/count/count_command_internal.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/count_two_step.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/count/panel_count_model.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/count/poisson_inverse_gaussian.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace count_command_internal;

namespace count_command_internal {

// The Poisson regression, its covariance scaled for overdispersion (;Scale) and corrected for
// the estimated probit of the two-step selection form. false after a report.
bool FitCountPoisson(CountCommand& run) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  CountCriterionSettingsRecord& c = run.settings;
  const int K = run.K;
  const bool selection = run.selection;
  run.second = c.hasDispersion != 0;
  const bool second = run.second;
  run.hold = sw.Word(kHeldEquationCode) == 88;
  int limit = OptimizerSettings.iteration_limit_override >= 0
                  ? OptimizerSettings.iteration_limit_override
                  : OptimizerSettings.iteration_limit;
  if (second || run.panel != PanelCountKind::kNone) limit = 50;
  PoissonFitResult& p = run.p;
  // (The selection form forms its sandwich from the two-step scores below.)
  // The command's ;Start=, ;Rst= and ;Cml: belong to the Poisson model when it is the last.
  const bool poisson_last =
      !second && run.zip_link == 0 && !run.hurdle && run.panel == PanelCountKind::kNone;
  const int perr = FitPoissonRegression(run.sample, run.settings, limit,
                                        selection ? 0 : c.robustCovariance, p, poisson_last);
  if (perr != 0) {
    int err = 0;
    if (perr > 0) ReportError(perr, err);
    SetExitCode(perr > 0 ? ExitCode::kSingularMatrix : ExitCode::kSettingUp);
    return false;
  }
  // ;Scale: the Poisson covariance times the overdispersion scale factor.
  int scale_pos = 0, scale_end = 0;
  FindSubcommand("SCA", scale_pos, scale_end);
  c.overdispersionScaling = scale_pos != 0 ? 1 : 0;
  run.pb = p.b;
  run.pV = p.V;
  if (c.overdispersionScaling != 0)
    for (double& v : run.pV) v *= p.scale;
  // The two-step selection form: the covariance corrected for the estimated probit.
  if (selection) {
    TwoStepCorrectionInputs& two_step = run.two_step;
    two_step.K = K;
    two_step.list = run.list;
    two_step.b = run.pb;
    two_step.dependent = run.yv;
    two_step.exposureVariable = c.exposureVariable;
    // (Before a second model the Poisson fit is posted without the design.)
    if (c.robustCovariance != 0 || (run.design.on() && !second)) {
      // The sandwich, or with a design the cluster sums at posting, of the scores corrected
      // for the estimated probit, about the inverse Hessian.
      run.poisson_corrected = TwoStepPoissonScores(two_step, run.two_step_u, run.two_step_w);
      if (run.poisson_corrected && !(run.design.on() && !second))
        TwoStepSandwich(K, run.two_step_u, run.two_step_w, run.pV);
    } else {
      run.poisson_corrected = CorrectTwoStepCovariance(two_step, run.pV);
    }
  }
  return true;
}

// The inputs of the zero-inflated model that the Poisson model gives.
void PrepareZeroInflated(CountCommand& run) {
  const int K = run.K;
  ZeroInflatedInputs& zi = run.zi;
  zi.dependent = run.yv;
  zi.countList = run.list;
  zi.splitList = run.split_list;
  zi.countMeans = Vec(run.means.begin(), run.means.begin() + K + 1);
  zi.splitMeans = run.split_means;
  zi.poissonB = Vec(run.pb.begin(), run.pb.begin() + K + 1);
  zi.poissonLogL = run.p.logL;
  zi.zeros = run.zeros;
  zi.categoryFirst = run.epa_first;
  zi.categoryCount = run.epa_count;
  zi.categoryVariable = run.settings.categoryVariable;
  zi.clustered = run.design.on();
  zi.restoreDesign = [&design = run.design]() { design.Restore(); };
}

// The zero-inflated model from the start values in run.zi: true when it was fitted (and no
// imputation run is active).
bool RunZeroInflatedStage(CountCommand& run) {
  CountCriterionSettingsRecord& c = run.settings;
  c.inflationVariableCount = run.Msplit;
  c.inflationLink = run.zip_link;
  const int r = RunZeroInflatedModel(
      run.zi, run.count_data, [&](int k, double logl) { StoreCountScalars(run.moments, k, logl); });
  c.inflationLink = 0;
  return r == 0 && !IsImputationRunActive();
}

// The moment estimate of theta of the negative binomial about the Poisson fit b (5 when the
// moments give none).
double MomentTheta(const CountSampleRecord& s, int K, const Vec& pb) {
  double S1 = 0.0, S2 = 0.0;
  for (int i = 0; i < s.N; ++i) {
    double xb = 0.0;
    const double* x = s.X(i);
    for (int k = 1; k <= K; ++k) xb += pb[Z(k)] * x[k - 1];
    const double lambda = std::exp(std::clamp(xb, -40.0, 40.0) + s.logExposure[Z(i)]);
    const double e = s.y[Z(i)] - lambda;
    S1 += lambda * (e * e / lambda - 1.0);
    S2 += lambda * lambda;
  }
  return S1 > 0.0 ? S2 / S1 : 5.0;
}

// The hurdle model started from the Poisson fit; ;Hold keeps that Poisson model.
void RunCountHurdle(CountCommand& run) {
  CountCriterionSettingsRecord& c = run.settings;
  const int K = run.K, Msplit = run.Msplit, form = run.form;
  HurdleInputs hi;
  hi.dependent = run.yv;
  hi.countList = run.list;
  hi.hurdleList = run.split_list;
  hi.poissonLogL = run.p.logL;
  hi.poissonLogL0 = run.p.logL0;
  hi.exposureLine = run.exposure_line;
  hi.clustered = run.design.on();
  hi.restoreDesign = [&design = run.design]() { design.Restore(); };
  hi.startB.assign(Z(K + Msplit + 2), 0.0);
  for (int k = 1; k <= K; ++k) hi.startB[Z(k)] = run.pb[Z(k)];
  if (form == kCountNegativeBinomial) {
    // The moment estimate of theta.
    hi.startB[Z(K + Msplit + 1)] = MomentTheta(run.sample, K, run.pb);
  } else {
    hi.startB.resize(Z(K + Msplit + 1));
  }
  c.hurdleSwitch = 1;
  c.hurdleLink = std::clamp(run.keys.mixing_form, 0, 2);
  c.hurdleCountKind = form == kCountNegativeBinomial ? 1 : 0;
  const int r = RunHurdleModel(
      hi, run.count_data, [&](int k, double logl) { StoreCountScalars(run.moments, k, logl); });
  c.hurdleSwitch = 0;
  // ;Hold keeps the Poisson model that started the hurdle model.
  if (r == 0 && run.hold && !IsImputationRunActive())
    HoldCountEquation(run.yv, K, K, run.pb, run.pV, run.list);
}

// The Poisson model as the last one: ;Hold, the partial effects and the kept predictions.
void FinishPoissonModel(const CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  const int K = run.K, yv = run.yv;
  const std::vector<int>& list = run.list;
  const Vec& pb = run.pb;
  const Vec& pV = run.pV;
  const bool selection = run.selection;
  if (run.hold) HoldCountEquation(yv, K, K, pb, pV, list);
  // The inputs both effects reports take: the K coefficients, their covariance, the list and
  // its means, the dependent variable.
  auto inputs = [&](auto& e) {
    e.K = e.n = K;
    e.list = list;
    e.means.assign(run.means.begin(), run.means.begin() + K + 1);
    e.b = pb;
    e.V = pV;
    e.dependent = yv;
  };
  if (run.effects && selection) {
    ReportSelectionEffects(run, pb, pV, K);
  } else if (run.effects && (c.truncationSwitch != 0 || c.censoringSwitch != 0)) {
    LimitedEffectsInputs e;
    inputs(e);
    ReportLimitedCountEffects(e, run.sample, run.settings);
  } else if (run.effects) {
    CountEffectsInputs e;
    inputs(e);
    ReportCountPartialEffects(e, run.sample);
  }
  if (c.truncationSwitch != 0 || c.censoringSwitch != 0 || selection) {
    // (The selection form's ratio regressor is no data variable: its values come from the
    // loaded sample; the observations not selected get none.)
    CountKeepInputs k;
    k.dependent = yv;
    k.list = list;
    k.b = pb;
    k.mean = selection ? CountMeanKind::kExponential : CountMeanKind::kPoissonLimited;
    k.logl = run.p.obsLogL;
    KeepCountModelPredictions(k, run.sample, run.settings);
  } else {
    KeepCountPredictions(yv, list, pb, 0, run.settings.exposureVariable);
  }
}

// The second model's form (the negative binomial family, the gamma and Box-Cox forms, the
// generalized Poisson, Polya-Aeppli and Poisson-inverse Gaussian models), its criterion and
// the start value of its ancillary parameter.
void StartSecondModel(CountCommand& run) {
  const CountSampleRecord& s = run.sample;
  const int form = run.form, K = run.K;
  run.n = K + 1;
  run.count_data.subform = form == kCountGamma    ? kCountSubformGamma
                           : form == kCountBoxCox ? kCountSubformBoxCox
                                                  : kCountSubformNegbin;
  run.negbin = form == kCountNegativeBinomial || form == kCountEndogenousStratification ||
               (form == kCountPoisson && run.L > 0);
  run.start = form == kCountGamma ? 1.0 : form == kCountBoxCox ? 0.05 : 5.0;
  // Polya-Aeppli: the logit of rho, from rho = 0.05.
  run.polya = form == kCountPolyaAeppli;
  run.pform = form == kCountGeneralizedPoissonP;
  run.free_p = run.pform && run.settings.pFormPower <= 0.0;
  // The Poisson-inverse Gaussian model: tau after the slopes, its own criterion.
  run.pig = form == kCountInverseGaussian;
  run.criterion = run.polya || run.gp ? kCountPFormCriterionCode
                  : run.pig           ? kPoissonInvGaussCriterionCode
                                      : kCountCriterionCode;
  if (run.polya) run.start = -2.944439;
  if (form == kCountEndogenousStratification) run.start = 0.1;
  if ((run.negbin || run.pig) && form != kCountEndogenousStratification)
    run.start = MomentTheta(s, K, run.pb);
}

// The null negative binomial: the constant and theta alone. Its ln L is printed and kept for
// the tests of the restrictions; a failed fit drops that row and restarts theta at 0.25.
void FitNullNegbin(CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  if (!(run.negbin && run.form != kCountEndogenousStratification && c.nbForm == 0 && run.has_one))
    return;
  // The sample itself with the constant as its only regressor (its columns put back after the
  // fit): no copy of the observations.
  CountSampleRecord& z = run.sample;
  std::vector<double> ones(Z(z.N), 1.0), no_d;
  const RestoreOnExit regressors(z.K, 1), dispersion(z.L, 0);
  std::swap(z.x, ones);
  std::swap(z.d, no_d);
  struct PutBack {
    CountSampleRecord& s;
    std::vector<double>& x;
    std::vector<double>& d;
    ~PutBack() {
      std::swap(s.x, x);
      std::swap(s.d, d);
    }
  } put_back{z, ones, no_d};
  Vec b0 = {0.0, std::log(std::max(run.p.sumy / std::max(run.p.sumw, 1.0), 1e-10)), run.start};
  Vec V0, g0;
  double F0 = 0.0;
  int fit = 0;
  {
    const RestoreOnExit iterations(OptimizerSettings.iteration_limit, 5);
    const RestoreOnExit override_limit(OptimizerSettings.iteration_limit_override, -1);
    // Only a row of the tests below: a failed fit drops the row without a report.
    CountCriterionData null_data{
        .sample = z, .settings = c, .form = run.form, .subform = run.count_data.subform};
    fit = FitCountCriterion(2, b0, V0, F0, g0, null_data, kCountCriterionCode,
                            CountFitReports::kQuiet);
  }
  if (fit == 0) {
    run.null_logl = -F0;
    WriteOutputLine(recio::FormatLine("('For NB model, null logL=',F12.4)", {run.null_logl}));
  } else {
    run.start = 0.25;
  }
}

// The second model's fit from the Poisson slopes (with the command's start values and
// restrictions when given), NB-P fitted again with P. false after a report.
bool FitSecondModel(CountCommand& run) {
  CountCriterionSettingsRecord& c = run.settings;
  const int K = run.K, L = run.L, form = run.form;
  int& n = run.n;
  n += L;  // the dispersion coefficients start at 0
  // The zero-inflated P form: the splitting coefficients between the slopes and the dispersion.
  run.gpp_zip = run.pform && run.zip_link != 0;
  run.Mz = run.gpp_zip ? run.Msplit : 0;
  if (run.gpp_zip) {
    c.inflationLink = 1;
    c.inflationVariableCount = run.Msplit;
  }
  if (run.gp) n = K + run.Mz + L + (run.free_p ? 1 : 0);
  Vec& b = run.b;
  b.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = run.pb[Z(k)];
  if (!run.gp) b[Z(K + 1)] = run.start;
  if (run.free_p) b[Z(n)] = 2.0;
  run.nbp = run.nb_form == -1;
  int fit = 0;
  // ;Dsp=v: the ancillary parameter held at v as reported (the Polya-Aeppli rho only within
  // 0 .. 1; otherwise the value is dropped).
  const double dsp = run.keys.dispersion_start;
  const bool fixed_dispersion =
      dsp > 0.0 && FindShortSubcommand("DSP") && !run.gp && (!run.polya || dsp < 1.0);
  if (fixed_dispersion)
    b[Z(K + 1)] = run.negbin ? 1.0 / dsp : run.polya ? std::log(dsp / (1.0 - dsp)) : dsp;
  // (A panel form that follows takes the command's restrictions.)
  if ((RestrictionsGiven() || fixed_dispersion) && run.panel == PanelCountKind::kNone) {
    // ;Start=, ;Rst= and ;Cml: state the parameters as reported: alpha = 1/theta and the
    // dispersion coefficients with reversed sign for the negative binomial, rho for the
    // Polya-Aeppli form.
    std::vector<ReportedForm> reported(Z(n + 1), ReportedForm::kSame);
    if (run.negbin && form != kCountEndogenousStratification) {
      reported[Z(K + 1)] = ReportedForm::kReciprocal;
      for (int r = K + 2; r <= K + 1 + L; ++r) reported[Z(r)] = ReportedForm::kNegated;
    }
    if (run.polya) reported[Z(K + 1)] = ReportedForm::kLogOdds;
    fit = FitRestrictedCountCriterion(n, b, run.V, run.F, run.g, run.count_data, run.criterion,
                                      reported, fixed_dispersion ? K + 1 : 0, dsp);
  } else {
    fit = FitCountCriterion(n, b, run.V, run.F, run.g, run.count_data, run.criterion,
                            run.nbp ? CountFitReports::kNoWarnings : CountFitReports::kAll);
  }
  // NB-P: q = 2 - P appended to the NB2 estimates (P = 2 to start), and fitted again; the NB2
  // stage only gives the start values.
  if (fit == 0 && run.nbp) {
    c.nbForm = 2;
    b.resize(Z(n + 2));
    b[Z(n + 1)] = 0.0;
    n = n + 1;
    fit = FitCountCriterion(n, b, run.V, run.F, run.g, run.count_data);
  }
  if (fit != 0) {
    ReportFailedCountFit(fit);
    return false;
  }
  run.LM = -run.F;
  return true;
}

// The observations' scores at the estimates, carried to alpha = 1/theta and P = 2 - q.
bool NegbinScores(CountCommand& run, Vec& out) {
  const CountSampleRecord& s = run.sample;
  const int K = run.K, n = run.n;
  CountObservationTermsRecord scores;
  const int e =
      EvaluateCountObservationTerms(kCountCriterionCode, n, run.b, run.count_data, scores);
  if (e != 0 || scores.score.size() != Z(s.N) * Z(n)) return false;
  const double th = run.b[Z(K + 1)];
  for (int i = 0; i < s.N; ++i) {
    double* row = scores.score.data() + Z(i) * Z(n);
    row[K] *= -th * th;
    if (run.nbp) row[n - 1] = -row[n - 1];
    for (int j = 1; j <= run.L; ++j) row[K + j] = -row[K + j];
  }
  out = std::move(scores.score);
  return true;
}

// The two-step selection form of the negative binomial: the covariance corrected for the
// estimated probit.
void CorrectSecondTwoStep(CountCommand& run) {
  const CountCriterionSettingsRecord& c = run.settings;
  CountSampleRecord& s = run.sample;
  const int K = run.K, n = run.n;
  if (!(run.selection && run.negbin)) return;
  if (run.design.on() || c.robustCovariance != 0) {
    // ;Cluster=: the cluster sums at posting of the two-step scores, about the inverse outer
    // product of the scores; ;Robust: their sandwich about it. The scores' derivatives with
    // respect to the ratio by central differences.
    Vec scores, up, down, ratio(Z(s.N));
    const double h = 1e-5;
    for (int i = 0; i < s.N; ++i) ratio[Z(i)] = s.x[Z(i) * Z(s.K) + Z(K - 1)];
    auto shift = [&](double by) {
      for (int i = 0; i < s.N; ++i) s.x[Z(i) * Z(s.K) + Z(K - 1)] = ratio[Z(i)] + by;
    };
    shift(h);
    bool ok = NegbinScores(run, up);
    shift(-h);
    ok = NegbinScores(run, down) && ok;
    shift(0.0);
    ok = NegbinScores(run, scores) && ok;
    if (ok) {
      for (std::size_t j = 0; j < up.size(); ++j) up[j] = (up[j] - down[j]) / (2.0 * h);
      run.corrected = TwoStepModelScores(run.sample, n, scores, up, run.nb_u, run.nb_w);
      run.nb_clusters = run.corrected && run.design.on();
      if (run.corrected && !run.design.on()) TwoStepSandwich(n, run.nb_u, run.nb_w, run.V);
    }
  } else if (c.nbForm == 0 && run.L == 0) {
    run.two_step.b = run.est;
    run.two_step.negbin = true;
    run.corrected = CorrectTwoStepCovariance(run.two_step, run.V);
  } else {
    // NB1, NB-P and a dispersion list: from the observations' scores.
    Vec scores;
    if (NegbinScores(run, scores))
      run.corrected =
          CorrectTwoStepCovarianceFromScores(run.sample, K, n, run.est[Z(K)], scores, run.V);
  }
}

}  // namespace count_command_internal

}  // namespace tbk
