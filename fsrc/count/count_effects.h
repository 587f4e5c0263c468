// The partial effects of the count models on the conditional mean E[y|x], with delta-method
// standard errors, asked for by ;Partial effects (or ;Margin, whose evaluation sets come from
// SetUpPartialEffects). The Poisson, negative binomial (NB1, NB2) and gamma forms have the mean
// lambda = exp(x'b) (times the exposure); the Box-Cox form (1 + theta x'b)^(1/theta). With one
// evaluation set the effects are averaged over the sample, a 0/1 regressor's effect being the
// change of E[y] from 0 to 1; with several sets (groups or the columns of a matrix) they are
// computed at each set's point, and three or more sets are also printed side by side. The
// NB-P form has its effects at the means: lambda-bar b.
//
// The observations are those of CountSample (the count command's loaded sample).
#pragma once

#include <vector>

namespace tbk {

struct CountEffectsInputs {
  int K = 0;                  // regressors (the slopes b[1..K])
  int n = 0;                  // parameters in b and V
  std::vector<int> list;      // list[1..K]: the regressors' variables
  std::vector<double> means;  // means[1..K]
  std::vector<double> b;      // b[1..n] as reported
  std::vector<double> V;      // n x n by rows, V[(i-1)n + j]
  int boxCoxPosition = 0;     // the position of the Box-Cox theta in b (0: exponential mean)
  bool atMeans = false;       // effects at the means only (NB-P)
  int dependent = 0;          // the count variable (the side-by-side table's title)
};

void ReportCountPartialEffects(const CountEffectsInputs& in);

}  // namespace tbk
