// The normal-Rayleigh stochastic frontier of the random-parameters driver (see
// random_parameters_frontier_rayleigh.h).
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"

#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

constexpr double kSmallestScale = 1e-5;
// Below this z the tail form by continued fractions keeps the digits phi(z) + z Phi(z) loses.
constexpr double kTailFrom = -5.0;
constexpr int kFractionDepth = 80;
constexpr int kSigmaVSlot = 998;
constexpr int kSigmaUSlot = 999;

double Scalar(const char* name, bool& found) {
  double value = 0.0;
  int notfound = 0;
  GetScalarByName(EngineName(name), value, notfound);
  found = notfound == 0;
  return value;
}

// ln(phi(z) + z Phi(z)) and its derivative Phi(z)/(phi(z) + z Phi(z)).
double LogRayleighKernel(double z, double& q) {
  const double lnphi = -0.5 * z * z - kHalfLogTwoPi;
  if (z > kTailFrom) {
    const double phi = std::exp(lnphi), Phi = 0.5 * std::erfc(-z / std::sqrt(2.0));
    const double D = phi + z * Phi;
    q = Phi / D;
    return std::log(D);
  }
  // x = -z: m = Phi(-x)/phi(x) = 1/(x + 1/(x + 2/(x + ...))), c = 1/(x + 2/(x + 3/(x + ...)))
  // = 1/m - x, and phi + z Phi = phi (1 - x m) = phi m c.
  const double x = -z;
  double t = x;
  for (int k = kFractionDepth; k >= 2; --k) t = x + k / t;
  const double c = 1.0 / t;
  const double m = 1.0 / (x + c);
  q = 1.0 / c;
  return lnphi + std::log(m * c);
}

}  // namespace

bool IsFrontierRayleigh(const RandomParametersModelRecord& M) {
  return M.type == 15 && M.sw.frontier && M.frontier_form == kRayleighFrontierForm && !M.csn &&
         M.common == 0 && !M.true_random_effects && !M.csn_hetero;
}

double ComputeRayleighFrontierTerm(double e, double sv, double su, double* d, int& err) {
  err = 0;
  if (!(sv > kSmallestScale && su > kSmallestScale)) {
    err = kScaleNotPositive;
    return 0.0;
  }
  // sigma^2 = su^2 + sv^2, s = su sv/sigma, z = a/s with a = -su^2 e/sigma^2:
  // ln f = 2 ln s - ln sv - 2 ln su + ln(phi(z) + z Phi(z)) - e^2/(2 sigma^2).
  const double s2 = su * su + sv * sv, sigma = std::sqrt(s2), s3 = s2 * sigma;
  const double s = su * sv / sigma;
  const double z = -su * e / (sigma * sv);
  double q = 0.0;
  const double kernel = LogRayleighKernel(z, q);
  const double ds_dsv = su * su * su / s3, ds_dsu = sv * sv * sv / s3;
  const double dz_de = -su / (sigma * sv);
  const double dz_dsv = su * e * (sv * sv + s2) / (s3 * sv * sv);
  const double dz_dsu = -e * sv / s3;
  d[0] = q * dz_de - e / s2;
  d[1] = 2.0 * ds_dsv / s - 1.0 / sv + q * dz_dsv + e * e * sv / (s2 * s2);
  d[2] = 2.0 * ds_dsu / s - 2.0 / su + q * dz_dsu + e * e * su / (s2 * s2);
  return 2.0 * std::log(s) - std::log(sv) - 2.0 * std::log(su) + kernel - 0.5 * e * e / s2;
}

bool PreviousRayleighStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  const Vec B = RandomParametersNamedMatrix("B");
  int err = 0;
  if (static_cast<int>(B.size()) < Y.KX) {
    ReportErrorText(kFrontierStartError, "B vector is too short. Did you fit frontier for B0?",
                    err);
    return false;
  }
  bool found_v = false, found_u = false;
  const double sv = Scalar("SIGMAV", found_v), su = Scalar("SIGMAU", found_u);
  if (!found_v || !found_u) {
    ReportErrorText(kFrontierStartError, "Did not find SIGMAU or SIGMAV from previous estimates",
                    err);
    return false;
  }
  for (int k = 1; k <= Y.KX; ++k) b[Z(k)] = PreviousCoefficient(B, M.regressors[Z(k - 1)]);
  b[Z(Y.Core() + 1)] = sv;
  b[Z(Y.Core() + 2)] = su;
  K0 = Y.KX + 2;
  return true;
}

void RayleighFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  FrontierBlockHeadings(M, r);
  r.codes[Z(K - 1)] = kSigmaVSlot;
  r.label_slots.push_back({kSigmaVSlot, "Sigma(v)"});
  r.codes[Z(K)] = kSigmaUSlot;
  r.label_slots.push_back({kSigmaUSlot, "Sigma(u)"});
  r.blocks.push_back({K - 1, 8, "Variance parameters for v +/- u"});
}

void StoreRayleighFrontierScalars(const RandomParametersModelRecord& M, const Vec& b) {
  const int K = M.layout.K;
  int err = 0;
  SetScalarByName(EngineName("SIGMAU"), b[Z(K)], err);
  SetScalarByName(EngineName("SIGMAV"), b[Z(K - 1)], err);
}

}  // namespace tbk
