// Draws of the random-parameters criteria and the HALTON command (see simulation_draws.h).
#include "fsrc/mixed/simulation_draws.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/mixed/simulation_replications.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

namespace {

// The constants of the centred deviates, to the digits the estimators have always used.
constexpr double kLogisticScale = 0.5513289;
constexpr double kLognormalMean = 1.648721;
constexpr double kLogInverseGaussianCentre = 0.359;
constexpr double kLogExponentialCentre = 0.577216;

// u strictly inside (0, 1), so that ln u and ln(1 - u) stay finite.
double Inside(double u) {
  return std::clamp(u, DBL_MIN, 1.0 - DBL_EPSILON / 2.0);
}

double StandardNormalOf(double u) {
  double z = 0.0, pdf = 0.0;
  int status = 0;
  InverseNormalCdf(u, z, pdf, status);
  return z;
}

}  // namespace

bool DrawnFromNormal(int code) {
  return code <= kDrawLognormal || code == kDrawOneSided || code == kDrawCentredLognormal ||
         code == kDrawLogisticNormal;
}

double DeviateFromNormal(int code, double z, double sign, double a, double c, double d) {
  switch (code) {
    case kDrawOneSided:
      return -std::fabs(z) * sign;
    case kDrawCentredLognormal:
      return std::exp(z) - kLognormalMean;
    case kDrawLogisticNormal: {
      const double e = std::exp(a * z + c);
      return e / (e + d);
    }
    default:
      return z;
  }
}

double DeviateFromUniform(int code, int tie, double u, double sign) {
  u = Inside(u);
  switch (code) {
    case kDrawUniform:
      return 2.0 * u - 1.0;
    case kDrawTriangular: {
      const double w = u <= 0.5 ? std::sqrt(2.0 * u) - 1.0 : 1.0 - std::sqrt(2.0 * (1.0 - u));
      return tie == kTieScaleToMean ? w + 1.0 : w;
    }
    case kDrawLogistic:
      return std::log(u / (1.0 - u)) * kLogisticScale;
    case kDrawRayleigh:
      return -std::sqrt(-2.0 * std::log(u)) * sign;
    default:
      return 2.0 * u - 1.0;
  }
}

double IndividualSeed(int i, double base) {
  return 123.0 * i + base - (i % 2 == 0 ? 1.0 : 0.0);
}

std::int64_t HaltonDrawIndex(int i, int r, int R, int nrp) {
  return static_cast<std::int64_t>(i - 1) * R * nrp + r + 10;
}

bool ReseedsPerIndividual(const RandomParameterDrawPlan& plan) {
  if (plan.draw_type == 0 || plan.grouped > 0) return true;
  for (int k = 1; k <= plan.nrp; ++k) {
    const int code = plan.code[static_cast<std::size_t>(k)];
    if (code == kDrawLogInverseGaussian || code == kDrawLogGamma) return true;
  }
  return false;
}

namespace {

// The deviate of random parameter k at Halton index `index` (or from g).
double DrawParameter(const RandomParameterDrawPlan& plan, int k, std::int64_t index,
                     RandomGeneratorStateRecord& g) {
  const auto at = static_cast<std::size_t>(k);
  const int code = plan.code[at];
  if (code == kDrawLogInverseGaussian)
    return std::log(InverseGaussianFrom(g, 1.0, 1.0)) + kLogInverseGaussianCentre;
  if (code == kDrawLogGamma)
    return std::log(-std::log(Inside(UniformFrom(g)))) + kLogExponentialCentre;
  const bool halton = plan.draw_type != 0;
  double u = 0.5;
  int status = 0;
  if (halton) HaltonValue(index, HaltonPrimeTable[at], u, status);
  if (!DrawnFromNormal(code)) {
    if (!halton) u = UniformFrom(g);
    return DeviateFromUniform(code, plan.tie[at], u, plan.sign);
  }
  const double z = halton ? StandardNormalOf(u) : NormalFrom(g);
  return DeviateFromNormal(code, z, plan.sign, plan.a.empty() ? 0.0 : plan.a[at],
                           plan.c.empty() ? 0.0 : plan.c[at], plan.d.empty() ? 1.0 : plan.d[at]);
}

// The extra standard normal: base entry NRP + 1 at the same index, or from g.
double DrawExtra(const RandomParameterDrawPlan& plan, std::int64_t index,
                 RandomGeneratorStateRecord& g) {
  if (plan.draw_type == 0) return NormalFrom(g);
  double u = 0.5;
  int status = 0;
  HaltonValue(index, HaltonPrimeTable[static_cast<std::size_t>(plan.nrp + 1)], u, status);
  return StandardNormalOf(u);
}

}  // namespace

void DrawIndividual(const RandomParameterDrawPlan& plan, int i, RandomGeneratorStateRecord& g,
                    IndividualDraws& out) {
  const int R = plan.R, T = std::max(plan.periods, 1), nrp = plan.nrp;
  out.nrp = nrp;
  out.periods = T;
  out.grouped = plan.grouped;
  out.w.assign(static_cast<std::size_t>(R * T * nrp), 0.0);
  out.extra.assign(static_cast<std::size_t>(R * T), 0.0);
  out.effects.assign(static_cast<std::size_t>(R * plan.grouped), 0.0);
  if (ReseedsPerIndividual(plan)) SeedRandomState(g, IndividualSeed(i, plan.seed_base));
  const int drawn = plan.common != 0 ? std::min(nrp, 1) : nrp;
  for (int r = 1; r <= R; ++r) {
    const std::int64_t index = HaltonDrawIndex(i, r, R, nrp);
    for (int t = 1; t <= T; ++t) {
      double* w = &out.w[static_cast<std::size_t>(((r - 1) * T + t - 1) * nrp)];
      for (int k = 1; k <= drawn; ++k) w[k - 1] = DrawParameter(plan, k, index, g);
      for (int k = drawn + 1; k <= nrp; ++k) w[k - 1] = w[0];
      if (plan.extra != 0)
        out.extra[static_cast<std::size_t>((r - 1) * T + t - 1)] = DrawExtra(plan, index, g);
    }
    for (int j = 1; j <= plan.grouped; ++j)
      out.effects[static_cast<std::size_t>((r - 1) * plan.grouped + j - 1)] = NormalFrom(g);
  }
}

bool CheckHaltonDrawCapacity(int N, int R, int nrp, int extra, int& err) {
  err = 0;
  if (nrp + extra > kHaltonDimensions) {
    ReportErrorText(
        451,
        "Halton draws: " + std::to_string(nrp + extra) + " random terms. At most 26 can be drawn.",
        err);
    return false;
  }
  const double last = static_cast<double>(N) * R * std::max(nrp, 1) + 10.0;
  if (last > static_cast<double>(kHaltonMaxIndex)) {
    ReportErrorText(451, "Halton draws: too many individuals times draws. Reduce ;PTS.", err);
    return false;
  }
  return true;
}

namespace {

// The value of BURNIN=# or SKIP=#, offset characters after the key's first letter: false
// when it is negative or cannot be read.
bool ReadHaltonCount(int pos, int offset, int& value) {
  double x = 0.0;
  int err = 0;
  ParseNumericValue(pos + offset, x, value, 1, err);
  return err == 0 && value >= 0;
}

}  // namespace

void ExecuteHaltonCommand() {
  HaltonSettingsRecord& h = HaltonSettings;
  const HaltonSettingsRecord saved = h;
  const auto at = [](std::string_view key) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    return pos;
  };
  if (at("REPO") > 0) h.report = 1;
  if (at("NORE") > 0) h.report = 0;
  if (at("COMM") > 0) h.common = 1;
  if (at("NOCO") > 0) h.common = 0;
  bool good = true;
  int value = 0;
  if (const int pos = at("BURN"); pos > 0) {
    good = ReadHaltonCount(pos, 7, value);
    if (good) h.burnin = value;
  }
  if (const int pos = at("SKIP"); good && pos > 0) {
    good = ReadHaltonCount(pos, 5, value);
    if (good) h.skip = value;
  }
  if (good) return;
  int err = 0;
  ReportErrorText(451, "Neg. or Bad value in BURNIN=# or SKIP=# in HALTON command.", err);
  h = saved;
}

}  // namespace tbk
