// ORDERED;RTM: the random-thresholds ordered probit or logit, fitted by simulated maximum
// likelihood (code 39, kind 4; random_thresholds_criterion.h). The plain ordered model of
// ;Rhs= and ;Rh2= (with its variance function under ;Het;Hfn=) is fitted first for the start
// values; its thresholds must be positive and increasing (else 43 and 779). The forms:
// ;HO1=list threshold covariates (Z), ;RPM random coefficients with ;RPM=list the variables in
// their means (M), ;Het;Hfn=list a heteroscedastic scale (V), ;RVM a random scale, ;Common one
// threshold draw for every threshold, ;Pds= groups sharing their draws, ;Pts=R draws (Halton
// with ;Halton). The coefficients of ;Rh2= have no random part. The covariance is the inverse
// of the BHHH matrix; tau, sigma and theta are shown as absolute values. ;Marginal effects
// prints the averaged effects and the indirect effects of the threshold, mean and variance
// covariates. Stored: B, VARB, BETARTOP (beta), KREG, NREG, LOGL.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct ChoiceOptionsRecord;
struct RandomParametersSetupRecord;

// The command: the ORDERED stage hands over to it under ;RTM, with the rows the command's
// listwise deletion took out (ModelCommandRecord), the command's choice keys and its
// random-parameter set-up (the draws).
void RunRandomThresholdsOrdered(const std::vector<int>& listwise_deleted_rows,
                                const ChoiceOptionsRecord& keys,
                                const RandomParametersSetupRecord& random_parameters);

// The indirect effects of one group of variables: for variable v and outcome y,
// factors[y] * coefficients[v] (factors[0..nOutcomes-1], coefficients[0..nVars-1]), printed
// six variables a block under the title.
void PrintIndirectPartialEffects(int nOutcomes, int nVars,
                                 const std::vector<std::string>& variables, const double* factors,
                                 const double* coefficients, const std::string& title);

}  // namespace tbk
