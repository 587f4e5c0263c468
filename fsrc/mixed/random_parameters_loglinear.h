// The loglinear regressions of the random-parameters driver (LOGLINEAR with ;RPM: the
// exponential, gamma, inverse Gaussian, Weibull, binomial, power, geometric and Rayleigh forms,
// base types 5, 9, 12, 20, 30, 31, 32 and 35): the random parameters enter the rate index
// lambda = exp(x'beta) of LOGLINEAR's own density (loglinear_terms.h). The tail holds the
// form's ancillary parameter: the gamma's shape P, the Weibull's p (estimated as p itself, so
// that it is kept positive like the other scales) or the inverse Gaussian's scale s.
#pragma once

#include <string>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// True for base types 5, 9, 12, 20, 30, 31, 32 and 35.
bool IsLoglinearBaseType(int type);

// The density of base types 5, 9, 12, 20, 30, 31, 32 and 35 (false for others), with the
// binomial's ;Trials= (a number or a variable) as the command gave it.
bool LoglinearDensityOf(const RandomParametersModelRecord& M, PeriodDensityForm& form);

// The ancillary parameters of the tail (one for the gamma, Weibull and inverse Gaussian forms).
int LoglinearDensityTail(const PeriodDensityForm& form);

// err 141 when the ancillary parameter is not positive, else 0.
int CheckLoglinearTail(const PeriodDensityForm& form, const double* tail);

// ln f of one period at the index a with d ln f / da and the tail's derivative; c.trials is
// the binomial's number of trials. The exponential, gamma, Weibull and Rayleigh indices are
// taken within +-20 (the random-parameters rule), every index within +-40 as LOGLINEAR's.
double LoglinearPeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                       const double* tail, double& dlda, double* dtail);

// The binomial's ;Trials=: false after error 802 (none given, or a number not positive).
bool CheckLoglinearTrials(const PeriodDensityForm& form);

// One kept period's data: X its values (y first), the trials variable at trials_at (binomial),
// appended to S.y2. 1 when it enters, -1 after a reported error (LOGLINEAR's data checks).
int LoglinearPeriodData(const PeriodDensityForm& form, const double* X, int trials_at,
                        RandomParametersSample& S);

// The start values: the single-index fit of the form (the exponential's for the gamma and
// Weibull, whose ancillary parameter starts at 1), or for the inverse Gaussian the previous
// LOGLINEAR fit's B (697 when it does not hold the KX coefficients and the scale).
bool LoglinearStartValues(const RandomParametersModelRecord& M, const RandomParametersSample& S,
                          std::vector<double>& b, int& K0, double& logL0);

// The ancillary parameter's label and heading, and result scalar 12 (PGAMMA, PWEIBULL,
// PNVGAUSS).
void LoglinearLabels(const RandomParametersModelRecord& M, EstimationResult& r);
void LoglinearScalars(const RandomParametersModelRecord& M, const std::vector<double>& b,
                      EstimationResult& r);

// The set-up PARTIALS and SIMULATE read: LOGLINEAR's own fitted function of the form (the mean
// 1/lambda of the exponential, P/lambda of the gamma, ...) at the KX coefficients (a random
// parameter by its mean) and the ancillary parameter, with their covariance; the binomial's
// trials as LOGLINEAR keeps them.
PartialsSetup LoglinearPartials(const RandomParametersModelRecord& M,
                                const RandomParametersFit& fit);

}  // namespace tbk
