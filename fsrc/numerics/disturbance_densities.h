// The disturbance densities of the frontier models, one observation at a time: the logistic
// and the Student t log-densities of the residual e = y - b'x with their first and second
// derivatives with respect to the mean b'x, the scale sigma and (for the t) nu, half the
// degrees of freedom. x and b are base pointers (x[1], b[1] the first of K values). Any
// family calls them directly; the regressions with logistic or Student t errors (linear) do.
#pragma once

namespace tbk {

// ln f of one observation's residual e = y - b'x with scale sigma (and nu, half the degrees
// of freedom of the t), its first derivatives with respect to the mean b'x, sigma and nu, and
// its second derivatives. The nu terms are zero for a density without nu.
struct DisturbanceDensityTerms {
  double log_f = 0.0;
  double d_mean = 0.0, d_sigma = 0.0, d_nu = 0.0;
  double mean_mean = 0.0, sigma_mean = 0.0, sigma_sigma = 0.0;
  double nu_mean = 0.0, nu_sigma = 0.0, nu_nu = 0.0;
};

// The logistic density f(e) = P (1 - P)/sigma:
// ln f = ln P + ln(1 - P) - ln sigma, P = exp(z)/(1 + exp(z)), z = e/sigma limited to
// -35..35.
void ComputeFrontierDensityTerm(double y, const double* x, const double* b, int K, double sigma,
                                DisturbanceDensityTerms& t);

// The Student t density with scale sigma and 2 nu degrees of freedom:
// ln f = ln Gamma(nu + 1/2) - ln Gamma(nu) - ln(2 pi nu)/2 - ln sigma
//        - (nu + 1/2) ln(1 + e^2/(2 nu sigma^2)).
void ComputeFrontierSeriesTerm(double y, const double* x, const double* b, int K, double sigma,
                               double nu, DisturbanceDensityTerms& t);

}  // namespace tbk
