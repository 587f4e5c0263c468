// The binary and ordered choice-model driver: PROBIT (model 6) estimates the binary probit
// family by maximum likelihood through the shared optimiser, whose criterion is model code 1
// (ComputeProbitFamilyCriterion): the probit, complementary log-log (COMP) and Gompertz (GOMP)
// links, proportions data (a y strictly between 0 and 1), weights, and the heteroscedastic
// probit (;Het;Hfn=list, sigma = exp(gamma'z)). The covariance is the inverse of the exact
// Hessian; ;Robust and choice-based sampling (;Choice) replace it by the sandwich with the
// outer products of the scores, ;Cluster= by the cluster sandwich of the coefficient table.
// After the coefficient table come, on request, the Hosmer-Lemeshow lines (;Hosmer), the fit
// measures and prediction tables (;Summary, threshold ;Limit=). The driver reads the dependent
// variable and the regressors the pre-scan left in ModelVariableList, checks the data, fits
// the model from the least-squares start (or ;Start=) and writes the results box, the coefficient
// table and the stored results B, VARB, NREG, KREG, LOGL and EXITCODE. ;Rst= fixes or equates
// parameters and ;Cml: restricts them linearly: the optimiser and the criterion work on the
// free parameters, and the estimates and covariance are expanded back (a fixed parameter has
// variance 0). The least-squares (linear probability) fit that starts the estimates writes its
// box first, and with ;OLS its table: of InvF(P) for proportions data, and one fit per
// equation with ;Rh2=.
// Separated outcomes on 0/1 data raise warning 1220 or 1221 after the fit, the results kept
// (separation_check.h). Requests not built answer error 890 before any estimate.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/estimation/least_squares_start.h"

namespace tbk {

// The criterion code of the binary probit family.
inline constexpr int kProbitFamilyCriterionCode = 1;

// Model routine of PROBIT (and, as its stages are built, ORDERED); no arguments.
void EstimateProbitOrOrderedModel();

// V (n x n, full, 1-based) := V A V with A packed (1-based): the sandwich of the inverse
// Hessian around the outer products of the scores.
void FormSandwichCovariance(std::vector<double>& V, const std::vector<double>& A, int n);

// F = minus the weighted log likelihood of the binary model over the observations the running
// PROBIT command collected, g its gradient and, while HessianRequest is 1, H the exact Hessian
// of F (packed lower triangle by rows); with the Hessian request and the choice-based switch
// of the running command OuterProductWork receives the weighted outer products of the scores.
// Fails with 137 when no PROBIT data are held or a probability that enters a logarithm is 0.
// aux is not read.
void ComputeProbitFamilyCriterion(double& F, double* g, int& err, int n, const double* b, double* H,
                                  void* aux);

// The packed sum over observations of w s s' (s the score of the observation's log
// likelihood), left by the last Hessian evaluation of the criterion when the running command
// asks for the robust or choice-based covariance. 1-based, n(n+1)/2 values.
extern std::vector<double> OuterProductWork;

}  // namespace tbk
