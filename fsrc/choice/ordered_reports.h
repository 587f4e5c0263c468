// The reports of the ordered-choice model that follow its coefficient table: the model
// written with cut points in place of the constant (;Ren), the Brant test of equal slopes
// across the binary splits y >= j (;Brant), the thresholds of a model with threshold
// covariates evaluated at the covariates' means, with their covariance by the delta method,
// the outcome hazards at the regressor means (;Hazard, ;Endpoints=list), and the marginal
// effects of the heteroscedastic model (;Het;Marginal effects). Arrays are 1-based (element 0
// unused) unless a comment says otherwise. The ORDERED driver (ordered_choice_model.cpp)
// calls them in that order, e.g.
//   std::vector<double> c, Vc;
//   RenormalizeOrderedParameters(K, J, b, V, c, Vc);
#pragma once

#include <vector>

#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/core/engine_name.h"

namespace tbk {

// The order of the Brant test's stacked covariance, and so its limit on K(J-1).
inline constexpr int kBrantWorkOrder = 200;

// work: kBrantWorkOrder x kBrantWorkOrder by rows, 0-based. Copies the n x n block, given row
// by row in block (0-based), into block row bi, block column bj (1-based, blocks of size n),
// and when bi differs from bj its transpose into block (bj, bi).
void PlaceSymmetricBlock(int bi, int bj, int n, const double* block, std::vector<double>& work);

// b[1..n] and V[1..n*n] (full, by rows) of (beta(1..K), mu(1..J-2)), beta(1) the constant:
// c = (beta(2..K), -beta(1), mu(1..J-2) - beta(1)), the slopes and the J-1 cut points, and
// Vc = D V D' for the 0/1/-1 matrix D of that map.
void RenormalizeOrderedParameters(int K, int J, const std::vector<double>& b,
                                  const std::vector<double>& V, std::vector<double>& c,
                                  std::vector<double>& Vc);

// The Brant test after an ordered model without variance function or threshold covariates:
// s the estimation sample (regressors in list order), y the outcome variable, regressors[1..K]
// the list (it must hold ONE), b[1..K+J-2] the estimates. Fits the binary model of y >= j for
// each j = 1..J-1 (probit for the normal link, logit otherwise) over the current sample,
// writes the box of the joint test and the table of each slope's test. False, and nothing
// written, when the list has no ONE, K(J-1) exceeds kBrantWorkOrder, a binary fit fails or a
// matrix cannot be inverted.
bool RunBrantTest(const OrderedSampleRecord& s, int y, const std::vector<int>& regressors,
                  const std::vector<double>& b);

// The hazard endpoints c(0..J-1) (0-based): those of ;Endpoints=list, which must be J values
// in strictly increasing order, else error 348 and the default 0, 1, ..., J-1.
std::vector<double> ReadHazardEndpoints(int J);

// The hazards h(0..J-1) (0-based) at the regressor means xbar[1..K]: with xb = b'xbar and
// P(y <= k) = F(mu(k) - xb) (mu(0) = 0, mu[1..J-2]), h(k) = Prob(y = k) / [(c(k+1) - c(k))
// Prob(y >= k)] for k = 0..J-2 and h(J-1) = h(J-2).
std::vector<double> OrderedHazardsAtMeans(OrderedLink link, int K, int J, const double* b,
                                          const double* mu, const double* xbar,
                                          const std::vector<double>& ends);

// A model with threshold covariates (s.hopit 1 or 2, no variance function): b[1..n], V[1..n*n]
// its estimates and covariance. mu[1..J-2] := exp(t(j) + d(j)'zbar) at the sample means zbar of
// the threshold covariates; bc := (b(1..K), mu) and Vc its covariance, G V G' with G the
// Jacobian of that map.
void ThresholdsAtTheMeans(const OrderedSampleRecord& s, const std::vector<double>& b,
                          const std::vector<double>& V, std::vector<double>& mu,
                          std::vector<double>& bc, std::vector<double>& Vc);

// The marginal effects of the heteroscedastic ordered model, sigma = exp(gamma'z): for each
// evaluation point of ;Marginal effects (the means, or the group means), the effects of the K
// regressors (through the index) and of the kH variance variables (through the scale) on
// Prob[y = j], j = 0..J-1, written as one table per point. s the estimation sample; regressors
// and variances the variable numbers (1-based lists), b[1..] the estimates (beta, gamma, mu),
// lhs the outcome's name, link_form the command's link form word. Nothing for J above 30.
void ReportHeteroscedasticOrderedEffects(const OrderedSampleRecord& s,
                                         const std::vector<int>& regressors,
                                         const std::vector<int>& variances,
                                         const std::vector<double>& b, const EngineName& lhs,
                                         int link_form);

}  // namespace tbk
