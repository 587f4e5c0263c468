// LOGLINEAR and the inverse Gaussian duration model (see loglinear_model.h).
#include "fsrc/duration/loglinear_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/duration/panel_exp_mean_criterion.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/estimation/effects/loglinear_fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr int kParameterLimit = 150;
constexpr int kFirstAncillarySlot = 997;  // 997..999: the ancillary parameters' labels
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr double kLogHalfPi = 0.451583;
constexpr double kSurvivalLogBound = 10.0;
constexpr double kGridStep = 0.0010000000474974513;
constexpr double kNotReached = 1e20;

// The message texts of the data checks.
constexpr std::string_view kNoTrials = "You must provide ;TRIALS=spec. for binomial model.";
constexpr std::string_view kTrialsNotPositive = "Fixed number of trials must be a positive integer";

struct FormText {
  int form;
  const char* title;
  const char* block2;
};
constexpr FormText kForms[] = {
    {kLoglinExponential, "Exponential (Loglinear) Regression Model", ""},
    {kLoglinWeibull, "Weibull (Loglinear) Regression Model", "Scale parameter for Weibull model"},
    {kLoglinInverseGaussian, "Inverse Gaussian Regression Model",
     "Scale parameter for inverse gaussian model"},
    {kLoglinGamma, "Gamma (Loglinear) Regression Model", "Scale parameter for gamma model"},
    {kLoglinBinomial, "Binomial (Loglinear) Regression Model", ""},
    {kLoglinBeta, "Beta (Loglinear) Regression Model", "Parameters in BETA"},
    {kLoglinPower, "Power (Loglinear) Regression Model", ""},
    {kLoglinGeometric, "Geometric (Loglinear) Regression Model", ""},
    {kLoglinLogNormal, "Log Normal Regression/Exponential Mean", ""},
    {kLoglinRayleigh, "Rayleigh (Loglinear) Regression Model", ""},
    {kLoglinConditionalMean, "Exponential Cond. Mean Regression", ""},
    {kLoglinGeneralizedGamma, "Generalized Gamma Regression Model",
     "Scale and shape parameters for gamma models."},
    {kLoglinGeneralizedBeta, "Generalized Beta 2nd Kind Regr. Model",
     "Shape and scale parameters of beta model"},
};

const FormText& TextOf(int form) {
  for (const FormText& t : kForms)
    if (t.form == form) return t;
  return kForms[0];
}

// The restricted GB2 forms: label, the fixed parameters (a, p, q = 1, 2, 3) and the start
// values of a, p, q.
struct Gb2Restriction {
  const char* label;
  std::vector<int> fixed;
  double a, p, q;
};
const Gb2Restriction kGb2Forms[] = {
    {"     SM ", {2}, 1.0, 1.0, 25.0},   {"  Dagum ", {3}, 2.0, 1.0, 1.0},
    {"  Beta2 ", {1}, 1.0, 1.0, 25.0},   {"  Lomax ", {1, 2}, 1.0, 1.0, 25.0},
    {"   Fisk ", {2, 3}, 2.0, 1.0, 1.0},
};

void Fail(int code, std::string_view text) {
  int err = 0;
  ReportErrorText(code, text, err);
  SetExitCode(ExitCode::kOptimizerStopped);
}

void NotAvailable(const std::string& verb, const std::string& form) {
  Fail(kNotAvailableError, verb + ";" + form + " is not available in this version.");
}

// A three-letter key as a word of the command: "FEM" gives "Fem".
std::string KeyWord(const char* key) {
  std::string k = key;
  std::transform(k.begin() + 1, k.end(), k.begin() + 1, [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return k;
}

// The form as ;Model= names it, for the messages.
std::string FormWord(int form) {
  switch (form) {
    case kLoglinWeibull:
      return "Weibull";
    case kLoglinInverseGaussian:
      return "InverseGauss";
    case kLoglinGamma:
      return "Gamma";
    case kLoglinBinomial:
      return "Binomial";
    case kLoglinBeta:
      return "Beta";
    case kLoglinPower:
      return "Power";
    case kLoglinGeometric:
      return "Geometric";
    case kLoglinLogNormal:
      return "Normal";
    case kLoglinRayleigh:
      return "Rayleigh";
    case kLoglinConditionalMean:
      return "Z";
    case kLoglinGeneralizedGamma:
      return "GG";
    case kLoglinGeneralizedBeta:
      return "GB2";
    default:
      return "Exponential";
  }
}

std::string Name(int v) {
  EngineName n;
  GetVariableName(v, n);
  return std::string(n.padded());
}

// One LOGLINEAR (or SURVIVAL;Model=InverseGauss) command.
struct LoglinearRun {
  bool survival = false;
  std::string verb = "LOGLINEAR";
  LoglinearSample s;
  // The random-effects binomial (;Pds with the binomial form, code 18) and the refit with a
  // normal group effect (;Rem, code 41) over the panel's groups.
  bool panel = false;
  bool rem = false;
  int groups = 0;
  ExpMeanPanel groups_data;
  int form = kLoglinExponential;
  int gb2_code = 0;  // 1..5: the restricted GB2 form
  int y_var = 0;
  int censor_var = 1;
  int K = 0, E = 0, n = 0;
  std::vector<int> list;    // 1-based: the K regressors
  std::vector<int> second;  // 1-based: the ;Hfn or ;Zib list
  int constant_at = 0;
  double fixed_trials = 0.0;
  int trials_var = 0;
  // Moments over the sample (each observation 1/N).
  double ybar = 0.0, y2bar = 0.0, lnybar = 0.0, v = 0.0;
  Vec xbar, zbar;
  double tmin = 0.0, tmax = 0.0;
  // The fit.
  Vec b, V;  // b(1..n), V n x n by rows
  double F = 0.0, L0 = 0.0;
  int df = 0;
  bool has_l0 = false;
  int nfree = 0;
  // Least-squares forms.
  double ls_s2 = 0.0, ls_r2 = 0.0, ls_sy2 = 0.0, ls_ee = 0.0;
  Vec ls_cov;
  // As reported: the log likelihood, the conditional mean's sigma, the table's estimates and
  // their covariance.
  double logL = 0.0, sigma_ecm = 0.0;
  Vec est, Vr;

  std::size_t at(int i, int j) const { return Z((i - 1) * n + j); }
};

// The model's form, its lists and the requests it does not carry out. false after a report.
bool ReadForm(LoglinearRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  int form = ModelCommandSwitches.form(3);
  if (run.survival) {
    form = kLoglinInverseGaussian;
  } else if (form == 191 || form == 192 || form == 193 || form == 194 || form == 195) {
    run.gb2_code = form - 190;
    form = kLoglinGeneralizedBeta;
  } else if (form == 0 || form == 1 || form == 5 || form == 9 || form == 10 || form == 30) {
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
  if (!run.survival && fem_type >= 0 && ModelVariableList.lhs_count == 1 &&
      !FindShortSubcommand("HFN") && HandOnToFixedEffects(fem_type))
    return false;
  // ;Lcm: the latent-class form of these regressions and of the binomial.
  const int lcm_type = form == kLoglinBinomial ? 30 : fem_type;
  if (!run.survival && lcm_type >= 0 && FindShortSubcommand("LCM") &&
      HandOnToRandomParameters(lcm_type, false, true))
    return false;
  // ;Rpm: their random-parameters form.
  if (!run.survival && lcm_type >= 0 && HandOnToRandomParameters(lcm_type, true)) return false;
  // ;Pds makes the binomial form the random-effects binomial; ;Rem refits the exponential or
  // geometric model with a normal effect per group.
  run.rem = !run.survival && FindShortSubcommand("REM");
  run.panel = !run.survival && form == kLoglinBinomial && FindShortSubcommand("PDS");
  if (run.rem && form != kLoglinExponential && form != kLoglinGeometric) {
    NotAvailable(run.verb, "Rem with Model=" + FormWord(form));
    return false;
  }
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
  if (M.lhs_count >= 2) {
    if (form != kLoglinInverseGaussian || M.lhs_count > 2) {
      NotAvailable(run.verb, "Lhs=" + std::to_string(M.lhs_count) + " variables");
      return false;
    }
    run.censor_var = M.entry[At(2)];
  }
  run.K = M.rhs_count;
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
  if (!present && (FindShortSubcommand("HFN") || FindShortSubcommand("ZIB"))) {
    NotAvailable(run.verb,
                 FindShortSubcommand("HFN") ? "Hfn with this Model" : "Zib with this Model");
    return false;
  }
  run.second.assign(1, 0);
  for (int v : second) run.second.push_back(v);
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
  if (var > 1) {
    run.trials_var = var;
  } else {
    const double value = L.limit_value[At(1)];
    if (!(value > 0.0)) {
      Fail(802, kTrialsNotPositive);
      return false;
    }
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
    if (!failure.empty()) return false;
    const double iy = std::trunc(y);
    if (iy > 0.0) ++nonzero;
    if (count++ == 0)
      first = iy;
    else if (iy != first)
      varies = true;
    return true;
  });
  if (failure.empty() && nonzero == 0)
    failure = "Did not find any nonzero values for LHS variable.";
  if (failure.empty() && !varies) failure = "LHS variable always takes the same value.";
  if (!failure.empty()) {
    Fail(802, failure);
    return false;
  }
  // The constant first among the regressors.
  auto& x = run.list;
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
  const bool rescale = wv > 1 && M.weight_scale == 0.0;
  const double scale = rescale ? 1.0 : M.weight_scale;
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
    if (unit && y >= 1.0) {
      failure = "Found value of Y outside (0,1).";
      return false;
    }
    s.y.push_back(y);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * scale);
    if (run.form == kLoglinInverseGaussian)
      s.failed.push_back(run.censor_var > 1 ? (X[run.censor_var] > 0.5 ? 1.0 : 0.0) : 1.0);
    if (binomial)
      s.trials.push_back(std::trunc(run.trials_var > 1 ? X[run.trials_var] : run.fixed_trials));
    for (int k = 1; k <= K; ++k) {
      s.x.push_back(X[run.list[Z(k)]]);
      run.xbar[Z(k)] += X[run.list[Z(k)]];
    }
    for (int c = 1; c <= C; ++c) {
      s.z.push_back(X[run.second[Z(c)]]);
      run.zbar[Z(c)] += X[run.second[Z(c)]];
    }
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
  const double N = s.N > 0 ? s.N : 1.0;
  run.ybar = sy / N;
  run.y2bar = syy / N;
  run.lnybar = sly / N;
  run.v = run.y2bar - run.ybar * run.ybar;
  for (double& m : run.xbar) m /= N;
  for (double& m : run.zbar) m /= N;
  if (geometric && !(run.ybar > 0.0)) {
    Fail(675, "Invalid data for geometric model. Must be 0,1,2,...");
    return false;
  }
  if (rescale) {
    double sum = 0.0;
    for (double w : s.w) sum += w;
    for (double& w : s.w) w *= sum > 0.0 ? s.N / sum : 1.0;
  }
  if (!s.y.empty()) {
    run.tmin = *std::min_element(s.y.begin(), s.y.end());
    run.tmax = *std::max_element(s.y.begin(), s.y.end());
  }
  return true;
}

// Start values and the log likelihood of the model with a constant only.
void StartValues(LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int K = run.K, n = run.n;
  const double N = s.N;
  Vec& b = run.b;
  b.assign(Z(n + 1), 0.0);
  const int c = run.constant_at;
  run.df = K;
  const double ybar = run.ybar;
  switch (run.form) {
    case kLoglinWeibull:
    case kLoglinGamma:
      b[Z(K + 1)] = 1.0;
      break;
    case kLoglinGeneralizedGamma:
      b[Z(K + 1)] = b[Z(K + 2)] = 1.0;
      break;
    case kLoglinGeneralizedBeta:
      b[Z(K + 1)] = b[Z(K + 2)] = 1.0;
      b[Z(K + 3)] = 25.0;
      break;
    default:
      break;
  }
  const int form = run.form;
  if (c > 0 && form != kLoglinBeta && form != kLoglinInverseGaussian && form != kLoglinBinomial &&
      form != kLoglinLogNormal && form != kLoglinPower && form != kLoglinGeometric) {
    run.df = K - 1;
    run.has_l0 = true;
    if (form == kLoglinRayleigh) {
      const double b0 = -2.0 * std::log(ybar) + kLogHalfPi;
      b[Z(c)] = b0;
      run.L0 = N * (b0 - 0.5 * std::exp(b0) * run.y2bar + run.lnybar);
    } else {
      b[Z(c)] = -std::log(ybar);
      run.L0 = -N * (1.0 + std::log(ybar));
    }
  }
  if (form == kLoglinGeometric) {
    if (c > 0) {
      b[Z(c)] = std::log(ybar);
      run.df = K - 1;
      run.has_l0 = true;
    }
    run.L0 = N * (ybar * std::log(ybar) - (1.0 + ybar) * std::log1p(ybar));
  }
  if (form == kLoglinInverseGaussian) {
    b[Z(K + 1)] = 1.0;
    if (c > 0) {
      b[Z(c)] = 0.5 * std::log(ybar / run.v);
      b[Z(K + 1)] = std::sqrt(ybar * ybar * ybar / run.v);
      run.df = K - 1;
      run.has_l0 = true;
      const double e0 = std::exp(b[Z(c)]), s0 = b[Z(K + 1)];
      double sum = 0.0;
      for (double y : s.y) sum += -1.5 * std::log(y) - 0.5 * (e0 * y - s0) * (e0 * y - s0) / y;
      run.L0 = N * (std::log(s0) - kHalfLogTwoPi) + sum;
    }
  }
  if (form == kLoglinBinomial) {
    double sy = 0.0, sn = 0.0;
    for (int i = 0; i < s.N; ++i) {
      sy += s.y[Z(i)];
      sn += s.trials[Z(i)];
    }
    const double p = sy / sn;
    b[1] = std::log(p / (1.0 - p));
    double L0 = 0.0;
    for (int i = 0; i < s.N; ++i) {
      const double y = s.y[Z(i)], Nt = s.trials[Z(i)];
      const double lnC = static_cast<int>(y) > 0 && static_cast<int>(Nt) > static_cast<int>(y)
                             ? LogGamma(Nt + 1.0) - LogGamma(y + 1.0) - LogGamma(Nt - y + 1.0)
                             : 0.0;
      L0 += lnC + (Nt - y) * std::log1p(-p) + y * std::log(p);
    }
    run.L0 = L0;
    run.df = K - 1;
    run.has_l0 = true;
    if (s.C > 0) b[Z(K + 1)] = 5.0;
  }
  if (form == kLoglinBeta) {
    const double c0 = ybar * (1.0 - ybar) / run.v - 1.0;
    const double a0 = c0 * ybar, b0 = c0 * (1.0 - ybar);
    b[1] = std::log(a0);
    b[Z(K + 1)] = std::log(b0);
    double L0 = 0.0;
    for (double y : s.y)
      L0 += LogGamma(a0 + b0) - LogGamma(a0) - LogGamma(b0) + (a0 - 1.0) * std::log(y) +
            (b0 - 1.0) * std::log1p(-y);
    run.L0 = L0;
    run.df = K - 1;
    run.has_l0 = true;
  }
  if (form == kLoglinPower && c > 0) {
    b[Z(c)] = -10.0;
    const double c0 = -1.0 - 1.0 / run.lnybar;
    if (c0 > 0.0) b[Z(c)] = std::log(c0);
    const double t = std::exp(b[Z(c)]);
    run.L0 = N * (std::log1p(t) + t * run.lnybar);
    run.df = K - 1;
    run.has_l0 = true;
  }
  run.df += run.E;
  // The random-effects binomial: the header's restricted model is the pooled binomial.
  if (run.panel) run.df = 1 + s.C;
  if (run.gb2_code > 0) {
    const Gb2Restriction& g = kGb2Forms[run.gb2_code - 1];
    b[Z(K + 1)] = g.a;
    b[Z(K + 2)] = g.p;
    b[Z(K + 3)] = g.q;
  }
}

// The random-effects binomial's start: the pooled binomial regression (printed by the start-value
// fit) gives the slopes and the header's restricted log likelihood; theta starts at 0.1 and the
// zero-inflation constant at 5. false after a reported failure.
bool PooledBinomialStart(LoglinearRun& run) {
  const int K = run.K;
  StartValueSettings.trials = run.fixed_trials;
  StartValueSettings.trials_variable = run.trials_var > 1 ? run.trials_var : 0;
  std::vector<int> list(run.list.begin(), run.list.begin() + K + 1);
  Vec bs(Z(K + 2), 0.0), V(Z(K * K + 2), 0.0), g(Z(K + 2), 0.0), step(Z(K + 2), 0.0),
      xbar(Z(K + 2), 0.0);
  double ybar = 0.0, logL = 0.0, logL0 = 0.0;
  int type = kStartBinomial;
  FitStartValueModel(run.y_var, list.data(), K, bs.data(), V.data(), g.data(), step.data(),
                     xbar.data(), ybar, logL, logL0, type);
  if (type != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  for (int k = 1; k <= K; ++k) run.b[Z(k)] = bs[Z(k)];
  run.b[Z(K + 1)] = 0.1;
  if (run.s.C > 0) run.b[Z(K + 2)] = 5.0;
  run.L0 = logL;
  run.has_l0 = true;
  return true;
}

// The panel of the random-effects forms from the current sample. false after a report.
bool LoadPanel(LoglinearRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  ExpMeanPanelSpec spec;
  spec.y = run.y_var;
  spec.x.assign(run.list.begin() + 1, run.list.begin() + run.K + 1);
  if (run.panel) spec.z.assign(run.second.begin() + 1, run.second.end());
  spec.trials_variable = run.trials_var;
  spec.fixed_trials = run.fixed_trials;
  spec.weight = M.weight_variable;
  spec.weight_scale = M.weight_scale;
  spec.period_word = PanelSetup.period_word;
  spec.weight_from_last_row = run.rem;
  spec.round_size = run.rem;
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

// Weighted least squares of ln y on x (the log-normal form and the start of the exponential
// conditional mean): b, s^2 = e'e/(N - K), R^2 and the variance of ln y. false after a report.
bool LogLeastSquares(LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int K = run.K;
  Vec A(Z(K * K + 1), 0.0), c(Z(K + 1), 0.0), work(Z(K + 1), 0.0);
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.x.data() + Z(i) * Z(K);
    const double w = s.w[Z(i)], ly = std::log(s.y[Z(i)]);
    for (int r = 1; r <= K; ++r) {
      c[Z(r)] += w * x[r - 1] * ly;
      for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += w * x[r - 1] * x[q - 1];
    }
  }
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, status);
  if (status != 0 || s.N <= K) {
    int err = 0;
    ReportError(s.N <= K ? 130 : 131, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  for (int r = 1; r <= K; ++r) {
    double v = 0.0;
    for (int q = 1; q <= K; ++q) v += A[Z((r - 1) * K + q)] * c[Z(q)];
    run.b[Z(r)] = v;
  }
  double ee = 0.0, sw = 0.0, sl = 0.0, sll = 0.0;
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.x.data() + Z(i) * Z(K);
    const double w = s.w[Z(i)], ly = std::log(s.y[Z(i)]);
    double e = ly;
    for (int k = 1; k <= K; ++k) e -= run.b[Z(k)] * x[k - 1];
    ee += w * e * e;
    sw += w;
    sl += w * ly;
    sll += w * ly * ly;
  }
  run.ls_ee = ee;
  run.ls_s2 = ee / (s.N - K);
  const double tss = sll - sl * sl / sw;
  run.ls_r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  run.ls_sy2 = tss / (s.N - 1);
  run.ls_cov.assign(Z(K * K + 1), 0.0);
  for (std::size_t e = 1; e < run.ls_cov.size(); ++e) run.ls_cov[e] = run.ls_s2 * A[e];
  return true;
}

// ;Rst=, ;Cml: and the restricted GB2 forms: the free parameters. false after a report.
bool FreeParameters(LoglinearRun& run) {
  ParameterRestrictionTableRecord& rt = ParameterRestrictionTable;
  rt.driver_fixed.clear();
  rt.driver_values.clear();
  const int K = run.K, n = run.n;
  if (run.gb2_code > 0)
    for (int j : kGb2Forms[run.gb2_code - 1].fixed) {
      rt.driver_fixed.push_back(K + j);
      rt.driver_values.push_back(1.0);
    }
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), bfree(big, 0.0);
  std::copy(run.b.begin(), run.b.end(), b.begin());
  int status = 0;
  run.nfree = n;
  ParseRestrictionList(b.data(), n, bfree.data(), run.nfree, status);
  rt.driver_fixed.clear();
  rt.driver_values.clear();
  if (status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  if (run.nfree < 1) {
    NotAvailable(run.verb, "Rst with every parameter fixed");
    return false;
  }
  // GB2: with restrictions the three ancillary parameters stay free and last (a restricted
  // form's fixed ones aside).
  if (run.form == kLoglinGeneralizedBeta && run.nfree < n && rt.active != 0) {
    const auto& map = rt;
    const int own =
        run.gb2_code > 0 ? static_cast<int>(kGb2Forms[run.gb2_code - 1].fixed.size()) : 0;
    int expected = run.nfree - (3 - own);
    bool ok = true;
    for (int j = 1; j <= 3; ++j) {
      const int m = map.map[Z(K + j)];
      const bool own_fixed =
          run.gb2_code > 0 && std::count(kGb2Forms[run.gb2_code - 1].fixed.begin(),
                                         kGb2Forms[run.gb2_code - 1].fixed.end(), j) > 0;
      if (own_fixed) continue;
      if (m != ++expected) ok = false;
    }
    if (!ok) {
      Fail(451, "Ancillary parameters of GB2 model must be unconstrained");
      return false;
    }
  }
  run.b.assign(big, 0.0);
  for (int i = 1; i <= run.nfree; ++i) run.b[Z(i)] = bfree[Z(i)];
  return true;
}

// The optimisation and the covariance of all n parameters. false after a report.
bool Fit(LoglinearRun& run, int code, const CriterionData& data) {
  const int n = run.n, nfree = run.nfree;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec& b = run.b;
  b.resize(big, 0.0);
  Vec g(big, 0.0);
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, nfree), .code = code, .data = data});
  outcome.CopyEstimatesTo(b);
  double F = outcome.criterion;
  if (outcome.status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  Vec H(big, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree),
                        .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
    // The panel criteria leave each group's share in LOGL_OBS at the estimates.
    run.groups_data.store_terms = true;
    EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out,
                           data);
    run.groups_data.store_terms = false;
    if (out.err != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return false;
    }
    F = out.F;
  }
  // Newton and BHHH leave the inverse Hessian, the quasi-Newton methods their own matrix.
  Vec V(big, 0.0);
  std::copy(outcome.curvature.values.begin(), outcome.curvature.values.end(), V.begin());
  if (outcome.curvature.form != SearchCurvatureForm::kInverseHessian) {
    Vec work(big, 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, 143, singular);
    if (singular != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
    V.resize(big, 0.0);
  }
  StoreLmStatistic(g.data(), V.data(), nfree);
  Vec work(big, 0.0);
  PackSymmetricMatrix(V.data(), nfree);
  ExpandRestrictedParameters(b.data(), work.data(), n, 1);
  ExpandRestrictedParameters(V.data(), work.data(), n, 2);
  UnpackSymmetricMatrix(V.data(), n);
  run.V.assign(V.begin(), V.begin() + n * n + 1);
  b.resize(Z(n + 1));
  run.F = F;
  return true;
}

// LOGL_OBS and the cluster sums at the estimates (the criterion's parameters).
void KeepObservationTerms(const LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int n = run.n;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  if (!clustered && logl_obs <= 1) return;
  Vec score(Z(n + 1), 0.0);
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, clustered, n, [&](int k, ObservationTermsOut& out) {
        if (k > s.N) return false;
        double h = 0.0;
        const double lnL = LoglinearObservation(s, run.b.data(), k - 1, score.data(), h);
        const double w = s.w[Z(k - 1)];
        out.logl = w * lnL;
        for (int j = 1; j <= n; ++j) out.g[j] = w * score[Z(j)];
        return true;
      });
}

// The survival form's density terms at duration t: density f, survival S (unfloored).
void InverseGaussianAt(double theta, double sc, double t, double& f, double& S) {
  const double d = theta * t - sc;
  const double rt = std::sqrt(t);
  f = sc * std::exp(-d * d / (2.0 * t)) / (std::sqrt(2.0 * 3.141592653589793) * std::pow(t, 1.5));
  const double a2 = -(2.0 * sc + d) / rt;
  const double tail = 0.5 * std::erfc(-a2 / std::sqrt(2.0));
  const double q = tail > 0.0 ? std::exp(2.0 * theta * sc + std::log(tail)) : 0.0;
  S = 0.5 * std::erfc((d / rt) / std::sqrt(2.0)) - q;
}

// The survival form after the table: the listing, the ;Keep and ;Res variables and the
// percentiles of the survival distribution at the means.
void SurvivalReports(const LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int K = run.K, C = s.C;
  const Vec& b = run.b;
  const double sc = b[Z(K + 1)];
  auto scale_at = [&](const double* z) {
    double e = 0.0;
    for (int c = 0; c < C; ++c) e += z[c] * b[Z(K + 2 + c)];
    return sc * std::exp(std::clamp(e, -10.0, 10.0));
  };
  const bool list = FindShortSubcommand("LIS");
  if (list) {
    WriteOutputLine("Listing of actual and expected durations");
    WriteOutputLine("+------+---------+------------+-------------+-------------+");
    WriteOutputLine("|Observ| Actual T| Expected T | Est.Survival|  Est.Hazard |");
    WriteOutputLine("+------+---------+------------+-------------+-------------+");
  }
  const int N = DataAreaShape.SampleCount;
  Vec aux(Z(5 * N + 1), MissingValueCode);
  int i = 0;
  WalkSample(N, [&](int ordinal) {
    aux[Z(ordinal)] = CurrentObservation[At(run.y_var)];
    if (i >= s.N) return;
    const double* x = s.x.data() + Z(i) * Z(K);
    double xb = 0.0;
    for (int k = 0; k < K; ++k) xb += x[k] * b[Z(k + 1)];
    const double theta = std::exp(xb);
    const double si = scale_at(s.z.data() + Z(i) * Z(C));
    const double t = s.y[Z(i)];
    double f = 0.0, S = 0.0;
    InverseGaussianAt(theta, si, t, f, S);
    S = std::max(S, 1e-6);
    const double expected = si / theta;
    aux[Z(N + ordinal)] = expected;
    aux[Z(2 * N + ordinal)] = -std::log(S);
    aux[Z(3 * N + ordinal)] = xb;
    if (list) WriteOutputFormat("(I6,F10.2,F13.2,F12.6,F14.5)", {ordinal, t, expected, S, f / S});
    ++i;
  });
  if (FindShortSubcommand("KEE") || FindShortSubcommand("RES")) {
    ModelVariableListRecord& L = ModelVariableList;
    const RestoreOnExit y_word(L.lhs_count, run.y_var);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictSuppliedValues));
    const RestoreOnExit columns(PredictionModelWords.supplied_index_columns, 1);
    // The listing is the one above.
    const RestoreOnExit listing(ModelCommandSwitches.Word(kListSwitch), 0);
    Vec bb(b.begin(), b.end());
    std::vector<int> lst(run.list.begin(), run.list.end());
    ComputePredictionsAndResiduals(lst.data(), bb.data(), aux.data());
  }
  // At the means.
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += run.xbar[Z(k)] * b[Z(k)];
  const double theta = std::exp(xb);
  const double sm = scale_at(run.zbar.data() + 1);
  const double step = (run.tmax - run.tmin) * kGridStep;
  const double levels[4] = {0.25, 0.50, 0.75, 0.95};
  double times[4] = {kNotReached, kNotReached, kNotReached, kNotReached};
  // The curves at the means: the first grid point and every tenth (101 points).
  std::vector<float> grid, survival, hazard, integrated;
  for (int j = 1; j <= 1000; ++j) {
    const double t = j * step;
    double f = 0.0, S = 0.0;
    InverseGaussianAt(theta, sm, t, f, S);
    for (int l = 0; l < 4; ++l)
      if (S > levels[l] - 0.005 && S <= levels[l] + 0.005) times[l] = t;
    if (j == 1 || j % 10 == 0) {
      grid.push_back(static_cast<float>(t));
      survival.push_back(static_cast<float>(S));
      hazard.push_back(static_cast<float>(S > 0.0 ? f / S : 0.0));
      integrated.push_back(static_cast<float>(S > 0.0 ? -std::log(S) : 0.0));
    }
  }
  const std::string dashes(56, '-');
  WriteOutputLine(dashes);
  WriteOutputLine("Percentiles  of  survival  distribution at data means  ");
  WriteOutputFormat("(A8,4F10.2)", {"Survival", 0.25, 0.50, 0.75, 0.95});
  WriteOutputFormat("(A8,4F10.2)", {"Time", times[0], times[1], times[2], times[3]});
  WriteOutputLine(dashes);
  if (!FindShortSubcommand("PLO")) return;
  constexpr std::string_view kModelName = "Inverse Gauss (Loglinear) Survival Model";
  SendSurvivalCurves(grid, {survival}, "Estimated Survival", run.y_var, "Survival", {"Survival"},
                     true, kModelName);
  SendSurvivalCurves(grid, {hazard}, "Estimated Hazard", run.y_var, "HazardFn", {"HazardFn"}, false,
                     kModelName);
  SendSurvivalCurves(grid, {integrated}, "Estimated Integrated Hazard", run.y_var, "IntgHzrd",
                     {"IngtHzrd"}, false, kModelName);
}

// The log-normal form: least squares of ln y, sigma(e) appended with variance 2 s^4 / N.
void LogNormalFit(LoglinearRun& run) {
  const int K = run.K;
  const double N = run.s.N;
  run.F = 0.5 * N * (std::log(run.ls_s2 * (N - 1.0) / N) + kLogTwoPiPlusOne);
  run.L0 = -0.5 * N * (std::log(run.ls_sy2 * (N - 1.0) / N) + kLogTwoPiPlusOne);
  run.has_l0 = true;
  run.df = K - 1;
  run.nfree = K + 1;
  run.n = K + 1;
  run.E = 1;
  run.b.push_back(std::sqrt(run.ls_s2));
  run.V.assign(Z(run.n * run.n + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) run.V[run.at(i, j)] = run.ls_cov[Z((i - 1) * K + j)];
  run.V[run.at(K + 1, K + 1)] = 2.0 * run.ls_s2 * run.ls_s2 / N;
}

// ;Rem: the fit again with a normal effect per group, theta last (start 1e-5), by BFGS on code
// 41; its covariance from the groups' score outer products. false after a report.
bool RefitWithGroupEffect(LoglinearRun& run) {
  if (!LoadPanel(run)) return false;
  const int K = run.K;
  run.n = K + 1;
  run.nfree = K + 1;
  run.E = 1;
  run.b.resize(Z(K + 2), 0.0);
  run.b[Z(K + 1)] = 1e-5;
  OptimizerSettings.method = kMethodBfgs;
  return Fit(run, kRandomEffectsLoglinearCode, run.groups_data);
}

// The checks, the sample, the start values and the fit. false after a report.
bool Prepare(LoglinearRun& run) {
  PartialsModelSetup.type = 0;
  SetExitCode(ExitCode::kSettingUp);
  if (!ReadForm(run)) return false;
  if (run.form == kLoglinBinomial && !CheckBinomial(run)) return false;
  const int form = run.form;
  run.s.form = form;
  run.s.K = run.K;
  run.s.C = static_cast<int>(run.second.size()) - 1;
  run.E = run.s.Ancillary() + (run.panel ? 1 : 0);
  if (run.panel || run.rem) {
    if (PanelSetup.period_word == 0) {
      Fail(676, "Random effects model requires ;PDS=spec.");
      return false;
    }
    int mode_err = 0, warned = 0, minT = 0, maxT = 0;
    CheckPanelGroupCounts(mode_err, warned, minT, maxT);
    if (mode_err != 0 && warned == 0) {
      SetExitCode(ExitCode::kOptimizerStopped);
      return false;
    }
    run.groups = PanelSetup.group_count;
  }
  int status = 0;
  CheckWorkspace(run.K + run.E, kParameterLimit, status);
  if (status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  const auto one = std::find(run.list.begin() + 1, run.list.end(), 1);
  run.constant_at = one == run.list.end() ? 0 : static_cast<int>(one - run.list.begin());
  if (!LoadSample(run)) return false;
  const bool least_squares = form == kLoglinLogNormal || form == kLoglinConditionalMean;
  // The log-normal form is least squares alone; the conditional mean starts from it.
  run.n = run.K + (least_squares ? 0 : run.E);
  run.s.K = run.K;
  StartValues(run);
  if (least_squares && !LogLeastSquares(run)) return false;
  if (form == kLoglinLogNormal) {
    LogNormalFit(run);
    return true;
  }
  // Newton's method where the form has exact second derivatives (the exponential conditional
  // mean included: from the least-squares start it settles the sum of squares to full
  // precision); BFGS where its curvature is only the outer products of the scores. ;Alg=
  // overrides.
  if (run.panel) {
    if (!PooledBinomialStart(run) || !LoadPanel(run)) return false;
    OptimizerSettings.method = ChosenOptimizerMethod(kMethodBfgs);
    return FreeParameters(run) &&
           Fit(run, kPanelExpMeanCriterionCode, CriterionData(run.groups_data));
  }
  OptimizerSettings.method =
      ChosenOptimizerMethod(run.s.ExactHessian() ? kMethodNewton : kMethodBfgs);
  if (!FreeParameters(run) || !Fit(run, kLoglinearCriterionCode, CriterionData(run.s)))
    return false;
  return !run.rem || RefitWithGroupEffect(run);
}

// J V J' for the full n x n matrices J and V (by rows, 1-based).
Vec TransformCovariance(const Vec& J, const Vec& V, int n) {
  Vec JV(Z(n * n + 1), 0.0), out(Z(n * n + 1), 0.0);
  const auto at = [n](int i, int j) { return Z((i - 1) * n + j); };
  for (int i = 1; i <= n; ++i)
    for (int l = 1; l <= n; ++l) {
      double v = 0.0;
      for (int k = 1; k <= n; ++k) v += J[at(i, k)] * V[at(k, l)];
      JV[at(i, l)] = v;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      for (int l = 1; l <= n; ++l) v += JV[at(i, l)] * J[at(j, l)];
      out[at(i, j)] = v;
    }
  return out;
}

// The cluster middle matrix M of b's scores carried to the scores of reported parameters
// whose Jacobian in b is J (n x n by rows, J[run.at(i, j)]): g~ = J'^-1 g, so M becomes
// J'^-1 M J^-1, and the table's J V J' M~ J V J' is J V M V J'. Nothing without a complete M.
void CarryClusterSums(const LoglinearRun& run, const Vec& J) {
  const int n = run.n;
  if (ClusterSampleSpecRecord::cluster() == 0 || ClusterSampleSpec.middle_order != n ||
      ClusterMiddleMatrix.size() != Z(n * (n + 1) / 2))
    return;
  Vec Ji = J, work(Z(n + 2), 0.0);
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, Ji.data(), work.data(), det, status);
  if (status != 0) return;
  const auto packed = [](int i, int j) {
    return i >= j ? Z(i * (i - 1) / 2 + j - 1) : Z(j * (j - 1) / 2 + i - 1);
  };
  // T = M J^-1, then the carried matrix J'^-1 T.
  Vec T(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int q = 1; q <= n; ++q) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) sum += ClusterMiddleMatrix[packed(i, j)] * Ji[run.at(j, q)];
      T[run.at(i, q)] = sum;
    }
  std::vector<double> carried(ClusterMiddleMatrix.size(), 0.0);
  for (int p = 1; p <= n; ++p)
    for (int q = 1; q <= p; ++q) {
      double sum = 0.0;
      for (int i = 1; i <= n; ++i) sum += Ji[run.at(i, p)] * T[run.at(i, q)];
      carried[packed(p, q)] = sum;
    }
  ClusterMiddleMatrix = std::move(carried);
}

// The survival form as reported: the accelerated-failure-time coefficients -b with the
// constant -b0 + ln s and sigma = 1/s, their covariance by the delta method (the constant's
// ln s term included).
void SurvivalParameters(LoglinearRun& run) {
  const int K = run.K, n = run.n;
  const Vec& b = run.b;
  const double sc = b[Z(K + 1)];
  Vec J(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    J[run.at(i, i)] = -1.0;
    run.est[Z(i)] = -b[Z(i)];
  }
  J[run.at(K + 1, K + 1)] = -1.0 / (sc * sc);
  run.est[Z(K + 1)] = 1.0 / sc;
  if (run.constant_at > 0) {
    J[run.at(run.constant_at, K + 1)] = 1.0 / sc;
    run.est[Z(run.constant_at)] += std::log(sc);
  }
  run.Vr = TransformCovariance(J, run.V, n);
  // The cluster sums are those of b's scores; the table corrects the reported parameters'
  // covariance J V J', so they are carried to those parameters' scores.
  CarryClusterSums(run, J);
}

// The parameters as stored and reported: Weibull's p = exp(theta), the exponential
// conditional mean's covariance scaled by e'e/N and its zero sigma row, the table's signs.
void ReportedParameters(LoglinearRun& run) {
  const int form = run.form, K = run.K;
  const double N = run.s.N;
  Vec& b = run.b;
  run.logL = -run.F;
  if (form == kLoglinConditionalMean) {
    const double s2 = 2.0 * run.F / N;
    for (double& v : run.V) v *= s2;
    run.sigma_ecm = std::sqrt(s2);
    run.logL = -0.5 * N * (std::log(s2) + kLogTwoPiPlusOne);
    run.L0 = -0.5 * N * (std::log(run.v) + kLogTwoPiPlusOne);
    run.has_l0 = true;
    run.df = K - 1;
    const int n = run.n;
    Vec V2(Z((n + 1) * (n + 1) + 1), 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) V2[Z((i - 1) * (n + 1) + j)] = run.V[run.at(i, j)];
    run.n = n + 1;
    run.V = V2;
    b.push_back(0.0);
    run.E = 1;
  }
  if (form == kLoglinWeibull) {
    const double p = std::exp(b[Z(K + 1)]);
    b[Z(K + 1)] = p;
    for (int j = 1; j <= run.n; ++j) {
      run.V[run.at(K + 1, j)] *= p;
      run.V[run.at(j, K + 1)] *= p;
    }
  }
  run.est = b;
  run.Vr = run.V;
  // The binomial, power and geometric indexes already rise with the mean.
  const bool flip = form != kLoglinBeta && form != kLoglinLogNormal &&
                    form != kLoglinConditionalMean && form != kLoglinBinomial &&
                    form != kLoglinPower && form != kLoglinGeometric;
  if (run.survival)
    SurvivalParameters(run);
  else if (flip)
    for (int k = 1; k <= K; ++k) run.est[Z(k)] = -b[Z(k)];
  // ;Rem reports the effect's standard deviation theta/sqrt(2) with half theta's variance (its
  // covariances stay those of theta); the binomial panel reports theta itself.
  if (run.rem) {
    run.est[Z(K + 1)] = b[Z(K + 1)] / std::sqrt(2.0);
    run.Vr[run.at(K + 1, K + 1)] *= 0.5;
  }
}

std::string Title(const LoglinearRun& run) {
  return run.survival ? "Loglinear survival model: INVERSE GAUSSIAN" : TextOf(run.form).title;
}

// The results box and its notes.
void PrintHeader(const LoglinearRun& run) {
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(Title(run));
  const EngineName lhs(Name(run.y_var));
  PrintModelResultsHeader(run.nfree, run.has_l0 ? run.df : 0, run.has_l0 ? run.L0 : 0.0, run.logL,
                          lhs);
  if (run.survival && run.censor_var > 1)
    AddResultsBoxLine("Censoring status given by " + Name(run.censor_var));
  if (run.gb2_code > 0)
    AddResultsBoxLine(std::string("Restricted form of GB2 model is ") +
                      kGb2Forms[run.gb2_code - 1].label);
  if (run.panel)
    AddResultsBoxLine(
        recio::FormatLine("('Random effects model based on',I6,' indivs.')", {run.groups}));
  if (run.form == kLoglinLogNormal || run.form == kLoglinConditionalMean) {
    AddResultsBoxLine("Estimator is OLS of log(y) on X");
    AddResultsBoxLine(recio::FormatLine("('R squared = 1-V(e)/V(logy)  =',F10.7)", {run.ls_r2}));
    AddResultsBoxLine(
        recio::FormatLine("('Estimate of sigma(epsilon)  =',F10.7)",
                          {run.form == kLoglinLogNormal ? std::sqrt(run.ls_s2) : run.sigma_ecm}));
  }
}

std::vector<std::string> AncillaryLabels(int form) {
  switch (form) {
    case kLoglinWeibull:
    case kLoglinGamma:
    case kLoglinInverseGaussian:
      return {"P_scale"};
    case kLoglinGeneralizedGamma:
      return {"P_scale", "Sigma"};
    case kLoglinGeneralizedBeta:
      return {"a", "p", "q"};
    case kLoglinLogNormal:
    case kLoglinConditionalMean:
      return {"Sigma(e)"};
    default:
      return {};
  }
}

// The table's rows, labels and blocks, and the stored parameter labels.
void TableRows(const LoglinearRun& run, EstimationResult& r) {
  const int form = run.form, K = run.K, n = run.n;
  const int C = static_cast<int>(run.second.size()) - 1;
  r.codes.assign(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = run.list[Z(k)];
  const std::vector<std::string> anc =
      run.panel || run.rem ? std::vector<std::string>{"Sigma"} : AncillaryLabels(form);
  std::vector<EngineName> names(Z(n + 1));
  for (std::size_t j = 0; j < anc.size(); ++j) {
    const int slot = kFirstAncillarySlot + 2 - static_cast<int>(j);  // 999, 998, 997
    r.label_slots.push_back({slot, anc[j]});
    r.codes[Z(K + 1 + static_cast<int>(j))] = slot;
    names[Z(K + 1 + static_cast<int>(j))] = EngineName(anc[j]);
  }
  const int second_at = form == kLoglinInverseGaussian || run.panel ? K + 1 : K;
  for (int c = 1; c <= C; ++c) {
    r.codes[Z(second_at + c)] = run.second[Z(c)];
    names[Z(second_at + c)] = EngineName(Name(run.second[Z(c)]));
  }
  r.labels.list.assign(Z(n + 1), 0);
  r.aux.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) {
    r.labels.list[Z(k)] = run.list[Z(k)];
    r.aux[Z(k)] = run.xbar[Z(k)];
  }
  r.labels.prefixed = {{1, K, "B", "", 1}};
  if (form == kLoglinBeta) {
    for (int k = 1; k <= K; ++k) {
      r.codes[Z(K + k)] = run.list[Z(k)];
      r.labels.list[Z(K + k)] = run.list[Z(k)];
      r.aux[Z(K + k)] = run.xbar[Z(k)];
    }
    r.labels.prefixed = {{1, K, "A", "", 1}, {K + 1, K, "B", "", 1}};
  }
  r.labels.names = names;
  const char* block2 =
      run.panel ? "Standard deviation of normally distributed effect" : TextOf(form).block2;
  r.blocks.push_back(
      {1, 1,
       form == kLoglinBeta ? "Parameters in ALPHA" : "Parameters in conditional mean function"});
  if (std::string_view(block2).size() > 0 && n > K) r.blocks.push_back({K + 1, 2, block2});
  if (run.rem)
    r.blocks.push_back({K + 1, 3, "Standard deviation of normally distributed random effect"});
  if (C > 0)
    r.blocks.push_back({second_at + 1, 3,
                        form == kLoglinInverseGaussian ? "Variables in variance heterogeneity"
                                                       : "Zero Inflation Probability Model"});
}

// The result scalars (the twelfth renamed by form).
void ResultScalars(const LoglinearRun& run, EstimationResult& r) {
  const int form = run.form, K = run.K;
  const double N = run.s.N;
  const Vec& b = run.b;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarSy, std::sqrt(std::max(run.v, 0.0))},
               {kScalarYbar, run.ybar},
               {kScalarNreg, N},
               {kScalarKreg, static_cast<double>(run.rem ? run.K : run.n)},
               {kScalarLogl, run.logL}};
  if (run.survival) r.scalars.push_back({kScalarS, 1.0 / b[Z(K + 1)]});
  if (form == kLoglinGamma) r.scalars.push_back({kScalarLmda, b[Z(K + 1)], "PGAMMA"});
  if (form == kLoglinWeibull) r.scalars.push_back({kScalarLmda, b[Z(K + 1)], "PWEIBULL"});
  if (form == kLoglinInverseGaussian) r.scalars.push_back({kScalarLmda, b[Z(K + 1)], "PNVGAUSS"});
  if (form == kLoglinLogNormal) {
    // r = e'e/N of the regression of ln y.
    const double rr = run.ls_ee / N;
    r.scalars.push_back({kScalarSsqrd, rr});
    r.scalars.push_back({kScalarRsqrd, run.v > 0.0 ? 1.0 - rr / run.v : 0.0});
    r.scalars.push_back({kScalarS, std::sqrt(run.ls_s2)});
    r.scalars.push_back({kScalarSumsqdev, N * rr});
    r.scalars.push_back({kScalarDegfrdm, N - K});
    r.scalars.push_back({kScalarLmda, std::sqrt(rr), "SIGMAE"});
  }
}

// The set-up for PARTIALS and SIMULATE: b with the criterion's index, the parameter list (the
// binomial's trials after its zero-inflation list: a variable, or minus the fixed number).
void PartialsFor(const LoglinearRun& run, PartialsSetup& p) {
  const int form = run.form, K = run.K, n = run.n;
  const int C = static_cast<int>(run.second.size()) - 1;
  p.type = FittedFunctionCode(LoglinearFittedFunction(form));
  p.b = run.b;
  // The effect's parameter is not part of the fitted function: ;Rem keeps the K index
  // coefficients, the binomial panel its index and zero-inflation coefficients.
  if (run.rem) {
    p.b.resize(Z(K + 1));
    p.list.assign(Z(K + 3), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = run.list[Z(k)];
    p.m1 = K;
    p.m2 = 0;
    return;
  }
  if (run.panel) p.b.erase(p.b.begin() + K + 1);
  p.V.clear();  // the covariance as the table used it
  p.list.assign(Z(n + 3), 0);
  for (int k = 1; k <= K; ++k) {
    p.list[Z(k)] = run.list[Z(k)];
    if (form == kLoglinBeta) p.list[Z(K + k)] = run.list[Z(k)];
  }
  const int second_at = form == kLoglinInverseGaussian ? K + 1 : K;
  for (int c = 1; c <= C; ++c) p.list[Z(second_at + c)] = run.second[Z(c)];
  p.m1 = K;
  p.m2 = form == kLoglinBinomial ? C : n - K;
  if (form == kLoglinBinomial)
    p.list[Z(K + C + 1)] =
        run.trials_var > 1 ? run.trials_var : -static_cast<int>(run.fixed_trials);
}

void Estimate(LoglinearRun& run) {
  if (!Prepare(run)) return;
  SetExitCode(ExitCode::kFinished);
  // The panel criteria wrote LOGL_OBS themselves at the estimates.
  if (!run.panel && !run.rem) KeepObservationTerms(run);
  ReportedParameters(run);
  PrintHeader(run);
  EstimationResult r;
  r.b = run.est;
  r.V = run.Vr;
  TableRows(run, r);
  // B with the criterion's index (the survival form as reported); VARB the covariance as the
  // table used it (after a cluster correction, whose scores are those of b).
  r.stored.b = run.survival ? run.est : run.b;
  r.stored.k = run.n;
  if (run.rem) {
    // B and VARB: the K index coefficients.
    const int K = run.K;
    r.stored.b.resize(Z(K + 1));
    r.stored.V.assign(Z(K * K + 1), 0.0);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) r.stored.V[Z((i - 1) * K + j)] = run.Vr[run.at(i, j)];
    r.stored.k = K;
  }
  ResultScalars(run, r);
  r.table_entry.label = Title(run).substr(0, 8);
  r.table_entry.statistics = {{"Log-L   ", run.logL}};
  if (!run.survival) PartialsFor(run, r.partials);
  const bool notice = !run.survival && (FindShortSubcommand("MAR") || FindShortSubcommand("KEE") ||
                                        FindShortSubcommand("RES") || FindShortSubcommand("LIS"));
  PublishEstimates(r, [&] {
    if (notice) {
      WriteOutputLine("+--------------------------------------------------------------+");
      WriteOutputLine("| Use PARTIALS to obtain partial effects for LOGLINEAR models. |");
      WriteOutputLine("| Use SIMULATE;Keep=<name>$ to obtain predicted values.        |");
      WriteOutputLine("+--------------------------------------------------------------+");
    }
    if (run.survival) SurvivalReports(run);
  });
}

}  // namespace

void EstimateLoglinearModel() {
  LoglinearRun run;
  Estimate(run);
}

void EstimateInverseGaussianSurvival() {
  LoglinearRun run;
  run.survival = true;
  run.verb = "SURVIVAL";
  Estimate(run);
}

}  // namespace tbk
