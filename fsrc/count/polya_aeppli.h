// The criterion of model code 37: the generalized Poisson forms (2: restricted, with
// theta = lambda / (1 + alpha lambda); 5: alpha = exp(delta'w); 13: the P form, whose mean is
// lambda, with P estimated or fixed at 1 or 2 by pFormPower) and the Polya-Aeppli form 11.
// Forms 2, 5 and 13: b(1..K) the slopes, b(K+1..K+L) the dispersion coefficients delta (the
// dispersion list begins with ONE), P last when it is estimated.
//
// The Polya-Aeppli count model: a Poisson number of clusters (mean lambda = exp(x'b)) whose
// sizes are geometric on 1, 2, ... with P(size = s) = (1 - rho) rho^(s-1); the count's mean is
// lambda / (1 - rho). The criterion of model code 37 (the count forms fitted after the Poisson
// regression by the shared optimiser under that code; this version fits the Polya-Aeppli form
// there) gives minus the weighted log likelihood over the driver's sample, its gradient and,
// when the request asks for curvature, the outer products of the observations' gradients. The
// form is the data's; the P form leaves its zeros in data.zeros.
//
// Parameters: b(1..K) the slopes; b(K+1) = a, rho = e^a / (1 + e^a).
#pragma once

#include "fsrc/count/count_criterion_data.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kCountPFormCriterionCode = 37;

// ln P(y) and its derivatives with respect to the index x'b and to a, for the mean lambda of
// the number of clusters; y a whole number >= 0. Up to a count of 200 the probabilities are
// carried as T(j) / exp(-lambda), rescaled when they grow large, so that neither a large lambda
// nor a large count overflows or underflows; above it ln P is the sum over the number of
// clusters, formed at a cost that does not grow with the count.
struct PolyaAeppliTerm {
  double logp = 0.0, didx = 0.0, da = 0.0;
};
PolyaAeppliTerm PolyaAeppliLogProbability(double y, double lambda, double rho);

void EvaluateCountPFormLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, CountCriterionData& data);

}  // namespace tbk
