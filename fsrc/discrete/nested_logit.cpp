// The nested logit kernel and the full-information criterion (see nested_logit.h).
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/numerics/index.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/discrete/hev_model.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

NestedSituationStoreRecord NestedSituationStore;
thread_local double ChosenAlternativeWeight = 1.0;

namespace {
void BuildTreeShape(const ChoiceSetTablesRecord& t);
}  // namespace

void ClearNestedSituations(const ChoiceModelParameterLayoutRecord& L,
                           const ChoiceSetTablesRecord& t) {
  NestedSituationStoreRecord& m = NestedSituationStore;
  m.nb = L.nb;
  m.na = L.na;
  m.ng = L.ng;
  m.nt = L.nt;
  m.nh = L.nh;
  m.level_width = t.branch_total * (L.na + L.nh) + t.limb_total * L.ng + t.trunk_count * L.nt;
  m.first.assign(1, 0);
  m.position.clear();
  m.y.clear();
  m.x.clear();
  m.level.clear();
  m.row.clear();
  m.absent.clear();
  m.nz = static_cast<int>(L.chooser_variable.size());
  m.chooser.clear();
  BuildTreeShape(t);
}

void ReserveNestedSituations(int situations, int alternatives) {
  NestedSituationStoreRecord& m = NestedSituationStore;
  const auto S = static_cast<std::size_t>(std::max(situations, 0));
  const auto A = static_cast<std::size_t>(std::max(alternatives, 0));
  m.first.reserve(S + 1);
  m.position.reserve(A);
  m.y.reserve(A);
  m.x.reserve(A * static_cast<std::size_t>(m.nb));
  m.level.reserve(S * static_cast<std::size_t>(m.level_width));
  m.row.reserve(A);
  m.absent.reserve(S * static_cast<std::size_t>(m.nb));
  m.chooser.reserve(S * static_cast<std::size_t>(m.nz));
}

void KeepNestedSituation(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         const ChoiceSituationDataRecord& s) {
  NestedSituationStoreRecord& m = NestedSituationStore;
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    const double mark = ChoiceResponseForm() == -1 ? s.choice_value[At(p)] : s.choice_flag[At(p)];
    m.position.push_back(p);
    m.row.push_back(s.row_number[At(t.tree_order[At(p)])]);
    m.y.push_back(mark * s.weight);
    for (int k = 1; k <= m.nb; ++k) m.x.push_back(s.Attribute(p, k));
  }
  m.first.push_back(static_cast<int>(m.position.size()));
  for (int b = 1; b <= t.branch_total; ++b)
    for (int k = 1; k <= m.na; ++k) m.level.push_back(s.BranchAttribute(b, k));
  for (int l = 1; l <= t.limb_total; ++l)
    for (int k = 1; k <= m.ng; ++k) m.level.push_back(s.LimbAttribute(l, k));
  for (int r = 1; r <= t.trunk_count; ++r)
    for (int k = 1; k <= m.nt; ++k) m.level.push_back(s.TrunkAttribute(r, k));
  for (int b = 1; b <= t.branch_total; ++b)
    for (int h = 1; h <= m.nh; ++h) m.level.push_back(s.CovarianceValue(b, h));
  for (int k = 1; k <= m.nb; ++k) m.absent.push_back(static_cast<char>(s.absent[At(k)]));
  for (int v : L.chooser_variable) m.chooser.push_back(FetchDataCell(s.first_row, v - 1));
}

namespace {

double Bound() {
  return OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
}

// A level value held within +-kLargestChoiceUtility (NaN goes to the bottom); held := whether it
// was.
double Guard(double u, bool& held) {
  held = !(std::fabs(u) <= kLargestChoiceUtility);
  if (!held) return u;
  return std::isnan(u) ? -kLargestChoiceUtility : std::copysign(kLargestChoiceUtility, u);
}

// The probabilities of a parent's children depend on the differences of their values only, so
// the bound applies to those: a child more than the bound below its best sibling is raised to
// that level (held := 1), and a common level of all of them -- Box-Cox utilities sit near -400
// on some data -- passes untouched. top[c] := the best sibling of c.
template <typename Parent>
void BoundBelowSiblings(int count, std::vector<double>& T, const std::vector<int>& avail,
                        std::vector<char>& held, std::vector<int>& top, Parent parent_of) {
  const double B = Bound();
  auto Z = [](int i) { return static_cast<std::size_t>(i); };
  top.assign(Z(count + 1), 0);
  for (int c = 1; c <= count; ++c) {
    if (avail[Z(c)] == 0) continue;
    int best = c;
    for (int d = 1; d <= count; ++d)
      if (avail[Z(d)] != 0 && parent_of(d) == parent_of(c) && T[Z(d)] > T[Z(best)]) best = d;
    top[Z(c)] = best;
  }
  for (int c = 1; c <= count; ++c) {
    if (avail[Z(c)] == 0) continue;
    const double floor = T[Z(top[Z(c)])] - B;
    if (T[Z(c)] < floor) {
      T[Z(c)] = floor;
      held[Z(c)] = 1;
    }
  }
}

double LogSumExp(const double* v, const int* avail, int n, bool& any) {
  double m = -1e300;
  any = false;
  for (int i = 0; i < n; ++i)
    if (avail[i] != 0) {
      m = std::max(m, v[i]);
      any = true;
    }
  if (!any) return 0.0;
  double s = 0.0;
  for (int i = 0; i < n; ++i)
    if (avail[i] != 0) s += std::exp(v[i] - m);
  return m + std::log(s);
}

// Dense work of the derivative pass: K-vectors and K x K matrices by rows.
struct Work {
  int K = 0;
  std::vector<double> gacc[5], hacc[5];
  std::vector<double> gT, hT, gIV, hIV, gh;
  void Size(int k, bool hess) {
    if (K == k && (!hess || hT.size() == static_cast<std::size_t>(k) * k)) return;
    K = k;
    const std::size_t kk = hess ? static_cast<std::size_t>(k) * k : 0;
    for (int i = 0; i < 5; ++i) {
      gacc[i].assign(k, 0.0);
      hacc[i].assign(kk, 0.0);
    }
    gT.assign(k, 0.0);
    gIV.assign(k, 0.0);
    gh.assign(k, 0.0);
    hT.assign(kk, 0.0);
    hIV.assign(kk, 0.0);
  }
};

// m += w v v'.
void AddOuter(std::vector<double>& m, double w, const std::vector<double>& v, int K) {
  for (int i = 0; i < K; ++i) {
    const double vi = w * v[static_cast<std::size_t>(i)];
    if (vi == 0.0) continue;
    double* row = m.data() + static_cast<std::size_t>(i) * K;
    for (int j = 0; j < K; ++j) row[j] += vi * v[static_cast<std::size_t>(j)];
  }
}
// m += w (v e_p' + e_p v').
void AddSym(std::vector<double>& m, double w, const std::vector<double>& v, int p, int K) {
  for (int i = 0; i < K; ++i) {
    const double x = w * v[static_cast<std::size_t>(i)];
    m[static_cast<std::size_t>(i) * K + p] += x;
    m[static_cast<std::size_t>(p) * K + i] += x;
  }
}
void Axpy(std::vector<double>& y, double a, const std::vector<double>& x) {
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += a * x[i];
}

// A parent's IV derivatives from its accumulators: gIV = sum P g, hIV = sum P (h + g g') -
// gIV gIV'.
// The accumulators are handed over, not copied: each parent clears its own before its children
// add into them.
void FinishIv(Work& w, int level, bool hess) {
  std::swap(w.gIV, w.gacc[level]);
  if (hess) {
    std::swap(w.hIV, w.hacc[level]);
    AddOuter(w.hIV, -1.0, w.gIV, w.K);
  }
}

// The child's T derivatives (w.gT, w.hT) enter its parent's accumulators with weight p.
void Accumulate(Work& w, int level, double p, bool hess) {
  Axpy(w.gacc[level], p, w.gT);
  if (hess) {
    Axpy(w.hacc[level], p, w.hT);
    AddOuter(w.hacc[level], p, w.gT, w.K);
  }
}

// result += W (gT, hT) - W (gIV, hIV) for a node that is both a child and a parent.
void AddPathTerms(Work& w, double W, bool with_iv, bool hess, std::vector<double>& g,
                  std::vector<double>& H) {
  if (W == 0.0) return;
  Axpy(g, W, w.gT);
  if (with_iv) Axpy(g, -W, w.gIV);
  if (hess) {
    Axpy(H, W, w.hT);
    if (with_iv) Axpy(H, -W, w.hIV);
  }
}

// The level utility T = s IV + A (form 0 and every trunk), s (A + IV) (form 1) from the IV's
// derivatives in w.gIV, w.hIV; attrs: the node's level attributes at positions first..; iv the
// position of s. value: A (the attribute sum).
void LinearLevel(Work& w, int form, double s, double iv, double A, const double* attrs, int first,
                 int count, int pos, bool hess) {
  const int K = w.K;
  std::fill(w.gh.begin(), w.gh.end(), 0.0);
  for (int k = 0; k < count; ++k) w.gh[static_cast<std::size_t>(first + k)] = attrs[k];
  if (form == 1) {
    // T = s (A + IV): gT = s (Y + gIV) + (A + IV) e_s.
    for (int i = 0; i < K; ++i)
      w.gT[static_cast<std::size_t>(i)] =
          s * (w.gh[static_cast<std::size_t>(i)] + w.gIV[static_cast<std::size_t>(i)]);
    w.gT[static_cast<std::size_t>(pos)] += A + iv;
    if (hess) {
      std::fill(w.hT.begin(), w.hT.end(), 0.0);
      Axpy(w.hT, s, w.hIV);
      for (int i = 0; i < K; ++i)
        w.gh[static_cast<std::size_t>(i)] += w.gIV[static_cast<std::size_t>(i)];
      AddSym(w.hT, 1.0, w.gh, pos, K);
    }
    return;
  }
  // T = s IV + A: gT = s gIV + Y + IV e_s.
  for (int i = 0; i < K; ++i)
    w.gT[static_cast<std::size_t>(i)] =
        s * w.gIV[static_cast<std::size_t>(i)] + w.gh[static_cast<std::size_t>(i)];
  w.gT[static_cast<std::size_t>(pos)] += iv;
  if (hess) {
    std::fill(w.hT.begin(), w.hT.end(), 0.0);
    Axpy(w.hT, s, w.hIV);
    AddSym(w.hT, 1.0, w.gIV, pos, K);
  }
}

// Form 2: h = A + IV/m (m at position mpos), T = c h (c at cpos; cpos < 0: c = 1).
void ScaledLevel(Work& w, double m, double c, double iv, const double* attrs, int first, int count,
                 int mpos, int cpos, double A, bool hess) {
  const int K = w.K;
  const double h = A + iv / m;
  // gh = Y + gIV/m - IV/m^2 e_m.
  std::fill(w.gh.begin(), w.gh.end(), 0.0);
  for (int k = 0; k < count; ++k) w.gh[static_cast<std::size_t>(first + k)] = attrs[k];
  for (int i = 0; i < K; ++i)
    w.gh[static_cast<std::size_t>(i)] += w.gIV[static_cast<std::size_t>(i)] / m;
  w.gh[static_cast<std::size_t>(mpos)] -= iv / (m * m);
  for (int i = 0; i < K; ++i)
    w.gT[static_cast<std::size_t>(i)] = c * w.gh[static_cast<std::size_t>(i)];
  if (cpos >= 0) w.gT[static_cast<std::size_t>(cpos)] += h;
  if (hess) {
    // hh = hIV/m - (gIV e_m' + e_m gIV')/m^2 + 2 IV/m^3 e_m e_m'.
    std::fill(w.hT.begin(), w.hT.end(), 0.0);
    Axpy(w.hT, c / m, w.hIV);
    AddSym(w.hT, -c / (m * m), w.gIV, mpos, K);
    w.hT[static_cast<std::size_t>(mpos) * K + mpos] += c * 2.0 * iv / (m * m * m);
    if (cpos >= 0) AddSym(w.hT, 1.0, w.gh, cpos, K);
  }
}

// The shape of the tree with running numbers.
struct Shape {
  int NB = 0, NL = 0, NT = 0;
  std::vector<int> branch_of_position, limb_of_branch, trunk_of_limb;
};
void BuildShape(const ChoiceSetTablesRecord& t, Shape& sh) {
  sh.NB = t.branch_total;
  sh.NL = t.limb_total;
  sh.NT = t.trunk_count;
  sh.branch_of_position.assign(static_cast<std::size_t>(t.nalt) + 1, 0);
  sh.limb_of_branch.assign(static_cast<std::size_t>(sh.NB) + 1, 0);
  sh.trunk_of_limb.assign(static_cast<std::size_t>(sh.NL) + 1, 0);
  int p = 0, l = 0, b = 0;
  for (int tr = 1; tr <= sh.NT; ++tr)
    for (int ll = 1; ll <= t.limbs_per_trunk[At(tr)]; ++ll) {
      ++l;
      sh.trunk_of_limb[static_cast<std::size_t>(l)] = tr;
      for (int bb = 1; bb <= t.branches_per_limb[At(tr)][At(ll)]; ++bb) {
        ++b;
        sh.limb_of_branch[static_cast<std::size_t>(b)] = l;
        for (int j = 1; j <= t.alternatives_per_branch[At(tr)][At(ll)][At(bb)]; ++j)
          sh.branch_of_position[static_cast<std::size_t>(++p)] = b;
      }
    }
}

Shape TreeShape;

void BuildTreeShape(const ChoiceSetTablesRecord& t) {
  BuildShape(t, TreeShape);
}

// One kernel evaluation of one situation: the value pass fills the level tables, the derivative
// pass walks the tree bottom up. Each lane of the worker pool keeps its own.
class KernelEvaluation {
 public:
  KernelEvaluation() = default;

  void Evaluate(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                const NestedSituationStoreRecord& m, int s, const double* theta, int request,
                NestedKernelResult& out);

 private:
  int BranchOf(int i) const { return sh_->branch_of_position[Z(m_->position[Z(first_ + i)])]; }
  int LimbOf(int b) const { return sh_->limb_of_branch[Z(b)]; }
  int TrunkOf(int l) const { return sh_->trunk_of_limb[Z(l)]; }
  double Lambda(int b) const { return theta_[iv0_ + b]; }
  double Gamma(int l) const { return theta_[iv0_ + sh_->NB + l]; }
  double Phi(int r) const { return theta_[iv0_ + sh_->NB + sh_->NL + r]; }
  double Pb(int b) const { return P_b[Z(b)]; }
  double Pl(int l) const { return P_l[Z(l)]; }
  double Pt(int r) const { return P_t[Z(r)]; }
  double AltWeight(int i) const {
    return tables_->sampling_weight[At(tables_->tree_order[At(m_->position[Z(first_ + i)])])] *
           m_->y[Z(first_ + i)];
  }

  void Reset();
  void AlternativeUtilities();
  void BranchIvs();
  void BranchUtilities();
  void LimbUtilities();
  bool TrunkUtilities();
  void LevelProbabilities();
  void Probabilities(NestedKernelResult& out);
  void Predictions(NestedKernelResult& out) const;
  bool Weights(NestedKernelResult& out);
  void ZeroT();
  void DeriveAlternatives(int b);
  void DeriveBranch(int b, int l);
  void DeriveLimb(int l, int r);
  void DeriveTrunk(int r);
  void Derivatives(NestedKernelResult& out);
  void ScaleBranchIvs(const double* theta);
  void ChainHeterogeneity(NestedKernelResult& out);
  void OuterProductCurvature(NestedKernelResult& out);
  void TransformLevelAttributes(const double* level);
  void AddLambdaTerm(double factor, int at, int first, int count);

  const ChoiceModelParameterLayoutRecord* layout_ = nullptr;
  const ChoiceSetTablesRecord* tables_ = nullptr;
  const NestedSituationStoreRecord* m_ = nullptr;
  // Covariance heterogeneity: the parameters with each branch IV scaled, the scales w(b), the
  // branch variables; Box-Cox: the transformed attributes and their derivatives in l.
  int nh_ = 0, cov0_ = 0, nbc_ = 0, bc0_ = 0;
  const int* bc_of_ = nullptr;
  // The one LAMBDA of BCX() terms (0: none) and, per kept alternative and coefficient, whether
  // its cell is such a term.
  int lam_ = 0;
  std::vector<char> bcx_cell_;
  // BCX() terms above the alternatives: the level attributes transformed at LAMBDA (branches,
  // limbs, trunks as in the store) and their derivatives in LAMBDA; empty when there are none.
  std::vector<double> level_t_, level_d_;
  const double* Zc_ = nullptr;
  std::vector<double> scaled_theta_, w_b_, xt_, dxt_, gt_, Ht_, J_, A_;
  const Shape* sh_ = nullptr;
  const double* theta_ = nullptr;
  int first_ = 0, n_ = 0, form_ = 0, nb_ = 0, na_ = 0, ng_ = 0, nt_ = 0, iv0_ = 0, K_ = 0;
  const double *Y_ = nullptr, *Zl_ = nullptr, *Wt_ = nullptr;
  bool hess_ = false;
  double IV0_ = 0.0, W0_ = 0.0;
  int next_ = 0;  // the next kept alternative of the derivative pass
  std::vector<double>* g_ = nullptr;
  std::vector<double>* H_ = nullptr;
  Work w;
  std::vector<double> T_alt, u_alt, T_b, IV_b, A_b, T_l, IV_l, C_l, T_t, IV_t, D_t;
  std::vector<int> av_alt, av_b, av_l, av_t;
  std::vector<double> W_b, W_l, W_t;
  // The probabilities of each branch within its limb, limb within its trunk and trunk.
  std::vector<double> P_b, P_l, P_t;
  // The attributes of the kept alternatives as they enter the utilities: the store's own, or
  // xt_ when Box-Cox terms transform some.
  const double* xa_ = nullptr;
  std::vector<char> clamp_alt, clamp_b, clamp_l, clamp_t;
  // The alternative whose derivatives an alternative's T takes (-1: none, held at a guard).
  std::vector<int> source_alt, top_;
};

void KernelEvaluation::Reset() {
  const int NB = sh_->NB, NL = sh_->NL, NT = sh_->NT;
  T_alt.assign(Z(n_), 0.0);
  u_alt.assign(Z(n_), 0.0);
  clamp_alt.assign(Z(n_), 0);
  source_alt.assign(Z(n_), 0);
  av_alt.assign(Z(n_), 1);
  for (auto* v : {&T_b, &IV_b, &A_b, &W_b, &P_b}) v->assign(Z(NB + 1), 0.0);
  for (auto* v : {&T_l, &IV_l, &C_l, &W_l, &P_l}) v->assign(Z(NL + 1), 0.0);
  for (auto* v : {&T_t, &IV_t, &D_t, &W_t, &P_t}) v->assign(Z(NT + 1), 0.0);
  av_b.assign(Z(NB + 1), 0);
  av_l.assign(Z(NL + 1), 0);
  av_t.assign(Z(NT + 1), 0);
  clamp_b.assign(Z(NB + 1), 0);
  clamp_l.assign(Z(NL + 1), 0);
  clamp_t.assign(Z(NT + 1), 0);
}

void KernelEvaluation::AlternativeUtilities() {
  const ChoiceModelParameterLayoutRecord& L = *layout_;
  const bool transformed = nbc_ > 0 || lam_ > 0;
  if (transformed) {
    xt_.assign(Z(n_) * Z(nb_), 0.0);
    dxt_.assign(Z(n_) * Z(nb_), 0.0);
    xa_ = xt_.data();
  } else {
    xa_ = m_->x.data() + Z(first_) * Z(nb_);
  }
  if (lam_ > 0) bcx_cell_.assign(Z(n_) * Z(nb_), 0);
  for (int i = 0; i < n_; ++i) {
    const double* x = xa_ + Z(i) * Z(nb_);
    if (transformed) {
      const double* x0 = m_->x.data() + Z(first_ + i) * Z(nb_);
      double* xt = xt_.data() + Z(i) * Z(nb_);
      const int a = lam_ > 0 ? tables_->tree_order[At(m_->position[Z(first_ + i)])] : 0;
      for (int k = 0; k < nb_; ++k) {
        const int m = nbc_ > 0 ? bc_of_[k + 1] : 0;
        const bool bcx = lam_ > 0 && IsBoxCoxTerm(L.Usage(a, k + 1));
        if (m == 0 && !bcx) {
          xt[k] = x0[k];
          continue;
        }
        if (bcx) bcx_cell_[Z(i) * Z(nb_) + Z(k)] = 1;
        const double l = bcx ? theta_[lam_] : theta_[bc0_ + m];
        double d2 = 0.0;
        xt[k] = BoxCoxTransform(x0[k], l);
        BoxCoxDerivatives(x0[k], l, dxt_[Z(i) * Z(nb_) + Z(k)], d2);
      }
    }
    double u = 0.0;
    for (int k = 0; k < nb_; ++k) u += theta_[k + 1] * x[k];
    bool held = false;
    u = Guard(u, held);
    clamp_alt[Z(i)] = held ? 1 : 0;
    source_alt[Z(i)] = held ? -1 : i;
    u_alt[Z(i)] = u;
    const int b = BranchOf(i);
    T_alt[Z(i)] = form_ == 2 ? Lambda(b) * u : u;
    av_b[Z(b)] = 1;
  }
  // Within each branch (its alternatives are consecutive) no T lies more than the bound below
  // the branch's best; one held there moves with that best, so takes its derivatives.
  const double B = Bound();
  for (int i = 0; i < n_;) {
    const int b = BranchOf(i);
    int j = i, best = i;
    for (; j < n_ && BranchOf(j) == b; ++j)
      if (T_alt[Z(j)] > T_alt[Z(best)]) best = j;
    for (int q = i; q < j; ++q)
      if (T_alt[Z(q)] < T_alt[Z(best)] - B) {
        T_alt[Z(q)] = T_alt[Z(best)] - B;
        clamp_alt[Z(q)] = 1;
        source_alt[Z(q)] = source_alt[Z(best)];
      }
    i = j;
  }
}

// The kept alternatives of a branch are consecutive.
void KernelEvaluation::BranchIvs() {
  int i = 0;
  while (i < n_) {
    const int b = BranchOf(i);
    int j = i;
    while (j < n_ && BranchOf(j) == b) ++j;
    bool any = false;
    IV_b[Z(b)] = LogSumExp(T_alt.data() + i, av_alt.data() + i, j - i, any);
    i = j;
  }
}

void KernelEvaluation::BranchUtilities() {
  for (int b = 1; b <= sh_->NB; ++b) {
    if (av_b[Z(b)] == 0) continue;
    const int l = LimbOf(b);
    av_l[Z(l)] = 1;
    double A = 0.0;
    for (int k = 0; k < na_; ++k) A += theta_[nb_ + k + 1] * Y_[(b - 1) * na_ + k];
    A_b[Z(b)] = A;
    const double iv = IV_b[Z(b)];
    const double T = form_ == 0   ? Lambda(b) * iv + A
                     : form_ == 1 ? Lambda(b) * (A + iv)
                                  : Gamma(l) * (A + iv / Lambda(b));
    bool held = false;
    T_b[Z(b)] = Guard(T, held);
    clamp_b[Z(b)] = held ? 1 : 0;
  }
  BoundBelowSiblings(sh_->NB, T_b, av_b, clamp_b, top_, [&](int b) { return LimbOf(b); });
}

// The log of the sum of exp(T) over the available children of one parent.
template <typename Member>
double ChildSum(int count, const std::vector<double>& T, const std::vector<int>& avail,
                Member parent_of, int parent) {
  double top = -1e300, sum = 0.0;
  for (int c = 1; c <= count; ++c)
    if (avail[static_cast<std::size_t>(c)] != 0 && parent_of(c) == parent)
      top = std::max(top, T[static_cast<std::size_t>(c)]);
  for (int c = 1; c <= count; ++c)
    if (avail[static_cast<std::size_t>(c)] != 0 && parent_of(c) == parent)
      sum += std::exp(T[static_cast<std::size_t>(c)] - top);
  return top + std::log(sum);
}

void KernelEvaluation::LimbUtilities() {
  for (int l = 1; l <= sh_->NL; ++l) {
    if (av_l[Z(l)] == 0) continue;
    const double iv = ChildSum(
        sh_->NB, T_b, av_b, [&](int b) { return LimbOf(b); }, l);
    IV_l[Z(l)] = iv;
    av_t[Z(TrunkOf(l))] = 1;
    double C = 0.0;
    for (int k = 0; k < ng_; ++k) C += theta_[nb_ + na_ + k + 1] * Zl_[(l - 1) * ng_ + k];
    C_l[Z(l)] = C;
    const double T = form_ == 0   ? Gamma(l) * iv + C
                     : form_ == 1 ? Gamma(l) * (C + iv)
                                  : C + iv / Gamma(l);
    bool held = false;
    T_l[Z(l)] = Guard(T, held);
    clamp_l[Z(l)] = held ? 1 : 0;
  }
  BoundBelowSiblings(sh_->NL, T_l, av_l, clamp_l, top_, [&](int l) { return TrunkOf(l); });
}

// false when no trunk is available.
bool KernelEvaluation::TrunkUtilities() {
  double top = -1e300;
  for (int r = 1; r <= sh_->NT; ++r) {
    if (av_t[Z(r)] == 0) continue;
    const double iv = ChildSum(
        sh_->NL, T_l, av_l, [&](int l) { return TrunkOf(l); }, r);
    IV_t[Z(r)] = iv;
    double D = 0.0;
    for (int k = 0; k < nt_; ++k) D += theta_[nb_ + na_ + ng_ + k + 1] * Wt_[(r - 1) * nt_ + k];
    D_t[Z(r)] = D;
    bool held = false;
    T_t[Z(r)] = Guard(Phi(r) * iv + D, held);
    clamp_t[Z(r)] = held ? 1 : 0;
    top = std::max(top, T_t[Z(r)]);
  }
  if (top <= -1e299) return false;
  BoundBelowSiblings(sh_->NT, T_t, av_t, clamp_t, top_, [](int) { return 0; });
  IV0_ = ChildSum(
      sh_->NT, T_t, av_t, [](int) { return 0; }, 0);
  return true;
}

void KernelEvaluation::LevelProbabilities() {
  for (int b = 1; b <= sh_->NB; ++b) P_b[Z(b)] = std::exp(T_b[Z(b)] - IV_l[Z(LimbOf(b))]);
  for (int l = 1; l <= sh_->NL; ++l) P_l[Z(l)] = std::exp(T_l[Z(l)] - IV_t[Z(TrunkOf(l))]);
  for (int r = 1; r <= sh_->NT; ++r) P_t[Z(r)] = std::exp(T_t[Z(r)] - IV0_);
}

void KernelEvaluation::Probabilities(NestedKernelResult& out) {
  out.probability.assign(Z(n_), 0.0);
  for (int i = 0; i < n_; ++i) {
    const int b = BranchOf(i), l = LimbOf(b), r = TrunkOf(l);
    out.probability[Z(i)] = std::exp(T_alt[Z(i)] - IV_b[Z(b)]) * Pb(b) * Pl(l) * Pt(r);
  }
}

void KernelEvaluation::Predictions(NestedKernelResult& out) const {
  for (auto* v : {&out.utility, &out.conditional, &out.iv_branch, &out.iv_limb, &out.iv_trunk})
    v->assign(Z(n_), 0.0);
  for (int i = 0; i < n_; ++i) {
    const int b = BranchOf(i), l = LimbOf(b), r = TrunkOf(l);
    out.utility[Z(i)] = u_alt[Z(i)];
    out.conditional[Z(i)] = std::exp(T_alt[Z(i)] - IV_b[Z(b)]);
    out.iv_branch[Z(i)] = IV_b[Z(b)];
    out.iv_limb[Z(i)] = IV_l[Z(l)];
    out.iv_trunk[Z(i)] = IV_t[Z(r)];
  }
}

// The weights of the responses and of every node above them, and the log likelihood; false
// when no alternative was chosen.
bool KernelEvaluation::Weights(NestedKernelResult& out) {
  W0_ = 0.0;
  int chosen = 0;
  for (int i = 0; i < n_; ++i) {
    if (m_->y[Z(first_ + i)] == 0.0) continue;
    const int a = tables_->tree_order[At(m_->position[Z(first_ + i)])];
    if (chosen == 0) chosen = a;
    const double Wi = AltWeight(i);
    const int b = BranchOf(i), l = LimbOf(b), r = TrunkOf(l);
    W_b[Z(b)] += Wi;
    W_l[Z(l)] += Wi;
    W_t[Z(r)] += Wi;
    W0_ += Wi;
    out.logl += Wi * (T_alt[Z(i)] - IV_b[Z(b)]);
  }
  if (chosen == 0) return false;
  ChosenAlternativeWeight = tables_->sampling_weight[At(chosen)];
  for (int b = 1; b <= sh_->NB; ++b)
    if (W_b[Z(b)] != 0.0) out.logl += W_b[Z(b)] * (T_b[Z(b)] - IV_l[Z(LimbOf(b))]);
  for (int l = 1; l <= sh_->NL; ++l)
    if (W_l[Z(l)] != 0.0) out.logl += W_l[Z(l)] * (T_l[Z(l)] - IV_t[Z(TrunkOf(l))]);
  for (int r = 1; r <= sh_->NT; ++r)
    if (W_t[Z(r)] != 0.0) out.logl += W_t[Z(r)] * (T_t[Z(r)] - IV0_);
  return true;
}

void KernelEvaluation::ZeroT() {
  std::fill(w.gT.begin(), w.gT.end(), 0.0);
  if (hess_) std::fill(w.hT.begin(), w.hT.end(), 0.0);
}

void Clear(Work& w, int level, bool hess) {
  std::fill(w.gacc[level].begin(), w.gacc[level].end(), 0.0);
  if (hess) std::fill(w.hacc[level].begin(), w.hacc[level].end(), 0.0);
}

// The alternatives of branch b: T = u (form 2: mu(b) u) into the branch's accumulators.
void KernelEvaluation::DeriveAlternatives(int b) {
  const int lam = iv0_ + b - 1;
  Clear(w, 1, hess_);
  // Plain utilities and no second derivatives: an alternative's T has the derivatives of b'x
  // alone, nonzero in the first nb places only.
  const bool plain = !hess_ && nbc_ == 0 && lam_ == 0 && form_ != 2;
  for (; plain && next_ < n_ && BranchOf(next_) == b; ++next_) {
    const int i = next_;
    const int src = source_alt[Z(i)];
    if (src < 0) continue;
    const double* x = xa_ + Z(src) * Z(nb_);
    const double p = std::exp(T_alt[Z(i)] - IV_b[Z(b)]);
    double* acc = w.gacc[1].data();
    for (int k = 0; k < nb_; ++k) acc[k] += p * x[k];
    if (const double W = AltWeight(i); W != 0.0) {
      double* g = g_->data();
      for (int k = 0; k < nb_; ++k) g[k] += W * x[k];
    }
  }
  for (; next_ < n_ && BranchOf(next_) == b; ++next_) {
    const int i = next_;
    ZeroT();
    // A T held below its branch's best moves with that best.
    if (const int src = source_alt[Z(i)]; src >= 0) {
      const double* x = xa_ + Z(src) * Z(nb_);
      const double scale = form_ == 2 ? Lambda(b) : 1.0;
      for (int k = 0; k < nb_; ++k) w.gT[Z(k)] = scale * x[k];
      for (int k = 0; nbc_ > 0 && k < nb_; ++k)
        if (const int m = bc_of_[k + 1]; m != 0)
          w.gT[Z(bc0_ + m - 1)] += scale * theta_[k + 1] * dxt_[Z(src) * Z(nb_) + Z(k)];
      for (int k = 0; lam_ > 0 && k < nb_; ++k)
        if (bcx_cell_[Z(src) * Z(nb_) + Z(k)] != 0)
          w.gT[Z(lam_ - 1)] += scale * theta_[k + 1] * dxt_[Z(src) * Z(nb_) + Z(k)];
      if (form_ == 2) w.gT[Z(lam)] = u_alt[Z(src)];
      for (int k = 0; form_ == 2 && hess_ && k < nb_; ++k) {
        w.hT[Z(k) * Z(K_) + Z(lam)] += x[k];
        w.hT[Z(lam) * Z(K_) + Z(k)] += x[k];
      }
    }
    Accumulate(w, 1, std::exp(T_alt[Z(i)] - IV_b[Z(b)]), hess_);
    AddPathTerms(w, AltWeight(i), false, hess_, *g_, *H_);
  }
}

void KernelEvaluation::TransformLevelAttributes(const double* level) {
  const ChoiceModelParameterLayoutRecord& L = *layout_;
  const int NB = sh_->NB, NL = sh_->NL, NT = sh_->NT;
  const int total = NB * na_ + NL * ng_ + NT * nt_;
  bool any = false;
  level_t_.assign(level, level + total);
  level_d_.assign(Z(total), 0.0);
  const double l = theta_[lam_];
  auto node = [&](int at, int cell) {
    if (!IsBoxCoxTerm(cell)) return;
    any = true;
    double d2 = 0.0;
    level_t_[Z(at)] = BoxCoxTransform(level[at], l);
    BoxCoxDerivatives(level[at], l, level_d_[Z(at)], d2);
  };
  for (int b = 1; b <= NB; ++b)
    for (int k = 0; k < na_; ++k) node((b - 1) * na_ + k, L.BranchUsage(b, k + 1));
  for (int q = 1; q <= NL; ++q)
    for (int k = 0; k < ng_; ++k) node(NB * na_ + (q - 1) * ng_ + k, L.LimbUsage(q, k + 1));
  for (int r = 1; r <= NT; ++r)
    for (int k = 0; k < nt_; ++k)
      node(NB * na_ + NL * ng_ + (r - 1) * nt_ + k, L.TrunkUsage(r, k + 1));
  if (!any) {
    level_t_.clear();
    level_d_.clear();
    return;
  }
  Y_ = level_t_.data();
  Zl_ = Y_ + NB * na_;
  Wt_ = Zl_ + NL * ng_;
}

// A level's T gains factor times the sum of its coefficients times its attributes' derivatives
// in LAMBDA (attributes at..at+count-1 of the level table, coefficients first+1..first+count).
void KernelEvaluation::AddLambdaTerm(double factor, int at, int first, int count) {
  if (level_d_.empty()) return;
  double s = 0.0;
  for (int k = 0; k < count; ++k) s += theta_[first + k + 1] * level_d_[Z(at + k)];
  w.gT[Z(lam_ - 1)] += factor * s;
}

void KernelEvaluation::DeriveBranch(int b, int l) {
  DeriveAlternatives(b);
  FinishIv(w, 1, hess_);
  const double* Y = Y_ + (b - 1) * na_;
  const int lam = iv0_ + b - 1;
  if (clamp_b[Z(b)] != 0)
    ZeroT();
  else if (form_ == 2)
    ScaledLevel(w, Lambda(b), Gamma(l), IV_b[Z(b)], Y, nb_, na_, lam, iv0_ + sh_->NB + l - 1,
                A_b[Z(b)], hess_);
  else
    LinearLevel(w, form_, Lambda(b), IV_b[Z(b)], A_b[Z(b)], Y, nb_, na_, lam, hess_);
  if (clamp_b[Z(b)] == 0)
    AddLambdaTerm(form_ == 2 ? Gamma(l) : form_ == 1 ? Lambda(b) : 1.0, (b - 1) * na_, nb_, na_);
  AddPathTerms(w, W_b[Z(b)], true, hess_, *g_, *H_);
  Accumulate(w, 2, Pb(b), hess_);
}

void KernelEvaluation::DeriveLimb(int l, int r) {
  const ChoiceSetTablesRecord& t = *tables_;
  Clear(w, 2, hess_);
  // The running number of the limb's first branch.
  int b0 = 0;
  for (int b = 1; b <= sh_->NB && b0 == 0; ++b)
    if (LimbOf(b) == l) b0 = b;
  int local = l;
  for (int rr = 1; rr < r; ++rr) local -= t.limbs_per_trunk[At(rr)];
  for (int j = 0; j < t.branches_per_limb[At(r)][At(local)]; ++j)
    if (av_b[Z(b0 + j)] != 0) DeriveBranch(b0 + j, l);
  FinishIv(w, 2, hess_);
  const double* Zl = Zl_ + (l - 1) * ng_;
  const int gpos = iv0_ + sh_->NB + l - 1;
  if (clamp_l[Z(l)] != 0)
    ZeroT();
  else if (form_ == 2)
    ScaledLevel(w, Gamma(l), 1.0, IV_l[Z(l)], Zl, nb_ + na_, ng_, gpos, -1, C_l[Z(l)], hess_);
  else
    LinearLevel(w, form_, Gamma(l), IV_l[Z(l)], C_l[Z(l)], Zl, nb_ + na_, ng_, gpos, hess_);
  if (clamp_l[Z(l)] == 0)
    AddLambdaTerm(form_ == 1 ? Gamma(l) : 1.0, sh_->NB * na_ + (l - 1) * ng_, nb_ + na_, ng_);
  AddPathTerms(w, W_l[Z(l)], true, hess_, *g_, *H_);
  Accumulate(w, 3, Pl(l), hess_);
}

void KernelEvaluation::DeriveTrunk(int r) {
  Clear(w, 3, hess_);
  for (int l = 1; l <= sh_->NL; ++l)
    if (TrunkOf(l) == r && av_l[Z(l)] != 0) DeriveLimb(l, r);
  FinishIv(w, 3, hess_);
  const double* Wt = Wt_ + (r - 1) * nt_;
  if (clamp_t[Z(r)] != 0)
    ZeroT();
  else
    LinearLevel(w, 0, Phi(r), IV_t[Z(r)], D_t[Z(r)], Wt, nb_ + na_ + ng_, nt_,
                iv0_ + sh_->NB + sh_->NL + r - 1, hess_);
  if (clamp_t[Z(r)] == 0)
    AddLambdaTerm(1.0, sh_->NB * na_ + sh_->NL * ng_ + (r - 1) * nt_, nb_ + na_ + ng_, nt_);
  AddPathTerms(w, W_t[Z(r)], true, hess_, *g_, *H_);
  Accumulate(w, 4, Pt(r), hess_);
}

// Each parent's IV derivatives from its children's T derivatives, bottom up; the weighted
// path terms go into the gradient and the second derivatives.
void KernelEvaluation::Derivatives(NestedKernelResult& out) {
  w.Size(K_, hess_);
  out.gradient.assign(Z(K_), 0.0);
  if (hess_) out.hessian.assign(Z(K_) * Z(K_), 0.0);
  g_ = &out.gradient;
  H_ = &out.hessian;
  next_ = 0;
  Clear(w, 4, hess_);
  for (int r = 1; r <= sh_->NT; ++r)
    if (av_t[Z(r)] != 0) DeriveTrunk(r);
  FinishIv(w, 4, hess_);
  Axpy(out.gradient, -W0_, w.gIV);
  if (hess_) Axpy(out.hessian, -W0_, w.hIV);
}

void KernelEvaluation::Evaluate(const ChoiceModelParameterLayoutRecord& L,
                                const ChoiceSetTablesRecord& t, const NestedSituationStoreRecord& m,
                                int s, const double* theta, int request, NestedKernelResult& out) {
  layout_ = &L;
  tables_ = &t;
  m_ = &m;
  sh_ = &TreeShape;
  theta_ = theta;
  K_ = L.k;
  form_ = t.random_utility_form == 3 ? 2 : t.random_utility_form;
  nb_ = m.nb;
  na_ = m.na;
  ng_ = m.ng;
  nt_ = m.nt;
  iv0_ = L.iv_first;
  first_ = m.first[Z(s)];
  n_ = m.first[Z(s) + 1] - first_;
  const double* level = m.level.data() + Z(s) * Z(m.level_width);
  Y_ = level;
  Zl_ = level + sh_->NB * na_;
  Wt_ = Zl_ + sh_->NL * ng_;
  Zc_ = Wt_ + sh_->NT * nt_;
  level_t_.clear();
  level_d_.clear();
  nh_ = m.nh;
  cov0_ = L.cov_first;
  nbc_ = L.nbc;
  bc0_ = L.bc_first;
  bc_of_ = L.bc_of.empty() ? nullptr : L.bc_of.data();
  lam_ = L.bcx_lambda;
  if (lam_ > 0) TransformLevelAttributes(level);
  if (nh_ > 0) ScaleBranchIvs(theta);
  // The Box-Cox form takes minus the outer product of the score as its second derivatives.
  const bool box_cox = nbc_ > 0 || lam_ > 0;
  hess_ = request >= 3 && !box_cox;
  out.status = 0;
  out.logl = 0.0;
  Reset();
  AlternativeUtilities();
  BranchIvs();
  BranchUtilities();
  LimbUtilities();
  if (!TrunkUtilities()) {
    out.status = 1;
    return;
  }
  LevelProbabilities();
  // The criterion's evaluations of the log likelihood and its gradient leave the alternatives'
  // probabilities out.
  if (request != 2)
    Probabilities(out);
  else
    out.probability.clear();
  if (request == 0) return Predictions(out);
  if (!Weights(out)) {
    out.status = 1;
    out.logl = 0.0;
    return;
  }
  if (request < 2) return;
  Derivatives(out);
  if (nh_ > 0) ChainHeterogeneity(out);
  if (request >= 3 && box_cox) OuterProductCurvature(out);
  // A coefficient whose attribute some alternative lacks (-888) takes no part here.
  if (L.absent_attributes != 0 && !m.absent.empty())
    for (int k = 0; k < nb_; ++k) {
      if (m.absent[Z(s) * Z(nb_) + Z(k)] == 0) continue;
      out.gradient[Z(k)] = 0.0;
      if (request < 3 || out.hessian.empty()) continue;
      for (int j = 0; j < K_; ++j) {
        out.hessian[Z(k) * Z(K_) + Z(j)] = 0.0;
        out.hessian[Z(j) * Z(K_) + Z(k)] = 0.0;
      }
    }
}

// theta~ := theta with tau(b) w(b), w(b) = exp(sum delta(h) z(b, h)).
void KernelEvaluation::ScaleBranchIvs(const double* theta) {
  scaled_theta_.assign(theta, theta + K_ + 1);
  w_b_.assign(Z(sh_->NB + 1), 1.0);
  for (int b = 1; b <= sh_->NB; ++b) {
    double e = 0.0;
    for (int h = 1; h <= nh_; ++h) e += theta[cov0_ + h] * Zc_[(b - 1) * nh_ + h - 1];
    w_b_[Z(b)] = std::exp(e);
    scaled_theta_[Z(iv0_ + b)] *= w_b_[Z(b)];
  }
  theta_ = scaled_theta_.data();
}

// The derivatives over theta~ carried to theta: g = J' g~ and H = J' H~ J + sum over b of
// g~(tau~(b)) times the second derivatives of tau~(b) = tau(b) w(b), whose nonzero entries
// are w(b) z(b, h) (tau(b), delta(h)) and tau~(b) z(b, h) z(b, g) (delta(h), delta(g)).
void KernelEvaluation::ChainHeterogeneity(NestedKernelResult& out) {
  const int K = K_, NB = sh_->NB;
  auto z = [&](int b, int h) { return Zc_[(b - 1) * nh_ + h - 1]; };
  gt_ = out.gradient;
  for (int b = 1; b <= NB; ++b) {
    const int p = iv0_ + b - 1;
    const double tb = theta_[iv0_ + b];
    out.gradient[Z(p)] = gt_[Z(p)] * w_b_[Z(b)];
    for (int h = 1; h <= nh_; ++h) out.gradient[Z(cov0_ + h - 1)] += gt_[Z(p)] * tb * z(b, h);
  }
  if (!hess_) return;
  // J by rows (0-based): the identity but the rows of the branch IVs.
  J_.assign(Z(K) * Z(K), 0.0);
  for (int i = 0; i < K; ++i) J_[Z(i) * Z(K) + Z(i)] = 1.0;
  for (int b = 1; b <= NB; ++b) {
    const int p = iv0_ + b - 1;
    J_[Z(p) * Z(K) + Z(p)] = w_b_[Z(b)];
    for (int h = 1; h <= nh_; ++h) J_[Z(p) * Z(K) + Z(cov0_ + h - 1)] = theta_[iv0_ + b] * z(b, h);
  }
  Ht_ = out.hessian;
  A_.assign(Z(K) * Z(K), 0.0);  // A = H~ J
  for (int i = 0; i < K; ++i)
    for (int r = 0; r < K; ++r) {
      const double h = Ht_[Z(i) * Z(K) + Z(r)];
      if (h == 0.0) continue;
      for (int j = 0; j < K; ++j) A_[Z(i) * Z(K) + Z(j)] += h * J_[Z(r) * Z(K) + Z(j)];
    }
  std::fill(out.hessian.begin(), out.hessian.end(), 0.0);
  for (int r = 0; r < K; ++r)
    for (int i = 0; i < K; ++i) {
      const double j = J_[Z(r) * Z(K) + Z(i)];
      if (j == 0.0) continue;
      for (int c = 0; c < K; ++c) out.hessian[Z(i) * Z(K) + Z(c)] += j * A_[Z(r) * Z(K) + Z(c)];
    }
  for (int b = 1; b <= NB; ++b) {
    const int p = iv0_ + b - 1;
    const double gb = gt_[Z(p)];
    const double tb = theta_[iv0_ + b];
    for (int h = 1; h <= nh_; ++h) {
      const int ph = cov0_ + h - 1;
      const double x = gb * w_b_[Z(b)] * z(b, h);
      out.hessian[Z(p) * Z(K) + Z(ph)] += x;
      out.hessian[Z(ph) * Z(K) + Z(p)] += x;
      for (int q = 1; q <= nh_; ++q)
        out.hessian[Z(ph) * Z(K) + Z(cov0_ + q - 1)] += gb * tb * z(b, h) * z(b, q);
    }
  }
}

// -g g' / W: minus the outer product of the score of ln P, times the situation's weight.
void KernelEvaluation::OuterProductCurvature(NestedKernelResult& out) {
  const int K = K_;
  out.hessian.assign(Z(K) * Z(K), 0.0);
  if (W0_ <= 0.0) return;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      out.hessian[Z(i) * Z(K) + Z(j)] = -out.gradient[Z(i)] * out.gradient[Z(j)] / W0_;
}

// The sum of v in order, each addition's rounding error (Neumaier's two-sum) carried along and
// added at the end.
double CompensatedSum(const std::vector<double>& v) {
  double sum = 0.0, carried = 0.0;
  for (const double x : v) {
    const double t = sum + x;
    carried += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  return sum + carried;
}

}  // namespace

void ComputeChoiceProbabilityKernel(const ChoiceModelParameterLayoutRecord& L,
                                    const ChoiceSetTablesRecord& t,
                                    const NestedSituationStoreRecord& m, int s, const double* theta,
                                    int request, NestedKernelResult& out,
                                    const ParameterFreeMapRecord* free_map) {
  if (L.form.hev == 1) return ComputeHevSituation(L, t, m, s, theta, request, out);
  if (L.form.gnl == 1) return ComputeGnlSituation(L, t, m, s, theta, request, out, free_map);
  thread_local KernelEvaluation evaluation;
  evaluation.Evaluate(L, t, m, s, theta, request, out);
}

void KeepNestedLogLikelihoods(const ChoiceModelParameterLayoutRecord& L,
                              const ChoiceSetTablesRecord& t, const double* theta) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1) return;
  const NestedSituationStoreRecord& m = NestedSituationStore;
  NestedKernelResult r;
  for (int s = 0; s < m.Situations(); ++s) {
    const int first = m.first[static_cast<std::size_t>(s)];
    const int last = m.first[static_cast<std::size_t>(s) + 1];
    for (int i = first; i < last; ++i)
      StoreDataCell(m.row[static_cast<std::size_t>(i)], logl_obs - 1, 0.0);
    ComputeChoiceProbabilityKernel(L, t, m, s, theta, 0, r);
    if (r.status != 0) continue;
    for (int i = first; i < last; ++i) {
      const double y = m.y[static_cast<std::size_t>(i)];
      if (y == 0.0) continue;
      const int a = t.tree_order[At(m.position[static_cast<std::size_t>(i)])];
      StoreDataCell(m.row[static_cast<std::size_t>(i)], logl_obs - 1,
                    t.sampling_weight[At(a)] * y *
                        std::log(r.probability[static_cast<std::size_t>(i - first)]));
    }
  }
}

void ComputeVoskarFimlCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, const NestedCriterionData& data) {
  const NestedSituationStoreRecord& m = data.sample;
  const ParameterFreeMapRecord& F = data.free_map;
  const ChoiceModelParameterLayoutRecord& L = data.layout;
  const ChoiceSetTablesRecord& tables = data.tables;
  const int n = b.size();
  const int K = L.k;
  out.err = 0;
  std::vector<double> full = FullChoiceParameters(F, b.begin(), n, K);
  std::vector<double> work(full.size(), 0.0);
  // Scales at or below 0 (HEV) and nest parameters outside 0.01..100 (GNL) are not admissible.
  out.err = ExtendedFormRangeError(L, tables.nalt, full.data());
  if (out.err != 0) return;
  const bool hess = request.curvature;
  const bool opg = hess && OptimizerSettings.iteration_limit == 0;
  const bool robust = hess && (tables.choice_based_flag + L.form.robust >= 1 || opg);
  const int request_code = hess && !opg ? 3 : 2;
  const int packed_size = K * (K + 1) / 2;
  // The situations in fixed blocks of whole situations on the worker pool, added in block
  // order.
  CriterionBlockSums total(K, request_code == 3, robust ? packed_size : 0);
  // ;Cluster=: each situation's score, summed by cluster in situation order after the pass.
  const bool clustered = hess && ChoiceClustersRequested();
  std::vector<double> scores(clustered ? static_cast<std::size_t>(m.Situations()) * K : 0, 0.0);
  // Each situation's log likelihood, summed after the pass in situation order with its rounding
  // errors carried: near the optimum the line search compares values that differ by a few units
  // in their last digits, which a plain running sum over the blocks does not hold.
  std::vector<double> situation_logl(static_cast<std::size_t>(m.Situations()), 0.0);
  SumGroupsOverBlocks(m.first, total, [&](int first, int last, CriterionBlockSums& t) {
    thread_local NestedKernelResult r;
    for (int s = first; s < last; ++s) {
      ComputeChoiceProbabilityKernel(L, tables, m, s, full.data(), request_code, r, &F);
      if (r.status != 0) continue;
      if (clustered)
        std::copy(r.gradient.begin(), r.gradient.begin() + K,
                  scores.begin() + static_cast<std::ptrdiff_t>(s) * K);
      situation_logl[static_cast<std::size_t>(s)] = r.logl;
      for (int k = 0; k < K; ++k)
        t.g[static_cast<std::size_t>(k) + 1] += r.gradient[static_cast<std::size_t>(k)];
      if (request_code == 3)
        for (int i = 1; i <= K; ++i) {
          const double* row = r.hessian.data() + static_cast<std::size_t>(i - 1) * K;
          double* packed = t.H.data() + static_cast<std::size_t>(i) * (i - 1) / 2;
          for (int j = 1; j <= i; ++j) packed[j] += row[j - 1];
        }
      if (robust) {
        // W d d' with d the score of ln P: the weighted score over its weight.
        double Wsum = 0.0;
        for (int i = m.first[static_cast<std::size_t>(s)];
             i < m.first[static_cast<std::size_t>(s) + 1]; ++i)
          Wsum += tables.sampling_weight[At(
                      tables.tree_order[At(m.position[static_cast<std::size_t>(i)])])] *
                  m.y[static_cast<std::size_t>(i)];
        if (Wsum > 0.0)
          AddWeightedOuterProduct(t.extra.data(), K, 1.0 / Wsum, r.gradient.data() - 1);
      }
    }
    return 0;
  });
  if (clustered) {
    const int S = m.Situations();
    StartGroupScoreProducts(K, S);
    for (int s = 0; s < S; ++s)
      AccumulateGroupScoreProducts(s, scores.data() + static_cast<std::size_t>(s) * K, 1.0);
    FinishGroupScoreProducts();
  }
  const double ll = CompensatedSum(situation_logl);
  std::vector<double> grad(total.g.begin() + 1, total.g.begin() + 1 + K);
  out.F = -ll;
  std::vector<double> g1(static_cast<std::size_t>(K) + 2, 0.0);
  for (int k = 1; k <= K; ++k)
    g1[static_cast<std::size_t>(k)] = -grad[static_cast<std::size_t>(k - 1)];
  const int nf = F.active != 0 ? n : K;
  ContractChoiceModelParameters(F, g1.data(), K, work.data(), nf, 1);
  std::copy(g1.begin() + 1, g1.begin() + n + 1, out.g.begin());
  if (robust) {
    m.robust_outer_products.assign(static_cast<std::size_t>(packed_size) + 2, 0.0);
    std::copy(total.extra.begin() + 1, total.extra.begin() + 1 + packed_size,
              m.robust_outer_products.begin() + 1);
  }
  if (hess) {
    std::vector<double> P, wk;
    if (opg) {
      P = m.robust_outer_products;
    } else {
      P.assign(static_cast<std::size_t>(packed_size) + 2, 0.0);
      for (int q = 1; q <= packed_size; ++q)
        P[static_cast<std::size_t>(q)] = -total.H[static_cast<std::size_t>(q)];
    }
    wk.assign(P.size(), 0.0);
    ContractChoiceModelParameters(F, P.data(), K, wk.data(), nf, 2);
    std::copy(P.begin() + 1, P.begin() + 1 + static_cast<std::ptrdiff_t>(n) * (n + 1) / 2,
              out.H.begin());
  }
}

}  // namespace tbk
