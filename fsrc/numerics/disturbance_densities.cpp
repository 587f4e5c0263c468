// The disturbance densities of the frontier models (see disturbance_densities.h).
#include "fsrc/numerics/disturbance_densities.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kLogisticLimit = 35.0;
constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr double kLogTwo = 0.6931471805599453;

double Residual(double y, const double* x, const double* b, int K) {
  double e = y;
  for (int k = 1; k <= K; ++k) e -= b[k] * x[k];
  return e;
}

}  // namespace

void ComputeFrontierDensityTerm(double y, const double* x, const double* b, int K, double sigma,
                                DisturbanceDensityTerms& t) {
  t = DisturbanceDensityTerms{};
  const double z = std::clamp(Residual(y, x, b, K) / sigma, -kLogisticLimit, kLogisticLimit);
  const double P = 1.0 / (1.0 + std::exp(-z));
  const double Q = 1.0 / (1.0 + std::exp(z));  // 1 - P without cancellation
  // d ln f/dz = 1 - 2P, d2 ln f/dz2 = -2PQ; dz/dmean = -1/sigma, dz/dsigma = -z/sigma.
  const double u = Q - P;
  const double v = 2.0 * P * Q;
  const double s2 = sigma * sigma;
  t.log_f = std::log(P) + std::log(Q) - std::log(sigma);
  t.d_mean = -u / sigma;
  t.d_sigma = -(u * z + 1.0) / sigma;
  t.mean_mean = -v / s2;
  t.sigma_mean = (u - v * z) / s2;
  t.sigma_sigma = (2.0 * u * z - v * z * z + 1.0) / s2;
}

void ComputeFrontierSeriesTerm(double y, const double* x, const double* b, int K, double sigma,
                               double nu, DisturbanceDensityTerms& t) {
  t = DisturbanceDensityTerms{};
  const double e = Residual(y, x, b, K);
  const double s2 = sigma * sigma;
  // With A = 2 nu sigma^2 + e^2:
  // ln f = lnG(nu + 1/2) - lnG(nu) - ln(2 pi)/2 + (nu + 1/2) ln 2 + nu ln nu + 2 nu ln sigma
  //        - (nu + 1/2) ln A.
  const double A = 2.0 * nu * s2 + e * e;
  const double A2 = A * A;
  const double c = 2.0 * nu + 1.0;
  t.log_f = LogGamma(nu + 0.5) - LogGamma(nu) - kHalfLogTwoPi + (nu + 0.5) * kLogTwo +
            nu * std::log(nu) + 2.0 * nu * std::log(sigma) - (nu + 0.5) * std::log(A);
  t.d_mean = c * e / A;
  t.d_sigma = 2.0 * nu / sigma - c * 2.0 * nu * sigma / A;
  t.d_nu = Digamma(nu + 0.5) - Digamma(nu) + kLogTwo + std::log(nu) + 1.0 + 2.0 * std::log(sigma) -
           std::log(A) - c * s2 / A;
  t.mean_mean = c * (2.0 * e * e - A) / A2;
  t.sigma_mean = -c * e * 4.0 * nu * sigma / A2;
  t.nu_mean = 2.0 * e / A - c * e * 2.0 * s2 / A2;
  t.sigma_sigma = -2.0 * nu / s2 - 2.0 * nu * c * (A - 4.0 * nu * s2) / A2;
  t.nu_sigma = 2.0 / sigma - (8.0 * nu + 2.0) * sigma / A + 2.0 * nu * c * sigma * 2.0 * s2 / A2;
  t.nu_nu = Trigamma(nu + 0.5) - Trigamma(nu) + 1.0 / nu - 4.0 * s2 / A + 2.0 * c * s2 * s2 / A2;
}

}  // namespace tbk
