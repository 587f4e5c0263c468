// The box above the coefficient table of every model estimated by maximum likelihood (or by
// minimising another criterion): the dependent and weighting variables, the log likelihood,
// the likelihood-ratio test against the restricted model with its significance level and
// McFadden's pseudo R-squared, the sample and parameter counts, the information criteria
// (kept as the scalars MODELAIC and MODELBIC), and notes on constraints, a two-step
// covariance and multiple imputation. PrintModelResultsHeader builds it in OutputPageBuffer;
// the coefficient table writes it out (estimator -> header box -> posting -> table).
#pragma once

#include <string>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The words an estimator may give its header box beyond the counts and log likelihoods.
// The two-step (Murphy-Topel) note is the command's own: the box asks the first-step
// correction (first_step_scores.h) whether it is on and which variable it corrects for.
struct LikelihoodHeaderWordsRecord {
  // 1: the restricted model is not the constant-only model, so no pseudo R-squared.
  int no_pseudo_r2 = 0;
  int constraint_count = 0;  // linear constraints imposed on the estimates
  // ;Test: against the previous model: the chi-squared of the likelihood-ratio test with the
  // previous model's KREG, NREG and LOGL.
  int previous_test = 0;
};

// The command numbers that put the box in criterion mode (an estimation criterion, not a log
// likelihood, and no likelihood-ratio test): the user-function commands.
inline constexpr int kCriterionModeCommands[] = {20, 41, 43, 44};

// K estimated parameters, J degrees of freedom of the likelihood-ratio test (0: none),
// logL0 the restricted log likelihood, logL the model's, lhs the dependent variable's name.
// N is the size of the current sample, or n when the estimator gives it (n >= 0: the rows
// that entered its likelihood). words: the estimator's further lines (none by default).
// Leaves the box in OutputPageBuffer.
void PrintModelResultsHeader(int K, int J, double logL0, double logL, const EngineName& lhs,
                             int n = -1, const LikelihoodHeaderWordsRecord& words = {});

// A line added at the foot of the box left in the page buffer, above its closing rule: "| ",
// the text cut or padded to width characters, " |" (nothing when there is no box or no room).
void AddBoxFootLine(const std::string& text, int width);
// The same for the results box (43 characters).
void AddResultsBoxLine(const std::string& text);

}  // namespace tbk
