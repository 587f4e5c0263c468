// The criterion of model code 43: the Poisson model with inverse Gaussian heterogeneity. The
// count is Poisson with mean lambda nu, lambda = exp(x'b) (times the exposure), where nu is
// inverse Gaussian with mean 1 and variance tau / lambda, so that E[y] = lambda and
// Var[y] = lambda (1 + tau). With S = 1 + 2 tau:
//   ln P(0) = -lambda (sqrt(S) - 1) / tau,
//   ln P(y) = ln P(0) + y ln lambda - ln y! + ln sum_{j<y} t_j,  y >= 1,
//   t_j = (tau / (2 lambda))^j (y + j - 1)! / (j! (y - j - 1)!) S^(-(y + j) / 2).
// The sum is formed on the log scale (scaled by its largest term). Above a count of 200 ln P
// comes instead from the closed form in the modified Bessel function K_(y-1/2), whose
// large-order expansion costs the same for any count.
//
// F is minus the weighted log likelihood over the driver's sample; g its gradient; with
// curvature asked for, H (packed) receives the analytic Hessian of F, and data.outer_products
// the weighted outer products of the observations' gradients. Parameters: b(1..K) the slopes,
// b(K+1) tau; tau <= 0 gives error 141.
#pragma once

#include "fsrc/count/count_criterion_data.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kPoissonInvGaussCriterionCode = 43;

// ln P(y) with its first and second derivatives with respect to lambda and tau; y a whole
// number >= 0.
struct PoissonInvGaussTerm {
  double logp = 0.0;
  double dl = 0.0, dt = 0.0;               // d/dlambda, d/dtau
  double dll = 0.0, dlt = 0.0, dtt = 0.0;  // second derivatives
};
PoissonInvGaussTerm PoissonInvGaussLogProbability(double y, double lambda, double tau);

void EvaluatePoissonInvGaussLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, CountCriterionData& data);

}  // namespace tbk
