// Two services of the estimators' partial-effect output. PrintMarginalEffectsTable writes the
// boxed "Marginal Effects for" table of a model whose effects are split into terms (the linear
// and the squared term of one variable, say), with a total for each variable that occurs in
// more than one term. FlagDummyRegressors finds the regressors that are 0/1 dummies in the
// current sample and, for single-index models, replaces their derivative-type effect by the
// discrete change of the probability (or mean) from 0 to 1 at the means, with the matching
// rows of the delta-method Jacobian; it also marks them in the code list (code + 3000), which
// the coefficient table prints as the dummy marker.
//
// Callers: the binary choice, count and fixed-effects estimators after their estimates, for
// example (probit, 1-based arrays, K regressors):
//   DummyRegressorFlagsRecord flags;
//   FlagDummyRegressors(codes, K, b, effects, jacobian, means, kDummyEffectsProbit, flags);
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kDummyFlagSlots = 150;
inline constexpr int kDummyRegressorMark = 3000;  // added to the code of a flagged regressor

// The 0/1 flags of a sample scan: 'Y' for a dummy, 'N' otherwise, by regressor position; the
// caller keeps them between its calls so that a later call may skip the scan.
struct DummyRegressorFlagsRecord {
  Table<char, kDummyFlagSlots> flag = [] {
    Table<char, kDummyFlagSlots> t;
    t.fill('N');
    return t;
  }();
};

// The function codes r of FlagDummyRegressors (code = 100 g + r; g = 1 skips the sample scan
// and keeps the codes unmarked).
enum DummyEffectForm : int {
  kDummyEffectsProbit = 0,  // normal; complementary log-log when the model's form word is 2,
                            // Gompertz exp(-exp(-t)) when it is 6
  kDummyEffectsLogit = 1,
  kDummyEffectsExponential = 2,
  kDummyEffectsExponentialExtra = 3,  // as 2, Jacobian rows of K + 1 values (one more parameter)
  kDummyFlagsOnly = 99,
};
inline constexpr int kDummyEffectsSkipScan = 100;

// Writes the table (or, for more than 19 rows or 4 columns, several): n rows, one per term;
// codes[1..n] the variable of each row (1, ONE, is never shown); names[1..c] the column
// names; title the name after "Marginal Effects for"; values[1..n*c] by columns (row i of
// column j at i + (j - 1) n). Nothing is written during the quiet passes of an imputation run.
void PrintMarginalEffectsTable(int n, const int* codes, const EngineName* names,
                               const EngineName& title, const double* values, int c);

// codes[1..k] the regressors' variable codes (flagged ones gain 3000 unless g = 1), b[1..k]
// the coefficients, effects[1..k] the partial effects (a dummy's replaced by F(t1) - F(t0),
// t1 = b'means with its mean set to 1, t0 = t1 - b_i), jacobian[1..] the Jacobian by rows of
// k values (k + 1 for form 3; a dummy's row replaced by the derivative of its discrete
// change), means[1..k] the regressor means (put back after use), code 100 g + r; flags: the
// scan's flags (written by the scan, read by a call that skips it).
void FlagDummyRegressors(int* codes, int k, const double* b, double* effects, double* jacobian,
                         double* means, int code, DummyRegressorFlagsRecord& flags);

}  // namespace tbk
