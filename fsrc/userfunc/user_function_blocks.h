// The sums of the code-9 criterion over blocks of rows: the user functions evaluated a block at
// a time (EvaluateUserFunctionRows), the blocks' sums formed on the worker pool and added in
// block order (SumCriterionOverBlocks), so that the results are the same for any number of
// threads, and a sample of one block adds exactly as the walk over the rows does.
//
// Each routine first asks whether it can run: the functions must suit the block evaluator
// (PrepareUserFunctionBlocks) and every variable it reads (the dependent variables, the
// instruments, the weight) must be read straight from the data rows. When it cannot it returns
// false and the caller walks the rows as before. A row that fails is replayed through the row
// evaluator, in row order, so that its messages (error 590 for the first five, then the closing
// line), the error counts and the values kept for it are those of the walk; the walk's state
// afterwards (the observation loaded, the sample ordinal) is the walk's too.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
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

// One observation's values for a criterion that forms its own terms (the instrument forms, the
// systems of several equations, the moment conditions). All pointers are base pointers.
struct UserFunctionRowValues {
  double weight = 1.0;
  const double* x = nullptr;  // x[1..]: the variables asked for, in their order (0 for none)
  const double* f = nullptr;  // f[1..q]: the functions at b (f[1] the result function, q = 0)
  // q = 0: d[1..K], the result function's derivatives as UserFunctionDerivatives forms them.
  const double* d = nullptr;
  // q > 0: diff[(i - 1) q + j], function j at b + h_i less function j at b - h_i, with h_i =
  // step[i] the central-difference step of free parameter i.
  const double* diff = nullptr;
  const double* step = nullptr;
};

// What such a criterion asks for: q functions (1..q; 0: the result function alone, with its
// derivatives in all K parameters), the variables read from each row and the sums it keeps.
struct UserFunctionRowsRequest {
  int q = 0;
  int n = 0;  // the free parameters (s.free_parameter) differenced when q > 0
  int K = 0;  // the parameters, b[1..K]
  std::vector<int> variables;
};
// Adds one observation's terms into sums (on any lane: it writes only sums).
using UserFunctionRowTerms = std::function<void(const UserFunctionRowValues&, CriterionBlockSums&)>;

// total := the terms of the current sample's observations, summed in blocks on the pool. A row
// fails when a function (q > 0: any of 1..q, at b or at b +- h) cannot be computed or exceeds
// 1e40 in magnitude (q = 0: the result function at b, or any evaluation of its derivatives);
// replay is then called with the first failing row loaded, to evaluate it once more as the walk
// over the rows does (for its messages), and err is 137. false when the functions or the
// variables do not suit the blocks: the caller walks the rows.
bool SumFunctionRowsInBlocks(const UserCriterionSettingsRecord& s, const UserFunctionRowsRequest& r,
                             const double* b, const UserFunctionRowTerms& terms,
                             const std::function<void()>& replay, CriterionBlockSums& total,
                             int& err);

}  // namespace tbk
