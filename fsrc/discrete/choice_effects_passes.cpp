// Choice-model effects, passes stage: the averaged results of one pass over the situations,
// the Krinsky-Robb draws and the passes over them.
#include "fsrc/discrete/choice_effects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects_evaluator.h"
#include "fsrc/discrete/choice_effects_internal.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_nonlinear.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/group_sums.h"
#include "platform/recio/format.h"

namespace tbk {

namespace choice_effects_internal {

namespace {

// The full covariance (K x K by rows, 0-based) of the last choice model fit, kept by the fits
// for the Krinsky-Robb draws: from V, 1-based, full by rows or (packed) the lower triangle by
// rows.
std::vector<double> ChoiceFitCovariance;

// ---------------------------------------------------------------- the passes

// Weighted sums of one result over the situations.
struct Sums {
  std::vector<std::array<double, 4>> parts;
  std::vector<double> total, squares, weight, minimum, maximum;
  void Reset(int nalt) {
    parts.assign(Z(nalt) + 1, {0.0, 0.0, 0.0, 0.0});
    total.assign(Z(nalt) + 1, 0.0);
    squares = weight = total;
    minimum.assign(Z(nalt) + 1, 1e10);
    maximum.assign(Z(nalt) + 1, -1e10);
  }
  void Add(int a, const std::array<double, 4>& p, double T, double w) {
    for (int q = 0; q < 4; ++q) parts[Z(a)][Z(q)] += w * p[Z(q)];
    total[Z(a)] += w * T;
    squares[Z(a)] += w * T * T;
    weight[Z(a)] += w;
    minimum[Z(a)] = std::min(minimum[Z(a)], T);
    maximum[Z(a)] = std::max(maximum[Z(a)], T);
  }
  void Finish(ChoiceEffectResult& r, int N) const {
    const std::size_t n = total.size();
    r.parts.assign(n, {0.0, 0.0, 0.0, 0.0});
    r.mean.assign(n, 0.0);
    r.sd = r.variance = r.sem = r.se = r.mean;
    r.minimum = r.maximum = r.mean;
    for (std::size_t a = 1; a < n; ++a) {
      const double W = weight[a];
      if (W <= 0.0) continue;
      for (int q = 0; q < 4; ++q) r.parts[a][Z(q)] = parts[a][Z(q)] / W;
      r.mean[a] = total[a] / W;
      r.variance[a] = std::max(0.0, squares[a] / W - r.mean[a] * r.mean[a]);
      r.sd[a] = std::sqrt(r.variance[a]);
      r.sem[a] = r.sd[a] / std::sqrt(static_cast<double>(std::max(N, 1)));
      r.minimum[a] = minimum[a];
      r.maximum[a] = maximum[a];
    }
  }
};

}  // namespace

// The rows of the save variables: per used situation the data row of each alternative.
std::vector<std::vector<int>> SituationRows(ChoiceModelParameterLayoutRecord& L,
                                            const ChoiceSetTablesRecord& t) {
  std::vector<std::vector<int>> rows;
  RewindChoiceSituations();
  ChoiceSituationDataRecord s;
  for (int i = 1; i <= ChoiceDataVariables().situations; ++i) {
    int skip = 0, reason = 0;
    AssembleChoiceSetData(L, t, s, skip, reason);
    if (skip != 0) continue;
    std::vector<int> r(Z(t.nalt) + 1, 0);
    for (int p = 1; p <= t.nalt; ++p) {
      const int a = t.tree_order[At(p)];
      if (s.present[At(p)] != 0) r[Z(a)] = s.row_number[At(a)];
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

namespace {

// The attribute value of an entry in situation s (x) and the parts of d ln P(a) / d x for
// every alternative; false (parts zero) when J is absent or, under ;888 (absent_attributes), its
// attribute is flagged absent.
bool EntryDerivatives(EffectsEvaluator& ev, int s, const double* theta, const ChoiceEffectEntry& en,
                      bool absent_attributes, double& x,
                      std::vector<std::array<double, 4>>& parts) {
  for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
  if (en.heterogeneity != 0) {
    if (!ev.HeterogeneityValue(s, en.alt, en.heterogeneity, x)) return false;
    ev.HeterogeneityDerivatives(s, theta, en.alt, en.heterogeneity, parts);
    return true;
  }
  double cell = 0.0;
  if (!ev.StoredValue(s, en.alt, en.code, cell)) return false;
  if (absent_attributes && ChoiceEffects.request.averaging_mode != 1 && ev.AbsentFlag(s, en.code))
    return false;
  x = cell;
  if (en.member != 0 && !ev.MemberValue(s, en.alt, en.member, x)) return false;
  ev.LevelDerivatives(s, theta, en.alt, en.code, parts);
  return true;
}

// One pass at theta: the averaged results of every entry and summary. rows (empty: no saving)
// receive the totals of the specifications with a save variable. absent_attributes: the
// layout's ;888.
void EffectsPass(const ChoiceSetTablesRecord& t, EffectsEvaluator& ev, const double* theta,
                 bool absent_attributes, std::vector<ChoiceEffectResult>& out,
                 std::vector<ChoiceEffectResult>& summary_out,
                 const std::vector<std::vector<int>>& rows) {
  ChoiceEffectsRecord& r = ChoiceEffects;
  const int nalt = t.nalt;
  const int mode = r.request.averaging_mode;
  std::vector<Sums> sums(r.entries.size()), spec_sums(r.specs.size());
  for (Sums& s : sums) s.Reset(nalt);
  for (Sums& s : spec_sums) s.Reset(nalt);
  std::vector<double> P(Z(nalt) + 1, 0.0);
  std::vector<std::array<double, 4>> parts(Z(nalt) + 1);
  std::vector<std::vector<double>> spec_total(r.specs.size(), std::vector<double>(Z(nalt) + 1));
  int used = 0;
  for (int s = 0; s < ev.Situations(); ++s) {
    if (!ev.Probabilities(s, theta, P)) continue;
    ++used;
    for (auto& v : spec_total) std::fill(v.begin(), v.end(), 0.0);
    for (std::size_t e = 0; e < r.entries.size(); ++e) {
      const ChoiceEffectEntry& en = r.entries[e];
      double x = 0.0;
      const bool present = EntryDerivatives(ev, s, theta, en, absent_attributes, x, parts);
      // d s / d ln x for an elasticity, d s / d x for a derivative (times P below); a term
      // of a sum is its raw value, the stored value of a LOG cell is ln x.
      const double raw = en.member != 0 ? x : std::exp(x);
      const double factor = !present       ? 0.0
                            : en.kind == 1 ? (en.log != 0 ? 1.0 : x)
                                           : (en.log != 0 ? 1.0 / raw : 1.0);
      for (int a = 1; a <= nalt; ++a) {
        if (ExcludedFromEffects(t, a)) continue;
        const double m = en.kind == 2 ? P[Z(a)] : 1.0;
        std::array<double, 4> p = parts[Z(a)];
        double T = 0.0;
        for (double& v : p) T += (v *= factor * m);
        const double w = mode == 2 ? P[Z(a)] : 1.0;
        sums[e].Add(a, p, T, w);
        spec_total[Z(en.spec)][Z(a)] += T;
        const ChoiceEffectSpec& sp = r.specs[Z(en.spec)];
        if (!rows.empty() && sp.save_variable > 1 && rows[Z(s)][Z(a)] > 0)
          StoreDataCell(rows[Z(s)][Z(a)], sp.save_variable - 1, T);
      }
    }
    for (std::size_t k = 0; k < r.specs.size(); ++k) {
      if (r.specs[k].summary == 0) continue;
      for (int a = 1; a <= nalt; ++a)
        if (!ExcludedFromEffects(t, a))
          spec_sums[k].Add(a, {spec_total[k][Z(a)], 0.0, 0.0, 0.0}, spec_total[k][Z(a)],
                           mode == 2 ? P[Z(a)] : 1.0);
    }
  }
  r.situations = used;
  out.resize(r.entries.size());
  for (std::size_t e = 0; e < sums.size(); ++e) sums[e].Finish(out[e], used);
  summary_out.resize(r.specs.size());
  for (std::size_t k = 0; k < spec_sums.size(); ++k) spec_sums[k].Finish(summary_out[k], used);
}

// The Krinsky-Robb deviations: draws columns of C z over the free parameters (C C' = V),
// expanded to the full layout by the map F (a fixed parameter does not move; tied ones move
// together).
bool MakeParameterDraws(const ChoiceModelParameterLayoutRecord& L, const ParameterFreeMapRecord& F,
                        int nalt, int draws, std::vector<std::vector<double>>& dev) {
  const int K = L.k;
  if (nalt > kDrawAlternativeLimit) {
    WriteOutputLine("Insufficient workspace to compute standard errors");
    return false;
  }
  std::vector<int> full_of_free;
  for (int k = 1; k <= K; ++k) {
    const int f = F.active != 0 ? F.map[At(k)] : k;
    if (f > static_cast<int>(full_of_free.size())) full_of_free.resize(Z(f), 0);
    if (f > 0 && full_of_free[Z(f - 1)] == 0) full_of_free[Z(f - 1)] = k;
  }
  const int n = static_cast<int>(full_of_free.size());
  if (n == 0 || ChoiceFitCovariance.size() != Z(K) * Z(K)) {
    WriteOutputLine("Unable to construct covariance matrix for K&R");
    return false;
  }
  std::vector<double> Vp(Z(n) * Z(n + 1) / 2 + 1, 0.0), D(Z(n) + 1, 0.0), C(Z(n) * Z(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      Vp[Z(i) * Z(i - 1) / 2 + Z(j)] =
          ChoiceFitCovariance[Z(full_of_free[Z(i - 1)] - 1) * Z(K) + Z(full_of_free[Z(j - 1)] - 1)];
  int status = 0;
  LdlDecomposePacked(Vp.data(), D.data(), C.data(), n, status);
  if (status != 0) {
    WriteOutputLine("Unable to construct covariance matrix for K&R");
    return false;
  }
  SetRandomSeed(static_cast<double>(kKrSeed));
  SeedMersenneTwister(static_cast<std::uint32_t>(kKrSeed));
  dev.assign(Z(std::min(draws, kDrawColumns)), std::vector<double>(Z(K) + 1, 0.0));
  std::vector<double> z(Z(n) + 1, 0.0), d(Z(n) + 1, 0.0);
  for (auto& column : dev) {
    for (int i = 1; i <= n; ++i) z[Z(i)] = DrawStandardNormal();
    for (int i = 1; i <= n; ++i) {
      d[Z(i)] = 0.0;
      for (int j = 1; j <= i; ++j) d[Z(i)] += C[Z(i - 1) * Z(n) + Z(j)] * z[Z(j)];
    }
    for (int k = 1; k <= K; ++k) {
      const int f = F.active != 0 ? F.map[At(k)] : k;
      column[Z(k)] = f > 0 ? d[Z(f)] : 0.0;
    }
  }
  return true;
}

}  // namespace

// The passes: one per draw (estimates plus deviation), then the estimates themselves; the
// Krinsky-Robb standard error of each mean from the draws.
void RunPasses(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& tables,
               MixedLogitModelRecord& mixed, const ParameterFreeMapRecord& free_map,
               const std::vector<double>& theta) {
  ChoiceEffectsRecord& r = ChoiceEffects;
  std::vector<std::vector<double>> dev;
  r.draws_ran =
      r.request.draws > 0 && MakeParameterDraws(L, free_map, tables.nalt, r.request.draws, dev);
  const int R = r.draws_ran ? static_cast<int>(dev.size()) : 0;
  std::unique_ptr<EffectsEvaluator> ev =
      MakeEvaluator(L, tables, mixed, r.request.averaging_mode == 1);
  const bool absent = L.absent_attributes != 0;
  bool saving = false;
  for (const ChoiceEffectSpec& s : r.specs) saving = saving || s.save_variable > 1;
  const std::vector<std::vector<int>> rows = saving && r.request.averaging_mode != 1
                                                 ? SituationRows(L, tables)
                                                 : std::vector<std::vector<int>>{};
  StartProgressBar(R + 1);
  const std::size_t nalt1 = Z(tables.nalt) + 1;
  std::vector<std::vector<double>> m1(r.entries.size() + r.specs.size(),
                                      std::vector<double>(nalt1, 0.0)),
      m2 = m1;
  std::vector<double> t(theta.size(), 0.0);
  std::vector<ChoiceEffectResult> out, summary;
  for (int d = 0; d < R; ++d) {
    for (std::size_t k = 1; k < theta.size() && k < dev[Z(d)].size(); ++k)
      t[k] = theta[k] + dev[Z(d)][k];
    EffectsPass(tables, *ev, t.data(), absent, out, summary, {});
    for (std::size_t e = 0; e < m1.size(); ++e) {
      const ChoiceEffectResult& res = e < out.size() ? out[e] : summary[e - out.size()];
      for (std::size_t a = 1; a < nalt1 && a < res.mean.size(); ++a) {
        m1[e][a] += res.mean[a] / R;
        m2[e][a] += res.mean[a] * res.mean[a] / R;
      }
    }
    StepProgressBar();
  }
  EffectsPass(tables, *ev, theta.data(), absent, r.results, r.summaries, rows);
  StepProgressBar();
  HideProgressBar();
  if (!r.draws_ran) return;
  for (std::size_t e = 0; e < m1.size(); ++e) {
    ChoiceEffectResult& res =
        e < r.results.size() ? r.results[e] : r.summaries[e - r.results.size()];
    for (std::size_t a = 1; a < nalt1 && a < res.se.size(); ++a)
      res.se[a] = std::sqrt(std::abs(m2[e][a] - m1[e][a] * m1[e][a]));
  }
}

}  // namespace choice_effects_internal

using namespace choice_effects_internal;

void KeepChoiceFitCovariance(const std::vector<double>& V, int K, bool packed) {
  ChoiceFitCovariance.assign(Z(K) * Z(K), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      const int r = std::max(i, j), c = std::min(i, j);
      const std::size_t at = packed ? Z(r) * Z(r - 1) / 2 + Z(c) : Z(i - 1) * Z(K) + Z(j);
      ChoiceFitCovariance[Z(i - 1) * Z(K) + Z(j - 1)] = at < V.size() ? V[at] : 0.0;
    }
}

}  // namespace tbk
