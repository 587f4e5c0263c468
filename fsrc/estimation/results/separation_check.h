// The separation check of the models of discrete outcomes (the binary, ordered and multinomial
// choice models, their fixed-effects, latent-class and multi-equation forms, the count models),
// run after a fit whose estimates are kept. When the outcomes are separated, completely (a
// regressor, or a combination of them, predicts every outcome) or quasi-completely (it does so but
// for ties), the likelihood keeps rising as some coefficients grow without bound: the optimiser
// stops at a large coefficient with a huge standard error and reports convergence. The check writes
// one numbered warning for such a fit, naming the variables concerned in a line under it:
//   1220 a regressor by itself separates the outcomes (found from the data: its values in
//        each outcome do not overlap, ties at the borders allowed); the estimates diverge;
//   1220 also when no regressor does so but every observed outcome has a fitted probability of
//        1: the log likelihood of the outcomes' probabilities is above -0.01 (a separation by a
//        combination of regressors, or by the regressors and the group effects together);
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

#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tbk {

// How the outcomes 0..J-1 enter the model: ordered (binary and ordered models: a regressor
// separates when it ranks the outcomes) or unordered (the multinomial logit: a regressor
// separates when it sets one outcome apart from all the others), or counts (outcome 0 a zero
// count, 1 a positive one: under a log link a regressor separates when it is the same in every
// positive count and lies on one side of that value in the zeros, beyond it in some).
enum class OutcomeOrdering { kOrdered, kUnordered, kCounts };

// A fit whose log likelihood of the outcomes' probabilities is above this predicts every
// outcome with certainty.
inline constexpr double kCertainFitLogLikelihood = -0.01;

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
  // True when the model has a free location beside the regressors (group effects): a regressor
  // then separates wherever the border between the outcomes lies, as with ONE among them.
  bool location = false;
  // The group of each row (empty: none), for a model with a free effect per group: a binary or
  // count outcome is then separated by a regressor that does so within every group, in the same
  // direction in all of them (rows of a group need not be adjacent).
  std::span<const int> group;
  // The covariance of the n estimates (n x n, full, 1-based by rows; null when it stands in
  // for a singular Hessian), or, when V is null and this is not empty, their variances
  // (1..n, entry 0 unused). The coefficient of regressor k in block j (0..blocks-1) is
  // parameter first + j K + k.
  int n = 0;
  int blocks = 1;
  int first = 0;
  const double* V = nullptr;
  std::span<const double> variances;
  // True when the optimiser converged (not stopped by its iteration limit, ;Maxit=0 among them).
  bool converged = true;
  // The observations whose fitted probability of their outcome is 1 to machine precision.
  int certain = 0;
  // The fit's log likelihood when it is a sum of the outcomes' log probabilities (NaN: not
  // such a likelihood, or not given).
  double log_likelihood = std::numeric_limits<double>::quiet_NaN();
};

// Writes the warning of the first finding (a separating regressor, a certain fit, then
// diverging standard errors) and the line that names the variables; nothing when there is
// none. Results and flags are not touched. True when a warning was written.
bool WarnOfSeparation(const ChoiceFitCheck& fit);
// The same over the equations of one model, each with its own outcome and regressors: one
// warning at most, the separating regressors of every equation named in it; the certain fit
// is read from the first equation's log likelihood.
bool WarnOfSeparation(std::span<const ChoiceFitCheck> equations);

// The rows of a check read from the current sample: the outcome variable y and the regressors
// (variable numbers, ONE among them as 1), each row with a missing value among them left out,
// and, when selected_by names a variable, each row where it is not above 0.5. The outcome
// cell: binary and ordered outcomes their value rounded and held to 0..J-1 (binary: y > 0.5),
// counts 0 or 1 (a positive count).
struct SampleOutcomes {
  int N = 0;
  std::vector<double> x;  // N rows of the regressors' values
  std::vector<int> outcome;
  std::vector<int> regressor;  // 0, then the variable numbers
};
SampleOutcomes ReadSampleOutcomes(int y, const std::vector<int>& regressors,
                                  OutcomeOrdering ordering, int J, int selected_by = 0);

// The check of one equation from such rows: the parameters of the regressors start after first;
// V full (n x n) or null. Leaves the rest of the check at its defaults.
ChoiceFitCheck SampleFitCheck(const SampleOutcomes& s, int J, OutcomeOrdering ordering, int n,
                              int first, const double* V, bool converged);

// The regressions of continuous outcomes whose parts are told apart by the data (the regimes of
// a switching regression): a part whose outcomes its regressors fit exactly (a binary outcome
// that the regime separates, say) has a standard deviation that falls to 0 and a likelihood
// that rises without bound. sigma[j] is part j's estimated standard deviation (0-based), name[j]
// its label, scale the standard deviation of the outcome; a part whose sigma is at or below
// kExactFitScale times scale is fitted exactly. Writes warning 1220 with a line naming each
// such part; true when it did.
inline constexpr double kExactFitScale = 1e-4;
bool WarnOfExactFit(std::span<const double> sigma, std::span<const std::string> name, double scale);

// The choice models' check before the fit: an alternative that no choice situation of the
// sample chose has no finite constant (its utility falls without bound), and its other
// alternative-specific parameters are not identified. chosen[a] is the weight of the
// situations that chose alternative a (1..J, entry 0 unused), name[a] its name. Writes warning
// 1292 with a line naming every such alternative; true when it did.
bool WarnOfUnchosenAlternatives(std::span<const double> chosen, std::span<const std::string> name);

}  // namespace tbk
