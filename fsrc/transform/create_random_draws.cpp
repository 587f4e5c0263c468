// The random draws of CREATE (see create_random_draws.h). Gamma and beta deviates come through
// the numerical library adapter.
#include "fsrc/transform/create_random_draws.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "platform/numlib/numlib.h"

namespace tbk {

namespace {

// Uniform and Normal are plain functions so that their addresses can be handed to the numerical
// library, which then draws from the same generator as the formulas here.
double Uniform() {
  return DrawUniform();
}
double Normal() {
  return DrawStandardNormal();
}

// A triangular deviate: on (-1, 1), moved by one to the side of a's sign and scaled by |a| / 2
// with one argument; on (a, b) with two.
double Triangular(int n, double a, double b) {
  const double u = Uniform();
  // Inverts the distribution function on each side of the peak at 0: u = 0.125 gives -0.5 and u =
  // 0.875 gives 0.5.
  const double t = u <= 0.5 ? std::sqrt(2 * u) - 1 : 1 - std::sqrt(2 * (1 - u));
  if (n <= 1) {
    double r = t;
    if (a < -1e-5) r = t - 1;
    if (a > 1e-5) r = t + 1;
    // With a = 4 a deviate of -0.5 is moved to 0.5 and becomes 0.5 * 4 / 2 = 1, inside (0, 4).
    return std::fabs(a) > 1e-8 ? r * std::fabs(a) / 2 : t;
  }
  if (std::fabs(b - a) <= 1e-6) return t;
  if (a <= 0 || b <= 1) return t * std::fabs(b - a) / 2 + (a + b) / 2;
  // For 0 < a < b this lies on (0, b) with its peak at a, and the two branches meet there: a = 2,
  // b = 8 and u = 0.25 give 2 from either.
  return u < a / b ? std::sqrt(u * b * a) : b - std::sqrt((b - a) * (1 - u) * b);
}

}  // namespace

// Returns 0 with the deviate in r, or 12 when it is refused. The parameter tests in this switch
// come before the first draw, so such a refusal does not advance the generator.
int EvaluateCreateRandomDraw(int code, int arguments, double a, double b, double c, double& r) {
  switch (code) {
    case 37:
      if (b <= 0) return 12;
      r = a + b * Normal();
      return 0;
    case 38:
      if (b <= 0) return 12;
      // The exponent is held within 30 of zero, so the result can neither overflow nor become 0.
      r = std::exp(std::clamp(a + b * Normal(), -30.0, 30.0));
      return 0;
    case 39:
    case 40: {
      if (a < 1 || a > 30) return 12;
      const int n = static_cast<int>(a);
      // The numerator is drawn before the squares; another order would give different deviates
      // from the same seed.
      const double z = code == 39 ? Normal() : 0.0;
      double S = 0.0;
      for (int i = 0; i < n; ++i) {
        const double e = Normal();
        S += e * e;
      }
      r = code == 39 ? z / std::sqrt(S / n) : S;
      return 0;
    }
    case 41:
      if (a <= 0) return 12;
      r = -a * std::log(Uniform());
      return 0;
    case 42: {
      if (a <= 0 || a > 500) return 12;
      const double u = Uniform();
      // Adds up the probabilities until they reach u. For a = 1 and u = 0.7 the sums are 0.368 and
      // 0.736, so k is 1. The limit of 500 keeps exp(-a) above zero, and the cap on k ends the
      // loop if rounding holds F below u.
      double p = std::exp(-a), F = p;
      int k = 0;
      while (u > F && k < 100000) {
        ++k;
        p *= a / k;
        F += p;
      }
      r = k;
      return 0;
    }
    case 43:
      if (b <= a) return 12;
      r = a + (b - a) * Uniform();
      return 0;
    case 44:
      if (a < 2) return 12;
      r = std::floor(a * Uniform() + 1);
      return 0;
    case 45: {
      const double z1 = Normal();
      r = Normal() / z1;
      return 0;
    }
    case 46: {
      const double shape = arguments >= 2 ? b : 1.0;
      if (a <= 0 || shape <= 0) return 12;
      r = (1 / a) * std::pow(-std::log(Uniform()), 1 / shape);
      return 0;
    }
    case 47: {
      const double u = Uniform();
      r = std::log(u / (1 - u));
      return 0;
    }
    case 48: {
      // The logarithms bound b^n and (1 - b)^n from below, so the starting probability of the sum
      // cannot underflow to 0.
      if (a < 1 || !(b > 0 && b < 1) || a * std::log(b) < -263 || a * std::log(1 - b) < -263)
        return 12;
      const int n = static_cast<int>(a);
      const double u = Uniform();
      double p = std::pow(1 - b, n), F = p;
      int k = 0;
      while (u > F && k < n) {
        // The ratio of neighbouring probabilities uses k before it is raised: n = 2 and b = 0.5
        // give 0.25, 0.5, 0.25.
        p *= (n - k) / (k + 1.0) * b / (1 - b);
        ++k;
        F += p;
      }
      r = k;
      return 0;
    }
    case 49: {
      const bool upper = arguments >= 2;
      if (a > 1.5 || (upper && (b < -1.5 || b - a < 0.5))) return 12;
      const double pa = NormalCdf(a), pb = upper ? NormalCdf(b) : 1.0;
      // A uniform between the two tail probabilities is inverted. Rounding can put the result
      // outside the limits or make it infinite, so it is drawn again up to five times before the
      // refusal.
      for (int t = 0; t < 5; ++t) {
        const double z = numlib::NormalInverse(pa + (pb - pa) * Uniform());
        if (std::isfinite(z) && z >= a && (!upper || z <= b)) {
          r = z;
          return 0;
        }
      }
      return 12;
    }
    case 69: {
      if (a < 1 || a > 30 || b < 1) return 12;
      const int n1 = static_cast<int>(a), n2 = static_cast<int>(b);
      double s1 = 0, s2 = 0;
      for (int i = 0; i < n1; ++i) {
        const double e = Normal();
        s1 += e * e;
      }
      for (int i = 0; i < n2; ++i) {
        const double e = Normal();
        s2 += e * e;
      }
      r = (s1 / n1) / (s2 / n2);
      return 0;
    }
    case 70:
      if (!(a > 0 && a <= 30) || !(b > 0 && b <= 30)) return 12;
      r = numlib::BetaDeviate(a, b, &Uniform, &Normal);
      return 0;
    case 71:
      if (!(a > 0 && a < 1)) return 12;
      r = std::trunc(std::log(Uniform()) / std::log(1 - a) - 1);
      return 0;
    case 72: {
      const double scale = arguments >= 2 ? b : 1.0;
      if (scale <= 0) return 12;
      r = a - scale * std::log(-std::log(Uniform()));
      return 0;
    }
    case 73: {
      const double scale = arguments >= 2 ? b : 1.0;
      if (a <= 0 || a > 70 || scale <= 0) return 12;
      r = numlib::GammaDeviate(a, &Uniform, &Normal) * scale;
      return 0;
    }
    case 82:
      DrawInverseGaussian(r, a, b);
      return 0;
    case 85:
      r = Triangular(arguments, a, b);
      return 0;
    case 100: {
      const double z1 = Normal();
      // The second normal is drawn even with one argument, when its weight is 0, so the generator
      // advances equally in both forms.
      r = a * z1 + (arguments >= 2 ? b : 0.0) * std::fabs(Normal());
      return 0;
    }
    case 101: {
      int kind = 0;
      DrawNegativeBinomial(arguments, a, b, c, r, kind);
      return kind;
    }
    default:
      return 12;
  }
}

}  // namespace tbk
