// The likelihood of the ordered probit with a continuous endogenous regressor (IVOP): y1 in
// 0..T+1 from y1* = x'beta + eps with thresholds 0 = mu(0) < mu(1) < ... < mu(T), y2 = z'gamma
// + v, v ~ N(0, s^2), corr(eps, v) = rho. The regression is carried as g = gamma/s and
// theta = 1/s, so that e = theta y2 - g'z is its standardised residual; with a = x'beta + rho e
// and r = 1/sqrt(1 - rho^2) an observation's probability is Phi((mu(y1) - a) r) -
// Phi((mu(y1-1) - a) r) (outer bounds -/+ infinity), floored at 1e-7, times f2 = theta phi(e).
// The parameters: beta(1..K), mu(1..T), rho, g(1..kI), theta; the two-step form holds g and
// theta at their first-step values and estimates the first K + T + 1. The criterion is model
// code 56 (ComputeIvopCriterion); its scores are central differences of each observation's
// ln L (2 n_all + 1 evaluations an observation), and with curvature it also leaves, in the
// set-up, the outer products of the extended scores (the n_all scores and the kI + 1
// first-step scores e z and 1/theta - e y2) for the two-step correction.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kIvopCriterionCode = 56;
inline constexpr double kIvopProbabilityFloor = 1e-7;

struct IvopSetup {
  bool active = false;
  int K = 0;   // ordered-equation regressors, y2 last
  int kI = 0;  // instruments
  int T = 0;   // free thresholds (outcomes 0..T+1)
  bool two_step = false;
  std::vector<double> g1;  // two-step: the first step's g (kI values) and theta
  double theta1 = 1.0;
  // The observations: outcome, weight, y2, x (K a row), z (kI a row).
  int N = 0;
  std::vector<int> outcome;
  std::vector<double> w, y2, x, z;
  // With curvature: the packed outer products of the extended scores (Extended() rows).
  std::vector<double> extended;

  int All() const { return K + T + 1 + kI + 1; }
  int Free() const { return two_step ? K + T + 1 : All(); }
  int Extended() const { return All() + kI + 1; }
};

// Observation o's ln L at the full parameters p (0-based), its probability floored; e its
// standardised residual.
double IvopObservationLogLikelihood(const IvopSetup& s, const double* p, int o, double& e);

// The step of parameter value v in the central differences.
inline double IvopStep(double v) {
  const double h = 0.0001 * (v < 0.0 ? -v : v);
  return h > 1e-6 ? h : 1e-6;
}

// The criterion of model code 56 over the Free() parameters. err 141 when theta is not
// positive (full information) or |rho| >= 1; 137 when the set-up is not filled.
void ComputeIvopCriterion(const CriterionRequest& request, Vec1<const double> b,
                          CriterionOutput& out, IvopSetup& setup);

}  // namespace tbk
