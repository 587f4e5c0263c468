// Start values from a simpler model: a single-index model of the same dependent variable
// (Poisson, logit, probit, complementary log-log, exponential, Rayleigh, binomial, power,
// geometric, fractional probit, linear regression) fitted by Newton-Raphson over the current
// sample, with the estimator's weights and an optional selection indicator. It returns the
// coefficients, their covariance, the log-likelihood and that of the constant-only model of
// the same type, and for the families that print writes the likelihood header and the
// coefficient table. Failures are error 633 with a text of their own.
#pragma once

namespace tbk {

// Type codes (argument type); the threshold forms -20 - m (logit of y >= m) and 20 + m
// (probit of y >= m) lie beyond -21 and 21.
inline constexpr int kStartPoisson = 0;
inline constexpr int kStartLogit = -1;
inline constexpr int kStartProbit = -2;
inline constexpr int kStartCloglog = -4;
inline constexpr int kStartExponential = -5;
inline constexpr int kStartBinomial = -6;
inline constexpr int kStartPower = -7;
inline constexpr int kStartGeometric = -8;
inline constexpr int kStartRayleigh = -9;
inline constexpr int kStartFractional = -10;
inline constexpr int kStartLinear = -11;
inline constexpr int kStartProbitPositive = -12;

// What a caller may give a fit besides the counts and arrays (none by default).
struct StartValueSettingsRecord {
  int exposure_variable = 0;  // Poisson: lambda = exp(z) * exposure
  double trials = 1.0;        // binomial: trials per observation,
  int trials_variable = 0;    // or a variable holding them (> 0)
  int outcome_value = 0;      // > 0: y := 1 when int(y) equals it, else 0
};

// y: the dependent variable (negative: a logit is printed); list[1..n] the regressors; b, V
// (n x n full), g, step, xbar: n doubles each (V n*n); type in, status out (0 fitted, 1
// failed after error 633); settings: the exposure, trials and outcome value of this fit.
// Base pointers: b[1] is the first element.
void FitStartValueModel(int y, const int* list, int n, double* b, double* V, double* g,
                        double* step, double* xbar, double& ybar, double& logL, double& logL0,
                        int& type, const StartValueSettingsRecord& settings = {});

}  // namespace tbk
