// The results report of the user-function estimators: ReportUserFunctionResults posts the
// coefficient table under the parameter labels, stores B and VARB, the set-up for partial
// effects (type 99, "User Defined Nonlinear Function"), the model under ;TABLE= as
// "UserMini", the kept fitted values and residuals, and the labels of the last model. For
// random-parameter functions it also titles the blocks of the table and appends the standard
// deviations of correlated random parameters. Beside it, the instrumental-variables GMM box
// that the single-equation and the system estimators put in place of their results header.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct UserCriterionSettingsRecord;
struct UserCriterionResultsRecord;

// The estimates as the estimator hands them to the report: K parameters with their labels,
// b (1-based, K values) and V (1-based, K x K by rows).
struct UserFunctionEstimatesRecord {
  int K = 0;
  std::vector<double> b = std::vector<double>(1, 0.0);
  std::vector<double> V = std::vector<double>(1, 0.0);
  std::vector<EngineName> labels = std::vector<EngineName>(1);
  // Random-parameter functions: R random parameters (their means come first), H heterogeneity
  // variables, the correlation switch (1: the scales form the lower triangle L of a
  // correlated block, row by row), and the number of means (random and nonrandom). 0 for
  // ordinary functions.
  int random_count = 0;
  int heterogeneity_count = 0;
  int correlated = 0;
  int mean_count = 0;
  // 1: the table shows the estimates without standard errors (one observation, ;NOSum, or a
  // function of the parameters alone).
  int no_covariance = 0;
  int random_parameters = 0;  // 1: RPMIN, RPMAX, RPNLSQ (no type-99 set-up)
};

// Fills `out` with all K parameters from the n free ones the optimiser moved
// (the criterion's settings cs map them, cs.free_parameter, and hold the start values):
// b_free (1-based, n values) and V_free (1-based, n x n by rows). Fixed parameters keep their
// start values and get no variance.
void ExpandFreeEstimates(const UserCriterionSettingsRecord& cs, int K, int n,
                         const std::vector<double>& b_free, const std::vector<double>& V_free,
                         UserFunctionEstimatesRecord& out);

// Posts and stores the estimates u (random-parameter blocks prepared in place); criterion is
// the minimised value (the model is stored with the statistic "Function" equal to -criterion).
void ReportUserFunctionResults(UserFunctionEstimatesRecord& u, int K, double criterion);

// Random-parameter functions: the block codes of the table (1000 g + i puts heading g above
// row i) and, for a correlated block, the standard deviations sd_i = sqrt(sum over j of
// L_ij^2) appended as parameters "sd" + the first six characters of the label, with
// variance g'Vg. Makes each scale positive first. Changes the estimates r.
void PrepareRandomParameterBlocks(UserFunctionEstimatesRecord& r, std::vector<int>& codes);

// What the instrumental-variables GMM box shows besides the criterion's results.
struct GmmBoxFacts {
  int lags = 0;            // the periods of the lag terms
  double criterion = 0.0;  // F at the estimates (the box shows 2F)
  int moments = 0;         // the moments the criterion is computed with
  int parameters = 0;      // the parameters estimated
  int observations = 0;    // the sample size
  bool system = false;     // a system's fit: its McElroy R-squared closes the box
  double mcelroy = 0.0;
};

// The instrumental-variables GMM box, started afresh in the page buffer: the lags, the
// criterion, the sum of squares and the note on a singular weighting matrix (from results),
// the moments, parameters and observations.
void PutGmmBox(const GmmBoxFacts& box, const UserCriterionResultsRecord& results);

}  // namespace tbk
