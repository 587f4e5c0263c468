// The GHK simulator of multivariate normal rectangle probabilities used inside likelihoods
// (multivariate and multinomial probit, CREATE's MVN, the MATRIX and CALC functions): a
// recursive conditioning on the Cholesky factor with truncated-normal draws, smooth in the
// limits, with central-difference derivatives taken under common random numbers. Also the
// orthant wrapper for a full covariance matrix and the conditional efficiencies of the
// four-component panel stochastic frontier. Arrays are base pointers (p[1] first); packed
// storage as in matrix_kernels.h.
#pragma once

#include <cstdint>

#include "fsrc/core/table.h"

namespace tbk {

// The variance components of the four-component panel stochastic frontier: sd[1] persistent
// inefficiency, sd[2] random effect, sd[3] transient inefficiency, sd[4] noise, then
// sd[4 + s] the transient standard deviation of period s (used when the period count is
// passed negative). The frontier set-up keeps one record of them and hands it over.
inline constexpr int kMaxFrontierPeriods = 100;
struct FrontierVarianceComponentsRecord {
  Table<double, 4 + kMaxFrontierPeriods> sd;
};

// The replications of the frontier efficiency simulations.
inline constexpr int kFrontierEfficiencyReplications = 100;

// prob := the simulated P(a < X < b), X ~ N(0, V), with R replications. V: packed n x n
// followed by work room, n(n+1)/2 + n^2 + n doubles. With grad != 0, b holds 2n doubles and
// b(n+i) receives the derivative with respect to b(i) (zeroed first). For n <= 25 the
// uniforms are Halton points, so the result is deterministic; above, they come from the
// engine's generator. An empty interval, n <= 0, R <= 0 or a covariance that is not
// positive definite give 0.
void MultivariateNormalProbabilityWithGradient(double& prob, int R, int n, double* V,
                                               const double* a, double* b, int grad);

// The same probability without derivatives from the uniforms u (R x n, replication r's in
// u[(r-1) n .. r n - 1]), which the caller makes once for all its evaluations (common random
// numbers across its differences). It touches no engine record (the generator included) and
// may run on any thread; V is its work as above.
double GhkRectangleProbability(int R, int n, double* V, const double* a, const double* b,
                               const double* u);
// u := the Halton points first + 1 .. first + R in the first n bases, laid out as above.
void FillGhkHaltonUniforms(int R, int n, std::int64_t first, double* u);

// x: n doubles; V: full n x n covariance (row storage, unchanged). mode 0: prob ~ P(X < x)
// as the rectangle -x < X < 6 sd; other modes: prob ~ P(X < -x) as -6 sd < X < -x.
// status 1 (prob 0) when a variance is <= 0 or some x(i) <= -6 sd(i).
void RectangleProbabilityFromCovariance(const double* x, const double* V, int n, int R,
                                        double& prob, int& status, int mode);

// Conditional efficiencies of one group of the four-component panel frontier, from its T
// composite residuals eps (T = |t|; t < 0 takes per-period transient deviations from
// components): out(1) = E[exp(-eta) | eps], out(1+s) = E[exp(-u_s) | eps].
// status 1 when T = 0, a standard deviation is not positive or the covariance of eps is
// singular; entries that cannot be computed hold 1,000,000.
void ComputeMultivariateNormalTerm(int t, const double* eps,
                                   const FrontierVarianceComponentsRecord& components, double* out,
                                   int& status);

}  // namespace tbk
