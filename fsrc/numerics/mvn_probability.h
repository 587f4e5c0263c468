// Multivariate normal rectangle probabilities by deterministic-accuracy integration, the
// multivariate normal density and the integrator's own normal and bivariate normal
// functions. The integrator, MVNDST, follows Genz's method: the variables are reordered
// (the least likely first) while the Cholesky factor of the correlation matrix is formed,
// the probability becomes an integral over the unit cube by conditioning, and that integral
// is computed by randomly shifted quasi-random rules, enlarged until the error estimate
// meets the fixed accuracy or the point budget is spent. CALC (GNZ, GNB, GNP, GNN, GNI),
// CREATE (MVD) and the MATRIX language reach it through the wrappers below; the simulated
// (GHK) probabilities of the estimators are in ghk.h.
//
// Arrays are base pointers (p[1] first). A rectangle has lower and upper limits and one
// limit kind per dimension: -1 both infinite, 0 (-inf, upper], 1 [lower, inf), 2 both
// finite. Correlations: the strict lower triangle by rows, (i, j), j < i, at
// (i-1)(i-2)/2 + j.
#pragma once

#include <cstdint>

namespace tbk {

// The integrator's lasting state: the uniform generator of its random shifts (L'Ecuyer's
// 1996 combined multiple recursive generator, started from its published state and never
// reseeded, not by the engine's seed and not by RESET) and the error estimate of its last
// call. The integrator keeps its own; MvndstState() reads it.
struct MvndstStateRecord {
  std::int64_t x10 = 15485857, x11 = 17329489, x12 = 36312197;
  std::int64_t x20 = 55911127, x21 = 75906931, x22 = 96210113;
  double lastError = 0.0;
};

// The integrator's state as it stands: the generator and the error estimate of its last call
// (MVNDST, or the report that ran it).
const MvndstStateRecord& MvndstState();

// Accuracy settings of the integrator, fixed.
inline constexpr double kMvndstAbsoluteError = 5e-5;
inline constexpr double kMvndstRelativeError = 0.0;
inline constexpr int kMvndstMaxDimension = 500;
// Point budget: 1000 N^3 integrand evaluations.
std::int64_t MvndstPointBudget(int n);

// value := P(lower < X < upper) for X standard normal with the given correlations.
// inform 0: the error estimate met the accuracy; 1: the budget was spent first; 2: n
// outside 1..500 (value 0).
void MVNDST(int n, const double* lower, const double* upper, const int* infin, const double* correl,
            double& value, int& inform);

// prob := P(a < X < b) for X ~ N(0, V), V packed n x n. With grad != 0, b(n+1..2n) receives
// the derivatives with respect to b(1..n) (central differences). inform 1: rejected (a
// variance <= 0 or b(i) <= a(i)), prob 0; 2: the integrator reported 2; else 0.
void PrepareMultivariateNormalLimits(int n, const double* a, double* b, const double* V,
                                     int& inform, double& prob, int grad);

// density := the N(0, V) density at x; V packed with room for n(n+1) doubles (its first
// half is left unchanged); y := -V^-1 x. status 1 (density 0) when n <= 0 or V is not
// positive definite; an exponent beyond +-30 gives density 0 with status 0.
void MultivariateNormalDensity(const double* x, double* V, double* y, int n, double& density,
                               int& status);

// Phi(z) by Schonfelder's Chebyshev expansion (0 below -100 sqrt 2, 1 above its mirror).
double NormalCdfSeries(double z);
// Phi^-1(p) by Wichura's algorithm AS 241 (PPND16).
double NormalQuantileAs241(double p);
// P(X > h, Y > k) for correlation r (Drezner-Wesolowsky as modified by Genz).
double BivariateNormalUpper(double h, double k, double r);
// The same integral with Phi from the C library's erfc instead of the series above: the same
// accuracy at a fraction of the cost (the orthant of bivariate_normal.h).
double BivariateNormalUpperErfc(double h, double k, double r);
// Probability of a bivariate rectangle (limits and kinds of two dimensions).
double BivariateNormalRectangle(const double* lower, const double* upper, const int* infin,
                                double r);

// Writes the integrator's test report: its five-dimensional test problem three times.
void PrintMvndstTest();

}  // namespace tbk
