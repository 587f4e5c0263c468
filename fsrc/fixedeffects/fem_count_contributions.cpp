// The count forms' observation terms (see fem_count_contributions.h).
#include "fsrc/fixedeffects/fem_count_contributions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kPoissonBound = 50.0;
constexpr double kIndexBound = 100.0;
constexpr double kMixtureFloor = 1e-8;
constexpr double kLogFloor = -100.0;
// Up to this count the lower tail is summed term by term (no cancellation in 1 - P).
constexpr double kSummedTail = 1000.0;

double PoissonLogProbability(double k, double lambda) {
  return k * std::log(lambda) - lambda - LogGamma(k + 1.0);
}

// ln Pr[Y >= k] for an integer k: below lambda from the regularised incomplete gamma, above it
// as ln Pr[Y = k] plus the log of the sum of Pr[Y = k + j]/Pr[Y = k], so that a tail far below
// the smallest double keeps its value.
double LogUpperTail(double k, double lambda) {
  if (k <= 0.0) return 0.0;
  if (lambda >= k) return std::log(IncompleteGammaP(k, lambda));
  double term = 1.0, sum = 1.0;
  for (int j = 1; j < 100000 && term > 1e-17 * sum; ++j) {
    term *= lambda / (k + j);
    sum += term;
  }
  return PoissonLogProbability(k, lambda) + std::log(sum);
}

// ln Pr[Y <= c] for an integer c >= 0: summed from ln Pr[Y = c] down when c lies below lambda
// (or is small), else the complement of the upper tail.
double LogLowerTail(double c, double lambda) {
  if (c < 0.0) return -std::numeric_limits<double>::infinity();
  if (c > lambda || c > kSummedTail) return std::log1p(-std::exp(LogUpperTail(c + 1.0, lambda)));
  double term = 1.0, sum = 1.0;
  for (int j = static_cast<int>(c); j >= 1 && term > 1e-17 * sum; --j) {
    term *= j / lambda;
    sum += term;
  }
  return PoissonLogProbability(c, lambda) + std::log(sum);
}

}  // namespace

void LimitedPoissonContribution(FemCountLimit form, double c, double y, double z,
                                FemObservationTerms& t) {
  t.usable = true;
  const double zc = std::clamp(z, -kPoissonBound, kPoissonBound);
  const double lambda = std::exp(zc);
  c = std::floor(c + 1e-4);
  // With ln T the log probability of a region, the ratio of q(k) = k Pr[Y = k] (the derivative
  // in z of Pr[Y >= k], whose own derivative is q(k) (k - lambda)) to T.
  auto ratio = [&](double k, double log_T) {
    return k <= 0.0 ? 0.0 : k * std::exp(PoissonLogProbability(k, lambda) - log_T);
  };
  if (form == FemCountLimit::kCensored && y >= c) {
    const double log_S = LogUpperTail(c, lambda);
    t.L = std::exp(log_S);
    t.d1 = ratio(c, log_S);
    t.d2 = t.d1 * (c - lambda) - t.d1 * t.d1;
    return;
  }
  const double log_p = PoissonLogProbability(y, lambda);
  t.d1 = y - lambda;
  t.d2 = -lambda;
  if (form != FemCountLimit::kTruncatedBelow && form != FemCountLimit::kTruncatedAbove) {
    t.L = std::exp(log_p);
    return;
  }
  // The kept region's probability T and h = d ln T/dz: above c it is Pr[Y >= c + 1], at or
  // below c its complement.
  const double k = c + 1.0;
  const bool below = form == FemCountLimit::kTruncatedBelow;
  const double log_T = below ? LogUpperTail(k, lambda) : LogLowerTail(c, lambda);
  const double h = below ? ratio(k, log_T) : -ratio(k, log_T);
  t.L = std::exp(log_p - log_T);
  t.d1 -= h;
  t.d2 -= h * (k - lambda) - h * h;
}

double LimitedPoissonMean(FemCountLimit form, double c, double lambda) {
  c = std::floor(c + 1e-4);
  // E[Y; Y >= k] = lambda Pr[Y >= k - 1], E[Y; Y <= c] = lambda Pr[Y <= c - 1].
  if (form == FemCountLimit::kTruncatedBelow)
    return lambda * std::exp(LogUpperTail(c, lambda) - LogUpperTail(c + 1.0, lambda));
  if (form == FemCountLimit::kTruncatedAbove)
    return c < 1.0 ? 0.0
                   : lambda * std::exp(LogLowerTail(c - 1.0, lambda) - LogLowerTail(c, lambda));
  return lambda;
}

void ZeroInflatedContribution(bool negbin, double theta, double g, double y, double z,
                              FemObservationTerms& t) {
  FemObservationTerms c;
  CountContribution(negbin ? kFemNegbin : kFemPoisson, theta, y, z, c);
  t.usable = true;
  const double F = 1.0 / (1.0 + std::exp(-std::clamp(g, -kIndexBound, kIndexBound)));
  const double zero = std::trunc(y) == 0.0 ? 1.0 : 0.0;
  const double p = c.L;
  t.L = std::max(p * (1.0 - F) + F * zero, kMixtureFloor);
  // s: the weight of the count regime given y.
  const double s = p * (1.0 - F) / t.L;
  t.d1 = s * c.d1;
  t.d2 = s * c.d2 + t.d1 * (c.d1 - t.d1);
  if (!negbin) return;
  t.Ancillary(1);
  const double gt = c.score[0];
  t.score[0] = s * gt;
  t.hessian[0] = s * c.hessian[0] + s * gt * (gt - s * gt);
  t.cross[0] = s * c.cross[0] + (c.d1 - t.d1) * s * gt;
}

void StratifiedNegbinContribution(double theta, double y, double z, FemObservationTerms& t) {
  t.usable = true;
  t.Ancillary(1);
  const double zc = std::clamp(z, -kIndexBound, kIndexBound);
  const double lambda = std::exp(zc);
  const double a = 1.0 / theta;
  const double u = 1.0 + theta * lambda;
  const double log_u = std::log(u);
  const double ll = y * std::log(theta) - (y + a) * log_u + (y - 1.0) * zc - LogGamma(y + 1.0) -
                    LogGamma(a) + std::log(y) + LogGamma(y + a);
  t.L = std::exp(std::max(ll, kLogFloor));
  t.d1 = (y - 1.0) - lambda * (theta * y + 1.0) / u;
  t.d2 = -theta * (y + a) * lambda / (u * u);
  const double dpsi = Digamma(y + a) - Digamma(a) - log_u;
  const double lu = lambda / u;
  t.score[0] = y / theta - a * a * dpsi - (y + a) * lu;
  t.hessian[0] = a * a * a * a * (Trigamma(y + a) - Trigamma(a)) + 2.0 * a * a * a * dpsi +
                 2.0 * a * a * lu - y * a * a + (y + a) * lu * lu;
  t.cross[0] = -lambda * (y - lambda) / (u * u);
}

void BinomialContribution(double N, double y, double z, FemObservationTerms& t) {
  t.usable = true;
  // ln p and ln(1 - p) without overflow.
  const double log_p = -std::log1p(std::exp(-std::fabs(z))) + std::min(z, 0.0);
  const double log_q = log_p - z;
  const double p = std::exp(log_p);
  const double iy = std::trunc(y), iN = std::trunc(N);
  const double log_c =
      iy > 0.0 && iy < iN ? LogGamma(N + 1.0) - LogGamma(N - y + 1.0) - LogGamma(y + 1.0) : 0.0;
  t.L = std::exp(y * log_p + (N - y) * log_q + log_c);
  t.d1 = y - N * p;
  t.d2 = -N * p * (1.0 - p);
}

}  // namespace tbk
