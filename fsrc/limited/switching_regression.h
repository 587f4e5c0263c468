// SWITCHING: a regression on two regimes,
//   y*_1 = b1'x1 + e1 (regime 1),  y*_0 = b0'x0 + e0 (regime 0),
// (e1, e0) bivariate normal with standard deviations s1, s0 and correlation rho (;Cor; 0
// otherwise), the observed y the minimum of y*_1 and y*_0 (;Max: the maximum). A sample
// separation variable (;Sep=d) tells which regime produced y: d >= 0.5 regime 1, else regime
// 0; without one each observation's likelihood is the sum of both regimes' terms
//   P1 = phi(e1)/s1 Phi(r(rho e1 - e0)),  P0 = phi(e0)/s0 Phi(r(rho e0 - e1)),
// e1 = s(y - b1'x1)/s1, e0 = s(y - b0'x0)/s0, s = 1 (minimum) or -1 (maximum), r = 1/sqrt(1 -
// rho^2). The parameters (b1, b0, [rho], s1, s0) enter untransformed (criterion code 7, the
// outer products of the scores as its curvature); least squares per regime start them, over
// the observations whose d, truncated to an integer, is 1 and 0 (every observation without d).
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/views.h"

namespace tbk {

inline constexpr int kSwitchingRegressionCode = 7;

struct SwitchingSample {
  int N = 0;
  int K1 = 0;
  int K2 = 0;
  bool correlated = false;     // ;Cor: rho is a parameter
  bool separated = false;      // ;Sep=: d tells the regime
  double sign = 1.0;           // 1 the minimum, -1 the maximum
  std::vector<double> X1, X0;  // by observation
  std::vector<double> y, d, w;
  std::vector<int> rows;
  std::vector<double> logl;  // each observation's weighted ln L at the last evaluation
  bool keep_scores = false;  // each observation's weighted gradient of ln L (n by observation)
  std::vector<double> score;

  int Parameters() const { return K1 + K2 + (correlated ? 1 : 0) + 2; }
};

// Whether an observation with separation value d joins the least-squares fit of regime
// `regime` (its value truncated to an integer equals the regime) and whether its likelihood
// is regime 1's (d >= 0.5).
bool JoinsRegimeLeastSquares(double d, int regime);
bool TakesRegimeOne(double d);

// One observation's ln L and the gradient of -ln L, D[1..n], at b[1..n] (base pointers).
double SwitchingObservation(const SwitchingSample& s, const double* b, int i, double* D);

// The registered routine of code 7: err 141 for s1 or s0 not positive, 142 for |rho| >= 1.
void EvaluateSwitchingRegressionLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                           CriterionOutput& out, SwitchingSample& s);

// The model routine of SWITCHING (no arguments; runs after the model pre-scan).
void EstimateSwitchingRegressions(ModelCommandRecord& command);

}  // namespace tbk
