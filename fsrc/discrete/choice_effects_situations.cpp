// Choice-model effects, situations stage: the evaluators of each form's situations (the
// derivatives of the log probabilities in an attribute) and the situation at the means.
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

// ---------------------------------------------------------------- the situations

// The multinomial logit: d ln P(a)/d s = [(a = J) - P(J)] beta(b). Under the random regret
// form the first regret_count coefficients enter through regret,
// V(a) = -sum over the other present i of ln(1 + exp(beta(b) (x(i,b) - x(a,b)))), so that
// g(a) = dV(a)/d x(J,b) is beta(b) sum over i != J of logistic(beta(b) (x(i,b) - x(J,b))) for
// a = J and -beta(b) logistic(beta(b) (x(J,b) - x(a,b))) otherwise, and
// d ln P(a)/d s = g(a) - sum over c of P(c) g(c).

class MnlEvaluator : public EffectsEvaluator {
 public:
  MnlEvaluator(MnlSituationStoreRecord store, ChoiceModelParameterLayoutRecord& layout,
               const ChoiceSetTablesRecord& tables)
      : m_(std::move(store)), layout_(layout), tables_(tables) {
    const int kr = layout.form.regret != 0 ? std::min(layout.regret_count, m_.k1) : 0;
    regret_.assign(Z(m_.k1) + 1, 0);
    for (int k = 1; k <= kr; ++k) regret_[Z(k)] = 1;
  }
  int Situations() const override { return m_.Situations(); }
  bool Probabilities(int s, const double* theta, std::vector<double>& P) override {
    const int f = m_.first[Z(s)], l = m_.first[Z(s) + 1];
    std::fill(P.begin(), P.end(), 0.0);
    u_.assign(Z(l - f), 0.0);
    dr_.assign(Z(l - f) * Z(m_.k1), 0.0);
    RegretUtilities(m_.x.data() + Z(f) * Z(m_.k1), l - f, m_.k1, theta, regret_, u_.data(),
                    dr_.data());
    double top = -1e300;
    for (const double u : u_) top = std::max(top, u);
    double sum = 0.0;
    for (double& u : u_) sum += (u = std::exp(u - top));
    for (int i = f; i < l; ++i) P[Z(m_.alt[Z(i)])] = u_[Z(i - f)] / sum;
    P_ = P;
    return sum > 0.0;
  }
  bool StoredValue(int s, int J, int b, double& x) const override {
    for (int i = m_.first[Z(s)]; i < m_.first[Z(s) + 1]; ++i)
      if (m_.alt[Z(i)] == J) {
        x = m_.x[Z(i) * Z(m_.k1) + Z(b - 1)];
        return true;
      }
    return false;
  }
  bool MemberValue(int s, int J, int v, double& x) override {
    // The store keeps no data rows: those of the used situations, read once.
    if (rows_.empty()) rows_ = SituationRows(layout_, tables_);
    if (Z(s) >= rows_.size() || rows_[Z(s)][Z(J)] <= 0) return false;
    x = FetchDataCell(rows_[Z(s)][Z(J)], v - 1);
    return true;
  }
  bool AbsentFlag(int s, int b) const override {
    return !m_.absent.empty() && m_.absent[Z(s) * Z(m_.k1) + Z(b - 1)] != 0;
  }
  void LevelDerivatives(int s, const double* theta, int J, int b,
                        std::vector<std::array<double, 4>>& parts) override {
    for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
    const int f = m_.first[Z(s)], l = m_.first[Z(s) + 1];
    int iJ = -1;
    for (int i = f; i < l; ++i)
      if (m_.alt[Z(i)] == J) iJ = i;
    if (iJ < 0) return;
    const double beta = theta[b];
    auto cell = [&](int i) { return m_.x[Z(i) * Z(m_.k1) + Z(b - 1)]; };
    auto logistic = [](double t) { return 1.0 / (1.0 + std::exp(-t)); };
    g_.assign(Z(l - f), 0.0);
    for (int i = f; i < l; ++i) {
      double& g = g_[Z(i - f)];
      if (regret_[Z(b)] == 0)
        g = i == iJ ? beta : 0.0;
      else if (i != iJ)
        g = -beta * logistic(beta * (cell(iJ) - cell(i)));
      else
        for (int o = f; o < l; ++o)
          if (o != iJ) g += beta * logistic(beta * (cell(o) - cell(iJ)));
    }
    double mean = 0.0;
    for (int i = f; i < l; ++i) mean += P_[Z(m_.alt[Z(i)])] * g_[Z(i - f)];
    for (int i = f; i < l; ++i) parts[Z(m_.alt[Z(i)])][0] = g_[Z(i - f)] - mean;
  }

 private:
  std::vector<std::vector<int>> rows_;
  MnlSituationStoreRecord m_;
  ChoiceModelParameterLayoutRecord& layout_;
  const ChoiceSetTablesRecord& tables_;
  std::vector<char> regret_;  // 1 for a coefficient entering through regret
  std::vector<double> u_, dr_, g_, P_;
};

// The nested store through the probability kernel: central differences of the log
// probabilities of each level in the stored attribute. One level for HEV and GNL.
class KernelEvaluator : public EffectsEvaluator {
 public:
  KernelEvaluator(NestedSituationStoreRecord store, const ChoiceModelParameterLayoutRecord& layout,
                  const ChoiceSetTablesRecord& tables)
      : m_(std::move(store)), layout_(layout), tables_(tables) {
    single_level_ = layout.form.hev != 0 || layout.form.gnl != 0;
  }
  int Situations() const override { return m_.Situations(); }
  bool Probabilities(int s, const double* theta, std::vector<double>& P) override {
    ComputeChoiceProbabilityKernel(layout_, tables_, m_, s, theta, 0, out_);
    std::fill(P.begin(), P.end(), 0.0);
    if (out_.status != 0) return false;
    for (int i = m_.first[Z(s)]; i < m_.first[Z(s) + 1]; ++i)
      P[Z(Alt(i))] = out_.probability[Z(i - m_.first[Z(s)])];
    return true;
  }
  bool StoredValue(int s, int J, int b, double& x) const override {
    const int i = Kept(s, J);
    if (i < 0) return false;
    x = m_.x[Z(i) * Z(m_.nb) + Z(b - 1)];
    return true;
  }
  bool AbsentFlag(int s, int b) const override {
    return !m_.absent.empty() && m_.absent[Z(s) * Z(m_.nb) + Z(b - 1)] != 0;
  }
  void LevelDerivatives(int s, const double* theta, int J, int b,
                        std::vector<std::array<double, 4>>& parts) override {
    for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
    const int i = Kept(s, J);
    if (i < 0) return;
    Difference(s, theta, m_.x[Z(i) * Z(m_.nb) + Z(b - 1)], parts);
  }
  bool MemberValue(int s, int J, int v, double& x) override {
    const int i = Kept(s, J);
    if (i < 0 || m_.row.empty()) return false;
    x = FetchDataCell(m_.row[Z(i)], v - 1);
    return true;
  }
  bool HeterogeneityValue(int s, int J, int h, double& x) const override {
    if (Kept(s, J) < 0) return false;
    x = m_.level[HeterogeneityAt(s, J, h)];
    return true;
  }
  void HeterogeneityDerivatives(int s, const double* theta, int J, int h,
                                std::vector<std::array<double, 4>>& parts) override {
    for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
    if (Kept(s, J) >= 0) Difference(s, theta, m_.level[HeterogeneityAt(s, J, h)], parts);
  }

 private:
  // The parts of d ln P(a) / d cell by central differences of each level's log probability.
  void Difference(int s, const double* theta, double& cell,
                  std::vector<std::array<double, 4>>& parts) {
    const double keep = cell, h = 1e-5 * std::max(1.0, std::abs(keep));
    std::vector<std::array<double, 4>> up, down;
    cell = keep + h;
    const bool ok_up = Levels(s, theta, up);
    cell = keep - h;
    const bool ok_down = Levels(s, theta, down);
    cell = keep;
    if (!ok_up || !ok_down) return;
    // A level whose nodes each hold one child takes no part.
    const ChoiceSetTablesRecord& t = tables_;
    const bool level[4] = {true, t.branch_total > t.limb_total, t.limb_total > t.trunk_count,
                           t.trunk_count > 1};
    for (std::size_t a = 1; a < parts.size(); ++a)
      for (int q = 0; q < 4; ++q)
        parts[a][Z(q)] = level[q] ? (up[a][Z(q)] - down[a][Z(q)]) / (2.0 * h) : 0.0;
  }
  // The place in the store's level values of heterogeneity variable h of J's branch: after
  // the branch, limb and trunk attributes, nh per branch.
  std::size_t HeterogeneityAt(int s, int J, int h) const {
    const ChoiceSetTablesRecord& t = tables_;
    const int before = t.branch_total * m_.na + t.limb_total * m_.ng + t.trunk_count * m_.nt;
    return Z(s) * Z(m_.level_width) + Z(before) + Z(t.branch_of[At(J)] - 1) * Z(m_.nh) + Z(h - 1);
  }
  int Alt(int i) const { return tables_.tree_order[At(m_.position[Z(i)])]; }
  int Kept(int s, int J) const {
    for (int i = m_.first[Z(s)]; i < m_.first[Z(s) + 1]; ++i)
      if (Alt(i) == J) return i;
    return -1;
  }
  // Per alternative the log conditional probabilities ln P(a|b), ln P(b|l), ln P(l|r), ln P(r).
  bool Levels(int s, const double* theta, std::vector<std::array<double, 4>>& lv) {
    const ChoiceSetTablesRecord& t = tables_;
    ComputeChoiceProbabilityKernel(layout_, tables_, m_, s, theta, 0, out_);
    if (out_.status != 0) return false;
    lv.assign(Z(t.nalt) + 1, {0.0, 0.0, 0.0, 0.0});
    std::vector<double> pb(Z(t.branch_total) + 1, 0.0), pl(Z(t.limb_total) + 1, 0.0),
        pr(Z(t.trunk_count) + 1, 0.0), pa(Z(t.nalt) + 1, 0.0);
    for (int i = m_.first[Z(s)]; i < m_.first[Z(s) + 1]; ++i) {
      const int a = Alt(i);
      const double p = out_.probability[Z(i - m_.first[Z(s)])];
      pa[Z(a)] = p;
      pb[Z(t.branch_of[At(a)])] += p;
      pl[Z(t.limb_of[At(a)])] += p;
      pr[Z(t.trunk_of[At(a)])] += p;
    }
    auto ln = [](double v) { return v > 0.0 ? std::log(v) : 0.0; };
    for (int a = 1; a <= t.nalt; ++a) {
      if (pa[Z(a)] <= 0.0) continue;
      if (single_level_) {
        lv[Z(a)] = {ln(pa[Z(a)]), 0.0, 0.0, 0.0};
        continue;
      }
      const double B = pb[Z(t.branch_of[At(a)])], L = pl[Z(t.limb_of[At(a)])],
                   R = pr[Z(t.trunk_of[At(a)])];
      lv[Z(a)] = {ln(pa[Z(a)]) - ln(B), ln(B) - ln(L), ln(L) - ln(R), ln(R)};
    }
    return true;
  }

  NestedSituationStoreRecord m_;
  const ChoiceModelParameterLayoutRecord& layout_;
  const ChoiceSetTablesRecord& tables_;
  NestedKernelResult out_;
  bool single_level_ = false;
};

// Per alternative seen in units (alt, nb attributes x per position), its attributes averaged
// over the positions that offer it: out.alt and out.x in alternative order.
template <class Unit>
void AverageAttributes(const std::vector<Unit>& units, int attributes, int nalt, Unit& out) {
  const std::size_t nb = Z(attributes);
  std::vector<double> sum(Z(nalt + 1) * nb, 0.0);
  std::vector<int> count(Z(nalt) + 1, 0);
  for (const Unit& u : units)
    for (std::size_t i = 0; i < u.alt.size(); ++i) {
      ++count[Z(u.alt[i])];
      for (std::size_t k = 0; k < nb; ++k) sum[Z(u.alt[i]) * nb + k] += u.x[i * nb + k];
    }
  out.alt.clear();
  out.x.clear();
  for (int a = 1; a <= nalt; ++a) {
    if (count[Z(a)] == 0) continue;
    out.alt.push_back(a);
    for (std::size_t k = 0; k < nb; ++k) out.x.push_back(sum[Z(a) * nb + k] / count[Z(a)]);
  }
  out.period_first = {0, static_cast<int>(out.alt.size())};
}

// parts[a][0] := sign times the central difference of ln p(a) in a value now at keep, set(v)
// putting v in its place, p the probabilities simulate(p) gives for the positions of alt.
template <class Set, class Simulate>
void LogDifferences(const std::vector<int>& alt, double keep, Set set, double sign,
                    Simulate simulate, std::vector<std::array<double, 4>>& parts) {
  const double h = 1e-5 * std::max(1.0, std::abs(keep));
  std::vector<double> up, down;
  set(keep + h);
  const bool ok_up = simulate(up);
  set(keep - h);
  const bool ok_down = simulate(down);
  set(keep);
  if (!ok_up || !ok_down) return;
  for (std::size_t a = 0; a < up.size(); ++a)
    if (up[a] > 0.0 && down[a] > 0.0)
      parts[Z(alt[a])][0] = sign * (std::log(up[a]) - std::log(down[a])) / (2.0 * h);
}

// parts[a][0] := sign times the central difference of ln p(a) in attribute b of alternative J
// of unit (nb attributes per position), p the probabilities simulate(p) gives for unit's
// positions (false: no result).
template <class Unit, class Simulate>
void CentralLogDifferences(Unit& unit, int nb, int J, int b, double sign, Simulate simulate,
                           std::vector<std::array<double, 4>>& parts) {
  for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
  std::size_t i = 0;
  while (i < unit.alt.size() && unit.alt[i] != J) ++i;
  if (i == unit.alt.size()) return;
  double& cell = unit.x[i * Z(nb) + Z(b - 1)];
  LogDifferences(
      unit.alt, cell, [&](double v) { cell = v; }, sign, simulate, parts);
}

// Entries f .. l - 1 of v, each of `width` values.
template <class T>
std::vector<T> Slice(const std::vector<T>& v, std::size_t f, std::size_t l, std::size_t width = 1) {
  return {v.begin() + static_cast<std::ptrdiff_t>(f * width),
          v.begin() + static_cast<std::ptrdiff_t>(l * width)};
}

// Period p of an individual (a mixed logit's or a probit's, nb attributes per position) as a
// unit of its own: its positions' alternatives and attributes (and, where the unit has them,
// responses and rows); the individual's draws or simulation points stay.
template <class Unit>
Unit PeriodUnit(const Unit& u, int p, int nb) {
  Unit out = u;
  const auto f = Z(u.period_first[Z(p)]), l = Z(u.period_first[Z(p) + 1]);
  out.alt = Slice(u.alt, f, l);
  out.x = Slice(u.x, f, l, Z(nb));
  if constexpr (std::is_same_v<Unit, MixedLogitUnit>) {
    out.response = Slice(u.response, f, l);
    out.row = Slice(u.row, f, l);
    if (out.last_row == 0 && !u.row.empty()) out.last_row = u.row.back();
  } else {
    out.chosen = {Z(p) < u.chosen.size() ? u.chosen[Z(p)] : 0};
  }
  out.period_first = {0, static_cast<int>(l - f)};
  return out;
}

// The nonlinear utilities at the means: their functions read the data rows, so the rows of the
// means situation (for each alternative the first row that offers it) hold, while this lives,
// every data column's mean over the rows of that alternative; the data are given back after.
class NonlinearMeanRows {
 public:
  NonlinearMeanRows(MixedLogitUnit& at_means, const std::vector<MixedLogitUnit>& units, int nalt) {
    const int C = DataAreaShape.VariableCount;
    std::vector<int> first(Z(nalt) + 1, 0), count(Z(nalt) + 1, 0);
    std::vector<std::vector<double>> sum(Z(nalt) + 1, std::vector<double>(Z(C) + 1, 0.0));
    for (const MixedLogitUnit& u : units)
      for (std::size_t i = 0; i < u.alt.size(); ++i) {
        const int a = u.alt[i];
        if (first[Z(a)] == 0) first[Z(a)] = u.row[i];
        ++count[Z(a)];
        for (int c = 1; c <= C; ++c) sum[Z(a)][Z(c)] += FetchDataCell(u.row[i], c);
      }
    at_means.row.clear();
    for (int a : at_means.alt) {
      const int row = first[Z(a)];
      at_means.row.push_back(row);
      for (int c = 1; c <= C; ++c) {
        kept_.push_back({row, c, FetchDataCell(row, c)});
        StoreDataCell(row, c, sum[Z(a)][Z(c)] / count[Z(a)]);
      }
    }
  }
  ~NonlinearMeanRows() {
    for (const Cell& k : kept_) StoreDataCell(k.row, k.column, k.value);
  }
  NonlinearMeanRows(const NonlinearMeanRows&) = delete;
  NonlinearMeanRows& operator=(const NonlinearMeanRows&) = delete;

 private:
  struct Cell {
    int row, column;
    double value;
  };
  std::vector<Cell> kept_;
};

// The effects are those of the probabilities of each alternative as the one chosen, whatever
// the response the model was fitted to (frequencies, proportions, ranks, best/worst marks):
// while this lives the individuals' responses read as single choices.
class SingleChoiceResponses {
 public:
  explicit SingleChoiceResponses(MixedLogitSampleRecord& sample)
      : sample_(sample), kept_(sample.response_form), ranked_(sample.ranked) {
    sample_.response_form = 0;
    sample_.ranked = 0;
  }
  ~SingleChoiceResponses() {
    sample_.response_form = kept_;
    sample_.ranked = ranked_;
  }
  SingleChoiceResponses(const SingleChoiceResponses&) = delete;
  SingleChoiceResponses& operator=(const SingleChoiceResponses&) = delete;

 private:
  MixedLogitSampleRecord& sample_;
  int kept_, ranked_;
};

// The mixed logit: the simulated probability of each alternative in a situation is the
// average over the individual's draws of its logit probability (in panel data each period is
// a situation on the individual's draws); central differences of its log in the attribute (a
// random coefficient's attribute is held times the coefficient's sign). The nonlinear
// utilities read their attributes from the data rows: an entry's code is then the variable,
// moved in the alternative's row while its functions are evaluated.
class MixedEvaluator : public EffectsEvaluator {
 public:
  MixedEvaluator(const ChoiceModelParameterLayoutRecord& layout, int nalt,
                 MixedLogitModelRecord& model, bool at_means)
      : model_(model),
        layout_(layout),
        s_(model.sample),
        single_choices_(model.sample),
        nonlinear_(layout.form.nlrp != 0) {
    const MixedLogitSampleRecord& sample = model.sample;
    for (int i = 0; i < static_cast<int>(sample.units.size()); ++i)
      for (int p = 0; p < sample.units[Z(i)].Periods(); ++p) situation_.push_back({i, p});
    if (!at_means || situation_.empty()) return;
    means_ = {MixedUnitAtMeans(sample.units, layout.nb, nalt)};
    situation_ = {{-1, 0}};
    if (nonlinear_)
      mean_rows_ = std::make_unique<NonlinearMeanRows>(means_.front(), sample.units, nalt);
  }
  int Situations() const override { return static_cast<int>(situation_.size()); }
  bool Probabilities(int s, const double* theta, std::vector<double>& P) override {
    std::fill(P.begin(), P.end(), 0.0);
    unit_ = Situation(Z(s));
    Simulate(theta, p_);
    for (std::size_t i = 0; i < p_.size(); ++i) P[Z(unit_.alt[first_ + i])] = p_[i];
    return true;
  }
  bool StoredValue(int s, int J, int b, double& x) const override {
    const auto [i, p] = situation_[Z(s)];
    const MixedLogitUnit& u = i < 0 ? means_.front() : s_.units[Z(i)];
    const int f = i < 0 ? 0 : u.period_first[Z(p)], l = i < 0 ? 0 : u.period_first[Z(p) + 1];
    for (int k = f; k < (i < 0 ? static_cast<int>(u.alt.size()) : l); ++k)
      if (u.alt[Z(k)] == J) {
        x = nonlinear_ ? FetchDataCell(u.row[Z(k)], b - 1)
                       : u.x[Z(k) * Z(Nb()) + Z(b - 1)] * Sign(b);
        return true;
      }
    return false;
  }
  bool AbsentFlag(int, int) const override { return false; }
  bool MemberValue(int s, int J, int v, double& x) override {
    const auto [i, p] = situation_[Z(s)];
    if (i < 0) return false;
    const MixedLogitUnit& u = s_.units[Z(i)];
    for (int k = u.period_first[Z(p)]; k < u.period_first[Z(p) + 1]; ++k)
      if (u.alt[Z(k)] == J) {
        x = FetchDataCell(u.row[Z(k)], v - 1);
        return true;
      }
    return false;
  }
  void LevelDerivatives(int s, const double* theta, int J, int b,
                        std::vector<std::array<double, 4>>& parts) override {
    unit_ = Situation(Z(s));
    auto simulate = [&](std::vector<double>& p) {
      Simulate(theta, p);
      return true;
    };
    for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
    const auto begin = unit_.alt.begin() + static_cast<std::ptrdiff_t>(first_);
    const auto at = std::find(begin, unit_.alt.end(), J);
    if (at == unit_.alt.end()) return;
    const std::vector<int> alts(begin, unit_.alt.end());
    const auto i = Z(static_cast<int>(at - unit_.alt.begin()));
    if (!nonlinear_) {
      double& cell = unit_.x[i * Z(Nb()) + Z(b - 1)];
      LogDifferences(
          alts, cell, [&](double v) { cell = v; }, Sign(b), simulate, parts);
      return;
    }
    const int row = unit_.row[i];
    LogDifferences(
        alts, FetchDataCell(row, b - 1), [&](double v) { StoreDataCell(row, b - 1, v); }, 1.0,
        simulate, parts);
  }

 private:
  int Nb() const { return layout_.nb; }
  double Sign(int b) const {
    const MixedLogitSetupRecord& m = model_.setup;
    return b <= m.nr && Z(b) < m.sign.size() ? m.sign[Z(b)] : 1.0;
  }
  // The simulated probability of every position of unit_ from first_ on (the positions
  // before it are chosen with probability 1).
  void Simulate(const double* theta, std::vector<double>& p) {
    const std::vector<double> response = unit_.response;
    p.assign(unit_.alt.size() - first_, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      std::fill(unit_.response.begin(), unit_.response.end(), 0.0);
      std::fill(unit_.response.begin(),
                unit_.response.begin() + static_cast<std::ptrdiff_t>(first_), 1.0);
      unit_.response[first_ + i] = 1.0;
      EvaluateMixedLogitUnit(layout_, model_, unit_, theta, false, false, out_);
      p[i] = std::exp(out_.logl);
    }
    unit_.response = response;
  }
  // Situation s as a unit: the individual itself on a cross-section, else its period (first_
  // its first position).
  MixedLogitUnit Situation(std::size_t s) {
    const auto [i, p] = situation_[s];
    first_ = 0;
    if (i < 0) return means_.front();
    const MixedLogitUnit& u = s_.units[Z(i)];
    if (u.Periods() == 1) return u;
    return model_.setup.ar1 != 0 ? ArPeriodUnit(u, p) : PeriodUnit(u, p, Nb());
  }
  // Under AR(1) coefficients a period's draws follow from the periods before it along each
  // draw: those periods stay in the unit, each cut to its first alternative alone (chosen with
  // probability 1 on every draw), so that the simulated probabilities of the last period are
  // those of period p on the individual's path of coefficients.
  MixedLogitUnit ArPeriodUnit(const MixedLogitUnit& u, int p) {
    MixedLogitUnit out = u;
    if (out.last_row == 0 && !u.row.empty()) out.last_row = u.row.back();
    const std::size_t nb = Z(Nb());
    out.alt.clear();
    out.x.clear();
    out.row.clear();
    out.response.clear();
    out.period_first = {0};
    for (int q = 0; q <= p; ++q) {
      const auto f = Z(u.period_first[Z(q)]);
      const auto l = q < p ? f + 1 : Z(u.period_first[Z(q) + 1]);
      for (auto k = f; k < l; ++k) {
        out.alt.push_back(u.alt[k]);
        out.x.insert(out.x.end(), u.x.begin() + static_cast<std::ptrdiff_t>(k * nb),
                     u.x.begin() + static_cast<std::ptrdiff_t>((k + 1) * nb));
        out.row.push_back(k < u.row.size() ? u.row[k] : 0);
        out.response.push_back(q < p ? 1.0 : u.response[k]);
      }
      out.period_first.push_back(static_cast<int>(out.alt.size()));
    }
    first_ = Z(p);
    return out;
  }
  const MixedLogitModelRecord& model_;
  const ChoiceModelParameterLayoutRecord& layout_;
  const MixedLogitSampleRecord& s_;
  SingleChoiceResponses single_choices_;
  bool nonlinear_ = false;
  std::vector<std::pair<int, int>> situation_;  // (individual, period); (-1, 0) the means
  std::vector<MixedLogitUnit> means_;
  std::unique_ptr<NonlinearMeanRows> mean_rows_;
  MixedLogitUnit unit_;
  std::size_t first_ = 0;  // unit_'s first position of the situation
  MixedUnitResult out_;
  std::vector<double> p_;
};

// The probit: each present alternative's simulated probability as the chosen one (on the
// individual's fixed simulation points), normalised to sum to 1 as the predictions are;
// central differences of its log in the attribute. In panel data each period is a situation
// alone, as the predictions take it.
class ProbitEvaluator : public EffectsEvaluator {
 public:
  ProbitEvaluator(const ChoiceModelParameterLayoutRecord& layout, int nalt,
                  const ChoiceProbitSampleRecord& sample, bool at_means)
      : layout_(layout), nalt_(nalt) {
    for (const ChoiceProbitUnit& u : sample.units) {
      const int T = static_cast<int>(u.period_first.size()) - 1;
      for (int p = 0; p < T; ++p) units_.push_back(T == 1 ? u : PeriodUnit(u, p, Nb()));
    }
    if (at_means && !units_.empty()) units_ = {AtMeans()};
  }
  int Situations() const override { return static_cast<int>(units_.size()); }
  bool Probabilities(int s, const double* theta, std::vector<double>& P) override {
    std::fill(P.begin(), P.end(), 0.0);
    unit_ = units_[Z(s)];
    if (!Simulate(theta, p_)) return false;
    for (std::size_t i = 0; i < p_.size(); ++i) P[Z(unit_.alt[i])] = p_[i];
    return true;
  }
  bool StoredValue(int s, int J, int b, double& x) const override {
    const ChoiceProbitUnit& u = units_[Z(s)];
    for (std::size_t i = 0; i < u.alt.size(); ++i)
      if (u.alt[i] == J) {
        x = u.x[i * Z(Nb()) + Z(b - 1)];
        return true;
      }
    return false;
  }
  bool AbsentFlag(int s, int b) const override {
    const ChoiceProbitUnit& u = units_[Z(s)];
    return Z(b - 1) < u.absent.size() && u.absent[Z(b - 1)] != 0;
  }
  void LevelDerivatives(int s, const double* theta, int J, int b,
                        std::vector<std::array<double, 4>>& parts) override {
    unit_ = units_[Z(s)];
    CentralLogDifferences(
        unit_, Nb(), J, b, 1.0, [&](std::vector<double>& p) { return Simulate(theta, p); }, parts);
  }

 private:
  int Nb() const { return layout_.nb; }
  // Every alternative seen, its attributes averaged over the individuals that offer it; the
  // variance-function values averaged; the first individual's simulation points.
  ChoiceProbitUnit AtMeans() const {
    ChoiceProbitUnit out = units_.front();
    std::fill(out.w.begin(), out.w.end(), 0.0);
    std::fill(out.absent.begin(), out.absent.end(), 0);
    for (const ChoiceProbitUnit& u : units_)
      for (std::size_t k = 0; k < out.w.size() && k < u.w.size(); ++k)
        out.w[k] += u.w[k] / static_cast<double>(units_.size());
    AverageAttributes(units_, Nb(), nalt_, out);
    out.chosen = {0};
    return out;
  }
  bool Simulate(const double* theta, std::vector<double>& p) {
    p.assign(unit_.alt.size(), 0.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      unit_.chosen = {static_cast<int>(i)};
      int status = 0;
      const double v = ComputeMultinomialProbitProbability(layout_, ProbitSetup(), unit_, theta,
                                                           false, nullptr, status);
      p[i] = status == 0 && std::isfinite(v) ? std::max(v, 0.0) : 0.0;
      sum += p[i];
    }
    if (!(sum > 0.0)) return false;
    for (double& v : p) v /= sum;
    return true;
  }
  const ChoiceModelParameterLayoutRecord& layout_;
  int nalt_ = 0;
  std::vector<ChoiceProbitUnit> units_;
  ChoiceProbitUnit unit_;
  std::vector<double> p_;
};

}  // namespace

bool MixedLogitEffects(const ChoiceModelSwitchesRecord& form) {
  return form.mnp == 0 && !LatentClassEffectsForm(form) &&
         (form.random_parameter_count > 0 || SimulatedLogitForm(form));
}

namespace {

// The one situation at the means: every alternative seen in the sample, its attributes
// averaged over the situations that offer it.
MnlSituationStoreRecord MnlStoreAtMeans(const MnlSituationStoreRecord& m, int nalt) {
  const int k1 = m.k1;
  std::vector<double> sum(Z(nalt + 1) * Z(k1), 0.0);
  std::vector<int> count(Z(nalt) + 1, 0);
  for (int i = 0; i < static_cast<int>(m.alt.size()); ++i) {
    const int a = m.alt[Z(i)];
    ++count[Z(a)];
    for (int k = 0; k < k1; ++k) sum[Z(a) * Z(k1) + Z(k)] += m.x[Z(i) * Z(k1) + Z(k)];
  }
  MnlSituationStoreRecord out;
  out.k1 = k1;
  out.first = {0};
  for (int a = 1; a <= nalt; ++a) {
    if (count[Z(a)] == 0) continue;
    out.alt.push_back(a);
    for (int k = 0; k < k1; ++k) out.x.push_back(sum[Z(a) * Z(k1) + Z(k)] / count[Z(a)]);
  }
  out.first.push_back(static_cast<int>(out.alt.size()));
  return out;
}

NestedSituationStoreRecord NestedStoreAtMeans(const NestedSituationStoreRecord& m, int nalt) {
  const int nb = m.nb, S = m.Situations();
  std::vector<double> sum(Z(nalt + 1) * Z(nb), 0.0);
  std::vector<int> count(Z(nalt) + 1, 0);
  for (int i = 0; i < static_cast<int>(m.position.size()); ++i) {
    const int p = m.position[Z(i)];
    ++count[Z(p)];
    for (int k = 0; k < nb; ++k) sum[Z(p) * Z(nb) + Z(k)] += m.x[Z(i) * Z(nb) + Z(k)];
  }
  NestedSituationStoreRecord out = m;
  out.first = {0};
  out.position.clear();
  out.x.clear();
  out.y.clear();
  out.row.clear();
  out.absent.clear();
  for (int p = 1; p <= nalt; ++p) {
    if (count[Z(p)] == 0) continue;
    out.position.push_back(p);
    out.y.push_back(0.0);
    out.row.push_back(0);
    for (int k = 0; k < nb; ++k) out.x.push_back(sum[Z(p) * Z(nb) + Z(k)] / count[Z(p)]);
  }
  out.first.push_back(static_cast<int>(out.position.size()));
  auto average = [S](const std::vector<double>& v, int width) {
    std::vector<double> a(Z(width), 0.0);
    for (int s = 0; s < S; ++s)
      for (int k = 0; k < width; ++k) a[Z(k)] += v[Z(s) * Z(width) + Z(k)] / S;
    return a;
  };
  out.level = average(m.level, m.level_width);
  out.chooser = average(m.chooser, m.nz);
  return out;
}

}  // namespace

std::unique_ptr<EffectsEvaluator> MakeEvaluator(ChoiceModelParameterLayoutRecord& L,
                                                const ChoiceSetTablesRecord& tables,
                                                MixedLogitModelRecord& mixed, bool at_means) {
  const int nalt = tables.nalt;
  if (LatentClassEffectsForm(L.form))
    return MakeLatentClassEffectsEvaluator(L, tables, mixed, at_means);
  if (ProbitFormInForce(L.form))
    return std::make_unique<ProbitEvaluator>(L, nalt, ProbitSample(), at_means);
  if (MixedLogitEffects(L.form)) return std::make_unique<MixedEvaluator>(L, nalt, mixed, at_means);
  if (L.nested != 0 || L.form.hev != 0 || L.form.gnl != 0) {
    const NestedSituationStoreRecord& m = NestedSituationStore;
    return std::make_unique<KernelEvaluator>(at_means ? NestedStoreAtMeans(m, nalt) : m, L, tables);
  }
  const MnlSituationStoreRecord& m = MnlSituationStore;
  return std::make_unique<MnlEvaluator>(at_means ? MnlStoreAtMeans(m, nalt) : m, L, tables);
}

}  // namespace choice_effects_internal

using namespace choice_effects_internal;

MixedLogitUnit MixedUnitAtMeans(const std::vector<MixedLogitUnit>& units, int nb, int nalt) {
  MixedLogitUnit out = units.front();
  std::fill(out.z.begin(), out.z.end(), 0.0);
  std::fill(out.h.begin(), out.h.end(), 0.0);
  std::fill(out.he.begin(), out.he.end(), 0.0);
  const double n = static_cast<double>(units.size());
  for (const MixedLogitUnit& u : units) {
    for (std::size_t k = 0; k < out.z.size() && k < u.z.size(); ++k) out.z[k] += u.z[k] / n;
    for (std::size_t k = 0; k < out.h.size() && k < u.h.size(); ++k) out.h[k] += u.h[k] / n;
    for (std::size_t k = 0; k < out.he.size() && k < u.he.size(); ++k) out.he[k] += u.he[k] / n;
  }
  AverageAttributes(units, nb, nalt, out);
  out.response.assign(out.alt.size(), 0.0);
  return out;
}

}  // namespace tbk
