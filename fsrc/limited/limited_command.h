// The state of one TOBIT, TRUNCATION, GROUPED or LOGNORMAL command as the driver's stages hand
// it on (limited_driver.cpp), shared with the stages of the heteroscedastic tobit and the
// lognormal regression (tobit_forms.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/extended_tobit.h"
#include "fsrc/limited/limited_options.h"

namespace tbk {

// The state of one TOBIT, TRUNCATION or GROUPED command, stage to stage: the command's forms
// and limits, the sample, the start values, the fit and the estimates in (b, sigma).
struct LimitedCommand {
  std::vector<int> listwise_deleted_rows;  // the command's (ModelCommandRecord)
  LimitedOptionsRecord keys;               // the command's keys (ModelCommandRecord)
  bool truncation = false;
  bool lognormal = false;
  // TOBIT;Het: the variance list z_list (its variables' slots) whose coefficients follow the
  // slopes; est then holds (b, gamma, sigma) and Vb their covariance (np values). The joint
  // tobit: the second dependent variable y2 and its regressors z_list; est holds (b, pi, rho,
  // sigma).
  bool het = false;
  bool joint = false;
  int y2_variable = 0;
  // TOBIT;Pds=: the random-effects refit follows the pooled fit.
  bool panel = false;
  // TOBIT;Hurdle or ;Model=IHS: the extended tobit of code 49 on its own sample (z_list then
  // the variance list of ;Het, if any).
  bool extended = false;
  ExtendedTobitSample xs;
  std::vector<int> hurdle_list;
  std::vector<int> z_list;
  int np = 0;
  bool grouped = false;
  int K = 0;
  int n = 0;
  int cut_count = 0;
  std::vector<double> cut_values;
  std::vector<int> cut_variables;
  // The limits, variables and model type read from the command.
  LimitedModelControlsRecord controls;
  // The sample.
  CensoredRegressionSample d;
  std::vector<int> list;
  std::vector<double> means, start_y;
  std::vector<double> average_limits;
  double sw = 0.0;
  double lower_mean = 0.0;
  double upper_mean = 0.0;
  double ybar = 0.0;
  double sdy = 0.0;
  // The least-squares start.
  std::vector<double> ols;
  double s0 = 0.0;
  EngineName lhs;
  const char* title = nullptr;
  // The fit.
  std::size_t square = 0;
  std::vector<double> p;
  FreeParameterSearch restrictions;
  bool restricted = false;
  std::vector<double> b;
  double F = 0.0;

  // The fit's room for np parameters (square) and its start p: the least-squares b in 1..K,
  // zeros after it and s0 in slot np (np + 2 slots).
  void StartFromLeastSquares(int np) {
    square = static_cast<std::size_t>(np + 2) * static_cast<std::size_t>(np + 2);
    p.assign(static_cast<std::size_t>(np) + 2, 0.0);
    for (int k = 1; k <= K; ++k) p[static_cast<std::size_t>(k)] = ols[static_cast<std::size_t>(k)];
    p[static_cast<std::size_t>(np)] = s0;
  }
  // The estimates in (b, sigma) and their covariance.
  int logl_obs = 0;
  bool clustered = false;
  double theta = 0.0;
  double sigma = 0.0;
  std::vector<double> est;
  std::vector<double> Vb;
  double logL = 0.0;
  int nonlimit = 0;
};

}  // namespace tbk
