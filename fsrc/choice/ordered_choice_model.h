// ORDERED (and OLOG, OPRO): the ordered-choice model y = j when mu(j-1) < x'b + e <= mu(j),
// mu(-1) = -infinity, mu(0) = 0, mu(J-1) = +infinity, with e from one of five links: normal,
// logistic, extreme value (complementary log-log), arctangent and Gompertz (log-log). The
// parameters are b(1..K) followed by the free thresholds mu(1..J-2). The stage is reached from
// EstimateProbitOrOrderedModel; it checks the outcome cells, starts from the thresholds of the
// cumulative shares and the least-squares fit of the indicator of y not 0 (its box always
// written, its table with ;OLS), maximises the likelihood through the shared optimiser with
// criterion code 4 (a gradient method that stops short of the gradient criterion is finished
// by Newton steps), and writes the cell-frequency table, the results box and coefficient
// table, and the stored results B, VARB (the inverse of the exact Hessian), MU (the free
// thresholds), NREG, KREG, LOGL and EXITCODE. ;Rst= fixes or equates parameters and ;Cml:
// restricts them linearly: the optimiser and the criterion work on the free parameters, and
// the estimates and covariance are expanded back. ;HO1=list and ;HO2=list put covariates in
// the thresholds, mu(j) = exp[t(j) + d'z] or exp[t(j) + d(j)'z] (mu(0) = 0), whose parameters
// follow the thresholds t(j). ;Str=variable gives each stratum 1..9 (the variable's value) its
// own thresholds, stratum after stratum; the covariance then comes from the outer products of
// the scores. ;Keep, ;Res and ;Prob keep the most probable outcome, its probability and that
// of the observed outcome. Separated outcomes raise warning 1220 or 1221 after the fit, the
// results kept (separation_check.h). Forms not carried out yet answer error 890 before any
// estimate.
#pragma once

namespace tbk {

// The criterion code of the ordered family.
inline constexpr int kOrderedChoiceCriterionCode = 4;

// The ORDERED stage of the PROBIT and ORDERED driver; no arguments.
void EstimateOrderedChoiceModel();

// F = minus the weighted log likelihood of the ordered model over the observations the
// running ORDERED command collected, g its gradient and, while HessianRequest is 1, H the
// exact Hessian of F (packed lower triangle by rows) of the plain model, the outer products of
// the scores with a variance function, censoring, strata or threshold covariates. err = 43 when the
// thresholds are not ordered (mu(1) <= 0 or mu(j-1) >= mu(j)); 137 when no ORDERED data are held.
// Cell probabilities are floored at 1e-6. n is the number of free parameters under the restrictions
// in force; b, g and H hold the free ones. aux is not read.
void ComputeOrderedChoiceCriterion(double& F, double* g, int& err, int n, const double* b,
                                   double* H, void* aux);

}  // namespace tbk
