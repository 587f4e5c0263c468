// The estimation of the random-parameters forms after the driver's set-up (see
// random_parameters_model.h): the individuals' data, start values from the base model's own
// fit, the map of fixed values and ties, the optimiser under code 30, the curvature at the
// estimates and the results.
#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_limits.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/limited/time_varying_frontier_fit.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_csn.h"
#include "fsrc/mixed/random_parameters_frontier_management.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/mixed/random_parameters_frontier_truncated.h"
#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/mixed/random_parameters_misreporting.h"
#include "fsrc/mixed/random_parameters_multinomial.h"
#include "fsrc/mixed/random_parameters_selection.h"
#include "fsrc/mixed/random_parameters_two_part.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr double kLogTwoPi = 1.8378770664093453;
constexpr int kStartCount = 32;
constexpr int kBadCountLimit = 39;
constexpr int kNotOnSite = 793;
constexpr int kZeroSlot = 50;  // the map's value slot of 0.0
// An outcome strictly between these marks makes a binary model's data fractional.
constexpr double kFractionLow = 0.0001;
constexpr double kFractionHigh = 0.999;
constexpr double kInfiniteRegressionLimit = 1e20;
constexpr int kNotLogDuration = 275;
constexpr int kGroupedLimits = 699;
constexpr int kNoGroupedModel = 700;
constexpr int kGroupedCell = 49;
constexpr int kGroupedLimitsOrder = 652;
constexpr double kLogDurationBound = 15.0;
// The scales start away from zero: at zero every draw gives the same likelihood and the
// gradient of a scale vanishes with the mean of the draws.
constexpr double kScaleStart = 0.1;

// The density of the base model; false when this version does not estimate it.
bool DensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form) {
  const BaseTypeSwitches& s = M.sw;
  form = PeriodDensityForm{};
  if (M.type == 0 && s.probit) {
    form.density = PeriodDensity::kProbit;
  } else if (s.arctangent) {
    form.density = PeriodDensity::kArcTangent;
  } else if (s.logit && M.binary_logit) {
    form.density = PeriodDensity::kLogit;
  } else if (s.cloglog) {
    form.density = PeriodDensity::kCompLogLog;
  } else if (s.gompertz) {
    form.density = PeriodDensity::kGompertz;
  } else if (M.type == 2 && s.poisson) {
    form.density = PeriodDensity::kPoisson;
    form.truncated = FindShortSubcommand("TNB");
  } else if (M.type == 10 && s.negbin) {
    form.density = PeriodDensity::kNegativeBinomial;
    form.stratified = s.stratification;
  } else if (IsFrontierTimeVarying(M)) {
    form.density = PeriodDensity::kFrontierHalfNormal;
    form.frontier_sign = M.sign;
    form.frontier_time_varying = true;
    form.tv_mean = static_cast<int>(M.tv_mean.size());
    form.tv_decay = static_cast<int>(M.tv_decay.size());
  } else if (IsFrontierHalfNormalOrExponential(M) || IsFrontierClosedSkewNormal(M) ||
             IsFrontierFixedManagement(M) || IsFrontierCommonEffect(M)) {
    form.density = PeriodDensity::kFrontierHalfNormal;
    form.frontier_sign = M.sign;
    form.frontier_exponential = M.frontier_form == 4;
    form.frontier_skew = IsFrontierClosedSkewNormal(M);
    form.skew_symmetric = form.frontier_skew ? static_cast<int>(M.hf1.size()) : 0;
    form.skew_one_sided = form.frontier_skew ? static_cast<int>(M.hf2.size()) : 0;
    form.frontier_management = IsFrontierFixedManagement(M);
    form.management_means = FixedManagementMeans(M);
    form.frontier_mean = M.latent_class != 0 && IsFrontierTruncationMean(M);
  } else if (IsFrontierRayleigh(M)) {
    form.density = PeriodDensity::kRayleighFrontier;
    form.frontier_sign = M.sign;
  } else if (IsTruncatedFrontierForm(M)) {
    form.density = PeriodDensity::kTruncatedFrontier;
    form.frontier_sign = M.sign;
  } else if (M.type == 6 && s.linear && M.linear_frontier != 0) {
    form.density = M.linear_frontier == kStudentFrontierForm ? PeriodDensity::kStudentFrontier
                                                             : PeriodDensity::kLogisticFrontier;
  } else if (M.type == 6 && s.linear && !s.frontier_like) {
    form.density = PeriodDensity::kLinear;
  } else if (M.type == 3) {
    form.density = s.truncation ? PeriodDensity::kTruncation : PeriodDensity::kTobit;
  } else if (M.type == 19 && s.grouped) {
    form.density = PeriodDensity::kGrouped;
  } else if (s.survival) {
    form.density = PeriodDensity::kSurvival;
    form.survival = s.weibull_survival     ? SurvivalDensityType::kWeibull
                    : s.lognormal_survival ? SurvivalDensityType::kLognormal
                                           : SurvivalDensityType::kLoglogistic;
    // ;Select: the held probit's selection with the random constant's draw.
    if (FindShortSubcommand("SEL")) {
      form.density = PeriodDensity::kSurvivalSelection;
      form.held = static_cast<int>(HeldSelectionVariables().size()) - 1;
    }
  } else if (s.negbin_x) {
    form.density = PeriodDensity::kNegbinX;
  } else if (M.type == 16 && s.ordered && !s.sah) {
    form.density = PeriodDensity::kOrdered;
    const int word = ModelCommandSwitches.form(3);
    if (word == 4 || word < 0) return false;
    form.link = word >= 5 ? OrderedDensityLink::kGompertz : static_cast<OrderedDensityLink>(word);
  } else if (MisreportingDensityOf(M, form)) {
  } else if (M.type == 17 && s.selection) {
    form.density = PeriodDensity::kSelection;
  } else if (M.type == 21 && s.re_selection) {
    form.density = PeriodDensity::kSelectionEffects;
  } else if (s.multinomial && (ModelVariableList.instrument_count == 0 || s.dynamic_logit) &&
             M.layout.NZ == 0 && M.layout.NH == 0) {
    // The multinomial logit with random effects, static or dynamic.
    form.density = PeriodDensity::kMultinomialLogit;
    form.outcomes = M.logit_outcomes;
    form.dynamic = s.dynamic_logit;
  } else if (!BivariateProbitDensityOf(M, form) && !CountRegimeDensityOf(M, form) &&
             !LoglinearDensityOf(M, form) && !TwoPartDensityOf(M, form)) {
    return false;
  }
  return true;
}

// The Poisson's limits (;Limit=value or variable, or a censoring indicator as the second
// LHS name): censoring as the count command reads it. A limit below 1 censors every count.
bool ReadPoissonLimits(const RandomParametersModelRecord& M, CountLimitKeys& keys) {
  const ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  keys = CountLimitKeys{};
  const int lhs = M.second_dependent > 0 ? 2 : 1;
  ReadCountLimitKeys(false, sw.limits_entries, sw.limit_value[At(1)], sw.limit_variable[At(1)],
                     false, lhs, M.dependent, M.second_dependent, keys);
  if (keys.censored != 0 && keys.variable == 0 && keys.value < 1.0) {
    int err = 0;
    ReportError(kBadCountLimit, err);
    return false;
  }
  return true;
}

// The censored and truncated regressions' limits as TOBIT and TRUNCATION read them: from
// below at zero unless ;Upper (from above) or ;Limits= (one value: the lower limit, or the
// upper one with ;Upper; two: both) say otherwise; a limit given as a variable is its value in
// each period. With ;Upper the model is estimated for -y censored from below (sign -1).
struct RegressionLimits {
  bool active = false;
  double sign = 1.0;
  double L = 0.0, U = kInfiniteRegressionLimit;
  int lower_variable = 1, upper_variable = 1;
};

RegressionLimits ReadRegressionLimits() {
  const ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  RegressionLimits r;
  r.active = true;
  const bool upper = FindShortSubcommand("UPP");
  r.L = upper ? -kInfiniteRegressionLimit : 0.0;
  r.U = upper ? 0.0 : kInfiniteRegressionLimit;
  if (sw.limits_entries == 1) {
    (upper ? r.U : r.L) = sw.limit_value[At(1)];
    (upper ? r.upper_variable : r.lower_variable) = sw.limit_variable[At(1)];
  } else if (sw.limits_entries >= 2) {
    r.L = sw.limit_value[At(1)];
    r.lower_variable = sw.limit_variable[At(1)];
    r.U = sw.limit_value[At(2)];
    r.upper_variable = sw.limit_variable[At(2)];
  }
  r.sign = upper ? -1.0 : 1.0;
  return r;
}

// GROUPED's internal limits (;Limits=): each a number or a variable; the cells 1..M+1 lie
// between them, the outer ones open.
struct GroupedCells {
  int M = 0;
  std::vector<double> value;
  std::vector<int> variable;
};

bool ReadGroupedCells(GroupedCells& g) {
  const ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  g.M = sw.cut_point_entries;
  if (g.M < 1)
    return RefuseWithText(kGroupedLimits, "GROUPED requires internal limit values with ;LIMITS=");
  for (int i = 1; i <= g.M; ++i) {
    g.value.push_back(sw.cut_value[At(i)]);
    g.variable.push_back(sw.cut_variable[At(i)]);
  }
  return true;
}

// V := V A V (V the packed inverse of the outer products, A the packed sum of the weighted
// squared outer products), formed in the estimation scale; the reported parameterisation then
// carries it as it carries V.
void RobustSandwich(int n, const Vec& A, Vec& V) {
  auto at = [](const Vec& p, int i, int j) { return p[Z(PackedIndex(i, j))]; };
  Vec VA(Z(n * n), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += at(V, i, k) * at(A, k, j);
      VA[Z((i - 1) * n + j - 1)] = s;
    }
  Vec out(V.size(), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += VA[Z((i - 1) * n + k - 1)] * at(V, k, j);
      out[Z(PackedIndex(i, j))] = s;
    }
  V = out;
}

}  // namespace

RandomParametersLastRunRecord RandomParametersLastRun;

bool RandomParametersFormIsBuilt(const RandomParametersModelRecord& M) {
  PeriodDensityForm form;
  return M.latent_class == 0 && DensityOf(M, form);
}

bool BaseModelDensityIsBuilt(const RandomParametersModelRecord& M) {
  PeriodDensityForm form;
  return DensityOf(M, form);
}

namespace {

// The limits of a period of the censored, truncated and grouped regressions and the survival
// model's failure indicator, appended to S: 1 when the period enters, 0 when it does not (a
// truncated regression's period outside its limits), -1 after a reported error. X holds the
// period's values (y first); the limit variables sit at range_at and cells_at, the failure
// indicator at failure_at (-1: not the survival model).
int PeriodLimits(const RegressionLimits& range, bool truncation, int range_at,
                 const GroupedCells& cells, int cells_at, int failure_at, const double* X,
                 RandomParametersSample& S) {
  if (range.active) {
    // As TOBIT forms them: the value times the variable (ONE for a number); with ;Upper the
    // model of -y, censored from below at -U.
    double L = X[range_at] * range.L;
    double U = X[range_at + 1] * range.U;
    if (range.sign < 0.0) {
      const double low = -U;
      U = -L;
      L = low;
    }
    const double y = range.sign * X[0];
    if (truncation && !(y > L && y < U)) return 0;
    S.lower.push_back(L);
    S.upper.push_back(U);
  }
  int err = 0;
  if (cells.M > 0) {
    // The observed cell 1..M+1 and its limits (table 0..M+1 framed by +-1e20).
    const double y = X[0];
    if (!(y >= 1.0 && y < cells.M + 2.0)) {
      ReportError(kGroupedCell, err);
      return -1;
    }
    std::vector<double> table(Z(cells.M + 2), 0.0);
    table[0] = -kInfiniteRegressionLimit;
    table[Z(cells.M + 1)] = kInfiniteRegressionLimit;
    for (int i = 1; i <= cells.M; ++i)
      table[Z(i)] = cells.variable[Z(i - 1)] > 1 ? X[cells_at + i - 1] : cells.value[Z(i - 1)];
    for (int i = 1; i <= cells.M + 1; ++i)
      if (!(table[Z(i)] > table[Z(i - 1)])) {
        ReportErrorText(kGroupedLimitsOrder, "GROUPED: the limits must increase.", err);
        return -1;
      }
    const int j = static_cast<int>(y);
    S.lower.push_back(table[Z(j - 1)]);
    S.upper.push_back(table[Z(j)]);
  }
  if (failure_at >= 0) {
    // The outcome is the log duration, as the survival model reads it: a value too large to
    // be one ends the command.
    if (std::fabs(X[0]) > kLogDurationBound) {
      ReportError(kNotLogDuration, err);
      return -1;
    }
    S.failure.push_back(X[failure_at] > 0.5 ? 1.0 : 0.0);
  }
  return 1;
}

// The sample's per-period and per-individual arrays, emptied before a load.
void ClearLoadedPeriods(RandomParametersSample& S) {
  S.first.assign(1, 0);
  for (std::vector<double>* v : {&S.y, &S.x, &S.z, &S.h, &S.w, &S.lower, &S.upper, &S.failure,
                                 &S.y2, &S.held_values, &S.probit_score, &S.regime})
    v->clear();
  for (std::vector<int>* v : {&S.ordinal, &S.effect_code, &S.effect_of, &S.censor, &S.bound})
    v->clear();
  S.held_cross = S.form.density == PeriodDensity::kSelection
                     ? static_cast<int>(HeldSelectionVariables().size()) - 1
                     : 0;
}

// The individuals: the sample's rows (with those the listwise deletion took out, as missing
// periods) in the panel's groups; a period with a missing value is left out.
// The rows of the sample; the dynamic multinomial logit also reads the rows that the missing
// lagged choices of a first period took out of the sample: it decides on them itself.
std::vector<int> RowsToLoad(bool dynamic, const std::vector<int>& deleted) {
  std::vector<int> rows = SampleRows(DataAreaShape.SampleCount);
  if (!dynamic) return rows;
  rows.insert(rows.end(), deleted.begin(), deleted.end());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Whether a value of X[from..width-1] (y, the weight, then the regressors from X[2]) is missing;
// in the dynamic multinomial logit's first period the lagged choices are not read.
bool PeriodIsMissing(const RandomParametersModelRecord& M, const double* X, int from, int width,
                     bool initial) {
  const int KX = static_cast<int>(M.regressors.size());
  for (int c = from; c < width; ++c) {
    const bool unread = initial && c >= 2 && c < 2 + KX && M.lagged[Z(c - 2)] != 0;
    if (IsMissingValue(X[c]) && !unread) return true;
  }
  return false;
}

// The first period's lagged choices (x: its KX regressors) are 0.
void ClearLaggedChoices(const RandomParametersModelRecord& M, double* x) {
  for (std::size_t k = 0; k < M.lagged.size(); ++k)
    if (M.lagged[k] != 0) x[k] = 0.0;
}

bool LoadIndividuals(const RandomParametersModelRecord& M, const CountLimitKeys& limits,
                     const RegressionLimits& range, const GroupedCells& cells,
                     RandomParametersSample& S) {
  const ModelVariableListRecord& L = ModelVariableList;
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, NZ = Y.NZ, NH = Y.NH;
  const int wv = L.weight_variable;
  const double scale = L.WeightScale();
  std::vector<int> list = {M.dependent, wv > 1 ? wv : 1};
  list.insert(list.end(), M.regressors.begin(), M.regressors.end());
  list.insert(list.end(), M.means_list.begin(), M.means_list.end());
  list.insert(list.end(), M.variance_list.begin(), M.variance_list.end());
  // The grouped random effects' variables: a period where one is missing is left out.
  const RandomEffectGroups& groups = M.groups;
  const int names = Y.NRE > 0 ? static_cast<int>(groups.names.size()) : 0;
  const int effects_at = static_cast<int>(list.size());
  for (int n = 0; n < names; ++n) list.push_back(groups.names[Z(n)]);
  // The censored Poisson's limit and indicator variables (a period missing one is left out).
  const bool censored = limits.censored != 0;
  const int limits_at = static_cast<int>(list.size());
  if (censored) {
    list.push_back(limits.variable > 1 ? limits.variable : 1);
    list.push_back(limits.indicatorVariable > 1 ? limits.indicatorVariable : 1);
  }
  // The regressions' limit variables.
  const int range_at = static_cast<int>(list.size());
  if (range.active) {
    list.push_back(range.lower_variable > 1 ? range.lower_variable : 1);
    list.push_back(range.upper_variable > 1 ? range.upper_variable : 1);
  }
  const bool truncation = S.form.density == PeriodDensity::kTruncation;
  // The survival model: the failure indicator (the second LHS name; none: every duration a
  // failure).
  const bool survsel = S.form.density == PeriodDensity::kSurvivalSelection;
  const bool survival = S.form.density == PeriodDensity::kSurvival || survsel;
  const int failure_at = static_cast<int>(list.size());
  if (survival) list.push_back(M.second_dependent > 1 ? M.second_dependent : 1);
  // The grouped regression's limit variables.
  const int cells_at = static_cast<int>(list.size());
  for (int i = 0; i < cells.M; ++i) list.push_back(std::max(cells.variable[Z(i)], 1));
  // The second outcome of the bivariate probit and its selection form.
  const bool two_part = IsTwoPartDensity(S.form.density);
  const bool second = (IsBivariateProbitDensity(S.form.density) &&
                       S.form.density != PeriodDensity::kPartialObservability) ||
                      two_part;
  const int second_at = static_cast<int>(list.size());
  if (second) list.push_back(M.second_dependent);
  // The selection model with random effects: the held probit's indicator (the outcome may be
  // missing where it is 0).
  const bool effects = S.form.density == PeriodDensity::kSelectionEffects;
  const int indicator_at = static_cast<int>(list.size());
  if (effects) list.push_back(HeldSelectionVariables().front());
  // The selection model: the held probit's indicator and regressors.
  const bool selection = S.form.density == PeriodDensity::kSelection;
  const int held_at = static_cast<int>(list.size());
  if (selection || survsel)
    for (const int v : HeldSelectionVariables()) list.push_back(v);
  // The regime equation of the zero-inflated and hurdle counts.
  const int regime_at = static_cast<int>(list.size());
  const int K2 = static_cast<int>(M.regime_list.size());
  list.insert(list.end(), M.regime_list.begin(), M.regime_list.end());
  // The binomial regression's trials variable.
  const bool loglinear = S.form.density == PeriodDensity::kLoglinear;
  const int trials_at = static_cast<int>(list.size());
  if (loglinear && S.form.trials_variable > 0) list.push_back(S.form.trials_variable);
  // The closed skew normal's scale variables (a period missing one is left out).
  if (S.form.frontier_skew)
    for (const std::vector<int>* v : {&M.hf1, &M.hf2})
      list.insert(list.end(), v->begin(), v->end());
  const int width = static_cast<int>(list.size());
  const bool dynamic = S.form.dynamic;
  const std::vector<int> rows = RowsToLoad(dynamic, M.listwise_deleted_rows);
  const int N = static_cast<int>(rows.size());
  Vec values(Z(N) * Z(width), 0.0);
  FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
    std::copy(X, X + width, values.begin() + static_cast<std::ptrdiff_t>(Z(i) * Z(width)));
  });
  // All rows in order, kept (their place in values) or deleted (-1).
  std::vector<std::pair<int, int>> all;
  for (int i = 0; i < N; ++i) all.emplace_back(rows[Z(i)], i);
  for (const int r : M.listwise_deleted_rows)
    if (!dynamic) all.emplace_back(r, -1);
  std::sort(all.begin(), all.end());
  const int total = static_cast<int>(all.size());
  const int panel = L.periods_word;
  ClearLoadedPeriods(S);
  for (int n = 0; n < names; ++n) S.effect_of.push_back(groups.effect[Z(n)]);
  S.skipped = 0;
  int at = 0;
  while (at < total) {
    int size = panel;
    if (panel <= 0) {
      const double v = FetchDataCell(all[Z(at)].first, -panel - 1);
      if (!(v >= 1.0) || v > static_cast<double>(total - at)) return false;
      size = static_cast<int>(v);
    } else {
      size = std::min(size, total - at);
    }
    bool first_kept = true;
    double weight = 1.0;
    std::vector<double> zi(Z(NZ), 0.0), hi(Z(NH), 0.0);
    // The selection model: the held probit's score over the individual's rows.
    std::vector<double> probit(Z(S.held_cross), 0.0);
    for (int r = at; r < at + size; ++r) {
      const int i = all[Z(r)].second;
      if (i < 0) continue;
      const double* X = values.data() + Z(i) * Z(width);
      if (selection) AddHeldProbitScore(X + held_at, probit);
      // The outcome of an unselected period is not seen (it may be missing).
      const bool unselected = (effects && !(X[indicator_at] >= 0.5)) ||
                              ((S.form.density == PeriodDensity::kBivariateSelection || two_part) &&
                               std::trunc(X[second_at]) != 1.0) ||
                              (survsel && !(X[held_at] >= 0.5));
      // The dynamic multinomial logit's first period has no lagged choices: they are not read.
      const bool initial = dynamic && first_kept;
      if (PeriodIsMissing(M, X, unselected ? 1 : 0, width, initial)) continue;
      // The selection model keeps the selected periods only.
      if (selection && !(X[held_at] >= 0.5)) continue;
      // The regressions' limits, the grouped cells and the survival indicator.
      const int kept = PeriodLimits(range, truncation, range_at, cells, cells_at,
                                    survival && !unselected ? failure_at : -1, X, S);
      if (survival && unselected) S.failure.push_back(0.0);
      if (kept < 0) {
        S.N = -1;  // reported
        return false;
      }
      if (kept == 0) continue;
      if (loglinear && LoglinearPeriodData(S.form, X, trials_at, S) < 0) {
        S.N = -1;  // reported
        return false;
      }
      // An on-site sample counts every visitor at least once.
      if (S.form.stratified && !(X[0] >= 1.0)) {
        RefuseWithText(kNotOnSite, "In truncation/endogenous model, y must be > 0.");
        S.N = -1;
        return false;
      }
      S.y.push_back(unselected ? 0.0 : range.active ? range.sign * X[0] : X[0]);
      S.ordinal.push_back(i + 1);
      if (second) S.y2.push_back(X[second_at]);
      if (selection) {
        S.y2.push_back(HeldSelectionIndex(X + held_at));
        S.held_values.insert(S.held_values.end(), X + held_at + 1, X + held_at + 1 + S.held_cross);
      }
      if (survsel) {
        S.y2.push_back(unselected ? 0.0 : 1.0);
        S.held_values.insert(S.held_values.end(), X + held_at + 1, X + held_at + 1 + S.form.held);
      }
      if (effects) S.y2.push_back(unselected ? 0.0 : 1.0);
      if (censored) {
        // As the count command loads it: the limit (and direction) of the period; a count at
        // or beyond its limit is censored.
        CountObservationLimit o{limits.value, 1, limits.direction, 0};
        LoadCountObservationLimit(limits, X[limits_at], X[limits_at + 1], o);
        const double y = std::round(X[0]);
        const bool at_limit = o.direction == 1 ? y >= o.limit : y <= o.limit;
        S.censor.push_back(at_limit ? (o.direction == 1 ? 2 : 1) : 0);
        S.bound.push_back(o.integer);
      }
      S.x.insert(S.x.end(), X + 2, X + 2 + KX);
      if (initial) ClearLaggedChoices(M, S.x.data() + S.x.size() - Z(KX));
      S.regime.insert(S.regime.end(), X + regime_at, X + regime_at + K2);
      for (int n = 0; n < names; ++n) {
        const auto value = static_cast<std::size_t>(std::lround(X[effects_at + n]));
        const std::vector<int>& map = groups.code_map[Z(n)];
        S.effect_code.push_back(value < map.size() ? map[value] : 0);
      }
      if (first_kept) {
        weight = X[1] * scale;
        std::copy(X + 2 + KX, X + 2 + KX + NZ, zi.begin());
        std::copy(X + 2 + KX + NZ, X + 2 + KX + NZ + NH, hi.begin());
        first_kept = false;
      }
    }
    if (first_kept) ++S.skipped;
    S.probit_score.insert(S.probit_score.end(), probit.begin(), probit.end());
    if (!M.means_copy.empty()) TakeIndividualMeans(M.means_copy, KX, S.first.back(), S);
    S.first.push_back(static_cast<int>(S.y.size()));
    S.w.push_back(weight);
    S.z.insert(S.z.end(), zi.begin(), zi.end());
    S.h.insert(S.h.end(), hi.begin(), hi.end());
    at += size;
  }
  S.N = static_cast<int>(S.w.size());
  if (L.WeightsToMeanOne()) {
    double sum = 0.0;
    int kept = 0;
    for (int i = 1; i <= S.N; ++i)
      if (S.Periods(i) > 0) {
        sum += S.w[Z(i - 1)];
        ++kept;
      }
    for (double& w : S.w) w *= kept / sum;
  }
  return S.N > 0;
}

// The thresholds of the previous ORDERED fit: its MU, the third result matrix (which the next
// model command renames, its values kept), when it holds the values that end B after the KX
// coefficients; empty otherwise.
}  // namespace

bool LoadPlainIndividuals(const RandomParametersModelRecord& M, RandomParametersSample& S) {
  return LoadIndividuals(M, CountLimitKeys{}, RegressionLimits{}, GroupedCells{}, S);
}

std::vector<double> RandomParametersPreviousThresholds(int KX) {
  const Vec B = RandomParametersNamedMatrix("B");
  if (static_cast<int>(B.size()) <= KX) return {};
  Vec MU(50000, 0.0);
  int rows = 0, columns = 0, limit = 3;
  MoveNamedMatrix(EngineName("MU"), 3, MU, rows, columns, limit);
  if (limit != 0 || rows * columns != static_cast<int>(B.size()) - KX) return {};
  MU.resize(Z(rows * columns));
  if (!std::equal(MU.begin(), MU.end(), B.begin() + KX)) return {};
  return MU;
}

namespace {

// The ordered model starts from the previous ORDERED fit: its coefficients (B, in the order of
// the command's list) taken in the main list's order, and its thresholds (MU). Both must be
// there with the lengths this model needs (697 otherwise).
bool PreviousOrderedModel(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                          Vec& b, int& K0) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, thresholds = S.form.thresholds;
  const Vec B = RandomParametersNamedMatrix("B");
  const Vec MU = RandomParametersPreviousThresholds(KX);
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.rhs_count != KX || static_cast<int>(MU.size()) != thresholds ||
      static_cast<int>(B.size()) != KX + thresholds)
    return RefuseWithText(kNoPreviousModel, "Did not find appropriate B from previous model.");
  for (int k = 1; k <= KX; ++k) {
    const int at = PreviousModelPosition(M.regressors[Z(k - 1)], KX);
    if (at == 0)
      return RefuseWithText(kNoPreviousModel, "Did not find appropriate B from previous model.");
    b[Z(k)] = B[Z(at - 1)];
  }
  for (int m = 1; m <= thresholds; ++m) b[Z(Y.Core() + m)] = MU[Z(m - 1)];
  K0 = KX + thresholds;
  return true;
}

// The grouped regression starts from the previous GROUPED fit of the same list: its
// coefficients (B, then sigma) times 1/S, and theta = 1/S (700 without one).
bool PreviousGroupedModel(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                          Vec& b, int& K0) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX;
  const Vec B = RandomParametersNamedMatrix("B");
  const double sigma = ResultScalar(kScalarS);
  const ModelVariableListRecord& L = ModelVariableList;
  const auto fail = [] {
    return RefuseWithText(kNoGroupedModel,
                          "GROUPED/panel must be preceded by GROUP;Rhs=...,one...$");
  };
  if (L.rhs_count != KX || static_cast<int>(B.size()) != KX + 1 || !(sigma > 0.0) ||
      std::fabs(B[Z(KX)] - sigma) > 1e-12 * sigma)
    return fail();
  for (int k = 1; k <= KX; ++k) {
    const int at = PreviousModelPosition(M.regressors[Z(k - 1)], KX);
    if (at == 0) return fail();
    b[Z(k)] = B[Z(at - 1)] / sigma;
  }
  b[Z(Y.Core() + 1)] = 1.0 / sigma;
  K0 = KX + 1;
  return true;
}

}  // namespace

int PreviousModelPosition(int v, int KX) {
  const ModelVariableListRecord& L = ModelVariableList;
  for (int i = 1; i <= KX; ++i)
    if (L.entry[Z(L.lhs_count + i)] == v) return i;
  return 0;
}

int SearchFreeParameters(int code, Vec& b, int n, const CriterionData& data, double& F) {
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, n),
                             .code = code,
                             .data = data,
                             .settings = {.method = ChosenOptimizerMethod(kMethodBfgs)}});
  outcome.CopyEstimatesTo(b);
  F = outcome.criterion;
  return outcome.status;
}

bool RandomParametersCurvature(const Vec& b, int n, const CriterionData& data, double& F, Vec& g,
                               Vec& H) {
  CriterionOutput out{.g = Vec1<double>(g.data(), n),
                      .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
  EvaluateModelCriterion(kRandomParametersCriterionCode, {.curvature = true},
                         Vec1<const double>(b.data(), n), out, data);
  F = out.F;
  return out.err == 0;
}

bool ReadGivenStartVector(int K, Vec& b) {
  const int pos = ModelCommandSwitches.start_position();
  if (pos <= 0) return true;
  DynamicTable<double> values(Z(K + 2));
  int count = 0, status = -7;
  ParseValueSpec(pos, values, count, status);
  if (status != 0 || count != K) {
    int err = 0;
    ReportError(kStartCount, err);
    return false;
  }
  for (int j = 1; j <= K; ++j) b[Z(j)] = values[Z(j)];
  return true;
}

bool FitRegressorStartModel(const RandomParametersModelRecord& M, int KX, int kind, double* b,
                            double& logL, const StartValueSettingsRecord& settings) {
  const std::size_t n = Z(KX + 1);
  Vec V(n * n + 1, 0.0), g(n, 0.0), step(n, 0.0), xbar(n, 0.0);
  std::vector<int> list(n, 0);
  for (int k = 1; k <= KX; ++k) list[Z(k)] = M.regressors[Z(k - 1)];
  double ybar = 0.0, restricted = 0.0;
  logL = 0.0;
  FitStartValueModel(M.dependent, list.data(), KX, b, V.data(), g.data(), step.data(), xbar.data(),
                     ybar, logL, restricted, kind, settings);
  return kind == 0;
}

bool StartVectorGiven(const RandomParametersSample& S) {
  return ModelCommandSwitches.start_position() > 0 &&
         (IsBivariateProbitDensity(S.form.density) || IsTwoPartDensity(S.form.density) ||
          S.form.density == PeriodDensity::kMisreporting ||
          S.form.density == PeriodDensity::kTobit || S.form.density == PeriodDensity::kTruncation);
}

namespace {

// The reported parameterisation of the censored and truncated regressions taken back to the
// criterion's (the inverse of ReportRegressionScale): theta = 1/sigma, and every parameter in
// index units (coefficients, shifts of the means, grouped effects) times c theta, c the
// limit's sign; the scales and Cholesky elements, reported as a factor with a positive diagonal
// whatever the sign of the estimate, times theta alone (a factor and its negative give the same
// distribution); the shifts of the variances and the autocorrelations stay.
void RegressionStartToEstimationScale(const RandomParametersLayout& Y, double sign, Vec& b) {
  const int p = Y.Core() + 1;
  const double theta = 1.0 / b[Z(p)];
  for (int i = 1; i < p; ++i) {
    const bool variance_shift =
        Y.NH > 0 && i >= Y.VarianceShift(1, 1) && i <= Y.VarianceShift(Y.NRP, Y.NH);
    const bool autocorrelation = Y.AR1 != 0 && i > Y.GroupedEffect(Y.NRE) && i <= Y.Core();
    if (variance_shift || autocorrelation) continue;
    const bool factor = i > Y.KX && i <= Y.KX + Y.NRP + Y.Cholesky();
    b[Z(i)] *= factor ? theta : sign * theta;
  }
  b[Z(p)] = theta;
}

// The start values of the coefficients (b[1..KX]) and of the tail, K0 and logL0.
bool StartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S, double sign,
                 Vec& b, int& K0, double& logL0) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX;
  const PeriodDensity d = S.form.density;
  K0 = KX;
  if (d == PeriodDensity::kOrdered) return PreviousOrderedModel(M, S, b, K0);
  if (d == PeriodDensity::kMisreporting) {
    PlaceMisreportingStartValues(M.misreporting, Y, b, K0);
    return ReadMisreportingStart(M.misreporting, Y, b);
  }
  if (d == PeriodDensity::kGrouped) return PreviousGroupedModel(M, S, b, K0);
  if (d == PeriodDensity::kFrontierHalfNormal) {
    if (!PreviousFrontierStartValues(M, b, K0)) return false;
    // The closed-skew-normal frontier's ln theta_a starts at -1.
    if (S.form.frontier_skew) b[Z(Y.Core() + 3)] = -1.0;
    if (S.form.frontier_management) PlaceFixedManagementStart(Y, b, K0);
    return true;
  }
  if (d == PeriodDensity::kTruncatedFrontier) return PreviousTruncatedFrontierStartValues(M, b, K0);
  if (d == PeriodDensity::kRayleighFrontier) return PreviousRayleighStartValues(M, b, K0);
  if (IsBivariateProbitDensity(d)) return BivariateProbitStartValues(M, S, b, K0, logL0);
  if (d == PeriodDensity::kSelectionEffects) return SelectionEffectsStartValues(M, b, K0);
  if (d == PeriodDensity::kMultinomialLogit) {
    MultinomialLogitStartValues(const_cast<RandomParametersModelRecord&>(M), b, K0);
    return true;
  }
  if (d == PeriodDensity::kNegbinX) return PreviousNegbinXModel(M, b, K0);
  if (d == PeriodDensity::kLoglinear) return LoglinearStartValues(M, S, b, K0, logL0);
  if (IsTwoPartDensity(d)) return TwoPartStartValues(M, S, b, K0, logL0);
  const bool regression = d == PeriodDensity::kTobit || d == PeriodDensity::kTruncation ||
                          d == PeriodDensity::kSurvival || d == PeriodDensity::kSelection ||
                          d == PeriodDensity::kSurvivalSelection;
  if (d == PeriodDensity::kLinear || IsLinearFrontierDensity(d) || regression) {
    // Least squares over the kept periods.
    LeastSquaresStartData q;
    q.N = static_cast<int>(S.y.size());
    q.K = KX;
    q.width = KX;
    q.x = S.x.data();
    Vec w(Z(q.N), 1.0);
    q.w = w.data();
    q.y = S.y;
    for (double& y : q.y) y *= sign;  // the outcome as observed
    q.use.assign(Z(q.N), 1);
    // The survival model with selection: the selected periods.
    if (d == PeriodDensity::kSurvivalSelection)
      for (int t = 0; t < q.N; ++t) q.use[Z(t)] = S.y2[Z(t)] > 0.5 ? 1 : 0;
    std::vector<int> reg(Z(KX + 1), 0);
    for (int k = 1; k <= KX; ++k) reg[Z(k)] = M.regressors[Z(k - 1)];
    Vec means(Z(KX + 1), 0.0);
    for (int k = 1; k <= KX; ++k) means[Z(k)] = M.means[Z(k - 1)];
    EngineName lhs;
    GetVariableName(M.dependent, lhs);
    q.heading = M.latent_class != 0 ? "OLS Starting values for latent classes model"
                                    : "OLS Starting values for random parameters model";
    if (!FitLeastSquaresStart(q, reg, lhs, means, true, b.data())) return false;
    double ee = 0.0;
    int n = 0;
    for (int t = 0; t < q.N; ++t) {
      if (q.use[Z(t)] == 0) continue;
      double e = sign * S.y[Z(t)];
      for (int k = 1; k <= KX; ++k) e -= S.x[Z(t) * Z(KX) + Z(k - 1)] * b[Z(k)];
      ee += e * e;
      ++n;
    }
    const double s2 = ee / std::max(n - KX, 1);
    b[Z(Y.Core() + 1)] = std::sqrt(s2);
    logL0 = -0.5 * n * (1.0 + kLogTwoPi + std::log(ee / n));
    K0 = KX + 1;
    // The linear frontiers: the start values their earlier runs left.
    if (IsLinearFrontierDensity(d)) PlaceLinearFrontierStartValues(M, b);
    if (!regression) return true;
    // ;Start= of the censored and truncated regressions gives every parameter as the results
    // report it: index units times sigma (and the limit's sign), sigma itself last.
    if ((d == PeriodDensity::kTobit || d == PeriodDensity::kTruncation) &&
        ModelCommandSwitches.start_position() > 0) {
      if (!ReadGivenStartVector(Y.K, b)) return false;
      if (!(b[Z(Y.Core() + 1)] > 0.0))
        return RefuseWithText(kStartNotPositive,
                              "Start value for sigma, theta (or lambda) must be > 0.");
      RegressionStartToEstimationScale(Y, sign, b);
      return true;
    }
    // The censored and truncated regressions estimate beta/sigma (times the sign) and
    // theta = 1/sigma.
    if (!(s2 > 0.0))
      return RefuseWithText(kStartNotPositive,
                            "Start value for sigma, theta (or lambda) must be > 0.");
    const double theta = 1.0 / std::sqrt(s2);
    for (int k = 1; k <= KX; ++k) b[Z(k)] *= theta * sign;
    b[Z(Y.Core() + 1)] = theta;
    // The selection model's rho starts at 0 (t = 0).
    if (d == PeriodDensity::kSurvivalSelection) {
      // The held probit's coefficients, then t = 0.
      const HeldSelectionEquationRecord& held = HeldSelectionEquation;
      for (int k = 1; k <= S.form.held; ++k) b[Z(Y.Core() + 1 + k)] = held.coefficient[Z(k - 1)];
      b[Z(Y.K)] = 0.0;
      K0 = KX + S.form.held + 2;
    }
    if (d == PeriodDensity::kSelection) {
      b[Z(Y.Core() + 2)] = 0.0;
      K0 = KX + 2;
    }
    return true;
  }
  int kind = kStartPoisson;
  if (d == PeriodDensity::kProbit) kind = kStartProbit;
  if (d == PeriodDensity::kLogit || d == PeriodDensity::kArcTangent) kind = kStartLogit;
  if (d == PeriodDensity::kCompLogLog || d == PeriodDensity::kGompertz) kind = kStartCloglog;
  double logL = 0.0;
  if (!FitRegressorStartModel(M, KX, kind, b.data(), logL))
    return RefuseWithText(kStartFitFailed, "Unsuccessful initial estimation to get start values.");
  logL0 = logL;
  if (IsCountRegimeDensity(d)) return CountRegimeStartValues(M, S, b, K0);
  if (d == PeriodDensity::kNegativeBinomial) {
    b[Z(Y.Core() + 1)] = 1.0;
    K0 = KX + 1;
  }
  return true;
}

// Fractional data: the base fits start a binary model; the fractional base model itself is
// the simulated likelihood with every random part at zero (one draw), fitted here from those
// start values. Its estimates replace the coefficients' start values and its log-likelihood
// is logL0. Nothing changes when the fit fails.
void FitFractionalBase(const RandomParametersSample& S, Vec& b, double& logL0, bool replace = true,
                       bool at_start = false) {
  RandomParametersSample base = S;
  const RandomParametersLayout& Y = S.layout;
  base.plan.R = 1;
  base.sfm = 0;
  const int tail = Y.Core();
  base.map.assign(Z(Y.K + 1), 0);
  // The closed-skew-normal frontier's base is the half-normal frontier (its ln theta_a held).
  const int kept = S.form.frontier_skew ? tail + 2 : Y.K;
  base.form.frontier_skew = false;
  base.form.skew_symmetric = base.form.skew_one_sided = 0;
  int n = 0;
  // The base model: the coefficients and the tail (without the regime heterogeneity's pair).
  for (int i = 1; i <= Y.K; ++i)
    base.map[Z(i)] =
        (i <= Y.KX || (i > tail && i <= kept)) && !IsRegimeHeterogeneityParameter(S.form, Y, i)
            ? ++n
            : -kZeroSlot;
  base.layout.NPAR = n;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec bf(big, 0.0), g(big), V(big, 0.0);
  for (int i = 1; i <= Y.K; ++i)
    if (const int m = base.map[Z(i)]; m > 0) bf[Z(m)] = b[Z(i)];
  double F = 0.0;
  int status = 0;
  if (at_start) {
    // The start is the base model's own fit: its log-likelihood there.
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(V.data(), n)};
    EvaluateModelCriterion(kRandomParametersCriterionCode, {}, Vec1<const double>(bf.data(), n),
                           out, CriterionData(base));
    if (out.err == 0) logL0 = -out.F;
    return;
  }
  status = SearchFreeParameters(kRandomParametersCriterionCode, bf, n, CriterionData(base), F);
  if (status > 0) return;
  logL0 = -F;
  if (!replace) return;
  for (int i = 1; i <= Y.K; ++i)
    if (const int m = base.map[Z(i)]; m > 0) b[Z(i)] = bf[Z(m)];
}

}  // namespace

bool LoadBaseModelSample(RandomParametersModelRecord& M, RandomParametersSample& S,
                         std::vector<double>& b, double& sign, int& K0, double& logL0) {
  S = RandomParametersSample{};
  if (M.sw.zero_inflated || M.sw.hurdle) M.regime_list = CountRegimeVariables(M);
  DensityOf(M, S.form);
  // The time-varying frontier's decay and mean lists, per kept period where the regime
  // equation's values go (a period missing one is left out).
  if (S.form.frontier_time_varying) {
    M.regime_list = M.tv_decay;
    M.regime_list.insert(M.regime_list.end(), M.tv_mean.begin(), M.tv_mean.end());
  }
  if (S.form.density == PeriodDensity::kSurvivalSelection && HeldSelectionEquation.kind != 1)
    return RefuseWithText(737, "Run PROBIT;...;HOLD before this model.");
  if (IsBivariateProbitDensity(S.form.density) ||
      S.form.density == PeriodDensity::kSelectionEffects || IsTwoPartDensity(S.form.density) ||
      S.form.density == PeriodDensity::kMisreporting ||
      S.form.density == PeriodDensity::kTruncatedFrontier)
    S.equation = M.equation;
  if (S.form.density == PeriodDensity::kMultinomialLogit) S.equation = MultinomialOutcomeTags(M);
  CountLimitKeys limits;
  if (S.form.density == PeriodDensity::kPoisson && !ReadPoissonLimits(M, limits)) return false;
  S.form.censored = limits.censored != 0;
  RegressionLimits range;
  GroupedCells cells;
  const PeriodDensity density = S.form.density;
  if (density == PeriodDensity::kGrouped && !ReadGroupedCells(cells)) return false;
  if (density == PeriodDensity::kLoglinear && !CheckLoglinearTrials(S.form)) return false;
  if (density == PeriodDensity::kTobit || density == PeriodDensity::kTruncation)
    range = ReadRegressionLimits();
  if (density == PeriodDensity::kOrdered) {
    // The thresholds the previous ORDERED fit left.
    const Vec MU = RandomParametersPreviousThresholds(M.layout.KX);
    if (MU.empty())
      return RefuseWithText(kNoPreviousModel, "Did not find appropriate B from previous model.");
    S.form.thresholds = static_cast<int>(MU.size());
  }
  RandomParametersLayout& Y = M.layout;
  const int ntail = PeriodDensityTail(S.form);
  Y.K = Y.Core() + ntail;
  S.layout = Y;
  S.sfm = M.sfm;
  S.code.assign(Z(Y.NRP + 1), kDrawNormal);
  S.tie.assign(Z(Y.NRP + 1), 0);
  for (int k = 1; k <= Y.NRP; ++k) {
    S.code[Z(k)] = M.spec[Z(k)].distribution;
    S.tie[Z(k)] = M.spec[Z(k)].tie;
  }
  RandomParameterDrawPlan& plan = S.plan;
  // The autocorrelated form needs fresh draws in every period of a replication; a Halton
  // point is fixed by the individual and the replication alone (every period would take the
  // same one, a perfectly correlated sequence, not an autoregression). Its draws are therefore
  // pseudo-random, reseeded per individual, as the W and G types' are.
  plan.draw_type = Y.AR1 != 0 ? 0 : M.draw_type;
  plan.R = std::max(M.R, 1);
  plan.nrp = Y.NRP;
  plan.common = M.common;
  plan.extra = S.form.frontier_skew || S.form.regime_heterogeneity ? 1 : 0;
  plan.seed_base = M.seed_base;
  plan.sign = M.sign;
  plan.code = S.code;
  plan.tie = S.tie;
  S.generator = RandomGeneratorState;
  if (!LoadIndividuals(M, limits, range, cells, S) && S.N >= 0)
    return RefuseWithText(kStartFitFailed,
                          "Problem with data (possibly panel) setup. Cannot proceed.");
  if (S.N < 0) return false;
  LoadClosedSkewNormalScaleValues(M, S);
  // A binary model whose outcome lies strictly between 0 and 1 somewhere is fit with the
  // fractional-response form of its density, as the base models do.
  const PeriodDensity d = S.form.density;
  if (d == PeriodDensity::kProbit || d == PeriodDensity::kLogit ||
      d == PeriodDensity::kCompLogLog || d == PeriodDensity::kGompertz ||
      d == PeriodDensity::kArcTangent)
    for (double y : S.y)
      if (y > kFractionLow && y < kFractionHigh) S.form.fractional = true;
  M.individuals = S.N;
  if (density == PeriodDensity::kNegbinX) S.equation = M.equation;
  if (density == PeriodDensity::kMisreporting && !CheckMisreportingOutcomes(S.y)) return false;
  if (density == PeriodDensity::kOrdered) {
    // The outcomes 0..M+1 of the M thresholds.
    double top = 0.0;
    bool whole = true;
    for (double y : S.y) {
      top = std::max(top, y);
      whole = whole && y >= 0.0 && y == std::floor(y);
    }
    if (!whole || static_cast<int>(top) != S.form.thresholds + 1)
      return RefuseWithText(kNoPreviousModel, "Did not find appropriate B from previous model.");
  }

  // Start values.
  b.assign(Z(Y.K + 1), 0.0);
  sign = range.sign;
  if (!StartValues(M, S, range.sign, b, K0, logL0)) return false;
  // The censored Poisson's base model likewise: the start fit ignores the limits.
  if (S.form.fractional || S.form.censored) FitFractionalBase(S, b, logL0);
  // The regressions' and the ordered model's restricted log-likelihood is their base model's,
  // fitted through the same criterion; the start values stay those of their sources.
  // (The ordered and grouped models start at their previous fit: its value there.)
  if (density == PeriodDensity::kTobit || density == PeriodDensity::kTruncation ||
      density == PeriodDensity::kSurvival || density == PeriodDensity::kSelection ||
      density == PeriodDensity::kSelectionEffects || density == PeriodDensity::kSurvivalSelection ||
      density == PeriodDensity::kLoglinear || IsTwoPartDensity(density) ||
      density == PeriodDensity::kTruncatedFrontier)
    FitFractionalBase(S, b, logL0, false);
  // The zero-inflated and hurdle counts' base model from the Poisson start: a second pass
  // from where the first stopped (a fresh curvature) reaches the base command's optimum.
  if (IsCountRegimeDensity(density)) {
    Vec base = b;
    const SettledSearchScope settled;  // the second pass decides how the base fit ended
    FitFractionalBase(S, base, logL0);
    FitFractionalBase(S, base, logL0);
  }
  if (density == PeriodDensity::kOrdered || density == PeriodDensity::kGrouped ||
      density == PeriodDensity::kMultinomialLogit || density == PeriodDensity::kNegbinX ||
      density == PeriodDensity::kFrontierHalfNormal || density == PeriodDensity::kMisreporting ||
      density == PeriodDensity::kRayleighFrontier) {
    // The time-varying classes' base model is the plain run itself: its log-likelihood.
    if (S.form.frontier_time_varying)
      logL0 = LastTimeVaryingFrontierFit().logl;
    else
      FitFractionalBase(S, b, logL0, false, true);
  }
  return true;
}

bool EstimateRandomParametersForm(RandomParametersModelRecord& M, RandomParametersFit& fit) {
  RandomParametersSample& S = fit.sample;
  RandomParametersLayout& Y = M.layout;
  Vec b;
  double sign = 1.0;
  if (!LoadBaseModelSample(M, S, b, sign, fit.K0, fit.logL0)) return false;
  RegressionLimits range;
  range.sign = sign;
  const bool scales_given = S.form.density == PeriodDensity::kMisreporting &&
                            MisreportingStartHoldsScales(M.misreporting, Y);
  if (!StartVectorGiven(S) && !scales_given) {
    for (int k = 1; k <= Y.NRP; ++k) b[Z(Y.Scale(k))] = kScaleStart;
    for (int e = 1; e <= Y.NRE; ++e) b[Z(Y.GroupedEffect(e))] = kScaleStart;
  }
  if (M.sfm != 0 && Y.NRP > 0) b[Z(Y.Scale(1))] = -5.0;
  if (M.linear_frontier != 0) {
    // ln sigma(u) from the earlier run; the least-squares residuals' skew is checked.
    PlaceLinearFrontierStartValues(M, b);
    CheckFrontierResidualSkew(M.sign, S.y, S.x, Y.KX, b.data());
  } else if (M.sw.frontier_like) {
    // The least squares of y on the main list (the truncated frontier's first equation).
    int K1 = Y.KX;
    const Vec x = FrontierMainListColumns(S, K1);
    CheckFrontierResidualSkew(M.sign, S.y, x, K1, LeastSquaresCoefficients(S.y, x, K1).data());
  }
  int err = 0;
  RandomParametersLayout restricted = S.layout;
  if (!BuildRandomParameterRestrictions(restricted, M.spec, 0, S.map, S.values, err)) return false;
  HoldExogenousRegimeCovariance(S.form, Y, S.map, restricted.NPAR);
  // Partial observability with the selection switch: rho is held at zero.
  if (S.form.density == PeriodDensity::kPartialObservability && FindShortSubcommand("SEL") &&
      S.map[Z(Y.K)] == restricted.NPAR) {
    S.map[Z(Y.K)] = -kZeroSlot;
    --restricted.NPAR;
  }
  if (S.form.density == PeriodDensity::kMisreporting)
    RestrictMisreportingParameters(M.misreporting, S, restricted.NPAR);
  HoldClosedSkewNormalLongRun(M, S, restricted.NPAR);
  // A fixed mean of random parameter k keeps its value in the slot the map names.
  for (int k = 1; k <= Y.NRP; ++k)
    if (M.spec[Z(k)].fixing == 1 || M.spec[Z(k)].fixing == 3)
      b[Z(Y.Mean(k))] = M.spec[Z(k)].fixed_value;
  const int nfree = restricted.NPAR;
  Y.NPAR = nfree;
  S.layout.NPAR = nfree;
  const std::size_t big = Z((nfree + 3) * (nfree + 3) + 1);
  Vec bf(big, 0.0);
  // A tied scale shares its mean's free index: the first position of an index gives its start.
  std::vector<char> placed(big, 0);
  for (int i = 1; i <= Y.K; ++i)
    if (const int m = S.map[Z(i)]; m > 0 && placed[Z(m)] == 0) {
      bf[Z(m)] = b[Z(i)];
      placed[Z(m)] = 1;
    }
  fit.start = b;

  // The optimiser (BFGS) under code 30.
  double F = 0.0;
  int status = 0;
  status = SearchFreeParameters(kRandomParametersCriterionCode, bf, nfree, CriterionData(S), F);
  if (status > 0) return false;
  SetExitCode(ExitCode::kCriterionNotComputable);
  // The criterion with the outer products at the estimates.
  Vec H(big, 0.0), gg(big, 0.0);
  double F_final = 0.0;
  if (!RandomParametersCurvature(bf, nfree, CriterionData(S), F_final, gg, H)) return false;
  fit.logl = S.form.density == PeriodDensity::kLinear ? -F : -F_final;
  fit.sign = range.sign;
  fit.gradient.assign(gg.begin(), gg.begin() + nfree + 1);
  fit.free_b.assign(bf.begin(), bf.begin() + nfree + 1);
  Vec packed(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * (nfree + 1) / 2 + 1));
  RepairCurvature(packed, nfree);
  if (!InvertRepairedCurvature(packed, nfree)) return false;
  fit.free_V = packed;
  // The full vector and its covariance (fixed entries 0).
  const int K = Y.K;
  fit.b.assign(Z(K + 1), 0.0);
  ExpandRandomParameters(S, bf.data(), fit.b.data());
  if (M.sfm != 0 && Y.NRP > 0) fit.b[Z(Y.Scale(1))] = std::exp(fit.b[Z(Y.Scale(1))]);
  fit.robust = ModelCommandSwitches.Word(kRobustSwitch) != 0;
  if (fit.robust) RobustSandwich(nfree, S.robust_outer, packed);
  // The selection model's held probit was estimated first: the two-step correction.
  if (S.form.density == PeriodDensity::kSelection) CorrectSelectionTwoStep(S, nfree, packed);
  fit.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> fv(fit.V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      const int mi = S.map[Z(i)], mj = S.map[Z(j)];
      if (mi > 0 && mj > 0) fv(i, j) = packed[Z(PackedIndex(mi, mj))];
    }
  if (M.sfm != 0 && Y.NRP > 0) {
    // The first scale was estimated as its logarithm.
    const int p = Y.Scale(1);
    const double e = fit.b[Z(p)];
    for (int j = 1; j <= K; ++j) {
      fv(p, j) *= e;
      fv(j, p) *= e;
    }
  }
  fit.nfree = nfree;
  return true;
}

}  // namespace tbk
