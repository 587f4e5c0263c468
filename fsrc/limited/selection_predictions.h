// The fitted values and residuals of a selection model's outcome regression, as the selection
// estimators hand them to the prediction routine (kind 21, supplied values) for ;Keep, ;Res and
// ;List.
#pragma once

#include <span>
#include <vector>

namespace tbk {

// Whether the command asks for ;Keep, ;Res or ;List.
bool PredictionsAsked();

// The observed values, fitted values and residuals of the current sample's N observations
// (ordinals 1..N), missing until set.
class SuppliedPredictions {
 public:
  explicit SuppliedPredictions(int N);
  // The observation's value of the dependent variable.
  void Observed(int ordinal, double y);
  // The observation's fitted value, and y - fitted as its residual where y is present.
  void Fitted(int ordinal, double fitted);
  // Hands the values to the prediction routine as those of y regressed on `regressors`.
  void Store(int y, std::span<const int> regressors) const;

 private:
  int N_;
  std::vector<double> aux_;  // y, fitted and residual, N each, from element 1
};

}  // namespace tbk
