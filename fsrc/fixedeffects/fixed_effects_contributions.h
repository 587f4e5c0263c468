// The per-observation terms of the fixed-effects estimator's likelihoods: for one observation
// at the index z (group effect plus b'x), its likelihood L, d1 = d ln L/dz and d2 = d2 ln L/dz2,
// and for the models with ancillary parameters (the thresholds of the ordered model, the
// precision of the grouped-data model) the score, the cross-derivatives with z and the
// second derivatives of those parameters. Nothing here keeps state or reads an engine record.
#pragma once

#include <vector>

namespace tbk {

// Model-type codes of the fixed-effects estimator (NonlinearModelType as the drivers set it).
inline constexpr int kFemProbit = 0;
inline constexpr int kFemLogit = 1;
inline constexpr int kFemCloglog = 4;
inline constexpr int kFemGompit = 8;
inline constexpr int kFemOrdered = 16;
inline constexpr int kFemOrderedAlike = 38;
inline constexpr int kFemGrouped = 19;
inline constexpr int kFemArctangent = 37;
inline constexpr int kFemPoisson = 2;
inline constexpr int kFemNegbin = 10;
inline constexpr int kFemWeibullSurvival = 11;
inline constexpr int kFemLognormalSurvival = 13;
inline constexpr int kFemLoglogisticSurvival = 14;
inline constexpr int kFemExponentialSurvival = 110;
inline constexpr int kFemExponential = 5;
inline constexpr int kFemGamma = 9;
inline constexpr int kFemWeibull = 20;
inline constexpr int kFemPower = 31;
inline constexpr int kFemGeometric = 32;
inline constexpr int kFemRayleigh = 35;
inline constexpr int kFemInverseGaussian = 12;

// One observation's terms. For the ancillary parameters (m = 0 .. count - 1 of them):
// score[m] = d ln L/d theta_m, cross[m] = d2 ln L/dz d theta_m, and hessian[m * count + m'] =
// d2 ln L/d theta_m d theta_m'.
struct FemObservationTerms {
  double L = 0.0;
  double d1 = 0.0;
  double d2 = 0.0;
  bool usable = true;
  std::vector<double> score, cross, hessian;
  // A model whose group effect a enters another index than z (the variance-list frontier's log
  // variance of u) sets effect_apart and e1 = d ln L/da, e2 = d2 ln L/da2, ez = d2 ln L/dz da
  // and cross_a[m] = d2 ln L/da d theta_m.
  bool effect_apart = false;
  double e1 = 0.0, e2 = 0.0, ez = 0.0;
  std::vector<double> cross_a;
  void Ancillary(int count);
};

// Binary responses (probit 0, logit 1, complementary log-log 4, gompit 8, arctangent 37); y a
// 0/1 outcome, or a proportion in the fractional form.
void BinaryContribution(int type, bool fractional, double y, double z, FemObservationTerms& t);

// The ordered model: category j = int(y) of 0..J, thresholds mu[1..J-1] (mu[0] = 0 is fixed and
// mu has J entries), form 0 normal, 1 logistic, 2 Weibull, 3 arctangent, 5 and above Gompertz.
// The ancillary parameters are mu_1..mu_(J-1) (t.score etc. sized J - 1).
void OrderedContribution(int form, int J, const double* mu, double y, double z,
                         FemObservationTerms& t);

// The distribution function of the ordered forms at u, its density and the density's slope.
void OrderedLinkValues(int form, double u, double& F, double& f, double& df);

// Grouped data: category j = int(y) of 1..C with limits c[1..C+1] (c[1] and c[C+1] unused:
// the lowest and highest cells are open), theta the precision 1/sigma (one ancillary
// parameter). An observation whose cell has no probability is unusable.
void GroupedContribution(int C, const double* c, double theta, double y, double z,
                         FemObservationTerms& t);

// The negative binomial's theta the iterations accept: (0.025, 60], 60 itself included.
bool NegbinDispersionInRange(double theta);

// Counts: the Poisson (type 2) at lambda = exp(z), and the negative binomial (type 10) with
// Var[y] = lambda + lambda^2/theta, whose one ancillary parameter is theta. zero_truncated:
// the Poisson of a positive count, its probability divided by 1 - exp(-lambda).
void CountContribution(int type, double theta, double y, double z, FemObservationTerms& t,
                       bool zero_truncated = false);

// The loglinear regressions of a positive y on lambda = exp(z), a rate: exponential (5; the
// Rayleigh model, 35, is the exponential one of y^2/2), gamma (9) and Weibull (20) with the
// shape P as their one ancillary parameter, the power function (31, density (1 + e^z) y^(e^z)
// on (0, 1]), the geometric count (32, success probability 1/(1 + lambda)) and the inverse
// Gaussian (12, density P (2 pi y^3)^(-1/2) exp(-(lambda y - P)^2/(2y)), mean P/lambda).
void LoglinearContribution(int type, double P, double y, double z, FemObservationTerms& t);

// The loglinear survival forms of a log duration y with failure indicator d (1 failed, 0
// censored): w = theta y - z is the standardized residual of an extreme-value (Weibull 11,
// exponential 110), normal (13) or logistic (14) disturbance, theta = 1/sigma the one ancillary
// parameter (none for the exponential form, where theta is 1).
void SurvivalContribution(int type, double theta, double y, double d, double z,
                          FemObservationTerms& t);

}  // namespace tbk
