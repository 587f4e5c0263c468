// REGRESS, reports and keep stage: the residual sums and observation log densities, the held
// regression, the results filled and posted, the plots, tests and predictions of a stored fit.
#include "fsrc/linear/regress_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/instrumental_variables.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/regress_command_internal.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/linear/robust_covariance.h"
#include "fsrc/linear/unit_root_test.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace regress_command_internal {

namespace {

// The observations' values of y, the weight and the regressors in that order: v[0], v[1] and
// v[2 .. K + 1], read from the rows in blocks when they are plain columns (WalkSampleValues).
template <typename Visit>
void WalkModelValues(int y, const int* reg, int K, int wv, Visit visit) {
  std::vector<int> list(static_cast<std::size_t>(K) + 2);
  list[0] = y;
  list[1] = wv;
  for (int i = 1; i <= K; ++i) list[static_cast<std::size_t>(i) + 1] = reg[i];
  WalkSampleValues(list, DataAreaShape.SampleCount,
                   [&](int, int row, const double* v) { visit(row, v); });
}

}  // namespace

// The residual pass.
void ResidualPass(int y, const int* reg, int K, int wv, double scale) {
  const RegressionFitRecord& f = RegressionFit;
  ResidualSums sums;
  WalkModelValues(y, reg, K, wv, [&](int, const double* v) {
    double e = v[0];
    for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * v[i + 1];
    sums.Add(v[1] * scale, e);
  });
  sums.Finish();
}

namespace {

// The log density of each observation into LOGL_OBS when the pre-scan created it.
void StoreObservationLogDensities(int y, const int* reg, int K) {
  const int v = FindVariable(EngineName("LOGL_OBS"));
  const RegressionFitRecord& f = RegressionFit;
  if (v <= 1 || !(f.ss > 0.0) || !(f.n > 0.0)) return;
  const double st = std::sqrt(f.ss / f.n);
  const double log_st = std::log(st);  // the same value for every observation
  // Each visit stores into its own row only, so the rows may be handed over in blocks.
  WalkModelValues(y, reg, K, 1, [&](int row, const double* x) {
    double e = x[0];
    for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * x[i + 1];
    const double z = e / st;
    StoreDataCell(row, v - 1, -0.5 * z * z - 0.91893853320467274 - log_st);
  });
}

}  // namespace

// ;Hold: the fit becomes the held selection equation (kind 99): b, V packed, the regressors,
// y and K, and s2; its product terms are kept beyond the command.
void KeepHeldRegression(int y, const int* reg, int K) {
  const RegressionFitRecord& f = RegressionFit;
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h.kind = kHeldLinearRegression;
  h.first_word = y;
  h.count = K;
  h.coefficient.assign(f.b.begin() + 1, f.b.begin() + 1 + K);
  h.variable.clear();
  for (int i = 1; i <= K; ++i) h.variable.push_back(std::abs(reg[i]));
  h.covariance.clear();
  const Mat1<const double> v(f.V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(v(i, j));
  h.variance = f.s2;
  RegisterInteractionTerms();
}

// The stored results of the fit in r: the result scalars from RegressionFit, B and VARB (r's
// stored b and V, or the table's) with the Lagrange multipliers of imposed restrictions as
// the third matrix "LM", the labels, and s as the forecast scale.
void FillRegressionResults(EstimationResult& r, const RestrictedFitRecord& restricted,
                           const int* reg_base, int K, const ExtraParameter* rho) {
  const ModelVariableListRecord& L = ModelVariableList;
  const RegressionFitRecord& f = RegressionFit;
  std::vector<int> reg(reg_base, reg_base + K + 1);
  if (rho != nullptr) reg.push_back(rho->rho_slot);
  const int P = rho != nullptr ? K + 1 : K;
  r.prediction_parameters = {{1, f.s}};
  r.parameters_before_reports = true;
  double logl = 0.0;
  if (f.ss > 0.0) logl = -0.5 * f.n * (std::log(f.ss / f.n) + kLogTwoPiPlusOne);
  if (std::abs(L.weight_variable) > 1 && f.ss > 0.0) logl += 0.5 * f.sum_log_weights;
  if (rho != nullptr) logl = rho->log_likelihood;
  double F = 0.0;
  if (f.r2 >= 0.0 && f.r2 < 1.0 && K < f.n && K > 1)
    F = (f.r2 / (K - 1)) / ((1.0 - f.r2) / (f.n - K));
  r.scalars = {{kScalarSsqrd, f.s2, ""},
               {kScalarRsqrd, f.r2, ""},
               {kScalarS, f.s, ""},
               {kScalarSumsqdev, f.ss, ""},
               {kScalarRho, f.rho, ""},
               {kScalarDegfrdm, f.df, ""},
               {kScalarSy, f.s_y, ""},
               {kScalarYbar, f.ybar, ""},
               {kScalarKreg, static_cast<double>(K), ""},
               {kScalarNreg, f.n, ""},
               {kScalarLmda, 0.0, ""},
               {kScalarLogl, logl, ""},
               {kScalarFStat, F, ""}};
  // With restrictions imposed the third matrix holds their Lagrange multipliers, as "LM".
  const RestrictionSystem& rs = restricted.restrictions;
  const int J = static_cast<int>(rs.multipliers.size()) > restricted.J ? restricted.J : 0;
  if (J > 0) {
    r.stored.third.assign(rs.multipliers.begin(), rs.multipliers.begin() + J + 1);
    r.stored.third_name = "LM";
  }
  r.stored.k = P;
  r.labels.names.assign(At(P + 1), EngineName());
  for (int i = 1; i <= P; ++i) GetVariableName(reg[At(i)], r.labels.names[At(i)]);
  r.labels.list = reg;
  r.labels.prefix1 = "b";
  r.labels.mode = kLabelsAsGiven;
}

// The residual plot of ;Plot, drawn as the fit is stored (before its predictions).
void PlotStoredFitResiduals(const FittedRegression& fit, bool start_given,
                            PlotRequestBlockRecord& plot_texts) {
  PlotRegressionResiduals(fit, ResidualPlotSubject(), start_given, plot_texts);
}

// The CUSUM tests of ;CUS and ;All, the last of the stored fit's steps.
void TestStoredFitStability(const FittedRegression& fit, const PlotRequestBlockRecord& plot_texts) {
  if (ModelVariableList.variant_word == -1) PlotCusum(fit, plot_texts);
}

// The predictions and residuals of the fit: the K regressors with b and the K x K part of V
// (P x P by rows).
void PredictRegression(int y, const int* reg_base, int K, const std::vector<double>& b,
                       const std::vector<double>& V, int P) {
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> reg(reg_base, reg_base + K + 1);
  std::vector<double> VK(At(K * K + 1), 0.0);
  const Mat1<double> vk(VK, K, K);
  const Mat1<const double> v(V, P, P);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) vk(i, j) = v(i, j);
  const RestoreOnExit y_word(L.lhs_count, y);
  const RestoreOnExit kind_word(L.instrument_count, kPredictLinearRegression);
  ComputePredictionsAndResiduals(reg.data(), b.data(), VK.data());
}

// The coefficient table of the fit in RegressionFit (b, V, the means).
EstimationResult RegressionTable(const int* reg, int K, bool two_stage) {
  const RegressionFitRecord& f = RegressionFit;
  EstimationResult r;
  r.b.assign(f.b.begin(), f.b.begin() + K + 1);
  r.V.assign(f.V.begin(), f.V.begin() + K * K + 1);
  r.aux.assign(f.means.begin(), f.means.begin() + K + 1);
  r.codes.assign(reg, reg + K + 1);
  r.least_squares = !two_stage;
  return r;
}

namespace {

// ;2Step=NAME: each observation's score x e/s2 and the derivative b(NAME) e/s2 of its log
// density with respect to the generated regressor, into the two-step sums. The held equation,
// put aside while the regression runs, is the first step.
void AccumulateRegressionFirstStepScores(const RegressRun& run) {
  const RegressionFitRecord& f = RegressionFit;
  const int K = run.K;
  const int pos = GeneratedRegressorPosition();
  const RestoreOnExit held(HeldSelectionEquation.kind, run.held->saved);
  std::vector<double> g(static_cast<std::size_t>(K) + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double e = CurrentObservation[At(run.y)];
    for (int k = 1; k <= K; ++k) e -= f.b[At(k)] * CurrentObservation[At(std::abs(run.reg[At(k)]))];
    for (int k = 1; k <= K; ++k)
      g[At(k)] = CurrentObservation[At(std::abs(run.reg[At(k)]))] * e / f.s2;
    const double w = run.wv > 1 ? CurrentObservation[At(run.wv)] * run.scale : 1.0;
    AccumulateFirstStepScores(g.data(), f.b[At(pos)] * e / f.s2, w, K);
  });
}

}  // namespace

// Results: the specification tests and the robust covariances, the results box and its extra
// lines, the results header, the cluster hand-off and the log densities. false when the
// command ends here.
bool PrintRegressResults(RegressRun& run, LeastSquaresBoxWordsRecord& box) {
  ModelVariableListRecord& L = ModelVariableList;
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const std::vector<int>& reg = run.reg;
  const int wv = run.wv;
  const bool two_stage = run.two_stage;
  const bool liml = run.liml;
  const int fit = run.fit;
  ClearPageBuffer();
  f.return_point = 1;
  f.no_constant = std::find(reg.begin() + 1, reg.end(), 1) == reg.end() ? 1 : 0;
  f.df = f.n - K;
  // The box's sum of squares is s2 times the degrees of freedom that made s2.
  box.dfc_switch = two_stage && ClusterSampleSpecRecord::df_switch() != 0 ? 1 : 0;
  box.dw = f.dw;
  box.rho = f.rho;
  box.no_constant = f.no_constant;
  // The specification tests and the robust covariances.
  LeastSquaresFitInputs fit_inputs;
  fit_inputs.y = y;
  fit_inputs.reg = reg;
  fit_inputs.K = K;
  fit_inputs.weight_variable = wv;
  fit_inputs.weight_scale = run.scale;
  if (two_stage && !liml) {
    fit_inputs.instruments = run.inst;
    fit_inputs.first_stage = &run.first_stage;
  }
  // Two-stage least squares: the tests read its residuals, the robust covariances its
  // first-stage fits.
  if (fit != -2 && !liml &&
      !RunLeastSquaresCovarianceSteps(fit_inputs, run.keys, run.kept_cluster != 0, box))
    return false;
  double logl = 0.0;
  if (f.ss > 0.0) logl = -0.5 * f.n * (std::log(f.ss / f.n) + kLogTwoPiPlusOne);
  if (wv > 1) {
    L.weight_variable = -wv;
    if (f.ss > 0.0) logl += 0.5 * f.sum_log_weights;
    box.log_likelihood = logl;
  }
  EngineName yname;
  GetVariableName(y, yname);
  const int box_type = two_stage ? (liml ? kLimlBox : kTwoStageBox) : kOrdinaryLeastSquares;
  if (FirstStepCorrectionOn() && !two_stage) box.two_step = 1;
  const bool anova = LeastSquaresAnovaApplies(K, f.r2, f.s, f.n, box_type, box);
  if (!anova) box.dw_switch = liml ? run.overidentifying : 1;
  PrintLeastSquaresResultsBox(K, yname, f.ybar, f.s_y, liml ? run.liml_root : f.r2, f.s, f.n,
                              box_type, box);
  if (!anova && box.reset_switch == 1) AddResetLineToBox(box);
  if (!anova && two_stage && box.breusch_pagan_df > 0) AddBreuschPaganLineToBox(box);
  if (run.liml_white) AddWhiteLineToBox();
  if (L.instrument_count > 0 && fit != -2 && !two_stage && !run.wu) {
    WriteAdditionalVariableEffects(fit_inputs, run.inst);
  }
  WriteResultsHeader(0);
  if (FirstStepCorrectionOn() && !two_stage) AccumulateRegressionFirstStepScores(run);
  if (two_stage)
    ListInstrumentsUnderBox(run.inst.data(), static_cast<int>(run.inst.size()) - 1, run.jive != 0);
  if (run.kept_cluster != 0 && L.periods_word == 0 && fit != -2 && !liml && !run.ar1) {
    ClusterSampleSpecRecord::cluster() = run.kept_cluster;
    FeedClusterScores(fit_inputs);
  }
  if (!two_stage) StoreObservationLogDensities(y, reg.data(), K);
  return true;
}

namespace {

// The equation kept under ;Hold, when this run's kind is the linear regression.
void KeepHeldRegressionIfAsked(const RegressRun& run) {
  if (ModelCommandSwitches.Word(kHeldEquationCode) == kHeldLinearRegression) {
    KeepHeldRegression(run.y, run.reg.data(), run.K);
    run.held->replaced = true;
  }
}

// The unrestricted fit is shown; the restricted one below is the command's result.
void PostBesideRestrictedFit(RegressRun& run, EstimationResult& r) {
  const int K = run.K;
  r.door = TableDoor::kPlain;
  PublishTable(r);
  KeepHeldRegressionIfAsked(run);
  if (run.unit_root_lags > 0 && run.fit == 0)
    RunPhillipsPerronTest(run.y, run.reg.data(), K, run.unit_root_lags);
  if (run.two_stage) KeepRestrictedFitInverse(run.restricted, run.first_stage.inverse, K);
  PostRestrictedFit(run.restricted, run.y, run.reg.data(), K, run.wv, run.scale, run.table_switches,
                    run.keys.start_given != 0, run.plot_texts, false, run.two_stage);
}

// The ordinary fit is shown; the AR(1) fit below is the command's result, and a ;Test: is
// made on it.
void PostBesideAr1Fit(RegressRun& run, EstimationResult& r) {
  const int mode = RestrictionMode();
  if (mode == kRestrictionModeTest) SetRestrictionMode(0);
  r.door = TableDoor::kPlain;
  PublishTable(r);
  SetRestrictionMode(mode);
  KeepHeldRegressionIfAsked(run);
  SetExitCode(ExitCode::kFinished);
  if (run.unit_root_lags > 0)
    RunPhillipsPerronTest(run.y, run.reg.data(), run.K, run.unit_root_lags);
  RunAr1Fit(run);
}

}  // namespace

// Posting: the coefficient table, then the fit that is the command's result (the restricted,
// AR(1) or nested one, or this one with its partial effects, predictions and stored results).
void PostRegressResults(RegressRun& run, const LeastSquaresBoxWordsRecord& box) {
  const RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const std::vector<int>& reg = run.reg;
  EstimationResult r = RegressionTable(reg.data(), K, run.two_stage);
  r.results_header = false;
  r.table_switches = run.table_switches;
  r.table_switches.reset_switch = box.reset_switch;
  if (run.cls && !run.ar1) {
    PostBesideRestrictedFit(run, r);
    return;
  }
  if (run.ar1) {
    PostBesideAr1Fit(run, r);
    return;
  }
  // The nested fit runs when the design has more than one stratum.
  if (run.nested && run.kept_cluster > 1 && run.nested_layout.stratum_count > 1 && run.fit == 0 &&
      !run.two_stage) {
    r.door = TableDoor::kPlain;
    PublishTable(r);
    FinishNestedRandomEffects(run.restricted, y, reg.data(), K, run.nested_layout,
                              run.table_switches, run.keys.start_given != 0, run.plot_texts,
                              run.held->replaced, run.unit_root_lags);
    return;
  }
  // The set-up for partial effects: the linear function, with s after the coefficients.
  r.partials.type = kPartialsLinearFunction;
  r.partials.b_tail = {f.s};
  r.partials.list = reg;
  r.partials.m1 = K;
  r.partials.m2 = K;
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {{"Rsqrd", f.r2}, {"s.d.e(i)", f.s}, {"", f.s}};
  r.table_entry.b = r.b;
  FillRegressionResults(r, run.restricted, reg.data(), K);
  auto after_table = [&] {
    if (run.wu) WriteWuTestBox(run.wu_result);
  };
  // After the last pass of an imputation run r.b and r.V hold the combined estimates: the
  // predictions and the stored results use those.
  const bool published = PublishEstimates(r, [&] {
    after_table();
    KeepHeldRegressionIfAsked(run);
    if (run.unit_root_lags > 0 && run.fit == 0)
      RunPhillipsPerronTest(y, reg.data(), K, run.unit_root_lags);
    PlotRegressionResiduals(PlottedFit(run, r), ResidualPlotSubject(), run.keys.start_given != 0,
                            run.plot_texts);
    PredictRegression(y, reg.data(), K, r.b, r.V, K);
  });
  if (!published) {
    after_table();
    return;
  }
  if (ModelVariableList.variant_word == -1) PlotCusum(PlottedFit(run, r), run.plot_texts);
}

}  // namespace regress_command_internal

}  // namespace tbk
