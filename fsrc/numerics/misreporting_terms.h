// The probability of one reported category of the self-assessed-health model with
// misreporting: five reported categories 0..4, a true category from an ordered probit with
// index a1 and cut points 0 < mu1 < mu2 < mu3, a truthful-reporting probit with index a2 and a
// direction probit with index a3; a respondent who does not report truthfully (1 - Phi(a2))
// reports 2 (Phi(-a3)) or 3. The independent form:
//
//   y = 0   Phi(a2) Phi(-a1)
//   y = 1   Phi(a2) [Phi(mu1 - a1) - Phi(-a1)]
//   y = 2   Phi(a2) [Phi(mu2 - a1) - Phi(mu1 - a1)] + (1 - Phi(a2)) Phi(-a3)
//   y = 3   Phi(a2) [Phi(mu3 - a1) - Phi(mu2 - a1)] + (1 - Phi(a2)) (1 - Phi(-a3))
//   y = 4   Phi(a2) Phi(a1 - mu3)
//
// and the correlated form, where the outcome and reporting disturbances correlate (r1) and so
// do the reporting and direction ones (r2), with Phi2 the bivariate normal distribution:
//
//   y = 0   Phi2(a2, -a1; -r1)
//   y = 1   Phi2(a2, mu1 - a1; -r1) - Phi2(a2, -a1; -r1)
//   y = 2   Phi2(a2, mu2 - a1; -r1) - Phi2(a2, mu1 - a1; -r1) + Phi2(-a2, -a3; r2)
//   y = 3   Phi2(a2, mu3 - a1; -r1) - Phi2(a2, mu2 - a1; -r1) + Phi2(-a2, a3; -r2)
//   y = 4   Phi2(a2, a1 - mu3; r1)
//
// Parameters b (1-based): the N1, N2, N3 coefficients of the three equations, mu1..mu3, r1,
// r2 (the correlations themselves), the constants c1..c3. The row x (0-based) holds the N1,
// N2 and N3 regressor values. Each index a_e = x_e'b_e + c_e is clipped to [-5, 5] (a clipped
// index has no slope). P is floored at 1e-9 and every derivative is divided by the floored P.
#pragma once

namespace tbk {

// The sizes of the three equations' regressor lists.
struct TwoIndexCounts {
  int N1 = 0;
  int N2 = 0;
  int N3 = 0;
};

// The selector word value that asks for the posterior misreporting share.
inline constexpr int kPosteriorMisreportingShare = 6;

struct TwoIndexTerm {
  double lnP = 0.0;
  double P = 0.0;
  // d ln P / d a1, a2, a3, mu1, mu2, mu3, r1, r2 at [1..8] (r1, r2 are 0 in the independent
  // form); [0] unused.
  double dlnP[9] = {};
  double report = 0.0;          // Phi(a2), the probability of a truthful report
  double truthful = 0.0;        // the truthful part of P (y = 2, 3: of the two parts)
  double misreport = 0.0;       // the misreported part of P (y = 2, 3; else 0)
  double truthful_share = 0.0;  // their shares of P
  double misreport_share = 0.0;
  double posterior = 0.0;  // selector 6: the posterior misreporting share of categories 2, 3
};

// The correlations are estimated on the whole line: r = (e - 1)/(e + 1) = tanh(t/2), e = exp(t)
// (t bounded to +-300), with slope = d r / d t = 2e/(1 + e)^2. Every caller of the terms that
// estimates t uses this one transform.
double MisreportingCorrelation(double t, double& slope);

// The independent form. status := 0.
void EvaluateTwoIndexNormalTerm(const double* b, const double* x, int y, int& status,
                                const TwoIndexCounts& counts, int selector, TwoIndexTerm& out);
// The correlated form. status := 0.
void EvaluateTwoIndexBivariateNormalTerm(const double* b, const double* x, int y, int& status,
                                         const TwoIndexCounts& counts, int selector,
                                         TwoIndexTerm& out);

}  // namespace tbk
