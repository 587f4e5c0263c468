// The zero-inflated and hurdle counts of the random-parameters driver (POISSON or NEGBIN with
// ;ZIP or ;Hurdle and ;RPM): the count index carries the random parameters, a logistic regime
// equation decides between the point mass at zero and the count model (zero inflation) or
// between zero and a positive count (hurdle). The tail of the parameter vector holds the
// regime equation's coefficients, then the negative binomial's dispersion theta.
//
// Zero inflation (q the probability of the zero regime): P(0) = q + (1 - q) P_c(0),
// P(y > 0) = (1 - q) P_c(y). Hurdle (q the probability of a positive count): P(0) = 1 - q,
// P(y > 0) = q P_c(y) / (1 - P_c(0)). P_c is the Poisson or NB2 probability at lambda = e^a.
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

bool IsCountRegimeDensity(PeriodDensity density);

// The density of base types 23, 24 (zero inflation) and 40, 41 (hurdle); false for others.
bool CountRegimeDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form);

// The request of a zero-inflated or hurdle form this version does not estimate (empty: none):
// a normal splitting equation (;ZIP=...) or a hurdle list after ;Hurdle=.
std::string UnbuiltCountRegimeRequest();

// ;END or ;EXO on a zero-inflated or hurdle form: the regime equation's heterogeneity.
bool CountRegimeHeterogeneityAsked(const RandomParametersModelRecord& M);

// false after error 695 when ;END has no count heterogeneity to load (no random constant).
bool CountRegimeHeterogeneityHasItsDraw(const RandomParametersModelRecord& M);

// The random parameter whose draw is the count equation's heterogeneity: the random constant
// (0 without one).
int CountHeterogeneityParameter(const RandomParametersModelRecord& M);

// The regime equation's variables: the ;Rh2 list; without one, ONE for zero inflation and the
// count equation's list (in the command's order) for a hurdle, as the base models take them.
std::vector<int> CountRegimeVariables(const RandomParametersModelRecord& M);

// The hurdle equation's coefficients of the previous hurdle model, whose B holds KX count
// coefficients, the K2 hurdle coefficients and (negative binomial) the dispersion: gamma
// receives the K2. false after error 697 (B of another size).
bool PreviousHurdleCoefficients(int KX, int K2, bool negbin, std::vector<double>& gamma);

// The tail: the regime coefficients and, for the negative binomial, theta.
int CountRegimeTail(const PeriodDensityForm& form);

// err 141 when the dispersion is not positive, else 0.
int CheckCountRegimeTail(const PeriodDensityForm& form, const double* tail);

// The parts of the count probability that do not depend on the index.
void CountRegimeConstant(const PeriodDensityForm& form, double y, const double* tail,
                         PeriodConstant& c);

// ln f of one period at the count index a, with d ln f / da and the tail's derivatives; the
// regime index is the tail's coefficients times c.regime, bounded to [-700, 700].
double CountRegimePeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                         const double* tail, double& dlda, double* dtail);

// The conditional mean of a period at the count index a: zero inflation (1 - q) lambda, the
// hurdle q lambda / (1 - P_c(0)), q the regime probability at the period's values (c.regime).
double CountRegimeMean(const PeriodDensityForm& form, const PeriodConstant& c, double a,
                       const double* tail);

// The tail's start values after the Poisson start fit of the count coefficients: the regime
// coefficients at zero (zero inflation) or from B of the previous hurdle model (697 when B does
// not hold KX + regime (+ 1) entries), theta 1.0. K0 counts the base model's parameters.
bool CountRegimeStartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                            std::vector<double>& b, int& K0);

// True for the regime heterogeneity's standard deviation and covariance (positions i of the
// full vector).
bool IsRegimeHeterogeneityParameter(const PeriodDensityForm& form, const RandomParametersLayout& Y,
                                    int i);

// ;EXO: the covariance held at zero in the map of the full vector onto the free parameters (npar
// the free count, one less when it was free).
void HoldExogenousRegimeCovariance(const PeriodDensityForm& form, const RandomParametersLayout& Y,
                                   std::vector<int>& map, int& npar);

// The labels and headings of the regime block (the dispersion's come with the NegBin rows);
// with the regime heterogeneity "Sgma(vh)" and "C(vh,uc)" under headings 10 and 11 (the
// correlation C / sqrt(C^2 + S^2) of the reported r.b in the latter) and the count equation's
// names for headings 1 to 3.
void CountRegimeLabels(const RandomParametersModelRecord& M, const PeriodDensityForm& form,
                       EstimationResult& r);

// The reported regime heterogeneity: S as its absolute value; when the count heterogeneity's
// scale is negative (it is shown positive) the covariance and its row and column of V change
// sign with its draw.
void ReportCountRegimeHeterogeneity(const RandomParametersModelRecord& M,
                                    const PeriodDensityForm& form, std::vector<double>& b,
                                    std::vector<double>& V);

// The set-up of PARTIALS (221 zero inflation, 222 hurdle): the coefficients and the tail with
// the random-parameter blocks and the regime heterogeneity's pair dropped, and their
// covariance, then three values: the standard deviation of the count heterogeneity (the random
// constant's scale, 0 without one), then the covariance C and the standard deviation |S| of the
// regime heterogeneity (0, 0 without it): the fitted function's c1 multiplies the count's draw
// and c2 the regime's own, so C comes first, as the likelihood pairs them.
PartialsSetup CountRegimePartials(const RandomParametersModelRecord& M,
                                  const PeriodDensityForm& form, const std::vector<double>& b,
                                  const std::vector<double>& V);

}  // namespace tbk
