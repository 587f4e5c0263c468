#include "fsrc/numerics/negbin_x_terms.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/special_functions.h"

namespace tbk {

NegbinXTerms NegbinXLogDensity(double y, double eta1, double eta2) {
  NegbinXTerms o;
  const bool bounded1 = std::fabs(eta1) > kNegbinXIndexBound;
  const bool bounded2 = std::fabs(eta2) > kNegbinXIndexBound;
  eta1 = std::clamp(eta1, -kNegbinXIndexBound, kNegbinXIndexBound);
  eta2 = std::clamp(eta2, -kNegbinXIndexBound, kNegbinXIndexBound);
  const double lambda = std::exp(eta1);
  const double t = std::exp(eta2);
  const double l1t = std::log1p(t);
  const double c = 1.0 / l1t;
  const double r = lambda * c;
  // ln((1 + t)/t) = ln(1 + t) - eta2.
  o.logf = LogGamma(r + y) - LogGamma(r) - LogGamma(y + 1.0) - y * (l1t - eta2) - lambda;
  o.expected = r * t;
  // With D = psi(r + y) - psi(r): d ln f / d lambda = c D - 1, d ln f / d t = y/(t(1 + t)) -
  // r c D/(1 + t).
  const double D = y > 0.0 ? Digamma(r + y) - Digamma(r) : 0.0;
  o.dEta1 = bounded1 ? 0.0 : lambda * (c * D - 1.0);
  o.dEta2 = bounded2 ? 0.0 : t * (y / (t * (1.0 + t)) - r * c * D / (1.0 + t));
  return o;
}

}  // namespace tbk
