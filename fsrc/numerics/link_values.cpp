// The ordered models' extreme-value, Gompertz and arctangent links (see link_values.h).
#include "fsrc/numerics/link_values.h"

#include <algorithm>
#include <cmath>

namespace tbk {

namespace {

constexpr double kIndexBound = 100.0;
constexpr double kExponentialCap = 100.0;
constexpr double kArctangentBound = 15.0;
constexpr double kTwoOverPi = 0.6366197723675814;

}  // namespace

void ExtremeValueLinkValues(double t, double& F, double& f, double& df) {
  // Above t = ln 100, about 4.6, e stays at 100, which keeps f near 3.7e-42 instead of
  // underflowing to 0.
  const double e = std::min(std::exp(std::clamp(t, -kIndexBound, kIndexBound)), kExponentialCap);
  // For tiny e, expm1 returns about e where 1 - exp(-e) would round to 0.
  F = -std::expm1(-e);
  f = std::exp(-e) * e;
  df = (1.0 - e) * f;
}

void GompertzLinkValues(double t, double& F, double& f, double& df) {
  const double e = std::min(std::exp(-std::clamp(t, -kIndexBound, kIndexBound)), kExponentialCap);
  F = std::exp(-e);
  f = F * e;
  df = (e - 1.0) * f;
}

void ArctangentLinkValues(double t, double& F, double& f, double& df) {
  const double e = std::exp(std::clamp(t, -kArctangentBound, kArctangentBound));
  F = kTwoOverPi * std::atan(e);
  f = kTwoOverPi * e / (1.0 + e * e);
  // The factor equals (1 - e^2) / (1 + e^2), so the slope is 0 at t = 0, where F is 0.5.
  df = (1.0 - 2.0 * e * e / (1.0 + e * e)) * f;
}

}  // namespace tbk
