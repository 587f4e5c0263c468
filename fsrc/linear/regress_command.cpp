// REGRESS (see regress_command.h). The flow of one run:
//   frame: variation check (604), the forms handed elsewhere (not available here), size
//   check (215) -> least-squares core -> residual pass (Durbin-Watson, log weights) ->
//   results box or analysis-of-variance table -> posting (coefficient table) -> the set-up for
//   partial effects -> predictions and residuals (;Res, ;Keep, ;Prob, ;List, ;Fill) -> result
//   scalars, B and VARB -> parameter labels.
// A run that fails leaves B, VARB and the previous model's result scalars as they were,
// except EXITCODE.
#include "fsrc/linear/regress_command.h"
#include "fsrc/estimation/records/family_handovers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/selection_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/lad_icls.h"
#include "fsrc/linear/latent_class_regression.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/nested_random_effects.h"
#include "fsrc/linear/nonnormal_regression.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/regress_command_internal.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/linear/stepwise_regression.h"

namespace tbk {

using namespace regress_command_internal;

RegressionFitRecord RegressionFit;

namespace regress_command_internal {

namespace {

constexpr int kMethodStepwise = 6;
constexpr int kMethodLad = 11;
// ;Model=Logistic and ;Model=Student (form word 3).
constexpr int kLogisticDisturbanceForm = 23;
constexpr int kStudentDisturbanceForm = 24;
// ;Model=L and ;Model=S on FRONTIER: the logistic and Student t noise frontiers.
constexpr int kLogisticFrontierForm = 13;
constexpr int kStudentFrontierForm = 14;

// The not-available report of a form of REGRESS this version does not have.
void NotAvailable(std::string_view form) {
  const char* verb = CurrentModelCode == kModelTwoStageLeastSquares ? "2SLS;" : "REGRESS;";
  ReportFormNotAvailable(verb + std::string(form));
}

// The first form of the command that this version cannot run, named as its sub-command is
// written (at most 17 characters, so that the message fits its line); empty when none.
std::string UnbuiltForm(const LinearOptionsRecord& keys,
                        const RandomParametersSetupRecord& random_parameters) {
  const ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int match = 0, match_end = 0;
  FindSubcommand("MATC", match, match_end);
  if (match != 0) return "Match";
  // Every sub-command must be one whose work this routine does: the lists, the weights, the
  // table's ;Matrix, ;Hold, the settings of iterative estimation (no effect on least squares),
  // the information-criteria request, the plot texts and marks accepted on every model,
  // ;Imputation (the posting combines the imputation passes), and the restrictions and tests.
  std::string unbuilt = FindUnbuiltSubcommand(
      {"LHS", "RHS", "WTS", "MAT", "MLE", "MAX", "TLG", "TLF", "TLB", "ALG", "OUT", "TIT", "VAX",
       "SOU", "SUB", "FOO", "DOT", "BOR", "TEX", "POS", "TSC", "NOR", "HOL", "TAB", "RES", "KEE",
       "PRO", "LIS", "FIL", "IMP", "CLS", "TES", "2ST", "EXP",
       // ;Printvc: the covariance display under the coefficient table
       "PRIN",
       // the robust covariances, the tests, the sample design, and the
       // additional variables of ;Inst
       "HET", "HC", "BPT", "PDS", "CLU", "STRA", "FPC", "DES", "CRO", "INS", "WUT", "DFC",
       // AR(1) disturbances
       "AR1", "RHO", "HAT",
       // the jackknife estimators and the unit-root test
       "JIV", "IJI", "PPT",
       // the residual plot (;Standardized with it) and the stability tests
       "PLO", "STA", "CUS", "ALL"});
  if (!unbuilt.empty()) return unbuilt;
  // ;Standardized serves the residual plot; ;Start= has nothing to start here.
  if (ModelCommandSwitches.form(1) <= 0 && FindShortSubcommand("STA")) {
    FindSubcommand("STAR", match, match_end);
    return match != 0 ? "Start" : "Standardized";
  }
  if (CurrentModelCode == kModelTwoStageLeastSquares) {
    // Two-stage least squares has its plain covariance only.
    if (L.lhs_count > 1 && std::max(std::abs(L.weight_variable), 1) > 1) return "Wts";
    // The jackknife estimators have their own robust covariance and no first-stage matrix.
    const int jive = keys.jackknife_iv;
    if (jive != 0 && L.lhs_count > 1) return jive == 1 ? "JIV" : "IJI";
    if (jive != 0 && (keys.heteroscedasticity != 0 || keys.hc_form != 0)) return "Het with JIV";
    if (jive != 0 && L.periods_word != 0) return "Pds with JIV";
    if (jive != 0 && S.Word(kClusterSpec) != 0) return "Cluster with JIV";
    if (jive != 0 && (S.form(3) != 0 || keys.hatanaka != 0)) return "AR1 with JIV";
    // LIML has its plain covariance only.
    const bool liml = L.lhs_count > 1;
    // The tests of the residuals and the restricted fit read the two-stage fit.
    if ((liml || jive != 0) && FindShortSubcommand("BPT")) return "BPT";
    if ((liml || jive != 0) && keys.reset_test != 0) return "RESET";
    // LIML has the White covariance and its HC1 form.
    if (liml && keys.hc_form > 1) return keys.hc_form == 2 ? "HC2" : "HC3";
    if (liml && L.periods_word != 0) return "Pds";
    if (liml && S.Word(kClusterSpec) != 0) return "Cluster";
    // A ;Test: is tested on the estimates; ;Cls: restrictions are imposed on the two-stage
    // estimates only.
    if (S.Word(kRestrictionKind) == kRestrictionModeImpose && (liml || jive != 0)) return "Cls";
  } else if (FindShortSubcommand("DFC")) {
    return "DFC";
  }
  // Forms that handled sub-commands ask for.
  if (keys.sequential != 0) return "Seq";
  if (L.lhs_count > 1 && CurrentModelCode != kModelTwoStageLeastSquares) return "Lhs (two or more)";
  // The design's other parts and its table need a cluster specification.
  if (S.Word(kClusterSpec) == 0) {
    if (S.Word(kClusterSwitch) != 0) return "Cluster";
    if (S.Word(kStratumSpec) != 0) return "Stratum";
    if (S.Word(kFpcSpec) != 0) return "FPC";
    if (S.Word(kDescribeSwitch) != 0) return "Describe";
  }
  if (CurrentModelCode == kModelLinearRegression && S.Word(kSecondHcWord) != 0) {
    // The unit-root test reads the unweighted least-squares residuals.
    if (std::max(std::abs(L.weight_variable), 1) > 1) return "Wts with PPT";
    if (keys.heteroscedasticity != 0 || keys.hc_form != 0) return "Het with PPT";
  }
  // ;2Step= corrects the ordinary fit only.
  if (S.Word(kTwoStepRequest) < 0 &&
      (CurrentModelCode != kModelLinearRegression || S.form(3) != 0 || keys.hatanaka != 0 ||
       L.lhs_count > 1 || L.periods_word != 0 ||
       S.Word(kRestrictionKind) == kRestrictionModeImpose || L.instrument_count > 0))
    return "2Step with this form";
  // The treatment form (a treatment dummy and a second list) is handed over before this.
  if (S.Word(kTreatmentSwitch) != 0) return "Treatment";
  // ;Hat is Hatanaka's estimator of the AR(1) regression by two-stage least squares.
  const bool hatanaka = keys.hatanaka != 0;
  if (FindShortSubcommand("HAT") && !hatanaka) return "Hat";
  if (hatanaka && NonlinearModelType == 1) return "Rho with Hat";
  if (hatanaka && S.Word(kRestrictionKind) == kRestrictionModeImpose) return "Cls with Hat";
  const bool ar1 = S.form(3) == 1 || hatanaka;
  if (S.form(3) != 0 && !ar1) return "Model";
  if (ar1) {
    // The AR(1) fit is unweighted, unrestricted and has its own covariance.
    if (L.lhs_count > 1) return "AR1 with LIML";
    if (std::max(std::abs(L.weight_variable), 1) > 1) return "Wts with AR1";
    if (S.Word(kClusterSpec) != 0) return "Cluster with AR1";
    if (keys.heteroscedasticity != 0 || keys.hc_form != 0) return "Het with AR1";
    if (L.periods_word != 0) return "Pds with AR1";
    if (keys.reset_test != 0) return "RESET with AR1";
    if (FindShortSubcommand("BPT")) return "BPT with AR1";
  }
  if (S.panel_switch() != 0) return "Panel";
  if (random_parameters.rp_switch != 0) return "Rpm";
  if (NonlinearModelType != 0 && !(NonlinearModelType == 1 && ar1)) return "Fem";
  if (OptimizerSettings.method == kMethodLad) return "Alg=Lad";
  if (OptimizerSettings.method == kMethodStepwise) return "Alg=Step";
  if (S.Word(kRestrictionKind) > kRestrictionModeTest) return "Cls";
  if (L.periods_word < 0) return "Pds";
  return {};
}

// True when y or a regressor varies (sum of squared deviations above 1e-6). A variable whose
// values span a range r has a sum of squared deviations of at least r^2 / 2, so the first walk
// stops as soon as a range settles the answer (at once, on ordinary data); only data where no
// range does take the two passes of the exact sums.
bool SomeVariableVaries(int y, const int* reg, int K) {
  constexpr double kThreshold = 1e-6;
  std::vector<double> mean(At(K + 2), 0.0), dev(At(K + 2), 0.0);
  std::vector<double> low(At(K + 2), 0.0), high(At(K + 2), 0.0);
  auto value = [&](int j) { return CurrentObservation[At(j == 0 ? y : reg[j])]; };
  double n = 0.0;
  bool varies = false;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    n += 1.0;
    for (int j = 0; j <= K; ++j) {
      const double x = value(j);
      mean[At(j)] += x;
      if (k == 1) {
        low[At(j)] = high[At(j)] = x;
        continue;
      }
      low[At(j)] = std::min(low[At(j)], x);
      high[At(j)] = std::max(high[At(j)], x);
      const double range = high[At(j)] - low[At(j)];
      // Twice the threshold: a margin far above the rounding of the exact sums.
      if (range * range / 2.0 > 2.0 * kThreshold) varies = true;
    }
    return !varies;
  });
  if (varies) return true;
  if (n > 0.0)
    for (double& m : mean) m /= n;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int j = 0; j <= K; ++j) {
      const double d = value(j) - mean[At(j)];
      dev[At(j)] += d * d;
    }
  });
  return std::any_of(dev.begin(), dev.begin() + K + 1, [](double d) { return d > kThreshold; });
}

}  // namespace

// What the plots read of the fit that the command stores: b, the K x K part of V (P x P by
// rows) and s.
FittedRegression FitForPlots(int y, const int* reg, int K, const std::vector<double>& b,
                             const std::vector<double>& V, int P, double s) {
  FittedRegression fit;
  fit.y = y;
  fit.reg.assign(reg, reg + K + 1);
  fit.K = K;
  fit.b.assign(b.begin(), b.begin() + K + 1);
  fit.V.assign(At(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) fit.V[At((i - 1) * K + j)] = V[At((i - 1) * P + j)];
  fit.s = s;
  return fit;
}

// What the plots read of the fit that the command stores.
FittedRegression PlottedFit(const RegressRun& run, const EstimationResult& r) {
  FittedRegression fit;
  fit.y = run.y;
  fit.reg = run.reg;
  fit.K = run.K;
  fit.b = r.b;
  fit.V = r.V;
  fit.s = RegressionFit.s;
  fit.perfect_fit = run.fit == -2;
  return fit;
}

namespace {

// The lists: y, the regressors and the instruments; for LIML the included endogenous
// variables (the LHS list after y) join the regressors. false (error reported) when y is ONE
// under LIML.
bool ReadRegressLists(RegressRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  run.y = L.Entry(1);
  const int lhs = std::max(L.lhs_count, 1);
  run.reg.assign(At(L.rhs_count + 1), 0);
  for (int i = 1; i <= L.rhs_count; ++i) run.reg[At(i)] = L.Entry(lhs + i);
  // The instruments, for 2SLS, LIML and the Wu test.
  run.inst.assign(1, 0);
  for (int i = 1; i <= L.instrument_count; ++i) run.inst.push_back(L.Entry(lhs + L.rhs_count + i));
  // LIML: the included endogenous variables (the LHS list after y) join the regressors.
  run.liml = CurrentModelCode == kModelTwoStageLeastSquares && L.lhs_count > 1;
  run.exogenous = run.reg;
  run.endogenous.assign(1, 0);
  if (run.liml) {
    if (run.y == 1) {
      int err = 0;
      ReportErrorText(kIdentificationError, "Y cannot be ONE in this LIML context.", err);
      return false;
    }
    for (int g = 2; g <= L.lhs_count; ++g) {
      run.endogenous.push_back(L.Entry(g));
      run.reg.push_back(L.Entry(g));
    }
  }
  run.K = static_cast<int>(run.reg.size()) - 1;
  return true;
}

// The forms that other routines fit (the latent-class switch, ;Panel, the nonnormal
// disturbances, stepwise selection, LAD and ICLS) and the checks before this one fits. false
// when the command has been handed over or has failed.
bool RegressRunsHere(RegressRun& run, ModelCommandRecord& command) {
  ModelVariableListRecord& L = ModelVariableList;
  const int K = run.K;
  if (CurrentModelCode != kModelLinearRegression &&
      CurrentModelCode != kModelTwoStageLeastSquares) {
    ReportCommandNotAvailable();
    return false;
  }
  // The latent-class switch (;Seq, or ;LCM) hands the whole command over.
  if (CurrentModelCode == kModelLinearRegression &&
      (run.keys.sequential != 0 || FindShortSubcommand("LCM"))) {
    FitRegressionByLikelihoodCode59(command.random_parameters);
    return false;
  }
  // ;MLE with a stratum and a cluster design: the nested random-effects model, after the
  // least-squares results (;Panel and ;Pds do not apply to it).
  // (The treatment form's ;MLE is its own likelihood, a cluster design corrects it.)
  ModelCommandSwitchesRecord& ts = ModelCommandSwitches;
  const bool treatment_form =
      ts.Word(kTreatmentSwitch) != 0 && ts.Word(kTreatmentVariable) > 1 && L.instrument_count > 0;
  run.nested = NestedRandomEffectsRequested() && !treatment_form;
  if (run.nested) {
    ModelCommandSwitches.panel_switch() = 0;
    L.periods_word = 0;
  }
  // ;Panel without ;Str or ;Pds: the panel driver says what is missing.
  if (ModelCommandSwitches.panel_switch() != 0 && CurrentModelCode == kModelLinearRegression) {
    EstimatePanelRegression(command);
    return false;
  }
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return false;
  }
  // Nothing varies: there is nothing to fit.
  if (!SomeVariableVaries(run.y, run.reg.data(), std::min(K, kMaxRegressors))) {
    int err = 0;
    ReportErrorText(604, "There is no variation in LHS or any RHS variable.", err);
    return false;
  }
  if (run.nested) {
    if (!CheckNestedRandomEffectsRequest(L.instrument_count > 0, run.keys.hatanaka != 0,
                                         command.random_parameters.rp_switch != 0))
      return false;
    // The unit-root test and the White covariance are not for the nested model.
    ModelCommandSwitches.Word(kSecondHcWord) = 0;
    run.keys.heteroscedasticity = 0;
  }
  // Logistic and Student t disturbances are fitted by maximum likelihood.
  if (CurrentModelCode == kModelLinearRegression &&
      (ModelCommandSwitches.form(3) == kLogisticDisturbanceForm ||
       ModelCommandSwitches.form(3) == kStudentDisturbanceForm)) {
    EstimateNonnormalErrorRegression(ModelCommandSwitches.form(3) == kStudentDisturbanceForm
                                         ? kStudentDisturbances
                                         : kLogisticDisturbances);
    return false;
  }
  // Stepwise selection, least absolute deviations and inequality-restricted least squares have
  // their own routines.
  if (OptimizerSettings.method == kMethodStepwise && CurrentModelCode == kModelLinearRegression) {
    RunStepwiseRegression();
    return false;
  }
  if (HandOverToLadOrIcls(K, run.reg.data())) return false;
  // ;PPT: the lag count of ;Pds=L serves the unit-root test, not the Newey-West covariance.
  run.unit_root_lags = 0;
  if (CurrentModelCode == kModelLinearRegression && ModelCommandSwitches.Word(kSecondHcWord) != 0) {
    run.unit_root_lags = std::clamp(L.periods_word, 0, 100);
    L.periods_word = 0;
  }
  return true;
}

}  // namespace

// A singular X'X under ;Cls: the bordered fit, when the restrictions identify the model.
void RunBorderedFit(RegressRun& run) {
  if (FitBorderedRestrictedRegression(run.restricted, run.y, run.reg.data(), run.K, run.wv,
                                      run.scale))
    PostRestrictedFit(run.restricted, run.y, run.reg.data(), run.K, run.wv, run.scale,
                      run.table_switches, run.keys.start_given != 0, run.plot_texts, true);
}

}  // namespace regress_command_internal

void ExecuteRegressCommand(ModelCommandRecord& command) {
  RegressionFitRecord& f = RegressionFit;
  f = RegressionFitRecord{};
  RegressRun run;
  run.plot_texts = command.plot_texts;
  run.keys = command.family_options.Read<LinearOptionsRecord>();
  // The restricted fit stays readable after the command (the tests read its F test).
  struct KeepRestricted {
    const RegressRun& run;
    ~KeepRestricted() { KeepLastRestrictedFit(run.restricted); }
  } keep_restricted{run};
  if (!ReadRegressLists(run) || !RegressRunsHere(run, command)) return;
  // ;Model=GARCH(...) (the pre-scan keeps minus the position of its list) is a model of its own.
  if (ModelCommandSwitches.form(3) < 0 && OptimizerSettings.method != kMethodLad &&
      FamilyHandovers.regression_form.estimate_garch_model != nullptr) {
    FamilyHandovers.regression_form.estimate_garch_model();
    return;
  }
  // The frontier forms (;Model=L and S on FRONTIER, form words 13 and 14) are random-parameters
  // models of their own: the driver fits them as ;RPM.
  const int form_word = ModelCommandSwitches.form(3);
  const bool frontier_form =
      form_word == kLogisticFrontierForm || form_word == kStudentFrontierForm;
  if (frontier_form) command.random_parameters.rp_switch = 1;
  if (!FindShortSubcommand("LCM") && HandOnToRandomParameters(6, command, true, frontier_form))
    return;
  if (ModelCommandSwitches.panel_switch() == 0 && HandOnToFixedEffects(6)) return;
  // A treatment dummy with a second list: the treatment-effects regression by two steps.
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (sw.Word(kTreatmentSwitch) != 0 && sw.Word(kTreatmentVariable) > 1 &&
      ModelVariableList.instrument_count > 0 &&
      FamilyHandovers.selection_model.fit_treatment_effects != nullptr) {
    const std::string unbuilt = FindUnbuiltOptimizerSubcommand(
        {"LHS", "RHS", "RH2", "INS", "TRE", "WTS", "TAB", "PRIN", "MLE", "RST", "CML", "STA", "CLU",
         "STR", "KEE", "RES", "LIS"});
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt + " with Treat");
      return;
    }
    FamilyHandovers.selection_model.fit_treatment_effects();
    return;
  }
  const std::string form = UnbuiltForm(run.keys, command.random_parameters);
  if (!form.empty()) {
    NotAvailable(form);
    return;
  }
  // The cluster specification is kept aside for the run: only the cluster hand-off after the
  // results header puts it back, so nothing else applies it.
  run.kept_cluster = ClusterSampleSpecRecord::cluster();
  if (run.nested && run.kept_cluster > 1)
    run.nested_layout =
        ReadNestedSampleLayout(run.kept_cluster, ClusterSampleSpecRecord::stratum());
  ClusterSampleSpecRecord::cluster() = 0;
  // The held selection equation's kind is 0 while the regression runs, and comes back after
  // unless the run keeps its own equation under ;Hold.
  HeldKindGuard held;
  run.held = &held;
  HeldSelectionEquation.kind = 0;
  if (!PrepareOrdinaryFit(run) || !FitOrdinaryLeastSquares(run) || !FitInstrumentalVariants(run))
    return;

  // AR(1) disturbances: the iterations start from the Durbin-Watson rho of this fit. With a
  // fixed rho the ordinary output is skipped.
  run.hatanaka = run.two_stage && !run.liml && run.keys.hatanaka != 0;
  run.ar1 = (ModelCommandSwitches.form(3) == 1 || run.hatanaka) && run.y != 1 && run.fit == 0;
  if (run.ar1 && NonlinearModelType == 1) {
    RunAr1Fit(run);
    return;
  }
  LeastSquaresBoxWordsRecord box;
  if (!PrintRegressResults(run, box)) return;
  PostRegressResults(run, box);
}

}  // namespace tbk
