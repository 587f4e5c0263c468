// The limited dependent variable driver (see limited_driver.h).
#include "fsrc/limited/limited_driver.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/frontier_driver.h"
#include "fsrc/limited/grouped_selection.h"
#include "fsrc/limited/limited_command.h"
#include "fsrc/limited/limited_options.h"
#include "fsrc/limited/limited_reports.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/random_effects_tobit.h"
#include "fsrc/limited/tobit_forms.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kParameterLimit = 150;
// A dependent variable whose standard deviation is at most this has no variation.
constexpr double kNoVariation = 1e-10;
// The name slot that holds the label of the disturbance standard deviation.
constexpr int kSigmaLabelSlot = 901;
constexpr int kPrimaryBlock = 1;
constexpr int kSigmaBlock = 4;

void NotAvailable(const std::string& form) {
  const std::string verb = CurrentModelCode == kModelTruncation              ? "TRUNCATION;"
                           : CurrentModelCode == kModelGroupedDataRegression ? "GROUPED;"
                           : CurrentModelCode == kModelLognormalRegression   ? "LOGNORMAL;"
                                                                             : "TOBIT;";
  ReportFormNotAvailable(verb + form);
}

// The form of the command this version does not estimate (empty: the plain tobit).
std::string UnbuiltForm(const LimitedOptionsRecord& o) {
  const bool grouped = CurrentModelCode == kModelGroupedDataRegression;
  const bool lognormal = CurrentModelCode == kModelLognormalRegression;
  const bool tobit = CurrentModelCode == kModelTobit;
  // ;Test: (and ;Cls:, a test on these models) is tested by the coefficient table; ;Prob keeps
  // the censored and truncated regressions' probability of a non-limit observation.
  std::string unbuilt =
      grouped     ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "TAB", "LIM", "WTS", "CLU", "STR",
                                                    "FPC", "DES", "OLS", "PRIN", "KEE", "RES", "LIS",
                                                    "TES", "CLS"})
      : lognormal ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "TAB", "LIM", "WTS", "CLU", "STR",
                                                    "FPC", "DES", "OLS", "PRIN", "KEE", "RES",
                                                    "LIS", "TES", "CLS"})
      : tobit ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "TAB", "LIM", "UPP", "WTS",  "MAR",
                                                "CLU", "STR", "FPC", "DES", "OLS", "PRIN", "2ST",
                                                "KEE", "RES", "LIS", "HET", "RH2", "PDS",  "PAN",
                                                "HUR", "MOD", "COR", "TES", "CLS", "PRO"})
              : FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "TAB", "LIM", "UPP", "WTS",  "MAR",
                                                "CLU", "STR", "FPC", "DES", "OLS", "PRIN", "2ST",
                                                "KEE", "RES", "LIS", "TES", "CLS", "PRO"});
  if (!unbuilt.empty()) return unbuilt;
  const bool het = tobit && FindShortSubcommand("HET");
  // Two dependent variables with ;Rh2=: the joint tobit.
  const bool joint =
      tobit && ModelVariableList.lhs_count == 2 && ModelVariableList.instrument_count > 0;
  if (ModelVariableList.lhs_count != 1 && !joint) return "Lhs=two variables";
  if (joint && het) return "Het with two Lhs variables";
  // TOBIT with a panel: the pooled tobit, then the random-effects refit.
  const bool panel = tobit && PanelSetup.period_word != 0;
  if (panel && (het || joint)) return het ? "Het with Pds" : "Pds with two Lhs variables";
  if (panel && (ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0))
    return "Pds with Cluster";
  if (panel && FirstStepCorrectionOn()) return "Pds with 2Step";
  // The hurdle and inverse hyperbolic sine forms: censored at zero, one dependent variable.
  const bool extended = tobit && (o.hurdle != 0 || o.ihs != 0);
  if (tobit && FindShortSubcommand("MOD") && o.ihs == 0) return "Model";
  if (tobit && FindShortSubcommand("COR") && o.hurdle == 0) return "Cor";
  if (extended && (joint || panel)) return joint ? "Hurdle with two Lhs" : "Hurdle with Pds";
  if (extended && (FindShortSubcommand("UPP") || ModelCommandSwitches.limits_entries > 0))
    return "Hurdle with Limits";
  if (extended && FirstStepCorrectionOn()) return "Hurdle with 2Step";
  // The hurdle's listing keeps its fitted values and residuals only.
  if (extended && FindShortSubcommand("PRO")) return "Prob with Hurdle";
  // The joint tobit and the random-effects refit have no predictions of their own.
  const bool predictions = FindShortSubcommand("KEE") || FindShortSubcommand("RES") ||
                           FindShortSubcommand("LIS") || FindShortSubcommand("PRO");
  if (predictions && joint) return "Keep with two Lhs variables";
  if (predictions && panel) return "Pds with Keep";
  if (ModelVariableList.instrument_count != 0 && !het && !joint) return "Rh2";
  if (NonlinearModelType != 0) return "Panel";
  if (!grouped && ModelCommandSwitches.limits_entries > 2) return "Limits=more than two values";
  if (FirstStepCorrectionOn() && (CurrentModelCode != kModelTobit || het || joint)) return "2Step";
  // The least-squares table would end the sample design before the model's own table.
  int ols = 0, ols_end = 0;
  FindSubcommand("OLS", ols, ols_end);
  if (ols != 0 &&
      (ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0))
    return "OLS with Cluster";
  return {};
}

std::string LimitText(double value, int variable) {
  if (variable > 1) {
    EngineName name;
    GetVariableName(variable, name);
    return std::string(name.padded());
  }
  if (value < -1e9) return "-infinity";
  if (value > 1e9) return "+infinity";
  return recio::FormatLine("(F10.4)", {value});
}

// Least squares of y (the start-value form of the dependent variable) on x: b (K values), s,
// R-squared and the covariance s^2 (X'WX)^-1 (full, 1-based). false after the report.
bool LeastSquaresStart(const CensoredRegressionSample& d, const std::vector<double>& y,
                       std::vector<double>& b, double& s, double& r2, std::vector<double>& cov) {
  const int K = d.K;
  std::vector<double> A(static_cast<std::size_t>(K) * K + 1, 0.0),
      c(static_cast<std::size_t>(K) + 1, 0.0), work(c.size(), 0.0);
  double sw = 0.0, sy = 0.0, syy = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const double* x = d.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double w = d.w[static_cast<std::size_t>(i)];
    const double yi = y[static_cast<std::size_t>(i)];
    sw += w;
    sy += w * yi;
    syy += w * yi * yi;
    for (int r = 1; r <= K; ++r) {
      c[static_cast<std::size_t>(r)] += w * x[r - 1] * yi;
      for (int q = 1; q <= r; ++q)
        A[static_cast<std::size_t>(PackedIndex(r, q))] += w * x[r - 1] * x[q - 1];
    }
  }
  int err = 0;
  if (d.N <= K) {
    ReportError(130, err);
    return false;
  }
  const double sd = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sy * sy / sw) / (sw - 1.0))) : 0.0;
  if (sd <= kNoVariation) {
    ReportError(128, err);
    return false;
  }
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, status);
  if (status != 0) {
    ReportError(131, err);
    return false;
  }
  b.assign(static_cast<std::size_t>(K) + 1, 0.0);
  const Mat1<const double> ainv(A, K, K);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q)
      b[static_cast<std::size_t>(r)] += ainv(r, q) * c[static_cast<std::size_t>(q)];
  double ee = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const double* x = d.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double e = y[static_cast<std::size_t>(i)];
    for (int k = 1; k <= K; ++k) e -= b[static_cast<std::size_t>(k)] * x[k - 1];
    ee += d.w[static_cast<std::size_t>(i)] * e * e;
  }
  const double s2 = ee / (d.N - K);
  s = std::sqrt(s2);
  const double tss = syy - sy * sy / sw;
  r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  cov.assign(A.size(), 0.0);
  for (std::size_t e = 1; e < A.size(); ++e) cov[e] = s2 * A[e];
  return true;
}

// Whether the sample holds observations that carry the regression: the tobit needs at least
// one strictly between its limits (with every observation censored its likelihood has no
// maximum), the truncated regression more than K of them. false after the report.
bool HasRegressionObservations(const CensoredRegressionSample& d, int K, bool truncation,
                               bool grouped) {
  if (grouped || d.N <= K) return true;  // the least-squares stage reports a short sample
  int inside = 0;
  for (int i = 0; i < d.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (d.y[u] > d.lower[u] && d.y[u] < d.upper[u]) ++inside;
  }
  int err = 0;
  if (truncation && inside <= K) {
    ReportError(130, err);
    return false;
  }
  if (!truncation && inside == 0) {
    ReportError(128, err);
    return false;
  }
  return true;
}

// Whether the Newton step from b changes 1/sigma (b[n]) by less than half its value.
bool NewtonStepStaysNear(CensoredRegressionSample& d, const std::vector<double>& b, int n) {
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> g(static_cast<std::size_t>(n) + 1, 0.0), H(square + 1, 0.0),
      work(g.size(), 0.0);
  double logdet = 0.0;
  int singular = 0;
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
  EvaluateCensoredRegressionCriterion({.curvature = true}, Vec1<const double>(b.data(), n), out, d);
  if (out.err != 0) return false;
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 0, singular);
  if (singular != 0) return false;
  const Mat1<const double> inverse(H, n, n);
  double step = 0.0;
  for (int j = 1; j <= n; ++j) step -= inverse(n, j) * g[static_cast<std::size_t>(j)];
  return std::fabs(step) < 0.5 * b[static_cast<std::size_t>(n)];
}

// The command's form, regressors and limits (command: its record, which the random-parameters
// driver takes over with ;RPM, ;REM or ;LCM). False after a reported error.
bool ReadLimitedCommand(LimitedCommand& cmd, const ModelCommandRecord& command) {
  const int verb = CurrentModelCode;
  if (verb != kModelTobit && verb != kModelTruncation && verb != kModelGroupedDataRegression &&
      verb != kModelLognormalRegression) {
    ReportCommandNotAvailable();
    return false;
  }
  const bool truncation = verb == kModelTruncation;
  const bool lognormal = verb == kModelLognormalRegression;
  const bool grouped = verb == kModelGroupedDataRegression;
  if (grouped && HandOnToFixedEffects(19)) return false;
  if (!lognormal && HandOnToFixedEffects(3)) return false;
  if (HandOnToRandomParameters(grouped ? 19 : 3, command)) return false;
  const std::string form = UnbuiltForm(cmd.keys);
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  cmd.panel = verb == kModelTobit && PanelSetup.period_word != 0;
  // The random-effects refit works on all its parameters.
  if (cmd.panel && (FindShortSubcommand("RST") || FindShortSubcommand("CML"))) {
    int e = 0;
    ReportErrorText(685, "This estimator does not allow ;RST or ;CML.", e);
    return false;
  }
  const ModelVariableListRecord& M = ModelVariableList;
  const ModelCommandSwitchesRecord& sw_ = ModelCommandSwitches;
  const int K = M.rhs_count;
  const int n = K + 1;
  cmd.lognormal = lognormal;
  if (verb == kModelTobit && M.lhs_count == 2)
    TakeJointEquation(cmd);
  else if (verb == kModelTobit && FindShortSubcommand("HET"))
    TakeHeteroscedasticityList(cmd);
  const LimitedOptionsRecord& keys = cmd.keys;
  if (verb == kModelTobit && (keys.hurdle != 0 || keys.ihs != 0)) TakeExtendedTobitForm(cmd);
  int status = 0;
  CheckWorkspace(n + static_cast<int>(cmd.z_list.size()), kParameterLimit, status);
  if (status != 0) return false;
  int err = 0;
  if (K < 1) {
    ReportError(130, err);
    return false;
  }

  // The limits: censoring from below at zero unless ;Upper (from above) or ;Limits= (one
  // value: the lower limit, or the upper one with ;Upper; two: both) say otherwise. A limit
  // given as a variable is that variable's value at each observation. GROUPED: the ;Limits=
  // values (2 to 98) bound its cells.
  LimitedModelControlsRecord& c = cmd.controls;
  c = LimitedModelControlsRecord{};
  c.K = K;
  c.y_variable = M.entry[At(1)];
  c.weight_variable = M.weight_variable;
  c.weight_scale = M.weight_scale;
  c.model_type = truncation  ? kTruncatedModelType
                 : grouped   ? kGroupedModelType
                 : lognormal ? kLognormalModelType
                             : kCensoredModelType;
  int upper_pos = 0, upper_end = 0;
  FindSubcommand("UPP", upper_pos, upper_end);
  // The joint tobit is censored from below at zero whatever ;Upper and ;Limits= say.
  const bool upper = upper_pos != 0 && !grouped && !cmd.joint;
  // LOGNORMAL's one limit is an upper one.
  const bool single_upper = upper || lognormal;
  c.L = upper || grouped ? -kInfiniteLimit : 0.0;
  c.U = upper ? 0.0 : kInfiniteLimit;
  const int limit_count = cmd.joint ? 0 : sw_.limits_entries;
  int& cut_count = cmd.cut_count;
  std::vector<double>& cut_values = cmd.cut_values;
  std::vector<int>& cut_variables = cmd.cut_variables;
  if (grouped) {
    cut_count = sw_.cut_point_entries;
    if (cut_count <= 1 || cut_count > 98) {
      ReportError(47, err);
      return false;
    }
    cut_values.assign(static_cast<std::size_t>(cut_count) + 1, 0.0);
    cut_variables.assign(static_cast<std::size_t>(cut_count) + 1, 1);
    for (int i = 1; i <= cut_count; ++i) {
      cut_values[static_cast<std::size_t>(i)] = sw_.cut_value[At(i)];
      cut_variables[static_cast<std::size_t>(i)] = sw_.cut_variable[At(i)];
    }
    c.cell_count = cut_count + 1;
  } else if (limit_count == 1) {
    (single_upper ? c.U : c.L) = sw_.limit_value[At(1)];
    (single_upper ? c.upper_variable : c.lower_variable) = sw_.limit_variable[At(1)];
  } else if (limit_count == 2) {
    c.L = sw_.limit_value[At(1)];
    c.lower_variable = sw_.limit_variable[At(1)];
    c.U = sw_.limit_value[At(2)];
    c.upper_variable = sw_.limit_variable[At(2)];
  }
  cmd.truncation = truncation;
  cmd.grouped = grouped;
  cmd.K = K;
  cmd.n = n;
  return true;
}

// The data pass into the estimating sample, the means and the moments of the dependent
// variable. False after a reported error.
bool PassOverLimitedSample(LimitedCommand& cmd) {
  const ModelVariableListRecord& M = ModelVariableList;
  LimitedModelControlsRecord& c = cmd.controls;
  int err = 0;
  const bool grouped = cmd.grouped;
  const int K = cmd.K;
  const int cut_count = cmd.cut_count;
  CensoredRegressionSample& d = cmd.d;

  // The estimating sample, loaded once; GROUPED checks each observation's cell and frames its
  // limits, and its least squares regresses the cells' midpoints.
  d.K = K;
  d.model_type = c.model_type;
  d.cells = grouped ? cut_count + 1 : 0;
  std::vector<int>& list = cmd.list;
  list.assign(static_cast<std::size_t>(K) + 1, 0);
  for (int k = 1; k <= K; ++k) list[static_cast<std::size_t>(k)] = M.entry[At(M.lhs_count + k)];
  std::vector<double>& means = cmd.means;
  means.assign(static_cast<std::size_t>(cmd.n) + 2, 0.0);
  std::vector<double> table(static_cast<std::size_t>(cut_count) + 3, 0.0);
  std::vector<double>& average_limits = cmd.average_limits;
  average_limits.assign(table.size(), 0.0);
  double& sw = cmd.sw;
  double& lower_mean = cmd.lower_mean;
  double& upper_mean = cmd.upper_mean;
  double sy = 0.0, syy = 0.0;
  sw = 0.0;
  lower_mean = 0.0;
  upper_mean = 0.0;
  bool failed = false;
  // The slots the pass reads; the grouped form's limits read the loaded observation.
  const int wv = c.weight_variable;
  std::vector<int> slots{c.y_variable, c.lower_variable, c.upper_variable};
  if (wv > 1 && wv <= kObservationSlots) slots.push_back(wv);
  for (int k = 1; k <= K; ++k) slots.push_back(list[static_cast<std::size_t>(k)]);
  const std::vector<int>& z_list = cmd.z_list;
  d.nz = static_cast<int>(z_list.size());
  slots.insert(slots.end(), z_list.begin(), z_list.end());
  if (cmd.joint) slots.push_back(cmd.y2_variable);
  auto visit = [&](int, int, const double* X) {
    const double w = (wv > 1 && wv <= kObservationSlots ? X[wv] : 1.0) * c.weight_scale;
    const double y = X[c.y_variable];
    if (grouped) {
      if (!(y >= 1.0 && y < cut_count + 2.0)) {
        ReportError(49, err);
        failed = true;
        return false;
      }
      int e = 0;
      CheckGroupedLimits(cut_count, cmd.cut_values.data(), cmd.cut_variables.data(), table.data(),
                         e);
      if (e != 0) {
        failed = true;
        return false;
      }
      const int j = static_cast<int>(y);
      d.cell_limits.insert(d.cell_limits.end(), table.begin() + 1, table.end());
      for (std::size_t t = 1; t < table.size(); ++t) average_limits[t] += table[t];
      cmd.start_y.push_back(j == 1               ? table[2]
                            : j == cut_count + 1 ? table[static_cast<std::size_t>(cut_count) + 1]
                                                 : 0.5 * (table[static_cast<std::size_t>(j)] +
                                                          table[static_cast<std::size_t>(j) + 1]));
    }
    d.y.push_back(y);
    d.w.push_back(w);
    d.lower.push_back(X[c.lower_variable] * c.L);
    d.upper.push_back(X[c.upper_variable] * c.U);
    lower_mean += X[c.lower_variable];
    upper_mean += X[c.upper_variable];
    for (int k = 1; k <= K; ++k) {
      const double x = X[list[static_cast<std::size_t>(k)]];
      d.x.push_back(x);
      means[static_cast<std::size_t>(k)] += x;
    }
    for (int v : z_list) d.z.push_back(X[v]);
    if (cmd.joint) d.y2.push_back(X[cmd.y2_variable]);
    sw += w;
    sy += w * y;
    syy += w * y * y;
    return true;
  };
  WalkSampleSlots(slots, DataAreaShape.SampleCount, visit, grouped);
  if (failed) return false;
  d.N = static_cast<int>(d.y.size());
  c.N = d.N;
  if (d.N > 0) {
    for (int k = 1; k <= K; ++k) means[static_cast<std::size_t>(k)] /= d.N;
    lower_mean /= d.N;
    upper_mean /= d.N;
    for (double& a : average_limits) a /= d.N;
  }
  cmd.ybar = sw > 0.0 ? sy / sw : 0.0;
  const double ybar = cmd.ybar;
  cmd.sdy = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * ybar * ybar) / (sw - 1.0))) : 0.0;

  if (!HasRegressionObservations(d, K, cmd.truncation, grouped)) return false;
  return true;
}

// The least-squares start: its results box, and with ;OLS its coefficient table. False after
// a reported error (the exit code set).
bool StartLimitedModel(LimitedCommand& cmd) {
  const ModelVariableListRecord& M = ModelVariableList;
  int err = 0;
  const bool grouped = cmd.grouped;
  const int K = cmd.K;
  const CensoredRegressionSample& d = cmd.d;
  const std::vector<int>& list = cmd.list;
  const std::vector<double>& start_y = cmd.start_y;
  const double sdy = cmd.sdy;

  // Least squares start values, turned into the Olsen form (b/s, 1/s).
  std::vector<double>& ols = cmd.ols;
  std::vector<double> ols_cov;
  double& s0 = cmd.s0;
  double r2 = 0.0;
  if (!LeastSquaresStart(d, grouped ? start_y : d.y, ols, s0, r2, ols_cov)) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  // A perfect fit leaves only rounding in the residuals: no start value for sigma.
  const double sd_start = grouped ? 1.0 : sdy;
  if (!(s0 > 1e-10 * std::max(1.0, sd_start))) {
    SetExitCode(ExitCode::kSingularMatrix);
    ReportError(223, err);
    return false;
  }
  EngineName& lhs = cmd.lhs;
  GetVariableName(cmd.controls.y_variable, lhs);
  cmd.title = cmd.truncation ? "TRUNCATED " : cmd.lognormal ? "LOGNORMAL " : "CENSORED  ";
  const char* title = cmd.title;
  {
    // The least-squares box (and with ;OLS its coefficient table).
    ClearPageBuffer();
    OutputPageBuffer.line[1] = OutputLine(recio::FormatLine(
        "(A34,1X,A10,1X,'Regression')", {"Limited Dependent Variable Model -", title}));
    OutputPageBuffer.count = 1;
    LeastSquaresBoxWordsRecord box;
    box.no_constant = std::find(list.begin() + 1, list.end(), 1) != list.end() ? 0 : 1;
    const double ybar_start =
        grouped ? std::accumulate(start_y.begin(), start_y.end(), 0.0) / d.N : cmd.ybar;
    double sd_ls = sdy;
    if (grouped) {
      double ss = 0.0;
      for (double v : start_y) ss += (v - ybar_start) * (v - ybar_start);
      sd_ls = d.N > 1 ? std::sqrt(ss / (d.N - 1)) : 0.0;
    }
    PrintLeastSquaresResultsBox(K, lhs, ybar_start, sd_ls, r2, s0,
                                M.weight_variable > 1 ? cmd.sw : d.N, kOrdinaryLeastSquares, box);
    WriteResultsHeader(0);
    int ols_pos = 0, ols_end = 0;
    FindSubcommand("OLS", ols_pos, ols_end);
    if (ols_pos != 0) {
      EstimationResult start;
      start.b.assign(ols.begin(), ols.begin() + K + 1);
      start.V = ols_cov;
      start.codes = list;
      start.aux = cmd.means;
      start.results_header = false;
      start.door = TableDoor::kPlain;
      // A ;Test: is on the model's estimates: the least-squares table leaves it pending.
      const int test_mode = RestrictionMode();
      if (test_mode == kRestrictionModeTest) SetRestrictionMode(0);
      PublishTable(start);
      if (test_mode == kRestrictionModeTest) SetRestrictionMode(test_mode);
    } else {
      FlushPageBuffer();
    }
  }
  if (cmd.lognormal && !StartLognormalVariance(cmd)) return false;
  return true;
}

// The start values, the restrictions and the fit. False when the fit stops.
bool FitLimitedModel(LimitedCommand& cmd) {
  int err = 0;
  const int K = cmd.K;
  const int n = cmd.n;
  CensoredRegressionSample& d = cmd.d;
  double& F = cmd.F;
  if (cmd.het || cmd.joint || cmd.lognormal || cmd.extended) return FitExtendedLimitedModel(cmd);
  // The pooled fit before the random-effects refit is held to 50 iterations.
  const RestoreOnExit pooled_limit(OptimizerSettings.iteration_limit,
                                   cmd.panel ? 50 : OptimizerSettings.iteration_limit);
  // The start values in (b, s): least squares, or ;Start=; ;Rst= and ;Cml: restrict them.
  cmd.StartFromLeastSquares(n);
  std::vector<double>& p = cmd.p;
  FreeParameterSearch& restrictions = cmd.restrictions;
  restrictions.code = kCensoredRegressionCriterionCode;
  restrictions.data = d;
  restrictions.n = n;
  if (!SetUpFreeParameters(restrictions, p.data())) return false;
  cmd.restricted = restrictions.restricted;
  const bool restricted = cmd.restricted;
  if (!restricted && !(p[static_cast<std::size_t>(n)] > 0.0)) {
    ReportError(141, err);
    return false;
  }
  std::vector<double>& b = cmd.b;
  b.assign(static_cast<std::size_t>(n) + 2, 0.0);
  F = 0.0;
  int status = 0;
  if (restricted) {
    // The restrictions are stated on (b, s): the search runs there over the free parameters,
    // and the Olsen form follows from its estimates.
    d.reported_form = true;
    RunFreeParameterSearch(restrictions, p.data(), F, status);
    d.reported_form = false;
    if (status != 0) return false;
    for (int k = 1; k <= K; ++k)
      b[static_cast<std::size_t>(k)] =
          p[static_cast<std::size_t>(k)] / p[static_cast<std::size_t>(n)];
    b[static_cast<std::size_t>(n)] = 1.0 / p[static_cast<std::size_t>(n)];
  } else {
    // The Olsen form (b/s, 1/s).
    const double s_start = p[static_cast<std::size_t>(n)];
    for (int k = 1; k <= K; ++k)
      b[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k)] / s_start;
    b[static_cast<std::size_t>(n)] = 1.0 / s_start;
    // Grouped data: least squares on the cells' midpoints can understate sigma badly enough
    // that full Newton steps leave the admissible region. When the first Newton step would
    // move 1/sigma by half its value or more, BFGS searches along its steps instead (the
    // covariance below still comes from the exact Hessian). ;Alg= overrides.
    int alg = 0, alg_end = 0;
    FindSubcommand("ALG", alg, alg_end);
    const bool search = cmd.grouped && alg == 0 && !NewtonStepStaysNear(d, b, n);
    const RestoreOnExit method(OptimizerSettings.method,
                               search ? kMethodBfgs : OptimizerSettings.method);
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, n), .code = kCensoredRegressionCriterionCode, .data = d});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) return false;
  return true;
}

// The covariance: the exact Hessian at the estimates inverted, then taken to (b, sigma). False
// when the Hessian cannot be formed or inverted (the exit code set).
bool CovarianceOfLimitedModel(LimitedCommand& cmd) {
  int err = 0;
  const int n = cmd.n;
  CensoredRegressionSample& d = cmd.d;
  const std::size_t square = cmd.square;
  const bool restricted = cmd.restricted;
  const std::vector<double>& b = cmd.b;
  double& F = cmd.F;
  if (cmd.het || cmd.joint || cmd.lognormal || cmd.extended)
    return CovarianceOfExtendedLimitedModel(cmd);
  std::vector<double> g(b.size() + 3, 0.0);

  // The covariance: the exact Hessian at the estimates, inverted. The same evaluation leaves
  // each observation's log-likelihood term and score, and the normality test.
  cmd.logl_obs = FindVariable(EngineName("LOGL_OBS"));
  cmd.clustered =
      ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0;
  d.keep_terms = cmd.logl_obs > 1;
  d.keep_scores = cmd.clustered;
  SetExitCode(ExitCode::kCriterionNotComputable);
  std::vector<double> H(square + 1, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(kCensoredRegressionCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), n), out, d);
    F = out.F;
    err = out.err;
  }
  if (err != 0) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  double logdet = 0.0;
  std::vector<double> work(static_cast<std::size_t>(n) + 1, 0.0);
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 143, singular);
  if (singular != 0) return false;
  SetExitCode(ExitCode::kFinished);
  StoreLmStatistic(g.data(), H.data(), n);

  // Back to (b, sigma) by the delta method: J = d(b, s)/d(g, t).
  cmd.theta = b[static_cast<std::size_t>(n)];
  cmd.sigma = 1.0 / cmd.theta;
  const double sigma = cmd.sigma;
  std::vector<double> J(static_cast<std::size_t>(n) * n + 1, 0.0);
  std::vector<double>& est = cmd.est;
  est.assign(static_cast<std::size_t>(n) + 2, 0.0);
  const Mat1<double> jac(J, n, n);
  for (int k = 1; k <= cmd.K; ++k) {
    est[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k)] * sigma;
    jac(k, k) = sigma;
    jac(k, n) = -b[static_cast<std::size_t>(k)] * sigma * sigma;
  }
  est[static_cast<std::size_t>(n)] = sigma;
  jac(n, n) = -sigma * sigma;
  std::vector<double>& Vb = cmd.Vb;
  Vb.assign(J.size(), 0.0);
  CarryCovarianceByJacobian(n, J.data(), H.data(), Vb.data());
  if (restricted) {
    // The covariance of the restricted estimates: the Hessian in (b, s) inverted over the
    // free parameters; a fixed parameter has no variance.
    std::vector<double> Hp(square + 1, 0.0), gp(static_cast<std::size_t>(n) + 4, 0.0);
    d.reported_form = true;
    {
      CriterionOutput out{.g = Vec1<double>(gp.data(), n), .H = Vec1<double>(Hp.data(), square)};
      EvaluateModelCriterion(kCensoredRegressionCriterionCode, {.curvature = true},
                             Vec1<const double>(cmd.p.data(), n), out, d);
      err = out.err;
    }
    d.reported_form = false;
    if (err != 0) return false;
    SetExitCode(ExitCode::kSingularMatrix);
    InvertOverFreeParameters(cmd.restrictions, Hp.data(), 1, 143, singular);
    if (singular != 0) return false;
    SetExitCode(ExitCode::kFinished);
    for (int e = 1; e <= n * n; ++e)
      Vb[static_cast<std::size_t>(e)] = Hp[static_cast<std::size_t>(e)];
  }
  cmd.logL = -F;
  cmd.nonlimit = d.nonlimit;
  return true;
}

// LOGL_OBS and the cluster sums of the scores in (b, sigma) at the estimates.
void KeepLimitedObservationTerms(LimitedCommand& cmd) {
  const int n = cmd.n;
  CensoredRegressionSample& d = cmd.d;
  const bool clustered = cmd.clustered;
  const double theta = cmd.theta;
  if (cmd.het || cmd.joint || cmd.lognormal || cmd.extended) {
    KeepExtendedObservationTerms(cmd);
    return;
  }

  // Per observation at the estimates: the log-likelihood term into LOGL_OBS, and the weighted
  // score in (b, sigma) into the cluster sums (the coefficient table applies the correction).
  if (d.keep_terms || d.keep_scores) {
    StoreObservationTerms(d.N, d.keep_terms ? cmd.logl_obs : 0, clustered, n,
                          [&](int k, ObservationTermsOut& out) {
                            const auto i = static_cast<std::size_t>(k - 1);
                            out.logl = d.term[i];
                            out.store = !std::isnan(d.term[i]);
                            if (clustered) {
                              const double* s = d.score.data() + i * static_cast<std::size_t>(n);
                              const double w = d.w[i];
                              double ds = -s[n - 1];
                              for (int j = 1; j <= cmd.K; ++j) {
                                out.g[j] = w * s[j - 1] * theta;
                                ds -= s[j - 1] * cmd.est[static_cast<std::size_t>(j)];
                              }
                              out.g[n] = w * ds * theta * theta;
                            }
                            return true;
                          });
  }
}

// ;2Step=NAME on the censored regression: each observation's score in (b, sigma) and the
// derivative of its log likelihood with respect to the generated regressor, at the estimates,
// into the two-step sums (the coefficient table applies the correction).
void AccumulateTobitFirstStepScores(const LimitedCommand& cmd) {
  if (!FirstStepCorrectionOn()) return;
  const CensoredRegressionSample& d = cmd.d;
  const int K = cmd.K;
  const int n = cmd.n;
  const int pos = GeneratedRegressorPosition();
  const std::vector<double>& est = cmd.est;
  const double sigma = cmd.sigma;
  std::vector<double> g(static_cast<std::size_t>(n) + 1, 0.0);
  WalkSample(d.N, [&](int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const double* x = d.x.data() + i * static_cast<std::size_t>(K);
    double xb = 0.0;
    for (int j = 1; j <= K; ++j) xb += est[static_cast<std::size_t>(j)] * x[j - 1];
    const double y = d.y[i], L = d.lower[i], U = d.upper[i];
    double dxb = 0.0, ds = 0.0;  // d ln L / d(x'b) and d ln L / d sigma
    if (y > L && y < U) {
      const double e = (y - xb) / sigma;
      dxb = e / sigma;
      ds = (e * e - 1.0) / sigma;
    } else {
      const bool below = y <= L;
      const double z = below ? (L - xb) / sigma : (xb - U) / sigma;
      double pdf = 0.0, l0 = 0.0, l1 = 0.0;
      NormalCdfPdfMills(z, pdf, l0, l1);
      dxb = below ? -l1 / sigma : l1 / sigma;
      ds = -l1 * z / sigma;
    }
    for (int j = 1; j <= K; ++j) g[static_cast<std::size_t>(j)] = dxb * x[j - 1];
    g[static_cast<std::size_t>(n)] = ds;
    AccumulateFirstStepScores(g.data(), dxb * est[static_cast<std::size_t>(pos)], d.w[i], n);
  });
}

// The results box with the threshold lines, the tests and the fit measures.
void ReportLimitedModel(LimitedCommand& cmd) {
  const LimitedModelControlsRecord& c = cmd.controls;
  const bool truncation = cmd.truncation;
  const bool grouped = cmd.grouped;
  CensoredRegressionSample& d = cmd.d;
  const char* const title = cmd.title;
  const double sigma = cmd.sigma;
  const std::vector<double>& est = cmd.est;

  // The results box with the threshold lines, the tests and the fit measures.
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine(recio::FormatLine(
      "(A34,1X,A10,1X,'Regression')", {"Limited Dependent Variable Model -", title}));
  PrintModelResultsHeader(cmd.restrictions.nfree, 0, 0.0, cmd.logL, cmd.lhs);
  {
    const ResultsBoxLines box_lines;
    if (!grouped && !cmd.extended) {
      PutBoxLine("Threshold values for the model:");
      PutBoxLine(
          recio::FormatLine("('Lower = ',A10,4X,'Upper = ',A10)",
                            {LimitText(c.L, c.lower_variable), LimitText(c.U, c.upper_variable)}));
    }
    // The specification test when one limit is a finite number and the other infinite.
    const bool numeric = c.lower_variable == 1 && c.upper_variable == 1;
    const bool lower_infinite = std::fabs(c.L) >= 1e6, upper_infinite = std::fabs(c.U) >= 1e6;
    if (truncation)
      PutBoxLine(recio::FormatLine("('Observations after truncation',I10)", {cmd.nonlimit}));
    // The specification test is of the homoscedastic tobit.
    if (!truncation && !grouped && !cmd.het && !cmd.joint && !cmd.lognormal && !cmd.extended &&
        numeric && lower_infinite != upper_infinite) {
      double lm = 0.0;
      if (TobitSpecificationTest(d, est, sigma, upper_infinite ? c.L : c.U,
                                 upper_infinite ? 1.0 : -1.0, lm))
        PutBoxLine(recio::FormatLine("('LM test [df] for tobit=',F11.3,'[',I3,']')", {lm, cmd.K}));
      else
        PutBoxLine("Could not compute LM spec. stat. for Tobit model");
      if (d.normality.flag == 1)
        PutBoxLine(recio::FormatLine("('Normality Test, LM    =',F11.3,'[  2]')",
                                     {d.normality.statistic}));
    }
    for (const std::string& line : JointTobitLines(cmd)) PutBoxLine(line);
    if (!truncation && !grouped && !cmd.lognormal && !cmd.joint && !cmd.extended) {
      double anova = 0.0, decomp = 0.0;
      // With ;Het each observation's fitted value takes its own scale.
      const std::vector<double> scales = HeteroscedasticScales(cmd);
      TobitFitMeasures(d, est, sigma, anova, decomp, cmd.het ? &scales : nullptr);
      PutBoxLine(recio::FormatLine("(A6,' based fit measure = ',F12.6)", {"ANOVA ", anova}));
      PutBoxLine(recio::FormatLine("(A6,' based fit measure = ',F12.6)", {"DECOMP", decomp}));
    }
    if (grouped)
      for (const std::string& line : GroupedThresholdLines(cmd.average_limits, cmd.cut_count))
        PutBoxLine(line);
    box_lines.Close();
  }
}

// After the coefficient table: the partial effects at the means or at the points of ;Margin=.
void ReportLimitedPartialEffects(const LimitedCommand& cmd, const EstimationResult& r) {
  const LimitedModelControlsRecord& c = cmd.controls;
  const bool truncation = cmd.truncation;
  const int K = cmd.K;
  const std::vector<int>& list = cmd.list;
  const std::vector<double>& means = cmd.means;
  const std::vector<double>& est = cmd.est;
  const std::vector<double>& Vb = r.V;
  // Marginal effects at the means (;Marginal effects) or at the points of ;Margin=.
  if (!cmd.grouped && ModelCommandSwitches.Word(kMarketsPosition) != 0) {
    int points = 0, e = 0;
    std::vector<double> P(static_cast<std::size_t>(K) * kPartialEffectsPoints + 1, 0.0);
    std::vector<EngineName> labels(kPartialEffectsPoints + 1);
    SetUpPartialEffects(K, list.data(), means.data(), points, P.data(), labels.data(), e);
    if (e != 0) points = 0;
    const double Lbar = c.L * (c.lower_variable > 1 ? cmd.lower_mean : 1.0);
    const double Ubar = c.U * (c.upper_variable > 1 ? cmd.upper_mean : 1.0);
    for (int j = 1; j <= points; ++j) {
      std::vector<double> xbar(static_cast<std::size_t>(K) + 1, 0.0);
      for (int k = 1; k <= K; ++k)
        xbar[static_cast<std::size_t>(k)] = P[static_cast<std::size_t>(k + (j - 1) * K)];
      const LimitedPartialEffects pe =
          ComputeLimitedPartialEffects(est, K, xbar, Lbar, Ubar, truncation);
      std::vector<double> C = PartialEffectsCovariance(est, K, xbar, Lbar, Ubar, truncation, Vb);
      WriteLimitedEffectsBox(std::string(labels[At(j)].padded()), pe.conditional_mean, pe.scale);
      EstimationResult table;
      table.b = pe.effects;
      table.V = std::move(C);
      table.codes = list;
      // The elasticities at the point: effect x / (the mean the effects belong to).
      const double mean_at_point =
          truncation ? pe.conditional_mean : CensoredNormalMean(pe.index, cmd.sigma, Lbar, Ubar);
      table.aux = xbar;
      for (int k = 1; k <= K; ++k)
        table.aux[static_cast<std::size_t>(k)] =
            mean_at_point != 0.0 ? table.b[static_cast<std::size_t>(k)] *
                                       xbar[static_cast<std::size_t>(k)] / mean_at_point
                                 : 0.0;
      table.results_header = false;
      table.door = TableDoor::kPartialEffects;
      ClearPageBuffer();
      PublishTable(table);
    }
  }
}

// The coefficient table, the set-up of PARTIALS and SIMULATE and the stored results.
void PublishLimitedResult(LimitedCommand& cmd) {
  const LimitedModelControlsRecord& c = cmd.controls;
  const bool truncation = cmd.truncation;
  const bool grouped = cmd.grouped;
  const int K = cmd.K;
  const int n = cmd.n;
  const std::vector<int>& list = cmd.list;
  const double sigma = cmd.sigma;
  const std::vector<double>& est = cmd.est;
  const double logL = cmd.logL;
  if (cmd.het || cmd.joint || cmd.lognormal || cmd.extended) {
    PublishExtendedLimitedResult(cmd);
    return;
  }

  // The coefficient table: the index equation, then sigma.
  std::vector<int> codes(static_cast<std::size_t>(n) + 2, 0);
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = list[static_cast<std::size_t>(k)];
  codes[static_cast<std::size_t>(n)] = kSigmaLabelSlot;
  EstimationResult r;
  r.b.assign(est.begin(), est.begin() + n + 1);
  r.V = cmd.Vb;
  r.codes = codes;
  r.aux = cmd.means;
  r.label_slots = {{kSigmaLabelSlot, "Sigma"}};
  r.blocks = {{1, kPrimaryBlock, "Primary Index Equation for Model"},
              {n, kSigmaBlock, "Disturbance standard deviation"}};
  // The partial-effects set-up of the censored and truncated regressions: (b, sigma, L, U)
  // with the limit variables after the regressors.
  if (!grouped) {
    PartialsSetup& p = r.partials;
    p.type = truncation ? 16 : 15;
    p.b = est;
    p.b.resize(static_cast<std::size_t>(n) + 3, 0.0);
    p.b[static_cast<std::size_t>(n) + 1] = c.L;
    p.b[static_cast<std::size_t>(n) + 2] = c.U;
    p.list = codes;
    p.list.resize(static_cast<std::size_t>(n) + 3, 0);
    p.list[static_cast<std::size_t>(n)] = 0;
    p.list[static_cast<std::size_t>(n) + 1] = c.lower_variable;
    p.list[static_cast<std::size_t>(n) + 2] = c.upper_variable;
    p.m1 = n;
    p.m2 = n;
  }
  // The stored results.
  SetLimitedScalars(r, sigma, cmd.sdy, cmd.ybar, K, cmd.d.N, logL);
  if (!grouped) r.scalars.push_back({kScalarTheta, static_cast<double>(cmd.nonlimit), "NONLIMTS"});
  if (grouped) {
    r.stored.third_name = "LIMITS";
    r.stored.third = cmd.average_limits;
    r.stored.third.resize(static_cast<std::size_t>(cmd.cut_count) + 3, 0.0);
  }
  r.labels.names.assign(static_cast<std::size_t>(n) + 1, EngineName());
  for (int k = 1; k <= K; ++k)
    GetVariableName(list[static_cast<std::size_t>(k)], r.labels.names[static_cast<std::size_t>(k)]);
  r.labels.names[static_cast<std::size_t>(n)] = EngineName("SIGMA");
  r.table_entry.label = truncation ? "Truncatn" : grouped ? "Grouped " : "Tobit   ";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  r.exit_code.reset();
  // With the random-effects refit to follow, a ;Test: is on its estimates.
  const int test_mode = RestrictionMode();
  const bool test_later = cmd.panel && test_mode == kRestrictionModeTest;
  if (test_later) SetRestrictionMode(0);
  PublishEstimates(r, [&] {
    ReportLimitedPartialEffects(cmd, r);
    KeepLimitedPredictions(cmd);
  });
  if (test_later) SetRestrictionMode(test_mode);
}

}  // namespace

void EstimateLimitedDependentFamily(ModelCommandRecord& command) {
  if (CurrentModelCode == kModelFrontier) {
    EstimateFrontierModel(command);
    return;
  }
  // GROUPED with a second dependent variable or list: the grouped regression with selection.
  if (CurrentModelCode == kModelGroupedDataRegression &&
      (ModelVariableList.lhs_count == 2 || ModelVariableList.instrument_count > 0)) {
    FitGroupedDataRegression();
    return;
  }
  SetExitCode(ExitCode::kSettingUp);
  LimitedCommand cmd;
  cmd.listwise_deleted_rows = command.listwise_deleted_rows;
  cmd.keys = command.family_options.Read<LimitedOptionsRecord>();
  if (!ReadLimitedCommand(cmd, command) || !PassOverLimitedSample(cmd) || !StartLimitedModel(cmd) ||
      !FitLimitedModel(cmd) || !CovarianceOfLimitedModel(cmd))
    return;
  KeepLimitedObservationTerms(cmd);
  AccumulateTobitFirstStepScores(cmd);
  ReportLimitedModel(cmd);
  PublishLimitedResult(cmd);
  if (cmd.panel) FitRandomEffectsTobit(cmd);
}

}  // namespace tbk
