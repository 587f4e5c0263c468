// The marginal effects of an ordered-choice model with outcomes 0..J on each outcome
// probability Prob[y = j]. At the means, the effects are evaluated at the sample means of the
// regressors (a regressor with only the values 0 and 1 gets the difference of the two
// probabilities), each with a delta-method standard error from the covariance of the
// coefficients and free thresholds and an elasticity, posted as one partial-effects table
// blocked by outcome and kept in OrderedEffectsStore. Averaged, the caller passes the
// per-outcome scale factors it averaged over observations (and draws), and only the summary
// table is written. Callers: the ordered model of the choice family at the means; random
// thresholds (averaged); the random-parameters and fixed-effects ordered models at the means.
//   int mode = 0;
//   PrintOrderedMarginalEffects(b, mu, V, regressors, K, J, link, mode);
#pragma once

#include <vector>

namespace tbk {

// Link codes: 0 normal, 1 logistic, 2 extreme value F(z) = 1 - exp(-exp(z)), 3 arctangent
// F(z) = (2/pi) atan(exp(z)), 5 and above Gompertz F(z) = exp(-exp(-z)).
inline constexpr int kOrderedEffectsAveraged = -1;  // mode word: the averaged mode

// The effects the last at-means call kept: for each regressor other than ONE, in list order,
// its J + 1 effects on Prob[y = 0..J].
struct OrderedEffectsStoreRecord {
  int count = 0;               // regressors kept
  int outcomes = 0;            // J + 1
  std::vector<double> effect;  // 0-based: regressor r (0..count-1), outcome y at r*outcomes+y
};
extern OrderedEffectsStoreRecord OrderedEffectsStore;

// b[1..K] the coefficients; second: at the means mu[1..J-1] the free thresholds (the first
// threshold is 0 and not passed), averaged S[1..J+1] the scale factors of outcomes 0..J;
// V[1..(K+J-1)^2] the covariance of (b, mu) by rows (at the means only); regressors[1..K]
// variable numbers (1 is ONE); J the highest outcome; link as above. mode: -1 the averaged
// mode, otherwise at the means; on return 0, or 1 when the at-means mode found no complete
// observation (nothing written). The table shows the variances only. Nothing happens during an
// imputation or replication run.
void PrintOrderedMarginalEffects(const double* b, const double* second, const double* V,
                                 const int* regressors, int K, int J, int link, int& mode);

}  // namespace tbk
