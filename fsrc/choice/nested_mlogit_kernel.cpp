// One observation of LOGIT's nested multinomial form (see nested_mlogit_kernel.h).
#include "fsrc/choice/nested_mlogit_kernel.h"
#include "fsrc/numerics/index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tbk {
namespace {

// Entry (a, e) of the Hessian of ell in (u_0 .. u_{J-1}, tau_1 .. tau_B), index a < J being
// u_a and a >= J tau_{a-J+1}, from the terms t of the observation (chosen branch cs).
// ell = u_chosen + (tau_cs - 1) IV_cs - ln sum_d exp(T_d), T_d = tau_d IV_d, with
// d IV_c / d u_k = q_k and d2 IV_c / d u_k d u_m = q_k ([k = m] - q_m) in branch c; the last
// term's curvature is sum_c pi_c (dT_c dT_c' + d2T_c) less (sum_c pi_c dT_c)(...)'.
double ThetaHessianEntry(int J, const std::vector<int>& branch, const double* tau, int cs,
                         const NestedMlogitTerms& t, int a, int e) {
  const auto branch_of = [&](int i) { return i < J ? branch[Z(i)] : i - J + 1; };
  // The mean over the branches of d T / d i (weights pi).
  const auto mean_dT = [&](int i) {
    const int c = branch_of(i);
    return i < J ? t.pi[Z(c)] * tau[c] * t.q[Z(i)] : t.pi[Z(c)] * t.iv[Z(c)];
  };
  double v = mean_dT(a) * mean_dT(e);
  const int c = branch_of(a);
  if (branch_of(e) != c) return v;
  const double p = t.pi[Z(c)];
  const double tc = tau[c];
  const bool ua = a < J, ue = e < J;
  const double qa = ua ? t.q[Z(a)] : 0.0, qe = ue ? t.q[Z(e)] : 0.0;
  if (ua && ue) {
    const double curv = qa * ((a == e ? 1.0 : 0.0) - qe);
    v -= p * tc * tc * qa * qe + p * tc * curv;
    if (c == cs) v += (tc - 1.0) * curv;
  } else if (ua || ue) {
    const double qk = ua ? qa : qe;
    v -= p * tc * qk * t.iv[Z(c)] + p * qk;
    if (c == cs) v += qk;
  } else {
    v -= p * t.iv[Z(c)] * t.iv[Z(c)];
  }
  return v;
}

}  // namespace

void NestedMlogitTerms::Size(int J, int B) {
  const int D = J + B;
  u.assign(Z(J), 0.0);
  q.assign(Z(J), 0.0);
  gu.assign(Z(J), 0.0);
  iv.assign(Z(B + 1), 0.0);
  T.assign(Z(B + 1), 0.0);
  pi.assign(Z(B + 1), 0.0);
  gt.assign(Z(B + 1), 0.0);
  h.assign(Z(D * D), 0.0);
}

bool NestedMlogitObservationTerms(int K, int J, const std::vector<int>& branch, int B,
                                  const double* x, int chosen, const double* b, double& ell,
                                  double* G, double* H, double w, NestedMlogitTerms& t) {
  const int L = J - 1;
  if (t.u.size() != Z(J) || t.iv.size() != Z(B + 1)) t.Size(J, B);
  // The utilities; outcome 0 is the base.
  t.u[0] = 0.0;
  for (int j = 1; j <= L; ++j) {
    double a = 0.0;
    const double* bj = b + Z((j - 1) * K);
    for (int k = 1; k <= K; ++k) a += bj[k] * x[k];
    if (!std::isfinite(a)) return false;
    t.u[Z(j)] = a;
  }
  // The inclusive values and the conditional probabilities within the branches.
  for (int c = 1; c <= B; ++c) {
    double m = -std::numeric_limits<double>::infinity();
    for (int j = 0; j < J; ++j)
      if (branch[Z(j)] == c) m = std::max(m, t.u[Z(j)]);
    double s = 0.0;
    for (int j = 0; j < J; ++j)
      if (branch[Z(j)] == c) s += std::exp(t.u[Z(j)] - m);
    t.iv[Z(c)] = m + std::log(s);
  }
  for (int j = 0; j < J; ++j) t.q[Z(j)] = std::exp(t.u[Z(j)] - t.iv[Z(branch[Z(j)])]);
  // The branches' level utilities and probabilities.
  const double* tau = b + Z(K * L);
  double mT = -std::numeric_limits<double>::infinity();
  for (int c = 1; c <= B; ++c) {
    t.T[Z(c)] = tau[c] * t.iv[Z(c)];
    mT = std::max(mT, t.T[Z(c)]);
  }
  if (!std::isfinite(mT)) return false;
  double sT = 0.0;
  for (int c = 1; c <= B; ++c) sT += std::exp(t.T[Z(c)] - mT);
  const double l0 = mT + std::log(sT);
  for (int c = 1; c <= B; ++c) t.pi[Z(c)] = std::exp(t.T[Z(c)] - l0);
  const int cs = branch[Z(chosen)];
  ell = t.u[Z(chosen)] + (tau[cs] - 1.0) * t.iv[Z(cs)] - l0;
  if (!std::isfinite(ell)) return false;

  // d ell / d u_k = [k chosen] + q_k ((tau_c - 1) [c chosen] - tau_c pi_c), k in branch c;
  // d ell / d tau_c = ([c chosen] - pi_c) IV_c.
  for (int k = 0; k < J; ++k) {
    const int c = branch[Z(k)];
    t.gu[Z(k)] = (k == chosen ? 1.0 : 0.0) +
                 t.q[Z(k)] * ((c == cs ? tau[c] - 1.0 : 0.0) - tau[c] * t.pi[Z(c)]);
  }
  for (int c = 1; c <= B; ++c) t.gt[Z(c)] = ((c == cs ? 1.0 : 0.0) - t.pi[Z(c)]) * t.iv[Z(c)];
  if (G != nullptr) {
    for (int j = 1; j <= L; ++j)
      for (int k = 1; k <= K; ++k) G[(j - 1) * K + k] = t.gu[Z(j)] * x[k];
    for (int c = 1; c <= B; ++c) G[K * L + c] = t.gt[Z(c)];
  }
  if (H == nullptr) return true;

  // The Hessian of ell in (u_0 .. u_{J-1}, tau_1 .. tau_B).
  const int D = J + B;
  for (int a = 0; a < D; ++a)
    for (int e = 0; e <= a; ++e) {
      const double v = ThetaHessianEntry(J, branch, tau, cs, t, a, e);
      t.h[Z(a * D + e)] = v;
      t.h[Z(e * D + a)] = v;
    }
  // Packed by rows over the parameters: coefficient (j, k) reads u_j with the factor x_k,
  // tau_c reads itself.
  const int n = K * L + B;
  const auto index = [&](int p) { return p <= K * L ? (p - 1) / K + 1 : J + p - K * L - 1; };
  const auto factor = [&](int p) { return p <= K * L ? x[(p - 1) % K + 1] : 1.0; };
  double* hp = H + 1;
  for (int p = 1; p <= n; ++p) {
    const int ap = index(p);
    const double fp = w * factor(p);
    const double* row = t.h.data() + Z(ap * D);
    for (int r = 1; r <= p; ++r) *hp++ -= fp * factor(r) * row[index(r)];
  }
  return true;
}

}  // namespace tbk
