// BOXCOX: a linear regression in which the dependent variable and the regressors of ;Rhs
// enter through the Box-Cox transformation u^(l) = (u^l - 1)/l (ln u at l = 0),
//   y^(theta) = sum_k b_k x_k^(lambda) + sum_j c_j z_j + e,  e ~ N(0, s2),
// the untransformed z_j being the ;Rh2 variables and ONE. Forms (;Model=): 1 only y is
// transformed (theta = lambda), 2 only the regressors (theta = 1), 3 both with lambda, 4 y
// with its own theta (;Theta=). lambda and theta are given (;Lambda=value), searched over a
// grid (;Lambda=lower,upper;Pts=n) or estimated with the slopes (;MLE).
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// The data of one BOXCOX fit.
struct BoxCoxSample {
  int form = 1;
  bool fixed = false;
  int N = 0;
  int KT = 0;  // transformed regressors
  int KU = 0;  // untransformed regressors (ONE last when present)
  std::vector<double> y;
  std::vector<double> xt;  // N x KT by rows
  std::vector<double> xu;  // N x KU by rows
  std::vector<double> w2;  // the squared heteroscedasticity weights (empty: none)
  int K() const { return KT + KU; }
  // The parameter count: slopes, lambda, theta (form 4), s2.
  int P() const { return K() + (form == 4 ? 3 : 2); }
  bool TransformsY() const { return form != 2; }
};

// With weights W the disturbance variance of observation i is s2 g_i, g_i = (W_i^2)^(lambda).
// The log-likelihood at p (base pointer: p[1] the first of the P parameters), its score
// (1-based, P values) and, when hess is not null, its Hessian (P x P by rows, 1-based). false
// when s2 is not positive or the value is not finite.
bool BoxCoxLogLikelihood(const BoxCoxSample& d, const double* p, double& ll,
                         std::vector<double>& score, std::vector<double>* hess);

// The model criterion of BOXCOX (model code 16): F the negative log-likelihood at b (the
// slopes, lambda, theta in form 4, s2), g its gradient and, with curvature asked for, H the
// Hessian of F (packed lower triangle), for the sample d of the running BOXCOX command. err 137
// when b does not hold d's parameters, 141 when s2 is not positive.
void ComputeBoxCoxCriterion(const CriterionRequest& request, Vec1<const double> b,
                            CriterionOutput& out, const BoxCoxSample& d);

// The BOXCOX command (no arguments; reads the pre-scan's records and the command text).
void EstimateBoxCoxRegression(ModelCommandRecord& command);

inline constexpr int kBoxCoxCriterionCode = 16;

}  // namespace tbk
