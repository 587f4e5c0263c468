// The per-observation terms of the fixed-effects likelihoods (see fixed_effects_contributions.h).
#include "fsrc/fixedeffects/fixed_effects_contributions.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/index.h"
#include "fsrc/numerics/link_values.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Turns one observation's outcome y and index z into a likelihood L and its log derivatives d1 and
// d2 in z, one routine per family of models. Families with extra parameters first size and zero
// the score, cross and hessian arrays through Ancillary, then fill them with derivatives of ln L;
// cross pairs each such parameter with z. BinaryContribution hands over to one of four link
// routines, and OrderedContribution takes its link values from OrderedLinkValues. Results pass
// only through the arguments, so calls are independent of each other. Bounds on z keep
// exponentials finite, and derivatives are taken at the bounded index.
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kLogitBound = 10.0;
constexpr double kLogitLow = 1e-15;
constexpr double kLogitHigh = 0.999999999999;
constexpr double kArctangentBound = 15.0;
constexpr double kCloglogBound = 10.0;
constexpr double kOrderedBound = 100.0;
constexpr double kOrderedFloor = 1e-8;
constexpr double kPoissonBound = 50.0;
constexpr double kCountBound = 100.0;
constexpr double kCountLogFloor = -100.0;
constexpr double kLogRootTwoPi = 0.91893853320467274;
constexpr double kNegbinThetaLow = 0.025;
constexpr double kNegbinThetaHigh = 60.0;
constexpr double kInverseRootTwoPi = 0.39894228040143268;
constexpr double kInverseGaussianBound = 40.0;

// With a 0/1 outcome, q is -1 or +1 and Phi(q z) covers both cases, so a single ratio m1 is
// enough. At y = 0, z = 0: w = 0, L = 0.5, m1 = 0.798, d1 = -0.798 and d2 = -0.637. A proportion y
// needs both ratios, weighted by 1 - y and y.
void Probit(bool fractional, double y, double z, FemObservationTerms& t) {
  double pdf = 0.0, m0 = 0.0, m1 = 0.0;
  if (!fractional) {
    const double q = 2.0 * y - 1.0;
    // The bounded index enters the curvature too, so that d2 stays negative far in the tails.
    const double w = std::clamp(q * z, kNormalLowerLimit, kNormalUpperLimit);
    t.L = NormalCdfPdfMills(w, pdf, m0, m1);
    t.d1 = q * m1;
    t.d2 = -m1 * (m1 + w);
    return;
  }
  const double w = std::clamp(z, kNormalLowerLimit, kNormalUpperLimit);
  const double P = NormalCdfPdfMills(w, pdf, m0, m1);
  t.L = std::pow(1.0 - P, 1.0 - y) * std::pow(P, y);
  t.d1 = (1.0 - y) * m0 + y * m1;
  t.d2 = -((1.0 - y) * (w + m0) * m0 + y * (w + m1) * m1);
}

void Logit(bool fractional, double y, double z, FemObservationTerms& t) {
  const double zc = std::clamp(z, -kLogitBound, kLogitBound);
  const double q = 2.0 * y - 1.0;
  // For a 0/1 outcome P becomes the probability of the outcome observed, for a proportion the
  // probability of a one. At y = 0, z = 2: w = -2, P = 0.119 and d1 = -0.881, the same as y - P in
  // the proportion form.
  const double w = fractional ? zc : q * zc;
  const double P = std::clamp(1.0 / (1.0 + std::exp(-w)), kLogitLow, kLogitHigh);
  if (!fractional) {
    t.L = P;
    t.d1 = (1.0 - P) * q;
  } else {
    t.L = std::pow(1.0 - P, 1.0 - y) * std::pow(P, y);
    t.d1 = y - P;
  }
  // P (1 - P) is unchanged when w turns sign, so one curvature serves both forms. With z held
  // within 10 of zero it stays at least 4.5e-5 in size, which leaves a Newton step something to
  // divide by.
  t.d2 = -(1.0 - P) * P;
}

// The arctangent link; with a proportion y the likelihood is F^y (1 - F)^(1 - y), which for a
// 0/1 outcome is the binary form.
void Arctangent(double y, double z, FemObservationTerms& t) {
  const double e = std::exp(std::clamp(z, -kArctangentBound, kArctangentBound));
  const double F = kTwoOverPi * std::atan(e);
  const double G = kTwoOverPi * std::atan(1.0 / e);  // 1 - F without cancellation
  const double f = kTwoOverPi * e / (1.0 + e * e);
  // 1 - h is d ln f/dz, so each second derivative below is its first derivative times (1 - h) less
  // its own square.
  const double h = 2.0 * e * e / (1.0 + e * e);
  const double u1 = f / F, u0 = -f / G;  // d ln F / dz and d ln(1 - F) / dz
  t.L = std::pow(F, y) * std::pow(G, 1.0 - y);
  t.d1 = y * u1 + (1.0 - y) * u0;
  t.d2 = y * u1 * (1.0 - h - u1) + (1.0 - y) * u0 * (1.0 - h - u0);
}

// Complementary log-log; the gompit runs it on (-z, 1 - y) and turns the sign of d1.
void Cloglog(bool gompit, bool fractional, double y, double z, FemObservationTerms& t) {
  const double yy = gompit ? 1.0 - y : y;
  const double zz = std::clamp(gompit ? -z : z, -kCloglogBound, kCloglogBound);
  const double e = std::exp(zz);
  const double F0 = std::exp(-e);
  // For small e, 1 - exp(-e) would lose its digits, and r divides by this value. At the lower
  // bound zz = -10, e is about 4.5e-5 and P1 nearly equals it.
  const double P1 = -std::expm1(-e);
  const double r = F0 / P1;
  t.L = fractional ? std::pow(P1, yy) * std::pow(F0, 1.0 - yy) : yy * P1 + (1.0 - yy) * F0;
  t.d1 = (yy * r - (1.0 - yy)) * e;
  t.d2 = (yy * r * (1.0 - (1.0 + r) * e) - (1.0 - yy)) * e;
  if (gompit) t.d1 = -t.d1;
}

}  // namespace

// Must run before any ancillary term is written, since it discards what the arrays held. The zeros
// matter: OrderedContribution adds into them and leaves the slots of uninvolved thresholds alone.
// The hessian is a full count by count matrix, with both halves stored.
void FemObservationTerms::Ancillary(int count) {
  score.assign(Z(count), 0.0);
  cross.assign(Z(count), 0.0);
  hessian.assign(Z(count * count), 0.0);
}

// Any code not listed is treated as probit. The arctangent routine takes no fractional flag
// because its formula covers both outcomes. The ancillary arrays are not touched here.
void BinaryContribution(int type, bool fractional, double y, double z, FemObservationTerms& t) {
  t.usable = true;
  switch (type) {
    case kFemLogit:
      Logit(fractional, y, z, t);
      return;
    case kFemArctangent:
      Arctangent(y, z, t);
      return;
    case kFemCloglog:
    case kFemGompit:
      Cloglog(type == kFemGompit, fractional, y, z, t);
      return;
    default:
      Probit(fractional, y, z, t);
      return;
  }
}

void OrderedLinkValues(int form, double u, double& F, double& f, double& df) {
  switch (form) {
    case 0: {
      double m0 = 0.0, m1 = 0.0;
      F = NormalCdfPdfMills(u, f, m0, m1);
      // The slope of the normal density is -u f; u is bounded so that the product stays finite.
      df = -std::clamp(u, kNormalLowerLimit, kNormalUpperLimit) * f;
      return;
    }
    case 1:
      F = LogisticCdf(std::clamp(u, -kOrderedBound, kOrderedBound), f, df);
      return;
    case 2:
      ExtremeValueLinkValues(u, F, f, df);
      return;
    case 3:
      ArctangentLinkValues(u, F, f, df);
      return;
    default:
      GompertzLinkValues(u, F, f, df);
      return;
  }
}

// Outcome j of 0..J has probability F(mu_j - z) - F(mu_(j-1) - z), with the outer ends open. The
// mu array is read at 1..J-1 only, which gives J - 1 free thresholds. With J = 3 and y = 2 the
// bounds are mu[1] and mu[2], filling slots 0 and 1. Outcomes outside the range are pulled to the
// nearest end.
void OrderedContribution(int form, int J, const double* mu, double y, double z,
                         FemObservationTerms& t) {
  const int n = std::max(J - 1, 0);
  t.Ancillary(n);
  t.usable = true;
  const int j = std::clamp(static_cast<int>(y), 0, J);
  // These starting values stand for the open ends: probability 0 below, 1 above, and no density at
  // either, so the end outcomes need no formulas of their own.
  double FA = 0.0, fA = 0.0, dA = 0.0, FB = 1.0, fB = 0.0, dB = 0.0;
  if (j > 0) OrderedLinkValues(form, (j == 1 ? 0.0 : mu[j - 1]) - z, FA, fA, dA);
  if (j < J) OrderedLinkValues(form, (j == 0 ? 0.0 : mu[j]) - z, FB, fB, dB);
  // The floor also catches thresholds that are out of order, where the difference is negative, and
  // keeps the divisions below finite.
  const double P = std::max(FB - FA, kOrderedFloor);
  t.L = P;
  t.d1 = -(fB - fA) / P;
  t.d2 = (dB - dA) / P - t.d1 * t.d1;
  // Threshold mu_j is ancillary slot j - 1 (mu_0 = 0 is fixed).
  const bool upper = j > 0 && j<J, lower = j> 1;
  if (upper) {
    const int m = j - 1;
    t.score[Z(m)] += fB / P;
    t.cross[Z(m)] = -(t.d1 * fB + dB) / P;
    t.hessian[Z(m * n + m)] += dB / P - (fB / P) * (fB / P);
  }
  if (lower) {
    const int m = j - 2;
    t.score[Z(m)] -= fA / P;
    t.cross[Z(m)] = (t.d1 * fA + dA) / P;
    t.hessian[Z(m * n + m)] -= dA / P + (fA / P) * (fA / P);
  }
  // Only an interior outcome with two free thresholds links them; the term goes into both halves
  // to keep the matrix symmetric.
  if (upper && lower) {
    const double v = fB * fA / (P * P);
    t.hessian[Z((j - 1) * n + (j - 2))] += v;
    t.hessian[Z((j - 2) * n + (j - 1))] += v;
  }
}

// Outcome j of 1..C lies between c[j] and c[j + 1], scaled by theta; the first and last intervals
// are open. With C = 4 and y = 2 the limits are c[2] and c[3], so c is read only at 2..C. When
// usable comes back false, L, d1 and d2 have not been set.
void GroupedContribution(int C, const double* c, double theta, double y, double z,
                         FemObservationTerms& t) {
  t.Ancillary(1);
  const int j = static_cast<int>(y);
  t.usable = j >= 1 && j <= C;
  if (!t.usable) return;
  double PU = 1.0, fU = 0.0, PV = 0.0, fV = 0.0, U = 0.0, V = 0.0, cU = 0.0, cV = 0.0;
  double m0 = 0.0, m1 = 0.0;
  if (j < C) {
    cU = c[j + 1];
    U = theta * cU - z;
    PU = NormalCdfPdfMills(U, fU, m0, m1);
  }
  if (j > 1) {
    cV = c[j];
    V = theta * cV - z;
    PV = NormalCdfPdfMills(V, fV, m0, m1);
  }
  // Equal values arise from an empty interval, or far in a tail where both probabilities round to
  // the same number; neither leaves a positive P to divide by.
  if (PV >= PU) {
    t.usable = false;
    return;
  }
  const double P = PU - PV;
  const double D = fU - fV;
  t.L = P;
  t.d1 = -D / P;
  t.d2 = (V * fV - U * fU) / P - t.d1 * t.d1;
  const double g = (cU * fU - cV * fV) / P;
  t.score[0] = g;
  t.cross[0] = (g * D - (cV * V * fV - cU * U * fU)) / P;
  t.hessian[0] = (cV * cV * V * fV - cU * cU * U * fU) / P - g * g;
}

// The lower end is excluded and the upper included: 0.025 fails, 60 passes. A NaN fails too.
// CountContribution does not make this check itself.
bool NegbinDispersionInRange(double theta) {
  return theta > kNegbinThetaLow && theta <= kNegbinThetaHigh;
}

void CountContribution(int type, double theta, double y, double z, FemObservationTerms& t,
                       bool zero_truncated) {
  t.usable = true;
  if (type != kFemNegbin) {
    const double zc = std::clamp(z, -kPoissonBound, kPoissonBound);
    const double lambda = std::exp(zc);
    t.L = std::exp(y * zc - LogGamma(y + 1.0) - lambda);
    t.d1 = y - lambda;
    t.d2 = -lambda;
    if (zero_truncated) {
      // Divided by Pr[y > 0] = 1 - exp(-lambda), formed without cancellation for small lambda;
      // r = exp(-lambda) / (1 - exp(-lambda)).
      const double p_positive = -std::expm1(-lambda);
      // For large lambda expm1 overflows to infinity and r becomes 0, so the truncation terms
      // vanish as they should.
      const double r = 1.0 / std::expm1(lambda);
      t.L /= p_positive;
      t.d1 -= lambda * r;
      t.d2 += -lambda * r + lambda * lambda * r * (1.0 + r);
    }
    return;
  }
  t.Ancillary(1);
  const double zc = std::clamp(z, -kCountBound, kCountBound);
  const double lambda = std::exp(zc);
  const double tl = theta + lambda;
  const double r = theta / tl;
  const double log_tl = std::log(tl);
  const double ll = y * (zc - log_tl) + theta * (std::log(theta) - log_tl) - LogGamma(theta) -
                    LogGamma(y + 1.0) + LogGamma(y + theta);
  // The floor keeps L above zero, at about 3.7e-44, so its logarithm can still be taken. The
  // derivatives below are not floored.
  t.L = std::exp(std::max(ll, kCountLogFloor));
  t.d1 = theta * (y - lambda) / tl;
  t.d2 = -(y + theta) * r * (1.0 - r);
  t.score[0] = std::log(r) + Digamma(y + theta) - Digamma(theta) + (lambda - y) / tl;
  t.hessian[0] =
      (1.0 - r) * (1.0 - r) / theta + y / (tl * tl) + Trigamma(y + theta) - Trigamma(theta);
  t.cross[0] = (y - lambda) * lambda / (tl * tl);
}

// d weights the log density against the log survival: 1 for a completed spell, 0 for a censored
// one. Each distribution supplies its terms in w alone; dw/dz = -1 and dw/dtheta = y then give all
// the derivatives at the end. The exponential fixes theta at 1, ignores the argument and returns
// without ancillary terms.
void SurvivalContribution(int type, double theta, double y, double d, double z,
                          FemObservationTerms& t) {
  t.usable = true;
  const bool exponential = type == kFemExponentialSurvival;
  const double th = exponential ? 1.0 : theta;
  const double w = th * y - z;
  // The log density and log survival terms and their first and second derivatives in w.
  double lf = 0.0, ls = 0.0, f1 = 0.0, s1 = 0.0, f2 = 0.0, s2 = 0.0;
  if (type == kFemLognormalSurvival) {
    double pdf = 0.0, m0 = 0.0, m = 0.0;
    const double v = std::clamp(-w, kNormalLowerLimit, kNormalUpperLimit);
    const double P = NormalCdfPdfMills(v, pdf, m0, m);
    lf = -0.5 * w * w - kLogRootTwoPi;
    // The survival probability is Phi(-w); the floor keeps its logarithm finite should P come back
    // as zero.
    ls = std::log(std::max(P, 1e-300));
    f1 = -w;
    s1 = -m;
    f2 = -1.0;
    s2 = -m * (m + v);
  } else if (type == kFemLoglogisticSurvival) {
    // p = 1/(1 + e^w) and 1 - p without cancellation.
    const double p = 1.0 / (1.0 + std::exp(w));
    const double q = 1.0 / (1.0 + std::exp(-w));
    // This form of -ln(1 + e^w) never needs the exponential of a large positive number. At w = 800
    // the first part is 0 and the result -800, where e^w itself would overflow.
    const double log_p = -std::log1p(std::exp(-std::fabs(w))) - std::max(w, 0.0);
    const double log_q = log_p + w;
    lf = log_p + log_q;
    ls = log_p;
    f1 = p - q;
    s1 = -q;
    f2 = -2.0 * p * q;
    s2 = -p * q;
  } else {
    // Without the cap u could be infinite, and a zero weight d or 1 - d times infinity would turn
    // the sums into NaN.
    const double u = std::exp(std::min(w, 700.0));
    lf = w - u;
    ls = -u;
    f1 = 1.0 - u;
    s1 = -u;
    f2 = -u;
    s2 = -u;
  }
  const double log_theta = exponential ? 0.0 : std::log(th);
  t.L = std::exp(d * (log_theta + lf) + (1.0 - d) * ls);
  const double g = d * f1 + (1.0 - d) * s1;
  const double h = d * f2 + (1.0 - d) * s2;
  t.d1 = -g;
  t.d2 = h;
  if (exponential) return;
  t.Ancillary(1);
  // The d/theta part comes from the ln theta in the density, so a censored observation has none.
  t.score[0] = g * y + d / th;
  t.cross[0] = -h * y;
  t.hessian[0] = h * y * y - d / (th * th);
}

// y must be positive wherever its logarithm is taken. Gamma, Weibull and inverse Gaussian have one
// ancillary parameter, P; the other cases neither read P nor size the arrays.
void LoglinearContribution(int type, double P, double y, double z, FemObservationTerms& t) {
  t.usable = true;
  switch (type) {
    case kFemGamma: {
      t.Ancillary(1);
      const double lambda = std::exp(z);
      t.L = std::exp((P - 1.0) * std::log(y) + P * z - LogGamma(P) - y * lambda);
      t.d1 = P - y * lambda;
      t.d2 = -y * lambda;
      t.score[0] = z + std::log(y) - Digamma(P);
      t.cross[0] = 1.0;
      t.hessian[0] = -Trigamma(P);
      return;
    }
    case kFemWeibull: {
      t.Ancillary(1);
      const double lambda = std::exp(z);
      const double ly = std::log(y);
      const double Y = std::pow(y, P);
      t.L = std::exp(std::log(P) + (P - 1.0) * ly + z - lambda * Y);
      t.d1 = 1.0 - lambda * Y;
      t.d2 = -lambda * Y;
      t.score[0] = 1.0 / P + (1.0 - lambda * Y) * ly;
      t.cross[0] = -lambda * Y * ly;
      t.hessian[0] = -1.0 / (P * P) - lambda * ly * ly * Y;
      return;
    }
    case kFemInverseGaussian: {
      t.Ancillary(1);
      const double e = std::exp(std::clamp(z, -kInverseGaussianBound, kInverseGaussianBound));
      const double u = e * y - P;
      // The log density is not bounded: a bound would part it from its derivatives, and
      // the iterations would not find the maximum.
      const double c = -1.5 * std::log(y) - u * u / (2.0 * y);
      t.L = std::exp(c) * P * kInverseRootTwoPi;
      t.d1 = -u * e;
      // Unlike most curvatures here this one can be positive: with P = 3 and e y = 1 it equals +e.
      t.d2 = -(2.0 * e * y - P) * e;
      t.score[0] = 1.0 / P + u / y;
      t.cross[0] = e;
      t.hessian[0] = -1.0 / (P * P) - 1.0 / y;
      return;
    }
    case kFemPower: {
      const double a = std::exp(std::clamp(z, -kCountBound, kCountBound));
      const double ly = std::log(y);
      // The density is (1 + a) y^a with a = e^z, which integrates to one for y between 0 and 1.
      t.L = std::exp(a * ly + std::log1p(a));
      t.d1 = a * ly + a / (1.0 + a);
      t.d2 = a * ly + a / ((1.0 + a) * (1.0 + a));
      return;
    }
    case kFemGeometric: {
      const double zc = std::clamp(z, -kCountBound, kCountBound);
      const double lambda = std::exp(zc);
      const double p = lambda / (1.0 + lambda);
      t.L = std::exp(std::min(y * zc - (y + 1.0) * std::log1p(lambda), kCountBound));
      // Here p/(1 - p) = lambda is the mean. At y = 2 and lambda = 1: p = 0.5, d1 = 0.5 and d2 =
      // -0.75.
      t.d1 = y - p * (y + 1.0);
      t.d2 = -(y + 1.0) * (1.0 - p) * p;
      return;
    }
    default: {  // exponential; the Rayleigh model with y^2/2 in place of y
      const double zc = std::clamp(z, -kCountBound, kCountBound);
      const double lambda = std::exp(zc);
      // Only L is bounded here; d1 and d2 keep following lambda y. The y used is the one passed
      // in, so y^2/2 for the Rayleigh model has to be formed before the call.
      t.L = std::exp(std::clamp(zc - lambda * y, -kCountBound, kCountBound));
      t.d1 = 1.0 - lambda * y;
      t.d2 = -lambda * y;
      return;
    }
  }
}

}  // namespace tbk
