// Kodde and Palm's critical values (see kodde_palm.h).
#include "fsrc/numerics/kodde_palm.h"

#include <cmath>

#include "fsrc/numerics/chisq_f_t.h"

namespace tbk {

const double kKoddePalm1[40] = {5.412,  8.273,  10.501, 12.483, 14.325, 16.074, 17.755, 19.384,
                                20.972, 22.525, 24.049, 25.548, 27.026, 28.485, 29.927, 31.353,
                                32.766, 34.167, 35.556, 36.935, 38.304, 39.664, 41.016, 42.359,
                                43.696, 45.026, 46.349, 47.667, 48.978, 50.284, 51.585, 52.881,
                                54.172, 55.459, 56.742, 58.020, 59.295, 60.566, 61.833, 63.097};
// At d = 1 only half the chi2(1) tail counts, so the 5% entry 2.706 is the ordinary 10% value of
// chi2(1).
const double kKoddePalm5[40] = {2.706,  5.138,  7.045,  8.761,  10.371, 11.911, 13.401, 14.853,
                                16.274, 17.670, 19.045, 20.401, 21.742, 23.069, 24.384, 25.688,
                                26.983, 28.268, 29.545, 30.814, 32.077, 33.333, 34.583, 35.827,
                                37.066, 38.301, 39.531, 40.756, 41.977, 43.194, 44.408, 45.618,
                                46.825, 48.029, 49.229, 50.427, 51.622, 52.814, 54.003, 55.190};

namespace {

// 0.5 P(chi2(d-1) > c) + 0.5 P(chi2(d) > c); chi2(0) is the point mass at 0.
double MixedTail(int d, double c) {
  // The point mass has no tail above c >= 0, so d = 1 adds 0 here and never asks for a CDF with 0
  // degrees of freedom.
  const double lower = d > 1 ? 1.0 - ChiSquaredCdf(c, d - 1) : 0.0;
  return 0.5 * lower + 0.5 * (1.0 - ChiSquaredCdf(c, d));
}

}  // namespace

double KoddePalmRule(int d, double alpha) {
  // The negated test also turns away a NaN alpha. At d = 1 the tail starts from 0.5, so a higher
  // level would have no root.
  if (d < 1 || !(alpha > 0.0 && alpha < 0.5)) return 0.0;
  double lo = 0.0, hi = 10.0 + 4.0 * d;
  while (MixedTail(d, hi) > alpha) hi *= 2.0;
  // The tail stays above alpha at lo and at or below it at hi, which keeps the root bracketed.
  for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (MixedTail(d, mid) > alpha ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

double KoddePalmCriticalValue(int d, double alpha) {
  if (d >= 1 && d <= 40) {
    // The tolerance lets a level computed as 1 - 0.95 still reach the table.
    if (std::fabs(alpha - 0.05) < 1e-12) return kKoddePalm5[d - 1];
    if (std::fabs(alpha - 0.01) < 1e-12) return kKoddePalm1[d - 1];
  }
  return KoddePalmRule(d, alpha);
}

}  // namespace tbk
