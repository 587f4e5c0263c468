// The predictions of the latent class logit (LCLO, SLCL, LCRR, LCRP) for the tools after the
// fit (the listing, the result variables, the crosstabs and the scenario simulation). Each
// situation is predicted by the mixture of its classes' choice probabilities,
//   P(j) = sum_c w_c P_c(j),
// where P_c is class c's probability as the model estimates it (the logit or regret kernel of
// the class coefficients, scaled by the class's scale in the scaled form; for the random
// parameters classes the class's simulated probabilities over the individual's own draws),
// and w_c are the class probabilities given the situation's observed choice,
//   w_c = pi_c P_c(chosen) / sum_d pi_d P_d(chosen),
// pi_c the individual's prior class probabilities. When the chosen alternative is not among
// those evaluated (a simulated choice set that leaves it out) or the data are frequencies or
// proportions, the weights are the priors pi_c.
//
// The walk of the result variables adds, per alternative, the utility and the inclusive value
// ln sum exp(V) at the individual's posterior coefficients bhat = sum_c w_ic b_c (w_ic the
// posteriors of the whole panel of the individual; for the random parameters classes the
// class's conditional means of its random coefficients); the probability stays the mixture.
#pragma once

#include <memory>
#include <vector>

#include "fsrc/discrete/choice_predictions.h"

namespace tbk {

// The predictor of one walk at the full estimates theta (1-based); installed as
// LatentClassPredictionHook.
std::unique_ptr<LatentClassPredictor> MakeLatentClassPredictor(const std::vector<double>& theta,
                                                               bool individual);

}  // namespace tbk
