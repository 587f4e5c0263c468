// SELECT after a held selection equation, and the treatment-effects regression of REGRESS
// (TREATMENT) with a treatment dummy and a second list, by two steps: the outcome regression
// over the selected observations (every observation with ;All or a treatment) with the
// selection correction lambda computed from the held probit or logit, and the covariance
// corrected for the estimated regressor and for the held coefficients:
//
//   V = (X'WX)^-1 [s2 (X'WX - rho2 X'W D X) + c2 Q V_alpha Q'] (X'WX)^-1,
//
// D the diagonal of delta = lambda (lambda + a), Q = sum w delta x w', s2 = e'e/n + c2
// mean(delta), rho2 = c2/s2, c the coefficient of lambda. A logit held equation enters
// through a* = Phi^-1(Lambda(a)) (Lee's transformation); its Q carries the derivative of a*
// with respect to a. ;Limits selects z = 0 (lambda = -phi/(1 - Phi)); a second dependent
// variable multiplies lambda (a control variable); a second list replaces the regressors
// one for one in the moments (instruments), the residuals taking the regressors themselves.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// SELECT: held kinds 1 and 2 to the two-step estimator; -1 and -2 (two criteria) and the
// multinomial logit answer 890 in this version; any other kind gives error 217.
void RunSelectCommand(ModelCommandRecord& command);

// The two-step estimator for SELECT, and for the treatment form of REGRESS (the probit of
// the treatment dummy on the second list is fitted and held first; error 642 when it fails).
void FitTreatmentEffectsModel();

}  // namespace tbk
