// Robust covariance and specification tests of least squares, run by REGRESS after its fit
// (in this order): the Breusch-Pagan LM test (;BPT), Ramsey's RESET test (;RESET), the White
// heteroscedasticity-robust covariance with its HC1-HC3 variants (;Het, ;HCn) and the
// Newey-West covariance (;Pds=L), then, after the results box, the table of effects of
// additional variables (;Inst without ;Wut) and, after the results header, the scores of the
// cluster-robust covariance (;Cluster=). The tests leave their values in the results box's
// words the caller hands them; the robust covariances replace RegressionFit.V.
#pragma once

#include <vector>

#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/linear_options.h"

namespace tbk {

struct InstrumentalFitRecord;

// The fit the steps work on: y, the regressors reg[1..K], the weight variable and its scale.
// The coefficients, covariance and statistics are RegressionFit's.
struct LeastSquaresFitInputs {
  int y = 1;
  std::vector<int> reg;  // 1-based
  int K = 0;
  int weight_variable = 1;
  double weight_scale = 1.0;
  // Two-stage least squares: the instruments inst[1..m]; the rows of the robust covariance
  // and the cluster scores are then the first-stage fits of the regressors (first_stage, set
  // with the instruments). Empty otherwise.
  std::vector<int> instruments;
  const InstrumentalFitRecord* first_stage = nullptr;
};

// The robust covariances are limited to this many regressors (error 254 beyond).
inline constexpr int kRobustCovarianceLimit = 110;

// ;BPT: the LM statistic of the variance regressors z[1..] (empty: the model's regressors)
// into the box's Breusch-Pagan words. A singular moment matrix leaves the test out with a
// note. Returns true when the statistic was computed.
bool RunBreuschPaganTest(const LeastSquaresFitInputs& in, const std::vector<int>& z,
                         LeastSquaresBoxWordsRecord& box);

// ;RESET: the statistic of e regressed on (f^2, f^3, f^4, 1), f the fitted values, with its
// chi-squared P-value (3 degrees of freedom), into the box's RESET words.
void RunResetTest(const LeastSquaresFitInputs& in, LeastSquaresBoxWordsRecord& box);

// ;Het (HC code 0-3) and ;Pds=L (L lags, 0 none): RegressionFit.V becomes the robust
// covariance and the box's words the LM statistic (none for two-stage least squares). Reports error
// 254 (false) for more than 110 regressors.
bool ComputeRobustCovariance(const LeastSquaresFitInputs& in, int hc_code, int lags,
                             LeastSquaresBoxWordsRecord& box);

// One row of the table of effects of additional variables: the coefficient the variable
// would get, the new R-squared, its change, the partial R-squared and the partial F (all 0
// for a variable collinear with the regressors).
struct AdditionalVariableEffect {
  int variable = 0;
  bool collinear = false;
  double coefficient = 0.0, r2 = 0.0, change = 0.0, partial_r2 = 0.0, partial_f = 0.0;
};
// The rows of the last table (the tests read them after the command).
const std::vector<AdditionalVariableEffect>& LastAdditionalVariableEffects();

// The table of effects of the additional variables z[1..m], appended to the results box in
// the page buffer.
void WriteAdditionalVariableEffects(const LeastSquaresFitInputs& in, const std::vector<int>& z);

// The RESET line inside the results box (the table with the analysis of variance has its own),
// above the box's closing border.
void AddResetLineToBox(const LeastSquaresBoxWordsRecord& box);

// The Breusch-Pagan line inside the results box of two-stage least squares (the box of least
// squares and its table show it themselves), above the box's closing border.
void AddBreuschPaganLineToBox(const LeastSquaresBoxWordsRecord& box);

// The White covariance line inside the results box of LIML, above the box's closing border.
void AddWhiteLineToBox();

// The scores w x e / s2 of every observation handed to AccumulateClusterSums (x the
// first-stage fits for two-stage least squares).
void FeedClusterScores(const LeastSquaresFitInputs& in);

// The steps before the results box as the command asks for them (keys: its linear keys): ;BPT
// (its list read from the command), ;RESET, then ;Het/;HCn/;Pds=L unless ;BPT was computed or a
// ;Cluster= request was kept (the cluster correction then replaces it), their values into box.
// False after error 254.
bool RunLeastSquaresCovarianceSteps(const LeastSquaresFitInputs& in,
                                    const LinearOptionsRecord& keys, bool cluster_kept,
                                    LeastSquaresBoxWordsRecord& box);

}  // namespace tbk
