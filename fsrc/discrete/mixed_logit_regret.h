// The random regret form of the mixed logit (RPRR, or ;RRM with random parameters): the
// attributes of ;RHS enter through regret, R_j = sum over the other alternatives i and those
// coefficients k of ln(1 + exp(b_k (x_ik - x_jk))), and V_j = (the linear terms) - R_j, with
// the draw's coefficients b. As in the regret form of the multinomial logit (its start), the
// constants and the ;RH2 terms stay linear.
#pragma once

#include <vector>

namespace tbk {

struct MixedLogitUnit;
struct WtpRequest;

// Per beta 1..nb of the mixed logit's order (the random ones first): 1 when it enters through
// regret; empty when the form is off.
extern std::vector<char> MixedRegretBeta;

// Sets MixedRegretBeta after the betas were reordered with `order` first (the rest after in
// their order): the betas numbered 1..regret_count before the reorder are the regret ones.
void NoteMixedRegretBetas(const std::vector<int>& order, int nb, int regret_count, bool regret);

// The utilities of one period of n alternatives (attributes x, nb a row) at coefficients
// beta[1..nb]: V[j] = linear terms - R_j, and dR[j nb + k - 1] = dR_j/db_k of the regret ones.
void MixedRegretUtilities(const double* x, int n, int nb, const double* beta, double* V,
                          double* dR);
// The same with the regret marks given: regret[k] (k = 1..nb) is 1 when beta k enters through
// regret (the latent class model's regret classes mark their first coefficients).
void RegretUtilities(const double* x, int n, int nb, const double* beta,
                     const std::vector<char>& regret, double* V, double* dR);

// d[k] += the derivative in beta_k of the period's ln L given q[j] = d ln L / d V_j.
void AddMixedRegretDerivatives(const double* x, int n, int nb, const double* q, const double* dR,
                               double* d);

// The factor of a willingness-to-pay ratio -b_num/b_den under regret: the ratio of the two
// coefficients' regret derivative factors at the chosen (or the named) alternative, averaged
// over the individual's periods (1 for a linear coefficient).
double MixedRegretWtpFactor(const MixedLogitUnit& u, const WtpRequest& r, const double* beta,
                            int nb);

}  // namespace tbk
