// The simulated criterion of model code 39 (ComputeProbitTypeCriterion): minus the simulated
// log likelihood of a model in which one standard normal latent variable e is shared by a
// main outcome equation and a probit selection (or endogeneity) equation. Each unit's
// likelihood is the average over R draws of e of the conditional likelihood, its score the
// average of the conditional derivatives over that average; H, when curvature is asked for,
// is the BHHH sum of the units' weighted outer products. The kinds:
//
//   2    binary logit with probit selection: beta (K), gamma (K2), sigma, theta
//   3    multinomial logit of J outcomes with probit selection: J blocks of K coefficients,
//        the loadings lambda_1..lambda_J, gamma (K2), theta
//   12   geometric-probability logit with probit selection: as kind 2, P = L^y (1 - L)
//   128  Poisson count with an endogenous regressor d: pi (K2), theta, sigma, beta (K),
//        lambda; d = pi'z + theta e + u/sigma, ln E[y] = beta'x + lambda e
//   129  the same with a negative binomial count: ..., lambda, alpha
//   4    random-thresholds ordered probit or logit (random_thresholds_criterion.h)
//   1    stochastic frontier with probit selection (gamma held fixed): beta (K), omega_u,
//        omega_v, rho; sigma_u = exp(-omega_u), sigma_v = exp(omega_v); simulated over
//        half-normal draws of the inefficiency or, with closed_form, in closed form
//
// The selection index is a = gamma'w over the selection variables; in kinds 2, 3 and 12 an
// unselected observation contributes Phi(-(a + theta e)) averaged over the draws. Units are
// the loaded observations. Draws: unit i (from 1) either reseeds a private copy of the
// engine's generator with base + 123 i (less 1 for even i) and takes R uniforms, or takes the
// Halton values of indices (i - 1) R + r + 10 in base 7; kinds other than 1 turn each uniform
// into Phi^-1(u), kind 1 into |Phi^-1(u)|. Repeated evaluations at one b are identical, and
// identical for any number of worker lanes.
//
// Refused trial values (err 141): kinds 128 and 129 a sigma <= 0 or (129) alpha <= 1e-8;
// kind 1 |rho| >= 1, and in closed form moments that are no covariance.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/simulated_selection_sample.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

// The full parameter count of the sample's kind.
int SimulatedSelectionParameterCount(const SimulatedSelectionSample& s);

// Unit o's ln L and score s(1..n) over all n parameters at the full vector b (base pointer,
// b[1] first); false when the row adds nothing (kind 1: a row not selected).
bool SimulatedSelectionUnitTerms(const SimulatedSelectionSample& s, const double* b, int o,
                                 double& lnL, double* score);

// The criterion of code 39 over the free parameters of the fit's restrictions t (the
// random-thresholds kind reads its own sample's).
void ComputeRestrictedProbitTypeCriterion(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, SimulatedSelectionSample& sample,
                                          const ParameterRestrictionTable& t);

// The criterion routine of code 39 (RegisterModelCriterion), over the free parameters of the
// restrictions the sample carries.
void ComputeProbitTypeCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, SimulatedSelectionSample& sample);

// The uniforms of unit i (from 1) into u[0..R-1], as the criterion draws them.
void SimulatedSelectionUniforms(const SimulationDraws& draws, int i, double* u);

}  // namespace tbk
