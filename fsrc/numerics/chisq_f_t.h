// Chi-squared, F and Student t distributions for the p-values every estimator prints and
// for the CALC and CREATE function libraries: the chi-squared upper tail, distribution
// function and density, the F upper tail, the t distribution function and density, and a
// stepping-search quantile for the normal, chi-squared, F and gamma distributions. No
// routine fails; out-of-range arguments give the fixed values stated with each.
#pragma once

namespace tbk {

// p := P(chi-squared_df > x), never below 1.0000000116860974e-07.
void ChiSquaredProbability(int df, double x, double& p);
// P(chi-squared_df <= x); 0 for x <= 0; a normal approximation for df > 1000.
double ChiSquaredCdf(double x, double df);
// The density; 0 for x <= 0 or df < 1; NormalPdf of the standardised value for df > 200.
double ChiSquaredDensity(double x, double df);
// p := P(F_{df1,df2} > x); 1 when x <= 0, df1 < 1 or df2 < 1.
void FTailProbability(double x, int df1, int df2, double& p);
// P(T <= t) with int(df) degrees of freedom; 0.5 when int(df) < 1.
double StudentTCdf(double t, double df);
// The density; 0 when int(df) < 3 or beyond ten standard deviations; NormalPdf for df > 100.
double StudentTDensity(double z, double df);
// x := the quantile of p for type 1 normal, 2 chi-squared(df1), 3 F(df1, df2), 4 gamma with
// the shape x holds on entry; x = 0 when p is outside (0, 1).
void InverseCdfBySearch(int df1, int df2, int type, double& x, double p);

}  // namespace tbk
