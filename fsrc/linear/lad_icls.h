// Least absolute deviations and inequality-restricted least squares, the REGRESS forms that
// leave the least-squares path (EstimateLadOrIcls is declared in restricted_least_squares.h).
#pragma once

namespace tbk {

// The REGRESS frame's hand-over, before its own checks: ;Alg=LAD, or ;Cls: restrictions
// with an inequality (any ;Cls: restrictions under ;Alg=LAD), run EstimateLadOrIcls and
// return true; otherwise false and nothing is done. regressors[1..K] are the ;Rhs entries.
bool HandOverToLadOrIcls(int K, const int* regressors);

}  // namespace tbk
