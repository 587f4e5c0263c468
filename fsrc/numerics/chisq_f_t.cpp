// Chi-squared, F and t distributions (see chisq_f_t.h), built on the normal routines, the
// incomplete gamma function and the library's F distribution function.
#include "fsrc/numerics/chisq_f_t.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "platform/numlib/numlib.h"

namespace tbk {
namespace {

// Single-precision constants, widened to double as the results have always used them.
constexpr double kChiSquaredFloor = 1.0000000116860974e-07;  // 1e-7
constexpr double kHighProbability = 0.9991000294685364;      // 0.9991
constexpr double kLogSqrtPi = 0.5723649263381958;            // ln sqrt(pi)

}  // namespace

void ChiSquaredProbability(int df, double x, double& p) {
  // A negative statistic lies below every chi-squared value (the series would take its log).
  if (x < 0.0) {
    p = 1.0;
    return;
  }
  const double d = df;
  const double w = std::sqrt(2.0 * x) - std::sqrt(2.0 * d - 1.0);
  const double z = std::fabs(x - d) / std::sqrt(2.0 * d);
  if (z > 25.0 || d > 75.0 || std::fabs(w) > 15.0) {
    p = NormalCdf(-w);
  } else {
    const double l = (d / 2.0) * std::log(x / 2.0) - LogGamma(d / 2.0 + 1.0) - x / 2.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100000; ++k) {
      term *= x / (d + 2.0 * k);
      if (!(term > kChiSquaredFloor)) break;
      sum += term;
    }
    p = 1.0 - std::exp(l) * sum;
  }
  if (!(p > 0.0)) p = kChiSquaredFloor;
}

double ChiSquaredCdf(double x, double df) {
  if (x <= 0.0) return 0.0;
  if (df > 1000.0) return NormalCdf(std::sqrt(2.0 * x) - std::sqrt(2.0 * df - 1.0));
  return IncompleteGammaP(df / 2.0, x / 2.0);
}

double ChiSquaredDensity(double x, double df) {
  if (x <= 0.0 || df < 1.0) return 0.0;
  if (df > 200.0) return NormalPdf((x - df) / std::sqrt(2.0 * df));
  return std::exp((df / 2.0 - 1.0) * std::log(x) - x / 2.0 - (df / 2.0) * std::log(2.0) -
                  LogGamma(df / 2.0));
}

void FTailProbability(double x, int df1, int df2, double& p) {
  if (x <= 0.0 || df1 < 1 || df2 < 1) {
    p = 1.0;
    return;
  }
  p = 1.0 - numlib::FDistribution(x, df1, df2);
}

double StudentTCdf(double t, double df) {
  const int n = static_cast<int>(std::trunc(df));
  if (n < 1) return 0.5;
  double q;
  FTailProbability(t * t, 1, n, q);
  return t >= 0.0 ? 1.0 - q / 2.0 : q / 2.0;
}

double StudentTDensity(double z, double df) {
  const int n = static_cast<int>(std::trunc(df));
  if (n < 3) return 0.0;
  if (std::fabs(z) / std::sqrt(df / (df - 2.0)) > 10.0) return 0.0;
  if (n > 100) return NormalPdf(z);
  const double v = LogGamma((df + 1.0) / 2.0) - LogGamma(df / 2.0) - 0.5 * std::log(df) -
                   ((df + 1.0) / 2.0) * std::log(1.0 + z * z / df) - kLogSqrtPi;
  return std::exp(std::clamp(v, -100.0, 100.0));
}

void InverseCdfBySearch(int df1, int df2, int type, double& x, double p) {
  const double shape = x;
  x = 0.0;
  if (p >= 1.0 || p <= 0.0) return;
  if (type == 3 && (df1 < 1 || df2 < 1)) return;
  auto cdf = [&](double z) {
    switch (type) {
      case 1:
        return NormalCdf(z);
      case 2:
        return IncompleteGammaP(df1 / 2.0, z / 2.0);
      case 3: {
        double q;
        FTailProbability(z, df1, df2, q);
        return 1.0 - q;
      }
      default:
        return IncompleteGammaP(shape, z);
    }
  };
  double z = type == 1 ? -8.0 : 1e-6;
  double h = (p > kHighProbability && type == 4 && df1 * df2 == 1) ? 100000.0 : 1.0;
  // A distribution function that never reaches p (a bounded normal beyond its limit, a
  // degenerate gamma) would step forever; the search gives up after a fixed number of steps
  // and returns the last point.
  for (long step = 0; step < 1000000; ++step) {
    if (p > cdf(z)) {
      z += h;
      continue;
    }
    if (h < 1e-10) break;
    z -= h;
    h /= 10.0;
  }
  x = z;
}

}  // namespace tbk
