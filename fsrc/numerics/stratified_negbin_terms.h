// One observation of the negative binomial for an on-site (endogenously stratified) sample:
// the count y >= 1 of a visitor, with the NB2 mean lambda and dispersion alpha,
//
//   ln f = ln y + y ln alpha + (y - 1) ln lambda - (y + 1/alpha) ln(1 + alpha lambda)
//          + lnG(y + 1/alpha) - lnG(1/alpha) - lnG(y + 1),
//
// whose mean is 1 + lambda + alpha lambda. Shared by the count model's criterion and the
// random-parameters row of this model.
#pragma once

namespace tbk {

// The parts that do not depend on lambda: ln y, lnG(y + 1/alpha), lnG(1/alpha), lnG(y + 1) and
// psi(y + 1/alpha) - psi(1/alpha).
struct StratifiedNegbinConstant {
  double log_y = 0.0, lg_y_inverse = 0.0, lg_inverse = 0.0, lg_y1 = 0.0, psi = 0.0;
};
StratifiedNegbinConstant StratifiedNegbinConstantOf(double y, double alpha);

struct StratifiedNegbinTerms {
  double logf = 0.0;
  double dIndex = 0.0;  // d ln f / d ln lambda
  double dAlpha = 0.0;  // d ln f / d alpha
};
StratifiedNegbinTerms StratifiedNegbinLogDensity(double y, double lambda, double alpha,
                                                 const StratifiedNegbinConstant& c);

}  // namespace tbk
