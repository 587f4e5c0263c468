// The likelihoods of BIVARIATE PROBIT, TCOR, the probit with an endogenous treatment and
// INCIDENTAL, as criteria of the shared optimiser.
//
// Model code 8 (ComputeBivariateProbitCriterion): two binary outcomes with correlated normal
// disturbances, y_j = 1[x_j'b_j / exp(z_j'g_j) + e_j > 0], corr(e1, e2) = rho, in the general
// form, the sample-selection form (y1 seen only when y2 = 1), the partial-observability form
// (y2 seen only when y1 = 1) and the four-share form (each row holds the shares of the cells
// (0,0), (0,1), (1,0), (1,1) and counts once per cell with its share as weight). F is minus the
// weighted log likelihood; the last parameter is theta with rho = tanh(theta / 2), or rho itself
// while restrictions are in force. Curvature asked for: H is the sum of the weighted outer
// products of the observations' scores, and for a choice-based sample the exact Hessian of F in
// (b1, b2, rho) is left in the sample's analytic_hessian as well.
//
// Model code 10 (ComputeBivariateProbitCriterionB): the regression y = x'b + e observed only
// where a probit selection index z'a + u > 0 holds, corr(e, u) = rho, over the selected rows:
// ln L_i = -ln sigma - ln(2 pi)/2 - e^2/(2 sigma^2) + ln Phi(d) - ln Phi(z'a), with
// d = (z'a + rho e / sigma) / sqrt(1 - rho^2). Parameters (b, a, sigma, rho), no transformation.
//
// Both sum the rows in fixed blocks on the worker pool (the same sums for any thread count).
// err: 142 when rho leaves (-1, 1), 141 when sigma <= 0 (code 10), 137 when the sample is not
// filled.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kBivariateProbitCriterionCode = 8;
inline constexpr int kIncidentalTruncationCriterionCode = 10;

// The rows a bivariate probit or incidental truncation model is estimated from, filled by the
// driver. Each row holds K1 + K2 + H1 + H2 values: equation 1's regressors, equation 2's, the
// variance variables of equation 1 and of equation 2.
struct BivariateProbitSample {
  bool active = false;
  int K1 = 0;
  int K2 = 0;
  int H1 = 0;
  int H2 = 0;
  int N = 0;
  bool selection = false;     // code 8: y1 observed only when y2 = 1
  bool partial = false;       // code 8: y2 observed only when y1 = 1
  bool shares = false;        // code 8: four cell shares per row
  bool choice_based = false;  // code 8: the exact Hessian with curvature
  bool transformed = true;    // code 8: the last parameter is theta (no restrictions in force)
  std::vector<double> y1;     // outcomes (code 10: y1 is the regression's y)
  std::vector<double> y2;
  std::vector<double> w;      // weight times its scale
  std::vector<double> share;  // four per row, with shares
  std::vector<double> x;      // Width() per row
  // Left by the last evaluation with curvature of a choice-based sample: the packed exact
  // Hessian of F over the free parameters (rho itself in the last place, before any mapping).
  std::vector<double> analytic_hessian;
  // The fit's restrictions (;Rst=, ;Cml:), set by the driver before its search; none: every
  // parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }

  int Width() const { return K1 + K2 + H1 + H2; }
};

// The number of parameters of the two codes.
inline int BivariateProbitParameters(const BivariateProbitSample& s) {
  return s.Width() + 1;
}
inline int IncidentalTruncationParameters(const BivariateProbitSample& s) {
  return s.K1 + s.K2 + 2;
}

// rho of the code-8 parameter vector's last element.
double BivariateProbitRho(double last, bool transformed);

// One row of code 8 at the full parameters b (1-based) and rho: ell = the row's log likelihood
// (the share-weighted sum over the four cells in the share form, unweighted by w otherwise),
// G(1..n) the row's score in (b1, b2, g1, g2, rho). False when a probability is 0.
bool BivariateProbitRowTerms(const BivariateProbitSample& s, const double* b, double rho, int row,
                             double& ell, double* G);

// One row of code 10 at b (1-based): ell and G(1..n), the score of ln L_i.
void IncidentalTruncationRowTerms(const BivariateProbitSample& s, const double* b, int row,
                                  double& ell, double* G);

void ComputeBivariateProbitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                     CriterionOutput& out, BivariateProbitSample& sample);
void ComputeBivariateProbitCriterionB(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, BivariateProbitSample& sample);

}  // namespace tbk
