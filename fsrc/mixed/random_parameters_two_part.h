// The two-part forms of the random-parameters driver (SELECT;Lhs=y1,y2;Rh1=..;Rh2=.. after
// PROBIT or LOGIT with ;Hold). Equation 1 is the regression of y1, seen where the participation
// indicator y2 is 1; equation 2 is the participation probability. Both indices a1 = x1'b1 and
// a2 = x2'b2 are formed from the same draw of the random parameters. The tail holds theta =
// 1/sigma of the regression's disturbance (the coefficients are in y1's units) and, in the
// correlated form, t with rho = (e^t - 1)/(e^t + 1) the correlation of (e, u).
//
// Uncorrelated (type 27, ;TPM): y2 = 0: F(-a2); y2 = 1: F(a2) theta phi(theta (y1 - a1)), F the
// held equation's link (probit or logit).
// Correlated (type 28, two dependent variables without ;TPM; probit only): y2 = 0: Phi(-a2);
// y2 = 1: theta phi(u) Phi((a2 + rho u) / sqrt(1 - rho^2)), u = theta (y1 - a1).
#pragma once

#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

bool IsTwoPartDensity(PeriodDensity density);

// The base type of SELECT with ;RPM: 27 with the two-part switch, 28 with two dependent
// variables (the correlated form), else 17.
int TwoPartBaseType(int type);

// The density of base types 27 and 28 (false for others); the uncorrelated form takes the
// held equation's link.
bool TwoPartDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form);

// The tail: theta, then (correlated) t.
int TwoPartTail(const PeriodDensityForm& form);

// ln f of one period: y1 the regression's outcome, y2 the participation indicator, with the
// derivatives by a1, a2 and the tail.
double TwoPartPeriod(const PeriodDensityForm& form, double y1, double y2, double a1, double a2,
                     const double* tail, double& d1, double& d2, double* dtail);

// The start values: least squares of y1 on equation 1's variables over the participating
// periods ("Too few valid observations to fit model." with fewer than K + 25), theta = 1/s;
// the participation equation by the probit (logit with a held logit) of y2 on equation 2's
// variables; t = 0. ;Start= then gives all K parameters as the results report them (sigma,
// then rho in the correlated form): sigma > 0 (702) becomes theta, rho in (-1, 1) (701)
// becomes t. K0 and logL0 (the sum of both fits). false after a reported error.
bool TwoPartStartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                        std::vector<double>& b, int& K0, double& logL0);

// The reported sigma = 1/theta and (correlated) rho, with their covariances by the delta
// method (V K x K by rows, 1-based).
void ReportTwoPartParameters(const RandomParametersModelRecord& M, std::vector<double>& b,
                             std::vector<double>& V);

// The labels: name_e for the coefficients and scales, "Sigma" with its heading, and the
// correlated form's "Rho(1,2)".
void TwoPartLabels(const RandomParametersModelRecord& M, EstimationResult& r);

// The set-up PARTIALS and SIMULATE read: the regression function x1'b1 of the first equation
// (the expected outcome of a participant in the two-part form; the regression of the latent
// outcome in the correlated form), a random parameter by its mean, with its covariance.
PartialsSetup TwoPartPartials(const RandomParametersModelRecord& M, const RandomParametersFit& fit);

}  // namespace tbk
