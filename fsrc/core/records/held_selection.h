// The selection equation kept by ;Hold of a binary choice or other first-step model, for the
// later SELECT command: its kind (0 none held; 1 a binary probit, -2 the two equations of the
// partial-observability probit, -1 a bivariate probit, 2 logit, 88 count, 99 linear
// regression, -9 frontier), a first word (a variable number), the k coefficients with their
// variable numbers, the packed covariance matrix and, for kind 1, the regressor means. SAVE
// and LOAD carry it; DELETE renumbers its variables, or drops it when one of them goes.
// Written by the binary choice and first-step models (fsrc/choice and the others named).
#pragma once

#include <vector>

namespace tbk {

struct HeldSelectionEquationRecord {
  int kind = 0;
  int first_word = 0;
  int count = 0;                    // k
  std::vector<double> coefficient;  // k values
  std::vector<int> variable;        // k variable numbers
  std::vector<double> covariance;   // packed, k (k + 1) / 2 values
  std::vector<double> means;        // kind 1: the k regressor means (empty when not stored)
  double variance = 0.0;            // s2 of a held linear regression (kind 99)
};
extern HeldSelectionEquationRecord HeldSelectionEquation;

}  // namespace tbk
