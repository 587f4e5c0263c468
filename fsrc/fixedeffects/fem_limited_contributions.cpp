#include "fsrc/fixedeffects/fem_limited_contributions.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/bivariate_normal.h"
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

void TruncatedNormalFrontierContribution(double theta, double lambda, double s, double mu,
                                         const double* w, int L, double y, double z,
                                         FemObservationTerms& t, bool effect_in_mean) {
  const int n = 2 + L;
  t.Ancillary(n);
  t.usable = true;
  // With e = s (theta y - z), S = sqrt(1 + lambda^2), a1 = lambda mu + e, A = mu - lambda e:
  // ln L = ln theta - ln Phi(S mu) + ln Phi(A) - a1^2/2 - ln sqrt(2 pi).
  const double S = std::sqrt(1.0 + lambda * lambda);
  const double e = s * (theta * y - z);
  const double a1 = lambda * mu + e;
  const double A = mu - lambda * e;
  double MA = 0.0, rA = 0.0, MB = 0.0, rB = 0.0;
  const double PA = PhiAndMills(A, MA, rA);
  const double PB = PhiAndMills(S * mu, MB, rB);
  t.L = theta * PA / std::max(PB, 1e-300) * std::exp(-0.5 * a1 * a1) * kInverseSqrtTwoPi;
  // Derivatives in e, mu and lambda.
  const double le = -lambda * MA - a1;
  const double lm = MA - S * MB - lambda * a1;
  const double ll = -MB * mu * lambda / S - MA * e - a1 * mu;
  const double lee = lambda * lambda * rA - 1.0;
  const double lem = -lambda * (rA + 1.0);
  const double lel = -MA + lambda * e * rA - mu;
  const double lmm = rA - S * S * rB - lambda * lambda;
  const double lml = -e * rA - lambda / S * MB - lambda * mu * rB - a1 - lambda * mu;
  const double lll =
      -(lambda * mu / S) * (lambda * mu / S) * rB - mu * MB / (S * S * S) + e * e * rA - mu * mu;
  // de/dz = -s, de/dtheta = s y; the ancillary parameters are theta, lambda and the
  // coefficients of the mean's variables w.
  const double ey = s * y;
  t.d1 = -s * le;
  t.d2 = lee;
  auto H = [&](int i, int j, double v) {
    t.hessian[static_cast<std::size_t>(i * n + j)] = v;
    t.hessian[static_cast<std::size_t>(j * n + i)] = v;
  };
  t.score[0] = 1.0 / theta + ey * le;
  t.score[1] = ll;
  t.cross[0] = -s * ey * lee;
  t.cross[1] = -s * lel;
  H(0, 0, -1.0 / (theta * theta) + ey * ey * lee);
  H(1, 0, ey * lel);
  H(1, 1, lll);
  for (int j = 0; j < L; ++j) {
    const int q = 2 + j;
    t.score[static_cast<std::size_t>(q)] = lm * w[j];
    t.cross[static_cast<std::size_t>(q)] = -s * lem * w[j];
    H(q, 0, ey * lem * w[j]);
    H(q, 1, lml * w[j]);
    for (int k = 0; k <= j; ++k) H(q, 2 + k, lmm * w[j] * w[k]);
  }
  t.effect_apart = effect_in_mean;
  if (!effect_in_mean) return;
  t.cross_a.assign(static_cast<std::size_t>(n), 0.0);
  t.e1 = lm;
  t.e2 = lmm;
  t.ez = -s * lem;
  t.cross_a[0] = ey * lem;
  t.cross_a[1] = lml;
  for (int j = 0; j < L; ++j) t.cross_a[static_cast<std::size_t>(2 + j)] = lmm * w[j];
}

void VarianceListFrontierContribution(double kappa, double s, double eta, const double* h, int L,
                                      double y, double z, FemObservationTerms& t) {
  const int n = L + 1;
  t.Ancillary(n);
  t.cross_a.assign(static_cast<std::size_t>(n), 0.0);
  t.usable = true;
  t.effect_apart = true;
  // With r = s (y - z), A = sigma^2 = e^eta + e^kappa and B = lambda/sigma: t = -r B and
  // ln L = ln 2 + ln Phi(t) - ln A/2 - r^2/(2A) - ln sqrt(2 pi). The derivatives in r, eta
  // (index 0) and kappa (index 1) through those of A and ln B.
  const double eu = std::exp(eta), ev = std::exp(kappa), A = eu + ev;
  const double B = std::sqrt(eu / ev / A);
  const double r = s * (y - z);
  const double tt = -r * B;
  double M = 0.0, rho = 0.0;
  const double P = PhiAndMills(tt, M, rho);
  t.L = 2.0 * P / std::sqrt(A) * std::exp(-0.5 * r * r / A) * kInverseSqrtTwoPi;
  const double Ap[2] = {eu, ev};
  const double lBp[2] = {0.5 * ev / A, -0.5 - 0.5 * ev / A};
  const double lBpq = 0.5 * eu * ev / (A * A);  // d2 ln B: -lBpq on the diagonal, +lBpq across
  double lp[2], lrp[2], lpq[2][2];
  for (int p = 0; p < 2; ++p) {
    const double tp = tt * lBp[p];
    lp[p] = M * tp - 0.5 * Ap[p] / A + r * r * Ap[p] / (2.0 * A * A);
    lrp[p] = -B * (rho * tp + M * lBp[p]) + r * Ap[p] / (A * A);
    for (int q = 0; q < 2; ++q) {
      const double tq = tt * lBp[q];
      const double App = p == q ? Ap[p] : 0.0;
      const double tpq = tt * (lBp[p] * lBp[q] + (p == q ? -lBpq : lBpq));
      lpq[p][q] = rho * tp * tq + M * tpq - 0.5 * (App / A - Ap[p] * Ap[q] / (A * A)) +
                  0.5 * r * r * (App / (A * A) - 2.0 * Ap[p] * Ap[q] / (A * A * A));
    }
  }
  const double lr = -M * B - r / A, lrr = rho * B * B - 1.0 / A;
  // dr/dz = -s; the effect and the coefficients delta of h enter eta, kappa is the last
  // ancillary parameter.
  t.d1 = -s * lr;
  t.d2 = lrr;
  t.e1 = lp[0];
  t.e2 = lpq[0][0];
  t.ez = -s * lrp[0];
  auto H = [&](int i, int j, double v) {
    t.hessian[static_cast<std::size_t>(i * n + j)] = v;
    t.hessian[static_cast<std::size_t>(j * n + i)] = v;
  };
  for (int j = 0; j < L; ++j) {
    const auto q = static_cast<std::size_t>(j);
    t.score[q] = lp[0] * h[j];
    t.cross[q] = -s * lrp[0] * h[j];
    t.cross_a[q] = lpq[0][0] * h[j];
    for (int k = 0; k <= j; ++k) H(j, k, lpq[0][0] * h[j] * h[k]);
    H(L, j, lpq[0][1] * h[j]);
  }
  t.score[static_cast<std::size_t>(L)] = lp[1];
  t.cross[static_cast<std::size_t>(L)] = -s * lrp[1];
  t.cross_a[static_cast<std::size_t>(L)] = lpq[0][1];
  H(L, L, lpq[1][1]);
}

void SelectionContribution(double theta, double r, double y, double h, double q, double z,
                           FemObservationTerms& t) {
  t.Ancillary(2);
  t.usable = true;
  // ln L = ln theta + ln phi(e) + ln Phi(q A); dA/dz = -r, dA/dtheta = r y, dA/dr = A_r.
  const double S = std::sqrt(1.0 + r * r);
  const double e = theta * y - z;
  const double A = h * S + r * e;
  double M = 0.0, dM = 0.0;
  const double P = PhiAndMills(q * A, M, dM);
  t.L = theta * std::exp(-0.5 * e * e) * kInverseSqrtTwoPi * P;
  const double Ar = h * r / S + e;
  t.d1 = e - q * M * r;
  t.d2 = r * r * dM - 1.0;
  t.score[0] = 1.0 / theta - y * t.d1;
  t.score[1] = q * M * Ar;
  t.cross[0] = -y * t.d2;
  t.cross[1] = -(q * M + r * dM * Ar);
  t.hessian[0] = -1.0 / (theta * theta) + y * y * t.d2;
  t.hessian[1] = -y * t.cross[1];
  t.hessian[2] = t.hessian[1];
  t.hessian[3] = q * M * h / (S * S * S) + dM * Ar * Ar;
}

void BivariateProbitContribution(double c, double y, double h, double q2, double z,
                                 FemObservationTerms& t) {
  t.Ancillary(1);
  t.usable = true;
  const double ec = std::exp(std::clamp(c, -40.0, 40.0));
  const double rho = (ec - 1.0) / (ec + 1.0);
  const double rho_c = 2.0 * ec / ((ec + 1.0) * (ec + 1.0));
  const double rho_cc = 2.0 * ec * (1.0 - ec) / ((ec + 1.0) * (ec + 1.0) * (ec + 1.0));
  const double q1 = y > 0.5 ? 1.0 : -1.0;
  const double w1 = q1 * std::clamp(z, -100.0, 100.0), w2 = q2 * h;
  const double rs = q1 * q2 * rho;
  double F = 0.0, f = 0.0, g1 = 0.0, g2 = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
  BivariateNormalCdfGrad(w1, w2, rs, F, f, g1, g2, Px, px, Py, py);
  F = std::max(F, 1e-300);
  t.L = F;
  const double gF = g1 / F, fF = f / F;
  t.d1 = q1 * gF;
  t.d2 = -(w1 * g1 + rs * f) / F - gF * gF;
  const double s = 1.0 / std::sqrt(1.0 - rs * rs);
  const double u1 = (w2 - rs * w1) * s;
  const double Q = (w1 * w1 - 2.0 * rs * w1 * w2 + w2 * w2) * s * s;
  const double d_w1_rs = fF * (rs * u1 * s - w1 - gF);
  const double d_rs_rs = fF * ((rs * (1.0 - Q) + w1 * w2) * s * s - fF);
  t.score[0] = q1 * q2 * rho_c * fF;
  t.cross[0] = q2 * rho_c * d_w1_rs;
  t.hessian[0] = rho_c * rho_c * d_rs_rs + q1 * q2 * rho_cc * fF;
}

void ExponentialFrontierContribution(double theta, double theta_u, double s, double y, double z,
                                     FemObservationTerms& t) {
  t.Ancillary(2);
  t.usable = true;
  // de/dz = -s, de/dtheta = s y; a = -(e + theta_u), M = phi(a)/Phi(a), dM = dM/da.
  const double e = s * (theta * y - z);
  const double a = -(e + theta_u);
  double M = 0.0, dM = 0.0;
  const double P = PhiAndMills(a, M, dM);
  t.L = std::exp(std::log(std::max(P, 1e-300)) + (0.5 * theta_u + e) * theta_u) * theta * theta_u;
  t.d1 = s * (M - theta_u);
  t.d2 = dM;
  t.score[0] = 1.0 / theta - y * t.d1;
  t.score[1] = 1.0 / theta_u - M + theta_u + e;
  t.cross[0] = -y * dM;
  t.cross[1] = -s * (1.0 + dM);
  t.hessian[0] = -1.0 / (theta * theta) + y * y * dM;
  t.hessian[1] = s * y * (1.0 + dM);
  t.hessian[2] = t.hessian[1];
  t.hessian[3] = 1.0 + dM - 1.0 / (theta_u * theta_u);
}

double ExponentialInefficiency(double eps, double sigma_v, double theta, double s) {
  // u | eps is N(mu, sigma_v^2) truncated at 0, mu = -s eps - theta sigma_v^2.
  if (!(sigma_v > 0.0)) return 0.0;
  const double mu = -s * eps - theta * sigma_v * sigma_v;
  double M = 0.0, dM = 0.0;
  PhiAndMills(mu / sigma_v, M, dM);
  return mu + sigma_v * M;
}

double TruncatedNormalInefficiency(double eps, double sigma, double lambda, double mu, double s) {
  // u | eps is N(mu*, sigma*^2) truncated at 0: mu* = (-s eps sigma_u^2 + mu sigma_v^2)/sigma^2,
  // sigma* = sigma_u sigma_v/sigma.
  const double l2 = lambda * lambda;
  const double sstar = sigma * lambda / (1.0 + l2);
  const double mstar = (-s * eps * l2 + mu) / (1.0 + l2);
  if (!(sstar > 0.0)) return std::max(mu, 0.0);
  double M = 0.0, dM = 0.0;
  PhiAndMills(mstar / sstar, M, dM);
  return mstar + sstar * M;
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
