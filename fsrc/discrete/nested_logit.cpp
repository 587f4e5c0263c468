// The nested logit kernel and the full-information criterion (see nested_logit.h).
#include "fsrc/discrete/nested_logit.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

NestedSituationStoreRecord NestedSituationStore;
thread_local double ChosenAlternativeWeight = 1.0;

namespace {
void BuildTreeShape();
}  // namespace

void ClearNestedSituations() {
  NestedSituationStoreRecord& m = NestedSituationStore;
  const ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  m.nb = L.nb;
  m.na = L.na;
  m.ng = L.ng;
  m.nt = L.nt;
  m.level_width = t.branch_total * L.na + t.limb_total * L.ng + t.trunk_count * L.nt;
  m.first.assign(1, 0);
  m.position.clear();
  m.y.clear();
  m.x.clear();
  m.level.clear();
  BuildTreeShape();
}

void KeepNestedSituation() {
  NestedSituationStoreRecord& m = NestedSituationStore;
  ChoiceSituationDataRecord& s = ChoiceSituationData;
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    const double mark = ResponseForm == -1 ? s.choice_value[At(p)] : s.choice_flag[At(p)];
    m.position.push_back(p);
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
}

namespace {

double Bound() {
  return OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
}

// A level utility clamped to the bound; clamped := whether it was.
double Clamp(double u, bool& clamped) {
  const double B = Bound();
  clamped = std::fabs(u) > B;
  return clamped ? std::copysign(B, u) : u;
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
void FinishIv(Work& w, int level, bool hess) {
  w.gIV = w.gacc[level];
  if (hess) {
    w.hIV = w.hacc[level];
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
void BuildShape(Shape& sh) {
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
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

void BuildTreeShape() {
  BuildShape(TreeShape);
}

}  // namespace

void ComputeChoiceProbabilityKernel(const NestedSituationStoreRecord& m, int s, const double* theta,
                                    int request, NestedKernelResult& out) {
  // Work of the calling lane (the criterion runs blocks of situations on the worker pool).
  const Shape& sh = TreeShape;
  thread_local Work w;
  thread_local std::vector<double> T_alt, u_alt, T_b, IV_b, A_b, T_l, IV_l, C_l, T_t, IV_t, D_t;
  thread_local std::vector<int> av_alt, av_b, av_l, av_t;
  thread_local std::vector<double> W_b, W_l, W_t;
  thread_local std::vector<char> clamp_alt, clamp_b, clamp_l, clamp_t;
  const ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  const ChoiceSetTablesRecord& t = ChoiceSetTables;
  const int K = L.k;
  const int NB = sh.NB, NL = sh.NL, NT = sh.NT;
  const int form = t.random_utility_form == 3 ? 2 : t.random_utility_form;
  const int nb = m.nb, na = m.na, ng = m.ng, nt = m.nt;
  const int iv0 = L.iv_first;  // 0-based position of the first branch IV is iv0
  const int first = m.first[static_cast<std::size_t>(s)];
  const int n = m.first[static_cast<std::size_t>(s) + 1] - first;
  const double* level = m.level.data() + static_cast<std::size_t>(s) * m.level_width;
  const double* Ybase = level;
  const double* Zbase = level + NB * na;
  const double* Wbase = Zbase + NL * ng;
  auto lambda = [&](int b) { return theta[iv0 + b]; };
  auto gamma = [&](int l) { return theta[iv0 + NB + l]; };
  auto phi = [&](int r) { return theta[iv0 + NB + NL + r]; };
  out.status = 0;
  out.logl = 0.0;
  T_alt.assign(n, 0.0);
  u_alt.assign(n, 0.0);
  clamp_alt.assign(n, 0);
  T_b.assign(NB + 1, 0.0);
  IV_b.assign(NB + 1, 0.0);
  A_b.assign(NB + 1, 0.0);
  T_l.assign(NL + 1, 0.0);
  IV_l.assign(NL + 1, 0.0);
  C_l.assign(NL + 1, 0.0);
  T_t.assign(NT + 1, 0.0);
  IV_t.assign(NT + 1, 0.0);
  D_t.assign(NT + 1, 0.0);
  av_b.assign(NB + 1, 0);
  av_l.assign(NL + 1, 0);
  av_t.assign(NT + 1, 0);
  W_b.assign(NB + 1, 0.0);
  W_l.assign(NL + 1, 0.0);
  W_t.assign(NT + 1, 0.0);
  clamp_b.assign(NB + 1, 0);
  clamp_l.assign(NL + 1, 0);
  clamp_t.assign(NT + 1, 0);
  av_alt.assign(n, 1);

  // Value pass: utilities, IVs and level utilities, bottom up.
  for (int i = 0; i < n; ++i) {
    const double* x = m.x.data() + static_cast<std::size_t>(first + i) * nb;
    double u = 0.0;
    for (int k = 0; k < nb; ++k) u += theta[k + 1] * x[k];
    bool c = false;
    u = Clamp(u, c);
    clamp_alt[static_cast<std::size_t>(i)] = c ? 1 : 0;
    u_alt[static_cast<std::size_t>(i)] = u;
    const int b = sh.branch_of_position[static_cast<std::size_t>(
        m.position[static_cast<std::size_t>(first + i)])];
    T_alt[static_cast<std::size_t>(i)] = form == 2 ? lambda(b) * u : u;
    av_b[static_cast<std::size_t>(b)] = 1;
  }
  // Branch IVs over their alternatives (kept alternatives of a branch are consecutive).
  {
    int i = 0;
    while (i < n) {
      const int b = sh.branch_of_position[static_cast<std::size_t>(
          m.position[static_cast<std::size_t>(first + i)])];
      int j = i;
      while (j < n && sh.branch_of_position[static_cast<std::size_t>(
                          m.position[static_cast<std::size_t>(first + j)])] == b)
        ++j;
      bool any = false;
      IV_b[static_cast<std::size_t>(b)] =
          LogSumExp(T_alt.data() + i, av_alt.data() + i, j - i, any);
      i = j;
    }
  }
  for (int b = 1; b <= NB; ++b) {
    if (av_b[static_cast<std::size_t>(b)] == 0) continue;
    const int l = sh.limb_of_branch[static_cast<std::size_t>(b)];
    av_l[static_cast<std::size_t>(l)] = 1;
    double A = 0.0;
    for (int k = 0; k < na; ++k) A += theta[nb + k + 1] * Ybase[(b - 1) * na + k];
    A_b[static_cast<std::size_t>(b)] = A;
    const double iv = IV_b[static_cast<std::size_t>(b)];
    double T = form == 0   ? lambda(b) * iv + A
               : form == 1 ? lambda(b) * (A + iv)
                           : gamma(l) * (A + iv / lambda(b));
    bool c = false;
    T_b[static_cast<std::size_t>(b)] = Clamp(T, c);
    clamp_b[static_cast<std::size_t>(b)] = c ? 1 : 0;
  }
  for (int l = 1; l <= NL; ++l) {
    if (av_l[static_cast<std::size_t>(l)] == 0) continue;
    double sMax = -1e300, sum = 0.0;
    for (int b = 1; b <= NB; ++b)
      if (av_b[static_cast<std::size_t>(b)] && sh.limb_of_branch[static_cast<std::size_t>(b)] == l)
        sMax = std::max(sMax, T_b[static_cast<std::size_t>(b)]);
    for (int b = 1; b <= NB; ++b)
      if (av_b[static_cast<std::size_t>(b)] && sh.limb_of_branch[static_cast<std::size_t>(b)] == l)
        sum += std::exp(T_b[static_cast<std::size_t>(b)] - sMax);
    const double iv = sMax + std::log(sum);
    IV_l[static_cast<std::size_t>(l)] = iv;
    const int r = sh.trunk_of_limb[static_cast<std::size_t>(l)];
    av_t[static_cast<std::size_t>(r)] = 1;
    double C = 0.0;
    for (int k = 0; k < ng; ++k) C += theta[nb + na + k + 1] * Zbase[(l - 1) * ng + k];
    C_l[static_cast<std::size_t>(l)] = C;
    const double T = form == 0   ? gamma(l) * iv + C
                     : form == 1 ? gamma(l) * (C + iv)
                                 : C + iv / gamma(l);
    bool c = false;
    T_l[static_cast<std::size_t>(l)] = Clamp(T, c);
    clamp_l[static_cast<std::size_t>(l)] = c ? 1 : 0;
  }
  double top = -1e300;
  for (int r = 1; r <= NT; ++r) {
    if (av_t[static_cast<std::size_t>(r)] == 0) continue;
    double sMax = -1e300, sum = 0.0;
    for (int l = 1; l <= NL; ++l)
      if (av_l[static_cast<std::size_t>(l)] && sh.trunk_of_limb[static_cast<std::size_t>(l)] == r)
        sMax = std::max(sMax, T_l[static_cast<std::size_t>(l)]);
    for (int l = 1; l <= NL; ++l)
      if (av_l[static_cast<std::size_t>(l)] && sh.trunk_of_limb[static_cast<std::size_t>(l)] == r)
        sum += std::exp(T_l[static_cast<std::size_t>(l)] - sMax);
    const double iv = sMax + std::log(sum);
    IV_t[static_cast<std::size_t>(r)] = iv;
    double D = 0.0;
    for (int k = 0; k < nt; ++k) D += theta[nb + na + ng + k + 1] * Wbase[(r - 1) * nt + k];
    D_t[static_cast<std::size_t>(r)] = D;
    bool c = false;
    T_t[static_cast<std::size_t>(r)] = Clamp(phi(r) * iv + D, c);
    clamp_t[static_cast<std::size_t>(r)] = c ? 1 : 0;
    top = std::max(top, T_t[static_cast<std::size_t>(r)]);
  }
  if (top <= -1e299) {
    out.status = 1;
    return;
  }
  double sum0 = 0.0;
  for (int r = 1; r <= NT; ++r)
    if (av_t[static_cast<std::size_t>(r)]) sum0 += std::exp(T_t[static_cast<std::size_t>(r)] - top);
  const double IV0 = top + std::log(sum0);
  auto P_b = [&](int b) {
    return std::exp(T_b[static_cast<std::size_t>(b)] -
                    IV_l[static_cast<std::size_t>(sh.limb_of_branch[static_cast<std::size_t>(b)])]);
  };
  auto P_l = [&](int l) {
    return std::exp(T_l[static_cast<std::size_t>(l)] -
                    IV_t[static_cast<std::size_t>(sh.trunk_of_limb[static_cast<std::size_t>(l)])]);
  };
  auto P_t = [&](int r) { return std::exp(T_t[static_cast<std::size_t>(r)] - IV0); };
  out.probability.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const int b = sh.branch_of_position[static_cast<std::size_t>(
        m.position[static_cast<std::size_t>(first + i)])];
    const int l = sh.limb_of_branch[static_cast<std::size_t>(b)];
    const int r = sh.trunk_of_limb[static_cast<std::size_t>(l)];
    out.probability[static_cast<std::size_t>(i)] =
        std::exp(T_alt[static_cast<std::size_t>(i)] - IV_b[static_cast<std::size_t>(b)]) * P_b(b) *
        P_l(l) * P_t(r);
  }
  if (request == 0) return;

  // The weights of the responses and of every node above them.
  double W0 = 0.0;
  int chosen = 0;
  for (int i = 0; i < n; ++i) {
    const int p = m.position[static_cast<std::size_t>(first + i)];
    const int a = t.tree_order[At(p)];
    const double y = m.y[static_cast<std::size_t>(first + i)];
    if (y == 0.0) continue;
    if (chosen == 0) chosen = a;
    const double Wi = ChoiceBasedSamplingWeights[At(a)] * y;
    const int b = sh.branch_of_position[static_cast<std::size_t>(p)];
    const int l = sh.limb_of_branch[static_cast<std::size_t>(b)];
    const int r = sh.trunk_of_limb[static_cast<std::size_t>(l)];
    W_b[static_cast<std::size_t>(b)] += Wi;
    W_l[static_cast<std::size_t>(l)] += Wi;
    W_t[static_cast<std::size_t>(r)] += Wi;
    W0 += Wi;
    out.logl += Wi * (T_alt[static_cast<std::size_t>(i)] - IV_b[static_cast<std::size_t>(b)]);
  }
  if (chosen == 0) {
    out.status = 1;
    out.logl = 0.0;
    return;
  }
  ChosenAlternativeWeight = ChoiceBasedSamplingWeights[At(chosen)];
  for (int b = 1; b <= NB; ++b)
    if (W_b[static_cast<std::size_t>(b)] != 0.0)
      out.logl += W_b[static_cast<std::size_t>(b)] *
                  (T_b[static_cast<std::size_t>(b)] -
                   IV_l[static_cast<std::size_t>(sh.limb_of_branch[static_cast<std::size_t>(b)])]);
  for (int l = 1; l <= NL; ++l)
    if (W_l[static_cast<std::size_t>(l)] != 0.0)
      out.logl += W_l[static_cast<std::size_t>(l)] *
                  (T_l[static_cast<std::size_t>(l)] -
                   IV_t[static_cast<std::size_t>(sh.trunk_of_limb[static_cast<std::size_t>(l)])]);
  for (int r = 1; r <= NT; ++r)
    if (W_t[static_cast<std::size_t>(r)] != 0.0)
      out.logl += W_t[static_cast<std::size_t>(r)] * (T_t[static_cast<std::size_t>(r)] - IV0);
  if (request == 1) return;

  // Derivative pass, bottom up: each parent's IV derivatives from its children's T derivatives.
  const bool hess = request >= 3;
  w.Size(K, hess);
  out.gradient.assign(K, 0.0);
  if (hess) out.hessian.assign(static_cast<std::size_t>(K) * K, 0.0);
  std::vector<double>& g = out.gradient;
  std::vector<double>& H = out.hessian;
  auto clear = [&](int level) {
    std::fill(w.gacc[level].begin(), w.gacc[level].end(), 0.0);
    if (hess) std::fill(w.hacc[level].begin(), w.hacc[level].end(), 0.0);
  };
  clear(4);
  int i = 0;  // the next kept alternative
  auto pos_of = [&](int idx) { return m.position[static_cast<std::size_t>(first + idx)]; };
  int bRun = 0, lRun = 0;
  for (int r = 1; r <= NT; ++r) {
    clear(3);
    for (int ll = 1; ll <= t.limbs_per_trunk[At(r)]; ++ll) {
      const int l = ++lRun;
      clear(2);
      for (int bb = 1; bb <= t.branches_per_limb[At(r)][At(ll)]; ++bb) {
        const int b = ++bRun;
        if (av_b[static_cast<std::size_t>(b)] == 0) continue;
        clear(1);
        const int lam = iv0 + b - 1;
        while (i < n && sh.branch_of_position[static_cast<std::size_t>(pos_of(i))] == b) {
          const double* x = m.x.data() + static_cast<std::size_t>(first + i) * nb;
          std::fill(w.gT.begin(), w.gT.end(), 0.0);
          if (hess) std::fill(w.hT.begin(), w.hT.end(), 0.0);
          if (clamp_alt[static_cast<std::size_t>(i)] == 0) {
            const double scale = form == 2 ? lambda(b) : 1.0;
            for (int k = 0; k < nb; ++k) w.gT[static_cast<std::size_t>(k)] = scale * x[k];
            if (form == 2) {
              w.gT[static_cast<std::size_t>(lam)] = u_alt[static_cast<std::size_t>(i)];
              if (hess)
                for (int k = 0; k < nb; ++k) {
                  w.hT[static_cast<std::size_t>(k) * K + lam] += x[k];
                  w.hT[static_cast<std::size_t>(lam) * K + k] += x[k];
                }
            }
          }
          const double p =
              std::exp(T_alt[static_cast<std::size_t>(i)] - IV_b[static_cast<std::size_t>(b)]);
          Accumulate(w, 1, p, hess);
          const double Wi = ChoiceBasedSamplingWeights[At(t.tree_order[At(pos_of(i))])] *
                            m.y[static_cast<std::size_t>(first + i)];
          AddPathTerms(w, Wi, false, hess, g, H);
          ++i;
        }
        FinishIv(w, 1, hess);
        // The branch's level utility.
        const double* Y = Ybase + (b - 1) * na;
        const double iv = IV_b[static_cast<std::size_t>(b)];
        if (clamp_b[static_cast<std::size_t>(b)] != 0) {
          std::fill(w.gT.begin(), w.gT.end(), 0.0);
          if (hess) std::fill(w.hT.begin(), w.hT.end(), 0.0);
        } else if (form == 2) {
          ScaledLevel(w, lambda(b), gamma(l), iv, Y, nb, na, lam, iv0 + NB + l - 1,
                      A_b[static_cast<std::size_t>(b)], hess);
        } else {
          LinearLevel(w, form, lambda(b), iv, A_b[static_cast<std::size_t>(b)], Y, nb, na, lam,
                      hess);
        }
        AddPathTerms(w, W_b[static_cast<std::size_t>(b)], true, hess, g, H);
        Accumulate(w, 2, P_b(b), hess);
      }
      if (av_l[static_cast<std::size_t>(l)] == 0) continue;
      FinishIv(w, 2, hess);
      const double* Z = Zbase + (l - 1) * ng;
      const double iv = IV_l[static_cast<std::size_t>(l)];
      const int gpos = iv0 + NB + l - 1;
      if (clamp_l[static_cast<std::size_t>(l)] != 0) {
        std::fill(w.gT.begin(), w.gT.end(), 0.0);
        if (hess) std::fill(w.hT.begin(), w.hT.end(), 0.0);
      } else if (form == 2) {
        ScaledLevel(w, gamma(l), 1.0, iv, Z, nb + na, ng, gpos, -1,
                    C_l[static_cast<std::size_t>(l)], hess);
      } else {
        LinearLevel(w, form, gamma(l), iv, C_l[static_cast<std::size_t>(l)], Z, nb + na, ng, gpos,
                    hess);
      }
      AddPathTerms(w, W_l[static_cast<std::size_t>(l)], true, hess, g, H);
      Accumulate(w, 3, P_l(l), hess);
    }
    if (av_t[static_cast<std::size_t>(r)] == 0) continue;
    FinishIv(w, 3, hess);
    const double* Wt = Wbase + (r - 1) * nt;
    if (clamp_t[static_cast<std::size_t>(r)] != 0) {
      std::fill(w.gT.begin(), w.gT.end(), 0.0);
      if (hess) std::fill(w.hT.begin(), w.hT.end(), 0.0);
    } else {
      LinearLevel(w, 0, phi(r), IV_t[static_cast<std::size_t>(r)], D_t[static_cast<std::size_t>(r)],
                  Wt, nb + na + ng, nt, iv0 + NB + NL + r - 1, hess);
    }
    AddPathTerms(w, W_t[static_cast<std::size_t>(r)], true, hess, g, H);
    Accumulate(w, 4, P_t(r), hess);
  }
  FinishIv(w, 4, hess);
  Axpy(g, -W0, w.gIV);
  if (hess) Axpy(H, -W0, w.hIV);
}

void ComputeVoskarFimlCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, const NestedSituationStoreRecord& m) {
  const int n = b.size();
  const ChoiceModelParameterLayoutRecord& L = ChoiceModelParameterLayout;
  const int K = L.k;
  out.err = 0;
  std::vector<double> full(static_cast<std::size_t>(K) + 2, 0.0), work(full.size(), 0.0);
  std::copy(b.begin(), b.end(), full.begin() + 1);
  ExpandChoiceModelParameters(full.data(), work.data(), K, 1);
  const bool hess = request.curvature;
  const bool opg = hess && OptimizerSettings.iteration_limit == 0;
  const bool robust = hess && (ChoiceSetTables.choice_based_flag + ChoiceModelSwitches.robust +
                                       ModelCommandSwitches.Word(kChoiceRobustSwitch) >=
                                   1 ||
                               opg);
  const int request_code = hess && !opg ? 3 : 2;
  const int packed_size = K * (K + 1) / 2;
  // The situations in fixed blocks on the worker pool, added in block order.
  CriterionBlockSums total(K, request_code == 3, robust ? packed_size : 0);
  SumCriterionOverBlocks(m.Situations(), total, [&](int first, int last, CriterionBlockSums& t) {
    thread_local NestedKernelResult r;
    for (int s = first; s < last; ++s) {
      ComputeChoiceProbabilityKernel(m, s, full.data(), request_code, r);
      if (r.status != 0) continue;
      t.F += r.logl;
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
          Wsum += ChoiceBasedSamplingWeights[At(
                      ChoiceSetTables.tree_order[At(m.position[static_cast<std::size_t>(i)])])] *
                  m.y[static_cast<std::size_t>(i)];
        if (Wsum > 0.0)
          AddWeightedOuterProduct(t.extra.data(), K, 1.0 / Wsum, r.gradient.data() - 1);
      }
    }
    return 0;
  });
  const double ll = total.F;
  std::vector<double> grad(total.g.begin() + 1, total.g.begin() + 1 + K);
  out.F = -ll;
  std::vector<double> g1(static_cast<std::size_t>(K) + 2, 0.0);
  for (int k = 1; k <= K; ++k)
    g1[static_cast<std::size_t>(k)] = -grad[static_cast<std::size_t>(k - 1)];
  const int nf = ParameterFreeMap.active != 0 ? n : K;
  ContractChoiceModelParameters(g1.data(), K, work.data(), nf, 1);
  std::copy(g1.begin() + 1, g1.begin() + n + 1, out.g.begin());
  if (robust) {
    RobustOuterProductSum.assign(static_cast<std::size_t>(packed_size) + 2, 0.0);
    std::copy(total.extra.begin() + 1, total.extra.begin() + 1 + packed_size,
              RobustOuterProductSum.begin() + 1);
  }
  if (hess) {
    std::vector<double> P, wk;
    if (opg) {
      P = RobustOuterProductSum;
    } else {
      P.assign(static_cast<std::size_t>(packed_size) + 2, 0.0);
      for (int q = 1; q <= packed_size; ++q)
        P[static_cast<std::size_t>(q)] = -total.H[static_cast<std::size_t>(q)];
    }
    wk.assign(P.size(), 0.0);
    ContractChoiceModelParameters(P.data(), K, wk.data(), nf, 2);
    std::copy(P.begin() + 1, P.begin() + 1 + static_cast<std::ptrdiff_t>(n) * (n + 1) / 2,
              out.H.begin());
  }
}

}  // namespace tbk
