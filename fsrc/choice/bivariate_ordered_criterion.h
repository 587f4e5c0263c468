// The likelihood of the bivariate ordered probit (ORDERED with two outcomes, its recursive
// semi-ordered form and PCOR), model code 38 of the shared optimiser.
//
// y1 in 0..J1 and y2 in 0..J2 are ordered outcomes of two probit equations whose
// disturbances are standard bivariate normal with correlation rho: y_j = k where
// T_j(k) < x_j'b_j + e_j <= T_j(k+1), with the thresholds T(0) = -inf (taken as -100),
// T(1) = 0, T(k+1) = mu(k) for k = 1..J-1, T(J+1) = +inf (+100). Parameters: b1 (K1), b2
// (K2), mu1(1..J1-1), mu2(1..J2-1), theta with rho = tanh(theta). F = -sum w ln P with P the
// rectangle probability of the observed pair (floored at 1e-20), its gradient, and with
// curvature the sum of the weighted outer products of the rows' scores. The first
// evaluation's log likelihood is kept as Log-L(0) (the sample's logl0 holds 1e10 until then).
//
// err: 142 when |rho| >= 1; 43 when a threshold is not positive or not above the one before;
// 137 when the sample is not filled.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kBivariateOrderedCriterionCode = 38;

struct BivariateOrderedSample {
  bool active = false;
  int K1 = 0;
  int K2 = 0;
  int J1 = 0;
  int J2 = 0;
  int N = 0;
  std::vector<int> y1;
  std::vector<int> y2;
  std::vector<double> w;
  std::vector<double> x;  // K1 + K2 per row
  double logl0 = 1e10;
  std::vector<double> logl;  // w ln P of each row at the last evaluation

  // The fit's restrictions (;Rst=, ;Cml:), set by the driver before its search; none: every
  // parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
  int NP() const { return K1 + K2 + (J1 - 1) + (J2 - 1) + 1; }
};

// Threshold T(k), k = 0 .. J+1, of an equation whose mu(1..J-1) start after position `at` of
// b: -100 below, 0, mu(1..J-1), +100 above.
double BivariateOrderedThreshold(const double* b, int at, int J, int k);

// Row o's ln P and (G given) G(1..NP), the score of ln P, at the full parameters b (1-based,
// theta last).
double BivariateOrderedRowTerms(const BivariateOrderedSample& s, const double* b, int o, double* G);

void ComputeBivariateOrderedProbitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                            CriterionOutput& out, BivariateOrderedSample& sample);

}  // namespace tbk
