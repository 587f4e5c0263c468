// Elasticities and partial effects after a choice model (see choice_effects.h): reading
// ;EFFECTS, the situations' derivatives and the averaged results with their draws.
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

ChoiceEffectsRecord ChoiceEffects;
namespace {
// The full covariance (K x K by rows, 0-based) of the last choice model fit, kept by the fits
// for the Krinsky-Robb draws: from V, 1-based, full by rows or (packed) the lower triangle by
// rows.
std::vector<double> ChoiceFitCovariance;

constexpr int kMaxEntries = 100;
constexpr int kWorkspaceLimit = 150000;
constexpr int kDrawColumns = 250;
constexpr int kDefaultDraws = 50;
constexpr int kDrawAlternativeLimit = 100;
constexpr int kKrSeed = 15407;
constexpr int kNotAvailableError = 890;
// ReadEffectsSpecifications: an attribute that only scales a branch's IV parameter, or that
// enters a utility only inside a sum of terms.
constexpr int kUnbuiltHeterogeneityEntry = -1;
constexpr int kUnbuiltTermSetEntry = -2;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

std::string Trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The command text from position p (1-based) to the first of the stop characters.
std::string CommandTextFrom(int p, std::string_view stops) {
  std::string out;
  for (; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == '\0' || stops.find(c) != std::string_view::npos) break;
    out += c;
  }
  return out;
}

// The simulated forms on the mixed logit's individuals: random parameters, error components,
// the scaled logit, the generalized mixed logit and the nonlinear utilities.
bool SimulatedLogitForm() {
  const ChoiceModelSwitchesRecord& c = ChoiceModelSwitches;
  return c.nlrp != 0 || MixedLogitFormInForce(c) || ScaledMnlFormInForce() || GmxlFormInForce();
}

// The forms whose situations this version cannot differentiate.
bool ModelWithoutEffects() {
  const ChoiceModelSwitchesRecord& c = ChoiceModelSwitches;
  if (c.mnp != 0 && !ProbitFormInForce(c)) return true;
  const bool scaled = c.generalized_mixed != 0 || c.scale_word != 0 || c.second_scale_word != 0 ||
                      c.scaled_mnl_switch != 0;
  return (scaled || c.error_components != 0) && !SimulatedLogitForm();
}

// ---------------------------------------------------------------- the situations

// The multinomial logit: d ln P(a)/d s = [(a = J) - P(J)] beta(b). Under the random regret
// form the first regret_count coefficients enter through regret,
// V(a) = -sum over the other present i of ln(1 + exp(beta(b) (x(i,b) - x(a,b)))), so that
// g(a) = dV(a)/d x(J,b) is beta(b) sum over i != J of logistic(beta(b) (x(i,b) - x(J,b))) for
// a = J and -beta(b) logistic(beta(b) (x(J,b) - x(a,b))) otherwise, and
// d ln P(a)/d s = g(a) - sum over c of P(c) g(c).
std::vector<std::vector<int>> SituationRows();

class MnlEvaluator : public EffectsEvaluator {
 public:
  explicit MnlEvaluator(MnlSituationStoreRecord store) : m_(std::move(store)) {
    const int kr = ChoiceModelSwitches.regret != 0
                       ? std::min(ChoiceModelParameterLayout.regret_count, m_.k1)
                       : 0;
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
    if (rows_.empty()) rows_ = SituationRows();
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
  std::vector<char> regret_;  // 1 for a coefficient entering through regret
  std::vector<double> u_, dr_, g_, P_;
};

// The nested store through the probability kernel: central differences of the log
// probabilities of each level in the stored attribute. One level for HEV and GNL.
class KernelEvaluator : public EffectsEvaluator {
 public:
  explicit KernelEvaluator(NestedSituationStoreRecord store) : m_(std::move(store)) {
    single_level_ = ChoiceModelSwitches.hev != 0 || ChoiceModelSwitches.gnl != 0;
  }
  int Situations() const override { return m_.Situations(); }
  bool Probabilities(int s, const double* theta, std::vector<double>& P) override {
    ComputeChoiceProbabilityKernel(m_, s, theta, 0, out_);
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
    const ChoiceSetTablesRecord& t = ChoiceSetTables;
    const bool level[4] = {true, t.branch_total > t.limb_total, t.limb_total > t.trunk_count,
                           t.trunk_count > 1};
    for (std::size_t a = 1; a < parts.size(); ++a)
      for (int q = 0; q < 4; ++q)
        parts[a][Z(q)] = level[q] ? (up[a][Z(q)] - down[a][Z(q)]) / (2.0 * h) : 0.0;
  }
  // The place in the store's level values of heterogeneity variable h of J's branch: after
  // the branch, limb and trunk attributes, nh per branch.
  std::size_t HeterogeneityAt(int s, int J, int h) const {
    const ChoiceSetTablesRecord& t = ChoiceSetTables;
    const int before = t.branch_total * m_.na + t.limb_total * m_.ng + t.trunk_count * m_.nt;
    return Z(s) * Z(m_.level_width) + Z(before) + Z(t.branch_of[At(J)] - 1) * Z(m_.nh) + Z(h - 1);
  }
  int Alt(int i) const { return ChoiceSetTables.tree_order[At(m_.position[Z(i)])]; }
  int Kept(int s, int J) const {
    for (int i = m_.first[Z(s)]; i < m_.first[Z(s) + 1]; ++i)
      if (Alt(i) == J) return i;
    return -1;
  }
  // Per alternative the log conditional probabilities ln P(a|b), ln P(b|l), ln P(l|r), ln P(r).
  bool Levels(int s, const double* theta, std::vector<std::array<double, 4>>& lv) {
    const ChoiceSetTablesRecord& t = ChoiceSetTables;
    ComputeChoiceProbabilityKernel(m_, s, theta, 0, out_);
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
  NestedKernelResult out_;
  bool single_level_ = false;
};

// Per alternative seen in units (alt, nb attributes x per position), its attributes averaged
// over the positions that offer it: out.alt and out.x in alternative order.
template <class Unit>
void AverageAttributes(const std::vector<Unit>& units, Unit& out) {
  const int nalt = ChoiceSetTables.nalt;
  const std::size_t nb = Z(ChoiceModelParameterLayout.nb);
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
// of unit, p the probabilities simulate(p) gives for unit's positions (false: no result).
template <class Unit, class Simulate>
void CentralLogDifferences(Unit& unit, int J, int b, double sign, Simulate simulate,
                           std::vector<std::array<double, 4>>& parts) {
  for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
  std::size_t i = 0;
  while (i < unit.alt.size() && unit.alt[i] != J) ++i;
  if (i == unit.alt.size()) return;
  double& cell = unit.x[i * Z(ChoiceModelParameterLayout.nb) + Z(b - 1)];
  LogDifferences(
      unit.alt, cell, [&](double v) { cell = v; }, sign, simulate, parts);
}

// Entries f .. l - 1 of v, each of `width` values.
template <class T>
std::vector<T> Slice(const std::vector<T>& v, std::size_t f, std::size_t l, std::size_t width = 1) {
  return {v.begin() + static_cast<std::ptrdiff_t>(f * width),
          v.begin() + static_cast<std::ptrdiff_t>(l * width)};
}

// Period p of an individual (a mixed logit's or a probit's) as a unit of its own: its
// positions' alternatives and attributes (and, where the unit has them, responses and rows);
// the individual's draws or simulation points stay.
template <class Unit>
Unit PeriodUnit(const Unit& u, int p) {
  Unit out = u;
  const auto f = Z(u.period_first[Z(p)]), l = Z(u.period_first[Z(p) + 1]);
  out.alt = Slice(u.alt, f, l);
  out.x = Slice(u.x, f, l, Z(ChoiceModelParameterLayout.nb));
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

}  // namespace

MixedLogitUnit MixedUnitAtMeans(const std::vector<MixedLogitUnit>& units) {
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
  AverageAttributes(units, out);
  out.response.assign(out.alt.size(), 0.0);
  return out;
}

namespace {

// The nonlinear utilities at the means: their functions read the data rows, so the rows of the
// means situation (for each alternative the first row that offers it) hold, while this lives,
// every data column's mean over the rows of that alternative; the data are given back after.
class NonlinearMeanRows {
 public:
  explicit NonlinearMeanRows(MixedLogitUnit& at_means, const std::vector<MixedLogitUnit>& units) {
    const int C = DataAreaShape.VariableCount, nalt = ChoiceSetTables.nalt;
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
  SingleChoiceResponses()
      : kept_(MixedLogitSample.response_form), ranked_(MixedLogitSample.ranked) {
    MixedLogitSample.response_form = 0;
    MixedLogitSample.ranked = 0;
  }
  ~SingleChoiceResponses() {
    MixedLogitSample.response_form = kept_;
    MixedLogitSample.ranked = ranked_;
  }
  SingleChoiceResponses(const SingleChoiceResponses&) = delete;
  SingleChoiceResponses& operator=(const SingleChoiceResponses&) = delete;

 private:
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
  MixedEvaluator(const MixedLogitSampleRecord& sample, bool at_means)
      : s_(sample), nonlinear_(ChoiceModelSwitches.nlrp != 0) {
    for (int i = 0; i < static_cast<int>(sample.units.size()); ++i)
      for (int p = 0; p < sample.units[Z(i)].Periods(); ++p) situation_.push_back({i, p});
    if (!at_means || situation_.empty()) return;
    means_ = {MixedUnitAtMeans(sample.units)};
    situation_ = {{-1, 0}};
    if (nonlinear_) mean_rows_ = std::make_unique<NonlinearMeanRows>(means_.front(), sample.units);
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
  static int Nb() { return ChoiceModelParameterLayout.nb; }
  static double Sign(int b) {
    const MixedLogitSetupRecord& m = MixedLogitSetup;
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
      EvaluateMixedLogitUnit(unit_, theta, false, false, out_);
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
    return MixedLogitSetup.ar1 != 0 ? ArPeriodUnit(u, p) : PeriodUnit(u, p);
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
  ProbitEvaluator(const ChoiceProbitSampleRecord& sample, bool at_means) {
    for (const ChoiceProbitUnit& u : sample.units) {
      const int T = static_cast<int>(u.period_first.size()) - 1;
      for (int p = 0; p < T; ++p) units_.push_back(T == 1 ? u : PeriodUnit(u, p));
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
        unit_, J, b, 1.0, [&](std::vector<double>& p) { return Simulate(theta, p); }, parts);
  }

 private:
  static int Nb() { return ChoiceModelParameterLayout.nb; }
  // Every alternative seen, its attributes averaged over the individuals that offer it; the
  // variance-function values averaged; the first individual's simulation points.
  ChoiceProbitUnit AtMeans() const {
    ChoiceProbitUnit out = units_.front();
    std::fill(out.w.begin(), out.w.end(), 0.0);
    std::fill(out.absent.begin(), out.absent.end(), 0);
    for (const ChoiceProbitUnit& u : units_)
      for (std::size_t k = 0; k < out.w.size() && k < u.w.size(); ++k)
        out.w[k] += u.w[k] / static_cast<double>(units_.size());
    AverageAttributes(units_, out);
    out.chosen = {0};
    return out;
  }
  bool Simulate(const double* theta, std::vector<double>& p) {
    p.assign(unit_.alt.size(), 0.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      unit_.chosen = {static_cast<int>(i)};
      int status = 0;
      const double v = ComputeMultinomialProbitProbability(unit_, theta, false, nullptr, status);
      p[i] = status == 0 && std::isfinite(v) ? std::max(v, 0.0) : 0.0;
      sum += p[i];
    }
    if (!(sum > 0.0)) return false;
    for (double& v : p) v /= sum;
    return true;
  }
  std::vector<ChoiceProbitUnit> units_;
  ChoiceProbitUnit unit_;
  std::vector<double> p_;
};

bool MixedLogitEffects() {
  return ChoiceModelSwitches.mnp == 0 && !LatentClassEffectsForm() &&
         (ChoiceModelSwitches.random_parameter_count > 0 || SimulatedLogitForm());
}

// The one situation at the means: every alternative seen in the sample, its attributes
// averaged over the situations that offer it.
MnlSituationStoreRecord MnlStoreAtMeans(const MnlSituationStoreRecord& m) {
  const int nalt = ChoiceSetTables.nalt, k1 = m.k1;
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

NestedSituationStoreRecord NestedStoreAtMeans(const NestedSituationStoreRecord& m) {
  const int nalt = ChoiceSetTables.nalt, nb = m.nb, S = m.Situations();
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

std::unique_ptr<EffectsEvaluator> MakeEvaluator(bool at_means) {
  if (LatentClassEffectsForm()) return MakeLatentClassEffectsEvaluator(at_means);
  if (ProbitFormInForce(ChoiceModelSwitches))
    return std::make_unique<ProbitEvaluator>(ChoiceProbitSample, at_means);
  if (MixedLogitEffects()) return std::make_unique<MixedEvaluator>(MixedLogitSample, at_means);
  if (ChoiceModelParameterLayout.nested != 0 || ChoiceModelSwitches.hev != 0 ||
      ChoiceModelSwitches.gnl != 0) {
    const NestedSituationStoreRecord& m = NestedSituationStore;
    return std::make_unique<KernelEvaluator>(at_means ? NestedStoreAtMeans(m) : m);
  }
  const MnlSituationStoreRecord& m = MnlSituationStore;
  return std::make_unique<MnlEvaluator>(at_means ? MnlStoreAtMeans(m) : m);
}

// ---------------------------------------------------------------- reading ;EFFECTS

// The words the pre-scan left: ;Full and the ;K&R= value's position (DiscreteOptions), the
// first result word (1 ;Means, 2 ;Pwt or its synonym ;Dif) and the export form (;Export=T 1,
// =M 2, any other value 3; plain ;Export the export switch).
void ReadRequestWords(ChoiceEffectsRequestRecord& r) {
  r = {};
  int pos = 0, end = 0;
  FindSubcommand("EFF", pos, end);
  r.position = pos;
  r.averaging_mode = EffectsAveragingMode();
  r.full = DiscreteOptions.full != 0 ? 1 : 0;
  if (r.full != 0 && DiscreteOptions.kr_position > 0) {
    const std::string v = Trimmed(CommandTextFrom(DiscreteOptions.kr_position, ";$"));
    char* stop = nullptr;
    const double n = v.empty() ? 0.0 : std::strtod(v.c_str(), &stop);
    const bool number = !v.empty() && stop != nullptr && *stop == '\0';
    r.draws = number && n > 10.0 && n < 251.0 ? static_cast<int>(n) : kDefaultDraws;
  }
  const int form = ModelCommandSwitches.Word(kExpForm);
  r.export_request = form >= 1 && form <= 3                        ? form
                     : ModelCommandSwitches.Word(kExprSwitch) != 0 ? 3
                                                                   : 0;
}

int Fail(int n, const std::string& text) {
  SetChoiceModelMessage(text);
  return n;
}

// The variable named by text: exactly, else the first name that differs only in case.
int FindAttributeVariable(const std::string& text) {
  if (text.empty() || text.size() > 8) return 0;
  if (const int v = FindVariable(EngineName(text)); v > 0) return v;
  const std::string up = UpperCased(text);
  for (int v = 1; v <= DataAreaShape.VariableCount + 1; ++v)
    if (UpperCased(VariableNameTable[At(v)].str()) == up) return v;
  return 0;
}

int FindChoiceName(const std::string& text) {
  const std::string up = UpperCased(Trimmed(text));
  for (int a = 1; a <= ChoiceSetTables.nalt; ++a)
    if (UpperCased(ChoiceSetTables.name[At(a)].str()) == up) return a;
  return 0;
}

// The save variable of "=name": an existing variable or a new one. 0 when refused.
int ReadSaveVariable(const std::string& name, int alternatives) {
  if (alternatives > 1) {
    WriteOutputLine("Can only save one column of elasticities in a variable.");
    return 0;
  }
  if (const int v = FindAttributeVariable(name); v > 1) return v;
  // New variables are named in capitals, as READ names them.
  const EngineName upper(UpperCased(name));
  int conflict = 0, err = 0;
  CheckNameValidity(upper, 1, conflict, err);
  if (err != 0 || name.size() > 8) return 0;
  int status = 0;
  CheckRoomForVariable(1, "Create new variable containing elasticities", status);
  if (status != 0) return 0;
  int slot = 0;
  CreateVariableWithValue(upper, slot);
  return slot;
}

// One effect request; n := the choice-model error number.
int ReadEffectRequest(const std::string& text, ChoiceEffectSpec& spec) {
  const auto close = text.find_first_of(")]");
  if (close == std::string::npos)
    return Fail(45, "Did not find matching ( or [ in " + text.substr(0, 27));
  spec.kind = text[close] == ')' ? 1 : 2;
  const auto open = text.rfind(spec.kind == 1 ? '(' : '[', close);
  if (open == std::string::npos)
    return Fail(45, "Did not find matching ( or [ in " + text.substr(0, 27));
  const std::string attribute = Trimmed(text.substr(0, open));
  spec.variable = FindAttributeVariable(attribute);
  if (spec.variable <= 1) {
    std::string name = attribute.substr(0, 8);
    name.resize(8, ' ');
    return Fail(46, "Cannot recognize the name " + name + " in " +
                        text.substr(0, std::min(open, std::size_t{21})));
  }
  const std::string inside = text.substr(open + 1, close - open - 1);
  spec.alts.clear();
  if (Trimmed(inside) == "*") {
    for (int a = 1; a <= ChoiceSetTables.nalt; ++a) spec.alts.push_back(a);
  } else {
    std::size_t from = 0;
    while (from <= inside.size()) {
      const auto comma = std::min(inside.find(',', from), inside.size());
      const std::string item = inside.substr(from, comma - from);
      const int a = FindChoiceName(item);
      if (a == 0) {
        std::string name = Trimmed(item).substr(0, 8);
        name.resize(8, ' ');
        return Fail(47, "Cannot recognize the name " + name + " in " + text.substr(open + 1, 21));
      }
      spec.alts.push_back(a);
      from = comma + 1;
    }
  }
  spec.save_variable = 0;
  const auto eq = text.find('=', close);
  if (eq != std::string::npos)
    spec.save_variable =
        ReadSaveVariable(Trimmed(text.substr(eq + 1)), static_cast<int>(spec.alts.size()));
  return 0;
}

// Whether text names the identifier name (upper case) as a whole word.
bool NamesIdentifier(const std::string& text, const std::string& name) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (std::size_t i = 0; i < text.size();) {
    if (!word(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && word(text[j])) ++j;
    if (UpperCased(text.substr(i, j - i)) == name) return true;
    i = j;
  }
  return false;
}

// Whether the utility function of alternative J, or a function it uses, names variable v.
bool NonlinearFunctionUses(int J, int v) {
  const NonlinearUtilitySpecRecord& s = NonlinearUtilitySpec;
  const int f = Z(J) < s.alternative_function.size() ? s.alternative_function[Z(J)] : 0;
  const int F = static_cast<int>(s.definitions.size());
  if (f <= 0 || f > F) return false;
  std::vector<char> used(Z(F) + 1, 0);
  used[Z(f)] = 1;
  for (int g = f; g >= 1 && UtilityFunctionHooks.uses_function != nullptr; --g)
    for (int k = 1; k < g && used[Z(g)] != 0; ++k)
      if (UtilityFunctionHooks.uses_function(g, k)) used[Z(k)] = 1;
  const std::string name = UpperCased(Trimmed(VariableNameTable[At(v)].str()));
  for (int g = 1; g <= F; ++g)
    if (used[Z(g)] != 0 && NamesIdentifier(s.definitions[Z(g - 1)], name)) return true;
  return false;
}

// The forms whose evaluators read the data rows of the situations and their branches'
// heterogeneity variables.
bool TermSetEffectsForm() {
  return !ProbitFormInForce(ChoiceModelSwitches) && !LatentClassEffectsForm() &&
         ChoiceModelSwitches.nlrp == 0;
}
bool HeterogeneityEffectsForm() {
  return TermSetEffectsForm() && !MixedLogitEffects() && ChoiceModelParameterLayout.nested != 0;
}

// The term of a sum-of-terms cell that is variable v: v, -v (LOG(v)), or 0 when none is.
int TermSetMember(int cell, int v) {
  static std::vector<int> terms;
  ChoiceModelParameterLayout.Terms(cell, terms);
  for (int code : terms)
    if (std::abs(code) == v) return code;
  return 0;
}

// The entries of a specification: each listed alternative's coefficients whose cell holds the
// attribute (plainly, as its log or under a Box-Cox transform, or as a term of a sum); under
// the nonlinear utilities each listed alternative whose function uses the attribute, coded by
// the variable.
void AddEntries(int index, ChoiceEffectSpec& spec, std::vector<ChoiceEffectEntry>& entries) {
  ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  spec.first_entry = static_cast<int>(entries.size());
  if (ChoiceModelSwitches.nlrp != 0) {
    for (int J : spec.alts)
      if (static_cast<int>(entries.size()) < kMaxEntries && NonlinearFunctionUses(J, spec.variable))
        entries.push_back({spec.variable, J, spec.kind, index, 0});
    spec.entry_count = static_cast<int>(entries.size()) - spec.first_entry;
    return;
  }
  for (int J : spec.alts)
    for (int b = 1; b <= L.nb && static_cast<int>(entries.size()) < kMaxEntries; ++b) {
      const int cell = L.Usage(J, b), v = spec.variable;
      if (cell >= kTermSetBase && TermSetEffectsForm()) {
        const int code = TermSetMember(cell, v);
        if (code != 0) entries.push_back({b, J, spec.kind, index, code < 0 ? 1 : 0, v});
        continue;
      }
      if (cell != v && cell != -v && cell != v + kBoxCoxTermBase) continue;
      entries.push_back({b, J, spec.kind, index, cell == -v ? 1 : 0});
    }
  spec.entry_count = static_cast<int>(entries.size()) - spec.first_entry;
}

// Whether a listed alternative's sum of terms holds the attribute in a form these effects do
// not differentiate: any term under a form without data rows, else a BCX() term.
bool UnbuiltTermSet(const ChoiceEffectSpec& spec) {
  ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  const bool rows = TermSetEffectsForm();
  std::vector<int> terms;
  for (int J : spec.alts)
    for (int b = 1; b <= L.nb; ++b) {
      const int cell = L.Usage(J, b);
      if (cell < kTermSetBase) continue;
      L.Terms(cell, terms);
      for (int code : terms)
        if ((!rows && std::abs(code) == spec.variable) || code == spec.variable + kBoxCoxTermBase)
          return true;
    }
  return false;
}

// A sum of terms cannot be evaluated at the means of its members.
int TermSetAtMeans(const ChoiceEffectEntry& e) {
  WriteOutputLine("Elasticity cannot be computed at means when utility");
  WriteOutputLine("functions contain equality constrained coefficients.");
  WriteOutputFormat(
      "('Problem construction is attribute ',A8,' in alt.',A8)",
      {std::string(VariableNameTable[At(e.member)].padded()), ChoiceAlternativeName(e.alt)});
  return Fail(20, "Could not compute elasticities. See earlier message.");
}

// Checks the entries of one ;Effects request as read (the terms of sums) and, for an
// attribute that no cell holds, adds those of a covariance heterogeneity variable (one per
// listed alternative). Returns an error number or one of the unbuilt codes.
int CheckIndirectEntries(int index, ChoiceEffectSpec& spec, ChoiceEffectsRecord& r) {
  if (ChoiceModelSwitches.nlrp == 0 && UnbuiltTermSet(spec)) return kUnbuiltTermSetEntry;
  for (int e = spec.first_entry; e < spec.first_entry + spec.entry_count; ++e)
    if (r.entries[Z(e)].member != 0 && r.request.averaging_mode == 1)
      return TermSetAtMeans(r.entries[Z(e)]);
  // The model's own heterogeneity variables (the list outlives the command that set it).
  const std::vector<int>& cov = ChoiceModelParameterLayout.cov_variable;
  const auto end =
      cov.begin() + std::clamp(ChoiceModelParameterLayout.nh, 0, static_cast<int>(cov.size()));
  const auto h = std::find(cov.begin(), end, spec.variable);
  if (spec.entry_count > 0 || h == end) return 0;
  if (!HeterogeneityEffectsForm()) return kUnbuiltHeterogeneityEntry;
  for (int J : spec.alts)
    if (static_cast<int>(r.entries.size()) < kMaxEntries)
      r.entries.push_back({0, J, spec.kind, index, 0, 0, static_cast<int>(h - cov.begin()) + 1});
  spec.entry_count = static_cast<int>(r.entries.size()) - spec.first_entry;
  return 0;
}

// The entries are the alternative-specific coefficients of one characteristic: NALT - 1 of
// them for the alternatives 1..NALT - 1 in order, coefficients stepping evenly, each in one
// alternative's utility only (a model of one branch and more than two alternatives).
bool IsCharacteristicSummary(const ChoiceEffectSpec& spec,
                             const std::vector<ChoiceEffectEntry>& entries) {
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  if (t.nalt <= 2 || t.branch_total > 1 || spec.entry_count != t.nalt - 1 ||
      ChoiceModelSwitches.nlrp != 0)
    return false;
  int step = 0;
  for (int i = 0; i < spec.entry_count; ++i) {
    const ChoiceEffectEntry& e = entries[Z(spec.first_entry + i)];
    if (e.alt != i + 1) return false;
    int users = 0;
    for (int a = 1; a <= t.nalt; ++a) users += L.Usage(a, e.code) != 0 ? 1 : 0;
    if (users != 1) return false;
    if (i > 0) {
      const int d = e.code - entries[Z(spec.first_entry + i - 1)].code;
      if (i > 1 && d != step) return false;
      step = d;
    }
  }
  return true;
}

int ReadEffectsSpecifications(ChoiceEffectsRecord& r) {
  const int p = r.request.position;
  int q = p;
  while (q <= kCommandBufferLength && std::isalpha(static_cast<unsigned char>(CommandBuffer[q])))
    ++q;
  if (CommandBuffer[q] != ':')
    return Fail(44, "Expected to find ; LIST : name_x ( choices ). Not found.");
  const std::string all = CommandTextFrom(q + 1, ";$");
  std::size_t from = 0;
  while (from < all.size() && static_cast<int>(r.entries.size()) < kMaxEntries) {
    const auto slash = std::min(all.find('/', from), all.size());
    const std::string text = Trimmed(all.substr(from, slash - from));
    from = slash + 1;
    if (text.empty()) continue;
    ChoiceEffectSpec spec;
    if (const int n = ReadEffectRequest(text, spec); n != 0) return n;
    const int index = static_cast<int>(r.specs.size());
    AddEntries(index, spec, r.entries);
    if (const int n = CheckIndirectEntries(index, spec, r); n != 0) return n;
    if (spec.entry_count == 0)
      return Fail(48, "The requested attribute does not appear in the selected utility");
    spec.summary = IsCharacteristicSummary(spec, r.entries) ? 1 : 0;
    r.specs.push_back(spec);
  }
  if (r.entries.empty()) return Fail(48, "None of the attributes requested appear in the model.");
  return 0;
}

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

// The rows of the save variables: per used situation the data row of each alternative.
std::vector<std::vector<int>> SituationRows() {
  std::vector<std::vector<int>> rows;
  RewindChoiceSituations();
  for (int i = 1; i <= ChoiceDataSetup.situations; ++i) {
    int skip = 0, reason = 0;
    AssembleChoiceSetData(skip, reason);
    if (skip != 0) continue;
    std::vector<int> r(Z(ChoiceSetTables.nalt) + 1, 0);
    for (int p = 1; p <= ChoiceSetTables.nalt; ++p) {
      const int a = ChoiceSetTables.tree_order[At(p)];
      if (ChoiceSituationData.present[At(p)] != 0) r[Z(a)] = ChoiceSituationData.row_number[At(a)];
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The attribute value of an entry in situation s (x) and the parts of d ln P(a) / d x for
// every alternative; false (parts zero) when J is absent or its attribute is flagged absent.
bool EntryDerivatives(EffectsEvaluator& ev, int s, const double* theta, const ChoiceEffectEntry& en,
                      double& x, std::vector<std::array<double, 4>>& parts) {
  for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
  if (en.heterogeneity != 0) {
    if (!ev.HeterogeneityValue(s, en.alt, en.heterogeneity, x)) return false;
    ev.HeterogeneityDerivatives(s, theta, en.alt, en.heterogeneity, parts);
    return true;
  }
  double cell = 0.0;
  if (!ev.StoredValue(s, en.alt, en.code, cell)) return false;
  if (AbsentAttributeSwitch() && ChoiceEffects.request.averaging_mode != 1 &&
      ev.AbsentFlag(s, en.code))
    return false;
  x = cell;
  if (en.member != 0 && !ev.MemberValue(s, en.alt, en.member, x)) return false;
  ev.LevelDerivatives(s, theta, en.alt, en.code, parts);
  return true;
}

// One pass at theta: the averaged results of every entry and summary. rows (empty: no saving)
// receive the totals of the specifications with a save variable.
void EffectsPass(EffectsEvaluator& ev, const double* theta, std::vector<ChoiceEffectResult>& out,
                 std::vector<ChoiceEffectResult>& summary_out,
                 const std::vector<std::vector<int>>& rows) {
  ChoiceEffectsRecord& r = ChoiceEffects;
  const int nalt = ChoiceSetTables.nalt;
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
      const bool present = EntryDerivatives(ev, s, theta, en, x, parts);
      // d s / d ln x for an elasticity, d s / d x for a derivative (times P below); a term
      // of a sum is its raw value, the stored value of a LOG cell is ln x.
      const double raw = en.member != 0 ? x : std::exp(x);
      const double factor = !present       ? 0.0
                            : en.kind == 1 ? (en.log != 0 ? 1.0 : x)
                                           : (en.log != 0 ? 1.0 / raw : 1.0);
      for (int a = 1; a <= nalt; ++a) {
        if (ExcludedFromEffects(a)) continue;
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
        if (!ExcludedFromEffects(a))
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
// expanded to the full layout (a fixed parameter does not move; tied ones move together).
bool MakeParameterDraws(int draws, std::vector<std::vector<double>>& dev) {
  const ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  const ParameterFreeMapRecord& F = ParameterFreeMap;
  const int K = L.k;
  if (ChoiceSetTables.nalt > kDrawAlternativeLimit) {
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

// The passes: one per draw (estimates plus deviation), then the estimates themselves; the
// Krinsky-Robb standard error of each mean from the draws.
void RunPasses(const std::vector<double>& theta) {
  ChoiceEffectsRecord& r = ChoiceEffects;
  std::vector<std::vector<double>> dev;
  r.draws_ran = r.request.draws > 0 && MakeParameterDraws(r.request.draws, dev);
  const int R = r.draws_ran ? static_cast<int>(dev.size()) : 0;
  std::unique_ptr<EffectsEvaluator> ev = MakeEvaluator(r.request.averaging_mode == 1);
  bool saving = false;
  for (const ChoiceEffectSpec& s : r.specs) saving = saving || s.save_variable > 1;
  const std::vector<std::vector<int>> rows =
      saving && r.request.averaging_mode != 1 ? SituationRows() : std::vector<std::vector<int>>{};
  StartProgressBar(R + 1);
  const std::size_t nalt1 = Z(ChoiceSetTables.nalt) + 1;
  std::vector<std::vector<double>> m1(r.entries.size() + r.specs.size(),
                                      std::vector<double>(nalt1, 0.0)),
      m2 = m1;
  std::vector<double> t(theta.size(), 0.0);
  std::vector<ChoiceEffectResult> out, summary;
  for (int d = 0; d < R; ++d) {
    for (std::size_t k = 1; k < theta.size() && k < dev[Z(d)].size(); ++k)
      t[k] = theta[k] + dev[Z(d)][k];
    EffectsPass(*ev, t.data(), out, summary, {});
    for (std::size_t e = 0; e < m1.size(); ++e) {
      const ChoiceEffectResult& res = e < out.size() ? out[e] : summary[e - out.size()];
      for (std::size_t a = 1; a < nalt1 && a < res.mean.size(); ++a) {
        m1[e][a] += res.mean[a] / R;
        m2[e][a] += res.mean[a] * res.mean[a] / R;
      }
    }
    StepProgressBar();
  }
  EffectsPass(*ev, theta.data(), r.results, r.summaries, rows);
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

}  // namespace

int EffectsAveragingMode() {
  const int first_result = ModelCommandSwitches.keep_name_position(1);
  return first_result == 1 || first_result == 2 ? first_result : 0;
}

void KeepChoiceFitCovariance(const std::vector<double>& V, int K, bool packed) {
  ChoiceFitCovariance.assign(Z(K) * Z(K), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      const int r = std::max(i, j), c = std::min(i, j);
      const std::size_t at = packed ? Z(r) * Z(r - 1) / 2 + Z(c) : Z(i - 1) * Z(K) + Z(j);
      ChoiceFitCovariance[Z(i - 1) * Z(K) + Z(j - 1)] = at < V.size() ? V[at] : 0.0;
    }
}

std::string ChoiceAlternativeName(int a) {
  std::string s(ChoiceSetTables.name[At(a)].padded());
  s.resize(8, ' ');
  return s;
}

std::string EffectKindLabel(int kind) {
  return kind == 1 ? "Elasticity" : "Derivative";
}

bool ExcludedFromEffects(int a) {
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  for (int i = 1; i <= t.iia_count; ++i)
    if (t.iia_list[At(i)] == a) return true;
  for (int i = 1; i <= t.iia_test_count; ++i)
    if (t.iia_test_list[At(i)] == a) return true;
  return false;
}

std::string UnbuiltChoiceEffectsForm() {
  if (!FindShortSubcommand("EFF")) return {};
  const ChoiceModelSwitchesRecord& c = ChoiceModelSwitches;
  if (ModelWithoutEffects()) return "Effects with this model form";
  if (c.stop_after_mnl != 0) return "Effects with Step";
  return {};
}

void RunChoiceEffects(const std::vector<double>& theta) {
  ChoiceEffectsRecord& r = ChoiceEffects;
  r = {};
  // A [PLOT] scenario ends the command's work after the fit.
  if (ChoiceScenarioPlotShown) return;
  NoteArcWithoutScenario();
  ReadRequestWords(r.request);
  if (r.request.position == 0) return;
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  const int nalt = t.nalt, nx = ChoiceModelParameterLayout.nb;
  if (static_cast<long long>(nalt) * nalt * nx > kWorkspaceLimit) {
    WriteOutputLine("There is insufficient workspace to compute effects.");
    WriteOutputFormat("('The limit is NALT*NALT*NX < ',I6)", {kWorkspaceLimit});
    WriteOutputFormat("('NALT and NX for this model are',I4,' and',I4)", {nalt, nx});
    return;
  }
  if (const int n = ReadEffectsSpecifications(r); n != 0) {
    int err = 0;
    if (n == kUnbuiltHeterogeneityEntry)
      ReportErrorText(kNotAvailableError,
                      "Effects of a covariance heterogeneity variable are not available.", err);
    else if (n == kUnbuiltTermSetEntry)
      ReportErrorText(kNotAvailableError,
                      "Effects of an attribute inside a sum of terms are not available.", err);
    else
      ReportChoiceModelError(n);
    return;
  }
  r.nested = t.branch_total > 1 && ChoiceModelSwitches.hev == 0 && ChoiceModelSwitches.gnl == 0;
  RunPasses(theta);
  if (r.request.full != 0) PrintChoiceEffectsTables();
  ExportChoiceEffects();
}

}  // namespace tbk
