// The separation check of the choice models (PROBIT, LOGIT, ORDERED), run after a fit whose
// estimates are kept. When the outcomes are separated, completely (a regressor, or a
// combination of them, predicts every outcome) or quasi-completely (it does so but for ties),
// the likelihood keeps rising as some coefficients grow without bound: the optimiser stops at
// a large coefficient with a huge standard error and reports convergence. The check writes
// one numbered warning for such a fit, naming the variables concerned in a line under it:
//   1220 a regressor by itself separates the outcomes (found from the data: its values in
//        each outcome do not overlap, ties at the borders allowed); the estimates diverge;
//   1221 otherwise, at estimates the optimiser converged to, a coefficient's standard error
//        exceeds 1E4 times its scale, the scale of a coefficient being 1/sd(x): its standard
//        error times the regressor's standard deviation (the error of the index per standard
//        deviation of x) exceeds 1E4. This finds separation by a combination of regressors.
// The line also counts the observations whose fitted probability of their outcome is 1 to
// machine precision. Such observations alone are no sign of separation (a strong regressor
// with a far value gives them with finite estimates), so they raise no warning by
// themselves. ONE is never named: the location moves with the slopes and says nothing of
// its own.
#pragma once

#include <span>

namespace tbk {

// How the outcomes 0..J-1 enter the model: ordered (binary and ordered models: a regressor
// separates when it ranks the outcomes) or unordered (the multinomial logit: a regressor
// separates when it sets one outcome apart from all the others).
enum class OutcomeOrdering { kOrdered, kUnordered };

// A log likelihood of one observation at or above this is a fitted probability of its
// outcome that equals 1 to machine precision.
inline constexpr double kCertainOutcomeLogLikelihood = -1.1102230246251565e-16;

// The fit to check.
struct ChoiceFitCheck {
  // The observations: N rows of x, regressor k (1..K) of row o at x[o * stride + k - 1]; the
  // outcome cell of each row (0..J-1); the weights (empty: all 1; a row of weight 0 or less
  // takes no part).
  int N = 0;
  int K = 0;
  int stride = 0;
  const double* x = nullptr;
  std::span<const int> outcome;
  std::span<const double> w;
  int J = 2;
  OutcomeOrdering ordering = OutcomeOrdering::kOrdered;
  // The regressors' variable numbers, regressor[1..K] (entry 0 unused).
  std::span<const int> regressor;
  // False when restrictions on the parameters are in force: a restricted coefficient need not
  // diverge, so the data are not searched for separating regressors.
  bool data_check = true;
  // The covariance of the n estimates (n x n, full, 1-based by rows; null when it stands in
  // for a singular Hessian). The coefficient of regressor k in block j (0..blocks-1) is
  // parameter j K + k.
  int n = 0;
  int blocks = 1;
  const double* V = nullptr;
  // True when the optimiser converged (not stopped by its iteration limit, ;Maxit=0 among them).
  bool converged = true;
  // The observations whose fitted probability of their outcome is 1 to machine precision.
  int certain = 0;
};

// Writes the warning of the first finding (1220, then 1221) and the line that names the
// variables; nothing when there is none. Results and flags are not touched.
void WarnOfSeparation(const ChoiceFitCheck& fit);

}  // namespace tbk
