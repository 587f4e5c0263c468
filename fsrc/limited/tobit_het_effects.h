// The marginal effects of the heteroscedastic tobit (TOBIT;Het;Marginal effects): at the
// means (or the points of ;Margin=) of the regressors x and the variance list z, the effect on
// E[y] of each variable through the mean, P b, through the scale s = sigma exp(gamma'z),
// s (phi(zL) - phi(zU)) gamma, and their sum for a variable in both lists; three blocks of one
// table with delta-method standard errors.
#pragma once

#include <vector>

#include "fsrc/limited/limited_command.h"

namespace tbk {

// V: the covariance of (b, gamma, sigma), full, by rows, 1-based.
void ReportHeteroscedasticTobitEffects(const LimitedCommand& cmd, const std::vector<double>& V);

// The effects at one point: x[1..K], z[1..nz] the values, p = (b, gamma, sigma) 1-based,
// limits L and U. Returns, 1-based, the combined effects over `unions` (variable slots), then
// the K effects through the mean, then the nz through the scale; the conditional mean at the
// point and the scale factor P in the two outputs.
std::vector<double> HeteroscedasticTobitEffects(
    const std::vector<double>& p, int K, int nz, const std::vector<double>& x,
    const std::vector<double>& z, const std::vector<int>& list, const std::vector<int>& z_list,
    const std::vector<int>& unions, double L, double U, double& conditional_mean, double& scale);

// The delta-method covariance of those effects (full, by rows, 1-based): J V J' with J their
// derivatives in (b, gamma, sigma) by central differences; V full, by rows, 1-based.
std::vector<double> HeteroscedasticTobitEffectsCovariance(
    const std::vector<double>& p, int K, int nz, const std::vector<double>& x,
    const std::vector<double>& z, const std::vector<int>& list, const std::vector<int>& z_list,
    const std::vector<int>& unions, double L, double U, const std::vector<double>& V);

}  // namespace tbk
