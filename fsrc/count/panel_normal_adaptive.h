// The random-effects Poisson with a normal effect (POISSON;Pds=;Random;Normal) by adaptive
// Gauss-Hermite quadrature: the accurate counterpart of the plain rule that the model's
// criterion (code 18, the effect integrated at the fixed nodes theta x_k) uses.
//
// Group i's likelihood is the integral over u ~ N(0, sigma^2), sigma = |theta| / sqrt(2), of
// prod_t Poisson(y_t; exp(a_t + u)), a_t the index without the effect (ln exposure included).
// Its integrand's logarithm is concave in u: Newton's method finds its mode u_i and curvature
// c_i, and the installed rule is placed there, u = u_i + sqrt(2/c_i) x_k. When the counts of a
// group are large the integrand is narrow (its spread about 1/sqrt(sum y)), and the plain rule,
// whose nodes lie sigma sqrt(2) x_k apart whatever the group, misses its peak: its likelihood
// is then wrong by units of ln L and has many spurious maxima. The adaptive value serves twice:
//   - its maximum is where the search of the plain rule starts (FitAdaptiveNormalEffect), so
//     that the search ends at the plain rule's maximum nearest the accurate estimates;
//   - at the estimates, the two log likelihoods are compared (WarnOfInexactQuadrature).
#pragma once

#include <vector>

#include "fsrc/estimation/records/exp_mean_panel.h"

namespace tbk {

// Warning when the plain rule's log likelihood at the estimates is this far from the adaptive
// rule's (and the text it gives).
inline constexpr int kInexactQuadratureWarning = 1245;
inline constexpr double kInexactQuadratureTolerance = 0.1;

// Sum over the groups of w_i ln L_i by the adaptive rule at b(1..K+1) (the K slopes, then
// theta; base pointer, b[1] the first), with the installed half rule of p. With g and H
// given, the gradient of -sum w_i ln L_i (g(1..n)) and the sum of the groups' weighted score
// outer products (H packed, 1..n(n+1)/2) as well. false when theta is 0 or a value is not
// finite.
bool AdaptiveNormalEffectLogLikelihood(const ExpMeanPanel& p, const double* b, double& logl,
                                       double* g = nullptr, double* H = nullptr);

// Maximises the adaptive likelihood from b (1-based, K slopes then theta; a theta that is not
// positive is replaced by a moment estimate from the slopes' Poisson means, with the constant
// moved by -sigma^2/2 when `one_at` > 0 names its place). Newton steps on the groups' outer
// products, halved until the likelihood rises. On success b holds the estimates and the
// result is true; otherwise b is left as it came.
bool FitAdaptiveNormalEffect(const ExpMeanPanel& p, std::vector<double>& b, int one_at);

// Compares logl, the plain rule's log likelihood at b, with the adaptive rule's there; when
// they differ by more than the tolerance, reports warning 1245 with both values.
void WarnOfInexactQuadrature(const ExpMeanPanel& p, const std::vector<double>& b, double logl);

}  // namespace tbk
