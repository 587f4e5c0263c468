// LOGLINEAR, options and set-up stage: the form read, the binomial checks, the sample and the
// panel loaded, and the preparation of a run.
#include "fsrc/duration/loglinear_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/duration/loglinear_model_internal.h"
#include "fsrc/duration/panel_exp_mean_criterion.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/transforms.h"

namespace tbk {

namespace loglinear_model_internal {

namespace {

// The model's form, its lists and the requests it does not carry out. false after a report.
bool ReadForm(LoglinearRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  // Form word 3 is what ModelForm in the option table leaves behind: 13, 17, 18, 19 and 191 to 195
  // come from its own letters, the rest from the shared reading.
  int form = ModelCommandSwitches.form(3);
  if (run.survival) {
    form = kLoglinInverseGaussian;
  } else if (form == 191 || form == 192 || form == 193 || form == 194 || form == 195) {
    // The restricted forms 191 to 195 become codes 1 to 5, in the order of the letters S, D, B, L,
    // F. GB2(B) is stored as 193, so gb2_code is 3 and the form itself is the general GB2.
    run.gb2_code = form - 190;
    form = kLoglinGeneralizedBeta;
  } else if (form == 0 || form == 1 || form == 5 || form == 9 || form == 10 || form == 30) {
    // These six form words share one criterion, so from here on the code has to test only
    // kLoglinExponential.
    form = kLoglinExponential;
  }
  run.form = form;
  // Panels, the random-effects refit, random parameters and fixed effects are estimated
  // elsewhere (or not yet).
  const char* form_name = form == kLoglinGeneralizedGamma  ? "GG"
                          : form == kLoglinGeneralizedBeta ? "GB2"
                          : form == kLoglinLogNormal       ? "Normal"
                          : form == kLoglinConditionalMean ? "Z"
                                                           : nullptr;
  // form_name is null for the forms that may still be handed on below, so these keys are refused
  // only for the four named forms.
  for (const char* key : {"FEM", "FIX", "RPM"}) {
    if (!FindShortSubcommand(key) || form_name == nullptr) continue;
    NotAvailable(run.verb, KeyWord(key) + " with Model=" + form_name);
    return false;
  }
  // The log-normal form is least squares alone: no restrictions or start values reach it.
  if (form == kLoglinLogNormal)
    for (const char* key : {"RST", "CML", "STA"}) {
      if (!FindShortSubcommand(key)) continue;
      NotAvailable(run.verb, KeyWord(key) + " with Model=Normal");
      return false;
    }
  // ;FEM: the exponential, gamma, Weibull, power, geometric, Rayleigh, inverse Gaussian and
  // binomial regressions.
  const int fem_type = form == kLoglinExponential       ? 5
                       : form == kLoglinGamma           ? 9
                       : form == kLoglinWeibull         ? 20
                       : form == kLoglinPower           ? 31
                       : form == kLoglinGeometric       ? 32
                       : form == kLoglinRayleigh        ? 35
                       : form == kLoglinInverseGaussian ? 12
                       : form == kLoglinBinomial        ? 30
                                                        : -1;
  // A true return from a hand-over means another estimator has taken the command. ReadForm then
  // returns false, and Prepare must stop so that the model is not estimated a second time here.
  if (!run.survival && fem_type >= 0 && ModelVariableList.lhs_count == 1 &&
      !FindShortSubcommand("HFN") && HandOnToFixedEffects(fem_type))
    return false;
  // ;Lcm: the latent-class form of these regressions and of the binomial.
  const int lcm_type = form == kLoglinBinomial ? 30 : fem_type;
  // The latent-class request is tried before random parameters; the two calls share one function
  // and differ in their flags.
  if (!run.survival && lcm_type >= 0 && FindShortSubcommand("LCM") &&
      HandOnToRandomParameters(lcm_type, run.command, false, true))
    return false;
  // ;Rpm: their random-parameters form.
  if (!run.survival && lcm_type >= 0 && HandOnToRandomParameters(lcm_type, run.command, true))
    return false;
  // ;Pds makes the binomial form the random-effects binomial; ;Rem refits the exponential or
  // geometric model with a normal effect per group.
  run.rem = !run.survival && FindShortSubcommand("REM");
  // The test that follows limits Rem to the exponential and geometric forms, while this flag needs
  // the binomial, so past that point run.rem and run.panel cannot both be true. Later code relies
  // on this when it picks one or the other.
  run.panel = !run.survival && form == kLoglinBinomial && FindShortSubcommand("PDS");
  if (run.rem && form != kLoglinExponential && form != kLoglinGeometric) {
    NotAvailable(run.verb, "Rem with Model=" + FormWord(form));
    return false;
  }
  // Panel periods mean something here only with Rem or the binomial form. With neither, the key is
  // refused rather than silently ignored.
  if (!run.survival && !run.rem && !run.panel && FindShortSubcommand("PDS") &&
      !FindShortSubcommand("RPM")) {
    NotAvailable(run.verb, "Pds with Model=" + FormWord(form));
    return false;
  }
  if (run.rem || run.panel)
    for (const char* key : {"CLU", "RST", "CML"}) {
      if (!FindShortSubcommand(key)) continue;
      NotAvailable(run.verb, KeyWord(key) + (run.rem ? " with Rem" : " with Pds"));
      return false;
    }
  const bool panel_keys = run.rem || run.panel;
  // Each kind of run passes its own list of accepted keys, and a nonempty answer names a key that
  // stops the run. A new option for this model has to be added to each list it applies to. HFN,
  // for instance, is absent from the panel list.
  const std::string unbuilt =
      run.survival
          ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "MOD", "WTS", "TAB", "HFN", "CLU", "KEE",
                                            "RES", "LIS", "PRIN", "PLO", "MAR"})
      : panel_keys
          ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "MOD", "WTS", "TAB", "TRI", "ZIB", "KEE",
                                            "RES", "LIS", "MAR", "PRIN", "PDS", "REM", "NOR",
                                            "HPT"})
          : FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "MOD", "WTS", "TAB", "TRI", "HFN", "ZIB",
                                            "CLU", "KEE", "RES", "LIS", "MAR", "PRIN"});
  if (!unbuilt.empty()) {
    NotAvailable(run.verb, unbuilt);
    return false;
  }
  // Survival curves at given regressor vectors belong to the Cox model.
  if (run.survival && !SurvivalPlotMatrixName().empty()) {
    NotAvailable(run.verb, "Plot=matrix with a parametric model");
    return false;
  }
  run.y_var = M.entry[At(1)];
  // A second Lhs variable is the exit status, which only the inverse Gaussian form uses. Any other
  // form with two variables, or any form with three, is refused.
  if (M.lhs_count >= 2) {
    if (form != kLoglinInverseGaussian || M.lhs_count > 2) {
      NotAvailable(run.verb, "Lhs=" + std::to_string(M.lhs_count) + " variables");
      return false;
    }
    run.censor_var = M.entry[At(2)];
  }
  run.K = M.rhs_count;
  // The lists count from 1, with a filler 0 in slot 0. Regressors follow the Lhs variables in
  // entry, so with two Lhs variables the first regressor is entry 3.
  run.list.assign(Z(run.K + 1), 0);
  for (int k = 1; k <= run.K; ++k) run.list[Z(k)] = M.entry[At(M.lhs_count + k)];
  // The second list: ;Hfn of the inverse Gaussian form, ;Zib of the binomial.
  std::vector<int> second;
  bool present = false;
  if (form == kLoglinInverseGaussian) {
    if (!ReadSubcommandVariableList("HFN", second, &present)) return false;
  } else if (form == kLoglinBinomial) {
    if (!ReadSubcommandVariableList("ZIB", second, &present)) return false;
  }
  // ;Hfn or ;Zib without a list: the constant alone.
  if (present && second.empty()) second.push_back(1);
  // The reader above is called only for the one key that suits the form, so present remains false
  // when, say, Hfn is given with a gamma model. The key is then reported instead of being dropped.
  if (!present && (FindShortSubcommand("HFN") || FindShortSubcommand("ZIB"))) {
    NotAvailable(run.verb,
                 FindShortSubcommand("HFN") ? "Hfn with this Model" : "Zib with this Model");
    return false;
  }
  run.second.assign(1, 0);
  for (int v : second) run.second.push_back(v);
  // Variable number 1 is the constant. A list {0, 7, 1, 9} becomes {0, 7, 9} and then {0, 1, 7,
  // 9}; if the constant was not named it is added. The searches start after slot 0, which is only
  // filler.
  if (form == kLoglinBinomial && !second.empty()) {
    // The constant first in the zero-inflation list.
    auto& z = run.second;
    const auto one = std::find(z.begin() + 1, z.end(), 1);
    if (one != z.end()) z.erase(one);
    z.insert(z.begin() + 1, 1);
  }
  return true;
}

// The binomial model's trials and data. false after a report.
bool CheckBinomial(LoglinearRun& run) {
  const auto& L = ModelCommandSwitches;
  if (L.limits_entries != 1) {
    Fail(802, kNoTrials);
    return false;
  }
  const int var = L.limit_variable[At(1)];
  // A number above 1 is a data variable holding each observation's trials. Otherwise the fixed
  // value is used and trials_var is left alone, which is how later code tells the two cases apart.
  if (var > 1) {
    run.trials_var = var;
  } else {
    const double value = L.limit_value[At(1)];
    // Written as a negated comparison so that a NaN is refused too.
    if (!(value > 0.0)) {
      Fail(802, kTrialsNotPositive);
      return false;
    }
    // A fixed value of 12.7 counts as 12 trials. A value such as 0.5 passes the test above but
    // truncates to 0, and is then refused by the N <= 0 check in the walk.
    run.fixed_trials = std::trunc(value);
  }
  std::string_view failure;
  int nonzero = 0;
  double first = 0.0;
  bool varies = false;
  int count = 0;
  std::vector<int> slots{run.y_var};
  if (run.trials_var > 1) slots.push_back(run.trials_var);
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    // Missing values are tested first, because a missing-value code would otherwise be judged as
    // an ordinary number and get a misleading message. The comparison of y with N comes last, once
    // both are known to be valid counts.
    const double y = X[run.y_var];
    const double N = run.trials_var > 1 ? X[run.trials_var] : run.fixed_trials;
    if (IsMissingValue(y))
      failure = "Invalid missing value found for LHS variable";
    else if (IsMissingValue(N))
      failure = "Invalid missing value found for number of trials.";
    else if (std::fabs(std::trunc(y) - y) > 0.0001 || y < 0.0)
      failure = "LHS variable for binomial model must be integer >= 0.";
    else if (std::fabs(std::trunc(N) - N) > 0.0001 || N <= 0.0)
      failure = "Number of trials for all obs. must be integer > 0.";
    else if (N < y)
      failure = "Bad data found. Y must always be <= number of trials.";
    // Ends the walk at the first bad observation, whose message is the one reported.
    if (!failure.empty()) return false;
    const double iy = std::trunc(y);
    if (iy > 0.0) ++nonzero;
    if (count++ == 0)
      first = iy;
    else if (iy != first)
      varies = true;
    return true;
  });
  // Tested before the constant-value check, so a sample of all zeros gets this more exact message.
  // An empty sample also ends here.
  if (failure.empty() && nonzero == 0)
    failure = "Did not find any nonzero values for LHS variable.";
  if (failure.empty() && !varies) failure = "LHS variable always takes the same value.";
  if (!failure.empty()) {
    Fail(802, failure);
    return false;
  }
  // The constant first among the regressors.
  auto& x = run.list;
  // K is recounted afterwards because the constant may be new: {0, 4, 5} with K = 2 becomes {0, 1,
  // 4, 5} with K = 3. Prepare must therefore run this check before it copies K or sizes the
  // parameters.
  const auto one = std::find(x.begin() + 1, x.end(), 1);
  if (one != x.end()) x.erase(one);
  x.insert(x.begin() + 1, 1);
  run.K = static_cast<int>(x.size()) - 1;
  return true;
}

// The sample, the data checks and the moments. false after a report.
bool LoadSample(LoglinearRun& run) {
  LoglinearSample& s = run.s;
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = run.K, C = static_cast<int>(run.second.size()) - 1;
  s.form = run.form;
  s.K = K;
  s.C = C;
  const int wv = M.weight_variable;
  const bool rescale = M.WeightsToMeanOne();
  const double scale = M.WeightScale();
  // The walk is told which variables its body reads, so a variable newly used in the lambda must
  // be added to slots as well. Numbers of 1 or less mean that no such variable was given.
  std::vector<int> slots{run.y_var};
  if (run.censor_var > 1) slots.push_back(run.censor_var);
  if (run.trials_var > 1) slots.push_back(run.trials_var);
  if (wv > 1) slots.push_back(wv);
  for (int k = 1; k <= K; ++k) slots.push_back(run.list[Z(k)]);
  for (int c = 1; c <= C; ++c) slots.push_back(run.second[Z(c)]);
  std::string_view failure;
  const bool binomial = run.form == kLoglinBinomial;
  const bool geometric = run.form == kLoglinGeometric;
  const bool unit = run.form == kLoglinBeta || run.form == kLoglinPower;
  run.xbar.assign(Z(K + 1), 0.0);
  run.zbar.assign(Z(C + 1), 0.0);
  double sy = 0.0, syy = 0.0, sly = 0.0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    double y = X[run.y_var];
    if (run.survival) {
      // The bound is checked before the exponential is taken, which keeps exp from overflowing on
      // durations given in levels. From here on y is the duration itself, not its log.
      if (std::fabs(y) > kSurvivalLogBound) {
        failure = "Data for SURV:inv.gauss must be in log form. Are they?";
        return false;
      }
      y = std::exp(y);
    } else if (!binomial && !geometric && !(y > 0.0)) {
      failure = "Found nonpositive LHS variable in loglinear model.";
      return false;
    }
    // A negative count has no geometric probability (the form's own check sees only the mean).
    if (geometric && !(y >= 0.0)) {
      failure = "Invalid data for geometric model. Must be 0,1,2,...";
      return false;
    }
    // Values at or below 0 were already refused above, so this completes the check for the open
    // interval (0,1).
    if (unit && y >= 1.0) {
      failure = "Found value of Y outside (0,1).";
      return false;
    }
    s.y.push_back(y);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * scale);
    // Exit flags are stored for the inverse Gaussian form alone. A status above 0.5 counts as an
    // exit, and without a status variable every observation is taken as one.
    if (run.form == kLoglinInverseGaussian)
      s.failed.push_back(run.censor_var > 1 ? (X[run.censor_var] > 0.5 ? 1.0 : 0.0) : 1.0);
    if (binomial)
      s.trials.push_back(std::trunc(run.trials_var > 1 ? X[run.trials_var] : run.fixed_trials));
    // Regressors are stored observation by observation, K values at a time. With K = 3, the second
    // observation's second regressor sits at index 4 of s.x, counting from 0.
    for (int k = 1; k <= K; ++k) {
      s.x.push_back(X[run.list[Z(k)]]);
      run.xbar[Z(k)] += X[run.list[Z(k)]];
    }
    for (int c = 1; c <= C; ++c) {
      s.z.push_back(X[run.second[Z(c)]]);
      run.zbar[Z(c)] += X[run.second[Z(c)]];
    }
    // These sums, like the means of the regressors, take no account of the weights. Zero counts
    // add nothing to the log sum, though lnybar still divides by the full N.
    sy += y;
    syy += y * y;
    if (y > 0.0) sly += std::log(y);
    return true;
  });
  if (!failure.empty()) {
    Fail(675, failure);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  // At least 1, so that an empty sample gives zero moments instead of a division by zero.
  const double N = s.N > 0 ? s.N : 1.0;
  run.ybar = sy / N;
  run.y2bar = syy / N;
  run.lnybar = sly / N;
  run.v = run.y2bar - run.ybar * run.ybar;
  for (double& m : run.xbar) m /= N;
  for (double& m : run.zbar) m /= N;
  // Catches a sample of nothing but zero counts, and an empty one.
  if (geometric && !(run.ybar > 0.0)) {
    Fail(675, "Invalid data for geometric model. Must be 0,1,2,...");
    return false;
  }
  if (rescale) {
    // Makes the weights sum to the number of observations. Weights 1, 2 and 5 sum to 8 with N = 3,
    // so each is multiplied by 0.375, giving 0.375, 0.75 and 1.875. A sum that is not positive
    // leaves them as they are.
    double sum = 0.0;
    for (double w : s.w) sum += w;
    for (double& w : s.w) w *= sum > 0.0 ? s.N / sum : 1.0;
  }
  // The range is taken only when there are observations, since the element returned for an empty
  // vector cannot be read.
  if (!s.y.empty()) {
    run.tmin = *std::min_element(s.y.begin(), s.y.end());
    run.tmax = *std::max_element(s.y.begin(), s.y.end());
  }
  return true;
}

}  // namespace

// The panel of the random-effects forms from the current sample. false after a report.
bool LoadPanel(LoglinearRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  ExpMeanPanelSpec spec;
  spec.y = run.y_var;
  // Drops the filler in slot 0. For the binomial, K already counts the constant that CheckBinomial
  // put first.
  spec.x.assign(run.list.begin() + 1, run.list.begin() + run.K + 1);
  if (run.panel) spec.z.assign(run.second.begin() + 1, run.second.end());
  spec.trials_variable = run.trials_var;
  spec.fixed_trials = run.fixed_trials;
  spec.weight = M.weight_variable;
  spec.weight_scale = M.weight_scale;
  spec.period_word = PanelSetup.period_word;
  // This and the rounding of group sizes apply to Rem alone; the binomial panel runs with both
  // off.
  spec.weight_from_last_row = run.rem;
  spec.round_size = run.rem;
  spec.listwise_deleted_rows = run.command.listwise_deleted_rows;
  ExpMeanPanel& p = run.groups_data;
  if (!LoadExpMeanPanel(p, spec)) {
    Fail(676, "Panel groups do not fit the current sample. Check ;PDS=spec.");
    return false;
  }
  InstallExpMeanPanelNodes(p);
  p.random = 1;
  p.mixing = 1;
  p.negbin = 0;
  p.second_list = 1;
  p.form = run.form;
  return true;
}

// The checks, the sample, the start values and the fit. false after a report.
bool Prepare(LoglinearRun& run) {
  // Cleared before any check, so a run that stops early does not leave an earlier model's set-up
  // in place.
  PartialsModelSetup.type = 0;
  SetExitCode(ExitCode::kSettingUp);
  if (!ReadForm(run)) return false;
  // Needs y_var and the lists from ReadForm, and may change K, so it stands between ReadForm and
  // the sizes set below.
  if (run.form == kLoglinBinomial && !CheckBinomial(run)) return false;
  const int form = run.form;
  run.s.form = form;
  run.s.K = run.K;
  run.s.C = static_cast<int>(run.second.size()) - 1;
  // E counts the parameters beyond the K regressors: the form's own ancillary ones, plus one more
  // for the random-effects binomial.
  run.E = run.s.Ancillary() + (run.panel ? 1 : 0);
  if (run.panel || run.rem) {
    if (PanelSetup.period_word == 0) {
      Fail(676, "Random effects model requires ;PDS=spec.");
      return false;
    }
    int mode_err = 0, warned = 0, minT = 0, maxT = 0;
    CheckPanelGroupCounts(mode_err, warned, minT, maxT);
    // An error that comes with a warning does not stop the run; only one without it does.
    if (mode_err != 0 && warned == 0) {
      SetExitCode(ExitCode::kOptimizerStopped);
      return false;
    }
    run.groups = PanelSetup.group_count;
  }
  int status = 0;
  // Checked before the sample is loaded, on K + E, the largest count used below, although a
  // least-squares form estimates only K.
  CheckWorkspace(run.K + run.E, kParameterLimit, status);
  if (status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  const auto one = std::find(run.list.begin() + 1, run.list.end(), 1);
  // Position of the constant in the list, or 0 for none. Slot 0 holds only filler, so 0 cannot be
  // mistaken for a real position.
  run.constant_at = one == run.list.end() ? 0 : static_cast<int>(one - run.list.begin());
  if (!LoadSample(run)) return false;
  const bool least_squares = form == kLoglinLogNormal || form == kLoglinConditionalMean;
  // The log-normal form is least squares alone; the conditional mean starts from it.
  run.n = run.K + (least_squares ? 0 : run.E);
  run.s.K = run.K;
  // Comes after LoadSample, which fills in the sample, its moments and its range.
  StartValues(run);
  if (least_squares && !LogLeastSquares(run)) return false;
  // Ends here without reaching the optimizer; the conditional mean goes on from the same
  // least-squares results.
  if (form == kLoglinLogNormal) {
    LogNormalFit(run);
    return true;
  }
  // Newton's method where the form has exact second derivatives (the exponential conditional
  // mean included: from the least-squares start it settles the sum of squares to full
  // precision); BFGS where its curvature is only the outer products of the scores. ;Alg=
  // overrides.
  if (run.panel) {
    // The pooled binomial supplies the start, and the grouped data are loaded only if it succeeds.
    // The fit then works on groups_data instead of run.s.
    if (!PooledBinomialStart(run) || !LoadPanel(run)) return false;
    OptimizerSettings.method = ChosenOptimizerMethod(kMethodBfgs);
    return FreeParameters(run) &&
           Fit(run, kPanelExpMeanCriterionCode, CriterionData(run.groups_data));
  }
  OptimizerSettings.method =
      ChosenOptimizerMethod(run.s.ExactHessian() ? kMethodNewton : kMethodBfgs);
  if (!FreeParameters(run) || !Fit(run, kLoglinearCriterionCode, CriterionData(run.s)))
    return false;
  // Under Rem the fit above is the model without group effects, and the refit follows only once it
  // has succeeded. Other forms are finished at this point.
  return !run.rem || RefitWithGroupEffect(run);
}

}  // namespace loglinear_model_internal

}  // namespace tbk
