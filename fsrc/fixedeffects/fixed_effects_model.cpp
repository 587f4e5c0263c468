// The unconditional fixed-effects estimator (see fixed_effects_model.h).
//
// The panel is loaded once: every row of the current sample with its response, regressors and
// period, the groups as runs of consecutive rows. An iteration visits the estimable groups in
// chunks on the worker pool: each group's rows give the observation terms (the contributions
// of fixed_effects_contributions.h), summed into the group's G_i = sum d1, H_i = sum d2 and
// S_i = sum of the cross-derivatives with the common parameters, and into the gradient g and
// Hessian H of the common parameters; the group is then concentrated out (g -= G_i S_i/H_i,
// H -= S_i S_i'/H_i). The chunks are added in chunk order, so the sums do not depend on the
// number of threads. The slope step is d = (-H)^-1 g and each group's step -(G_i + S_i'd)/H_i,
// from the group sums the same pass kept.
#include "fsrc/fixedeffects/fixed_effects_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/line_search.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/frontier_hooks.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/fixedeffects/fem_limited_contributions.h"
#include "fsrc/fixedeffects/fem_linear.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr int kLargestGroup = 1000;
constexpr int kParameterLimit = 150;
constexpr double kSmallGroupCurvature = 1e-10;
constexpr double kLikelihoodFloor = 1e-40;
constexpr double kToleranceStandIn = 1e-9;
constexpr double kInestimableMark = 1e10;
constexpr int kUnusableStartError = 134;
constexpr double kNegbinStartTheta = 5.0;
constexpr double kStratifiedStartTheta = 0.5;
constexpr int kThirdResultMatrix = 3;

bool Fail(int code, const std::string& text) {
  int err = 0;
  ReportErrorText(code, text, err);
  return false;
}

// The kept variables (keep slots: 1 ;Res, 2 ;Keep, 3 ;Prob) this model does not make: each
// one the command asks for is switched off, with a line naming them.
void SwitchOffKeptValues(const FemModel& m, std::initializer_list<int> slots) {
  static constexpr const char* kName[] = {"", ";Res", ";Keep", ";Prob"};
  std::string named;
  for (int slot : slots) {
    if (KeepSlot(slot) == 0) continue;
    KeepSlot(slot) = 0;
    named += (named.empty() ? "" : " and ") + std::string(kName[slot]);
  }
  if (!named.empty()) WriteOutputLine(m.verb + ";FEM: " + named + " not kept by this model.");
}

bool NotAvailable(const FemModel& m, const std::string& form) {
  ReportFormNotAvailable(m.verb + ";FEM with " + form);
  return false;
}

// ---------------------------------------------------------------- set-up

// The tobit's and truncated regression's limit and direction, the frontier's form and sign,
// and the requests these models refuse. False after a reported error.
bool SetUpNormalModel(FemModel& m) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (m.limited()) {
    if (S.limits_entries > 1) return NotAvailable(m, "Limits=two values");
    m.direction = FindShortSubcommand("UPP") ? -1.0 : 1.0;
    if (S.limits_entries == 1) {
      m.limit_value = S.limit_value[At(1)];
      m.limit_variable = std::max(S.limit_variable[At(1)], 1);
    }
    // TOBIT's ;Prob names no probability variable of these fits: refused, not misread.
    for (const char* key : {"HET", "HUR", "MOD", "COR", "2ST", "PRO"})
      if (FindShortSubcommand(key)) return NotAvailable(m, key[0] == '2' ? "2Step" : key);
    return true;
  }
  // The frontier: the half-normal and exponential forms, without variance or mean lists;
  // partial effects are not built for it.
  std::string_view form;
  if (FindSubcommandValue("MOD", form) && !form.empty()) {
    const char l1 = static_cast<char>(std::toupper(static_cast<unsigned char>(form[0])));
    if (l1 == 'E')
      m.exponential = true;
    else if (l1 == 'T')
      m.mean_frontier = m.effect_in_mean = true;
    else if (l1 != 'H')
      return NotAvailable(m, "Model=" + std::string(form.substr(0, 8)));
  }
  // A list for the mean of u makes the inefficiency truncated normal: the list as given, ONE
  // added at its end when missing (as the pooled frontier holds it); ;Model=T alone has the
  // constant mean. Under ;Model=T the effects are the mean's constant.
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.instrument_count > 0) {
    if (m.exponential) return NotAvailable(m, "Model=E;Rh2");
    m.mean_frontier = true;
    for (int i = 1; i <= L.instrument_count; ++i)
      m.held_list.push_back(L.entry[Z(L.lhs_count + L.rhs_count + i)]);
  }
  if (m.mean_frontier && std::find(m.held_list.begin(), m.held_list.end(), 1) == m.held_list.end())
    m.held_list.push_back(1);
  for (int v : m.held_list)
    if (v != 1 || !m.effect_in_mean) m.second_list.push_back(v);
  std::vector<int> hfu;
  if (!ReadSubcommandVariableList("HFU", hfu)) return false;
  if (!hfu.empty()) {
    if (m.exponential || m.mean_frontier) return NotAvailable(m, "Hfu with Model=E, T or Rh2");
    if (FindShortSubcommand("TIM")) return NotAvailable(m, "Hfu with Time");
    m.variance_frontier = true;
    m.held_list.push_back(1);
    for (int v : hfu)
      if (v != 1) m.second_list.push_back(v);
    m.held_list.insert(m.held_list.end(), m.second_list.begin(), m.second_list.end());
  }
  for (const char* key : {"HFV", "HET", "SEL", "PDE", "TFE", "TRE", "EFF", "TEC", "CI(", "LOW"})
    if (FindShortSubcommand(key)) return NotAvailable(m, key);
  // The frontier starts from the pooled model fitted before it.
  if (S.start_position() != 0 || FindShortSubcommand("STA")) return NotAvailable(m, "Start");
  m.frontier_sign = S.Real(kCostSign) < 0.0 ? -1.0 : 1.0;
  if (ClusterSampleSpecRecord::cluster() != 0) {
    // The estimation goes on without the correction.
    int err = 0;
    ReportErrorText(474, "Cluster correction is not supported for this model", err);
    ClusterSampleSpecRecord::cluster() = 0;
  }
  return true;
}

// The selection and selected bivariate probit models: ;Lhs=y,d with the selection equation's
// regressors in the second list; ;Nbt=R bootstrap replications of both steps (20 for 0 or
// less, none for 1: the probit is taken as known). False after a reported error.
bool SetUpTwoStepModel(FemModel& m) {
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count != 2 || L.instrument_count < 1)
    return Fail(734, "Check setup for fixed effect SELECT model.");
  m.d = L.entry[Z(2)];
  for (int i = 1; i <= L.instrument_count; ++i) {
    const int v = L.entry[Z(L.lhs_count + L.rhs_count + i)];
    if (v != 1) m.first_reg.push_back(v);
  }
  if (m.first_reg.empty()) return Fail(734, "Check setup for fixed effect SELECT model.");
  // The selection model keeps its fitted values and lists them; the bivariate probit has none.
  // Period effects, partial effects and joint probabilities are not built for the two steps.
  for (const char* key : {"KEE", "RES", "PRO", "LIS"})
    if (m.bivariate && FindShortSubcommand(key)) return NotAvailable(m, key);
  for (const char* key : {"CPR", "TIM"})
    if (FindShortSubcommand(key)) return NotAvailable(m, key);
  // The selection model's ;Start= values are those of its second step; the bivariate probit
  // takes none.
  if (m.bivariate && FindShortSubcommand("STA")) return NotAvailable(m, "STA");
  std::string_view value;
  long count = 0;
  if (FindSubcommandValue("NBT", value) && !value.empty())
    count = std::strtol(std::string(value).c_str(), nullptr, 10);
  m.bootstraps = count <= 0 ? 20 : count == 1 ? 0 : static_cast<int>(std::min(count, 999L));
  if (m.bivariate && ClusterSampleSpecRecord::cluster() != 0) {
    int err = 0;
    ReportErrorText(474, "Cluster correction is not supported for this model", err);
    ClusterSampleSpecRecord::cluster() = 0;
  }
  return true;
}

// The Poisson's censoring or truncation limit (one ;Limit= value or variable; ;Truncation,
// ;Upper), read as the count command reads it: truncation at 0 from below is the zero-truncated
// form. False after a reported error.
bool SetUpCountLimit(FemModel& m) {
  const ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const bool truncation = FindShortSubcommand("TRU");
  if (!truncation && S.limits_entries == 0) return true;
  if (S.limits_entries > 1) return NotAvailable(m, "Limit=two values");
  CountLimitKeys& k = m.limit_keys;
  if (!ReadCountLimitKeys(truncation, S.limits_entries, S.limit_value[At(1)],
                          S.limit_variable[At(1)], FindShortSubcommand("UPP"), 1, m.y, 0, k)) {
    int err = 0;
    ReportError(40, err);
    return false;
  }
  if (k.truncated != 0 && k.direction == 0 && k.variable == 0 && k.value == 0.0) {
    m.zero_truncated = true;
    return true;
  }
  m.count_limit = k.truncated == 0   ? FemCountLimit::kCensored
                  : k.direction == 0 ? FemCountLimit::kTruncatedBelow
                                     : FemCountLimit::kTruncatedAbove;
  return true;
}

// The zero-inflated forms' inflation variables: the ;Rh2 list as given (ZAPTAU's order).
bool SetUpInflationList(FemModel& m) {
  const ModelVariableListRecord& L = ModelVariableList;
  for (int i = 1; i <= L.instrument_count; ++i)
    m.second_list.push_back(L.entry[Z(L.lhs_count + L.rhs_count + i)]);
  return true;
}

// The binomial's trials: ;Trials= (read as the one limit entry) a positive number or a
// variable. False after a reported error.
bool SetUpTrials(FemModel& m) {
  const ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (S.limits_entries != 1) return Fail(802, "You must provide ;TRIALS=spec. for binomial model.");
  if (S.limit_variable[At(1)] > 1) {
    m.trials_variable = S.limit_variable[At(1)];
    return true;
  }
  m.trials = std::trunc(S.limit_value[At(1)]);
  if (!(m.trials > 0.0)) return Fail(802, "Fixed number of trials must be a positive integer");
  return true;
}

// The model from the type code and the command's records. False after a reported error.
bool SetUpModel(FemModel& m) {
  const ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  m.type = NonlinearModelType;
  m.ordered = m.type == kFemOrdered || m.type == kFemOrderedAlike;
  m.grouped = m.type == kFemGrouped;
  m.zip = m.type == kFemZeroInflatedPoisson || m.type == kFemZeroInflatedNegbin;
  m.stratified = m.type == kFemStratifiedNegbin;
  m.binomial = m.type == kFemBinomial;
  m.count = m.type == kFemPoisson || m.type == kFemNegbin || m.zip || m.stratified;
  m.survival = m.type == kFemWeibullSurvival || m.type == kFemLognormalSurvival ||
               m.type == kFemLoglogisticSurvival || m.type == kFemExponentialSurvival;
  m.loglinear = m.type == kFemExponential || m.type == kFemGamma || m.type == kFemWeibull ||
                m.type == kFemPower || m.type == kFemGeometric || m.type == kFemRayleigh ||
                m.type == kFemInverseGaussian;
  m.tobit = m.type == kFemLimited && CurrentModelCode == kModelTobit;
  m.truncated = m.type == kFemLimited && CurrentModelCode == kModelTruncation;
  m.frontier = m.type == kFemFrontier;
  m.linear = m.type == kFemLinear;
  m.selection = m.type == kFemSelection;
  m.bivariate = m.type == kFemBivariate;
  m.binary = !m.ordered && !m.grouped && !m.count && !m.survival && !m.loglinear && !m.limited() &&
             !m.frontier && !m.linear && !m.two_step() && !m.binomial;
  m.verb = m.selection                                                  ? "SELECT"
           : m.bivariate                                                ? "BIVARIATE PROBIT"
           : m.linear                                                   ? "REGRESS"
           : m.tobit                                                    ? "TOBIT"
           : m.truncated                                                ? "TRUNCATION"
           : m.frontier                                                 ? "FRONTIER"
           : m.ordered                                                  ? "ORDERED"
           : m.grouped                                                  ? "GROUPED"
           : m.type == kFemPoisson || m.type == kFemZeroInflatedPoisson ? "POISSON"
           : m.count                                                    ? "NEGBIN"
           : m.survival                                                 ? "SURVIVAL"
           : m.loglinear || m.binomial                                  ? "LOGLINEAR"
           : (m.type == kFemLogit || m.type == kFemArctangent)          ? "LOGIT"
                                                                        : "PROBIT";
  if (m.ordered) {
    m.form = S.form(3);
    if (m.form == 4 || m.form < 0) return NotAvailable(m, "Model= (this form)");
  }
  if (m.type == kFemLimited && !m.limited()) return NotAvailable(m, "this model");
  if (m.limited() || m.frontier) {
    if (L.lhs_count != 1) return NotAvailable(m, "Lhs=two variables");
    if (L.instrument_count > 0 && !m.frontier) return NotAvailable(m, "Rh2");
    if (!SetUpNormalModel(m)) return false;
  }
  if (m.linear) {
    // The closed form keeps fitted values and residuals only: no probabilities or listing of
    // its own.
    for (const char* key : {"PRO", "LIS", "STA", "CLU", "TIM"})
      if (FindShortSubcommand(key)) return NotAvailable(m, key);
    if (L.lhs_count != 1) return NotAvailable(m, "Lhs=two variables");
  }
  m.y = L.lhs_count >= 1 ? L.entry[Z(1)] : 0;
  if (m.two_step() && !SetUpTwoStepModel(m)) return false;
  if (m.survival && L.lhs_count >= 2 && L.entry[Z(2)] > 1) m.failure = L.entry[Z(2)];
  if (m.count && S.Word(kExposureVariable) > 1) m.exposure = S.Word(kExposureVariable);
  if (m.type == kFemPoisson && !SetUpCountLimit(m)) return false;
  if (m.zip && !SetUpInflationList(m)) return false;
  if (m.binomial && !SetUpTrials(m)) return false;
  // The on-site negative binomial keeps no fitted values of its own.
  if (m.stratified) SwitchOffKeptValues(m, {1, 2, 3});
  // ONE gives way to the group effects, except in the variance-list frontier, whose effects
  // enter the variance of u.
  for (int i = 1; i <= L.rhs_count; ++i) {
    const int v = L.entry[Z(L.lhs_count + i)];
    if (v != 1 || m.effects_apart()) m.reg.push_back(v);
  }
  m.nreg = static_cast<int>(m.reg.size());
  m.wv = L.weight_variable > 1 ? L.weight_variable : 0;
  m.cluster = ClusterSampleSpecRecord::cluster() != 0;
  m.list_switch = S.Word(kListSwitch) != 0;
  m.marginal = FindShortSubcommand("MAR");
  // The frontiers, the grouped-data model, the linear model and the two-step forms have no
  // partial effects here: the request is switched off and the model runs.
  if (m.marginal && (m.frontier || m.grouped || m.linear || m.two_step())) {
    m.marginal = false;
    WriteOutputLine("Partial effects are not computed for this fixed effects model.");
  }
  // ;Time: period effects by position in the group, ;Time=name by the value of name.
  int pos = 0, end = 0;
  FindSubcommand("TIM", pos, end);
  if (pos != 0) {
    m.time_variable = 1;
    int eq = pos;
    while (eq < end && CommandBuffer[eq] != '=') ++eq;
    if (eq < end) {
      std::string name;
      for (int i = eq + 1; i < end; ++i)
        if (CommandBuffer[i] != ' ') name += CommandBuffer[i];
      while (!name.empty() && (name.back() == ';' || name.back() == '$')) name.pop_back();
      const int v = name.empty() ? 0 : FindVariable(EngineName(name));
      if (v <= 1) return Fail(687, "Your TIME variable was not found: ;Time=" + name);
      m.time_variable = v;
    }
  }
  // Requests this estimator does not carry out.
  if (FindShortSubcommand("RST") || FindShortSubcommand("CML"))
    return Fail(685, "This estimator does not allow ;RST or ;CML.");
  // LOGLINEAR's and SURVIVAL's keys do not name a probability variable: refused rather than
  // dropped.
  if ((m.loglinear || m.survival) && S.prob() == 0 && FindShortSubcommand("PRO"))
    return NotAvailable(m, "Prob");
  if ((m.count || m.limited()) && S.cprob() != 0) {
    S.cprob() = 0;
    int err = 0;
    ReportErrorText(735, "Tobit and Poisson/FEM cannot keep cprobs.", err);
  }
  if (S.start_position() != 0 || FindShortSubcommand("STA")) {
    // The ordered and grouped models start from their pooled model's estimates only: the
    // values given are set aside.
    if (m.ordered || m.grouped) {
      S.start_position() = 0;
      WriteOutputLine(m.verb + ";FEM: the ;Start values are not used by this model.");
    } else if (S.start_position() == 0) {
      int err = 0;
      ReportError(kUnusableStartError, err);
      return false;
    }
    if (S.start_position() != 0) m.start_position = S.start_position();
  }
  // Kept values that mean nothing for the model, switched off: the ordered model's residual
  // and prediction, the grouped model's residual and probability; the grouped model's joint
  // probability is reported and dropped.
  if (m.ordered) SwitchOffKeptValues(m, {1, 2});
  if (m.grouped) SwitchOffKeptValues(m, {1, 3});
  if (m.grouped && S.cprob() != 0) {
    S.cprob() = 0;
    int err = 0;
    ReportErrorText(735, "Tobit and Poisson/FEM cannot keep cprobs.", err);
  }
  if (m.grouped) {
    const int n = S.cut_point_entries;
    m.cuts.assign(Z(n + 1), 0.0);
    for (int i = 1; i <= n; ++i) {
      if (S.cut_variable[At(i)] > 1) return NotAvailable(m, "Limits= given by variables");
      m.cuts[Z(i)] = S.cut_value[At(i)];
    }
  }
  return true;
}

// ---------------------------------------------------------------- the panel

// A Poisson group with a limit has a finite effect unless every count lies at the edge of its
// kept values: all censored, all at the top of the values kept below an upper truncation limit,
// all at the bottom of those kept above a lower one (or, as without a limit, all zero).
bool LimitedCountGroupEstimable(const FemModel& m, const FemData& d, int g) {
  const bool below = m.count_limit == FemCountLimit::kTruncatedBelow;
  for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
    if (d.usable[Z(r)] == 0) continue;
    const double y = d.y[Z(r)], c = std::floor(d.limit[Z(r)] + 1e-4);
    if (below ? y > c + 1.5 : y < c - 0.5) return true;
  }
  return false;
}

// A binomial group has a finite effect unless its successes are all 0 or all N.
bool BinomialGroupEstimable(const FemData& d, int g) {
  double successes = 0.0, trials = 0.0;
  for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
    if (d.usable[Z(r)] == 0) continue;
    successes += d.y[Z(r)];
    trials += d.aux[Z(r)];
  }
  return successes > 1e-4 && successes < trials - 1e-4;
}

// The outcome y of observation k checked against the model: empty, or the text of error 679.
// limit is the Poisson's limit of the observation, trials the binomial's.
std::string OutcomeFault(const FemModel& m, int k, double y, bool usable, double limit,
                         double trials) {
  if ((m.binary || m.bivariate) && (y < 0.0 || y > 1.0))
    return recio::FormatLine("('Obs.',I5,'=',F8.3,' FEM/probit mdl needs 0/1 or proportion')",
                             {k, y});
  if (m.ordered && y < 0.0)
    return recio::FormatLine("('Obs.',I6,' is < 0. Ordered outcomes are 0,1,...')", {k});
  if (m.count && y < 0.0)
    return recio::FormatLine("('Obs.',I6,' is < 0. Cannot fit Pois/NegBin.')", {k});
  if (usable && m.count_limit == FemCountLimit::kTruncatedBelow && y <= limit + 0.5)
    return recio::FormatLine("('Obs.',I6,' is not above the truncation limit.')", {k});
  if (usable && m.count_limit == FemCountLimit::kTruncatedAbove && y > limit + 0.5)
    return recio::FormatLine("('Obs.',I6,' is above the truncation limit.')", {k});
  if (m.binomial && usable &&
      (y < 0.0 || std::fabs(y - std::trunc(y)) > 1e-4 || !(trials > 0.0) ||
       std::fabs(trials - std::trunc(trials)) > 1e-4 || y > trials))
    return recio::FormatLine("('Obs.',I6,' is not a count from 0 to trials.')", {k});
  if ((m.zero_truncated || m.stratified) && y < 1.0)
    return recio::FormatLine("('Obs.',I6,'=0. Invalid for truncation model.')", {k});
  if (m.loglinear && m.type != kFemGeometric && y <= 0.0)
    return recio::FormatLine("('Obs.',I6,' is <= 0. Cannot fit loglinear model')", {k});
  if (m.type == kFemGeometric && y < 0.0)
    return recio::FormatLine("('Obs.',I6,' is < 0. Cannot fit loglinear model')", {k});
  if (m.type == kFemPower && y > 1.0)
    return recio::FormatLine("('Obs.',I6,' is > 1. Cannot fit power fn model.')", {k});
  if (m.grouped && y < 1.0)
    return recio::FormatLine("('Obs.',I6,' is < 1. Grouped outcomes are 1,2,...')", {k});
  return {};
}

// The panel: rows, groups, the value tests, estimability and the regressor check. False after
// a reported error (EXITCODE 5).
bool LoadPanel(FemModel& m, FemData& d) {
  const int N = DataAreaShape.SampleCount;
  const int T = PanelSetup.period_word;
  SetExitCode(ExitCode::kSettingUp);
  if (T == 0) return Fail(676, "Fixed effects model requires ;PDS=spec.");
  if (T > 0) {
    if ((N / T) * T != N)
      return Fail(
          678, recio::FormatLine("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)", {N, T}));
    if (T > kLargestGroup)
      return Fail(678,
                  recio::FormatLine("('Group size for panel is',I6,' This is too large.')", {T}));
    if (N / T > kFemGroupLimit)
      return Fail(690, "Fixed effects estimator is limited to 100,000 groups.");
  }
  d.balanced = T > 0;
  d.T = T;
  const int counter = T < 0 ? -T : 0;
  // y, weight, counter, TIME variable, exposure or failure indicator, then the regressors.
  const int extra = m.count       ? m.exposure
                    : m.survival  ? m.failure
                    : m.limited() ? m.limit_variable
                                  : 0;
  constexpr int kFirstRegressor = 5;
  std::vector<int> list{m.y > 0 ? m.y : 1, m.wv > 1 ? m.wv : 1, counter > 0 ? counter : 1,
                        m.time_variable > 1 ? m.time_variable : 1, extra > 1 ? extra : 1};
  for (int v : m.reg) list.push_back(v);
  const int K = m.nreg;
  // After the regressors: the Poisson's limit variable or the binomial's trials variable, then
  // the inflation variables.
  const int second =
      m.count_limit != FemCountLimit::kNone ? m.limit_keys.variable : m.trials_variable;
  const int at_second = kFirstRegressor + K, at_second_list = at_second + 1;
  const int M = static_cast<int>(m.second_list.size());
  list.push_back(second > 1 ? second : 1);
  for (int v : m.second_list) list.push_back(v);
  d.y.reserve(Z(N));
  d.x.reserve(Z(N) * Z(std::max(K, 1)));
  int left = 0;
  bool good = true;
  double previous = 0.0;
  bool have_previous = false;
  int highest = -1;
  WalkSampleValues(list, N, [&](int k, int row, const double* X) {
    if (left == 0) {
      int size = T;
      if (counter > 0) {
        const double c = X[2];
        size = IsMissingValue(c) ? 0 : static_cast<int>(c);
        const int before = static_cast<int>(d.start.size());
        if (size <= 0) {
          good = Fail(816, recio::FormatLine("('counter <=0:',I6,'. Row=',I6,', group=',I6)",
                                             {size, k, before}));
          return false;
        }
        if (size > kLargestGroup) {
          good =
              Fail(678, recio::FormatLine("('group size for indiv.',I6,' =',I5,' is too large.')",
                                          {before, size}));
          return false;
        }
        if (before >= kFemGroupLimit) {
          good = Fail(690, "Fixed effects estimator is limited to 100,000 groups.");
          return false;
        }
      }
      d.start.push_back(static_cast<int>(d.y.size()));
      d.weight.push_back(1.0);
      d.estimable.push_back(0);
      d.ysum.push_back(0.0);
      d.ycount.push_back(0);
      d.missing.push_back(0);
      left = size;
      have_previous = false;
    }
    --left;
    const std::size_t g = d.start.size() - 1;
    const std::size_t at = d.y.size();
    const int position = static_cast<int>(d.y.size()) - d.start[g] + 1;
    const double y = X[0];
    bool usable = !IsMissingValue(y);
    for (int i = 0; i < K; ++i)
      if (IsMissingValue(X[kFirstRegressor + i])) usable = false;
    if (extra > 1 && IsMissingValue(X[4])) usable = false;
    if (second > 1 && IsMissingValue(X[at_second])) usable = false;
    for (int i = 0; i < M; ++i)
      if (IsMissingValue(X[at_second_list + i])) usable = false;
    // The Poisson's limit of this observation, as the count command loads it.
    double limit = 0.0;
    if (m.count_limit != FemCountLimit::kNone) {
      CountObservationLimit o{m.limit_keys.value, 1, m.limit_keys.direction, 0};
      LoadCountObservationLimit(m.limit_keys, X[at_second], 0.0, o);
      limit = o.limit;
    }
    const double trials = m.trials_variable > 1 ? X[at_second] : m.trials;
    if (m.count && m.exposure > 1 && !IsMissingValue(X[4]) && !(X[4] > 0.0)) {
      good = Fail(679, "Invalid values for exposure variable for count model");
      return false;
    }
    if (m.wv > 1 && IsMissingValue(X[1])) usable = false;
    // A bootstrap replication leaves out the groups it did not draw; the second step of the
    // two-step models needs the first step's index, the selection model a selected row.
    if (!m.draws.empty() && m.draws[g] < 0.5) usable = false;
    if (m.two_step() && (at >= m.first_index.size() || std::isnan(m.first_index[at])))
      usable = false;
    if (m.selection && usable && !(m.first_outcome[at] >= 0.5)) usable = false;
    double period = position;
    if (m.time_variable > 1) {
      period = IsMissingValue(X[3]) ? 0.0 : std::trunc(X[3]);
      if (IsMissingValue(X[3])) usable = false;
    }
    if (!IsMissingValue(y)) {
      if (const std::string fault = OutcomeFault(m, k, y, usable, limit, trials); !fault.empty()) {
        good = Fail(679, fault);
        return false;
      }
      if (m.binary && y > 0.0 && y < 1.0) d.fractional = true;
      if (m.ordered || m.grouped) highest = std::max(highest, static_cast<int>(y));
    }
    if (usable) {
      d.ysum[g] += y;
      d.ycount[g] += 1;
      if (have_previous && std::fabs(y - previous) > 0.1 && !m.tobit) d.estimable[g] = 1;
      previous = y;
      have_previous = true;
    } else {
      d.missing[g] = 1;
    }
    if (m.wv > 1 && !IsMissingValue(X[1])) d.weight[g] = X[1];
    d.rows.push_back(row);
    // The Rayleigh model is the exponential model of y^2/2.
    d.y.push_back(m.type == kFemRayleigh && !IsMissingValue(y) ? 0.5 * y * y : y);
    d.period.push_back(static_cast<int>(period));
    d.usable.push_back(usable ? 1 : 0);
    for (int i = 0; i < K; ++i) d.x.push_back(X[kFirstRegressor + i]);
    if (m.count) d.aux.push_back(m.exposure > 1 && X[4] > 0.0 ? std::log(X[4]) : 0.0);
    if (m.binomial) d.aux.push_back(trials);
    if (m.count_limit != FemCountLimit::kNone) d.limit.push_back(limit);
    for (int i = 0; i < M; ++i) d.w.push_back(X[at_second_list + i]);
    if (m.survival) d.aux.push_back(m.failure > 1 ? X[4] : 1.0);
    if (m.two_step()) d.aux.push_back(usable ? m.first_index[at] : 0.0);
    if (m.limited()) {
      const double limit = m.limit_value * (extra > 1 ? X[4] : 1.0);
      d.aux.push_back(limit);
      // A tobit group is estimable once a row lies off its limit.
      if (usable && m.tobit && (y - limit) * m.direction > kFemLimitTolerance) d.estimable[g] = 1;
    }
    return true;
  });
  if (!good) return false;
  const int G = static_cast<int>(d.start.size());
  d.start.push_back(static_cast<int>(d.y.size()));
  d.G = G;
  d.Tmax = 0;
  for (int g = 0; g < G; ++g) {
    const int Ti = d.start[Z(g + 1)] - d.start[Z(g)];
    d.Tmax = std::max(d.Tmax, Ti);
    // A count group needs a positive count; a survival group is estimable with any row.
    if (m.count || m.type == kFemGeometric) d.estimable[Z(g)] = d.ysum[Z(g)] >= 1e-4 ? 1 : 0;
    // Truncated at zero, a group whose counts are all 1 drives its effect to minus infinity;
    // so do an on-site sample's ones.
    if (m.zero_truncated || m.stratified)
      d.estimable[Z(g)] = d.ysum[Z(g)] - d.ycount[Z(g)] >= 1e-4 ? 1 : 0;
    if (m.count_limit != FemCountLimit::kNone && !LimitedCountGroupEstimable(m, d, g))
      d.estimable[Z(g)] = 0;
    if (m.binomial) d.estimable[Z(g)] = BinomialGroupEstimable(d, g) ? 1 : 0;
    if (m.survival || (m.loglinear && m.type != kFemGeometric)) d.estimable[Z(g)] = 1;
    if (m.truncated || m.frontier || m.selection) d.estimable[Z(g)] = 1;
    if (!m.draws.empty()) d.weight[Z(g)] *= m.draws[Z(g)];
    if (d.ycount[Z(g)] == 0) d.estimable[Z(g)] = 0;
    if (d.estimable[Z(g)] == 0) ++d.flagged;
    if (d.missing[Z(g)] != 0 && d.ycount[Z(g)] == 0) ++d.missing_groups;
  }
  if (m.time_variable > 1)
    for (std::size_t i = 0; i < d.period.size(); ++i)
      if (d.usable[i] != 0 && d.period[i] > d.Tmax)
        return Fail(687, "Your TIME variable exceeds maximum period from PDS.");
  double wsum = 0.0;
  for (double w : d.weight) wsum += w;
  d.weight_scale = m.wv > 1 && wsum > 0.0 ? G / wsum : 1.0;
  m.J = highest;
  // Regressors that do not vary within the groups.
  if (K > 0 && LinearModelHandovers.check_panel_for_fixed_effects != nullptr) {
    std::vector<int> regs(1, 0), failing(Z(K + 1), 0);
    for (int v : m.reg)
      if (v != 1) regs.push_back(v);  // the variance-list frontier's constant
    const int n = static_cast<int>(regs.size()) - 1;
    int flag = n > 0 ? 1 : 0, nfailing = 0;
    if (n > 0)
      LinearModelHandovers.check_panel_for_fixed_effects(regs.data(), n, T, flag, failing.data(),
                                                         nfailing);
    if (flag != 0) return Fail(630, "Cannot fit FEM with time invariant variables.");
  }
  return true;
}

// ---------------------------------------------------------------- start values

// The ordered and grouped models start from the pooled model fitted just before them, read
// from B, MU and S. A fit stores its own B, MU and S over them, so a second fit right after
// it would start from the first fit's estimates read as if they were pooled ones. The record
// keeps the pooled values a fit started from and a copy of the B it stored: a later fit that
// finds exactly that B, for the same model, reads the kept pooled values instead.
struct PooledStartRecord {
  int type = -1;
  int y = 0;
  std::vector<int> reg;
  Vec B, MU;  // the pooled model's B and MU as read
  int rb = 0, cb = 0, lb = 2, rm = 0, cm = 0, lm = 2;
  double S = 0.0;
  int S_absent = 1;
  Vec stored_B;  // B as the fixed-effects fit left it
};

PooledStartRecord& LastPooledStart() {
  static PooledStartRecord r;
  return r;
}

// B, MU and S of the pooled model into `pooled`: the stored ones, or the kept ones when B
// is the one the last fit of this model stored.
void ReadPooledModel(const FemModel& m, PooledStartRecord& pooled) {
  pooled.B.assign(Z(kParameterLimit + 1), 0.0);
  pooled.MU.assign(Z(kParameterLimit + 1), 0.0);
  pooled.lb = 2;
  pooled.lm = 2;
  MoveNamedMatrix(EngineName("B"), 0, pooled.B, pooled.rb, pooled.cb, pooled.lb);
  MoveNamedMatrix(EngineName("MU"), 0, pooled.MU, pooled.rm, pooled.cm, pooled.lm);
  GetScalarByName(EngineName("S"), pooled.S, pooled.S_absent);
  pooled.type = m.type;
  pooled.y = m.y;
  pooled.reg = m.reg;
  const PooledStartRecord& last = LastPooledStart();
  const bool own_fit = pooled.lb == 0 && !last.stored_B.empty() &&
                       pooled.rb * pooled.cb == static_cast<int>(last.stored_B.size()) &&
                       std::equal(last.stored_B.begin(), last.stored_B.end(), pooled.B.begin());
  if (!own_fit) return;
  if (last.type == m.type && last.y == m.y && last.reg == m.reg) {
    const PooledStartRecord keep = pooled;
    pooled = last;
    pooled.stored_B = keep.stored_B;
  } else {
    pooled.lb = 2;  // a fit of another model: no pooled model to start from
  }
}

// After a fit has stored its results: the pooled values it read and the B it stored.
void KeepPooledStart(const PooledStartRecord& pooled) {
  PooledStartRecord& last = LastPooledStart();
  last = pooled;
  Vec B(Z(kParameterLimit + 1), 0.0);
  int rows = 0, columns = 0, limit = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  last.stored_B.clear();
  if (limit == 0) last.stored_B.assign(B.begin(), B.begin() + rows * columns);
}

bool StartValuesOfModel(FemModel& m, const FemData& d, Vec& b, double& c,
                        PooledStartRecord& pooled);

// Solves the n x n system A x = v (by rows); false when A is singular.
bool SolveSmallSystem(const Vec& A, const Vec& v, int n, Vec& x) {
  Vec inverse(Z(n * n + 1), 0.0), work(Z(n + 1), 0.0);
  std::copy(A.begin(), A.end(), inverse.begin() + 1);
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, inverse.data(), work.data(), det, status);
  if (status != 0) return false;
  x.assign(Z(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x[Z(i)] += inverse[Z(i * n + j + 1)] * v[Z(j)];
  return true;
}

bool StartFailed() {
  int err = 0;
  ReportErrorText(698, "Unsuccessful initial estimation to get start values.", err);
  return false;
}

// Tobit and truncated regression: pooled least squares of y on the regressors and ONE, as
// (slopes, constant) times direction/s and the precision 1/s.
bool StartLimitedModel(const FemModel& m, const FemData& d, Vec& b, double& c) {
  const int nreg = m.nreg, n = nreg + 1;
  std::vector<int> list(Z(n + 1), 0);
  for (int k = 1; k <= nreg; ++k) list[Z(k)] = m.reg[Z(k - 1)];
  list[Z(n)] = 1;
  Vec bs(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0), g(Z(n + 1), 0.0), step(Z(n + 1), 0.0),
      xbar(Z(n + 1), 0.0);
  double ybar = 0.0, logL = 0.0, logL0 = 0.0;
  int type = kStartLinear;
  FitStartValueModel(m.y, list.data(), n, bs.data(), V.data(), g.data(), step.data(), xbar.data(),
                     ybar, logL, logL0, type);
  if (type != 0) return StartFailed();
  double ssq = 0.0, used = 0.0;
  for (std::size_t r = 0; r < d.y.size(); ++r) {
    if (d.usable[r] == 0) continue;
    double e = d.y[r] - bs[Z(n)];
    for (int k = 1; k <= nreg; ++k) e -= bs[Z(k)] * d.x[r * Z(nreg) + Z(k - 1)];
    ssq += e * e;
    used += 1.0;
  }
  const double s = std::sqrt(ssq / std::max(used - n, 1.0));
  if (!(s > 0.0)) return StartFailed();
  for (int k = 1; k <= nreg; ++k) b[Z(k)] = bs[Z(k)] * m.direction / s;
  c = bs[Z(n)] * m.direction / s;
  b[Z(m.K)] = 1.0 / s;
  return true;
}

// The selection model's second step: the two-step estimates within the groups, least
// squares of y on the regressors and the inverse Mills ratio M = phi(h)/Phi(h) of the first
// step's index, all as deviations from their group means over the selected rows;
// sigma^2 = s^2 + c^2 mean(M(M + h)) with c the coefficient of M and s^2 the residual variance
// (the groups' means counted among the parameters), rho = c/sigma (within +/-0.9). The
// parameters are slopes/sigma, 1/sigma and r = rho/sqrt(1 - rho^2); the effects are found from
// them. (From rho = 0, or from the pooled sigma, the likelihood need not be concave in r.)
bool StartSelectionModel(const FemModel& m, const FemData& d, Vec& b, double& c) {
  const int nreg = m.nreg, n = nreg + 1;
  Vec A(Z(n * n), 0.0), v(Z(n), 0.0), x(Z(n), 0.0), mean(Z(n + 1), 0.0);
  double used = 0.0, delta = 0.0, ssq = 0.0;
  int groups = 0;
  // Row r's regressors and Mills ratio into w, y last; returns M(M + h).
  auto row = [&](std::size_t r, Vec& w) {
    for (int k = 0; k < nreg; ++k) w[Z(k)] = d.x[r * Z(nreg) + Z(k)];
    double pdf = 0.0, m0 = 0.0, M = 0.0;
    NormalCdfPdfMills(d.aux[r], pdf, m0, M);
    w[Z(nreg)] = M;
    w[Z(n)] = d.y[r];
    return M * (M + d.aux[r]);
  };
  Vec w(Z(n + 1), 0.0);
  // A row's deviations w with its M(M + h): the first pass sums the cross products, the second
  // the squared residuals at the coefficients x.
  auto accumulate = [&](int pass, double dl) {
    if (pass == 0) {
      delta += dl;
      used += 1.0;
      for (int i = 0; i < n; ++i) {
        v[Z(i)] += w[Z(i)] * w[Z(n)];
        for (int j = 0; j < n; ++j) A[Z(i * n + j)] += w[Z(i)] * w[Z(j)];
      }
      return;
    }
    double e = w[Z(n)];
    for (int k = 0; k < n; ++k) e -= x[Z(k)] * w[Z(k)];
    ssq += e * e;
  };
  // Two passes over each group: its means, then the moments of the deviations.
  for (int pass = 0; pass < 2; ++pass) {
    for (int g = 0; g < d.G; ++g) {
      std::fill(mean.begin(), mean.end(), 0.0);
      double rows = 0.0;
      for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        row(Z(r), w);
        for (int k = 0; k <= n; ++k) mean[Z(k)] += w[Z(k)];
        rows += 1.0;
      }
      if (rows == 0.0) continue;
      for (double& t : mean) t /= rows;
      if (pass == 0) ++groups;
      for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        const double dl = row(Z(r), w);
        for (int k = 0; k <= n; ++k) w[Z(k)] -= mean[Z(k)];
        accumulate(pass, dl);
      }
    }
    if (pass == 0) {
      Vec coef;
      if (!SolveSmallSystem(A, v, n, coef)) {
        // No variation in the Mills ratio: least squares without it, rho 0.
        for (int i = 0; i < n; ++i) A[Z(i * n + n - 1)] = A[Z((n - 1) * n + i)] = 0.0;
        A[Z(n * n - 1)] = 1.0;
        v[Z(n - 1)] = 0.0;
        if (!SolveSmallSystem(A, v, n, coef)) return StartFailed();
      }
      x = coef;
    }
  }
  const double cm = x[Z(nreg)];
  const double sigma =
      std::sqrt(ssq / std::max(used - groups - n, 1.0) + cm * cm * delta / std::max(used, 1.0));
  if (!(sigma > 0.0)) return StartFailed();
  const double rho = std::clamp(cm / sigma, -0.9, 0.9);
  for (int k = 1; k <= nreg; ++k) b[Z(k)] = x[Z(k - 1)] / sigma;
  c = 0.0;
  b[Z(m.K - 1)] = 1.0 / sigma;
  b[Z(m.K)] = rho / std::sqrt(1.0 - rho * rho);
  return true;
}

// The pooled frontier's coefficients B (in the order of the command's ;Rhs=, ONE among them)
// divided by scale: the constant into c, the others into b[1..].
void ScaledPooledCoefficients(const Vec& B, double scale, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  int k = 0;
  for (int i = 1; i <= L.rhs_count; ++i) {
    const double v = B[Z(i - 1)] / scale;
    if (L.entry[Z(L.lhs_count + i)] == 1)
      c = v;
    else
      b[Z(++k)] = v;
  }
}

// The zero-inflated forms start from the pooled ;ZIP model fitted just before: the count
// coefficients of its B (in the order of this command's list, ONE among them), the inflation
// coefficients ZAPTAU (held at these values) with their block of VARB, and for the negative
// binomial theta = 1/ALPHA. Errors 683.
bool StartZeroInflatedModel(FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int M = static_cast<int>(m.second_list.size());
  const int limit_size = kParameterLimit * kParameterLimit + 1;
  Vec B(Z(limit_size), 0.0), tau(Z(limit_size), 0.0), VB(Z(limit_size), 0.0);
  int rb = 0, cb = 0, lb = 2, rt = 0, ct = 0, lt = 2, rv = 0, cv = 0, lv = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rb, cb, lb);
  if (lb != 0 || rb * cb <= m.nreg || rb * cb < L.rhs_count)
    return Fail(683, "B vector is too short. Did you fit zip model for B0?");
  // The pre-scan of this command has given matrix 3 and scalar 12 their default names back:
  // the names the pooled model gave them are kept aside.
  if (PreviousResultNames.matrix3 == EngineName("ZAPTAU"))
    MoveNamedMatrix(EngineName(), kThirdResultMatrix, tau, rt, ct, lt);
  if (lt != 0 || M == 0 || rt * ct != M)
    return Fail(683, "ZAPTAU not found or wrong size. Did you fit ZIP mdl?");
  const int n = rb * cb;
  MoveNamedMatrix(EngineName("VARB"), 0, VB, rv, cv, lv);
  if (lv != 0 || rv != n || cv != n || n < M)
    return Fail(683, "VARB not found or wrong size. Did you fit ZIP mdl?");
  int k = 0;
  for (int i = 1; i <= L.rhs_count; ++i) {
    if (L.entry[Z(L.lhs_count + i)] == 1)
      c = B[Z(i - 1)];
    else
      b[Z(++k)] = B[Z(i - 1)];
  }
  m.gamma.assign(tau.begin(), tau.begin() + M);
  m.gamma_V.assign(Z(M * M), 0.0);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j) m.gamma_V[Z(i * M + j)] = VB[Z((n - M + i) * n + (n - M + j))];
  if (m.type == kFemZeroInflatedNegbin) {
    const double alpha = ResultScalar(kScalarLmda);
    if (!(PreviousResultNames.scalar12 == EngineName("ALPHA")) || !(alpha > 0.0))
      return Fail(683, "Expected to find estd. ALPHA. Did you fit ZINB mdl?");
    b[Z(m.K)] = 1.0 / alpha;
  }
  return true;
}

// The half-normal frontier starts from the pooled FRONTIER fitted just before: its B (the
// regressors in the order of this command's list, ONE among them, then lambda and sigma), S and
// LMDA, as slopes and
// constant divided by S, the precision 1/S and lambda.
bool StartFrontierModel(const FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  const char* kNoMatch = "Did not find matching previous nonpanel FRONTIER model.";
  Vec B(Z(kParameterLimit + 1), 0.0);
  int rows = 0, columns = 0, limit = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  // The pooled frontier's B: the regressors' coefficients, then lambda and sigma.
  if (limit != 0 || columns != 1 || (rows != L.rhs_count && rows != L.rhs_count + 2))
    return Fail(679, kNoMatch);
  double S = 0.0, lambda = 0.0;
  int absent = 1, lambda_absent = 1;
  GetScalarByName(EngineName("S"), S, absent);
  if (absent != 0 || !(S > 0.0)) return Fail(681, "Did not find positive value of SIGMA");
  GetScalarByName(EngineName("LMDA"), lambda, lambda_absent);
  if (lambda_absent != 0 || !(lambda > 0.0))
    return Fail(681, "Did not find positive values of lambda and sigma");
  ScaledPooledCoefficients(B, S, b, c);
  b[Z(m.K - 1)] = 1.0 / S;
  b[Z(m.K)] = lambda;
  return true;
}

// The exponential frontier starts from the pooled exponential FRONTIER fitted just before: its
// B (the regressors in this command's order, then theta and sigma_v), as slopes and constant
// divided by sigma_v, the precision 1/sigma_v and theta sigma_v (theta in units of sigma_v).
bool StartExponentialFrontier(const FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  Vec B(Z(kParameterLimit + 1), 0.0);
  int rows = 0, columns = 0, limit = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  if (limit != 0 || columns != 1 || rows != L.rhs_count + 2)
    return Fail(679, "Did not find matching previous nonpanel FRONTIER model.");
  const double theta = B[Z(L.rhs_count)], sv = B[Z(L.rhs_count + 1)];
  // The exponential fit leaves its theta in THETA too (the half-normal's B has as many rows).
  double stored = 0.0;
  int absent = 1;
  GetScalarByName(EngineName("THETA"), stored, absent);
  if (absent != 0 || std::fabs(stored - theta) > 1e-9 * std::max(1.0, std::fabs(theta)))
    return Fail(679, "Did not find matching previous nonpanel FRONTIER model.");
  if (!(theta > 0.0) || !(sv > 0.0))
    return Fail(681, "Did not find positive values of theta and sigma(v)");
  ScaledPooledCoefficients(B, sv, b, c);
  b[Z(m.K - 1)] = 1.0 / sv;
  b[Z(m.K)] = theta * sv;
  return true;
}

// The negative binomial forms' dispersion theta in slot K.
// The truncated-normal frontier starts from the pooled truncated-normal FRONTIER fitted just
// before, whose equation is held (kind -9): its regressors and mean variables must be this
// command's, in the same order. The held (beta, delta, lambda, sigma) become the precision-scaled
// slopes beta/sigma (the constant's the start of every effect), theta = 1/sigma, lambda and the
// standardised mean's delta/(sigma lambda). Error 682.
bool StartTruncatedNormalFrontier(const FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = L.rhs_count, R = static_cast<int>(m.held_list.size());
  std::vector<int> variables;
  for (int i = 1; i <= K; ++i) variables.push_back(L.entry[Z(L.lhs_count + i)]);
  variables.insert(variables.end(), m.held_list.begin(), m.held_list.end());
  const char* kNoMatch = "Did not find matching previous nonpanel FRONTIER model.";
  if (h.kind != -9 || h.first_word != K || h.count != R || h.variable != variables ||
      static_cast<int>(h.coefficient.size()) != K + R + 2)
    return Fail(682, kNoMatch);
  const double lambda = h.coefficient[Z(K + R)], sigma = h.coefficient[Z(K + R + 1)];
  if (!(sigma > 0.0) || !(lambda > 0.0)) return Fail(682, kNoMatch);
  // The constant of the list the effects take leaves it as their start.
  int k = 0;
  for (int i = 0; i < K; ++i) {
    const double v = h.coefficient[Z(i)] / sigma;
    if (variables[Z(i)] == 1 && !m.effect_in_mean)
      c = v;
    else
      b[Z(++k)] = v;
  }
  b[Z(m.K0 + 1)] = 1.0 / sigma;
  b[Z(m.K0 + 2)] = lambda;
  k = m.K0 + 2;
  for (int j = 0; j < R; ++j) {
    const double v = h.coefficient[Z(K + j)] / (sigma * lambda);
    if (m.held_list[Z(j)] == 1 && m.effect_in_mean)
      c = v;
    else
      b[Z(++k)] = v;
  }
  return true;
}

// The variance-list frontier starts from the pooled heteroscedastic half-normal FRONTIER fitted
// just before, whose equation is held (kind -8: beta, the coefficients of ln sigma_u^2 with the
// constant first, then ln sigma_v^2): its regressors and ;Hfu variables must be this command's,
// in the same order. The constant of ln sigma_u^2 starts every effect. Error 679.
bool StartVarianceListFrontier(const FemModel& m, Vec& b, double& c) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = m.nreg, U = static_cast<int>(m.second_list.size()) + 1;
  std::vector<int> variables = m.reg;
  variables.insert(variables.end(), m.held_list.begin(), m.held_list.end());
  if (h.kind != -8 || h.first_word != K || h.count != U || h.variable != variables ||
      static_cast<int>(h.coefficient.size()) != K + U + 1)
    return Fail(679, "Did not find matching previous nonpanel FRONTIER model.");
  for (int k = 1; k <= K; ++k) b[Z(k)] = h.coefficient[Z(k - 1)];
  c = h.coefficient[Z(K)];
  for (int j = 1; j < U; ++j) b[Z(K + j)] = h.coefficient[Z(K + j)];
  b[Z(m.K)] = h.coefficient[Z(K + U)];
  return true;
}

bool HasNegbinDispersion(const FemModel& m) {
  return m.type == kFemNegbin || m.type == kFemZeroInflatedNegbin || m.stratified;
}

// A start value given for the negative binomial's theta must be positive (686).
bool StartValueInRange(const FemModel& m, const Vec& b) {
  if (HasNegbinDispersion(m) && !(b[Z(m.K)] > 0.0))
    return Fail(686, "Starting value for theta in negbin must be > 0.");
  return true;
}

// The pooled constant c and the common parameters b[1..K]. False after a reported error;
// effects_given when the command gave the effects' start as well.
// The selection model's second step given as (beta, rho, sigma) carried to (beta/sigma,
// 1/sigma, r) with rho = r/sqrt(1 + r^2), and the effects' start to the precision's scale.
// Error 686.
bool RescaleSelectionStart(const FemModel& m, Vec& b, double& c, bool effects) {
  const int K = m.K;
  const double rho = b[Z(K - 1)], sigma = b[Z(K)];
  if (!(sigma > 0.0)) return Fail(686, "Starting value for sigma must be > 0.");
  if (!(std::fabs(rho) < 1.0)) return Fail(686, "Starting value for rho must be in (-1,1)");
  for (int k = 1; k < K - 1; ++k) b[Z(k)] /= sigma;
  b[Z(K - 1)] = 1.0 / sigma;
  b[Z(K)] = rho / std::sqrt(1.0 - rho * rho);
  if (effects) c /= sigma;
  return true;
}

bool StartValues(FemModel& m, const FemData& d, Vec& b, double& c, PooledStartRecord& pooled,
                 bool& effects_given) {
  effects_given = false;
  b.assign(Z(m.K + 1), 0.0);
  c = 0.0;
  // ;Start=: K values replace the common parameters, K + 1 also start every group effect at
  // the last one (the pooled model is then not needed).
  DynamicTable<double> given(Z(m.K + 3));
  int count = 0;
  if (m.start_position != 0) {
    int read = -7;
    ParseValueSpec(m.start_position, given, count, read);
    if (read != 0 || (count != m.K && count != m.K + 1)) {
      int err = 0;
      ReportError(kUnusableStartError, err);
      return false;
    }
  }
  // The tobit's and truncated regression's values are given as slopes and sigma (and the
  // effects on the scale of y): carried to the precision-scaled parameters.
  auto rescale = [&](bool effects) {
    if (m.selection) return RescaleSelectionStart(m, b, c, effects);
    if (!m.limited()) return true;
    const double sigma = b[Z(m.K)];
    if (!(sigma > 0.0)) return Fail(686, "Starting value for sigma must be > 0.");
    for (int k = 1; k < m.K; ++k) b[Z(k)] *= m.direction / sigma;
    b[Z(m.K)] = 1.0 / sigma;
    if (effects) c *= m.direction / sigma;
    return true;
  };
  if (count == m.K + 1) {
    for (int k = 1; k <= m.K; ++k) b[Z(k)] = given[Z(k)];
    c = given[Z(m.K + 1)];
    effects_given = true;
    return StartValueInRange(m, b) && rescale(true);
  }
  if (count == m.K) {
    const bool fitted = StartValuesOfModel(m, d, b, c, pooled);
    for (int k = 1; k <= m.K; ++k) b[Z(k)] = given[Z(k)];
    return fitted && StartValueInRange(m, b) && rescale(false);
  }
  return StartValuesOfModel(m, d, b, c, pooled);
}

// The start values of the type: the pooled model fitted here or just before.
bool StartValuesOfModel(FemModel& m, const FemData& d, Vec& b, double& c,
                        PooledStartRecord& pooled) {
  const int nreg = m.nreg;
  if (m.selection) return StartSelectionModel(m, d, b, c);
  if ((m.binary && !d.fractional) || m.bivariate) {
    std::vector<int> list(Z(nreg + 2), 0);
    for (int k = 1; k <= nreg; ++k) list[Z(k)] = m.reg[Z(k - 1)];
    list[Z(nreg + 1)] = 1;
    const int n = nreg + 1;
    Vec bs(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0), g(Z(n + 1), 0.0), step(Z(n + 1), 0.0),
        xbar(Z(n + 1), 0.0);
    double ybar = 0.0, logL = 0.0, logL0 = 0.0;
    int type = m.type == kFemProbit || m.bivariate               ? kStartProbit
               : m.type == kFemLogit || m.type == kFemArctangent ? kStartLogit
                                                                 : kStartCloglog;
    FitStartValueModel(m.y, list.data(), n, bs.data(), V.data(), g.data(), step.data(), xbar.data(),
                       ybar, logL, logL0, type);
    if (type != 0) {
      int err = 0;
      ReportErrorText(698, "Unsuccessful initial estimation to get start values.", err);
      return false;
    }
    for (int k = 1; k <= nreg; ++k) b[Z(k)] = bs[Z(k)];
    c = bs[Z(nreg + 1)];
    return true;
  }
  if (m.ordered) {
    // B and MU of the pooled ORDERED model just fitted when they fit this model (B: the
    // constant first, then the slopes), else the cumulative shares of the outcomes.
    const int J = m.J;
    ReadPooledModel(m, pooled);
    const Vec& B = pooled.B;
    const Vec& MU = pooled.MU;
    const int thresholds = J - 1;
    if (pooled.lb == 0 && pooled.lm == 0 && pooled.cb == 1 && pooled.rb >= nreg + 1 &&
        pooled.rm == thresholds && thresholds >= 1) {
      c = B[0];
      for (int k = 1; k <= nreg; ++k) b[Z(k)] = B[Z(k)];
      for (int j = 1; j <= thresholds; ++j) b[Z(m.K0 + j)] = MU[Z(j - 1)];
    } else {
      Vec share(Z(J + 1), 0.0);
      double n = 0.0;
      for (std::size_t i = 0; i < d.y.size(); ++i) {
        if (d.usable[i] == 0) continue;
        share[Z(std::clamp(static_cast<int>(d.y[i]), 0, J))] += 1.0;
        n += 1.0;
      }
      double cum = 0.0, first = 0.0, last = 0.0;
      for (int j = 0; j < J; ++j) {
        cum += share[Z(j)] / std::max(n, 1.0);
        const double p = std::clamp(cum, 0.02, 0.98);
        const double q = m.form == 1 ? std::log(p / (1.0 - p)) : InverseNormalCdfRaw(p);
        if (j == 0) {
          first = q;
        } else {
          last = std::max(q - first, last + 0.1);
          b[Z(m.K0 + j)] = last;
        }
      }
      c = -first;
    }
    return true;
  }
  if (m.grouped) {
    ReadPooledModel(m, pooled);
    const Vec& B = pooled.B;
    const int rb = pooled.rb;
    const double s = pooled.S;
    if (pooled.lb != 0 || pooled.S_absent != 0 || (rb != nreg + 1 && rb != nreg + 2) || !(s > 0.0))
      return Fail(684, "GROUPED/panel must be preceded by GROUP;Rhs=...,one...$");
    for (int k = 1; k <= nreg; ++k) b[Z(k)] = B[Z(k - 1)] / s;
    c = B[Z(nreg)] / s;
    b[Z(m.K)] = 1.0 / s;
    return true;
  }
  if (m.limited()) return StartLimitedModel(m, d, b, c);
  if (m.frontier && m.exponential) return StartExponentialFrontier(m, b, c);
  if (m.mean_frontier) return StartTruncatedNormalFrontier(m, b, c);
  if (m.variance_frontier) return StartVarianceListFrontier(m, b, c);
  if (m.zip) return StartZeroInflatedModel(m, b, c);
  if (m.frontier) return StartFrontierModel(m, b, c);
  if (m.count || m.survival || m.loglinear || m.binomial) {
    // The pooled Poisson regression, least squares of the log duration, or the pooled
    // loglinear model of the type.
    std::vector<int> list(Z(nreg + 2), 0);
    for (int k = 1; k <= nreg; ++k) list[Z(k)] = m.reg[Z(k - 1)];
    list[Z(nreg + 1)] = 1;
    const int n = nreg + 1;
    Vec bs(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0), g(Z(n + 1), 0.0), step(Z(n + 1), 0.0),
        xbar(Z(n + 1), 0.0);
    double ybar = 0.0, logL = 0.0, logL0 = 0.0;
    int type = m.count                   ? kStartPoisson
               : m.survival              ? kStartLinear
               : m.type == kFemPower     ? kStartPower
               : m.type == kFemGeometric ? kStartGeometric
               : m.type == kFemRayleigh  ? kStartRayleigh
               : m.binomial              ? kStartBinomial
                                         : kStartExponential;
    if (m.count) StartValueSettings.exposure_variable = m.exposure;
    if (m.binomial) {
      StartValueSettings.trials = m.trials;
      StartValueSettings.trials_variable = m.trials_variable;
    }
    FitStartValueModel(m.y, list.data(), n, bs.data(), V.data(), g.data(), step.data(), xbar.data(),
                       ybar, logL, logL0, type);
    if (type != 0) {
      int err = 0;
      ReportErrorText(698, "Unsuccessful initial estimation to get start values.", err);
      return false;
    }
    for (int k = 1; k <= nreg; ++k) b[Z(k)] = bs[Z(k)];
    c = bs[Z(nreg + 1)];
    if (m.type == kFemNegbin) b[Z(m.K)] = kNegbinStartTheta;
    if (m.stratified) b[Z(m.K)] = kStratifiedStartTheta;
    // The gamma and Weibull shapes start at 1 (the exponential model).
    if (m.type == kFemGamma || m.type == kFemWeibull) b[Z(m.K)] = 1.0;
    if (m.type == kFemInverseGaussian) {
      // P from the moments of the exponential start's means mu = 1/lambda (P^2 is one over
      // the mean of (y - mu)^2/(mu^2 y)); the index moves by ln P to keep the means P/lambda.
      double sum = 0.0, used = 0.0;
      for (std::size_t r = 0; r < d.y.size(); ++r) {
        if (d.usable[r] == 0) continue;
        double z = c;
        for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[r * Z(nreg) + Z(k - 1)];
        const double mu = std::exp(-std::clamp(z, -40.0, 40.0));
        const double e = d.y[r] - mu;
        sum += e * e / (mu * mu * d.y[r]);
        used += 1.0;
      }
      const double P = sum > 0.0 ? 1.0 / std::sqrt(sum / used) : 1.0;
      b[Z(m.K)] = P;
      c += std::log(P);
    }
    if (m.survival && m.type != kFemExponentialSurvival) {
      // The slopes, the constant and the precision 1/s of the least-squares fit.
      double ssq = 0.0, used = 0.0;
      for (std::size_t r = 0; r < d.y.size(); ++r) {
        if (d.usable[r] == 0) continue;
        double e = d.y[r] - c;
        for (int k = 1; k <= nreg; ++k) e -= b[Z(k)] * d.x[r * Z(nreg) + Z(k - 1)];
        ssq += e * e;
        used += 1.0;
      }
      const double s = std::sqrt(ssq / std::max(used - n, 1.0));
      if (!(s > 0.0)) {
        int err = 0;
        ReportErrorText(698, "Unsuccessful initial estimation to get start values.", err);
        return false;
      }
      for (int k = 1; k <= nreg; ++k) b[Z(k)] /= s;
      c /= s;
      b[Z(m.K)] = 1.0 / s;
    }
    return true;
  }
  return true;  // fractional responses start at 0
}

// The count models' effects start where the Poisson likelihood puts them given the start
// slopes, ln(sum y / sum exp(b'x)) over the group's rows. A common start for every group
// leaves the negative binomial's Hessian indefinite in the dispersion, so that the first
// Newton step could not be taken.
void StartCountEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a) {
  const int nreg = m.nreg;
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double ysum = 0.0, esum = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = m.exposure > 1 ? d.aux[Z(r)] : 0.0;
      for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(nreg) + Z(k - 1)];
      ysum += d.y[Z(r)];
      esum += std::exp(std::clamp(z, -50.0, 50.0));
    }
    if (ysum > 0.0 && esum > 0.0) a[j] = std::log(ysum / esum);
  }
}

// The inverse Gaussian's effects start at the group's maximum given the start slopes and P:
// e^a = P sum s / sum s^2 y with s = exp(b'x). Newton steps from a common start overshoot
// where the likelihood is not concave in the index.
void StartInverseGaussianEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a) {
  const int nreg = m.nreg;
  const double P = b[Z(m.K)];
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double s1 = 0.0, s2 = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = 0.0;
      for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(nreg) + Z(k - 1)];
      const double e = std::exp(std::clamp(z, -40.0, 40.0));
      s1 += e;
      s2 += e * e * d.y[Z(r)];
    }
    if (s1 > 0.0 && s2 > 0.0) a[j] = std::log(P * s1 / s2);
  }
}

// The exponential, gamma and Weibull regressions' effects start at the group's maximum given
// the start slopes and shape P (rate lambda = e^a s, s = exp(b'x)): gamma (P = 1 for the
// exponential) e^a = P n / sum s y, Weibull e^(aP) = n / sum (s y)^P. Used after ;Start= values
// for the common parameters: a shape far from the pooled model's leaves the pooled constant
// where Newton steps do not reach the maximum.
void StartRateEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a) {
  const int nreg = m.nreg;
  const double P = m.type == kFemExponential ? 1.0 : b[Z(m.K)];
  if (!(P > 0.0)) return;  // the range test reports it
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double n = 0.0, sum = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = 0.0;
      for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(nreg) + Z(k - 1)];
      const double sy = std::exp(std::clamp(z, -40.0, 40.0)) * d.y[Z(r)];
      n += 1.0;
      sum += m.type == kFemWeibull ? std::pow(sy, P) : sy;
    }
    if (n > 0.0 && sum > 0.0)
      a[j] = m.type == kFemWeibull ? std::log(n / sum) / P : std::log(P * n / sum);
  }
}

// ---------------------------------------------------------------- the iteration

// The saved optimiser tolerances, put back on every way out.
struct ToleranceGuard {
  RestoreOnExit<double> tlb{OptimizerSettings.parameter_tolerance};
  RestoreOnExit<double> tlf{OptimizerSettings.function_tolerance};
  RestoreOnExit<double> tlg{OptimizerSettings.gradient_tolerance};
  ToleranceGuard() {
    for (double* t : {&OptimizerSettings.parameter_tolerance, &OptimizerSettings.function_tolerance,
                      &OptimizerSettings.gradient_tolerance})
      if (*t <= 0.0) *t = kToleranceStandIn;
  }
};

}  // namespace

double InflationIndex(const FemModel& m, const FemData& d, int r) {
  const std::size_t M = m.gamma.size();
  const double* w = d.w.data() + Z(r) * M;
  double g = 0.0;
  for (std::size_t i = 0; i < M; ++i) g += m.gamma[i] * w[i];
  return g;
}

// One pass at (b, a): F, the concentrated g and H, the cluster sums and each group's sums.
double MeanOfInefficiency(const FemModel& m, const FemData& d, const std::vector<double>& b,
                          int r) {
  const int L = static_cast<int>(m.second_list.size());
  const double* w = d.w.data() + Z(r) * Z(L);
  const int first = m.K0 + (m.variance_frontier ? 1 : 3);
  double mu = 0.0;
  for (int j = 0; j < L; ++j) mu += b[Z(first + j)] * w[j];
  return mu;
}

void FemPass(const FemModel& m, const FemData& d, const Vec& b, const Vec& a, FemPassSums& s) {
  const int K = m.K, K0 = m.K0, nreg = m.nreg, nanc = m.nanc;
  const int P = m.periods;
  const int n_slot = static_cast<int>(d.slot.size());
  s.Gi.assign(Z(n_slot), 0.0);
  s.Hi.assign(Z(n_slot), 0.0);
  s.Si.assign(Z(n_slot) * Z(K), 0.0);
  s.used.assign(Z(n_slot), 0);
  const int extra = m.cluster ? K * (K + 1) / 2 : 0;
  CriterionBlockSums total(K, true, extra);
  // The ordered thresholds with mu_0 = 0 in front; the grouped limits framed.
  Vec mu(Z(std::max(m.J, 1)), 0.0);
  for (int j = 1; j < m.J && m.ordered; ++j) mu[Z(j)] = b[Z(K0 + j)];
  const double theta = !m.ordered && nanc == 1 ? b[Z(K)] : 0.0;
  const bool offset = m.count && m.exposure > 1;
  SumGroupsOverBlocks(d.start, total, [&](int first, int last, CriterionBlockSums& t) {
    FemObservationTerms terms;
    Vec x(Z(K + 1), 0.0), score(Z(K + 1), 0.0), S(Z(K + 1), 0.0);
    for (int g = first; g < last; ++g) {
      const int j = d.slot_of_group[Z(g)];
      if (j < 0) continue;
      const double w = d.weight[Z(g)] * d.weight_scale;
      double Gi = 0.0, Hi = 0.0;
      std::fill(S.begin(), S.end(), 0.0);
      std::fill(score.begin(), score.end(), 0.0);
      int used = 0;
      for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        const double* xr = d.x.data() + Z(r) * Z(nreg);
        double z = m.effects_apart() ? 0.0 : a[Z(j)];
        for (int k = 1; k <= nreg; ++k) {
          x[Z(k)] = xr[k - 1];
          z += b[Z(k)] * x[Z(k)];
        }
        if (P > 0) {
          for (int p = 1; p <= P; ++p) x[Z(nreg + p)] = 0.0;
          const int p = d.period[Z(r)];
          if (p >= 1 && p <= P) {
            x[Z(nreg + p)] = 1.0;
            z += b[Z(nreg + p)];
          }
        }
        const double y = d.y[Z(r)];
        if (offset) z += d.aux[Z(r)];
        terms.effect_apart = false;
        if (m.zip)
          ZeroInflatedContribution(m.type == kFemZeroInflatedNegbin, theta, InflationIndex(m, d, r),
                                   y, z, terms);
        else if (m.stratified)
          StratifiedNegbinContribution(theta, y, z, terms);
        else if (m.count_limit != FemCountLimit::kNone)
          LimitedPoissonContribution(m.count_limit, d.limit[Z(r)], y, z, terms);
        else if (m.count)
          CountContribution(m.type, theta, y, z, terms, m.zero_truncated);
        else if (m.binomial)
          BinomialContribution(d.aux[Z(r)], y, z, terms);
        else if (m.survival)
          SurvivalContribution(m.type, theta, y, d.aux[Z(r)], z, terms);
        else if (m.loglinear)
          LoglinearContribution(m.type, theta, y, z, terms);
        else if (m.ordered)
          OrderedContribution(m.form, m.J, mu.data(), y, z, terms);
        else if (m.grouped)
          GroupedContribution(m.C, m.limits.data(), theta, y, z, terms);
        else if (m.tobit)
          TobitContribution(theta, m.direction * y, m.direction * d.aux[Z(r)], z, terms);
        else if (m.truncated)
          TruncatedContribution(theta, m.direction * y, m.direction * d.aux[Z(r)], z, terms);
        else if (m.variance_frontier)
          VarianceListFrontierContribution(b[Z(K)], m.frontier_sign,
                                           a[Z(j)] + MeanOfInefficiency(m, d, b, r),
                                           d.w.data() + Z(r) * Z(nanc - 1), nanc - 1, y, z, terms);
        else if (m.mean_frontier)
          TruncatedNormalFrontierContribution(
              b[Z(K0 + 1)], b[Z(K0 + 2)], m.frontier_sign,
              MeanOfInefficiency(m, d, b, r) + (m.effect_in_mean ? a[Z(j)] : 0.0),
              d.w.data() + Z(r) * Z(nanc - 2), nanc - 2, y, z, terms, m.effect_in_mean);
        else if (m.frontier && m.exponential)
          ExponentialFrontierContribution(b[Z(K - 1)], b[Z(K)], m.frontier_sign, y, z, terms);
        else if (m.frontier)
          HalfNormalFrontierContribution(b[Z(K - 1)], b[Z(K)], m.frontier_sign, y, z, terms);
        else if (m.selection)
          SelectionContribution(b[Z(K - 1)], b[Z(K)], y, d.aux[Z(r)],
                                m.first_outcome[Z(r)] >= 0.5 ? 1.0 : -1.0, z, terms);
        else if (m.bivariate)
          BivariateProbitContribution(b[Z(K)], y, d.aux[Z(r)],
                                      m.first_outcome[Z(r)] >= 0.5 ? 1.0 : -1.0, z, terms);
        else
          BinaryContribution(m.type, d.fractional, y, z, terms);
        if (!terms.usable) continue;
        ++used;
        t.F += w * std::log(std::max(terms.L, kLikelihoodFloor));
        const double d1 = terms.d1, d2 = terms.d2;
        // The effect's terms: those of z, or its own where it enters another index.
        const bool apart = terms.effect_apart;
        const double dz_da = apart ? terms.ez : d2;
        Gi += w * (apart ? terms.e1 : d1);
        Hi += w * (apart ? terms.e2 : d2);
        for (int k = 1; k <= K0; ++k) {
          const double xk = x[Z(k)];
          if (xk == 0.0) continue;
          t.g[Z(k)] += w * d1 * xk;
          score[Z(k)] += w * d1 * xk;
          S[Z(k)] += w * dz_da * xk;
          double* row = t.H.data() + PackedIndex(k, 1);
          for (int l = 1; l <= k; ++l) row[l - 1] += w * d2 * xk * x[Z(l)];
        }
        for (int q = 0; q < nanc; ++q) {
          const int kq = K0 + 1 + q;
          t.g[Z(kq)] += w * terms.score[Z(q)];
          score[Z(kq)] += w * terms.score[Z(q)];
          S[Z(kq)] += w * (apart ? terms.cross_a[Z(q)] : terms.cross[Z(q)]);
          for (int l = 1; l <= K0; ++l)
            t.H[Z(PackedIndex(kq, l))] += w * terms.cross[Z(q)] * x[Z(l)];
          for (int q2 = 0; q2 <= q; ++q2)
            t.H[Z(PackedIndex(kq, K0 + 1 + q2))] += w * terms.hessian[Z(q * nanc + q2)];
        }
      }
      if (m.cluster) AddWeightedOuterProduct(t.extra.data(), K, 1.0, score.data());
      s.used[Z(j)] = used;
      s.Gi[Z(j)] = Gi;
      s.Hi[Z(j)] = Hi;
      for (int k = 1; k <= K; ++k) s.Si[Z(j) * Z(K) + Z(k - 1)] = S[Z(k)];
      if (used == 0 || std::fabs(Hi) < kSmallGroupCurvature) continue;
      // Concentrate the group's effect out of the common system.
      for (int k = 1; k <= K; ++k) {
        const double vk = S[Z(k)] / Hi;
        if (vk == 0.0) continue;
        t.g[Z(k)] -= Gi * vk;
        double* row = t.H.data() + PackedIndex(k, 1);
        for (int l = 1; l <= k; ++l) row[l - 1] -= vk * S[Z(l)];
      }
    }
    return 0;
  });
  s.F = total.F;
  s.g = total.g;
  s.H = total.H;
  s.C = total.extra;
}

namespace {

// A frontier fit that cannot go on (a singular or indefinite slope system, sigma or lambda out
// of range) hands the model to the method-of-moments estimator, which reports by itself.
void BreakDownToMoments(const FemModel& m, const Vec& b) {
  WriteOutputLine("TFE-MLE has broken down. The usual cause is sigma or lambda.");
  WriteOutputLine(recio::FormatLine("('Final ML estimates: sigma=',F12.8,', lambda=',F12.8)",
                                    {1.0 / b[Z(m.K - 1)], b[Z(m.K)]}));
  if (FrontierHandovers.estimate_fixed_effects_by_moments == nullptr) return;
  WriteOutputLine("Estimation by the method of moments will be attempted.");
  int err = 0;
  FrontierHandovers.estimate_fixed_effects_by_moments(m.frontier_sign, err);
}

// The frontier's effects at their maximum given the start values of the common parameters
// (Newton steps on each effect alone): from the pooled constant, the concentrated Hessian
// of the first iteration may be indefinite in lambda.
// uphill: where an effect's curvature is not negative, a unit move up its slope instead.
void ConcentrateEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a,
                        bool uphill = false) {
  FemPassSums s;
  constexpr int kSteps = 50;
  for (int step = 0; step < kSteps; ++step) {
    FemPass(m, d, b, a, s);
    double largest = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) {
      if (s.used[j] == 0) continue;
      double move = 0.0;
      if (uphill && !(s.Hi[j] < -kSmallGroupCurvature)) {
        if (std::fabs(s.Gi[j]) < 1e-12) continue;
        move = s.Gi[j] > 0.0 ? 1.0 : -1.0;
      } else {
        if (std::fabs(s.Hi[j]) < kSmallGroupCurvature) continue;
        move = std::clamp(-s.Gi[j] / s.Hi[j], -1.0, 1.0);
      }
      a[j] += move;
      largest = std::max(largest, std::fabs(move));
    }
    if (largest < 1e-10) break;
  }
}

// The error a common parameter out of its range gives (0 when all are in range): 246 for the
// negative binomial's dispersion, 141 for a scale, 43 for thresholds out of order.
int ParameterOutOfRange(const FemModel& m, const Vec& b) {
  const int K = m.K;
  if (HasNegbinDispersion(m) && !NegbinDispersionInRange(b[Z(K)])) return 246;
  const bool scale_out =
      m.frontier
          ? !m.variance_frontier && !(b[Z(m.theta_slot())] > 0.0 && b[Z(m.lambda_slot())] > 0.0)
      : m.selection ? !(b[Z(K - 1)] > 0.0)
                    : (m.grouped || m.limited() || ((m.survival || m.loglinear) && m.nanc == 1)) &&
                          !(b[Z(K)] > 0.0);
  if (scale_out) return 141;
  if (!m.ordered) return 0;
  for (int j = 2; j <= m.J - 1; ++j)
    if (!(b[Z(m.K0 + j)] > b[Z(m.K0 + j - 1)])) return 43;
  if (m.J >= 2 && !(b[Z(m.K0 + 1)] > 0.0)) return 43;
  return 0;
}

// -H of the pass inverted into V (packed), through the full matrix when the iterations are
// listed in full (the inversion then reports its pivots). The selection models' likelihood is
// not concave in the correlation everywhere: away from the maximum the step is damped
// (-H + mu D, D the diagonal of |H| plus 1, mu growing until the matrix inverts; damped is
// then set, and such an iteration does not count as converged). Returns the inversion's
// status (0 when inverted).
int InvertNewtonCurvature(const FemModel& m, const FemPassSums& s, bool full_listing, Vec& V,
                          Vec& work, bool& damped) {
  const int K = m.K;
  const bool damps = m.two_step() || m.mean_frontier || m.variance_frontier;
  V.assign(Z(K * (K + 1) / 2 + 1), 0.0);
  for (int i = 1; i <= K * (K + 1) / 2; ++i) V[Z(i)] = -s.H[Z(i)];
  double logdet = 0.0;
  int status = 0;
  if (full_listing) {
    Vec full(Z(K * K + 1), 0.0);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) full[Z((i - 1) * K + j)] = V[Z(PackedIndex(i, j))];
    InvertPackedSymmetricMatrix(logdet, K, full.data(), work.data(), 3, 143, status);
    if (status == 0)
      for (int i = 1; i <= K * (K + 1) / 2; ++i) V[Z(i)] = full[Z(i)];
  } else {
    InvertPackedSymmetricMatrix(logdet, K, V.data(), work.data(), 0, damps ? 0 : 143, status);
  }
  damped = false;
  for (double mu = 1e-3; status != 0 && damps && mu < 1e9; mu *= 10.0) {
    for (int i = 1; i <= K * (K + 1) / 2; ++i) V[Z(i)] = -s.H[Z(i)];
    for (int i = 1; i <= K; ++i) {
      double& dii = V[Z(PackedIndex(i, i))];
      dii += mu * (std::fabs(dii) + 1.0);
    }
    InvertPackedSymmetricMatrix(logdet, K, V.data(), work.data(), 0, 0, status);
    damped = true;
  }
  return status;
}

// Takes back half of the last step of the common parameters and the effects.
void HalveStep(Vec& b, Vec& a, Vec& dstep, Vec& astep) {
  for (std::size_t i = 1; i < dstep.size(); ++i) {
    dstep[i] *= 0.5;
    b[i] -= dstep[i];
  }
  for (std::size_t j = 0; j < astep.size(); ++j) {
    astep[j] *= 0.5;
    a[j] -= astep[j];
  }
}

// The Newton iterations. Returns the exit status: 0 converged, 1 iteration limit or a falling
// function, 2 singular, -1 stopped; V the inverse of -H at the last point (packed).
int Iterate(const FemModel& m, const FemData& d, Vec& b, Vec& a, FemPassSums& s, Vec& V,
            double& F_entry, int& iterations) {
  const int K = m.K;
  OptimizerSettingsRecord& O = OptimizerSettings;
  int maxit = O.iteration_limit_override >= 0 ? O.iteration_limit_override : O.iteration_limit;
  // The quiet passes of an imputation run open no display, write no trace and test no
  // convergence: they run to the iteration limit.
  const bool imputing = IsImputationRunActive();
  const bool show = O.output_level >= 1 && !imputing && !m.quiet;
  const bool display = !imputing && !m.quiet;
  if (display) BeginIterationDisplay(maxit, "Newton");
  if (show) {
    WriteOutputLine("Nonlinear Estimation of Model Parameters");
    WriteOutputLine(recio::FormatLine("('Method=',A6,'; Maximum iterations=',I3)",
                                      {std::string("Newton"), maxit}));
    WriteOutputLine(recio::FormatLine(
        "('Convergence criteria: max|dB| ',D11.4,', dF/F=',D11.4,', g<H>g=',D11.4)",
        {O.parameter_tolerance, O.function_tolerance, O.gradient_tolerance}));
    WriteTraceLine("Begin main iterations for optimization.", 0, 0);
  }
  if (maxit <= 0) {
    WriteTraceLine("Maximum iterations specified as 0. Must assume 1.", 0, 0);
    WriteOutputLine("Maximum iterations specified as 0. Must assume 1.");
    maxit = 1;
  }
  const int slots = static_cast<int>(d.slot.size());
  Vec dstep(Z(K + 1), 0.0), astep(Z(slots), 0.0), work(Z(K + 1), 0.0), trace_g(Z(K + 4), 0.0);
  double F_prev = 0.0, F1 = 0.0, F2 = 0.0;
  const bool halve_steps = m.count_limit != FemCountLimit::kNone || m.zip || m.stratified ||
                           m.mean_frontier || m.variance_frontier;
  constexpr int kMostHalvings = 30;
  int halvings = 0;
  auto end_display = [&] {
    if (display) EndIterationDisplay();
  };
  auto failure_tail = [&](int status, double F) {
    end_display();
    if (m.quiet) return status;
    int err = 0;
    ReportErrorText(
        689,
        recio::FormatLine("('Exit from iterative procedure.',I5,' iterations completed.')",
                          {iterations}),
        err);
    if (show)
      WriteOutputLine(
          recio::FormatLine("('Function=',D18.11,', at entry,',D18.11,' at exit')", {F_entry, F}));
    SetResultScalar(kScalarExitcode, static_cast<double>(status));
    return status;
  };
  for (int it = 1; it <= maxit; ++it) {
    iterations = it;
    O.current_iteration = it;
    if (StopFlag.load() != 0) {
      int err = 0;
      ReportErrorText(688, "Iterations aborted by user request. Exit status=-1.", err);
      return failure_tail(-1, s.F);
    }
    const int code = ParameterOutOfRange(m, b);
    // The truncated-normal frontier's step that leaves the range is halved like a falling one.
    if (code != 0 && m.mean_frontier && it >= 2 && halvings < kMostHalvings) {
      ++halvings;
      HalveStep(b, a, dstep, astep);
      continue;
    }
    if (code != 0) {
      int err = 0;
      if (code != 141 || !m.quiet) ReportError(code, err);
      SetExitCode(ExitCode::kSettingUp);
      end_display();
      return 5;
    }
    // Their effects are first carried to their maximum given the common parameters.
    if (halve_steps) ConcentrateEffects(m, d, b, a, true);
    FemPass(m, d, b, a, s);
    // The limited, zero-inflated and on-site counts are not concave in the index everywhere: a
    // step that lowered the function is halved (at most 30 times in a row) before the next.
    if (halve_steps && it >= 2 && s.F < F_prev && halvings < kMostHalvings) {
      ++halvings;
      HalveStep(b, a, dstep, astep);
      continue;
    }
    halvings = 0;
    bool damped = false;
    const int status = InvertNewtonCurvature(m, s, O.output_level == 5, V, work, damped);
    if (status != 0 && (m.two_step() || m.mean_frontier || m.variance_frontier) && !m.quiet) {
      int err = 0;
      ReportError(143, err);
    }
    if (status != 0) {
      WriteTraceLine("Cannot invert Hessian at current values. Exit status=2.", 0, 0);
      WriteOutputLine("Cannot invert Hessian at current values. Exit status=2.");
      return failure_tail(2, s.F);
    }
    for (int i = 1; i <= K; ++i) {
      double v = 0.0;
      for (int j = 1; j <= K; ++j) v += V[Z(PackedIndex(i, j))] * s.g[Z(j)];
      dstep[Z(i)] = v;
    }
    double maxdb = 0.0;
    for (int i = 1; i <= K; ++i) maxdb = std::max(maxdb, std::fabs(dstep[Z(i)]));
    for (int j = 0; j < slots; ++j) {
      const double Hi = s.Hi[Z(j)];
      if (s.used[Z(j)] == 0 || std::fabs(Hi) < kSmallGroupCurvature) {
        astep[Z(j)] = 0.0;
        continue;
      }
      double v = s.Gi[Z(j)];
      const double* Si = s.Si.data() + Z(j) * Z(K);
      for (int k = 1; k <= K; ++k) v += Si[k - 1] * dstep[Z(k)];
      astep[Z(j)] = -v / Hi;
      maxdb = std::max(maxdb, std::fabs(astep[Z(j)]));
    }
    const double F = s.F;
    if (it == 1) F_entry = F;
    const double dFF = it == 1 ? 1.0 : std::fabs(F - F_prev) / std::max(std::fabs(F_prev), 1e-8);
    double gHg = 0.0;
    for (int i = 1; i <= K; ++i) gHg += s.g[Z(i)] * dstep[Z(i)];
    gHg = std::fabs(gHg);
    bool falling = false;
    if (it == 1) {
      F2 = F;
    } else if (it == 2) {
      F1 = F;
    } else {
      falling = F < F1 && F1 < F2;
      F2 = F1;
      F1 = F;
    }
    if (show) {
      WriteOutputLine(recio::FormatLine("('Iteration=',I4,', Function=',D15.6)", {it, F}));
      WriteOutputLine(recio::FormatLine("('Max|db|=',D11.4,', dF/F=',D11.4,', g<H>g=',D11.4)",
                                        {maxdb, dFF, gHg}));
      // The common parameters and their concentrated derivatives (listed from ;Output=2).
      std::copy(s.g.begin(), s.g.begin() + K + 1, trace_g.begin());
      TraceOptimizerIteration(b.data(), trace_g.data(), K, it, F);
    }
    if (!m.quiet) SendIterationRecord(3, it, "Newton", gHg, F, F_prev);
    if (falling) {
      if (!m.quiet) WriteOutputLine("Function decreasing 2 iterations in a row");
      break;
    }
    if (it >= 2 && !imputing && !damped &&
        (dFF < O.function_tolerance || gHg < O.gradient_tolerance ||
         maxdb < O.parameter_tolerance)) {
      if (!m.quiet) SendIterationRecord(6, it, "Newton", gHg, F, F_prev);
      end_display();
      if (m.quiet) return 0;
      WriteTraceLine("Normal exit from iterations. Exit status=0.", 0, 0);
      WriteOutputLine("Normal exit from iterations. Exit status=0.");
      return 0;
    }
    // The two-step models halve a step that would lower the function (or leave sigma out of
    // range) up to 30 times.
    double t = 1.0;
    if (m.two_step()) {
      FemPassSums trial;
      Vec bt(b), at(a);
      for (int halving = 0; halving < 30; ++halving, t *= 0.5) {
        for (int i = 1; i <= K; ++i) bt[Z(i)] = b[Z(i)] + t * dstep[Z(i)];
        for (int j = 0; j < slots; ++j) at[Z(j)] = a[Z(j)] + t * astep[Z(j)];
        if (m.selection && !(bt[Z(K - 1)] > 0.0)) continue;
        FemPass(m, d, bt, at, trial);
        if (std::isfinite(trial.F) && trial.F >= F) break;
      }
    }
    for (int i = 1; i <= K; ++i) b[Z(i)] += t * dstep[Z(i)];
    for (int j = 0; j < slots; ++j) a[Z(j)] += t * astep[Z(j)];
    F_prev = F;
  }
  if (!m.quiet) SendIterationRecord(5, iterations, "Newton", 0.0, s.F, F_prev);
  end_display();
  if (m.quiet) return 1;
  WriteTraceLine("Maximum iterations. Exit iterations with status=1.", 0, 0);
  WriteOutputLine("Maximum iterations. Exit iterations with status=1.");
  return 1;
}

// One pass from the loaded panel: the layout of the common parameters, the start values and
// the Newton iterations. False after a reported error (and, quietly, after a failed fit of a
// bootstrap replication); otherwise status holds the exit status of the iterations.
bool IteratePass(FemModel& m, FemData& d, PooledStartRecord& pooled, Vec& b, Vec& a, FemPassSums& s,
                 Vec& V, int& status) {
  // The layout of the common parameters.
  m.periods = m.time_variable > 0 ? std::max(d.Tmax - 1, 0) : 0;
  m.K0 = m.nreg + m.periods;
  if (m.ordered) {
    if (m.J < 2) return Fail(679, "ORDERED;FEM needs at least three outcomes 0,1,2.");
    m.nanc = m.J - 1;
  }
  if (m.grouped) {
    m.C = m.J;
    if (static_cast<int>(m.cuts.size()) - 1 != m.C - 1)
      return Fail(684, "GROUPED requires internal limit values with ;LIMITS=");
    m.limits.assign(Z(m.C + 2), 0.0);
    for (int j = 2; j <= m.C; ++j) m.limits[Z(j)] = m.cuts[Z(j - 1)];
    for (int j = 3; j <= m.C; ++j)
      if (!(m.limits[Z(j)] > m.limits[Z(j - 1)]))
        return Fail(684, "GROUPED requires internal limit values with ;LIMITS=");
    m.nanc = 1;
  }
  if (m.type == kFemNegbin || m.type == kFemZeroInflatedNegbin || m.stratified ||
      (m.survival && m.type != kFemExponentialSurvival) || m.type == kFemGamma ||
      m.type == kFemWeibull || m.type == kFemInverseGaussian || m.limited() || m.bivariate)
    m.nanc = 1;
  if (m.frontier || m.selection) m.nanc = 2;
  if (m.mean_frontier) m.nanc += static_cast<int>(m.second_list.size());
  if (m.variance_frontier) m.nanc = static_cast<int>(m.second_list.size()) + 1;
  m.K = m.K0 + m.nanc;
  if (m.K < 1 || (m.two_step() && m.K0 < 1))
    return NotAvailable(m, "no regressor that varies within the groups");
  if (m.K > kParameterLimit) {
    int err = 0;
    ReportError(215, err);
    return false;
  }
  // The compact slots of the estimable groups.
  d.slot_of_group.assign(Z(d.G), -1);
  for (int g = 0; g < d.G; ++g)
    if (d.estimable[Z(g)] != 0) {
      d.slot_of_group[Z(g)] = static_cast<int>(d.slot.size());
      d.slot.push_back(g);
    }
  if (d.slot.empty()) return Fail(679, "No group has a response that varies. Cannot fit FEM.");
  double c = 0.0;
  bool effects_given = false;
  if (!StartValues(m, d, b, c, pooled, effects_given)) return false;
  a.assign(d.slot.size(), c);
  if (m.count && !effects_given) StartCountEffects(m, d, b, a);
  if (m.frontier || m.two_step()) ConcentrateEffects(m, d, b, a);
  if (m.type == kFemInverseGaussian && !effects_given) StartInverseGaussianEffects(m, d, b, a);
  if (m.start_position != 0 && !effects_given &&
      (m.type == kFemExponential || m.type == kFemGamma || m.type == kFemWeibull))
    StartRateEffects(m, d, b, a);
  double F_entry = 0.0;
  int iterations = 0;
  status = Iterate(m, d, b, a, s, V, F_entry, iterations);
  return true;
}

// The first step's index h = g'w + a1(i) of every observation of the selection equation (NaN
// where it has none). A group whose selection outcomes do not vary has no finite effect: its
// index is put at +/-40, where the normal distribution is 0 or 1.
Vec FirstStepIndex(const FemModel& m1, const FemData& d1, const Vec& b, const Vec& a) {
  Vec h(d1.y.size(), std::nan(""));
  constexpr double kBound = 40.0;
  for (int g = 0; g < d1.G; ++g) {
    const int j = d1.slot_of_group[Z(g)];
    const bool ones = d1.ycount[Z(g)] > 0 && d1.ysum[Z(g)] > d1.ycount[Z(g)] - 0.5;
    for (int r = d1.start[Z(g)]; r < d1.start[Z(g + 1)]; ++r) {
      if (d1.usable[Z(r)] == 0) continue;
      if (j < 0) {
        h[Z(r)] = ones ? kBound : -kBound;
        continue;
      }
      double z = a[Z(j)];
      for (int k = 1; k <= m1.nreg; ++k) z += b[Z(k)] * d1.x[Z(r) * Z(m1.nreg) + Z(k - 1)];
      h[Z(r)] = std::clamp(z, -kBound, kBound);
    }
  }
  return h;
}

// The two-step models' reported parameters (slopes, sigma and rho of the selection model; the
// slopes and rho of the bivariate probit) at the internal b, and the Jacobian J (K x K by rows,
// 0-based) of that map.
Vec ReportedTwoStep(const FemModel& m, const Vec& b, Vec* J) {
  const int K = m.K;
  Vec r(b);
  if (J != nullptr) {
    J->assign(Z(K * K), 0.0);
    for (int k = 0; k < K; ++k) (*J)[Z(k * K + k)] = 1.0;
  }
  if (m.selection) {
    const double sigma = 1.0 / b[Z(K - 1)], q = b[Z(K)], S2 = 1.0 + q * q;
    for (int k = 1; k < K - 1; ++k) {
      r[Z(k)] = b[Z(k)] * sigma;
      if (J != nullptr) {
        (*J)[Z((k - 1) * K + k - 1)] = sigma;
        (*J)[Z((k - 1) * K + K - 2)] = -b[Z(k)] * sigma * sigma;
      }
    }
    r[Z(K - 1)] = sigma;
    r[Z(K)] = q / std::sqrt(S2);
    if (J != nullptr) {
      (*J)[Z((K - 2) * K + K - 2)] = -sigma * sigma;
      (*J)[Z((K - 1) * K + K - 1)] = 1.0 / (S2 * std::sqrt(S2));
    }
  } else {
    const double ec = std::exp(std::clamp(b[Z(K)], -40.0, 40.0));
    r[Z(K)] = (ec - 1.0) / (ec + 1.0);
    if (J != nullptr) (*J)[Z((K - 1) * K + K - 1)] = 2.0 * ec / ((ec + 1.0) * (ec + 1.0));
  }
  return r;
}

// A bootstrap replicate's deviation from the estimate, taken on the reported parameters (a
// replicate whose correlation runs towards +/-1 moves r or c without bound) and carried back to
// the internal ones through the estimate's Jacobian, which the report applies again: u with
// J u = reported(b_r) - reported(b_1) (1-based).
Vec BootstrapDeviation(const FemModel& m, const Vec& br, const Vec& b1) {
  const int K = m.K;
  Vec J;
  const Vec r1 = ReportedTwoStep(m, b1, &J);
  const Vec rr = ReportedTwoStep(m, br, nullptr);
  Vec delta(Z(K), 0.0), u;
  for (int k = 1; k <= K; ++k) delta[Z(k - 1)] = rr[Z(k)] - r1[Z(k)];
  Vec out(Z(K + 1), 0.0);
  if (!SolveSmallSystem(J, delta, K, u)) return out;
  for (int k = 1; k <= K; ++k) out[Z(k)] = u[Z(k - 1)];
  return out;
}

// One replication's two steps: the fixed-effects probit of the selection indicator, then the
// second step on its index (the estimate's when rep is 0, which alone reports the first step;
// a replication writes nothing, its start-value fits included). load_failed after a panel
// that could not be loaded (a reported error); done when both steps converged.
struct TwoStepPass {
  FemData d1, d2;
  Vec b2, a2, V2;
  FemPassSums s2;
  int status2 = 0;
  bool done = false, load_failed = false;
};

TwoStepPass RunTwoSteps(FemModel& m1, FemModel& m2, int rep) {
  TwoStepPass p;
  PooledStartRecord pooled;
  Vec b1, a1, V1;
  FemPassSums s1;
  int status1 = 0;
  const auto converged = [](int status) { return status == 0 || status == 1; };
  const RestoreOnExit mute(OutputSwitches.OutputSuppressed,
                           rep > 0 ? 1 : OutputSwitches.OutputSuppressed);
  m1.K = m1.K0 = m1.nanc = 0;
  if (!LoadPanel(m1, p.d1)) {
    p.load_failed = true;
    return p;
  }
  if (!IteratePass(m1, p.d1, pooled, b1, a1, s1, V1, status1) || !converged(status1)) return p;
  if (rep == 0) {
    // The kept variables belong to the second step: the probit's report keeps none.
    std::array<int, kKeepSlots + 1> kept{};
    for (int k = 1; k <= kKeepSlots; ++k) kept[Z(k)] = std::exchange(KeepSlot(k), 0);
    ReportFixedEffectsModel(m1, p.d1, b1, a1, V1, s1, status1);
    for (int k = 1; k <= kKeepSlots; ++k) KeepSlot(k) = kept[Z(k)];
  }
  m2.first_index = FirstStepIndex(m1, p.d1, b1, a1);
  m2.first_outcome = p.d1.y;
  m2.K = m2.K0 = m2.nanc = 0;
  if (!LoadPanel(m2, p.d2)) {
    p.load_failed = true;
    return p;
  }
  p.done = IteratePass(m2, p.d2, pooled, p.b2, p.a2, p.s2, p.V2, p.status2) && converged(p.status2);
  return p;
}

// The selection model and the selected bivariate probit: the fixed-effects probit of the
// selection indicator on the second list, then the second step with its index; with bootstrap
// replications both steps again on groups drawn with replacement (up to ten attempts each),
// the covariance being the spread of the replicates about the estimate.
void FitTwoStepModel(FemModel& m2) {
  FemModel m1 = m2;
  m1.type = kFemProbit;
  m1.binary = true;
  m1.selection = m1.bivariate = false;
  m1.verb = "PROBIT";
  m1.start_position = 0;
  m1.y = m2.d;
  m1.reg = m2.first_reg;
  m1.nreg = static_cast<int>(m1.reg.size());
  m1.cluster = false;
  const int R = m2.bootstraps;
  Vec b_est, a_est, V_est, sum;
  FemData d_est;
  FemPassSums s_est;
  int status_est = 0, groups = 0;
  constexpr int kAttempts = 10;
  // A replicate's deviation from the estimate into the sums of squares.
  auto add_replicate = [&](const Vec& b2) {
    const Vec u = BootstrapDeviation(m2, b2, b_est);
    for (int i = 1; i <= m2.K; ++i)
      for (int j = 1; j <= m2.K; ++j) sum[Z((i - 1) * m2.K + j)] += u[Z(i)] * u[Z(j)];
  };
  for (int rep = 0; rep <= R; ++rep) {
    for (int attempt = 1;; ++attempt) {
      m1.quiet = m2.quiet = rep > 0;
      if (rep > 0) {
        m1.draws.assign(Z(groups), 0.0);
        for (int i = 0; i < groups; ++i) {
          const int g = std::min(static_cast<int>(groups * DrawUniform()), groups - 1);
          m1.draws[Z(g)] += 1.0;
        }
        m2.draws = m1.draws;
      }
      TwoStepPass p = RunTwoSteps(m1, m2, rep);
      if (p.load_failed) return;
      if (p.done) {
        if (rep == 0) {
          b_est = p.b2;
          a_est = p.a2;
          V_est = p.V2;
          s_est = p.s2;
          d_est = std::move(p.d2);
          status_est = p.status2;
          groups = p.d1.G;
          sum.assign(Z(m2.K * m2.K + 1), 0.0);
        } else {
          add_replicate(p.b2);
          WriteOutputLine(
              recio::FormatLine("('Completed',I3,' bootstrap replications of',I3,'.')", {rep, R}));
        }
        break;
      }
      // The estimate itself has failed and said why; a replication is drawn again.
      if (rep == 0) return;
      if (attempt < kAttempts) {
        WriteOutputLine(recio::FormatLine(
            "('Bootstrap rep.',I3,', attempt',I3,' failed. Continuing.')", {rep + 1, attempt}));
        continue;
      }
      int err = 0;
      ReportErrorText(689, "10 tries, unable to complete bootstrap estimation", err);
      SetExitCode(ExitCode::kSingularMatrix);
      return;
    }
  }
  m2.draws.clear();
  m2.quiet = false;
  if (R > 0) {
    // The covariance of the R replicates about the estimate (packed). Groups are drawn whole,
    // so it is already robust to correlation within them: no cluster correction on top.
    m2.cluster = false;
    const int K = m2.K;
    V_est.assign(Z(K * (K + 1) / 2 + 1), 0.0);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= i; ++j) V_est[Z(PackedIndex(i, j))] = sum[Z((i - 1) * K + j)] / R;
  }
  ReportFixedEffectsModel(m2, d_est, b_est, a_est, V_est, s_est, status_est);
}

}  // namespace

// The separation check of the binary, ordered and count models after their report, over the
// usable rows of the estimable groups; the group effects are the location. A count model is
// checked for a regressor that sets zeros apart (the Poisson and NB2 without limits or
// inflation), a binary or ordered one also for a certain fit.
void WarnOfFixedEffectsSeparation(const FemModel& m, const FemData& d, const Vec& Vp,
                                  const FemPassSums& s, int status) {
  const bool counts = (m.type == kFemPoisson || m.type == kFemNegbin) && !m.zip &&
                      !m.zero_truncated && !m.stratified && m.count_limit == FemCountLimit::kNone;
  if (!((m.binary && !d.fractional) || m.ordered || counts) || m.nreg < 1) return;
  const int N = static_cast<int>(d.y.size());
  std::vector<int> outcome(Z(N), 0), regressor{0}, group(Z(N), -1);
  std::vector<double> used(Z(N), 0.0);
  for (int v : m.reg) regressor.push_back(v);
  for (int g = 0; g < d.G; ++g) {
    if (d.estimable[Z(g)] == 0) continue;
    for (int i = d.start[Z(g)]; i < d.start[Z(g + 1)]; ++i) {
      if (d.usable[Z(i)] == 0) continue;
      used[Z(i)] = 1.0;
      group[Z(i)] = g;
      const double y = d.y[Z(i)];
      outcome[Z(i)] = counts     ? (y > 0.0 ? 1 : 0)
                      : m.binary ? (y > 0.5 ? 1 : 0)
                                 : std::clamp(static_cast<int>(std::round(y)), 0, m.J);
    }
  }
  Vec variances(Z(m.K + 1), 0.0);
  for (int k = 1; k <= m.K; ++k) variances[Z(k)] = Vp[Z(PackedIndex(k, k))];
  ChoiceFitCheck f;
  f.N = N;
  f.K = m.nreg;
  f.stride = m.nreg;
  f.x = d.x.data();
  f.outcome = outcome;
  f.w = used;
  f.J = counts ? 2 : m.ordered ? m.J + 1 : 2;
  f.ordering = counts ? OutcomeOrdering::kCounts : OutcomeOrdering::kOrdered;
  f.regressor = regressor;
  f.location = true;
  f.group = group;
  f.n = m.K;
  f.variances = variances;
  f.converged = status == 0;
  if (!counts && m.wv <= 1) f.log_likelihood = s.F;
  WarnOfSeparation(f);
}

void FitFixedEffectsModel() {
  FemModel m;
  if (!SetUpModel(m)) return;
  // Under SKIP the pre-scan's deletion would break the panel into groups of the wrong rows: the
  // pass starts again from the command's own sample and passes over the missing rows itself.
  RestoreRowsSkippedByPrescan();
  ToleranceGuard guard;
  if (m.two_step()) {
    FitTwoStepModel(m);
    return;
  }
  FemData d;
  if (!LoadPanel(m, d)) return;
  if (m.linear) {
    FitLinearFixedEffects(m, d);
    return;
  }
  Vec b, a, V;
  PooledStartRecord pooled;
  FemPassSums s;
  int status = 0;
  if (!IteratePass(m, d, pooled, b, a, s, V, status)) return;
  // The half-normal frontier that breaks down goes on by the method of moments.
  if (m.frontier && !m.exponential && !m.mean_frontier && !m.variance_frontier &&
      (status == 2 || status == 5)) {
    BreakDownToMoments(m, b);
    return;
  }
  if (status != 0 && status != 1) return;
  ReportFixedEffectsModel(m, d, b, a, V, s, status);
  WarnOfFixedEffectsSeparation(m, d, V, s, status);
  if (m.ordered || m.grouped) KeepPooledStart(pooled);
}

}  // namespace tbk
