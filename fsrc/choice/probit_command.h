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

#include <functional>
#include <vector>

#include "fsrc/choice/random_effects_probit.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"

namespace tbk {

// The criterion code of the binary probit family.
inline constexpr int kProbitFamilyCriterionCode = 1;

// Model routine of PROBIT (and, as its stages are built, ORDERED); no arguments.
void EstimateProbitOrOrderedModel(ModelCommandRecord& command);

// V (n x n, full, 1-based) := V A V with A packed (1-based): the sandwich of the inverse
// Hessian around the outer products of the scores.
void FormSandwichCovariance(std::vector<double>& V, const std::vector<double>& A, int n);

// The covariance of a binary-choice fit at its estimates b (nfree free of n parameters): the
// inverse of the criterion's exact Hessian there (a singular one is reported and replaced,
// and singular set); with outer products given (packed), the sandwich around them; with
// restricted, b and V expanded back to all n parameters under the fit's restrictions t (a fixed
// parameter has no variance). F is the criterion at b. False, with error 137 and EXITCODE 4, when
// the criterion cannot be computed at b. criterion fills out at b(1..nfree) with its Hessian.
bool CovarianceAtTheEstimates(
    const std::function<void(Vec1<const double>, CriterionOutput&)>& criterion, int nfree, int n,
    std::size_t big, const ParameterRestrictionTable& t, bool restricted,
    const std::vector<double>* outer, std::vector<double>& b, std::vector<double>& V, double& F,
    int& singular);

// Link forms of the binary family (the pre-scan's form word 3: COMP sets 2, GOMP 6).
inline constexpr int kProbitLink = 0;
inline constexpr int kComplementaryLogLogLink = 2;
inline constexpr int kGompertzLink = 6;

// The observations a PROBIT command estimates from: y(i), the weight w(i) and the K regressors
// followed by the kH variance-function variables (or the k2 variables of the second equation)
// of each observation, row by row. The driver fills it and hands it to the criterion.
struct ProbitSampleRecord {
  bool active = false;  // filled: the criterion fails with 137 until it is
  int K = 0;
  int kH = 0;
  int k2 = 0;              // partial observability: the second equation's variables
  bool correlated = true;  // partial observability: rho estimated (last parameter)
  int N = 0;
  int link = kProbitLink;  // the pre-scan's form word 3: 0 probit, 2 COMP, 6 GOMP
  bool outer = false;      // fill outer_products with the Hessian
  std::vector<double> y;
  std::vector<double> w;
  std::vector<double> x;
  // The random-effects panel form (K regressors only): its groups, thresholds and nodes.
  RandomEffectsPanelRecord panel;
  // The packed sum over observations of w s s' (s the score of the observation's log
  // likelihood), 1-based, n(n+1)/2 values: left by the last Hessian evaluation of the criterion
  // with the outer switch, for the robust or choice-based covariance.
  mutable std::vector<double> outer_products;
  // The fit's restrictions (;Rst=, ;Cml:), set by the driver before its search; none: every
  // parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
  int Width() const { return K + kH + k2; }
  int Parameters() const {
    return Width() + (k2 > 0 && correlated ? 1 : 0) + (panel.active ? panel.Extra() : 0);
  }
};

// F = minus the weighted log likelihood of the binary model over the observations of sample,
// g its gradient and, with curvature asked for, H the exact Hessian of F (packed lower
// triangle by rows); with curvature and the sample's outer switch sample.outer_products
// receives the weighted outer products of the scores. b holds the free parameters of the
// sample's restrictions. Fails with 137 when the sample is not filled or a probability that enters
// a logarithm is 0, with 142 when the correlation of the two equations leaves (-1, 1).
void ComputeProbitFamilyCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, const ProbitSampleRecord& sample);

}  // namespace tbk
