// Two likelihoods beside the plain censored regression: the heteroscedastic tobit (a form of
// model code 5) and the lognormal regression (model code 6). Both read the sample the driver
// loaded (CensoredRegressionSample) and return F, the gradient and, with curvature asked for,
// the sum of the weighted outer products of the observations' scores. And how the censored
// criteria copy their summed terms out.
#pragma once

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/limited/censored_regression.h"

namespace tbk {

// Model code of the lognormal regression.
inline constexpr int kLognormalCriterionCode = 6;

// ln Phi(z) and lambda = phi(z)/Phi(z), z bounded as the normal routines bound it.
double LogNormalCdfAndMills(double z, double& lambda);

// The criterion's output from the sums of ln L over the blocks: F := -total.F, g and (with
// hessian) the packed H as summed over the np parameters; error 137 when F is not finite.
void CopySummedCriterion(const CriterionBlockSums& total, int np, bool hessian,
                         CriterionOutput& out);

// The variance function's exponent is held within +-15.
inline constexpr double kVarianceExponentLimit = 15.0;

// The tobit with s_i = sigma exp(gamma'z_i), parameters (b (K), gamma (nz), sigma), censored at
// each observation's limits. err 141 for sigma not positive; 137 for a model type other than
// the censored one, or a value that cannot be computed.
void EvaluateHeteroscedasticCensoredRegression(const CriterionRequest& request,
                                               Vec1<const double> b, CriterionOutput& out,
                                               CensoredRegressionSample& s);

// The joint tobit: y censored from below at 0 with regressors x, fitted with the linear
// equation y2 = pi'z + v whose residual enters as a control, y* = b'x + rho v + e, e ~ N(0,
// sigma^2); parameters (b (K), pi (nz), rho, sigma). The variance of v is concentrated out:
// F = (N/2) ln s_v^2 - sum of each observation's ln L without the 2 pi constants, s_v^2 =
// sum w v^2 / N. err 141 for sigma not positive, 137 when the second equation fits exactly.
void EvaluateJointCensoredRegression(const CriterionRequest& request, Vec1<const double> b,
                                     CriterionOutput& out, CensoredRegressionSample& s);

// The regression E[y] = m = b'x with ln y ~ N(ln m - v/2, v), parameters (b (K), v); y at or
// above its upper limit is censored. F is the negative log-likelihood without the -ln y of
// the density. err 141 for v not positive, 96 for an upper limit not positive, 137 for a mean
// m not positive. keep_terms and keep_scores as for code 5 (the score in (b, v)).
void EvaluateLognormalLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                 CriterionOutput& out, CensoredRegressionSample& s);

}  // namespace tbk
