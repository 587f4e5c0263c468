// The latent class linear regression (REGRESS;...;Seq, the latent-class switch of REGRESS;
// ;Pts=J classes, 2 unless given): a finite mixture of J normal linear regressions fitted by
// maximum likelihood. Every individual (a group of consecutive observations under ;Pds=, else one
// observation) belongs to one of J classes, each with its own slopes and precision theta = 1/sigma;
// the class probabilities are a multinomial logit (class 1 the base) or, with more than one name in
// ;Lhs=, an ordered probit with thresholds, in ONE and the ;Rh2= variables.
//   REGRESS -> FitRegressionByLikelihoodCode59: sample loaded once -> least-squares start ->
//   ;RST= map -> optimiser on criterion 59 (EvaluateLikelihoodCode59) -> outer-product
//   covariance at the estimates -> results header and table -> B, VARB, LOGL.
#pragma once

namespace tbk {

inline constexpr int kLatentClassRegressionCriterionCode = 59;

// The whole REGRESS command (no arguments).
void FitRegressionByLikelihoodCode59();

// Criterion 59: the negative log-likelihood at the free parameters b[1..n], its gradient by
// central differences of each group's ln L and, while HessianRequest is 1, the packed sum of
// w_i times the outer products of the group gradients in H. aux: the loaded sample.
// err 141 when a precision (less its step) is not positive, 43 when the ordered form's
// thresholds (with their steps) are out of order.
void EvaluateLikelihoodCode59(double& F, double* g, int& err, int n, const double* b, double* H,
                              void* aux);

}  // namespace tbk
