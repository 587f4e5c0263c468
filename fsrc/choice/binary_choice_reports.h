// The reports that the binary choice models share after estimation: the fit measures box
// (log likelihoods, pseudo R-squareds, information criteria, measures based on the predicted
// probabilities), the prediction success tables with their analysis at a threshold, and the
// Hosmer-Lemeshow statistic over ten groups ordered by the fitted probability. Also the held
// equation that ;Hold keeps of a single-index model.
#pragma once

#include <string_view>
#include <vector>

#include "fsrc/core/records/held_selection.h"

namespace tbk {

// The warning when ;Match= would create a variable in a full data area.
inline constexpr int kMatchVariableNoRoomWarning = 1172;

// Model families of the fit measures: the probit family (probit, complementary log-log and
// Gompertz links, by the command's link form word) and the logit family.
inline constexpr int kProbitFamily = 0;
inline constexpr int kLogitFamily = 1;

// The box "Fit Measures for Binomial Choice Model" over the current sample. observed: the
// variable number of the 0/1 outcome; fitted: 0 to compute the probabilities from the index
// b1'x1 (divided by exp(b2'x2) when K2 > 0), or the variable number of a variable that holds
// them. Lists are 1-based variable numbers, b 1-based coefficients. Errors 311 (y not 0/1) and
// 128 (no variation) are reported and no box is written.
void ComputeBinaryChoiceFitMeasures(int observed, int fitted, const int* list1, const double* b1,
                                    int K1, const int* list2, const double* b2, int K2, int family);

// What the prediction tables read of the model that the caller fitted.
struct BinaryPredictionControls {
  int outcome = 0;         // variable number of y (0/1)
  int K = 0;               // index variables: list[1..K], b[1..K]
  int H = 0;               // variance-function variables after them: list[K+1..K+H]
  int link = 0;            // the command's link form word (2: complementary log-log)
  double threshold = 0.5;  // the model command's threshold option, used when in (0, 1)
  int J = 1;               // the highest outcome (multinomial logit: outcomes 0..J)
};

// Types of ReportBinaryPredictions built here: the binary probit, the binary logit, the
// multinomial logit (b: J blocks of K coefficients, outcome 0 the base) and the maximum score
// model (b: theta, J = 1; predicted one when x'theta > 0, or with link 2 when
// 1 - exp(-exp(x'theta)) > 0.5, which gives the frequency table instead of the boxes).
inline constexpr int kBinaryProbitPredictions = 1;
inline constexpr int kBinaryLogitPredictions = 2;
inline constexpr int kMultinomialLogitPredictions = 3;
inline constexpr int kMaximumScorePredictions = 6;

// Binary types: the two boxes of predicted against actual outcomes (counts at the threshold,
// and sums of the predicted probabilities) and the analysis of prediction success and
// failure; the maximum score model writes the first box only. Multinomial: the frequency table of
// actual against predicted outcomes, the prediction being the outcome of the largest probability
// (the lower outcome on ties); nothing for more than 12 outcomes.
void ReportBinaryPredictions(const double* b, const int* list, int type,
                             const BinaryPredictionControls& controls);

// The table of actual outcomes 0..C-1 (rows) by predicted ones (columns), counts[a (C + 1) + p],
// row and column C the totals; how_predicted, the table's second line, names the prediction.
void WritePredictionFrequencyTable(const std::vector<int>& counts, int C,
                                   std::string_view how_predicted);

// Link codes of the Hosmer-Lemeshow statistic.
inline constexpr int kHosmerLogistic = 0;
inline constexpr int kHosmerNormal = 1;
// The largest sample the Hosmer-Lemeshow lines are computed for.
inline constexpr int kHosmerSampleLimit = 200000;

// The Hosmer-Lemeshow statistic over the current sample (at most kHosmerSampleLimit
// observations): chiSquared, its upper-tail pValue and degreesOfFreedom (0 when the sample has
// fewer than 20 observations; then the first two are not written).
void ComputeHosmerLemeshowStatistic(int yPosition, const int* regressorList, int K, const double* b,
                                    int link, double& chiSquared, double& pValue,
                                    int& degreesOfFreedom);
// The statistic as two lines of the results box (none when it has no degrees of freedom).
void AddHosmerLemeshowLines(int yPosition, const int* regressorList, int K, const double* b,
                            int link);

// ;Match=name. position: in, where the name begins in CommandBuffer (0: no request, then
// nothing changes); out, the data column of the variable found or created (every row set
// to missing), or 0 with error 1 when the name is ONE, is not valid, has no ";" or "$" within
// 20 positions, or the data area has no free column for a new variable (reported). `stops`:
// the characters that may end the name (a list of names reads its first one up to ",").
void FindOrCreateResultVariable(int& position, int& error, std::string_view stops = ";$");

// The step that receives the fitted model and the ;Match variable (data column): it leaves
// the variable missing in every row.
void ComputeMatchVariable(int yPosition, const int* regressorList, int K, const double* b, int link,
                          int variable);

// b'x at the current observation (CurrentObservation loaded): b[1..K] over the variables
// list[1..K].
double CurrentIndex(const int* list, const double* b, int K);

// The held equation of one index (;Hold): the dependent variable y, the coefficients b[1..K]
// with their regressors reg[1..K] and, when covariance, the packed covariance of those K
// coefficients (V n x n by rows, its first K rows and columns) and the regressor means[1..K].
void FillHeldIndexEquation(HeldSelectionEquationRecord& h, int y, const std::vector<int>& reg,
                           int K, const std::vector<double>& b, const std::vector<double>& V, int n,
                           const std::vector<double>& means, bool covariance);

}  // namespace tbk
