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
#include "fsrc/numerics/mvn_probability.h"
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

// Phi^-1(u) by AS 241 (full double precision, and several times faster than the library's
// extended-precision inverse: the draws are the inner loop's largest cost); u outside (0, 1)
// gives 0 (Halton points at index 11 and above never are).
double StandardNormalOf(double u) {
  return u > 0.0 && u < 1.0 ? NormalQuantileAs241(u) : 0.0;
}

// The radical inverses of count consecutive indices first, first + 1, ... in base b: the
// digits are counted up one by one, and the sum of the digits above the lowest is formed
// again only when a carry reaches it (the value equals HaltonValue's up to rounding).
void HaltonRun(std::int64_t first, int count, int b, double* out) {
  constexpr int kDigits = 64;
  int digit[kDigits] = {};
  double weight[kDigits];
  const double inverse = 1.0 / b;
  double factor = inverse;
  for (int j = 0; j < kDigits; ++j) {
    weight[j] = factor;
    factor *= inverse;
  }
  int top = 0;
  for (std::int64_t rest = first; rest > 0; rest /= b) digit[top++] = static_cast<int>(rest % b);
  auto high_sum = [&] {
    double sum = 0.0;
    for (int j = 1; j < top; ++j) sum += digit[j] * weight[j];
    return sum;
  };
  double high = high_sum();
  for (int r = 0; r < count; ++r) {
    if (r > 0) {
      int j = 0;
      while (digit[j] == b - 1) digit[j++] = 0;
      ++digit[j];
      if (j >= top) top = j + 1;
      if (j > 0) high = high_sum();
    }
    out[r] = digit[0] * weight[0] + high;
  }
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

// The deviate of random parameter k from its Halton point u (or from g).
double DrawParameter(const RandomParameterDrawPlan& plan, int k, double u,
                     RandomGeneratorStateRecord& g) {
  const auto at = static_cast<std::size_t>(k);
  const int code = plan.code[at];
  if (code == kDrawLogInverseGaussian)
    return std::log(InverseGaussianFrom(g, 1.0, 1.0)) + kLogInverseGaussianCentre;
  if (code == kDrawLogGamma)
    return std::log(-std::log(Inside(UniformFrom(g)))) + kLogExponentialCentre;
  const bool halton = plan.draw_type != 0;
  if (!DrawnFromNormal(code)) {
    if (!halton) u = UniformFrom(g);
    return DeviateFromUniform(code, plan.tie[at], u, plan.sign);
  }
  const double z = halton ? StandardNormalOf(u) : NormalFrom(g);
  return DeviateFromNormal(code, z, plan.sign, plan.a.empty() ? 0.0 : plan.a[at],
                           plan.c.empty() ? 0.0 : plan.c[at], plan.d.empty() ? 1.0 : plan.d[at]);
}

// The extra standard normal: from its Halton point u (base entry NRP + 1), or from g.
double DrawExtra(const RandomParameterDrawPlan& plan, double u, RandomGeneratorStateRecord& g) {
  if (plan.draw_type == 0) return NormalFrom(g);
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
  // Under Halton draws the points of replications 1..R of each base, at indices
  // HaltonDrawIndex(i, 1..R): column k of u (k = drawn + 1 the extra draw's base).
  const int columns = drawn + (plan.extra != 0 ? 1 : 0);
  std::vector<double>& u = out.points;
  u.assign(plan.draw_type != 0 ? static_cast<std::size_t>(R * columns) : 0, 0.5);
  for (int k = 1; plan.draw_type != 0 && k <= columns; ++k) {
    const int base = HaltonPrimeTable[static_cast<std::size_t>(k == drawn + 1 ? nrp + 1 : k)];
    HaltonRun(HaltonDrawIndex(i, 1, R, nrp), R, base, &u[static_cast<std::size_t>((k - 1) * R)]);
  }
  auto point = [&](int k, int r) {
    return u.empty() ? 0.5 : u[static_cast<std::size_t>((k - 1) * R + r - 1)];
  };
  for (int r = 1; r <= R; ++r) {
    for (int t = 1; t <= T; ++t) {
      // data() + offset: with no random parameter the block is empty (a start fit).
      double* w = out.w.data() + static_cast<std::size_t>(((r - 1) * T + t - 1) * nrp);
      for (int k = 1; k <= drawn; ++k) w[k - 1] = DrawParameter(plan, k, point(k, r), g);
      for (int k = drawn + 1; k <= nrp; ++k) w[k - 1] = w[0];
      if (plan.extra != 0)
        out.extra[static_cast<std::size_t>((r - 1) * T + t - 1)] =
            DrawExtra(plan, point(drawn + 1, r), g);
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
