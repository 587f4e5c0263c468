// Predictions and residuals after a model. An estimator that has posted its results calls
// ComputePredictionsAndResiduals, which turns the estimates into values per observation: the
// fitted value, the residual and two model-specific columns (a probability, a forecast
// interval, a hazard, an expected count ...). The values go into the variables the command
// asked to keep (;Res, ;Keep, ;Prob and the other keep slots), created when they do not
// exist, and with ;List they are listed under "Predicted Values" (estimator -> posting ->
// predictions -> stored results).
//
// Which formulas apply is the prediction kind the estimator sets before the call. The
// estimator hands its inputs through the count block of ModelVariableList, which it
// overwrites for the call:
//   lhs_count        y, the slot of the observed dependent variable (0: none)
//   rhs_count        K, the coefficients of the main index
//   instrument_count the prediction kind (0: no predictions)
//   first_variable   A, variant_word B, group_word G, periods_word P, extra_count E: words
//                    whose meaning each kind gives (a variable, a code or a count)
// and through PredictionParameters (p1 usually the scale, p2 a correlation or second
// parameter, p3 and p4 limit factors, p5 the threshold of binary predictions), the limits the
// call is handed (PredictionLimits: limits, thresholds or counts), the form words of
// ModelCommandSwitches, the held selection equation and PredictionModelWords below.
#pragma once

#include <vector>

#include "fsrc/core/table.h"

namespace tbk {

// ---------------------------------------------------------------- keep slots

// The twelve keep slots of the model command: the pre-scan's result-name words ;Res (1),
// ;Keep (2), ;Prob (3), ;Group (4), ;CProb (5), the IV-type name word (6), the keep-name
// positions (7 to 11; 7 to 10 are settings, left alone here) and the saved ;Group position
// (12). Before the call a slot holds the command position of its name (1: given without a
// name, 0: absent); afterwards the variable that receives the values.
inline constexpr int kKeepSlots = 12;
int& KeepSlot(int k);

// The kinds (PredictionKind, the instrument count word during the call).
enum PredictionKindCode : int {
  kPredictNone = 0,
  kPredictBinaryChoice = 1,
  kPredictLinearRegression = 2,
  kPredictCensored = 3,
  kPredictTruncated = 4,
  kPredictSelectionSecondStep = 5,
  kPredictTwoRegimes = 6,
  kPredictDuration = 7,
  kPredictCount = 8,
  kPredictTruncatedBoth = 9,
  kPredictThresholdProbability = 10,
  kPredictIndexOnly = 11,
  kPredictGroupEffects = 12,
  kPredictIntervalRegression = 13,
  kPredictOrderedChoice = 14,
  kPredictBinaryLogit = 15,
  kPredictMultinomialLogit = 16,
  kPredictTwoSelections = 17,
  kPredictBivariateBinary = 18,
  kPredictSelectionCorrected = 19,
  kPredictUserFunction = 20,
  kPredictSuppliedValues = 21,
  kPredictBoxCox = 22,
  kPredictCountForms = 23,
  kPredictCountRatio = 24,
};

// p1..p5 (1-based).
inline constexpr int kPredictionParameters = 5;
extern Table<double, kPredictionParameters> PredictionParameters;

// T(1), T(2), ...: thresholds, category limits or a count, kind by kind (kind 13 the cell
// limits T(j), T(j + 1); kind 23 form 7 the trials T(1)). The model that has them hands them
// to its call; without them every T(k) is 0.
inline constexpr int kThresholdSlots = 300;
struct PredictionLimits {
  Table<double, kThresholdSlots> value{};
  // Per slot k (1-based), a variable whose value at the observation stands in for T(k) (0 or
  // ONE: T(k) as value holds it); empty when the limits are numbers.
  std::vector<int> variables;
};

// The estimator's words that particular kinds read, and the switches of the predictions.
// The pre-scan resets them for every model command.
struct PredictionModelWordsRecord {
  int selection_switch = 0;     // kinds 1 (partial observability), 14, 18 (selected sample)
  int second_form_switch = 0;   // variance function (1, 14, 15); kind 1: fitted stays Pr;
                                // kind 7: gamma heterogeneity
  int variant_switch = 0;       // kind 8: 2 generalized form, 3 the third form; kind 14:
                                // threshold heterogeneity (2: a delta per threshold); kind 7
                                // code 5: 1 the proportional-hazards Gompertz form
  int model_type = 0;           // kind 8: 2, 3; model_type * kind = 8 marks a selection regressor
  int exposure_variable = 0;    // kinds 8, 23, 24: the exposure (above 1: ln X(exposure) added)
  int variance_count = 0;       // the variance-list count of kinds 1, 14 and 15
  std::vector<int> extra_list;  // the model's extra list: kind 14 heterogeneity, kind 8
                                // variant 2
  int delta_position = 0;       // kind 14: the coefficient of the first delta (b index)
  int zero_inflation_switch = 0;
  std::vector<int> zero_inflation_list;  // kinds 8 (variant 2) and 23 (form 7)
  int period_variable = 0;               // kind 12: the period variable of group models
  std::vector<double> group_constants;   // kind 12: a(1), a(2), ... by group or period
  int trials_variable = 0;               // kind 23 form 7: per-observation trials (above 0)
  double shape1 = 0.0, shape2 = 0.0;     // kind 7 code 7: the two shapes m1, m2
  double rho = 0.0;                      // kind 17
  int second_selection_variable = 0;     // kind 17: d2 (d1 is the held equation's)
  int first_selection_count = 0;         // kind 17: entries of the held list that form w1
  int heteroscedasticity_count1 = 0;     // kind 18: the lists after the second list
  int heteroscedasticity_count2 = 0;
  // The switches of the predictions.
  int standardized_residual = 0;  // kind 2: residuals divided by the standardizing divisor
  int sample_only = 0;            // kept variables cleared only in the current sample
  int no_predictions = 0;         // no predictions at all
  // Kind 21: 1 when aux also holds N indices and N probabilities (the count models' columns).
  int supplied_index_columns = 0;
};
extern PredictionModelWordsRecord PredictionModelWords;

// The user-function evaluator (kind 20), installed by the dispatch layer: result := the
// function at the current observation and b; err 0 or 1. Without it the rows list as missing
// data.
//
// The ordered-choice family's listing of predictions (;List) and cross tabulations
// (;Crosstab), for PARTIALS after a stored ordered model: y the outcome, regressors[1..K] and
// b[1..K] the index, mu[1..NC-2] the free thresholds, stored_type the set-up's type code (40
// to 45, which names the link), NC the number of outcomes 0..NC-1. Empty: those forms
// answer 890.
struct PredictionHooksRecord {
  void (*evaluate_user_function)(double& result, const double* b, int& err) = nullptr;
  void (*list_ordered_predictions)(int y, const int* regressors, int K, const double* b,
                                   const double* mu, int stored_type, int NC) = nullptr;
};
extern PredictionHooksRecord PredictionHooks;

// The prediction records (not the hook) to their reset state.
void ResetPredictionRecords();

// ---------------------------------------------------------------- the routines

// The missing test: X is CurrentObservation (X[1] first); list[1..n] variable slots (signs
// ignored); mode 0 tests the list only, 1 also X(i1), 2 or more also X(i2). When a tested
// value is missing, out1 and out2 receive the missing-value code, flag := 1 and the result is
// true; otherwise flag := 0 and false.
bool CheckObservationMissing(const double* X, int i1, int i2, int mode, const int* list, int n,
                             double& out1, double& out2, int& flag);

// The values of one observation: flag 0 computed, 1 missing data, 2 not in the selected
// sample; skipped: the kind leaves the observation out (no line, nothing stored).
struct ObservationPrediction {
  double y = 0.0;
  double fitted = 0.0;
  double residual = 0.0;
  double c4 = 0.0;
  double c5 = 0.0;
  double density = 0.0;  // kind 18: the bivariate normal density at the two indices
  int flag = 0;
  bool skipped = false;
  bool y_missing = false;
  bool no_residual = false;  // kind 11: no residual is formed
};

// The formulas of the kinds for the current observation (CurrentObservation loaded). list,
// b and aux as for ComputePredictionsAndResiduals; the run's constants (the forecast
// quantile, the observation count of kind 21) are formed once at construction.
class ObservationPredictor {
 public:
  ObservationPredictor(const int* list, const double* b, const double* aux,
                       const PredictionLimits* limits = nullptr);
  // ordinal: the observation's number in the loop (kind 21 reads aux by it).
  void Predict(int ordinal, ObservationPrediction& out);

 private:
  struct Words;
  const int* list_;
  const double* b_;
  const double* aux_;
  const PredictionLimits* limits_;
  int y_, K_, kind_, A_, B_, G_, P_, E_;
  int list_switch_;
  int observations_;
  double quantile_;
};

// list[1..]: the variable slots of the coefficients (1..K the main index, then the lists the
// kind uses); b[1..]: b(1..K) and the kind's further coefficients; aux: kind 2 the K x K
// covariance of b (by rows), kind 21 the caller's N observed values, N fitted values and N
// residuals, then N indices and N probabilities when supplied_index_columns is 1 (base
// pointers: element 1 first); limits: the T(k) of the kinds that read them (none: all 0).
// See the file comment for the other inputs.
void ComputePredictionsAndResiduals(const int* list, const double* b, const double* aux,
                                    const PredictionLimits* limits = nullptr);

}  // namespace tbk
