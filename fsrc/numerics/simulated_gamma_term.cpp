// The normal-gamma frontier's simulated term (see simulated_gamma_term.h).
#include "fsrc/numerics/simulated_gamma_term.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

namespace {

constexpr double kZClip = 7.9;
constexpr double kDensityFloor = 1.12e-14;
constexpr double kDrawFloor = 1e-8;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;

}  // namespace

void ComputeSimulatedLogLikelihoodTerm(const SimulatedTermDrawsRecord& d, int n,
                                       RandomGeneratorStateRecord& g, double eps, double P,
                                       double theta, double sigmaV, double& h, double& dP,
                                       double& dEps, double& dSigmaV, double& dTheta,
                                       double& ratio) {
  const int R = std::max(d.replications, 1);
  const double s = d.sign;
  const bool stored = n <= d.stored_count && d.uniforms.size() >= static_cast<std::size_t>(n) * R;
  if (d.draw_type == 0 && !stored)
    SeedRandomState(g, 123.0 * n + d.seed_base - (n % 2 == 0 ? 1.0 : 0.0));
  const double mu = -(s * eps + sigmaV * sigmaV * theta);
  h = dP = dEps = dSigmaV = dTheta = ratio = 0.0;
  const double z = std::clamp(-mu / sigmaV, -kZClip, kZClip);
  double phiz = 0.0, l0 = 0.0, l1 = 0.0;
  const double Phiz = NormalCdfPdfMills(z, phiz, l0, l1);
  // The densities to full precision (the library's carry seven or eight digits, which leaves
  // the derivatives off the simulated ln h they differentiate).
  phiz = kInverseSqrt2Pi * std::exp(-0.5 * z * z);
  for (int r = 1; r <= R; ++r) {
    double u = 0.5;
    if (stored) {
      u = d.uniforms[static_cast<std::size_t>((n - 1) * R + r - 1)];
    } else if (d.draw_type == 0) {
      u = UniformFrom(g);
    } else {
      int status = 0;
      HaltonValue(static_cast<std::int64_t>(n - 1) * R + 10 + r, 2, u, status);
    }
    const double p = Phiz + (1.0 - Phiz) * u;
    double q = 0.0, phiq = 0.0;
    int status = 0;
    InverseNormalCdf(p, q, phiq, status);
    phiq = std::max(kInverseSqrt2Pi * std::exp(-0.5 * q * q), kDensityFloor);
    const double a = (1.0 - u) / phiq * sigmaV * phiz;
    const double v = std::max(sigmaV * q + mu, kDrawFloor);
    const double e1 = std::pow(v, P) / R;
    const double e2 = std::pow(v, P - 1.0) / R;
    const double e3 = (P - 1.0) * std::pow(v, P - 2.0) / R;
    ratio += e1;
    h += e2;
    dP += std::log(v) * e2;
    dEps += (a / sigmaV - 1.0) * e3 * s;
    dTheta += (a - sigmaV) * sigmaV * e3;
    dSigmaV += ((theta - s * eps / (sigmaV * sigmaV)) * a - 2.0 * sigmaV * theta + q) * e3;
  }
  dP /= h;
  dEps /= h;
  dSigmaV /= h;
  dTheta /= h;
  ratio /= h;
  h = std::log(h);
}

}  // namespace tbk
