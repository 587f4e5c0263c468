// REGRESS (also OLSQ and CRMO) and 2SLS: the command routine behind the model verbs of
// linear regression. The command loop calls it after the model pre-scan has filled
// ModelVariableList and ModelCommandSwitches. The least-squares path runs from the
// variable lists through the least-squares core to the results box (or the table with the
// analysis of variance), the coefficient table through the posting door, and the stored
// results: the set-up for partial effects, the kept predictions and residuals, B, VARB, the
// result scalars and the parameter labels. Two-stage least squares, LIML and the Wu test run
// from instrumental_variables.h. The forms not built (JIVE, AR(1), panels, random parameters,
// ...) report that they are not available in this version.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <vector>

namespace tbk {

// The working record of one REGRESS run.
struct RegressionFitRecord {
  double n = 0.0;
  double ybar = 0.0;
  double s_y = 0.0;
  double s2 = 0.0;
  double s = 0.0;
  double r2 = 0.0;
  double ss = 0.0;  // sum of squared (weighted) residuals
  double dw = 0.0;
  double rho = 0.0;
  double sum_log_weights = 0.0;
  double df = 0.0;
  int no_constant = 0;
  std::vector<double> b;      // 1-based, K
  std::vector<double> V;      // 1-based, K x K by rows
  std::vector<double> means;  // 1-based, K
  int restriction_count = 0;
  int return_point = 1;
  int saved_held_kind = 0;
  int saved_iteration_limit = 0;
  // The ordinary fit's residual sums came from the core's pass 3 (every observation seen
  // there), not from a walk of their own.
  bool residuals_from_core = false;
};
extern RegressionFitRecord RegressionFit;

// The routine of linear regression and 2SLS (no arguments; reads the pre-scan's records).
void ExecuteRegressCommand(ModelCommandRecord& command);

}  // namespace tbk
