// The generalized nested logit (see gnl_model.h).
#include "fsrc/discrete/gnl_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/hev_model.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

// Shared by the whole model: SetGnlMemberships fills the nests, AddGnlParameters adds the
// parameter positions, and the evaluations read both. ComputeGnlAllocations and
// GnlCharacteristicMean later store the results that the table prints, so this order of calls
// matters.
GnlTablesRecord GnlTables;

// Alternative a owns the entries first[a] + 1 to first[a] + count[a] of nest_of; entry 0 is a
// placeholder.
int GnlTablesRecord::Member(int a, int m) const {
  const int e = first[static_cast<std::size_t>(a)];
  for (int s = 1; s <= count[static_cast<std::size_t>(a)]; ++s)
    if (nest_of[static_cast<std::size_t>(e + s)] == m) return 1;
  return 0;
}

namespace {

// Counts from 1 and takes the indices in either order: (3, 2) and (2, 3) both give 3 * 2 / 2 + 2 =
// 5.
std::size_t Packed(int r, int c) {
  return Z(std::max(r, c)) * Z(std::max(r, c) - 1) / 2 + Z(std::min(r, c));
}

// Factoring out the larger term keeps exp in range: for a = b = 1000 the result is 1000.693. The
// infinite cases leave first, since the difference of two negative infinities would be NaN.
double LogSumExp(double a, double b) {
  if (a == -std::numeric_limits<double>::infinity()) return b;
  if (b == -std::numeric_limits<double>::infinity()) return a;
  const double m = std::max(a, b);
  return m + std::log(std::exp(a - m) + std::exp(b - m));
}

// The log of an empty sum; it marks a nest with no kept alternative in this situation.
constexpr double kNone = -std::numeric_limits<double>::infinity();

// One situation: its kept alternatives and the log values of the nest sums at one parameter
// vector. lv(i, m) = ln alpha + V_i - max V (members only); ln r = theta_m lv.
class GnlEvaluation {
 public:
  // Must come before the other methods, which read what it stores. It keeps pointers to m and
  // theta rather than copies, so both must stay alive and unchanged until the last call for the
  // situation.
  void Load(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
            const NestedSituationStoreRecord& m, int s, const double* theta);
  // The weighted log likelihood of the situation at the loaded parameters.
  double LogLikelihood() const { return ChosenLogL(lv_, theta_, lS_, lG_, lsumG_); }
  // The same with parameter p (1-based) at value, recomputing only what p touches.
  double Perturbed(int p, double value);
  // Whether parameter p enters the situation at all.
  bool Touches(int p) const;
  void Probabilities(std::vector<double>& P) const;
  void DerivativeMatrix(std::vector<double>& D) const;
  bool AnyChosen() const { return chosen_ != 0; }
  int Chosen() const { return chosen_; }
  double Weight() const { return W0_; }

 private:
  double ChosenLogL(const std::vector<double>& lv, const std::vector<double>& theta,
                    const std::vector<double>& lS, const std::vector<double>& lG,
                    double lsumG) const;
  double NestSum(const std::vector<double>& lv, double theta, int nest) const;
  void AllocationLogs(const double* theta, int a, std::vector<double>& out) const;
  void Utilities(const double* beta, std::vector<double>& V) const;
  void FillLv(const std::vector<double>& V, std::vector<double>& lv) const;
  double Total(const std::vector<double>& lG) const;
  double Lv(int i, int m) const { return lv_[Z(i) * Z(M_) + Z(m - 1)]; }
  bool In(int i, int m) const { return member_[Z(i) * Z(M_) + Z(m - 1)] != 0; }

  const NestedSituationStoreRecord* m_ = nullptr;
  const double* b_ = nullptr;  // the full vector (1-based)
  // iv0_ and a0_ are the positions just before the nest parameters and the allocation parameters,
  // so that adding a 1-based index gives the parameter.
  int first_ = 0, n_ = 0, nb_ = 0, M_ = 0, iv0_ = 0, a0_ = 0, NA_ = 0, C_ = 0, chosen_ = 0;
  double z_ = 0.0, W0_ = 0.0, shift_ = 0.0, bound_ = 100.0;
  std::vector<int> alt_;
  std::vector<double> weight_, V_, lalpha_, lv_, theta_, lS_, lG_;
  std::vector<char> member_;
  double lsumG_ = 0.0;
  // Work of the perturbations.
  std::vector<double> lv2_, th2_, lS2_, lG2_, V2_, la2_, moved_;
};

void GnlEvaluation::Utilities(const double* beta, std::vector<double>& V) const {
  V.assign(Z(n_), 0.0);
  for (int i = 0; i < n_; ++i) {
    const double* x = m_->x.data() + Z(first_ + i) * Z(nb_);
    double u = 0.0;
    for (int k = 0; k < nb_; ++k) u += beta[k + 1] * x[k];
    // Bounds the utility but keeps its sign: with a bound of 100, -150 becomes -100.
    V[Z(i)] = std::fabs(u) > bound_ ? std::copysign(bound_, u) : u;
  }
}

// ln alpha of alternative a's memberships (0-based s) at the parameters theta.
void GnlEvaluation::AllocationLogs(const double* theta, int a, std::vector<double>& out) const {
  const GnlTablesRecord& g = GnlTables;
  const int e = g.first[Z(a)], na = g.count[Z(a)];
  out.assign(Z(na), 0.0);
  double top = kNone;
  for (int s = 1; s <= na; ++s) {
    // The constants of all NA_ memberships come first and their slopes on z follow in the same
    // order, so a slope lies NA_ places after its constant.
    double u = theta[a0_ + e + s];
    if (C_ == 1) u += theta[a0_ + NA_ + e + s] * z_;
    out[Z(s - 1)] = u;
    top = std::max(top, u);
  }
  double sum = 0.0;
  for (double u : out) sum += std::exp(u - top);
  // A logit over the alternative's own nests, so its allocations add up to 1: parameters 0 and ln
  // 3 give 0.25 and 0.75. Taking out the largest term avoids overflow.
  const double l = top + std::log(sum);
  for (double& u : out) u -= l;
}

void GnlEvaluation::FillLv(const std::vector<double>& V, std::vector<double>& lv) const {
  const GnlTablesRecord& g = GnlTables;
  // Entries of nests that the alternative does not belong to stay 0, which is not the log of a
  // zero allocation; readers must test In() first.
  lv.assign(Z(n_) * Z(M_), 0.0);
  for (int i = 0; i < n_; ++i) {
    const int a = alt_[Z(i)], e = g.first[Z(a)];
    for (int s = 1; s <= g.count[Z(a)]; ++s) {
      const int m = g.nest_of[Z(e + s)];
      lv[Z(i) * Z(M_) + Z(m - 1)] = lalpha_[Z(e + s)] + V[Z(i)] - shift_;
    }
  }
}

// Returns ln of the sum of exp(theta lv) over the nest's kept members. The caller divides it by
// theta to get the nest's own log value.
double GnlEvaluation::NestSum(const std::vector<double>& lv, double theta, int nest) const {
  double top = kNone;
  for (int i = 0; i < n_; ++i)
    if (In(i, nest)) top = std::max(top, theta * lv[Z(i) * Z(M_) + Z(nest - 1)]);
  // Without members top is still minus infinity, and carrying on would subtract it from itself.
  if (top == kNone) return kNone;
  double sum = 0.0;
  for (int i = 0; i < n_; ++i)
    if (In(i, nest)) sum += std::exp(theta * lv[Z(i) * Z(M_) + Z(nest - 1)] - top);
  return top + std::log(sum);
}

// The log of the common denominator, the sum over nests of exp(lG). Empty nests add nothing.
double GnlEvaluation::Total(const std::vector<double>& lG) const {
  double top = kNone;
  for (double v : lG) top = std::max(top, v);
  if (top == kNone) return kNone;
  double sum = 0.0;
  for (double v : lG)
    if (v != kNone) sum += std::exp(v - top);
  return top + std::log(sum);
}

// An alternative's probability is summed over its nests: the chance within the nest, exp(theta lv
// - lS), times the chance of the nest, exp(lG - lsumG). An alternative alone in a nest has theta
// lv = lS, so the nest's value is simply its lv.
double GnlEvaluation::ChosenLogL(const std::vector<double>& lv, const std::vector<double>& theta,
                                 const std::vector<double>& lS, const std::vector<double>& lG,
                                 double lsumG) const {
  double F = 0.0;
  for (int i = 0; i < n_; ++i) {
    if (weight_[Z(i)] == 0.0) continue;
    double lp = kNone;
    for (int m = 1; m <= M_; ++m)
      if (In(i, m))
        lp = LogSumExp(lp,
                       theta[Z(m - 1)] * lv[Z(i) * Z(M_) + Z(m - 1)] - lS[Z(m - 1)] + lG[Z(m - 1)]);
    F += weight_[Z(i)] * (lp - lsumG);
  }
  return F;
}

void GnlEvaluation::Load(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         const NestedSituationStoreRecord& m, int s, const double* theta) {
  const GnlTablesRecord& g = GnlTables;
  m_ = &m;
  b_ = theta;
  nb_ = m.nb;
  M_ = g.nests;
  iv0_ = L.iv_first;
  a0_ = g.allocation_first;
  NA_ = g.memberships;
  C_ = g.characteristic;
  // A setting that is not positive falls back to a bound of 100.
  bound_ = OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
  first_ = m.first[Z(s)];
  n_ = m.first[Z(s) + 1] - first_;
  z_ = C_ == 1 && m.nz > 0 ? m.chooser[Z(s) * Z(m.nz)] : 0.0;
  alt_.assign(Z(n_), 0);
  weight_.assign(Z(n_), 0.0);
  member_.assign(Z(n_) * Z(M_), 0);
  chosen_ = 0;
  W0_ = 0.0;
  for (int i = 0; i < n_; ++i) {
    // The store keeps positions in the tree; tree_order turns them into alternative numbers, by
    // which the nest tables are indexed.
    const int a = t.tree_order[At(m.position[Z(first_ + i)])];
    alt_[Z(i)] = a;
    const double y = m.y[Z(first_ + i)];
    // Rows with y = 0 get weight 0 without reading the sampling weight, and ChosenLogL skips them.
    weight_[Z(i)] = y == 0.0 ? 0.0 : t.sampling_weight[At(a)] * y;
    W0_ += weight_[Z(i)];
    // The first alternative with a nonzero y; several may carry weight when y holds shares, and
    // W0_ then adds them all.
    if (y != 0.0 && chosen_ == 0) chosen_ = a;
    for (int t = 1; t <= g.count[Z(a)]; ++t)
      member_[Z(i) * Z(M_) + Z(g.nest_of[Z(g.first[Z(a)] + t)] - 1)] = 1;
  }
  // The allocations of every membership of a kept alternative.
  lalpha_.assign(Z(NA_) + 1, 0.0);
  for (int i = 0; i < n_; ++i) {
    AllocationLogs(theta, alt_[Z(i)], la2_);
    for (std::size_t q = 0; q < la2_.size(); ++q)
      lalpha_[Z(g.first[Z(alt_[Z(i)])]) + q + 1] = la2_[q];
  }
  Utilities(theta, V_);
  // The largest utility is taken off every lv to keep the exponents small. It cancels: theta times
  // the shift leaves both theta lv and lS, and the shift itself leaves both lG and lsumG. That is
  // why Perturbed may keep the old shift after the utilities move.
  shift_ = kNone;
  for (double v : V_) shift_ = std::max(shift_, v);
  FillLv(V_, lv_);
  theta_.assign(Z(M_), 1.0);
  lS_.assign(Z(M_), kNone);
  lG_.assign(Z(M_), kNone);
  // Each nest's sum must be ready before its value lS / theta, and all values before the total
  // after the loop. An empty nest keeps minus infinity in both.
  for (int k = 1; k <= M_; ++k) {
    theta_[Z(k - 1)] = theta[iv0_ + k];
    lS_[Z(k - 1)] = NestSum(lv_, theta_[Z(k - 1)], k);
    if (lS_[Z(k - 1)] != kNone) lG_[Z(k - 1)] = lS_[Z(k - 1)] / theta_[Z(k - 1)];
  }
  lsumG_ = Total(lG_);
}

// Lets the gradient skip parameters that cannot change this situation. It also guards Perturbed,
// whose search for an allocation's alternative relies on that alternative being present.
bool GnlEvaluation::Touches(int p) const {
  const GnlTablesRecord& g = GnlTables;
  if (p <= nb_) {
    for (int i = 0; i < n_; ++i)
      if (m_->x[Z(first_ + i) * Z(nb_) + Z(p - 1)] != 0.0) return true;
    return false;
  }
  if (p > iv0_ && p <= iv0_ + M_) return lS_[Z(p - iv0_ - 1)] != kNone;
  if (p > a0_ && p <= a0_ + NA_ * (1 + C_)) {
    // Takes constants and slopes back to the same membership: with a0_ = 10 and NA_ = 6,
    // parameters 12 and 18 both give 2.
    const int t = (p - a0_ - 1) % NA_ + 1;
    const int a = g.alternative[Z(t)];
    return std::find(alt_.begin(), alt_.end(), a) != alt_.end();
  }
  return false;
}

double GnlEvaluation::Perturbed(int p, double value) {
  const GnlTablesRecord& g = GnlTables;
  // The loaded values are copied and only the copies change, so any number of parameters can be
  // tried after one Load.
  th2_ = theta_;
  lS2_ = lS_;
  lG2_ = lG_;
  // Reads lv2_ and th2_, so each branch must fill both before calling it.
  auto nest = [&](int k) {
    lS2_[Z(k - 1)] = NestSum(lv2_, th2_[Z(k - 1)], k);
    lG2_[Z(k - 1)] = lS2_[Z(k - 1)] == kNone ? kNone : lS2_[Z(k - 1)] / th2_[Z(k - 1)];
  };
  if (p <= nb_) {
    // A utility coefficient moves every utility: all the nest sums, not the allocations.
    moved_.assign(b_, b_ + nb_ + 1);
    moved_[Z(p)] = value;
    Utilities(moved_.data(), V2_);
    FillLv(V2_, lv2_);
    for (int k = 1; k <= M_; ++k) nest(k);
  } else if (p <= iv0_ + M_) {
    // A nest parameter: its own nest sum.
    const int k = p - iv0_;
    lv2_ = lv_;
    th2_[Z(k - 1)] = value;
    nest(k);
  } else {
    // An allocation parameter: its alternative's allocations and the sums of its nests.
    const int t = (p - a0_ - 1) % NA_ + 1;
    const int a = g.alternative[Z(t)];
    // The whole vector is copied, slopes included, because AllocationLogs reads the constant and
    // the slope of every membership of the alternative.
    moved_.assign(b_, b_ + a0_ + NA_ * (1 + C_) + 1);
    moved_[Z(p)] = value;
    AllocationLogs(moved_.data(), a, la2_);
    lv2_ = lv_;
    // The search has no end test: the caller must have asked Touches(p) first, which confirms that
    // the alternative was kept.
    int i = 0;
    while (alt_[Z(i)] != a) ++i;
    const int e = g.first[Z(a)];
    // Moving one allocation parameter changes all the alternative's allocations, since they add up
    // to 1. All its lv entries are therefore replaced before any of its nest sums is recomputed.
    for (int s = 1; s <= g.count[Z(a)]; ++s) {
      const int k = g.nest_of[Z(e + s)];
      lv2_[Z(i) * Z(M_) + Z(k - 1)] = la2_[Z(s - 1)] + V_[Z(i)] - shift_;
    }
    for (int s = 1; s <= g.count[Z(a)]; ++s) nest(g.nest_of[Z(e + s)]);
  }
  // The denominator is summed again from all nests, as any changed nest value moves it.
  return ChosenLogL(lv2_, th2_, lS2_, lG2_, Total(lG2_));
}

void GnlEvaluation::Probabilities(std::vector<double>& P) const {
  P.assign(Z(n_), 0.0);
  for (int i = 0; i < n_; ++i)
    for (int m = 1; m <= M_; ++m)
      if (In(i, m))
        P[Z(i)] += std::exp(theta_[Z(m - 1)] * Lv(i, m) - lS_[Z(m - 1)] + lG_[Z(m - 1)] - lsumG_);
}

// Entry (i, k) is the derivative of ln P_i with respect to V_k. It joins the move within each
// nest, scaled by theta, with the move of the nest's own probability. When every theta is 1 it
// reduces to 1 - P_i on the diagonal and -P_k elsewhere, as in the plain logit.
void GnlEvaluation::DerivativeMatrix(std::vector<double>& D) const {
  std::vector<double> P;
  Probabilities(P);
  D.assign(Z(n_) * Z(n_), 0.0);
  auto cond = [&](int i, int m) {
    return In(i, m) ? std::exp(theta_[Z(m - 1)] * Lv(i, m) - lS_[Z(m - 1)]) : 0.0;
  };
  for (int i = 0; i < n_; ++i) {
    // The row is divided by P_i, so an alternative whose probability has underflowed to 0 keeps a
    // row of zeros.
    if (!(P[Z(i)] > 0.0)) continue;
    for (int k = 0; k < n_; ++k) {
      double sum = 0.0;
      for (int m = 1; m <= M_; ++m) {
        // Alternatives that share no nest affect each other through the denominator alone, the
        // -P_k added after the loop.
        if (!In(i, m) || !In(k, m)) continue;
        const double Pn = std::exp(lG_[Z(m - 1)] - lsumG_);
        const double th = theta_[Z(m - 1)];
        if (i == k)
          sum += cond(i, m) * Pn * ((1.0 - th) * cond(i, m) - P[Z(i)] + th);
        else
          sum -= (th - 1.0) * Pn * cond(i, m) * cond(k, m);
      }
      D[Z(i) * Z(n_) + Z(k)] = i == k ? sum / P[Z(i)] : sum / P[Z(i)] - P[Z(k)];
    }
  }
}

// Each alternative's first membership is the reference; labels are made unique by a digit.
void AddLabel(ChoiceModelParameterLayoutRecord& L, const std::string& text, double start,
              bool fixed) {
  EngineName name = EngineName(text.substr(0, 8)).upper();
  auto taken = [&](const EngineName& n) {
    for (int k = 1; k <= L.k; ++k)
      if (L.label[At(k)] == n) return true;
    return false;
  };
  // A clash puts a digit in the eighth place, padding shorter names: a second ASEA_BUS becomes
  // ASEA_BU1, and the next ASEA_BU2.
  for (int d = 1; d <= 9 && taken(name); ++d) {
    std::string s = name.str();
    s.resize(8, ' ');
    s[7] = static_cast<char>('0' + d);
    name = EngineName(s);
  }
  ++L.k;
  L.label[At(L.k)] = name;
  L.start[At(L.k)] = start;
  L.fixed[At(L.k)] = fixed ? 1 : 0;
}

// Three characters each let the letter, the nest, the underscore and the alternative fit the 8
// characters of a label: 1 + 3 + 1 + 3.
std::string Trimmed3(const EngineName& n) {
  std::string s = n.str().substr(0, 3);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void SetGnlMemberships(int nalt, const std::vector<EngineName>& names,
                       const std::vector<std::vector<int>>& lists, int& err) {
  GnlTablesRecord& g = GnlTables;
  err = 0;
  g = GnlTablesRecord{};
  g.nests = static_cast<int>(names.size());
  g.nalt = nalt;
  g.nest_name.assign(names.size() + 1, EngineName());
  for (std::size_t m = 0; m < names.size(); ++m) g.nest_name[m + 1] = names[m];
  g.count.assign(Z(nalt) + 1, 0);
  g.first.assign(Z(nalt) + 1, 0);
  std::vector<std::vector<int>> nests_of(Z(nalt) + 1);
  for (std::size_t m = 0; m < lists.size(); ++m)
    for (int a : lists[m]) {
      auto& own = nests_of[Z(a)];
      // The lists are read nest by nest, so an alternative repeated within one list finds that
      // same nest as its latest entry. Belonging to several nests is allowed.
      if (!own.empty() && own.back() == static_cast<int>(m) + 1) {
        err = 15;
        return;
      }
      own.push_back(static_cast<int>(m) + 1);
    }
  g.nest_of.assign(1, 0);
  g.alternative.assign(1, 0);
  for (int a = 1; a <= nalt; ++a) {
    // Every alternative needs a nest, or its probability would be zero. After an error the tables
    // are only partly filled.
    if (nests_of[Z(a)].empty()) {
      err = 14;
      return;
    }
    // For nests {1, 2} and {2, 3}, first is 0, 1, 3 and count is 1, 2, 1 for the three
    // alternatives, while nest_of reads 1, 1, 2, 2 and alternative 1, 2, 2, 3 from entry 1 on.
    g.first[Z(a)] = g.memberships;
    g.count[Z(a)] = static_cast<int>(nests_of[Z(a)].size());
    for (int m : nests_of[Z(a)]) {
      ++g.memberships;
      g.nest_of.push_back(m);
      g.alternative.push_back(a);
    }
  }
}

void AddGnlParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                      ParameterFreeMapRecord& F, const RandomParametersSetupRecord& rp, int& err,
                      std::string& unbuilt) {
  GnlTablesRecord& g = GnlTables;
  err = 0;
  if (L.na + L.ng + L.nt > 0) {
    return (void)RefuseUnbuiltForm(err, unbuilt, "GNL with branch attributes");
  }
  g.characteristic = 0;
  g.variable = 0;
  for (int i = 1; i <= rp.class_variable_count; ++i) {
    const int v = rp.class_variable[At(i)];
    // Variable 1 and repeats of the variable already taken are passed over; only a second,
    // different variable is an error.
    if (v == 1 || v == g.variable) continue;
    if (g.variable != 0) {
      FailChoiceSetUp(err, 53, "Only one characteristic in GNL allocation model.");
      return;
    }
    g.variable = v;
  }
  g.characteristic = g.variable != 0 ? 1 : 0;
  g.variable_name = EngineName();
  if (g.variable != 0) GetVariableName(g.variable, g.variable_name);
  const int C = g.characteristic;
  // Checked before any label is added, since AddLabel itself has no limit. Three nests and 6
  // memberships with a characteristic need 3 + 6 * 2 = 15 places beyond the utility coefficients.
  if (L.k + g.nests + g.memberships * (1 + C) > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  L.nested = 1;
  L.iv_first = L.k;
  for (int m = 1; m <= g.nests; ++m) AddLabel(L, g.nest_name[Z(m)].str(), 1.0, false);
  // L.k has moved past the nest parameters by now, so this must come after their loop.
  g.allocation_first = L.k;
  // All the constants go in before any slope. AllocationLogs, Touches and ComputeGnlAllocations
  // find a slope by adding the number of memberships, so the order must not change.
  for (int pass = 0; pass <= C; ++pass)
    for (int a = 1; a <= t.nalt; ++a)
      for (int s = 1; s <= g.count[Z(a)]; ++s) {
        const int m = g.nest_of[Z(g.first[Z(a)] + s)];
        // The first membership of each alternative is fixed at 0: adding one number to all its
        // parameters would leave the allocations as they are, so one has to be held.
        AddLabel(L,
                 std::string(pass == 0 ? "A" : "G") + Trimmed3(g.nest_name[Z(m)]) + "_" +
                     Trimmed3(t.name[At(a)]),
                 0.0, s == 1);
      }
  L.chooser_variable.clear();
  if (C == 1) L.chooser_variable.push_back(g.variable);
  ReadUsetAndBuildFreeMap(L, F, err);
  if (err != 0) return;
  CheckStartValueCount(L, F, err);
}

bool GnlNestParametersInRange(const ChoiceModelParameterLayoutRecord& L, const double* theta) {
  const int iv0 = L.iv_first;
  for (int m = 1; m <= GnlTables.nests; ++m) {
    const double v = theta[iv0 + m];
    // Written with a negation so that a NaN counts as out of range.
    if (!(v >= kGnlNestLower && v <= kGnlNestUpper)) return false;
  }
  return true;
}

void ComputeGnlSituation(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         const NestedSituationStoreRecord& m, int s, const double* theta,
                         int request, NestedKernelResult& out,
                         const ParameterFreeMapRecord* free_map) {
  // One evaluator per thread keeps its buffers from one situation to the next and shares no state
  // between threads.
  thread_local GnlEvaluation e;
  e.Load(L, t, m, s, theta);
  out.status = 0;
  out.logl = 0.0;
  e.Probabilities(out.probability);
  if (request == 0) return;
  // The probabilities are already filled at this point; status 1 only says that no alternative was
  // chosen, so there is no log likelihood.
  if (!e.AnyChosen()) {
    out.status = 1;
    return;
  }
  ChosenAlternativeWeight = t.sampling_weight[At(e.Chosen())];
  out.logl = e.LogLikelihood();
  if (request < 2) return;
  const int K = L.k;
  out.gradient.assign(Z(K), 0.0);
  for (int p = 1; p <= K; ++p) {
    // A negative map entry means that the parameter is not free, and its gradient stays 0.
    if (free_map != nullptr && free_map->active != 0 && free_map->map[At(p)] < 0) continue;
    if (!e.Touches(p)) continue;
    const double b = theta[p];
    // The step follows the size of the parameter, with a floor for values near 0: 2 gives 0.0002
    // and 0 gives 0.000001.
    const double h = std::max(0.0001 * std::fabs(b), 0.000001);
    // A central difference of the log likelihood, which takes two partial re-evaluations per
    // parameter.
    out.gradient[Z(p - 1)] = (e.Perturbed(p, b + h) - e.Perturbed(p, b - h)) / (2.0 * h);
  }
  if (L.absent_attributes != 0 && !m.absent.empty())
    for (int k = 0; k < m.nb; ++k)
      if (m.absent[Z(s) * Z(m.nb) + Z(k)] != 0) out.gradient[Z(k)] = 0.0;
  if (request < 3) return;
  out.hessian.assign(Z(K) * Z(K), 0.0);
  // The second derivatives are approximated by minus the outer product of the gradient. The
  // gradient already carries the weight W0, so the product carries it twice, and dividing by W0
  // leaves it once.
  const double W0 = e.Weight();
  if (W0 <= 0.0) return;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      out.hessian[Z(i) * Z(K) + Z(j)] = -out.gradient[Z(i)] * out.gradient[Z(j)] / W0;
}

void ComputeGnlDerivativeMatrix(const ChoiceModelParameterLayoutRecord& L,
                                const ChoiceSetTablesRecord& t, const NestedSituationStoreRecord& m,
                                int s, const double* theta, std::vector<double>& D) {
  thread_local GnlEvaluation e;
  e.Load(L, t, m, s, theta);
  e.DerivativeMatrix(D);
}

void ComputeGnlAllocations(const double* theta, double z, const double* V) {
  GnlTablesRecord& g = GnlTables;
  const int NA = g.memberships, C = g.characteristic, a0 = g.allocation_first;
  g.alpha.assign(Z(NA) + 1, 0.0);
  g.alpha_se.assign(Z(NA) + 1, 0.0);
  // Stays negative when the test is not made or the matrix cannot be inverted; the table prints
  // the statistic only when it is above 0.
  g.wald = -1.0;
  g.wald_df = 0;
  for (int a = 1; a <= g.nalt; ++a) {
    const int e = g.first[Z(a)], na = g.count[Z(a)];
    std::vector<double> u(Z(na), 0.0);
    double top = kNone;
    for (int s = 1; s <= na; ++s) {
      u[Z(s - 1)] = theta[a0 + e + s] + (C == 1 ? theta[a0 + NA + e + s] * z : 0.0);
      top = std::max(top, u[Z(s - 1)]);
    }
    double sum = 0.0;
    for (double v : u) sum += std::exp(v - top);
    for (int s = 1; s <= na; ++s) g.alpha[Z(e + s)] = std::exp(u[Z(s - 1)] - top) / sum;
    // Without a covariance matrix only the allocations are computed, and the standard errors stay
    // 0.
    if (V == nullptr) continue;
    // d alpha_s / d(constant r) = (delta(r, s) - alpha_r) alpha_s; the slope's derivative
    // carries z as well.
    for (int s = 1; s <= na; ++s) {
      std::vector<std::pair<int, double>> d;
      for (int r = 1; r <= na; ++r) {
        const double v = ((r == s ? 1.0 : 0.0) - g.alpha[Z(e + r)]) * g.alpha[Z(e + s)];
        d.push_back({a0 + e + r, v});
        if (C == 1) d.push_back({a0 + NA + e + r, v * z});
      }
      // The delta method, d'Vd over all pairs of the alternative's parameters. For allocations
      // 0.25 and 0.75 the derivative of the first in its own constant is 0.75 * 0.25 = 0.1875.
      // Rounding can leave a tiny negative variance, which is raised to 0 before the root.
      double var = 0.0;
      for (const auto& [i, di] : d)
        for (const auto& [j, dj] : d) var += di * dj * V[Packed(i, j)];
      g.alpha_se[Z(e + s)] = std::sqrt(std::max(var, 0.0));
    }
  }
  if (V == nullptr || C != 1) return;
  // The Wald statistic of the allocation parameters away from 0 (the references, held at 0,
  // drop out), with as many degrees of freedom as parameters tested.
  std::vector<int> q;
  for (int k = a0 + 1; k <= a0 + NA * (1 + C); ++k)
    if (std::fabs(theta[k]) > 1e-6) q.push_back(k);
  const int nq = static_cast<int>(q.size());
  if (nq == 0) return;
  std::vector<double> A(Z(nq) * Z(nq + 1) / 2 + 2, 0.0), work(Z(nq) + 2, 0.0);
  // Copies the tested parameters' rows and columns of V into a smaller packed matrix, which the
  // inversion then overwrites with its inverse.
  for (int i = 1; i <= nq; ++i)
    for (int j = 1; j <= i; ++j) A[Packed(i, j)] = V[Packed(q[Z(i - 1)], q[Z(j - 1)])];
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, nq, A.data(), work.data(), 0, 0, status);
  if (status != 0) return;
  double W = 0.0;
  for (int i = 1; i <= nq; ++i)
    for (int j = 1; j <= nq; ++j) W += theta[q[Z(i - 1)]] * A[Packed(i, j)] * theta[q[Z(j - 1)]];
  g.wald = W;
  g.wald_df = nq;
}

// Averages the first chooser variable over the situations, the same column that Load takes as z.
// The result is also kept in the tables, where the printed allocations read it.
double GnlCharacteristicMean() {
  const NestedSituationStoreRecord& m = NestedSituationStore;
  GnlTablesRecord& g = GnlTables;
  g.z_mean = 0.0;
  const int S = m.Situations();
  if (g.characteristic != 1 || m.nz == 0 || S == 0) return 0.0;
  double sum = 0.0;
  for (int s = 0; s < S; ++s) sum += m.chooser[Z(s) * Z(m.nz)];
  g.z_mean = sum / S;
  return g.z_mean;
}

bool BuildGnlResultRows(const ChoiceModelParameterLayoutRecord& L, ExtendedResultRows& out) {
  const GnlTablesRecord& g = GnlTables;
  // All parameters are listed in their stored order; each block then names the row at which its
  // heading belongs, so these positions must match the order set in AddGnlParameters.
  for (int k = 1; k <= L.k; ++k) out.rows.push_back(k);
  out.blocks.push_back({1, 1, "Attributes in the Utility Functions (beta)"});
  out.blocks.push_back({L.iv_first + 1, 2, "Dissimilarity parameters. These are mu(branch)."});
  out.blocks.push_back(
      {g.allocation_first + 1, 3, "Structural MLOGIT Allocation Model: Constants"});
  if (g.characteristic == 1) {
    const EngineName& name = g.variable_name;
    out.blocks.push_back({g.allocation_first + g.memberships + 1, 4,
                          recio::FormatLine("('Structural MLOGIT Parameters: Coefficient on ',A8)",
                                            {std::string(name.padded())})});
  }
  return true;
}

void PrintGnlTree(const ChoiceSetTablesRecord& tables, const std::vector<double>& shares,
                  int situations, const int* marks) {
  const GnlTablesRecord& g = GnlTables;
  // Works on a copy, because the tree is rearranged for printing and the model still needs the
  // original.
  ChoiceSetTablesRecord t = tables;
  // The nests as branches of one limb, each listing its alternatives; every alternative's
  // share is divided equally among its nests.
  const int M = g.nests, nalt = g.nalt;
  t.trunk_count = 1;
  t.limb_total = 1;
  t.branch_total = M;
  t.limbs_per_trunk[At(1)] = 1;
  t.branches_per_limb[At(1)][At(1)] = M;
  std::vector<double> by_position(Z(g.memberships + M + 3), 0.0);
  int p = 0;
  for (int m = 1; m <= M; ++m) {
    int members = 0;
    t.branch_name[At(m)] = g.nest_name[Z(m)];
    for (int a = 1; a <= nalt; ++a) {
      if (g.Member(a, m) == 0) continue;
      ++members;
      t.tree_order[At(++p)] = a;
      // A share of 0.3 in two nests shows as 0.15 in each, so the nests' shares add up to the
      // total of the alternatives' shares.
      const double share = shares[Z(a)] / g.count[Z(a)];
      by_position[Z(p)] = share;
      by_position[Z(g.memberships + m)] += share;
    }
    t.alternatives_per_branch[At(1)][At(1)][At(m)] = members;
  }
  // The proportions: positions 1..p, then the nests after max(NALT, p), so that the positions
  // of the memberships (more than NALT) do not run into the nests' entries.
  std::vector<double> layout(Z(std::max(nalt, p) + M + 3), 0.0);
  for (int q = 1; q <= p; ++q) layout[Z(q)] = by_position[Z(q)];
  // An alternative is listed once per nest, so the listed positions can outnumber the
  // alternatives: 3 alternatives with 4 memberships print as 4, and the nests' shares start at
  // entry 5.
  t.nalt = std::max(nalt, p);
  for (int m = 1; m <= M; ++m) layout[Z(t.nalt + m)] = by_position[Z(g.memberships + m)];
  // The single limb and the single trunk hold everything, so both proportions are 1.
  layout[Z(t.nalt + M + 1)] = layout[Z(t.nalt + M + 2)] = 1.0;
  PrintChoiceTree(t, layout.data(), situations, marks, true);
}

void PrintGnlAllocationTable(const ChoiceSetTablesRecord& t) {
  const GnlTablesRecord& g = GnlTables;
  const std::string rule = "+--------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Estimated Allocations of Choices to Branches     |");
  if (g.characteristic == 1) {
    const EngineName& name = g.variable_name;
    WriteOutputLine(recio::FormatLine("('| At the sample mean of ',A8,' =',F14.5,3X,'|')",
                                      {std::string(name.padded()), g.z_mean}));
  }
  WriteOutputLine("| Choice    Branch    Allocation   Std.Error       |");
  WriteOutputLine(rule);
  for (int a = 1; a <= t.nalt; ++a)
    for (int s = 1; s <= g.count[Z(a)]; ++s) {
      // The same entry number serves the nest, the allocation and its standard error, so
      // ComputeGnlAllocations must have run before the table is printed.
      const int q = g.first[Z(a)] + s;
      WriteOutputLine(recio::FormatLine("('| ',A8,2X,A8,F12.5,F12.5,7X,'|')",
                                        {std::string(t.name[At(a)].padded()),
                                         std::string(g.nest_name[Z(g.nest_of[Z(q)])].padded()),
                                         g.alpha[Z(q)], g.alpha_se[Z(q)]}));
    }
  WriteOutputLine(rule);
  if (g.wald > 0.0) {
    double p = 0.0;
    ChiSquaredProbability(g.wald_df, g.wald, p);
    WriteOutputLine("Wald test of the allocation parameters (all = 0):");
    WriteOutputLine(recio::FormatLine("('Chi-sq = ',F9.4,' Deg.Fr.=',I3,', P =',F7.4,'.')",
                                      {g.wald, g.wald_df, p}));
  }
}

}  // namespace tbk
