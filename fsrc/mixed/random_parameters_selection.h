// The random-parameters form of the sample selection model (SELECT;RPM after PROBIT;Hold): the
// regression's periods where the held probit's indicator is 1, each with the held selection
// index g = alpha'w, in the scaled parameters (beta/sigma, theta = 1/sigma, t) with
// rho = t / sqrt(1 + t^2):
//   ln f = ln Phi(g sqrt(1 + t^2) + t e) + ln theta - e^2/2 - ln(2 pi)/2,  e = theta y - x'b.
// The selection coefficients are the held ones (not estimated). Start values: least squares
// over the selected periods, theta = 1/s and t = 0; the results report (beta, sigma, rho) by
// the delta method and keep S and RHO.
#pragma once

#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// True for the densities that read a second value per period (S.y2): the bivariate probit
// forms (the second outcome) and the selection model (the held selection index); the
// bivariate forms also form a second index from the regressors of equation 2.
bool IsPairedDensity(PeriodDensity density);

// ln f of a period of a paired density at the index a (and a2 of equation 2), the second value
// y2 and the tail; d ln f / d a, d a2 and d tail[m].
double PairedPeriodLogDensity(PeriodDensity density, double y, double y2, double a, double a2,
                              const double* tail, double& dlda, double& dlda2, double* dtail);

// The selection model's period (tail: theta, t).
double SelectionPeriod(double y, double a, double g, const double* tail, double& dlda,
                       double* dtail);

// The selection model with random effects (SELECT;RPM=REM): both equations estimated, each with
// a random constant; a period with d = 0 adds ln Phi(-a2), one with d = 1 the selection
// model's density at the regression index a1 and the selection index a2 (tail: theta, t).
double SelectionEffectsPeriod(double y, double d, double a1, double a2, const double* tail,
                              double& d1, double& d2, double* dtail);

// Its start values from the previous SELECT;MLE (B: the selection coefficients, the regression
// coefficients, sigma, rho; 697 when it does not match): b(1..K) in the estimation scale
// (the regression's coefficients times 1/sigma, theta = 1/sigma, t = rho / sqrt(1 - rho^2)).
bool SelectionEffectsStartValues(const RandomParametersModelRecord& M, std::vector<double>& b,
                                 int& K0);

// The reported parameterisation of the random-effects form: the regression's parameters (its
// coefficients, its random constant's mean and scale) times sigma, the probit's as estimated.
void ReportSelectionEffectsScale(const RandomParametersModelRecord& M, std::vector<double>& b,
                                 std::vector<double>& V);

// Its labels and headings, B0SELECT (the start of the two-step partial effects) and the note.
void SelectionEffectsLabels(const RandomParametersModelRecord& M, EstimationResult& r);
// ;MEANS: the copies (copies[k - 1] = 1 for regressor k) of the kept periods from row first
// on (the last individual's) take the individual's means over those periods.
void TakeIndividualMeans(const std::vector<char>& copies, int KX, int first,
                         RandomParametersSample& S);
void StoreSelectionEffectsStart(const RandomParametersModelRecord& M, const std::vector<double>& b);

// The survival model with selection: a selected period (sel 1) adds the survival density of
// y at a and the probit's ln Phi(c + t w), an unselected one ln Phi(-(c + t w)); c = gamma'z
// (z: the held probit's regressors, gamma in the tail after theta, t last), w the random
// constant's draw.
double SurvivalSelectionPeriod(const PeriodDensityForm& form, const PeriodConstant& constant,
                               double y, double sel, double a, double w, const double* z,
                               const double* tail, double& dlda, double* dtail);

// Its reported parameterisation: theta (after the coefficients' block) becomes sigma with the
// parameters in index units before it, t (K) becomes rho = t / sqrt(1 + t^2), the selection
// coefficients stay.
void ReportSurvivalSelectionScale(const RandomParametersLayout& Y, std::vector<double>& b,
                                  std::vector<double>& V);

// Its labels: the selection coefficients by their variables with their heading, "Rho(e,u)".
void SurvivalSelectionLabels(const RandomParametersModelRecord& M, EstimationResult& r);

// The held probit's variables (its selection indicator first, then its regressors) and the
// index g = alpha'w of a period whose values of them are at values[0..] in that order.
std::vector<int> HeldSelectionVariables();
double HeldSelectionIndex(const double* values);
// Adds the held probit's score q lambda(q g) w of a row (values as HeldSelectionIndex reads them;
// nothing when one is missing) to score (one value per coefficient).
void AddHeldProbitScore(const double* values, std::vector<double>& score);

// The two-step (Murphy-Topel) correction of the selection model's covariance V (packed, 1-based,
// n free parameters): V + V M V, M = A P A' - A P B' - B P A' with A and B the criterion's cross
// sums and P the held probit's covariance.
void CorrectSelectionTwoStep(const RandomParametersSample& S, int n, std::vector<double>& V);

// The reported parameterisation: every parameter before theta in index units (not the shifts
// of the variances, nor the autocorrelations) times sigma = 1/theta, theta -> sigma,
// t -> rho = t / sqrt(1 + t^2); V by the delta method.
void ReportSelectionScale(const RandomParametersLayout& Y, std::vector<double>& b,
                          std::vector<double>& V);

// Labels "Sigma" and "Rho" with their headings, the header rows and the scalars S and RHO.
void SelectionLabels(const RandomParametersModelRecord& M, EstimationResult& r);
std::string SelectionHeaderRow();

}  // namespace tbk
