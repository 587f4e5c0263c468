// Gamma, digamma, trigamma and beta functions, the regularised incomplete gamma and beta
// functions, and the count-data probabilities built on them (Poisson, negative binomial
// and the gamma-count form). They serve the count, duration, frontier and random-parameters
// likelihoods, the CREATE and CALC function libraries and the chi-squared, t and F routines.
// Every routine screens its arguments and returns a fixed value where the function is
// undefined (0, 1, -1e30, 1e-20) or a status, so a likelihood never fails inside it.
//
// Vector arguments are base pointers with p[1] the first element (fsrc/core/table.h).
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

// ln Gamma(x); -1e30 for x <= 1e-9; x (ln x - 1) for x above 1e10.
double LogGamma(double x);
// psi(x) for x > 0, 0 otherwise.
double Digamma(double x);
// psi'(x) for x > 0, 0 otherwise.
double Trigamma(double x);
// Gamma(x) (unless flag is -1 on entry), psi(x) and psi'(x); flag 0, or flag 1 with all
// three outputs 0 when |x| < kSmallPolygammaArgument or x is a non-positive integer (the
// likelihoods that call it read the flag; Digamma and Trigamma are exact there).
inline constexpr double kSmallPolygammaArgument = 1e-5;
void DigammaTrigamma(double x, double& gamma, double& psi, double& psi1, int& flag);
// B(a, b) for a > 0 and b > 0, 0 otherwise.
double BetaFunction(double a, double b);
// Regularised lower incomplete gamma P(a, x); 0 for x <= 0 (and 1 for a <= 0 < x).
double IncompleteGammaP(double a, double x);
// P(N = k) for N Poisson with mean lambda; cdf = P(N <= k), sf = P(N >= k); derivatives[1..3]
// := the derivatives with respect to lambda of the probability, the cdf and the upper tail.
// status 1 (result 0, cdf 0, sf 1, derivatives 0) when lambda <= 0 or k < 0.
double IncompleteGammaWithDerivatives(double k, double lambda, double& cdf, double& sf,
                                      Table<double, 3>& derivatives, int& status);
// Regularised incomplete beta I_x(a, b); 0 for x <= 0, 1 for x >= 1.
double IncompleteBetaRatio(double x, double a, double b);
// The form words of a count model that its probabilities depend on.
struct CountModelFormRecord {
  // Position of the exposure variable in the regressor vector; a value above 1 multiplies
  // the mean by that regressor's value, 0 or 1 means none.
  int exposurePosition = 0;
  // 1: the negative binomial shape is proportional to the mean (shape times mean is formed
  // before the probability and written back to the caller's shape).
  int negbinShapeProportional = 0;
};

// Probability of the count y under the count model kind (0 Poisson, +-2 gamma count, other
// negative binomial; kind < 0 takes lambda from the caller). x and b hold n regressors and
// coefficients; xb and lambda are set; theta may be rescaled (form). 1e-20 for unusable input.
double ComputeCountProbability(const double* x, int n, const double* b, double& theta, int kind,
                               double y, double& xb, double& lambda,
                               const CountModelFormRecord& form);
// P(Y = k) and P(Y <= k) (capped at 1) for the negative binomial with the given mean and
// shape; 0 with status 1 when k < 0, mean <= 0 or shape <= 0.
double NegativeBinomialProbability(int k, double mean, double shape, int& status);
double NegativeBinomialCdf(int k, double mean, double shape, int& status);

}  // namespace tbk
