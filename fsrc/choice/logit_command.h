// LOGIT (model 7): the binary logit by maximum likelihood through the shared optimiser, whose
// criterion is model code 2 (ComputeLogitFamilyCriterion). A dependent variable coded 0/1
// gives "Binary Logit Model for Binary Choice"; one with a value strictly between 0.001 and
// 0.999 the logit for proportions data. Weights, ;Robust (the sandwich with the outer
// products of the scores), ;Cluster= (the cluster sandwich of the coefficient table), ;Odds
// (exp(b) in the table, b kept in B), ;Hosmer, ;Summary (fit measures and prediction tables)
// and ;Hold (held equation of kind 2). The covariance is the inverse of the exact Hessian.
// Stored: B, VARB, B_LOGIT (J x K, a first row of zeros for outcome 0), NREG, KREG, LOGL and
// EXITCODE. The multinomial model and the other forms of the command answer error 890
// before any estimate; the data checks answer 88, 101, 103 and 543.
#pragma once

namespace tbk {

// The criterion code of the logit family.
inline constexpr int kLogitFamilyCriterionCode = 2;

// Model routine of LOGIT; no arguments.
void EstimateLogitModel();

// F = minus the weighted log likelihood of the binary logit over the observations the running
// LOGIT command collected, g its gradient and, while HessianRequest is 1, H the exact Hessian
// (packed lower triangle by rows). Fails with 137 when no LOGIT data are held. aux is not
// read.
void ComputeLogitFamilyCriterion(double& F, double* g, int& err, int n, const double* b, double* H,
                                 void* aux);

}  // namespace tbk
