// Parametric SURVIVAL, options and set-up stage: the form and its options read and checked,
// the lists, the truncation limits and the loaded sample.
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_model.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/parametric_survival_internal.h"
#include "fsrc/duration/step_hazard.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace parametric_survival_internal {

namespace {

// A positive number (the whole text). false otherwise.
bool PositiveNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v) && v > 0.0;
}

// ;Model=F (both shapes estimated from 1), F(m1,m2) (both fixed), F(M1,v) (m2 held at v, m1
// estimated from 1) or F(v,M2) (m1 held at v); with ;Rst= or ;Cml: both are estimated from 1.
// false after error 557.
bool ReadGeneralizedF(SurvivalRun& run, const std::string& word) {
  run.genf = true;
  run.fm = 2;
  run.m1 = run.m2 = 1.0;
  const bool restricted = SubcommandGiven("RST") || SubcommandGiven("CML");
  if (word == "F" || restricted) return true;
  int err = 0;
  const auto open = word.find('(');
  const auto close = word.find(')');
  const auto comma = word.find(',');
  bool ok = open == 1 && close != std::string::npos && close + 1 == word.size() &&
            close - open <= 15 && comma != std::string::npos && comma > open && comma < close;
  if (ok) {
    const std::string a = word.substr(open + 1, comma - open - 1);
    const std::string b = word.substr(comma + 1, close - comma - 1);
    double v = 0.0;
    if (a == "M1" && PositiveNumber(b, v)) {
      run.m2 = v;
      run.f_held = 2;
    } else if (b == "M2" && PositiveNumber(a, v)) {
      run.m1 = v;
      run.f_held = 1;
    } else if (PositiveNumber(a, run.m1) && PositiveNumber(b, run.m2)) {
      run.fm = 0;
    } else {
      ok = false;
    }
  }
  if (!ok) ReportErrorText(557, "Invalid setup (m1,m2) for generalized F model.", err);
  return ok;
}

}  // namespace

// The model's form, its lists' shapes, ;Hfn and the Gompertz model's start values. false after
// a report.
bool ReadSurvivalForm(SurvivalRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  const std::string word = ModelWord();
  int& type = run.type;
  type = ModelCommandSwitches.form(3);
  if (word.rfind("F", 0) == 0) type = 7;
  // ;Model=ProportionalHazard: the Gompertz model in its proportional-hazards form.
  run.ph_form = type == 11;
  if (run.ph_form) type = 5;
  // ;Model=InverseGauss: the inverse Gaussian model of the loglinear family.
  if (type == 30) {
    EstimateInverseGaussianSurvival(run.command);
    return false;
  }
  if (type < 0 || type == 7) {
    if (!ReadGeneralizedF(run, word)) return false;
    type = 7;
  }
  if (ModelCommandSwitches.limits_entries > 2) {
    ReportError(339, err);
    return false;
  }
  run.d_var = M.lhs_count >= 2 ? M.entry[At(2)] : 1;
  run.y_var = M.entry[At(1)];
  // Three left-hand variables or ;Pds=: the step-hazard form, the records of each individual
  // counted by the third variable or by ;Pds= (a number, or a variable read in the first row).
  // (;Pds= with ;Fem or ;Rpm sizes the panel of those forms instead.)
  const bool panel = SubcommandGiven("FEM") || SubcommandGiven("RPM");
  if (M.lhs_count >= 3 || (SubcommandGiven("PDS") && !panel)) {
    run.step = true;
    const int word = PanelSetup.period_word;
    if (M.lhs_count >= 3) {
      run.records.variable = M.entry[At(3)];
      run.records_label = PaddedVariableName(run.records.variable);
    } else if (word < 0) {
      run.records.variable = -word;
      run.records_label = PaddedVariableName(run.records.variable);
    } else {
      run.records.fixed = word;
      run.records_label = recio::FormatLine("('PDS = ',I2)", {word});
    }
  }
  run.gompertz = type == 5;
  run.gen_gamma = type == 6;
  // ;FEM fits the logistic, Weibull, normal and exponential forms; the others name themselves.
  if (type >= 5 && type <= 7 && (NonlinearModelType == -1 || SubcommandGiven("FEM"))) {
    SurvivalFormNotAvailable(std::string("FEM with Model=") + (type == 5   ? "Gompertz"
                                                               : type == 6 ? "Gamma"
                                                                           : "F"));
    return false;
  }
  run.limit_count = ModelCommandSwitches.limits_entries;
  run.upper_only = SubcommandGiven("UPP");
  // Truncation limits (the generalized gamma model reads its fixed theta from ;Limits=).
  run.truncated = !run.gen_gamma && (run.limit_count > 0 || run.upper_only);
  const bool truncated = run.truncated;
  // ;Hfn: variance heterogeneity of the logistic, Weibull and normal models.
  if (!ReadVarianceList(run.hfn)) return false;
  run.V = static_cast<int>(run.hfn.size());
  if (run.V > 0 && (truncated || type == 4 || type == 5 || type == 6)) {
    ReportErrorText(558,
                    truncated ? "Variance het. model is not available for truncation model."
                              : "Variance het. model is for Logistic,Weibull,Normal models.",
                    err);
    return false;
  }
  if (truncated && run.gompertz) {
    SurvivalFormNotAvailable("Limits with Model=Gompertz");
    return false;
  }
  if (truncated && run.limit_count == 0) {
    SurvivalFormNotAvailable("Upper without Limits");
    return false;
  }
  // ;Truncation marks the ;Limits= values as truncation limits, which they are here (the
  // generalized gamma model reads its one value as theta).
  if (SubcommandGiven("TRU") && (run.limit_count == 0 || run.gen_gamma)) {
    SurvivalFormNotAvailable(run.gen_gamma ? "Truncation with Model=Gamma"
                                           : "Truncation without Limits");
    return false;
  }
  // The Gompertz model takes its start values from ;Start=; ;Start=* from the last
  // Gompertz fit's LMDA and S.
  if (run.gompertz) {
    std::string_view start;
    if (!FindSubcommandValue("STA", start) || start.empty()) {
      ReportError(32, err);
      return false;
    }
    if (start[0] == '*') {
      if (!(ResultScalar(kScalarLmda) > 0.0) || !(ResultScalar(kScalarS) > 0.0)) {
        ReportError(134, err);
        return false;
      }
      run.start_from_fit = true;
    }
  }
  return true;
}

namespace {

// ;Normal and ;Select: normal heterogeneity, or selection through the held probit; the forms
// they cannot take answer 558 (the first that applies) or 890. false after a report.
bool CheckNormalForms(SurvivalRun& run) {
  const bool normal = SubcommandGiven("NOR");
  const bool select = SubcommandGiven("SEL");
  if (!normal && !select) return true;
  const char* text = nullptr;
  if ((normal || SubcommandGiven("HET")) && select)
    text = "SURV cannot have both SELECT and HET/NORMAL";
  else if (select && HeldSelectionEquation.kind != 1)
    text = "SURV with SELECT. Need to fit PROBIT;Hold model first.";
  else if (run.type < 1 || run.type > 5)
    text = "This model is for MODEL=W, L, N, E, G or P only.";
  else if (run.V > 0)
    text = "SURV with HET or SELECT does not support Variance Het.";
  else if (run.step)
    text = "SURV with HET or SELECT is not available for panels";
  else if (run.truncated)
    text = "SURV with HET or SELECT does not support truncation.";
  else if (SubcommandGiven("RST") || SubcommandGiven("CML"))
    text = "Cannot fit this model with linear restrictions (;RST).";
  if (text != nullptr) {
    int err = 0;
    ReportErrorText(558, text, err);
    return false;
  }
  if (run.R > 0) {
    SurvivalFormNotAvailable(select ? "Rh2 with Select" : "Rh2 with Normal");
    return false;
  }
  run.normal_form = select ? 2 : 1;
  run.msel = select ? HeldSelectionEquation.count : 0;
  run.extra = 1 + (select ? run.msel + 1 : 0);
  return true;
}

}  // namespace

// The data's check, the split-population model (;Rh2), heterogeneity, the generalized gamma
// model's theta and the requests this version does not carry out. false after a report.
bool CheckSurvivalOptions(SurvivalRun& run) {
  int err = 0;
  const int type = run.type;
  // The durations are in log form here (any sign); the status must be 0 or 1.
  if (!CheckSurvivalData(run.y_var, run.d_var, false)) return false;
  // ;Rh2: the split-population model, after the check of the censoring split.
  run.R = ModelVariableList.instrument_count;
  const int R = run.R;
  if (R > 0 || SubcommandGiven("RH2")) {
    double sum = 0.0;
    const int count =
        WalkSampleSlots({run.d_var}, DataAreaShape.SampleCount,
                        [&](int, int, const double* X) { sum += X[run.d_var] > 0.5 ? 1.0 : 0.0; });
    run.failure_share = count > 0 ? sum / count : 0.0;
    if (run.failure_share <= 0.01 || run.failure_share > 0.99) {
      ReportError(273, err);
      return false;
    }
    if (R == 0) {
      SurvivalFormNotAvailable("Rh2");
      return false;
    }
  }
  // The step-hazard form: not for the normal, generalized gamma and F models (341), truncation
  // (342) or the split population (343), the last that applies reported.
  if (run.step) {
    int code = 0;
    if (type == 3 || type == 6 || type == 7) code = 341;
    if (run.truncated) code = 342;
    if (R > 0) code = 343;
    if (code != 0) {
      ReportError(code, err);
      return false;
    }
    if (run.V > 0 || run.ph_form) {
      SurvivalFormNotAvailable(run.V > 0 ? "Hfn with a step hazard"
                                         : "Model=ProportionalHazard with a step hazard");
      return false;
    }
    if (SubcommandGiven("KEE") || SubcommandGiven("RES") || SubcommandGiven("LIS")) {
      SurvivalFormNotAvailable("Keep, Res and List with a step hazard");
      return false;
    }
  }
  if (!CheckNormalForms(run)) return false;
  run.split_logit = R > 0 && SubcommandGiven("LOG");
  run.het = run.normal_form == 0 && SubcommandGiven("HET");
  const bool het = run.het;
  if (het && type != 2 && type != 4) {
    SurvivalFormNotAvailable("Heterogeneity");
    return false;
  }
  if (R > 0 && (run.gompertz || run.genf)) {
    SurvivalFormNotAvailable(run.genf ? "Rh2 with Model=F" : "Rh2 with Model=Gompertz");
    return false;
  }
  if (R > 0 && (het || type == 6)) {
    SurvivalFormNotAvailable(het ? "Rh2 with Heterogeneity" : "Rh2 with Model=Gamma");
    return false;
  }
  if (R > 0 && run.truncated) {
    SurvivalFormNotAvailable("Rh2 with Limits");
    return false;
  }
  // The generalized gamma model: one ;Limits= value (or ;Theta=, which the pre-scan reads as
  // ;Limits=) holds theta fixed (1 when not positive); otherwise theta is estimated. Another
  // model would read ;Theta= as a truncation limit.
  if (!run.gen_gamma && SubcommandGiven("THE")) {
    SurvivalFormNotAvailable("Theta with this Model");
    return false;
  }
  if (run.gen_gamma && run.limit_count > 1) {
    SurvivalFormNotAvailable("Limits=two values");
    return false;
  }
  run.theta_estimated = !run.gen_gamma || run.limit_count == 0;
  run.fixed_theta = 1.0;
  if (run.gen_gamma && !run.theta_estimated && ModelCommandSwitches.limit_value[At(1)] > 0.0)
    run.fixed_theta = ModelCommandSwitches.limit_value[At(1)];
  if (run.type >= 1 && run.type <= 4 && !run.truncated && !run.het && run.V == 0 && run.R == 0 &&
      HandOnToFixedEffects(run.type == 1   ? 14
                           : run.type == 2 ? 11
                           : run.type == 3 ? 13
                                           : 110))
    return false;
  if (HandOnToRandomParameters(run.type == 1   ? 14
                               : run.type == 2 ? 11
                               : run.type == 3 ? 13
                                               : 100 + run.type,
                               run.command))
    return false;
  const std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "MOD", "WTS", "TAB", "HET",  "LIM", "RH2", "LOG", "HFN", "UPP", "CLU",
       "KEE", "RES", "LIS", "FIL", "OLS", "PRIN", "PLO", "PDS", "NOR", "SEL", "THE", "TRU"});
  if (!unbuilt.empty()) {
    SurvivalFormNotAvailable(unbuilt);
    return false;
  }
  // Survival curves at given regressor vectors belong to the Cox model.
  if (!SurvivalPlotMatrixName().empty()) {
    SurvivalFormNotAvailable("Plot=matrix with a parametric model");
    return false;
  }
  return true;
}

// The regressors, the split-population list and the parameter count. false after a report.
bool ReadSurvivalLists(SurvivalRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  run.K = M.rhs_count;
  const int K = run.K, R = run.R;
  run.list.assign(static_cast<std::size_t>(K) + 1, 0);
  for (int k = 1; k <= K; ++k) run.list[static_cast<std::size_t>(k)] = M.entry[At(M.lhs_count + k)];
  run.h = run.het ? 1 : 0;
  run.g6 = run.gen_gamma && run.theta_estimated ? 1 : 0;
  run.A = K + R + run.V + run.extra;
  run.split_list.assign(static_cast<std::size_t>(R) + 1, 0);
  for (int j = 1; j <= R; ++j)
    run.split_list[static_cast<std::size_t>(j)] = M.entry[At(M.lhs_count + K + j)];
  run.n = run.A + run.h + run.fm + (run.type == 4 ? 0 : 1) + run.g6;
  int status = 0;
  CheckWorkspace(run.n, kParameterLimit, status);
  return status == 0;
}

// The truncation limits: (value, variable) pairs read as value times variable; one value is
// the lower limit (upper 1,000,000), or with ;Upper the upper limit (lower 0.0001).
void ReadTruncationLimits(SurvivalRun& run) {
  if (!run.truncated) return;
  const auto& L = ModelCommandSwitches;
  auto variable = [&](int j) {
    const int v = L.limit_variable[At(j)];
    return v > 1 ? v : 1;
  };
  if (run.limit_count == 2) {
    run.lo_value = L.limit_value[At(1)];
    run.lo_var = variable(1);
    run.up_value = L.limit_value[At(2)];
    run.up_var = variable(2);
  } else if (run.upper_only) {
    run.up_value = L.limit_value[At(1)];
    run.up_var = variable(1);
  } else {
    run.lo_value = L.limit_value[At(1)];
    run.lo_var = variable(1);
  }
  if (run.lo_var > 1)
    run.lo_label = PaddedVariableName(run.lo_var);
  else if (run.lo_value > 0.0001)
    run.lo_label = recio::FormatLine("(F8.2)", {run.lo_value});
  if (run.up_var > 1)
    run.up_label = PaddedVariableName(run.up_var);
  else if (run.up_value < 100000.0)
    run.up_label = recio::FormatLine("(F8.2)", {run.up_value});
}

// The sample, loaded once, with the weighted means of its variables and the moments of the
// log duration. false after a report.
bool LoadSurvivalSample(SurvivalRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = run.K, R = run.R, V = run.V;
  const bool gompertz = run.gompertz, truncated = run.truncated;
  SurvivalModelSetup& m = run.m;
  m.type = run.type;
  m.K = K;
  m.gamma_heterogeneity = run.het;
  m.R = R;
  m.V = V;
  m.split_logit = run.split_logit;
  m.ph_form = run.ph_form;
  m.theta_estimated = run.theta_estimated;
  m.fixed_theta = run.fixed_theta;
  m.f_estimated = run.fm != 0;
  m.m1 = run.m1;
  m.m2 = run.m2;
  m.truncated = truncated;
  m.np = run.n;
  run.wv = M.weight_variable;
  if (run.step) {
    m.step = true;
    std::vector<int> x_vars(run.list.begin() + 1, run.list.end());
    StepHazardStart& st = run.step_start;
    // Under SKIP the pre-scan's deletion would take single records out of the runs the record
    // counts describe: the runs are read from the command's own sample, and a record with
    // missing data ends its individual's usable history instead.
    const bool skip = CommandReaderState.skip_switch == 1;
    RestoreRowsSkippedByPrescan();
    if (!LoadStepHazardRecords(m, run.y_var, run.d_var, x_vars, run.records, run.gompertz, skip,
                               st))
      return false;
    run.xbar = st.xbar;
    run.ybar = st.ybar;
    run.sdy = st.sdy;
    run.sw = st.individuals;
    run.ols = st.coef;
    run.s0 = st.s;
    run.r2 = st.r2;
    return true;
  }
  const int wv = run.wv;
  bool not_log = false;
  int nonpositive = 0;
  std::string limit_error;
  double largest_upper = 0.0;
  double& sw = run.sw;
  double sy = 0.0, syy = 0.0;
  std::vector<double>&xbar = run.xbar, &zbar = run.zbar, &wbar = run.wbar;
  xbar.assign(static_cast<std::size_t>(K) + 1, 0.0);
  zbar.assign(static_cast<std::size_t>(R) + 1, 0.0);
  wbar.assign(static_cast<std::size_t>(V) + 1, 0.0);
  // The slots the pass reads.
  std::vector<int> slots{run.y_var};
  if (run.d_var > 1) slots.push_back(run.d_var);
  if (truncated) {
    slots.push_back(run.lo_var);
    slots.push_back(run.up_var);
  }
  if (wv > 1 && wv <= kObservationSlots) slots.push_back(wv);
  for (int k = 1; k <= K; ++k) slots.push_back(run.list[static_cast<std::size_t>(k)]);
  for (int j = 1; j <= R; ++j) slots.push_back(run.split_list[static_cast<std::size_t>(j)]);
  for (int j = 1; j <= V; ++j) slots.push_back(run.hfn[static_cast<std::size_t>(j) - 1]);
  // Selection: the held probit's outcome and variables; the duration of an observation not
  // selected is not used.
  const bool selection = run.normal_form == 2;
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  m.normal_form = run.normal_form;
  m.msel = run.msel;
  if (selection) {
    slots.push_back(held.first_word);
    for (int j = 0; j < run.msel; ++j) slots.push_back(held.variable[static_cast<std::size_t>(j)]);
  }
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int ordinal, int, const double* X) {
    const bool selected = !selection || X[held.first_word] > 0.5;
    if (selection) {
      m.ysel.push_back(selected ? 1.0 : 0.0);
      for (int j = 0; j < run.msel; ++j)
        m.zsel.push_back(X[held.variable[static_cast<std::size_t>(j)]]);
    }
    const double y = selected ? X[run.y_var] : 0.0;
    if (selected && !gompertz && std::fabs(y) > kLogBound) {
      not_log = true;
      return false;
    }
    if (selected && gompertz && !(y > 0.0)) {
      nonpositive = static_cast<int>(m.y.size()) + 1;
      return false;
    }
    if (truncated) {
      const double t = std::exp(y);
      const double lower = run.lo_value * X[run.lo_var], upper = run.up_value * X[run.up_var];
      if (t < lower || t > upper || lower < 0.0 || upper <= lower) {
        limit_error = recio::FormatLine("('Data error: OBS.=',I6,' T=',F8.2,' Limits=',2F8.2)",
                                        {ordinal, t, lower, upper});
        return false;
      }
      m.lower.push_back(lower);
      m.upper.push_back(upper);
      largest_upper = std::max(largest_upper, upper);
    }
    const double w = (wv > 1 && wv <= kObservationSlots ? X[wv] : 1.0) * M.weight_scale;
    m.y.push_back(y);
    m.d.push_back(X[run.d_var] > 0.5 ? 1.0 : 0.0);
    m.w.push_back(w);
    for (int k = 1; k <= K; ++k) {
      const double v = X[run.list[static_cast<std::size_t>(k)]];
      m.x.push_back(v);
      xbar[static_cast<std::size_t>(k)] += w * v;
    }
    for (int j = 1; j <= R; ++j) {
      const double v = X[run.split_list[static_cast<std::size_t>(j)]];
      m.z.push_back(v);
      zbar[static_cast<std::size_t>(j)] += w * v;
    }
    for (int j = 1; j <= V; ++j) {
      const double v = X[run.hfn[static_cast<std::size_t>(j) - 1]];
      m.hv.push_back(v);
      wbar[static_cast<std::size_t>(j)] += w * v;
    }
    sw += w;
    sy += w * y;
    syy += w * y * y;
    return true;
  });
  if (not_log) {
    ReportError(275, err);
    return false;
  }
  if (nonpositive != 0) {
    ReportErrorText(
        562, recio::FormatLine("('Gompertz model: Obs.',I5,': duration < 0.')", {nonpositive}),
        err);
    return false;
  }
  if (!limit_error.empty()) {
    ReportErrorText(563, limit_error, err);
    return false;
  }
  if (truncated && run.d_var > 1 && largest_upper <= 100000.0) {
    const std::string_view warning = "WARNING! Censoring and upper truncation.";
    WriteTraceLine(warning, static_cast<int>(warning.size()), 2);
  }
  m.N = static_cast<int>(m.y.size());
  for (int k = 1; k <= K; ++k) xbar[static_cast<std::size_t>(k)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= R; ++j) zbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= V; ++j) wbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  run.ybar = sw > 0.0 ? sy / sw : 0.0;
  const double ybar = run.ybar;
  run.sdy = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * ybar * ybar) / (sw - 1.0))) : 0.0;
  return true;
}

// The sample of the start regression: with selection, the selected observations only.
SurvivalModelSetup StartSample(const SurvivalModelSetup& m) {
  if (m.normal_form != 2) return m;
  SurvivalModelSetup s;
  s.K = m.K;
  for (int i = 0; i < m.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (!(m.ysel[u] > 0.5)) continue;
    s.y.push_back(m.y[u]);
    s.w.push_back(m.w[u]);
    s.x.insert(s.x.end(), m.x.begin() + static_cast<std::ptrdiff_t>(u * m.K),
               m.x.begin() + static_cast<std::ptrdiff_t>((u + 1) * m.K));
  }
  s.N = static_cast<int>(s.y.size());
  return s;
}

}  // namespace parametric_survival_internal

}  // namespace tbk
