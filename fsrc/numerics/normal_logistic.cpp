// Normal, logistic and extreme-value distribution functions (see normal_logistic.h). The
// normal distribution function and quantile come from the numerical library adapter; the
// refined quantile and the high-precision distribution function are computed here without
// it (Odeh-Evans start with Newton steps on Cody's approximation), so two independent
// computations of the normal tails are available to the estimators.
#include "fsrc/numerics/normal_logistic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/numlib/numlib.h"

namespace tbk {
namespace {

// Each routine uses its own density factor; the three differ in their last digits.
constexpr double kDensityFactor = 0.39894228;               // NormalCdfPdfMills, NormalPdf
constexpr double kInverseDensityFactor = 0.3989423;         // InverseNormalCdf
constexpr double kExactDensityFactor = 0.3989422804014326;  // Newton steps
constexpr double kLogSqrtTwoPi = 0.9189385332046727;
constexpr double kTwoOverPi = 0.6366197723675814;

// A NaN fails both comparisons and comes back unchanged, so the routines bounded through this
// helper pass it on.
double Clamp(double x, double lo, double hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// The limits keep both Mills ratios finite. At 7.9 the upper tail is about 1.4e-15, still wider
// than the spacing of doubles just below 1, so 1 - Phi does not round to zero; at -20 Phi is about
// 2.8e-89, far above underflow.
double BoundForNormalCdf(double x) {
  double z = x > kNormalUpperLimit ? kNormalUpperLimit : x;
  return z < kNormalLowerLimit ? kNormalLowerLimit : z;
}

// Coefficients of Cody's rational Chebyshev approximations (ANORM), by range.
constexpr double kCodyA[5] = {2.2352520354606839287, 161.02823106855587881, 1067.6894854603709582,
                              18154.981253343561249, 0.065682337918207449113};
constexpr double kCodyB[4] = {47.20258190468824187, 976.09855173777669322, 10260.932208618978205,
                              45507.789335026729956};
constexpr double kCodyC[9] = {
    0.39894151208813466764, 8.8831497943883759412, 93.506656132177855979,
    597.27027639480026226,  2494.5375852903726711, 6848.1904505362823326,
    11602.651437647350124,  9842.7148383839780218, 1.0765576773720192317e-8};
constexpr double kCodyD[8] = {22.266688044328115691, 235.38790178262499861, 1519.377599407554805,
                              6485.558298266760755,  18615.571640885098091, 34900.952721145977266,
                              38912.003286093271411, 19685.429676859990727};
constexpr double kCodyP[6] = {0.21589853405795699,   0.1274011611602473639,
                              0.022235277870649807,  0.001421619193227893466,
                              2.9112874951168792e-5, 0.02307344176494017303};
constexpr double kCodyQ[5] = {1.28426009614491121, 0.468238212480865118, 0.0659881378689285515,
                              0.00378239633202758244, 7.29751555083966205e-5};
constexpr double kOneOverSqrtTwoPi = 0.39894228040143267794;
constexpr double kSqrt32 = 5.656854248;

// exp(-y^2/2) computed as exp(-ysq^2/2) exp(-del/2) with ysq = y truncated to sixteenths,
// which keeps the cancellation error of y^2 out of the exponent.
double SplitGaussianFactor(double y) {
  // ysq has so few significant bits that its square is exact for moderate y, and del carries the
  // small remainder. For y = 1.3, ysq = 20/16 = 1.25 and del = 0.05 * 2.55 = 0.1275, and 1.5625 +
  // 0.1275 = 1.69 = y^2.
  const double ysq = std::trunc(y * 16.0) / 16.0;
  const double del = (y - ysq) * (y + ysq);
  return std::exp(-ysq * ysq * 0.5) * std::exp(-del * 0.5);
}

// Odeh and Evans's start value (AS 70) for the lower-tail quantile of u <= 0.5.
double OdehEvansStart(double u) {
  constexpr double kP[5] = {-0.322232431088, -1.0, -0.342242088547, -0.0204231210245,
                            -0.453642210148e-4};
  constexpr double kQ[5] = {0.099348462606, 0.588581570495, 0.531103462366, 0.10353775285,
                            0.38560700634e-2};
  // With u <= 0.5 the logarithm is negative and y is at least about 1.18. The ratio p/q is a
  // negative correction to y: u = 0.025 gives y = 2.716 and a result near -1.96.
  const double y = std::sqrt(-2.0 * std::log(u));
  double p = kP[4], q = kQ[4];
  for (int i = 3; i >= 0; --i) {
    p = p * y + kP[i];
    q = q * y + kQ[i];
  }
  return -(y + p / q);
}

}  // namespace

double NormalCdfPdfMills(double x, double& pdf, double& lambda0, double& lambda1) {
  // The density and the distribution function must share this bounded z; otherwise the two ratios
  // would mix values from different points when x lies beyond a limit.
  const double z = BoundForNormalCdf(x);
  pdf = kDensityFactor * std::exp(-z * z * 0.5);
  const double phi = numlib::NormalDistribution(z);
  lambda0 = -pdf / (1.0 - phi);
  lambda1 = pdf / phi;
  return phi;
}

double NormalCdf(double x) {
  return numlib::NormalDistribution(BoundForNormalCdf(x));
}

double NormalPdf(double x) {
  const double z = Clamp(x, -10.0, 10.0);
  return kDensityFactor * std::exp(-z * z * 0.5);
}

// NormalCdf applies its own tighter upper bound, so from 7.9 to 10 the result stays at Phi(7.9),
// and it becomes exactly 1 only above 10.
double NormalCdfBounded(double x) {
  if (x < -10.0) return 0.0;
  if (x > 10.0) return 1.0;
  return NormalCdf(x);
}

double LogStandardNormalDensity(double x) {
  return -x * x * 0.5 - kLogSqrtTwoPi;
}

double LogNormalDensityClamped(double x) {
  return LogStandardNormalDensity(Clamp(x, -10.0, 10.0));
}

// The denominator is the upper tail computed as Phi(-z), not 1 - Phi(z), which would lose its
// digits for large z. At z = 10 the argument -10 lies inside NormalCdf's lower limit of -20, so
// the tail is not cut.
double NormalUpperMillsRatio(double x) {
  const double z = Clamp(x, -10.0, 10.0);
  return NormalPdf(z) / NormalCdf(-z);
}

void InverseNormalCdf(double p, double& z, double& pdf, int& status) {
  status = 1;
  // Written as a negated range test so that a NaN p is refused as well; the status is already 1 at
  // this point.
  if (!(p > 0.0 && p < 1.0)) return;
  z = numlib::NormalInverse(p);
  pdf = kInverseDensityFactor * std::exp(-z * z * 0.5);
  status = 0;
}

double InverseNormalCdfRaw(double p) {
  return numlib::NormalInverse(p);
}

double InverseNormalCdfRefined(double p) {
  // The iteration runs in the lower tail, where the probability keeps its relative precision, and
  // the sign is restored on return. For p = 0.975, t = 0.025, z settles near -1.96 and 1.96 is
  // returned.
  const bool lower = 1.0 - p >= p;
  const double t = lower ? p : 1.0 - p;
  const double z0 = OdehEvansStart(t);
  double z = z0;
  for (int step = 1; step <= 100; ++step) {
    const double f = kExactDensityFactor * std::exp(-z * z * 0.5);
    // A Newton step: the error in probability divided by the density, which is the derivative of
    // the distribution function at z.
    const double d = (NormalCdfHighPrecision(z) - t) / f;
    z -= d;
    if (std::fabs(d / z) < 1e-13) return lower ? z : -z;
  }
  // Reached when 100 steps pass without the relative change falling below 1e-13; the start value
  // is returned, not the last iterate.
  return lower ? z0 : -z0;
}

double InverseNormalCdfNewtonEntry(double p) {
  return InverseNormalCdfRefined(p);
}

double NormalCdfHighPrecision(double x) {
  constexpr double kEps = std::numeric_limits<double>::epsilon() * 0.5;
  constexpr double kMin = std::numeric_limits<double>::min();
  const double y = std::fabs(x);
  double cum;
  // Three ranges, each with its own rational approximation: the centre gives the distribution
  // function directly, while the two outer ones give the tail beyond |x|, without its Gaussian
  // factor until the end.
  if (y <= 0.66291) {
    const double ysq = y > kEps ? x * x : 0.0;
    double xnum = kCodyA[4] * ysq, xden = ysq;
    for (int i = 0; i < 3; ++i) {
      xnum = (xnum + kCodyA[i]) * ysq;
      xden = (xden + kCodyB[i]) * ysq;
    }
    // The signed x makes the correction odd about 0.5, so this range needs no reflection, and x =
    // 0 gives exactly 0.5.
    cum = 0.5 + x * (xnum + kCodyA[3]) / (xden + kCodyB[3]);
  } else {
    double tail;
    if (y <= kSqrt32) {
      // Horner's rule in y. The denominator has leading coefficient 1, so xden starts at y itself,
      // while the numerator's leading coefficient is the last entry of kCodyC.
      double xnum = kCodyC[8] * y, xden = y;
      for (int i = 0; i < 7; ++i) {
        xnum = (xnum + kCodyC[i]) * y;
        xden = (xden + kCodyD[i]) * y;
      }
      tail = (xnum + kCodyC[7]) / (xden + kCodyD[7]);
    } else {
      const double ysq = 1.0 / (x * x);
      double xnum = kCodyP[5] * ysq, xden = ysq;
      for (int i = 0; i < 4; ++i) {
        xnum = (xnum + kCodyP[i]) * ysq;
        xden = (xden + kCodyQ[i]) * ysq;
      }
      tail = ysq * (xnum + kCodyP[4]) / (xden + kCodyQ[4]);
      // For large y the tail is the density over y times a correction in 1/y^2; the Gaussian part
      // of the density is multiplied in below.
      tail = (kOneOverSqrtTwoPi - tail) / y;
    }
    tail *= SplitGaussianFactor(y);
    // The tail belongs to |x|, so a positive x needs the complement.
    cum = x > 0.0 ? 1.0 - tail : tail;
  }
  // Results below the smallest normal double, from about x = -37.5 downward, become 0 instead of
  // subnormal numbers with few digits.
  return cum < kMin ? 0.0 : cum;
}

// Beyond the bounds pdf and dpdf keep their values at the limit and do not drop to zero; at x = 20
// pdf is still about 3.1e-7.
double LogisticCdf(double x, double& pdf, double& dpdf) {
  const double e = std::exp(Clamp(x, -15.0, 15.0));
  const double f = e / (1.0 + e);
  pdf = f * (1.0 - f);
  dpdf = pdf * (1.0 - 2.0 * f);
  return f;
}

double LogisticIndexOnNormalScale(double a, double& slope) {
  double pdf = 0.0, dpdf = 0.0;
  const double P = LogisticCdf(a, pdf, dpdf);
  double astar = 0.0, phi = 0.0;
  int status = 0;
  // The bound of 15 in LogisticCdf keeps P strictly inside (0, 1) for finite a, so status comes
  // back 0 and phi is nonzero for the division below. At a = 0 the slope is 0.25 / 0.3989, about
  // 0.627.
  InverseNormalCdf(P, astar, phi, status);
  slope = P * (1.0 - P) / phi;
  return astar;
}

double LogisticDensity(double x) {
  const double e = std::exp(x);
  return e / ((1.0 + e) * (1.0 + e));
}

double LogisticCdfBounded(double x) {
  if (x < -30.0) return 0.0;
  if (x > 30.0) return 1.0;
  const double e = std::exp(x);
  return e / (e + 1.0);
}

double ComplementaryLogLogCdf(double x) {
  if (x < -15.0) return 0.0;
  if (x > 3.0) return 1.0;
  return 1.0 - std::exp(-std::exp(x));
}

// Mirror image of ComplementaryLogLogCdf: between the limits it equals 1 -
// ComplementaryLogLogCdf(-x), which is why the limits are -5 and 15 here and -15 and 3 there.
double ExtremeValueCdf(double x) {
  if (x < -5.0) return 0.0;
  if (x > 15.0) return 1.0;
  return std::exp(-std::exp(-x));
}

// Only the upper side needs a bound, since exp(x) fades to 0 below. The cap holds the result about
// 1.9e-7 short of 1; x = 0 gives atan(1) * 2/pi = 0.5.
double ArcTanLinkCdf(double x) {
  return kTwoOverPi * std::atan(std::exp(std::min(x, 15.0)));
}

double LinkCdf(double x, int type) {
  switch (type) {
    case 1:
      return NormalCdfBounded(x);
    case 2:
      return LogisticCdfBounded(x);
    case 3:
      return ComplementaryLogLogCdf(x);
    case 4:
      return ExtremeValueCdf(x);
    case 5:
      return ArcTanLinkCdf(x);
    default:
      return 0.0;
  }
}

// The type codes are not those of LinkCdf: the normal is 0 here and 1 there, and type 1 here
// selects the logistic.
double BinaryLinkCdfPdf(double x, double& pdf, int type) {
  if (type == 0) {
    double lambda0, lambda1;
    return NormalCdfPdfMills(x, pdf, lambda0, lambda1);
  }
  const double f = 1.0 / (1.0 + std::exp(-Clamp(x, -150.0, 150.0)));
  pdf = f * (1.0 - f);
  return f;
}

}  // namespace tbk
