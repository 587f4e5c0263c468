// The stages of the limited dependent variable driver for the forms that are fitted in their
// reported parameters rather than the Olsen form: the heteroscedastic tobit (TOBIT;Het;Rh2=z,
// s_i = sigma exp(gamma'z_i), on model code 5) and the lognormal regression (LOGNORMAL, code
// 6); and the predictions (;Keep, ;Res, ;List) of TOBIT, TRUNCATION, GROUPED and LOGNORMAL.
// Each stage returns false after a reported error (the exit code set).
#pragma once

#include <string>
#include <vector>

#include "fsrc/limited/limited_command.h"

namespace tbk {

// TOBIT;Het: the variance list is the ;Rh2 list; a command without one takes the list the last
// TOBIT;Het kept, and a list given when none is kept is kept for later commands. Without
// either ;Het is ignored.
void TakeHeteroscedasticityList(LimitedCommand& cmd);

// TOBIT;Hurdle[=list] and ;Model=IHS: the extended tobit of code 49 (with ;Het its variance
// list is the one TakeHeteroscedasticityList took).
void TakeExtendedTobitForm(LimitedCommand& cmd);

// The joint tobit (TOBIT;Lhs=y,y2;Rhs=x;Rh2=z): y2 and its regressors z.
void TakeJointEquation(LimitedCommand& cmd);

// The joint tobit's lines of the results box: the second equation's name and the variance
// estimates sigma1^2, sigma2^2 and rho (empty for the other forms).
std::vector<std::string> JointTobitLines(const LimitedCommand& cmd);

// LOGNORMAL after least squares: a dependent variable not positive is error 45; the start
// value of v, ln(1 + mean r^2) of r = (y - x'b)/x'b over the observations below the upper
// limit, goes to cmd.s0.
bool StartLognormalVariance(LimitedCommand& cmd);

// The fit from the least-squares start (;Start=, ;Rst= and ;Cml: as reported), then the
// covariance from the outer products of the scores at the estimates.
bool FitExtendedLimitedModel(LimitedCommand& cmd);
bool CovarianceOfExtendedLimitedModel(LimitedCommand& cmd);

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepExtendedObservationTerms(LimitedCommand& cmd);

// Each observation's scale sigma exp(gamma'z) at the estimates (0-based; empty without ;Het).
std::vector<double> HeteroscedasticScales(const LimitedCommand& cmd);

// The coefficient table, the stored results, the marginal effects and the predictions.
void PublishExtendedLimitedResult(LimitedCommand& cmd);

// The predictions and residuals of the plain forms (after their coefficient table).
void KeepLimitedPredictions(const LimitedCommand& cmd);

}  // namespace tbk
