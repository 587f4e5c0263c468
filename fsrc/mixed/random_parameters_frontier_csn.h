// The closed-skew-normal panel frontier of the random-parameters driver (;FCN=one(S), the form
// ;CSN asks for): y(i,t) = x'b + f(i) - S eta(i) + v(i,t) - S u(i,t), the random effect
// f(i) ~ N(0, theta_f^2) the random constant's draw, the persistent inefficiency
// eta(i) = theta_a |e(i)| with e(i) the individual's extra standard normal draw, and the
// half-normal frontier's transient u(i,t) and noise v(i,t) in every period. It is estimated
// in the half-normal frontier's units (b/sigma, theta = 1/sigma, lambda) with ln theta_a
// appended to the tail; the long-run and short-run efficiencies follow from the four
// components (ComputeMultivariateNormalTerm) into EFF_LR and EFF_SR.
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// The estimated closed-skew-normal frontier: the half-normal frontier with the letter S on its
// random constant (ONE, the only random parameter, uncorrelated, without autocorrelation, a
// common effect or heterogeneity in the draws' means and variances); ;Hf1 and ;Hf2 make its
// time-fixed terms heteroscedastic.
bool IsFrontierClosedSkewNormal(const RandomParametersModelRecord& M);

// The first request of the closed-skew-normal frontier this version does not estimate (empty:
// none), for the driver's 890.
std::string UnbuiltClosedSkewNormalRequest(const RandomParametersModelRecord& M);

// The shift of the index in a draw: -S theta exp(c) |e| (e the extra draw, c = ln theta_a).
double ClosedSkewNormalShift(double S, double theta, double c, double e);

// The heteroscedastic form (;Hf1 scales the random effect f(i), ;Hf2 the persistent
// inefficiency): an individual's scale variables (nullptr without them), the exponent
// delta' z of the one-sided (else the symmetric) term from the tail (ln theta_a, then the
// symmetric exponents, then the one-sided), and the tail's scores of the one-sided exponents
// (dshift = d ln f / d a times the shift; the symmetric exponents' entries are zeroed, the
// criterion adds them once per draw).
const double* ClosedSkewNormalScaleValues(const RandomParametersSample& S, int i);
double ClosedSkewNormalExponent(const PeriodDensityForm& form, const double* tail, const double* z,
                                bool one_sided);
void ClosedSkewNormalTailScores(const PeriodDensityForm& form, double dshift, const double* z,
                                double* dtail);

// The scale variables of every individual: the means of ;Hf1 and ;Hf2 over its kept periods.
void LoadClosedSkewNormalScaleValues(const RandomParametersModelRecord& M,
                                     RandomParametersSample& S);

// ;LRI: ln theta_a (the last parameter, free index nfree) is held at ln 1e-8, which leaves the
// random-effects frontier with the transient inefficiency alone; nfree drops by one.
void HoldClosedSkewNormalLongRun(const RandomParametersModelRecord& M, RandomParametersSample& S,
                                 int& nfree);

// The title of the form with long-run and short-run parts (;CSN), else 0 (the half-normal
// frontier's title).
int ClosedSkewNormalTitle(const RandomParametersModelRecord& M);

// The reported parameters: ln theta_a (after lambda) becomes theta_a, its variance carried
// along; the exponents of the heteroscedastic form stay as estimated.
void ReportClosedSkewNormalScale(const RandomParametersLayout& Y, std::vector<double>& b,
                                 std::vector<double>& V);

// Labels of the reported table over the half-normal frontier's (theta_f of the random constant,
// theta_a), with its headings.
void ClosedSkewNormalLabels(const RandomParametersModelRecord& M, EstimationResult& r);

// The header rows: the short-run and long-run components from the reported b (with the
// heteroscedastic form, the time-fixed terms' standard deviations averaged over the sample).
std::vector<std::string> ClosedSkewNormalHeaderRows(const RandomParametersModelRecord& M,
                                                    const RandomParametersSample& S,
                                                    const std::vector<double>& b);

// THETA_AI, THETA_FI and the frontier's S and LMDA.
void AddClosedSkewNormalScalars(const RandomParametersModelRecord& M, const std::vector<double>& b,
                                EstimationResult& r);

// The long-run and short-run efficiencies of every individual at the estimates: stored into
// EFF_LR and EFF_SR when the data hold them, and listed under ;List.
void RunClosedSkewNormalEfficiencies(const RandomParametersModelRecord& M,
                                     const RandomParametersFit& fit);

}  // namespace tbk
