// The sums of the code-9 criterion over blocks of rows: the user functions evaluated a block at
// a time (EvaluateUserFunctionRows), the blocks' sums formed on the worker pool and added in
// block order (SumCriterionOverBlocks), so that the results are the same for any number of
// threads, and a sample of one block adds exactly as the walk over the rows does.
//
// Each routine first asks whether it can run: the functions must suit the block evaluator
// (PrepareUserFunctionBlocks) and every variable it reads (the dependent variable, the weight)
// must be read straight from the data rows. When it cannot it returns false and the caller
// walks the rows as before. A row that fails is replayed through the row evaluator, in row
// order, so that its messages (error 590 for the first five, then the closing line), the error
// counts and the values kept for it are those of the walk; the walk's state afterwards (the
// observation loaded, the sample ordinal) is the walk's too.
#pragma once

#include "fsrc/userfunc/gmm_criterion.h"

namespace tbk {

// Whether the routines below may run (tests turn them off to compare with the walk over the
// rows) and how many passes over the sample they have made.
struct UserFunctionBlockSettingsRecord {
  bool enabled = true;
  long long passes = 0;
};
extern UserFunctionBlockSettingsRecord UserFunctionBlockSettings;

// FUNCTION: every row's value into the ;Keep variable (missing where it cannot be computed),
// its derivatives into the ;Derivatives namelist; F := the weighted total of the computable
// values. b is the full parameter vector (b[1] the first), K its length.
bool RunFunctionModeInBlocks(const UserCriterionSettingsRecord& s, int K, const double* b,
                             double& F);

// One dependent variable: F = 0.5 sum w e^2, g = -sum w e d, H = sum w d d' under the request
// and White's middle matrix under ;Het (into run.results). err 137 when a row fails.
bool SumLeastSquaresInBlocks(UserCriterionRun& run, bool hessian, int n, int K, const double* b,
                             double& F, double* g, int& err, double* H);

// No dependent variable, no instruments, no panel: total = sum w f, sw = sum w, count the rows,
// g = sum w d and H = sum w d d' under the request (not for Newton's second derivatives,
// which the caller keeps). err 137 when a row fails.
bool SumFunctionInBlocks(const UserCriterionSettingsRecord& s, bool hessian, int n, int K,
                         const double* b, double& total, double& sw, int& count, double* g,
                         int& err, double* H);

}  // namespace tbk
