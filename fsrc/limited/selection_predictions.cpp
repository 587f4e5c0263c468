// The selection estimators' supplied predictions (see selection_predictions.h).
#include "fsrc/limited/selection_predictions.h"

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/numerics/index.h"

namespace tbk {

// Collects y, the fitted value and the residual of each observation in one array and hands it to
// the prediction routine as supplied values. A caller sizes the object, calls Observed before
// Fitted for an ordinal, since the residual needs the stored y, and ends with Store.
bool PredictionsAsked() {
  return FindShortSubcommand("KEE") || FindShortSubcommand("RES") || FindShortSubcommand("LIS");
}

// Ordinals start at 1, so element 0 stays unused: with N = 100, y lies at 1..100, fitted at
// 101..200 and residuals at 201..300.
SuppliedPredictions::SuppliedPredictions(int N) : N_(N), aux_(Z(3 * N + 1), MissingValueCode) {}

void SuppliedPredictions::Observed(int ordinal, double y) {
  aux_[Z(ordinal)] = y;
}

void SuppliedPredictions::Fitted(int ordinal, double fitted) {
  const double y = aux_[Z(ordinal)];
  aux_[Z(N_ + ordinal)] = fitted;
  aux_[Z(2 * N_ + ordinal)] = IsMissingValue(y) ? MissingValueCode : y - fitted;
}

void SuppliedPredictions::Store(int y, std::span<const int> regressors) const {
  const int K = static_cast<int>(regressors.size());
  std::vector<int> list(1, 0);
  list.insert(list.end(), regressors.begin(), regressors.end());
  const Vec b(list.size(), 0.0);
  ModelVariableListRecord& M = ModelVariableList;
  const RestoreOnExit y_word(M.lhs_count, y);
  const RestoreOnExit k_word(M.rhs_count, K);
  const RestoreOnExit kind_word(M.instrument_count, static_cast<int>(kPredictSuppliedValues));
  const RestoreOnExit columns(PredictionModelWords.supplied_index_columns, 0);
  ComputePredictionsAndResiduals(list.data(), b.data(), aux_.data());
}

}  // namespace tbk
