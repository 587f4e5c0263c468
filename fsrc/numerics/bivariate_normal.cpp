// Bivariate normal orthant, distribution function, derivatives and the rectangle
// probabilities of the bivariate ordered probit (see bivariate_normal.h). The orthant is
// Drezner and Wesolowsky's integral over the correlation as Genz modified it
// (BivariateNormalUpperErfc): double precision at a few exponentials a value, its nodes formed
// once for each correlation, so that a likelihood pays them once per evaluation.
#include "fsrc/numerics/bivariate_normal.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

double PhiAndDensity(double x, double& pdf) {
  double l0, l1;
  return NormalCdfPdfMills(x, pdf, l0, l1);
}

}  // namespace

double BivariateNormalUpperOrthant(double x, double y, double rho) {
  double p = BivariateNormalUpperErfc(x, y, rho);
  if (p <= 0.0) p = 1e-8;
  if (p >= 1.0) p = 0.999999999;
  return p;
}

double BivariateNormalLowerOrthant(double x, double y, double rho) {
  return BivariateNormalUpperOrthant(-x, -y, rho);
}

double BivariateNormalCdfRho(double x, double y, double rho) {
  if (rho <= -1.0) return std::max(0.0, NormalCdf(x) - NormalCdf(-y));
  if (rho >= 1.0) return NormalCdf(std::min(x, y));
  return BivariateNormalUpperOrthant(-x, -y, rho);
}

void BivariateNormalCdfGrad(double x, double y, double rho, double& F, double& f, double& dFdx,
                            double& dFdy, double& Px, double& px, double& Py, double& py) {
  const double r = std::sqrt(1.0 - rho * rho);
  Px = PhiAndDensity(x, px);
  Py = PhiAndDensity(y, py);
  F = BivariateNormalUpperOrthant(-x, -y, rho);
  double density;
  dFdx = px * PhiAndDensity((y - rho * x) / r, density);
  f = px * density / r;
  dFdy = py * NormalCdf((x - rho * y) / r);
}

double BivariateNormalValue(double x, double y, double rho, double& dFdx, double& dFdy, double& f) {
  double F, Px, px, Py, py;
  BivariateNormalCdfGrad(x, y, rho, F, f, dFdx, dFdy, Px, px, Py, py);
  return F;
}

double BivariateNormalCdfGeneral(double x, double y, double mx, double my, double vx, double cxy,
                                 double vy, int& status) {
  if (!(vx > 0.0 && vy > 0.0 && cxy * cxy < vx * vy)) {
    status = 1;
    return 0.0;
  }
  status = 0;
  return BivariateNormalUpperOrthant(-(x - mx) / std::sqrt(vx), -(y - my) / std::sqrt(vy),
                                     cxy / std::sqrt(vx * vy));
}

double BivariateNormalCdfCov(double x, double y, double vx, double cxy, double vy, int& status) {
  return BivariateNormalCdfGeneral(x, y, 0.0, 0.0, vx, cxy, vy, status);
}

void BivariateRectangleProbability(double a, double b, double rho, int j1, int J1, int j2, int J2,
                                   const BivariateOrderedThresholdsRecord& t, double& prob) {
  const double A = t.upper1 - a, B = t.lower1 - a, C = t.upper2 - b, D = t.lower2 - b;
  auto B2 = [rho](double u, double v) { return BivariateNormalCdfRho(u, v, rho); };
  // Category positions: 0 the bottom, 1 in between, 2 the top, -1 outside.
  auto where = [](int j, int top) {
    if (j == 0) return 0;
    if (j == top) return 2;
    return (j > 0 && j < top) ? 1 : -1;
  };
  const int w1 = where(j1, J1), w2 = where(j2, J2);
  if (w1 < 0 || w2 < 0) return;
  switch (w1 * 3 + w2) {
    case 0:
      prob = B2(A, C);
      break;
    case 3:
      prob = B2(A, C) - B2(B, C);
      break;
    case 6:
      prob = NormalCdf(C) - B2(B, C);
      break;
    case 1:
      prob = B2(A, C) - B2(A, D);
      break;
    case 2:
      prob = NormalCdf(A) - B2(A, D);
      break;
    case 4:
      prob = B2(A, C) - B2(B, C) - (B2(A, D) - B2(B, D));
      break;
    case 5:
      prob = NormalCdf(A) - NormalCdf(B) - (B2(A, D) - B2(B, D));
      break;
    case 7:
      prob = NormalCdf(C) - NormalCdf(D) - (B2(B, C) - B2(B, D));
      break;
    case 8:
      prob = B2(B, D) - NormalCdf(D) - NormalCdf(B) + 1.0;
      break;
  }
}

}  // namespace tbk
