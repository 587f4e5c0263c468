// The random-parameters forms of the two-equation probit models: the bivariate probit, its
// sample-selection form (y1 seen only where y2 = 1) and the partial-observability probit (only
// y = y1 y2 seen). Each period's density is a bivariate normal probability of the two indices
// a1 = x1'b1 and a2 = x2'b2 (both formed from the same draw of the random parameters), with
// the correlation rho = (e^t - 1)/(e^t + 1) estimated as t, the last parameter; every
// probability is floored at 1e-10. The start values are the two equations' probit fits and
// rho = 0 (or ;Start=, rho in (-1, 1)); the results report rho by the delta method, label the
// coefficients name_1 and name_2 by equation and keep RHO.
#pragma once

#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// True for the densities of two indices (the bivariate probit forms).
bool IsBivariateProbitDensity(PeriodDensity density);

// The density of the base model M when it is one of the two-equation probit forms (false
// otherwise).
bool BivariateProbitDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form);

// rho of the internal t, kept inside (-1, 1).
double BivariateProbitRho(double t);

// ln f of one period at the indices a1, a2 and t (the tail), with d ln f / d a1, d a2 and d t.
// y1, y2: the period's outcomes (the partial-observability form reads y1 alone).
double BivariateProbitPeriod(PeriodDensity density, double y1, double y2, double a1, double a2,
                             double t, double& d1, double& d2, double& dt);

// The start of equation e's coefficients (the regressors M.equation marks e among the first
// KX): the binary choice model of `kind` (kStartProbit or kStartLogit) for y, its estimates put
// at their places in b and its ln L added to logL0. false after error 698.
bool EquationChoiceStart(const RandomParametersModelRecord& M, int KX, int e, int y, int kind,
                         std::vector<double>& b, double& logL0);

// Start values b(1..K) of the two-equation forms: each equation's probit (partial observability:
// both on the first dependent variable), rho = 0, or the K values of ;Start=; rho checked (701)
// and put on the scale of t. K0 and logL0 (the sum of both fits). false after a reported error.
bool BivariateProbitStartValues(const RandomParametersModelRecord& M,
                                const RandomParametersSample& S, std::vector<double>& b, int& K0,
                                double& logL0);

// The reported rho: b(at) = rho(t) (at = 0: the last parameter, K), and V (K x K by rows,
// 1-based) by the delta method with d rho / d t = 2 e^t / (1 + e^t)^2: the row and column of
// the parameter scaled, its variance by the square.
void ReportBivariateProbitRho(int K, std::vector<double>& b, std::vector<double>& V, int at = 0);

// The labels of the two-equation forms: each coefficient and scale "name_e" (six characters of
// its variable's name, its equation) in slot 800 + i, rho "Rho(1,2)" with its heading. The
// first slot past the composed labels is returned by BivariateProbitLabelEnd.
void BivariateProbitLabels(const RandomParametersModelRecord& M, EstimationResult& r);
int BivariateProbitLabelEnd(const RandomParametersLayout& Y);

}  // namespace tbk
