// The selection and treatment-effects likelihood (criterion code 3): a probit selection
// equation z* = gamma'w + u and an outcome y = beta'x + sigma e, (u, e) standard bivariate
// normal with correlation rho. Per observation, with q = 2z - 1, a = gamma'w and
// e = (y - beta'x)/sigma:
//   no outcome (z equal to the excluded value):  ln Phi(-a)
//   an outcome:  ln Phi(q (a + rho e)/sqrt(1 - rho^2)) - e^2/2 - ln sigma - ln sqrt(2 pi)
//   an outcome censored at zero (y <= 0):  ln Phi2(-beta'x/sigma, q a; -q rho)
// The treatment-effects form carries an outcome for every observation; the two-regime
// (switching) form takes beta1, sigma1, rho1 where z = 1 and beta0, sigma0, rho0 (on its own
// regressors) where z = 0. With the transform on, each correlation is held as
// t = ln((1 + rho)/(1 - rho)). F is minus the weighted log likelihood; the curvature asked
// for is the sum of the observations' outer products of their gradients (BHHH).
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/views.h"

namespace tbk {

inline constexpr int kSelectionLikelihoodCode = 3;

struct SelectionLikelihoodSample {
  int N = 0;
  int nW = 0;  // selection variables
  int K = 0;   // outcome regressors (regime 1 in the two-regime form)
  int K0 = 0;  // regime 0 regressors (two-regime form; 0 otherwise)
  bool two_regimes = false;
  bool censored = false;
  bool transform = true;
  int excluded = 0;              // the z value with no outcome; -1 none
  std::vector<double> W, X, X0;  // by observation: nW, K and K0 values
  std::vector<double> y, z, w;
  std::vector<int> rows;  // each observation's data row
  // Each observation's weighted ln L at the last evaluation (LOGL_OBS).
  std::vector<double> logl;
  // With keep_scores, each observation's weighted gradient of ln L at the last evaluation
  // (n values by observation, the criterion's own parameters), for cluster sums.
  bool keep_scores = false;
  std::vector<double> score;

  int Parameters() const { return two_regimes ? nW + K + K0 + 4 : nW + K + 2; }
};

// The registered routine: F, g and, with curvature, the packed outer-product sum.
void EvaluateSelectionTreatmentLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, SelectionLikelihoodSample& s);

}  // namespace tbk
