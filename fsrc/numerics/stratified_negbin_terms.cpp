// One observation of the negative binomial for an on-site sample (see
// stratified_negbin_terms.h).
#include "fsrc/numerics/stratified_negbin_terms.h"

#include <cmath>

#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Below this 1/alpha the gamma functions of 1/alpha are taken through 1 + 1/alpha.
constexpr double kSmallInverse = 1e-3;

}  // namespace

StratifiedNegbinConstant StratifiedNegbinConstantOf(double y, double alpha) {
  const double ia = 1.0 / alpha;
  StratifiedNegbinConstant c;
  c.log_y = std::log(y);
  c.lg_y_inverse = LogGamma(y + ia);
  c.lg_y1 = LogGamma(y + 1.0);
  if (ia >= kSmallInverse) {
    c.lg_inverse = LogGamma(ia);
    c.psi = Digamma(y + ia) - Digamma(ia);
    return c;
  }
  // A large dispersion: lnG(1/alpha) and psi(1/alpha) through 1 + 1/alpha, exact where lnG
  // itself is floored (1/alpha <= 1e-9) and psi(y + 1/alpha) - psi(1/alpha) would cancel.
  c.lg_inverse = LogGamma(1.0 + ia) - std::log(ia);
  c.psi = Digamma(y + ia) - Digamma(1.0 + ia) + 1.0 / ia;
  return c;
}

StratifiedNegbinTerms StratifiedNegbinLogDensity(double y, double lambda, double alpha,
                                                 const StratifiedNegbinConstant& c) {
  const double ia = 1.0 / alpha;
  const double one = 1.0 + alpha * lambda;
  const double log_one = std::log(one);
  StratifiedNegbinTerms t;
  t.logf = c.log_y + y * std::log(alpha) + (y - 1.0) * std::log(lambda) - (y + ia) * log_one +
           c.lg_y_inverse - c.lg_inverse - c.lg_y1;
  t.dIndex = (y - 1.0) - lambda * alpha * (y + ia) / one;
  t.dAlpha = y / alpha - (c.psi - log_one) / (alpha * alpha) - lambda * (y + ia) / one;
  return t;
}

}  // namespace tbk
