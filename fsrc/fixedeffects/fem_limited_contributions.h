// The per-observation terms of the fixed-effects estimator for the models with a normal
// disturbance: the censored (tobit) and truncated regressions and the half-normal stochastic
// frontier. Each works on the index z = a(i) + b'x of the precision-scaled coefficients
// (theta = 1/sigma) and leaves L, d1 = d ln L/dz, d2 = d2 ln L/dz2 and the terms of its
// ancillary parameters in FemObservationTerms (fixed_effects_contributions.h). Nothing here
// keeps state or reads an engine record.
#pragma once

#include "fsrc/fixedeffects/fixed_effects_contributions.h"

namespace tbk {

// Model-type codes handed over by the limited-dependent-variable and frontier drivers.
inline constexpr int kFemLimited = 3;  // tobit or truncated regression (by the command)
inline constexpr int kFemLinear = 6;
inline constexpr int kFemFrontier = 15;
inline constexpr int kFemSelection = 17;  // the sample-selection outcome, second step
inline constexpr int kFemBivariate = 18;  // the selected bivariate probit, second step

// An observation within this distance of its limit is censored (tobit) or unusable
// (truncated regression).
inline constexpr double kFemLimitTolerance = 1e-5;

// The tobit of y censored at the limit c, both already multiplied by the direction (+1 for a
// lower limit, -1 for an upper one), so that censoring is always from below: y <= c + 1e-5 is
// censored (L = Phi(theta c - z)), any other y has the density theta phi(theta y - z). One
// ancillary parameter, theta.
void TobitContribution(double theta, double y, double c, double z, FemObservationTerms& t);

// The regression of y truncated at c, both multiplied by the direction (+1 truncation from
// below): L = theta phi(theta y - z) / Phi(z - theta c). An observation within 1e-5 of the
// limit, or beyond it, is unusable. One ancillary parameter, theta.
void TruncatedContribution(double theta, double y, double c, double z, FemObservationTerms& t);

// The half-normal stochastic frontier y = (a + b'x)/theta + v - s u (s = +1 production, -1
// cost) with e = theta y - z: L = 2 theta phi(e) Phi(-s lambda e). Two ancillary parameters,
// theta and lambda.
void HalfNormalFrontierContribution(double theta, double lambda, double s, double y, double z,
                                    FemObservationTerms& t);

// The truncated-normal stochastic frontier y = (a + b'x)/theta + v - s u, u normal with mean
// mu' = sigma lambda mu truncated at zero (mu = delta'w the standardised mean of the L variables
// w): with e = s (theta y - z), S = sqrt(1 + lambda^2), A = mu - lambda e and a1 = lambda mu +
// e, L = theta phi(a1) Phi(A)/Phi(S mu). Ancillary parameters: theta, lambda, delta_1..delta_L.
// effect_in_mean: the group effect is part of mu (its terms set apart), not of z.
void TruncatedNormalFrontierContribution(double theta, double lambda, double s, double mu,
                                         const double* w, int L, double y, double z,
                                         FemObservationTerms& t, bool effect_in_mean = false);

// The half-normal frontier y = z + v - s u with the variance of u varying by observation: ln
// sigma_u^2 = eta = delta'h + a (the group effect a enters here, not the frontier) and ln
// sigma_v^2 = kappa: L = 2/sigma phi(e/sigma) Phi(-lambda e/sigma), e = s (y - z), sigma^2 =
// sigma_u^2 + sigma_v^2, lambda = sigma_u/sigma_v. Ancillary parameters: delta_1..delta_L of h,
// then kappa; the effect's terms are set apart (effect_apart).
void VarianceListFrontierContribution(double kappa, double s, double eta, const double* h, int L,
                                      double y, double z, FemObservationTerms& t);

// The outcome of the sample-selection model, second step: y = (a + b'x)/theta + e/theta with
// e correlated with the selection equation's disturbance, h the selection index of the first
// step (its effect included) and q = 2d - 1 the sign of the selection outcome. With
// e = theta y - z, S = sqrt(1 + r^2) and A = h S + r e: L = theta phi(e) Phi(q A), the
// correlation being rho = r/S. Two ancillary parameters, theta and r.
void SelectionContribution(double theta, double r, double y, double h, double q, double z,
                           FemObservationTerms& t);

// The selected bivariate probit, second step: y1 = y with the index z and the second outcome
// with sign q2 and index h of the first step: L = Phi2(q1 z, q2 h, q1 q2 rho), q1 = 2y - 1,
// rho = (e^c - 1)/(e^c + 1). One ancillary parameter, c.
void BivariateProbitContribution(double c, double y, double h, double q2, double z,
                                 FemObservationTerms& t);

// The exponential stochastic frontier: e = s (theta y - z) is the standardised composed error
// v - u with v standard normal and u exponential with the parameter theta_u (in units of
// sigma_v = 1/theta): ln L = ln Phi(-(e + theta_u)) + theta_u e + theta_u^2/2 + ln theta +
// ln theta_u. Two ancillary parameters, theta and theta_u.
void ExponentialFrontierContribution(double theta, double theta_u, double s, double y, double z,
                                     FemObservationTerms& t);

// The exponential frontier's E[u | eps] for the residual eps = y - a - b'x on the scale of y
// (s the production/cost sign), with sigma_v and theta (the exponential parameter of u on that
// scale).
double ExponentialInefficiency(double eps, double sigma_v, double theta, double s);

// The truncated-normal frontier's E[u | eps] for the residual eps = y - a - b'x on the scale
// of y, with sigma and lambda as reported and mu the mean of u there.
double TruncatedNormalInefficiency(double eps, double sigma, double lambda, double mu, double s);

// The half-normal frontier's E[u | e] (Jondrow et al.) for the residual eps = y - a - b'x on
// the scale of y, with sigma and lambda as reported.
double HalfNormalInefficiency(double eps, double sigma, double lambda, double s);

}  // namespace tbk
