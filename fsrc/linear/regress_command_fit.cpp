// REGRESS, fit stage: the restricted, two-stage, jackknife instrumental, nested random-effects,
// ordinary, LIML and AR(1) fits.
#include "fsrc/linear/regress_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/autoregressive_regression.h"
#include "fsrc/linear/instrumental_variables.h"
#include "fsrc/linear/jackknife_instrumental.h"
#include "fsrc/linear/least_squares.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/nested_random_effects.h"
#include "fsrc/linear/regress_command_internal.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/linear/unit_root_test.h"
#include "fsrc/numerics/transforms.h"

namespace tbk {

namespace regress_command_internal {

// The restricted fit after the ordinary one (or after the bordered fit): its box, the
// coefficient table, and the stored results of the restricted estimates.
void PostRestrictedFit(RestrictedFitRecord& restricted, int y, const int* reg, int K, int wv,
                       double scale, const CoefficientTableSwitchesRecord& table_switches,
                       bool start_given, PlotRequestBlockRecord& plot_texts, bool bordered,
                       bool two_stage) {
  const bool finished =
      FinishRestrictedRegression(restricted, y, reg, K, wv, scale, bordered, two_stage);
  SetRestrictionMode(0);
  if (!finished) return;
  // The table of an ordinary run; the stored results are the restricted estimates as computed.
  EstimationResult r = RegressionTable(reg, K, two_stage);
  r.table_switches = table_switches;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.stored.b = r.b;
  r.stored.V = r.V;
  // ;Table= keeps the restricted estimates, the command's result.
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {
      {"Rsqrd", RegressionFit.r2}, {"s.d.e(i)", RegressionFit.s}, {"", RegressionFit.s}};
  FillRegressionResults(r, restricted, reg, K);
  const FittedRegression fit = FitForPlots(y, reg, K, r.stored.b, r.stored.V, K, RegressionFit.s);
  const bool published = PublishEstimates(r, [&] {
    PlotStoredFitResiduals(fit, start_given, plot_texts);
    PredictRegression(y, reg, K, r.stored.b, r.stored.V, K);
  });
  if (published) TestStoredFitStability(fit, plot_texts);
}

namespace {

// An instrumental-variables fit after the ordinary one: the identification error, or EXITCODE 2
// after a singular stage (false: the command ends); else b, the residual pass with the regressors
// themselves, R2 and s2 = SS / (n - K d) (d: ;DFC).
bool TakeInstrumentalFit(InstrumentalOutcome outcome, const std::vector<double>& b, int y,
                         const int* reg, int K, int wv, double scale) {
  if (outcome == InstrumentalOutcome::kNotIdentified) {
    int err = 0;
    ReportErrorText(kIdentificationError,
                    "Model is not identified. #excl.exog must be > # incl endog.", err);
    return false;
  }
  if (outcome == InstrumentalOutcome::kFailed) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  RegressionFitRecord& f = RegressionFit;
  f.b = b;
  ResidualPass(y, reg, K, wv, scale);
  f.r2 = f.s_y >= 1e-10 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  const double d = ClusterSampleSpecRecord::df_switch() != 0 ? 1.0 : 0.0;
  f.s2 = f.ss / (f.n - K * d);
  f.s = std::sqrt(f.s2);
  return true;
}

// Two-stage least squares after the ordinary fit: b from the instruments and
// V = s2 (X^'X^)^-1. False when the command ends.
bool FitTwoStageLeastSquares(int y, const int* reg, int K, const std::vector<int>& inst, int wv,
                             double scale, InstrumentalFitRecord& first_stage) {
  RegressionFitRecord& f = RegressionFit;
  std::vector<double> b;
  const int m = static_cast<int>(inst.size()) - 1;
  const InstrumentalOutcome outcome =
      EstimateTwoStageLeastSquares(y, reg, K, inst.data(), m, wv, scale, b, first_stage);
  if (!TakeInstrumentalFit(outcome, b, y, reg, K, wv, scale)) return false;
  for (int i = 0; i < K * K; ++i) f.V[At(i + 1)] = f.s2 * first_stage.inverse[At(i)];
  return true;
}

// JIVE (improved: IJIVE) after the ordinary fit: b and its own robust V from the jackknife
// estimator (V is not rescaled). False when the command ends.
bool FitJackknifeInstrumental(int y, const int* reg, int K, const std::vector<int>& inst, int wv,
                              double scale, bool improved) {
  std::vector<double> b, V;
  const int m = static_cast<int>(inst.size()) - 1;
  const InstrumentalOutcome outcome =
      EstimateJackknifeInstrumental(y, reg, K, inst.data(), m, wv, scale, improved, b, V);
  if (!TakeInstrumentalFit(outcome, b, y, reg, K, wv, scale)) return false;
  RegressionFit.V = V;
  return true;
}

}  // namespace

// The nested random-effects fit after the least-squares table, and the final storing of its
// estimates: S2U and S2V in result slots 12 and 13, the configuration's means and the number
// of strata as _NGROUP, _NPERIOD and _NSTRATA.
void FinishNestedRandomEffects(const RestrictedFitRecord& restricted, int y, const int* reg, int K,
                               const NestedSampleLayoutRecord& layout,
                               const CoefficientTableSwitchesRecord& table_switches,
                               bool start_given, PlotRequestBlockRecord& plot_texts,
                               bool& held_replaced, int unit_root_lags) {
  RegressionFitRecord& f = RegressionFit;
  NestedFitOutcome nf;
  if (!FitNestedRandomEffectsRegression(y, reg, K, f.b, f.means, f.ss, f.n, layout, table_switches,
                                        nf))
    return;
  f.b = nf.b;
  f.V = nf.V;
  f.ss = nf.sum_of_squares;
  f.rho = 0.0;
  f.s2 = nf.s2e;
  f.s = std::sqrt(nf.s2e);
  f.r2 = f.n > 1.0 && f.s_y > 0.0 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  // The nested fit's table went out with it: the stored results only.
  EstimationResult r = RegressionTable(reg, K, false);
  r.door = TableDoor::kNone;
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {{"Rsqrd", f.r2}, {"s.d.e(i)", f.s}, {"", f.s}};
  FillRegressionResults(r, restricted, reg, K);
  r.scalars.push_back({kScalarLogl, nf.log_likelihood, ""});
  r.scalars.push_back({kScalarLmda, nf.s2u, "S2U"});
  r.scalars.push_back({kScalarTheta, nf.s2v, "S2V"});
  const FittedRegression fit = FitForPlots(y, reg, K, r.b, r.V, K, f.s);
  const bool published = PublishEstimates(r, [&] {
    if (ModelCommandSwitches.Word(kHeldEquationCode) == kHeldLinearRegression) {
      KeepHeldRegression(y, reg, K);
      held_replaced = true;
    }
    if (unit_root_lags > 0) RunPhillipsPerronTest(y, reg, K, unit_root_lags);
    PlotStoredFitResiduals(fit, start_given, plot_texts);
    PredictRegression(y, reg, K, r.b, r.V, K);
  });
  if (published) TestStoredFitStability(fit, plot_texts);
  int err = 0;
  SetScalarByName(EngineName("_NGROUP"), nf.mean_clusters, err);
  SetScalarByName(EngineName("_NPERIOD"), nf.mean_cluster_size, err);
  SetScalarByName(EngineName("_NSTRATA"), nf.strata, err);
}

// The table's switches, the restrictions of ;Cls, the size check and the core's controls.
// false when the command ends here (an error, or the bordered fit has run instead).
bool PrepareOrdinaryFit(RegressRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const std::vector<int>& reg = run.reg;
  // The tables' ;Matrix and ;Export requests (the pre-scan keeps no switch for them yet).
  run.table_switches.matrix_switch = FindShortSubcommand("MAT") ? 1 : 0;
  run.table_switches.export_switch = FindShortSubcommand("EXP") ? 1 : 0;
  f.saved_iteration_limit = OptimizerSettings.iteration_limit;
  // ;Cls: restrictions are read before anything is estimated.
  run.cls = RestrictionMode() == kRestrictionModeImpose && y != 1;
  run.restricted = RestrictedFitRecord{};
  if (run.cls && !ParseRegressionRestrictions(run.restricted, K, run.reg.data())) return false;

  // The size check.
  SetExitCode(ExitCode::kSettingUp);
  int status = 0;
  CheckWorkspace(K + 1, kMaxRegressors, status);
  if (status != 0) return false;

  // The core's controls.
  run.wv = std::max(std::abs(L.weight_variable), 1);
  run.scale = L.weight_scale;
  run.request = LeastSquaresRequestRecord{};
  run.request.dependent = y;
  run.request.weight_variable = run.wv;
  run.request.k = K;
  run.request.lower_limit = -1e30;
  run.request.upper_limit = 1e30;
  run.request.weight_scale = run.scale;
  // A singular X'X under ;Cls: the bordered fit, when the restrictions identify the model.
  f.no_constant = std::find(reg.begin() + 1, reg.end(), 1) == reg.end() ? 1 : 0;
  // Two-stage least squares keeps the inverse of its second stage instead.
  const bool model_two = CurrentModelCode == kModelTwoStageLeastSquares;
  // The bordered fit is for the ordinary regression only.
  run.bordered_allowed = !model_two && ModelCommandSwitches.form(3) == 0;
  if (run.cls && run.bordered_allowed &&
      !KeepCrossProductInverse(run.restricted, K, run.reg.data(), run.wv, run.scale)) {
    RunBorderedFit(run);
    return false;
  }
  return true;
}

// The ordinary fit by the least-squares core, then the residual pass (unless the core's pass
// 3 has already seen every observation). false when the command ends here.
bool FitOrdinaryLeastSquares(RegressRun& run) {
  RegressionFitRecord& f = RegressionFit;
  const int K = run.K;
  std::vector<int>& reg = run.reg;
  f.b.assign(At(K + 1), 0.0);
  f.V.assign(At(K * K + 1), 0.0);
  f.means.assign(At(K + 1), 0.0);
  std::vector<double> sds(At(K + 1)), cp(At(K + 1));
  int& fit = run.fit;
  fit = 0;
  LeastSquaresObserverRecord observer;
  ResidualObserver residuals(observer, reg.data(), K);
  {
    const RestoreOnExit command(CurrentCommandNumber, -1);
    run.request.observer = &observer;
    ComputeLeastSquares(run.request, reg.data(), f.means.data(), sds.data(), cp.data(), f.V.data(),
                        f.b.data(), fit);
    run.request.observer = nullptr;
  }
  observer.pass3 = nullptr;
  observer.start = nullptr;
  // The residual pass, unless the core's pass 3 has already seen every observation.
  const bool residuals_seen = observer.complete;
  f.residuals_from_core = residuals_seen;
  auto residual_pass = [&] {
    if (residuals_seen)
      residuals.Sums().Finish();
    else
      ResidualPass(run.y, reg.data(), K, run.wv, run.scale);
  };
  const LeastSquaresRequestRecord& rq = run.request;
  if (fit == 1) {
    if (run.cls && run.bordered_allowed) {
      RunBorderedFit(run);
      return false;
    }
    if (K > 1) SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  if (ScalarTable.value[100] > kBadCondition)
    WriteOutputFormat("('WARNING: Badly conditioned X. Condition value =',D16.7)",
                      {ScalarTable.value[100]});
  f.n = rq.sum_weights;
  f.ybar = rq.mean_z;
  f.s_y = rq.sd_z;
  f.s2 = rq.s2;
  f.s = rq.s;
  f.r2 = rq.r2;
  if (fit == -2) {
    f.dw = 2.0;
    f.rho = 0.0;
    f.ss = 0.0;
    ClearPageBuffer();
    f.sum_log_weights = 0.0;
    if (run.wv > 1) {
      residual_pass();
      f.dw = 2.0;
      f.rho = 0.0;
      f.ss = 0.0;
    }
  } else {
    residual_pass();
  }
  return true;
}

namespace {

// LIML: b and V from the smallest root, the residual pass, s2 and R2 from it, and the robust
// covariance under ;Het or ;HC. false when the command ends here.
bool FitLiml(RegressRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  std::vector<double> b, V;
  if (!EstimateLimlCoefficients(y, run.endogenous.data(), K - L.rhs_count, run.exogenous.data(),
                                L.rhs_count, run.inst, b, V, run.liml_root, run.overidentifying))
    return false;
  f.b = b;
  ResidualPass(y, run.reg.data(), K, run.wv, run.scale);
  const double d = ClusterSampleSpecRecord::df_switch() != 0 ? 1.0 : 0.0;
  f.s2 = f.ss / (f.n - K * d);
  f.s = std::sqrt(f.s2);
  f.r2 = f.s_y >= 1e-10 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  for (int i = 1; i <= K * K; ++i) f.V[At(i)] = f.s2 * V[At(i)];
  run.liml_white = run.keys.heteroscedasticity != 0 || run.keys.hc_form != 0;
  if (run.liml_white) {
    std::vector<double> robust;
    if (!ComputeLimlRobustCovariance(y, run.reg.data(), K, run.inst, run.liml_root, V, f.b,
                                     run.keys.hc_form == 1, robust)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    f.V = robust;
  }
  return true;
}

}  // namespace

// The Wu test after the ordinary fit, and the instrumental fits that replace it: LIML, JIVE
// or two-stage least squares. false when the command ends here.
bool FitInstrumentalVariants(RegressRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  const RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const int fit = run.fit;
  run.two_stage = CurrentModelCode == kModelTwoStageLeastSquares && fit == 0;
  run.wu = !run.two_stage && fit == 0 && run.keys.wu_hausman_test != 0;
  if (run.wu && !ComputeWuTest(y, run.reg.data(), K, run.inst.data(), L.instrument_count, run.wv,
                               run.scale, f.n, f.ss, run.wu_result))
    return false;
  run.jive = run.two_stage && !run.liml ? run.keys.jackknife_iv : 0;
  run.liml_root = 0.0;
  run.overidentifying = 0;
  run.liml_white = false;
  if (run.two_stage && run.liml) {
    if (!FitLiml(run)) return false;
  } else if (run.two_stage && run.jive != 0) {
    if (!FitJackknifeInstrumental(y, run.reg.data(), K, run.inst, run.wv, run.scale, run.jive == 2))
      return false;
  } else if (run.two_stage && !FitTwoStageLeastSquares(y, run.reg.data(), K, run.inst, run.wv,
                                                       run.scale, run.first_stage)) {
    return false;
  }
  return true;
}

// The AR(1) fit, its restricted form under ;Cls, and the stored results of its estimates.
void RunAr1Fit(RegressRun& run) {
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  AutoregressiveInputs in;
  in.y = y;
  in.reg = run.reg;
  in.K = K;
  in.two_stage = run.two_stage;
  in.inst = run.inst;
  in.first_stage = &run.first_stage;
  in.fixed = NonlinearModelType == 1;
  in.fixed_rho = run.keys.rho_start;
  in.start_rho = f.rho;
  in.hatanaka = run.hatanaka;
  in.start_b = f.b;
  in.restricted = run.cls;
  in.table_switches = run.table_switches;
  AutoregressiveResult r;
  if (!EstimateAutoregressiveRegression(in, r)) return;
  if (run.cls) {
    const bool finished = FinishRestrictedAutoregression(in, r, run.restricted);
    SetRestrictionMode(0);
    if (!finished) return;
    f.r2 = r.r2;
  }
  f.s2 = r.s_e * r.s_e;
  f.s = r.s_e;
  f.ss = r.ss;
  f.rho = r.rho;
  f.dw = r.dw;
  f.df = r.df;
  // The AR(1) table went out with its estimation: the stored results only.
  const ExtraParameter rho{kRhoLabelSlot, r.log_likelihood};
  EstimationResult stored;
  stored.door = TableDoor::kNone;
  stored.b = r.b;
  stored.V = r.V;
  FillRegressionResults(stored, run.restricted, run.reg.data(), K, &rho);
  const FittedRegression fit = FitForPlots(y, run.reg.data(), K, r.b, r.V, K + 1, r.s_e);
  const bool published = PublishEstimates(stored, [&] {
    PlotStoredFitResiduals(fit, run.keys.start_given != 0, run.plot_texts);
    PredictRegression(y, run.reg.data(), K, r.b, r.V, K + 1);
  });
  if (published) TestStoredFitStability(fit, run.plot_texts);
}

}  // namespace regress_command_internal

}  // namespace tbk
