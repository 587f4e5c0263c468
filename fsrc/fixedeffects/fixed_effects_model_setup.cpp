// The unconditional fixed-effects estimator, set-up stage: the model the driver hands over read
// into the estimator's settings, and the panel loaded with its groups checked.
#include "fsrc/estimation/records/family_handovers.h"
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
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/fixedeffects/fem_limited_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_model_internal.h"
#include "fsrc/fixedeffects/fixed_effects_panel_scan.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace fixed_effects_model_internal;

namespace {

// ;Cluster= on a model that takes no cluster correction: a warning, and the estimation goes on
// without it.
void DropClusterCorrection() {
  int err = 0;
  ReportErrorText(474, "Cluster correction is not supported for this model", err);
  ClusterSampleSpecRecord::cluster() = 0;
}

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
  if (ClusterSampleSpecRecord::cluster() != 0) DropClusterCorrection();
  return true;
}

// The selection and selected bivariate probit models: ;Lhs=y,d with the selection equation's
// regressors in the second list; ;Nbt=R bootstrap replications of both steps (20 for 0 or
// less, none for 1: the probit is taken as known). False after a reported error.
bool SetUpTwoStepModel(FemModel& m) {
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count != 2 || L.instrument_count < 1)
    return RefuseWithText(734, "Check setup for fixed effect SELECT model.");
  m.d = L.entry[Z(2)];
  for (int i = 1; i <= L.instrument_count; ++i) {
    const int v = L.entry[Z(L.lhs_count + L.rhs_count + i)];
    if (v != 1) m.first_reg.push_back(v);
  }
  if (m.first_reg.empty()) return RefuseWithText(734, "Check setup for fixed effect SELECT model.");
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
  if (m.bivariate && ClusterSampleSpecRecord::cluster() != 0) DropClusterCorrection();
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
  if (S.limits_entries != 1)
    return RefuseWithText(802, "You must provide ;TRIALS=spec. for binomial model.");
  if (S.limit_variable[At(1)] > 1) {
    m.trials_variable = S.limit_variable[At(1)];
    return true;
  }
  m.trials = std::trunc(S.limit_value[At(1)]);
  if (!(m.trials > 0.0))
    return RefuseWithText(802, "Fixed number of trials must be a positive integer");
  return true;
}

}  // namespace

namespace fixed_effects_model_internal {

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
      if (v <= 1) return RefuseWithText(687, "Your TIME variable was not found: ;Time=" + name);
      m.time_variable = v;
    }
  }
  // Requests this estimator does not carry out.
  if (FindShortSubcommand("RST") || FindShortSubcommand("CML"))
    return RefuseWithText(685, "This estimator does not allow ;RST or ;CML.");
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

}  // namespace fixed_effects_model_internal

namespace {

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

}  // namespace

namespace fixed_effects_model_internal {

// The panel: rows, groups, the value tests, estimability and the regressor check. False after
// a reported error (EXITCODE 5).
bool LoadPanel(FemModel& m, FemData& d) {
  const int N = DataAreaShape.SampleCount;
  const int T = PanelSetup.period_word;
  SetExitCode(ExitCode::kSettingUp);
  if (T == 0) return RefuseWithText(676, "Fixed effects model requires ;PDS=spec.");
  if (T > 0) {
    if (!FixedGroupSizeFits(N, T)) return false;
    if (N / T > kFemGroupLimit)
      return RefuseWithText(690, "Fixed effects estimator is limited to 100,000 groups.");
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
        if (!CountedGroupSizeFits(size, k, before)) {
          good = false;
          return false;
        }
        if (before >= kFemGroupLimit) {
          good = RefuseWithText(690, "Fixed effects estimator is limited to 100,000 groups.");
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
      good = RefuseWithText(679, "Invalid values for exposure variable for count model");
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
        good = RefuseWithText(679, fault);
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
        return RefuseWithText(687, "Your TIME variable exceeds maximum period from PDS.");
  double wsum = 0.0;
  for (double w : d.weight) wsum += w;
  d.weight_scale = m.wv > 1 && wsum > 0.0 ? G / wsum : 1.0;
  m.J = highest;
  // Regressors that do not vary within the groups.
  if (K > 0 && FamilyHandovers.linear_model.check_panel_for_fixed_effects != nullptr) {
    std::vector<int> regs(1, 0), failing(Z(K + 1), 0);
    for (int v : m.reg)
      if (v != 1) regs.push_back(v);  // the variance-list frontier's constant
    const int n = static_cast<int>(regs.size()) - 1;
    int flag = n > 0 ? 1 : 0, nfailing = 0;
    if (n > 0)
      FamilyHandovers.linear_model.check_panel_for_fixed_effects(regs.data(), n, T, flag,
                                                                 failing.data(), nfailing);
    if (flag != 0) return RefuseWithText(630, "Cannot fit FEM with time invariant variables.");
  }
  return true;
}

}  // namespace fixed_effects_model_internal

}  // namespace tbk
