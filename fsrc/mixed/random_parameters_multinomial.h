// The multinomial logit with random effects (LOGIT;RPM with J + 1 outcomes 0..J, after a
// LOGIT of the same lists): outcome j = 1..J has the index a_j = x'b_j + alpha_j + sigma_j w_j,
// its constant random, outcome 0 the base (a_0 = 0); a period's density is
// P(y = j) = exp(a_j) / (1 + sum_m exp(a_m)). The start values are the previous LOGIT's B; the
// results label the constants Alpha(j) and their scales Sigma(j) (Alpha_01 ... from 11 outcomes).
// The dynamic form (a second list Z of lagged choices, start values DELTA and BETAGAMA): after
// an individual's first kept period outcome j has a_j = x'b_j + z'g_j + alpha_j + sigma_j w_j;
// its first kept period has the equation of its own, a_j = x'd_j + theta_j + phi_j w_j, with the
// same draw w_j (the effect's loading phi_j on the initial condition). Labels Theta(j), Phi(j).
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// ln P(y) at the indices a[1..J] (a_0 = 0) and d ln P / d a_m in d[1..J].
double MultinomialLogitPeriod(double y, const double* a, int J, double* d);

// Each regressor's outcome 1..J, in the driver's order (the nonrandom coefficients outcome by
// outcome, then the J constants).
std::vector<int> MultinomialOutcomeTags(const RandomParametersModelRecord& M);

// The start values (the previous LOGIT's B, which the set-up placed in M.b) and the means of
// the regressors in the driver's order; K0.
void MultinomialLogitStartValues(RandomParametersModelRecord& M, std::vector<double>& b, int& K0);

// The labels and headings of the coefficient table and the two header rows.
void LabelRandomEffectsLogitParameters(const RandomParametersModelRecord& M, EstimationResult& r);
std::vector<std::string> RandomEffectsLogitHeaderRows();

}  // namespace tbk
