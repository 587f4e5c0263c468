#include "fsrc/fixedeffects/fem_limited_contributions.h"

#include <cmath>

#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// The normal density's factor in full (the shared density routine carries eight digits).
constexpr double kInverseSqrtTwoPi = 0.3989422804014327;

// Phi(u) and the inverse Mills ratio M = phi(u)/Phi(u) with its derivative -M(M + u).
double PhiAndMills(double u, double& M, double& dM) {
  double pdf = 0.0, m0 = 0.0, m1 = 0.0;
  const double P = NormalCdfPdfMills(u, pdf, m0, m1);
  M = m1;
  dM = -M * (M + u);
  return P;
}

}  // namespace

void TobitContribution(double theta, double y, double c, double z, FemObservationTerms& t) {
  t.Ancillary(1);
  t.usable = true;
  if (y <= c + kFemLimitTolerance) {
    // ln L = ln Phi(a), a = theta c - z.
    const double a = theta * c - z;
    double M = 0.0, dM = 0.0;
    t.L = PhiAndMills(a, M, dM);
    t.d1 = -M;
    t.d2 = dM;
    t.score[0] = M * c;
    t.cross[0] = -dM * c;
    t.hessian[0] = dM * c * c;
    return;
  }
  // ln L = ln theta + ln phi(r), r = theta y - z.
  const double r = theta * y - z;
  t.L = theta * std::exp(-0.5 * r * r) * kInverseSqrtTwoPi;
  t.d1 = r;
  t.d2 = -1.0;
  t.score[0] = 1.0 / theta - r * y;
  t.cross[0] = y;
  t.hessian[0] = -1.0 / (theta * theta) - y * y;
}

void TruncatedContribution(double theta, double y, double c, double z, FemObservationTerms& t) {
  t.Ancillary(1);
  t.usable = y > c + kFemLimitTolerance;
  if (!t.usable) return;
  // ln L = ln theta + ln phi(r) - ln Phi(a), r = theta y - z, a = z - theta c.
  const double r = theta * y - z;
  const double a = z - theta * c;
  double M = 0.0, dM = 0.0;
  const double P = PhiAndMills(a, M, dM);
  t.L = theta * std::exp(-0.5 * r * r) * kInverseSqrtTwoPi / P;
  t.d1 = r - M;
  t.d2 = -1.0 - dM;
  t.score[0] = 1.0 / theta - r * y + M * c;
  t.cross[0] = y + dM * c;
  t.hessian[0] = -1.0 / (theta * theta) - y * y - dM * c * c;
}

void HalfNormalFrontierContribution(double theta, double lambda, double s, double y, double z,
                                    FemObservationTerms& t) {
  t.Ancillary(2);
  t.usable = true;
  // ln L = ln 2 + ln theta + ln phi(e) + ln Phi(u), e = theta y - z, u = -s lambda e.
  const double e = theta * y - z;
  const double u = -s * lambda * e;
  double M = 0.0, dM = 0.0;
  const double P = PhiAndMills(u, M, dM);
  t.L = 2.0 * theta * std::exp(-0.5 * e * e) * kInverseSqrtTwoPi * P;
  // de/dz = -1, du/dz = s lambda; de/dtheta = y, du/dtheta = -s lambda y; du/dlambda = -s e.
  t.d1 = e + s * lambda * M;
  t.d2 = -1.0 + lambda * lambda * dM;
  t.score[0] = 1.0 / theta - y * t.d1;
  t.score[1] = -s * e * M;
  t.cross[0] = -y * t.d2;
  t.cross[1] = s * M - lambda * e * dM;
  t.hessian[0] = -1.0 / (theta * theta) + y * y * t.d2;
  t.hessian[1] = -y * t.cross[1];
  t.hessian[2] = t.hessian[1];
  t.hessian[3] = e * e * dM;
}

double HalfNormalInefficiency(double eps, double sigma, double lambda, double s) {
  // u | eps is N(mu*, sigma*^2) truncated at 0: mu* = -s eps lambda^2/(1 + lambda^2) ... on
  // the scale sigma* = sigma lambda/(1 + lambda^2).
  const double l2 = lambda * lambda;
  const double sstar = sigma * lambda / (1.0 + l2);
  const double mstar = -s * eps * l2 / (1.0 + l2);
  if (!(sstar > 0.0)) return 0.0;
  const double q = mstar / sstar;
  double M = 0.0, dM = 0.0;
  PhiAndMills(q, M, dM);
  return mstar + sstar * M;
}

}  // namespace tbk
