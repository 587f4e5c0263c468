// The fixed-management stochastic frontier of the random-parameters driver (;Common with
// ;Mgt): every random coefficient moves with one unobserved management effect w(i) of the
// individual, b_k(i) = b_k + alpha_k w(i), and the frontier gains alpha_mm w(i)^2/2. It is
// estimated in the half-normal frontier's units (b/sigma, theta = 1/sigma, lambda) with
// alpha_mm/sigma before theta; the individuals' posterior means of w(i) are kept as FIXEDMGT.
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// The estimated fixed-management frontier (the half-normal one, uncorrelated, without the
// group means of ;Means, autocorrelation or heteroscedastic scales).
bool IsFrontierFixedManagement(const RandomParametersModelRecord& M);

// The half-normal frontier under ;Common alone: its random parameters share one draw,
// b_k(i) = b_k + s_k w(i), the rest as the plain random-parameters frontier. Its header rows
// and scalars are those of the fixed-management form (without that form's title row).
bool IsFrontierCommonEffect(const RandomParametersModelRecord& M);

// The first request of the form this version does not estimate (empty: none), for the 890.
std::string UnbuiltFixedManagementRequest(const RandomParametersModelRecord& M);

// ;Means: the number of coefficients delta_j (j = 1..NRP-1, after lambda) on the individual's
// means of the random variables 2..NRP, which shift the common draw by sum_j delta_j xbar_j(i).
int FixedManagementMeans(const RandomParametersModelRecord& M);

// The start values after the plain frontier's (theta, lambda appended at the tail): a zero
// alpha_mm goes before theta.
void PlaceFixedManagementStart(const RandomParametersLayout& Y, std::vector<double>& b, int& K0);

// The reported alpha_mm (after the coefficients were put on the data scale, sigma at theta's
// place): alpha_mm sigma, its variance carried along.
void ReportFixedManagementScale(const RandomParametersLayout& Y, std::vector<double>& b,
                                std::vector<double>& V);

// Labels and headings, the header rows, the scalars (S, LMDA) and the stored ALPHA_M and
// FIXEDMGT.
void FixedManagementLabels(const RandomParametersModelRecord& M, EstimationResult& r);
std::vector<std::string> FixedManagementHeaderRows(const RandomParametersModelRecord& M,
                                                   const std::vector<double>& b);
void AddFixedManagementScalars(const RandomParametersModelRecord& M, const std::vector<double>& b,
                               EstimationResult& r);
void StoreFixedManagementResults(const RandomParametersModelRecord& M,
                                 const RandomParametersFit& fit, const std::vector<double>& b);

// The individuals' posterior means of the management effect (missing: no kept period or a
// vanished likelihood): the first random coefficient's conditional mean less its mean, over
// its alpha.
std::vector<double> FixedManagementEffects(const RandomParametersFit& fit);

}  // namespace tbk
