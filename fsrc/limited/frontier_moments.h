// The "true fixed effects" stochastic frontier y(i,t) = a(i) + x(i,t)'b + v(i,t) - S u(i,t)
// (v normal, u half normal; S = +1 production, -1 cost) on panel data by the method of
// moments, without iterations: the within regression gives b and the a(i) (its covariance
// clustered by group), the second and third moments of the within residuals give sigma(u) and
// sigma(v), and the delta method their standard errors. Prints its own box and table, stores
// B and VARB (b, sigma(u), lambda), the matrix ALPHAFE, the scalars, and fills the variables
// ;Eff= (E[u|e]), ;Techeff=/;Costeff= (exp(-E[u|e])) and ;Res= (y - x'b - a(i)); ;List prints
// the efficiencies by unit and period.
#pragma once

#include <vector>

namespace tbk {

struct FrontierOptionsRecord;

// The model's variable list gives y and the regressors (ONE is dropped); the panel set-up
// the groups; keys: the command's (the names of the efficiency variables). err := 0 after
// success, 1 after a reported error (461 with its text).
void EstimateTrueFixedEffectsFrontier(const FrontierOptionsRecord& keys, double S, int& err);

// The moment estimates from the within residuals' sums over N observations in G groups of
// average size Tbar: s2 = sum e^2, s3 = sum e^3, s4.. s6 likewise. The delta-method variances
// (var_su, var_sv, cov) are those of sigma(u) and sigma(v). ok is false when m3 >= 0, Tbar <=
// 2 or sigma(v)^2 <= 0 (which names the failure).
struct FrontierMomentEstimates {
  double m2 = 0.0, m3 = 0.0, su = 0.0, sv = 0.0, lambda = 0.0, sigma = 0.0, gamma = 0.0;
  double var_su = 0.0, var_sv = 0.0, cov = 0.0, var_lambda = 0.0;
  int failure = 0;  // 0, 1 wrong skewness, 2 sigma(v)^2 not positive, 3 groups too small
};
FrontierMomentEstimates FrontierMoments(double s2, double s3, double s4, double s5, double s6,
                                        int N, int G, double Tbar);

}  // namespace tbk
