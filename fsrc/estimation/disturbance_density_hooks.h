// The log-densities of non-normal disturbances that the frontier subsystem (limited) owns and
// the linear models family reads for its regressions with logistic or Student t errors. The
// dispatch layer installs them; an empty slot means the form is not available.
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

struct DisturbanceDensityRoutinesRecord {
  // The logistic density f(e) = P (1 - P)/sigma, P = 1/(1 + exp(-e/sigma)).
  void (*logistic)(double y, const double* x, const double* b, int K, double sigma,
                   DisturbanceDensityTerms& t) = nullptr;
  // The Student t density with scale sigma and 2 nu degrees of freedom.
  void (*student)(double y, const double* x, const double* b, int K, double sigma, double nu,
                  DisturbanceDensityTerms& t) = nullptr;
};
extern DisturbanceDensityRoutinesRecord DisturbanceDensityRoutines;

}  // namespace tbk
