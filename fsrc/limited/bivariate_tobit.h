// NTOBIT and BTOBIT: two tobit equations censored from below at zero,
//   y1 = max(0, b1'x1 + s1 e1),  y2 = max(0, b2'x2 + s2 e2),  (e1, e2) standard bivariate
// normal with correlation rho. BTOBIT observes both equations always; NTOBIT observes the
// second only where y1 is positive, so that an observation with y1 at its limit contributes
// ln Phi(-b1'x1/s1) alone. A value of at most 1e-4 is a limit observation.
//
// The likelihood (criterion code 19) runs over g1 = b1/s1, g2 = b2/s2, t1 = 1/s1, t2 = 1/s2
// and tau = ln((1 + rho)/(1 - rho)); under restrictions of ;Rst= or ;Cml: the last parameter
// is rho itself, as the restrictions and start values state it. Its curvature is the sum of
// the observations' weighted outer products. The driver starts from least squares per
// equation, and reports (b1, b2, s1, s2, rho) with the covariance carried by the delta method.
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/views.h"

namespace tbk {

inline constexpr int kBivariateTobitCode = 19;

// The loaded observations and the form, handed to the criterion.
struct BivariateTobitSample {
  int N = 0;
  int K1 = 0;
  int K2 = 0;
  bool bivariate = false;      // BTOBIT
  bool rho_form = false;       // the last parameter is rho, not tau
  std::vector<double> X1, X2;  // by observation
  std::vector<double> y1, y2, w;
  std::vector<int> rows;
  // Each observation's weighted ln L at the last evaluation.
  std::vector<double> logl;
  // With keep_scores, each observation's weighted gradient (n values by observation).
  bool keep_scores = false;
  std::vector<double> score;

  int Parameters() const { return K1 + K2 + 3; }
};

// One observation's ln L and its gradient G[1..n] at the parameters b[1..n] (base pointers);
// rho is the correlation the last parameter stands for.
double BivariateTobitObservation(const BivariateTobitSample& s, const double* b, double rho, int i,
                                 double* G);

// The registered routine of code 19: err 142 for |rho| >= 1, 141 for t1 or t2 not positive.
void EvaluateBivariateTobitLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, BivariateTobitSample& s);

// The model routine of NTOBIT and BTOBIT (no arguments; runs after the model pre-scan).
void EstimateBivariateTobit(ModelCommandRecord& command);

}  // namespace tbk
