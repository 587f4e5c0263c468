// Univariate distribution functions of the binary-choice, ordered, selection and frontier
// likelihoods: the standard normal (distribution function, density, inverse Mills ratios,
// two inverses), the logistic, complementary log-log, extreme-value and arctangent links,
// and a link selector by type.
//
// Every routine bounds its argument at fixed limits before evaluating, so a likelihood never
// sees 0, 1 or an overflow from here; the limits are part of the results (an argument beyond
// a limit gives exactly the value at the limit). Nothing here fails or keeps state.
#pragma once

#include <cmath>

namespace tbk {

// Upper bound of NormalCdf and NormalCdfPdfMills: the single-precision 7.9, widened.
inline constexpr double kNormalUpperLimit = 7.900000095367432;
inline constexpr double kNormalLowerLimit = -20.0;

// ---- normal distribution ----
// Phi(x) = erfc(-x/sqrt 2)/2 and the density phi(x), neither bounded: the closed forms the
// choice models' likelihoods and reports evaluate.
inline double UnboundedNormalCdf(double x) {
  return 0.5 * std::erfc(-x * 0.70710678118654752440);
}
inline double UnboundedNormalPdf(double x) {
  return 0.39894228040143267794 * std::exp(-0.5 * x * x);
}
// Phi(z) with z = x bounded to [-20, 7.900000095367432]; pdf, lambda0 = -pdf/(1-Phi) (the
// derivative of ln(1-Phi)) and lambda1 = pdf/Phi (the derivative of ln Phi), all at z.
double NormalCdfPdfMills(double x, double& pdf, double& lambda0, double& lambda1);
// Phi(z), z bounded as in NormalCdfPdfMills.
double NormalCdf(double x);
// The standard normal density with x bounded to [-10, 10].
double NormalPdf(double x);
// 0 below -10, 1 above 10, otherwise NormalCdf(x).
double NormalCdfBounded(double x);
// -x^2/2 - ln sqrt(2 pi), unbounded; and the same with x bounded to [-10, 10].
double LogStandardNormalDensity(double x);
double LogNormalDensityClamped(double x);
// phi(z)/Phi(-z) with z bounded to [-10, 10].
double NormalUpperMillsRatio(double x);
// z := Phi^-1(p) and its density, status 0, when 0 < p < 1; otherwise status 1 and z and
// pdf unchanged.
void InverseNormalCdf(double p, double& z, double& pdf, int& status);
// Phi^-1(p) from the library with no test of p.
double InverseNormalCdfRaw(double p);
// Phi^-1(p) by Newton steps on NormalCdfHighPrecision from the Odeh-Evans start; p in (0, 1).
double InverseNormalCdfRefined(double p);
double InverseNormalCdfNewtonEntry(double p);
// Phi(x) by Cody's rational Chebyshev approximation (lower tail, underflow to 0).
double NormalCdfHighPrecision(double x);

// ---- logistic and other links ----
// F = e^z/(1+e^z) with z bounded to [-15, 15]; pdf = F(1-F); dpdf = F(1-F)(1-2F).
double LogisticCdf(double x, double& pdf, double& dpdf);
// e^x/(1+e^x)^2, unbounded.
double LogisticDensity(double x);
// A logit index on the probit scale: a* = Phi^-1(F(a)) with F as LogisticCdf; slope := da*/da
// = F(1-F)/phi(a*).
double LogisticIndexOnNormalScale(double a, double& slope);
// 0 below -30, 1 above 30, otherwise e^x/(e^x+1).
double LogisticCdfBounded(double x);
// 0 below -15, 1 above 3, otherwise 1 - exp(-exp(x)).
double ComplementaryLogLogCdf(double x);
// 0 below -5, 1 above 15, otherwise exp(-exp(-x)).
double ExtremeValueCdf(double x);
// (2/pi) atan(exp(min(x, 15))).
double ArcTanLinkCdf(double x);
// Link by type: 1 normal, 2 logistic, 3 complementary log-log, 4 extreme value,
// 5 arctangent (the bounded forms above); any other type gives 0.
double LinkCdf(double x, int type);
// type 0: NormalCdfPdfMills (Phi and its density); any other type: the logistic with x
// bounded to [-150, 150].
double BinaryLinkCdfPdf(double x, double& pdf, int type);

}  // namespace tbk
