// One observation of LOGIT's nested multinomial form (;Tree=): the outcomes 0..J-1 of
// individual data are grouped into B branches, and the probabilities are those of the
// two-level nested logit without normalisation (the inclusive value of a branch enters its
// level utility times the branch's own parameter tau, the utilities below it unscaled):
//
//   u_j = b_j'x (u_0 = 0 for the base outcome), IV_c = ln sum_{m in c} exp(u_m),
//   P(j | c) = exp(u_j - IV_c), P(c) = exp(tau_c IV_c) / sum_d exp(tau_d IV_d),
//   ln P(j) = u_j - IV_c + tau_c IV_c - ln sum_d exp(tau_d IV_d),  j in branch c.
//
// With every tau 1 this is the multinomial logit. A branch of one outcome has P(j | c) = 1
// and IV_c = u_j. The parameters are the K (J - 1) coefficients, block j - 1 for outcome j,
// then tau_1 .. tau_B. Sums of exponentials are formed around their largest term, so that
// nothing overflows.
#pragma once

#include <vector>

namespace tbk {

struct NestedMlogitTerms {
  std::vector<double> u, iv, q, T, pi, gu, gt, h;
  // Sized for J outcomes and B branches.
  void Size(int J, int B);
};

// The log probability ell of outcome `chosen` (0..J-1) at the parameters b (1-based,
// K (J - 1) + B values) for the regressors x[1..K]; with G, its gradient G[1..n]; with H, w
// times the Hessian of -ell added to the packed lower triangle H (by rows, 1-based). branch[j]
// is the branch (1..B) of outcome j. False when a utility is not finite.
bool NestedMlogitObservationTerms(int K, int J, const std::vector<int>& branch, int B,
                                  const double* x, int chosen, const double* b, double& ell,
                                  double* G, double* H, double w, NestedMlogitTerms& t);

}  // namespace tbk
