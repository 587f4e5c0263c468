// The two-equation probit forms of the random-parameters models (see
// random_parameters_bivariate.h).
#include "fsrc/mixed/random_parameters_bivariate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Supplies the two-equation probit forms with their start values, their period log density with
// its derivatives, and the conversion and labelling of their results. The correlation is held as
// an unbounded t in the last parameter: BivariateProbitStartValues puts it on that scale,
// BivariateProbitPeriod maps it back at each evaluation, and ReportBivariateProbitRho replaces it
// by rho once estimation is over. The period density reduces the observed outcomes to signs on the
// indices, so that one orthant probability serves the different cases.
constexpr double kCellFloor = 1e-10;
// tanh rounds to exactly 1 for large t. This bound keeps 1 - r * r near 2e-8 at the least, so the
// divisions by s in Orthant stay finite.
constexpr double kRhoBound = 0.99999999;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRootHalf = 0.7071067811865476;
constexpr double kInverseRootTwoPi = 0.3989422804014327;
constexpr int kComposedSlot = 800;
constexpr int kTailSlot = 999;

// Phi(z) and phi(z) to full precision.
double Cdf(double z) {
  // erfc keeps the small lower tail accurate, where 1 - erf would cancel to zero.
  return 0.5 * std::erfc(-z * kRootHalf);
}
double Pdf(double z) {
  return kInverseRootTwoPi * std::exp(-0.5 * z * z);
}

// P(X <= x, Y <= y) for correlation r, its derivatives by x, y and r.
double Orthant(double x, double y, double r, double& dx, double& dy, double& dr) {
  const double s = std::sqrt(1.0 - r * r);
  // Negating both limits turns the upper orthant into the lower one, and the correlation keeps its
  // sign because both variables flip.
  const double P = BivariateNormalUpper(-x, -y, r);
  // The density at x times the chance that Y stays below y given X = x, Y then being normal with
  // mean r x and standard deviation s. At x = y = r = 0 this is 0.3989 * 0.5 = 0.1995.
  dx = Pdf(x) * Cdf((y - r * x) / s);
  dy = Pdf(y) * Cdf((x - r * y) / s);
  // The derivative by the correlation is the bivariate normal density at (x, y), 0.159 when all
  // three are 0.
  dr = std::exp(-(x * x - 2.0 * r * x * y + y * y) / (2.0 * s * s)) / (kTwoPi * s);
  return P;
}

// ln of a probability P floored at 1e-10 (the derivatives vanish on the floor).
double FlooredLog(double P, double& d1, double& d2, double& dr) {
  // A NaN fails this comparison too and ends on the floor with zero derivatives.
  if (P > kCellFloor) return std::log(P);
  d1 = d2 = dr = 0.0;
  return std::log(kCellFloor);
}

// The outcome as the bivariate probit reads it: its integer part, 0 or not.
bool IsOne(double y) {
  return std::trunc(y) != 0.0;
}

}  // namespace

bool IsBivariateProbitDensity(PeriodDensity density) {
  return density == PeriodDensity::kBivariateProbit ||
         density == PeriodDensity::kBivariateSelection ||
         density == PeriodDensity::kPartialObservability;
}

bool BivariateProbitDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form) {
  const BaseTypeSwitches& s = M.sw;
  // The first switch set wins, and form is left untouched when none is.
  if (s.bivariate)
    form.density = PeriodDensity::kBivariateProbit;
  else if (s.bivariate_selection)
    form.density = PeriodDensity::kBivariateSelection;
  else if (s.partial_observability)
    form.density = PeriodDensity::kPartialObservability;
  else
    return false;
  return true;
}

double BivariateProbitRho(double t) {
  // tanh(t / 2) equals (e^t - 1) / (e^t + 1) without forming e^t, which would overflow for large
  // t.
  return std::clamp(std::tanh(0.5 * t), -kRhoBound, kRhoBound);
}

double BivariateProbitPeriod(PeriodDensity density, double y1, double y2, double a1, double a2,
                             double t, double& d1, double& d2, double& dt) {
  const double rho = BivariateProbitRho(t);
  // The chain factor from rho to t, 0.5 at t = 0.
  const double drho = 0.5 * (1.0 - rho * rho);
  d1 = d2 = dt = 0.0;
  double P = 0.0, g1 = 0.0, g2 = 0.0, gr = 0.0;
  if (density == PeriodDensity::kPartialObservability) {
    // Only y = y1 y2 is seen: P(y = 1) = Phi2(a1, a2, rho).
    const double F = Orthant(a1, a2, rho, g1, g2, gr);
    // An observed 0 has probability 1 - F, so the derivatives of F only change sign.
    const double m = IsOne(y1) ? 1.0 : -1.0;
    P = IsOne(y1) ? F : 1.0 - F;
    g1 *= m;
    g2 *= m;
    gr *= m;
  } else if (density == PeriodDensity::kBivariateSelection && !IsOne(y2)) {
    // y1 unseen: Phi(-a2).
    P = Cdf(-a2);
    // g1 and gr stay 0, so such a period tells nothing about the first equation or rho.
    g2 = -Pdf(a2);
  } else {
    const double q1 = IsOne(y1) ? 1.0 : -1.0;
    const double q2 = IsOne(y2) ? 1.0 : -1.0;
    // A zero outcome flips its index, and the correlation flips when just one does: y1 = 1, y2 = 0
    // gives Phi2(a1, -a2, -rho). The derivatives come back for the signed arguments, hence the
    // same signs again below.
    P = Orthant(q1 * a1, q2 * a2, q1 * q2 * rho, g1, g2, gr);
    g1 *= q1;
    g2 *= q2;
    gr *= q1 * q2;
  }
  const double lnP = FlooredLog(P, g1, g2, gr);
  // P can be 0 here, so the divisions must be skipped on the floor, leaving the zeros set at the
  // top.
  if (P > kCellFloor) {
    d1 = g1 / P;
    d2 = g2 / P;
    dt = gr / P * drho;
  }
  return lnP;
}

bool EquationChoiceStart(const RandomParametersModelRecord& M, int KX, int e, int y, int kind,
                         Vec& b, double& logL0) {
  // The equation's variables and their places in b.
  std::vector<int> list(1, 0), at(1, 0);
  for (int k = 1; k <= KX; ++k)
    if (M.equation[Z(k - 1)] == e) {
      // Both vectors carry a dummy element 0 to keep them 1-based, and at remembers where each
      // estimate belongs in the full vector.
      list.push_back(M.regressors[Z(k - 1)]);
      at.push_back(k);
    }
  const int n = static_cast<int>(list.size()) - 1;
  const std::size_t room = Z(n + 1);
  Vec be(room, 0.0), V(room * room + 1, 0.0), g(room, 0.0), step(room, 0.0), xbar(room, 0.0);
  double ybar = 0.0, logL = 0.0, restricted = 0.0;
  FitStartValueModel(y, list.data(), n, be.data(), V.data(), g.data(), step.data(), xbar.data(),
                     ybar, logL, restricted, kind);
  // kind went in as the model to fit and is read here as the status of the fit, nonzero meaning
  // failure.
  if (kind != 0)
    return RefuseWithText(kStartFitFailed, "Unsuccessful initial estimation to get start values.");
  logL0 += logL;
  for (int k = 1; k <= n; ++k) b[Z(at[Z(k)])] = be[Z(k)];
  return true;
}

bool BivariateProbitStartValues(const RandomParametersModelRecord& M,
                                const RandomParametersSample& S, Vec& b, int& K0, double& logL0) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, K = Y.K;
  logL0 = 0.0;
  const bool partial = S.form.density == PeriodDensity::kPartialObservability;
  for (int e = 1; e <= 2; ++e) {
    const int y = e == 1 || partial ? M.dependent : M.second_dependent;
    if (!EquationChoiceStart(M, KX, e, y, kStartProbit, b, logL0)) return false;
  }
  // Still rho itself at this point, because given start values may replace it before the
  // conversion to t below.
  b[Z(K)] = 0.0;
  K0 = KX + 1;
  // ;Start= gives every parameter, rho itself last.
  if (!ReadGivenStartVector(K, b)) return false;
  int err = 0;
  const double rho = b[Z(K)];
  // Written as a negation so that a NaN is refused as well. It must precede the logarithm, which
  // is infinite or undefined from 1 on.
  if (!(std::fabs(rho) < 1.0)) {
    ReportErrorText(kRhoStart, "Starting value for RHO must be in (-1,1).", err);
    return false;
  }
  // The inverse of BivariateProbitRho: rho = 0.5 gives ln 3 = 1.0986, and tanh(0.5493) returns
  // 0.5.
  b[Z(K)] = std::log((1.0 + rho) / (1.0 - rho));
  return true;
}

void ReportBivariateProbitRho(int K, Vec& b, Vec& V, int at) {
  const int p = at > 0 ? at : K;
  // Taken while b still holds t, since the assignment to b below overwrites it.
  const double e = std::exp(b[Z(p)]);
  const double d = 2.0 * e / ((1.0 + e) * (1.0 + e));
  b[Z(p)] = BivariateProbitRho(b[Z(p)]);
  const Mat1<double> v(V, K, K);
  for (int j = 1; j <= K; ++j) {
    // At j = p both statements hit the diagonal element, which gives the variance its factor d *
    // d.
    v(p, j) *= d;
    v(j, p) *= d;
  }
}

int BivariateProbitLabelEnd(const RandomParametersLayout& Y) {
  return kComposedSlot + Y.KX + Y.NRP;
}

void BivariateProbitLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const auto composed = [&](int row, int regressor) {
    const std::string name = TrimmedVariableName(M.regressors[Z(regressor - 1)]);
    // A long name is cut to leave room for the suffix: INCOME2 in equation 1 becomes INCOME_1.
    const std::string text = name.substr(0, std::min<std::size_t>(6, name.size())) + "_" +
                             std::to_string(M.equation[Z(regressor - 1)]);
    r.codes[Z(row)] = kComposedSlot + row;
    r.label_slots.push_back({kComposedSlot + row, text});
  };
  for (int i = 1; i <= Y.KX; ++i) composed(i, i);
  // A scale has no regressor of its own, so it borrows the name and equation of its parameter's
  // mean.
  for (int k = 1; k <= Y.NRP; ++k) composed(Y.Scale(k), Y.Mean(k));
  r.codes[Z(Y.K)] = kTailSlot;
  r.label_slots.push_back({kTailSlot, "Rho(1,2)"});
  r.blocks.push_back({Y.K, 9, "Unconditional cross equation correlation"});
}

}  // namespace tbk
