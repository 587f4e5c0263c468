// The partial effects of PROBIT (;Marginal effects): the effects of the regressors on
// Prob(y = 1) with delta-method standard errors, for the plain model of each link (the
// probit, complementary log-log and Gompertz), the heteroscedastic probit and the
// partial-observability probit with or without the correlation. They are evaluated at the means
// of the regressors, or at the evaluation points of ;Margin=groups (or =matrix); a plain probit
// evaluated at the overall means alone gets the average partial effects over the sample
// instead. Regressors that take only the values 0 and 1 in the sample get the discrete change
// of the probability (plain model). A variable in both lists of a two-list model shows its
// total effect in both rows.
#pragma once

namespace tbk {

// The forms of the effects.
enum ProbitEffectsType : int {
  kProbitEffectsPlain = 1,
  kProbitEffectsRandom = 2,  // random effects: b[K+1] is Rho
  kProbitEffectsHeteroscedastic = 3,
  kProbitEffectsIndependentEquations = 4,
  kProbitEffectsCorrelatedEquations = 5,
};

struct ProbitEffectsModel {
  int type = kProbitEffectsPlain;
  int link = 0;               // the command's link form word: 0 probit, 2 comp. log-log, 6 Gompertz
  int K = 0;                  // regressors (first equation)
  int K2 = 0;                 // variance-function variables (type 3) or second equation (4, 5)
  const int* list = nullptr;  // list[1..K+K2]: the variable numbers, first list then second
  const double* b = nullptr;  // b[1..n], n = K + K2 (+ 1: rho, type 5)
  const double* V = nullptr;  // V[1..n*n] by rows
};

// Writes the effects' box and table (several for groups, and the table of all groups' effects
// when there are three points or more). Nothing is written when the evaluation points cannot
// be set up (their routine reports why).
void ReportProbitPartialEffects(const ProbitEffectsModel& model);

}  // namespace tbk
