// The standard bivariate normal distribution for bivariate probit, bivariate ordered probit,
// selection and switching models and the CALC/CREATE function libraries: one orthant
// probability to double precision (Drezner-Wesolowsky as Genz modified it), and the wrappers
// that negate, standardise, differentiate and combine it. Only the two general-covariance
// routines report bad input (status 1); nothing else fails.
#pragma once

namespace tbk {

// P(X > x, Y > y) for correlation rho, |rho| < 1; a value at or below 0 comes back as 1e-8 and
// one at or above 1 as 0.999999999.
double BivariateNormalUpperOrthant(double x, double y, double rho);
// P(X <= x, Y <= y) = BivariateNormalUpperOrthant(-x, -y, rho).
double BivariateNormalLowerOrthant(double x, double y, double rho);
// P(X <= x, Y <= y) for any rho, the degenerate forms at rho <= -1 and rho >= 1.
double BivariateNormalCdfRho(double x, double y, double rho);
// F = P(X <= x, Y <= y); dFdx, dFdy its partial derivatives; f the density (= dF/drho);
// Px, px, Py, py the normal distribution and density at x and at y.
void BivariateNormalCdfGrad(double x, double y, double rho, double& F, double& f, double& dFdx,
                            double& dFdy, double& Px, double& px, double& Py, double& py);
// F with its two partial derivatives and the density.
double BivariateNormalValue(double x, double y, double rho, double& dFdx, double& dFdy, double& f);
// P(X <= x, Y <= y) for means mx, my, variances vx, vy and covariance cxy; status 1 (and no
// value) unless vx > 0, vy > 0 and cxy^2 < vx vy.
double BivariateNormalCdfGeneral(double x, double y, double mx, double my, double vx, double cxy,
                                 double vy, int& status);
double BivariateNormalCdfCov(double x, double y, double vx, double cxy, double vy, int& status);
// The category thresholds of a bivariate ordered model around the observed pair of categories.
struct BivariateOrderedThresholdsRecord {
  double upper1 = 0.0;  // upper threshold of the first equation's observed category
  double lower1 = 0.0;  // its lower threshold (not used for category 0)
  double upper2 = 0.0;  // upper threshold of the second equation's category
  double lower2 = 0.0;  // its lower threshold
};

// Probability of the category pair (j1, j2) of a bivariate ordered model with categories
// 0..J1 and 0..J2 at indices a and b, between thresholds t. Any other combination leaves prob
// unchanged.
void BivariateRectangleProbability(double a, double b, double rho, int j1, int J1, int j2, int J2,
                                   const BivariateOrderedThresholdsRecord& t, double& prob);

}  // namespace tbk
