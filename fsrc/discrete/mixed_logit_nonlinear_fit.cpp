// The nonlinear-utility mixed logit's estimation: its set-up on the mixed logit's layout, the
// utilities of an individual's positions from the compiled functions, and the individual
// willingness to pay (see mixed_logit_nonlinear.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/discrete/wtp_ratios.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/random.h"

namespace tbk {

namespace {

// The compiled model: layout beta k (1..P) is label label_of[k]; the function of each
// alternative; the ;888 pairs as (variable slot, layout position).
struct NonlinearModelRecord {
  int on = 0;
  int P = 0;
  std::vector<int> label_of, position_of;
  std::vector<int> alternative_function;
  std::vector<std::pair<int, int>> absent;
  // The ;WTP items' variable slots (read before the fit relabels the name table).
  std::vector<int> wtp_attribute, wtp_cost;
  long long epoch = 0;
};
NonlinearModelRecord NonlinearModel;
long long NonlinearEpoch = 0;

// Each lane's evaluator of the functions, made afresh for every model.
struct LaneRows {
  long long epoch = -1;
  std::unique_ptr<UtilityFunctionRows> rows;
};
thread_local LaneRows Lane;

UtilityFunctionRows& Rows() {
  if (Lane.epoch != NonlinearModel.epoch || !Lane.rows) {
    Lane.rows = FamilyHandovers.utility_functions.new_rows();
    Lane.epoch = NonlinearModel.epoch;
  }
  return *Lane.rows;
}

// The value of variable slot v (1: ONE) in a data row.
double Cell(int row, int v) {
  return v == 1 ? 1.0 : FetchDataCell(row, v - 1);
}

// The marker -888 of an attribute the individual ignored.
bool Ignored(double x) {
  return x > -888.1 && x < -887.9;
}

double UtilityBoundValue() {
  return OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
}

// The difference step of a parameter (or a data value) x.
double Step(double x) {
  return std::max(0.0001 * std::fabs(x), 0.000001);
}

// Whether the command asks for the utilities' scale: ;HFN=list, or ;SMN (its random part).
bool NonlinearScaleRequested(const ChoiceModelSwitchesRecord& form) {
  return form.second_scale_word != 0 || !ModelCommandSwitches.variance_function_variables.empty();
}

// The forms the nonlinear-utility model does not take; empty when the command is one it takes.
std::string UnbuiltNonlinearForm(const ChoiceModelSwitchesRecord& form,
                                 const MixedLogitSetupRecord& m) {
  const ChoiceModelSwitchesRecord& c = form;
  // ;SMN is the scale of the utilities (built); the generalized form's scale is not defined
  // over these utilities.
  if (c.generalized_mixed != 0 || c.scale_word != 0) return "NLRP with a scaled form";
  if (FindShortSubcommand("GMX")) return "NLRP;GMX";
  // Regret is defined attribute by attribute through coefficients these functions lack.
  if (c.regret != 0) return "NLRP with RRM";
  // ;Tau= is the start of the scale's random part: without ;SMN there is none.
  if (FindShortSubcommand("TAU") && m.nl_tau == 0) return "NLRP;Tau without SMN";
  // The unscaled constants of ;RPASC belong to the generalized form's scale; this one scales
  // the whole utility.
  if (FindShortSubcommand("RPA")) return "NLRP;RPASC";
  for (const char* key : {"GME", "IIA"})
    if (FindShortSubcommand(key)) return std::string("NLRP;") + key;
  // ;SDE=list is the error components' value list.
  if (FindShortSubcommand("SDE") && m.ne == 0) return "NLRP;SDE without ECM";
  int uset = 0, end = 0;
  FindSubcommand("USET", uset, end);
  // ;USE starts the generalized model from the last random parameters fit; this form starts
  // from its ;Start values.
  if (FindShortSubcommand("USE") && uset == 0) return "NLRP;USE";
  // AR(1) needs random parameters and a panel to act on, and is off with ;HFN.
  if (FindShortSubcommand("AR1") && m.ar1 == 0)
    return m.nr == 0 ? "NLRP;AR1 without random parameters" : "NLRP;AR1 with HFN or no panel";
  for (int k = 1; k <= m.nr; ++k)
    if (m.sign[static_cast<std::size_t>(k)] != 1.0) return "NLRP with a signed distribution";
  return {};
}

// A function left out of an alternative's inclusion row that the alternative's function uses
// (directly or through another) is not built: true when the command asks for one.
bool ExcludesUsedFunction(const NonlinearUtilitySpecRecord& s) {
  const int F = static_cast<int>(s.functions.size());
  if (FamilyHandovers.utility_functions.uses_function == nullptr) return false;
  for (std::size_t a = 1; a < s.alternative_function.size(); ++a) {
    const int f = s.alternative_function[a];
    if (f == 0) continue;
    std::vector<char> used(static_cast<std::size_t>(F) + 1, 0);
    used[static_cast<std::size_t>(f)] = 1;
    for (int g = f; g >= 1; --g) {
      if (used[static_cast<std::size_t>(g)] == 0) continue;
      for (int h = 1; h < g; ++h)
        if (FamilyHandovers.utility_functions.uses_function(g, h))
          used[static_cast<std::size_t>(h)] = 1;
    }
    for (int g = 1; g <= F; ++g)
      if (used[static_cast<std::size_t>(g)] != 0 && s.included[a][static_cast<std::size_t>(g)] == 0)
        return true;
  }
  return false;
}

// The labels as the utility coefficients, with their starts and ;FIX.
void LayLabelsOut(ChoiceModelParameterLayoutRecord& L, const NonlinearUtilitySpecRecord& s) {
  std::fill(L.usage.begin(), L.usage.end(), 0);
  L.term_sets.clear();
  L.start_list.clear();
  L.nested = L.na = L.ng = L.nt = 0;
  L.start_given = L.fixed_nonzero = 0;
  L.regret_count = 0;
  // The functions carry their constants inside them: no cell of the layout holds ONE, so the
  // count the linear forms make finds none (no full set, not a constants-only fit).
  L.asc_count = L.full_asc_set = L.constants_only = 0;
  const int P = static_cast<int>(s.labels.size());
  for (int j = 1; j <= kMaxChoiceParameters; ++j) {
    const bool given = j <= P;
    const auto jj = static_cast<std::size_t>(j - 1);
    L.label[At(j)] = given ? EngineName(s.labels[jj]) : EngineName();
    L.start[At(j)] = given ? s.start[jj] : 0.0;
    L.fixed[At(j)] = given ? s.fixed[jj] : 0;
  }
  L.nb = L.k = L.iv_first = P;
}

// No random parameter and no error component: the logit of the functions, one draw; with the
// scale, its terms after the labels and, with its random part, its draws; the free map.
void SetUpFixedParameters(ChoiceModelParameterLayoutRecord& L, MixedLogitSetupRecord& m,
                          ParameterFreeMapRecord& free_map, int P, int draws, int& err) {
  m = MixedLogitSetupRecord();
  m.nb = P;
  m.draws = 1;
  m.panel = PanelSetup.period_word;
  if (m.panel < 0) GetVariableName(-m.panel, m.group_size_name);
  m.draw_type = 1;
  m.seed_base = RandomGeneratorState.seed;
  m.code.assign(1, 0);
  m.sign.assign(1, 1.0);
  m.uniform_mark = m.bracket = m.tie = m.extra_index = m.code;
  m.tie_value = m.sign;
  L.form.random_parameter_count = 0;
  m.het_first = m.spread_first = m.chol_first = m.ar_first = m.hfn_first = L.k;
  if (NonlinearScaleRequested(L.form)) {
    m.hfn_variable = ModelCommandSwitches.variance_function_variables;
    m.nh = static_cast<int>(m.hfn_variable.size());
    m.nl_scale = 1;
    m.nl_tau = L.form.second_scale_word != 0 ? 1 : 0;
    if (L.k + m.nh + m.nl_tau > kMaxChoiceParameters) {
      SetChoiceModelMessage("Model is too large: Number of parameters up to 300.");
      err = 60;
      return;
    }
    AppendNonlinearScaleBlock(L, m);
    if (m.nl_tau != 0) {
      m.draws = draws;
      m.draw_type = SimulationDrawSettings.drawType;
    }
  }
  m.ec_first = m.hfe_first = m.theta_first = L.k;
  L.form.random_parameter_draws = m.draws;
  BuildParameterFreeMap(L, free_map, err);
}

}  // namespace

void AppendNonlinearScaleBlock(ChoiceModelParameterLayoutRecord& L, MixedLogitSetupRecord& m) {
  for (int j = 1; j <= m.nh; ++j) {
    EngineName v;
    GetVariableName(m.hfn_variable[static_cast<std::size_t>(j - 1)], v);
    AddMixedLayoutParameter(L, "sd" + v.str().substr(0, 6), 0.0, false);
  }
  if (m.nl_tau == 0) return;
  double start = 0.0;
  bool held = false;
  ScaleTauStart(L.form, start, held);
  AddMixedLayoutParameter(L, "TauScale", start, held);
  m.tau_position = L.k;
}

void NonlinearScaleMoments(const ChoiceModelParameterLayoutRecord& L,
                           const MixedLogitModelRecord& model, const double* theta, double& mean,
                           double& sd) {
  const std::vector<MixedLogitUnit>& units = model.sample.units;
  // Each individual's conditional moments, on the pool, summed in order.
  std::vector<double> m1(units.size(), 0.0), m2(units.size(), 0.0);
  std::atomic<int> next{0};
  CriterionWorkerPool(CriterionLaneCount()).Run([&](int) {
    MixedUnitResult r;
    for (int i = next++; i < static_cast<int>(units.size()); i = next++) {
      EvaluateMixedLogitUnit(L, model, units[static_cast<std::size_t>(i)], theta, false, true, r);
      m1[static_cast<std::size_t>(i)] = r.scale_mean;
      m2[static_cast<std::size_t>(i)] = r.scale_msq;
    }
  });
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    s1 += m1[i];
    s2 += m2[i];
  }
  const double n = static_cast<double>(units.size());
  mean = n > 0.0 ? s1 / n : 0.0;
  sd = n > 0.0 ? std::sqrt(std::max(0.0, s2 / n - mean * mean)) : 0.0;
}

bool NonlinearUtilitiesInForce(const ChoiceModelSwitchesRecord& form) {
  return NonlinearModel.on != 0 && form.nlrp != 0;
}

void SetUpNonlinearUtilityModel(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                                MixedLogitSetupRecord& m, ParameterFreeMapRecord& free_map,
                                const DiscreteOptionsRecord& options, int& err,
                                std::string& unbuilt) {
  err = 0;
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpecification();
  NonlinearModel = NonlinearModelRecord();
  unbuilt.clear();
  if (FamilyHandovers.utility_functions.compile == nullptr ||
      FamilyHandovers.utility_functions.new_rows == nullptr) {
    return (void)RefuseUnbuiltForm(err, unbuilt, "NLRP");
  }
  const int P = static_cast<int>(s.labels.size());
  LayLabelsOut(L, s);
  const int compiled =
      FamilyHandovers.utility_functions.compile(s.labels, s.functions, s.definitions);
  // The functions the block evaluator refuses run through the row evaluator; what is left:
  // the evaluator held by another use, or a variable slot that is not a data column (the rows
  // load their data columns only).
  if (compiled < 0) {
    return (void)RefuseUnbuiltForm(
        err, unbuilt,
        compiled == -2 ? "NLRP with a utility reading a variable that is not a data column"
                       : "NLRP with these functions");
  }
  if (compiled != 0) {
    SetChoiceModelMessage("Error in function. See earlier error msg.");
    WriteOutputLine("");
    WriteOutputLine(ChoiceModelMessage());
    err = 131;
    return;
  }
  if (ExcludesUsedFunction(s)) {
    return (void)RefuseUnbuiltForm(err, unbuilt, "NLRP with a function left out by [list]");
  }
  if (FindShortSubcommand("FCN") || L.form.error_components != 0)
    AddMixedLogitParameters(L, t, m, free_map, options, err, unbuilt);
  else
    SetUpFixedParameters(L, m, free_map, P, options.random_parameters.DrawsOr(500), err);
  if (err != 0) return;
  unbuilt = UnbuiltNonlinearForm(L.form, m);
  if (!unbuilt.empty()) {
    err = -1;
    return;
  }
  // The hypercube's table is not made for this form: its draws are Halton's.
  if (m.draw_type == 3) m.draw_type = 1;
  NonlinearModelRecord& nm = NonlinearModel;
  nm.P = P;
  nm.label_of.assign(static_cast<std::size_t>(P) + 1, 0);
  nm.position_of.assign(static_cast<std::size_t>(P) + 1, 0);
  for (int k = 1; k <= P; ++k)
    for (int j = 1; j <= P; ++j)
      if (L.label[At(k)] == EngineName(s.labels[static_cast<std::size_t>(j - 1)])) {
        nm.label_of[static_cast<std::size_t>(k)] = j;
        nm.position_of[static_cast<std::size_t>(j)] = k;
      }
  nm.alternative_function = s.alternative_function;
  for (const auto& [variable, label] : s.absent)
    nm.absent.emplace_back(FindVariable(EngineName(variable)), label);
  for (const NonlinearWtpItem& item : s.wtp) {
    nm.wtp_attribute.push_back(FindVariable(EngineName(item.attribute)));
    nm.wtp_cost.push_back(FindVariable(EngineName(item.cost)));
  }
  nm.epoch = ++NonlinearEpoch;
  nm.on = 1;
}

void NonlinearUtilities(const ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                        const MixedLogitUnit& u, const double* beta, const double* theta,
                        bool gradient, std::vector<double>& V, std::vector<double>& dV,
                        double scale, int p, bool again) {
  const NonlinearModelRecord& nm = NonlinearModel;
  const int P = nm.P;
  const int N = static_cast<int>(u.row.size());
  UtilityFunctionRows& rows = Rows();
  thread_local std::vector<double> b, plus;
  thread_local std::vector<char> ignored;
  b.assign(static_cast<std::size_t>(P) + 1, 0.0);
  ignored.assign(b.size(), 0);
  for (int k = 1; k <= P; ++k)
    b[static_cast<std::size_t>(nm.label_of[static_cast<std::size_t>(k)])] = beta[k];
  // ;888: the parameter is 0 for an individual whose last situation holds -888.
  if (!nm.absent.empty() && N > 0)
    for (const auto& [variable, label] : nm.absent)
      if (Ignored(Cell(u.last_row > 0 ? u.last_row : u.row.back(), variable))) {
        b[static_cast<std::size_t>(label)] = 0.0;
        ignored[static_cast<std::size_t>(label)] = 1;
      }
  // One period's positions, or all of them.
  const int from = p >= 0 ? u.period_first[static_cast<std::size_t>(p)] : 0;
  const int to = p >= 0 ? u.period_first[static_cast<std::size_t>(p) + 1] : N;
  // Every position from..to-1 of V and of each derivative's row is written below, so only
  // what stays unwritten is cleared: the derivative rows that take no derivative, and all of
  // a vector that is sized afresh.
  if (V.size() != static_cast<std::size_t>(N)) V.assign(static_cast<std::size_t>(N), 0.0);
  if (gradient) {
    if (dV.size() != static_cast<std::size_t>(N) * P) {
      dV.assign(static_cast<std::size_t>(N) * P, 0.0);
    } else if (p < 0) {
      for (int k = 1; k <= P; ++k) {
        const int j = nm.label_of[static_cast<std::size_t>(k)];
        if ((L.fixed[At(k)] != 0 && k > m.nr) || ignored[static_cast<std::size_t>(j)] != 0)
          std::fill_n(dV.data() + static_cast<std::size_t>(k - 1) * N, N, 0.0);
      }
    }
  }
  plus.resize(static_cast<std::size_t>(kUtilityFunctionRowBlock));
  const double B = UtilityBoundValue();
  const bool bounded = m.ne == 0;
  auto function_of = [&](int i) {
    return nm.alternative_function[static_cast<std::size_t>(u.alt[static_cast<std::size_t>(i)])];
  };
  // The evaluator keeps one block's values: only an individual within one block can start
  // from its last draw's.
  again = again && p < 0 && to - from <= kUtilityFunctionRowBlock;
  for (int first = from; first < to; first += kUtilityFunctionRowBlock) {
    const int n = std::min(kUtilityFunctionRowBlock, to - first);
    const int* r = u.row.data() + first;
    if (again)
      rows.EvaluateAgain(r, n, b.data());
    else
      rows.Evaluate(r, n, b.data());
    for (int i = 0; i < n; ++i) {
      const int f = function_of(first + i);
      V[static_cast<std::size_t>(first + i)] = f > 0 ? rows.Values(f)[i] : 0.0;
    }
    if (!gradient) continue;
    for (int k = 1; k <= P; ++k) {
      const int j = nm.label_of[static_cast<std::size_t>(k)];
      // A held coefficient that is not random takes no derivative; nor does an ignored one.
      if ((L.fixed[At(k)] != 0 && k > m.nr) || ignored[static_cast<std::size_t>(j)] != 0) continue;
      const double h = Step(theta[k]);
      const double bj = b[static_cast<std::size_t>(j)];
      b[static_cast<std::size_t>(j)] = bj + h;
      rows.EvaluateMoved(r, n, b.data(), j);
      for (int i = 0; i < n; ++i) {
        const int f = function_of(first + i);
        double v = scale * (f > 0 ? rows.MovedValues(f)[i] : 0.0);
        if (bounded) v = std::clamp(v, -B, B);
        plus[static_cast<std::size_t>(i)] = v;
      }
      b[static_cast<std::size_t>(j)] = bj - h;
      rows.EvaluateMoved(r, n, b.data(), j);
      double* d = dV.data() + static_cast<std::size_t>(k - 1) * N + first;
      for (int i = 0; i < n; ++i) {
        const int f = function_of(first + i);
        double v = scale * (f > 0 ? rows.MovedValues(f)[i] : 0.0);
        if (bounded) v = std::clamp(v, -B, B);
        d[i] = (plus[static_cast<std::size_t>(i)] - v) / (2.0 * h);
      }
      b[static_cast<std::size_t>(j)] = bj;
    }
  }
}

// ---------------------------------------------------------------- willingness to pay

namespace {

// The utility of position i of u (its alternative's function) at b, with variable slot v of
// its row at x (the cell is given back).
double UtilityAtValue(const MixedLogitUnit& u, int i, const double* b, int v, double x) {
  const int row = u.row[static_cast<std::size_t>(i)];
  const double kept = FetchDataCell(row, v - 1);
  StoreDataCell(row, v - 1, x);
  UtilityFunctionRows& rows = Rows();
  rows.Evaluate(&row, 1, b);
  StoreDataCell(row, v - 1, kept);
  const int f =
      NonlinearModel
          .alternative_function[static_cast<std::size_t>(u.alt[static_cast<std::size_t>(i)])];
  return f > 0 ? rows.Values(f)[0] : 0.0;
}

double UtilitySlope(const MixedLogitUnit& u, int i, const double* b, int v) {
  if (v <= 1) return 0.0;
  const double x = FetchDataCell(u.row[static_cast<std::size_t>(i)], v - 1);
  const double h = Step(x);
  return (UtilityAtValue(u, i, b, v, x + h) - UtilityAtValue(u, i, b, v, x - h)) / (2.0 * h);
}

}  // namespace

namespace {

// The position of item q's alternative in period t of u (its own, or the chosen one); -1 when
// it is not there.
int WtpPosition(const MixedLogitUnit& u, int t, const NonlinearWtpItem& item) {
  int pos = -1;
  for (int p = u.period_first[static_cast<std::size_t>(t)];
       p < u.period_first[static_cast<std::size_t>(t) + 1]; ++p) {
    const bool chosen = u.response[static_cast<std::size_t>(p)] == 1.0;
    if (item.alternative == 0 ? chosen : u.alt[static_cast<std::size_t>(p)] == item.alternative)
      pos = p;
  }
  return pos;
}

// The function parameters b (label order) of draw r of u in period t at theta, ;888 applied.
void DrawParameters(const ChoiceModelParameterLayoutRecord& L, const MixedLogitModelRecord& model,
                    const MixedLogitUnit& u, const double* theta, int r, int t,
                    std::vector<double>& beta, std::vector<double>& b) {
  const NonlinearModelRecord& nm = NonlinearModel;
  MixedDrawCoefficients(L, model, u, theta, r, t, beta);
  for (int k = 1; k <= nm.P; ++k)
    b[static_cast<std::size_t>(nm.label_of[static_cast<std::size_t>(k)])] =
        beta[static_cast<std::size_t>(k)];
  for (const auto& [variable, label] : nm.absent)
    if (Ignored(Cell(u.last_row > 0 ? u.last_row : u.row.back(), variable)))
      b[static_cast<std::size_t>(label)] = 0.0;
}

// Period t of u: s1[q], s2[q] := the mean over the draws of item q's ratio and of its square.
void SituationWtp(const ChoiceModelParameterLayoutRecord& L, const MixedLogitModelRecord& model,
                  const MixedLogitUnit& u, int t, const double* theta, std::vector<double>& s1,
                  std::vector<double>& s2) {
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpecification();
  const NonlinearModelRecord& nm = NonlinearModel;
  const int R = model.setup.draws;
  std::fill(s1.begin(), s1.end(), 0.0);
  std::fill(s2.begin(), s2.end(), 0.0);
  std::vector<double> beta, b(static_cast<std::size_t>(nm.P) + 1, 0.0);
  for (int r = 1; r <= R; ++r) {
    DrawParameters(L, model, u, theta, r, t, beta, b);
    for (std::size_t q = 0; q < s.wtp.size(); ++q) {
      const int pos = WtpPosition(u, t, s.wtp[q]);
      if (pos < 0) continue;
      const double dc = UtilitySlope(u, pos, b.data(), nm.wtp_cost[q]);
      // A draw whose cost has no marginal utility adds nothing (the divisor stays R).
      if (std::fabs(dc) <= 1e-8) continue;
      const double w = -UtilitySlope(u, pos, b.data(), nm.wtp_attribute[q]) / dc;
      s1[q] += w / R;
      s2[q] += w * w / R;
    }
  }
}

}  // namespace

void NonlinearIndividualWtp(const ChoiceModelParameterLayoutRecord& L,
                            const MixedLogitModelRecord& model, const std::vector<double>& theta,
                            std::vector<double>& mean, std::vector<double>& sd) {
  const MixedLogitSampleRecord& sample = model.sample;
  const std::size_t nW = NonlinearUtilitySpecification().wtp.size();
  const std::size_t units = sample.units.size();
  mean.assign(units * nW, 0.0);
  sd.assign(mean.size(), 0.0);
  std::vector<double> s1(nW), s2(nW);
  for (std::size_t i = 0; i < units; ++i) {
    const MixedLogitUnit& u = sample.units[i];
    const int T = u.Periods();
    for (int t = 0; t < T; ++t) {
      SituationWtp(L, model, u, t, theta.data(), s1, s2);
      for (std::size_t q = 0; q < nW; ++q) {
        mean[i * nW + q] += s1[q] / T;
        sd[i * nW + q] += std::sqrt(std::max(0.0, s2[q] - s1[q] * s1[q])) / T;
      }
    }
    for (std::size_t q = 0; q < nW; ++q) mean[i * nW + q] = std::fabs(mean[i * nW + q]);
  }
}

void FitNonlinearUtilityModel(ChoiceFitRecord& fit, int& err) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpecification();
  std::vector<double> start(static_cast<std::size_t>(L.k) + 2, 0.0);
  for (int k = 1; k <= L.k; ++k) start[static_cast<std::size_t>(k)] = L.start[At(k)];
  FitMixedLogit(fit, start, err);
  if (err != 0 || s.wtp.empty()) return;
  std::vector<double> mean, sd;
  NonlinearIndividualWtp(fit.layout, fit.mixed, fit.full.estimates, mean, sd);
  const int nW = static_cast<int>(s.wtp.size());
  const int units = static_cast<int>(fit.mixed.sample.units.size());
  // The matrices keep at most 50,000 cells: the first individuals.
  const int kept = std::min(units, 50000 / nW);
  mean.resize(static_cast<std::size_t>(kept) * nW);
  sd.resize(mean.size());
  StoreNamedMatrix(mean, EngineName("WTP_I"), kept, nW);
  StoreNamedMatrix(sd, EngineName("SDWTP_I"), kept, nW);
  char line[96];
  std::snprintf(line, sizeof line, "Saved Individual Estimates of WTP in matrix WTP_I [%4dx%1d]",
                kept, nW);
  WriteOutputLine(line);
  WriteOutputLine("Alternative   Attribute   Income/Cost");
  for (const NonlinearWtpItem& item : s.wtp) {
    std::snprintf(line, sizeof line, "   %-8.8s    %-8.8s     %-8.8s",
                  item.alternative_name.c_str(), item.attribute.c_str(), item.cost.c_str());
    WriteOutputLine(line);
  }
  WriteOutputLine("(Saved absolute values. Check signs of coefficients.)");
}

}  // namespace tbk
