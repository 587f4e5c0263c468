// LOGIT;Sel: the logit models with sample selection, after a probit selection equation was
// kept by PROBIT;...;Hold. The observations whose held dependent variable is at least 0.5 are
// the selected ones. When the outcome takes at most two values among them the command fits
// the selectivity-corrected binary logit ("Selectivity Corrected Logit Model": the K logit
// coefficients, the K2 probit coefficients re-estimated, Sigma(e) and Rho(u,e)); otherwise
// the sample-selection multinomial logit ("Sample Selection/Multinomial Logit": the
// multinomial logit first, then the L outcome blocks, the utility weights Theta_00..Theta_L
// of the latent heterogeneity (Theta_00 fixed at 0), the probit coefficients and Rho(e,u)).
// Both are fitted by simulated maximum likelihood with the criterion of code 39 (kinds 2
// and 3), BFGS, the covariance the inverse of the BHHH matrix at the estimates. R is ;Pts
// (else the DEFAULTS value), ;Halton draws Halton values, and pseudo-random draws start from
// the generator's seed at the start of the command, whose state is left as it was. Stored: B
// and VARB the logit coefficients (K, or the L blocks), B_LOGIT, RHO, LOGL, NREG, KREG.
// Errors: 217 without a held probit (nothing held, or a held logit), 88 and 543 for the
// outcome coding, 101 for an outcome without selected observations, 890 for keys of other
// forms.
#pragma once

#include <vector>

namespace tbk {

struct RandomParametersSetupRecord;

// The correlation's free form t at position p of b(1..n) reported as rho = t / sqrt(1 + t^2),
// row and column p of V (n x n, by rows, 1-based) scaled by d rho / d t = (1 + t^2)^(-3/2).
void ReportSelectionCorrelation(std::vector<double>& b, std::vector<double>& V, int n, int p);

// The command, handed over by the LOGIT driver when ;Sel is given, with the command's
// random-parameter set-up (the draws).
void EstimateSelectionLogitModel(const RandomParametersSetupRecord& random_parameters);

}  // namespace tbk
