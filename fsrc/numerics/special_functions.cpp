// Gamma-family special functions and count probabilities (see special_functions.h). The
// log-gamma is a Stirling series after shifting the argument above 18; the incomplete gamma
// and beta functions are the classic series and continued fractions with at most 100 steps
// and a relative tolerance of 3e-7; psi and psi' reduce the argument to [1, 2) and sum
// Chebyshev series there. Digamma itself comes from the numerical library adapter.
#include "fsrc/numerics/special_functions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fsrc/core/workspace.h"
#include "platform/numlib/numlib.h"

namespace tbk {

namespace {

constexpr double kLogSqrtTwoPi = 0.9189385332046727;
constexpr double kEulerGamma = 0.57721566490153286;
constexpr double kZeta2 = 1.6449340668482264;  // psi'(1) = pi^2/6
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSteps = 100;
constexpr double kTolerance = 3e-7;

// Chebyshev coefficients on [1, 2) in u = 2t - 3, f = a0/2 + sum a_k T_k(u); computed in
// 50-digit arithmetic by tests/oracle/distributions/gen_series.cpp.
constexpr double kGammaSeries[] = {
    1.8835711955909893,      0.0044153813248410069,   0.056850436815993631,
    -0.0042198353964185602,  0.0013268081812124603,   -0.00018930245297988805,
    3.6069253274412453e-05,  -6.0567619044608639e-06, 1.0558295463022833e-06,
    -1.8119673655423841e-07, 3.1177249647153221e-08,  -5.3542196390196869e-09,
    9.1932755198595892e-10,  -1.5779412802883398e-10, 2.7079806229349544e-11,
    -4.6468186538257299e-12, 7.9733501920074201e-13,  -1.368078209830916e-13,
    2.3473194865638007e-14,  -4.0274326149490668e-15, 6.9100517473721006e-16,
    -1.1855845002219929e-16, 2.0341485424963741e-17,  -3.4900543417174062e-18};
constexpr double kPsiSeries[] = {
    -0.038057080835217923,   0.49141539302938714,     -0.056815747821244732,
    0.008357821225914313,    -0.0013332328579943426,  0.00022031328706930824,
    -3.7040238178456881e-05, 6.2837936548549899e-06,  -1.0712639085061849e-06,
    1.8312839465484164e-07,  -3.1353509361808512e-08, 5.3728087762007769e-09,
    -9.2116814159784279e-10, 1.5798126521481822e-10,  -2.7098646132380443e-11,
    4.6487228599096836e-12,  -7.975272563830369e-13,  1.3682723857476993e-13,
    -2.3475156060658973e-14, 4.0276307155603541e-15,  -6.9102518531179036e-16,
    1.1856047138863349e-16,  -2.0341689616261561e-17, 3.4900749686463045e-18};
constexpr double kTrigammaSeries[] = {
    2.0705444763216061,      -0.47678225438598104,    0.1048829042040574,
    -0.022256271816023184,   0.0045890494930856379,   -0.00092454608811370269,
    0.00018278375169947255,  -3.5580371830737473e-05, 6.8375293635328338e-06,
    -1.2999267585395567e-06, 2.4490715595853434e-07,  -4.5786384067216313e-08,
    8.5035698057001808e-09,  -1.5703132705198603e-09, 2.8854401452963291e-10,
    -5.2789087106555431e-11, 9.6206429350518925e-12,  -1.7473426980410685e-12,
    3.1639071196753725e-13,  -5.7131461673622426e-14, 1.0290777584950345e-14,
    -1.84944684867919e-15,   3.3169798830513221e-16,  -5.9378162448172838e-17,
    1.0611091189672231e-17,  -1.8932213905951964e-18};

template <int N>
double Clenshaw(const double (&a)[N], double u) {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  for (int k = N - 1; k >= 0; --k) {
    b2 = b1;
    b1 = b0;
    b0 = 2.0 * u * b1 - b2 + a[k];
  }
  return 0.5 * (b0 - b2);
}

// psi and psi' for x >= 30 by their asymptotic series (the recurrence down to [1, 2)
// would take x steps).
void AsymptoticPsi(double x, double& psi, double& psi1) {
  const double w = 1.0 / (x * x);
  psi = std::log(x) - 0.5 / x -
        w * (1.0 / 12 - w * (1.0 / 120 - w * (1.0 / 252 - w * (1.0 / 240 - w / 132))));
  psi1 = 1.0 / x + 0.5 * w +
         w / x * (1.0 / 6 - w * (1.0 / 30 - w * (1.0 / 42 - w * (1.0 / 30 - w * 5.0 / 66))));
}

// The even/odd continued fraction of the incomplete beta function; 0 when 100 steps pass
// without convergence.
double BetaContinuedFraction(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double am = 1.0, bm = 1.0, az = 1.0, bz = 1.0 - qab * x / qap;
  for (int m = 1; m <= kMaxSteps; ++m) {
    const double em = m, tem = em + em;
    double d = em * (b - em) * x / ((qam + tem) * (a + tem));
    const double ap = az + d * am, bp = bz + d * bm;
    d = -(a + em) * (qab + em) * x / ((a + tem) * (qap + tem));
    const double app = ap + d * az, bpp = bp + d * bz;
    const double aold = az;
    am = ap / bpp;
    bm = bp / bpp;
    az = app / bpp;
    bz = 1.0;
    if (std::fabs(az - aold) < kTolerance * std::fabs(az)) return az;
  }
  return 0.0;
}

}  // namespace

double LogGamma(double x) {
  if (x <= 1e-9) return -1e30;
  if (x > 1e10) return x * (std::log(x) - 1.0);
  double z = x, p = 1.0;
  while (z <= 18.0) {
    p *= z;
    z += 1.0;
  }
  const double w = 1.0 / (z * z);
  const double s =
      (0.08333333333333333 -
       w * (0.002777777777777778 - w * (0.0007936507936507937 - w * 0.0005952380952380953))) /
      z;
  return (z - 0.5) * std::log(z) - z + kLogSqrtTwoPi + s - std::log(p);
}

double Digamma(double x) {
  return x > 0.0 ? numlib::Psi(x) : 0.0;
}

double Trigamma(double x) {
  if (x <= 0.0) return 0.0;
  // Below 1e-5 the series routine answers 0 (its guard for the poles); psi'(x) is
  // psi'(x + 1) + 1/x^2 there, a large positive number, not 0.
  if (x < kSmallPolygammaArgument) return Trigamma(x + 1.0) + 1.0 / (x * x);
  double gamma = 0.0, psi = 0.0, psi1 = 0.0;
  int flag = -1;
  DigammaTrigamma(x, gamma, psi, psi1, flag);
  return psi1;
}

void DigammaTrigamma(double x, double& gamma, double& psi, double& psi1, int& flag) {
  const bool wantGamma = flag != -1;
  auto fail = [&] {
    gamma = psi = psi1 = 0.0;
    flag = 1;
  };
  if (std::fabs(x) < kSmallPolygammaArgument) return fail();
  const double n = x > 0.0 ? std::trunc(x) - 1.0 : std::trunc(x) - 2.0;
  const double t = x - n;
  // A positive argument counts as an integer when t lies within 1e-9 of 1; a negative one is
  // a pole within 1e-9 of an integer (where the reduction gives t = 2, not 1).
  const bool integer = std::fabs(t - 1.0) < 1e-9;
  if (x < 0.0 && std::fabs(x - std::round(x)) < 1e-9) return fail();
  flag = 0;
  if (wantGamma) {
    if (std::fabs(x) >= 57.0) {
      const double g = std::tgamma(x);
      gamma = std::isfinite(g) ? g : DBL_MAX;
    }
  }
  if (x >= 30.0) {
    AsymptoticPsi(x, psi, psi1);
    if (wantGamma && x < 57.0) gamma = std::exp(LogGamma(x));
    return;
  }
  if (x <= -30.0) {
    // Reflection: psi(x) = psi(1 - x) - pi cot(pi x); psi'(x) = pi^2/sin^2(pi x) - psi'(1 - x).
    double p, p1;
    AsymptoticPsi(1.0 - x, p, p1);
    const double s = std::sin(kPi * x);
    psi = p - kPi * std::cos(kPi * x) / s;
    psi1 = kPi * kPi / (s * s) - p1;
    if (wantGamma && std::fabs(x) < 57.0) gamma = kPi / (s * std::tgamma(1.0 - x));
    return;
  }
  double s1 = 0.0, s2 = 0.0, factor = 1.0;
  if (x > t) {
    for (double u = t; u < x - 0.5; u += 1.0) {
      s1 += 1.0 / u;
      s2 += 1.0 / (u * u);
      factor *= u;
    }
  } else {
    for (double u = x; u < t - 0.5; u += 1.0) {
      s1 -= 1.0 / u;
      s2 -= 1.0 / (u * u);
      factor /= u;
    }
  }
  double g, p, p1;
  if (integer) {
    g = 1.0;
    p = -kEulerGamma;
    p1 = kZeta2;
  } else {
    const double u = 2.0 * t - 3.0;
    g = Clenshaw(kGammaSeries, u);
    p = Clenshaw(kPsiSeries, u);
    p1 = Clenshaw(kTrigammaSeries, u);
  }
  if (wantGamma) gamma = g * factor;
  psi = p + s1;
  psi1 = p1 - s2;
}

double BetaFunction(double a, double b) {
  if (!(a > 0.0 && b > 0.0)) return 0.0;
  return std::exp(LogGamma(a) + LogGamma(b) - LogGamma(a + b));
}

double IncompleteGammaP(double a, double x) {
  if (x <= 0.0) return 0.0;
  if (a <= 0.0) return 1.0;  // the limit of P(a, x) as a falls to 0
  const double front = -x + a * std::log(x) - LogGamma(a);
  if (x < a + 1.0) {
    double ap = a, del = 1.0 / a, sum = del;
    for (int n = 1; n <= kMaxSteps; ++n) {
      ap += 1.0;
      del *= x / ap;
      sum += del;
      if (std::fabs(del) < std::fabs(sum) * kTolerance) break;
    }
    return sum * std::exp(front);
  }
  double gold = 0.0, g = 0.0, a0 = 1.0, a1 = x, b0 = 0.0, b1 = 1.0, fac = 1.0;
  for (int n = 1; n <= kMaxSteps; ++n) {
    const double an = n, ana = an - a;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    const double anf = an * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      g = b1 * fac;
      if (std::fabs((g - gold) / g) < kTolerance) break;
      gold = g;
    }
  }
  return 1.0 - std::exp(front) * g;
}

double IncompleteGammaWithDerivatives(double k, double lambda, double& cdf, double& sf,
                                      Table<double, 3>& derivatives, int& status) {
  derivatives.fill(0.0);
  status = 1;
  cdf = 0.0;
  sf = 1.0;
  if (lambda <= 0.0 || k < 0.0) return 0.0;
  double result;
  if (k < 1.0) {
    const double e = std::exp(-lambda);
    result = cdf = e;
    sf = 1.0;
    derivatives[1] = -e;
    derivatives[2] = -e;
    derivatives[3] = 0.0;
  } else {
    const double h = std::max(1e-4 * std::fabs(lambda), 1e-6);
    const double p0 = IncompleteGammaP(k, lambda);
    const double p1 = IncompleteGammaP(k + 1.0, lambda);
    const double d0 = (IncompleteGammaP(k, lambda + h) - IncompleteGammaP(k, lambda - h)) / (2 * h);
    const double d1 =
        (IncompleteGammaP(k + 1.0, lambda + h) - IncompleteGammaP(k + 1.0, lambda - h)) / (2 * h);
    result = p0 - p1;
    cdf = 1.0 - p1;
    sf = p0;
    derivatives[1] = d0 - d1;
    derivatives[2] = -d1;
    derivatives[3] = d0;
  }
  status = 0;
  return result;
}

double IncompleteBetaRatio(double x, double a, double b) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  if (a <= 0.0) return 1.0;  // limits of I_x(a, b) as a or b falls to 0
  if (b <= 0.0) return 0.0;
  const double bt = std::exp(LogGamma(a + b) - LogGamma(a) - LogGamma(b) + a * std::log(x) +
                             b * std::log(1.0 - x));
  if (x < (a + 1.0) / (a + b + 2.0)) return bt * BetaContinuedFraction(a, b, x) / a;
  return 1.0 - bt * BetaContinuedFraction(b, a, 1.0 - x) / b;
}

double ComputeCountProbability(const double* x, int n, const double* b, double& theta, int kind,
                               double y, double& xb, double& lambda,
                               const CountModelFormRecord& form) {
  constexpr double kFloor = 1e-20;
  if (y < 0.0 || (kind != 0 && theta <= 0.0) || n <= 0) return kFloor;
  double logExposure = 0.0;
  if (kind >= 0) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
      if (IsMissingValue(x[i])) return kFloor;
      sum += x[i] * b[i];
    }
    xb = std::clamp(sum, -40.0, 40.0);
    lambda = std::exp(xb);
    const int e = form.exposurePosition;
    if (e > 1 && e <= n) {
      lambda *= x[e];
      logExposure = x[e] > 0.0 ? std::log(x[e]) : 0.0;
    }
  }
  if (kind == 2 || kind == -2) {
    const double u = lambda * theta, v = y * theta;
    if (v > 70.0) return kFloor;
    const double pa = y == 0.0 ? 1.0 : IncompleteGammaP(v, u);
    const double pb = IncompleteGammaP(v + theta, u);
    return std::max(kFloor, pa - pb);
  }
  const double lfact = LogGamma(y + 1.0);
  double logp;
  if (kind == 0) {
    // ln lambda = xb + ln(exposure): the exposure enters the y ln(lambda) term too.
    logp = y * (xb + logExposure) - lambda - lfact;
  } else {
    if (form.negbinShapeProportional == 1) theta *= lambda;
    const double q = theta / (lambda + theta);
    logp =
        y * std::log(1.0 - q) + theta * std::log(q) + LogGamma(theta + y) - LogGamma(theta) - lfact;
  }
  return std::exp(std::max(logp, -40.0));
}

double NegativeBinomialProbability(int k, double mean, double shape, int& status) {
  if (k < 0 || mean <= 0.0 || shape <= 0.0) {
    status = 1;
    return 0.0;
  }
  status = 0;
  const double q = std::clamp(shape / (shape + mean), 1e-8, 0.99999999);
  const double logp = k * std::log(1.0 - q) + shape * std::log(q) + LogGamma(shape + k) -
                      LogGamma(k + 1.0) - LogGamma(shape);
  return std::exp(std::max(logp, -300.0));
}

double NegativeBinomialCdf(int k, double mean, double shape, int& status) {
  if (k < 0 || mean <= 0.0 || shape <= 0.0) {
    status = 1;
    return 0.0;
  }
  double sum = 0.0;
  for (int j = 0; j <= k; ++j) sum += NegativeBinomialProbability(j, mean, shape, status);
  status = 0;
  return std::min(sum, 1.0);
}

}  // namespace tbk
