// The criterion of the user-function commands (model code 9): EvaluateGmmCriterion evaluates
// the compiled user functions over the current sample and turns their values into the one
// number the shared optimiser minimises. It follows the criterion convention of
// fsrc/estimation/optimizer/criterion_dispatch.h and is registered under code 9 by the dispatch
// layer, so the optimiser and the dispatcher reach it without knowing this family.
//
// Forms built here:
//  - no dependent variable and no instruments: F = sum of w f over the current sample, with
//    its gradient (central differences) and, under the Hessian request, the sum of w d d'
//    (the Hessian itself under Newton's method); an observation whose function cannot be
//    computed, or exceeds 1e40 in magnitude, fails the evaluation (137); maximising commands
//    get F, g (and H) negated;
//  - one dependent variable y: F = half the weighted sum of squared residuals e = y - f, with
//    its gradient, the Gauss-Newton matrix sum of w d d' under the Hessian request and, under
//    ;Het, the White middle matrix sum of w e^2 d d' (the results record's white);
//  - instruments z: the residual r (y - f, or f without a dependent variable) gives the
//    moments h = sum of w z r; F = 0.5 h'A h with A the inverse of sum of w z z' (fixed
//    weighting, nonlinear two-stage least squares) or of sum of w r^2 z z' at the start values
//    (estimated weighting, GMM, with the lag terms of gmm_lags; when that sum is singular the
//    run warns and goes on with fixed weighting); g and the Gauss-Newton matrix are D'A h and
//    D'A D with D = dh/db;
//  - panel functions (;Pds, no dependent variable): the function is evaluated over the rows
//    of each group (its SUM, GMN and PRD subfunctions accumulate over them) and its value at
//    the group's last row is the group's term; F = sum over groups of w f, the gradient by
//    central differences of the group terms, and their outer products under the request;
//  - several equations (NLSURE): with e the vector of the M residuals y_j - f_j (-f_j for an
//    equation without a dependent variable) and W the weighting matrix of the settings,
//    F = 0.5 sum of w e'W e, g = -sum of w D'W e, the Gauss-Newton matrix sum of w D'W D under
//    the request (D the M x n derivatives of the functions); the residual covariance and the
//    dependent variables' covariance are left for the driver;
//  - GMME's moment form: the q functions are moment conditions; with m-bar their weighted
//    sample mean, G = d m-bar / db (central differences) and W the weighting matrix of the
//    settings, F = 0.5 m-bar'W m-bar, g = G W m-bar, the Gauss-Newton matrix G W G' under the
//    request; the moments' covariance S_m = (1/N_w^2) sum of w m m' (uncentred) is left for the
//    driver with m-bar and G;
//  - FUNCTION mode: every observation's value goes into the ;Keep variable (the missing-value
//    code where it cannot be computed), its derivatives into the ;Derivatives namelist, and the
//    weighted total of the computable values is F and the result scalar LOGL.
// The weight of an observation is the weight variable times its scale (ModelVariableList).
#pragma once

#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/userfunc/compiled_user_functions.h"

namespace tbk {

// The model code under which the criterion is registered.
inline constexpr int kUserFunctionCriterionCode = 9;

// The driver's settings for the criterion.
struct UserCriterionSettingsRecord {
  int function_mode = 0;     // 1: FUNCTION
  int keep_variable = 0;     // FUNCTION: the variable (slot) that receives the values
  int derivative_list = 0;   // FUNCTION: the namelist of the derivatives, 0 none
  int lhs_variable = 0;      // the dependent variable (slot), 0 none
  int instrument_count = 0;  // L, the instruments (variable slots in instruments[1..L])
  std::vector<int> instruments = std::vector<int>(1, 0);
  int estimated_weighting = 0;  // 1: GMM weighting (the instrument form word is positive)
  // GMM's lag order L (;Lags=L): the moments' covariance of the weighting adds, for j = 1..L,
  // (1 - j/(L + 1)) sum over rows t > j of w_t (m_t m_{t-j}' + m_{t-j} m_t'), the rows in the
  // order of the current sample (Newey-West).
  int gmm_lags = 0;
  int white = 0;  // 1: accumulate the White middle matrix (;Het)
  // Panel functions (;Pds): the period word of PanelSetup (T > 0 groups of T rows, -v the
  // group size in variable v on each group's first row), 0 none.
  int panel_periods = 0;
  double sign = 1.0;  // -1.0: maximise
  // NLSURE: M equations, each one's dependent variable (0: the equation is set to zero) and
  // the weighting matrix W (M x M by rows, 1-based).
  int equation_count = 0;
  std::vector<int> equation_lhs = std::vector<int>(1, 0);
  std::vector<double> equation_weight = std::vector<double>(1, 0.0);
  // GMME: q moment functions and their weighting matrix W (q x q by rows, 1-based).
  int moment_count = 0;
  std::vector<double> moment_weight = std::vector<double>(1, 0.0);
  // The full parameter vector: free parameter i of the optimiser's b is parameter
  // free_parameter(i); the others keep their start values.
  int parameter_count = 0;
  Table<double, kUserParameterLimit> start{};
  Table<int, kUserParameterLimit> free_parameter{};
};

// What the criterion leaves for the driver: the weighting state of the run (each estimation
// starts from an empty record of its own) and the sums of the last evaluation.
struct UserCriterionResultsRecord {
  int weighting_ready = 0;     // 1 after the first call has built the weighting matrix
  int weighting_singular = 0;  // 1: the GMM weighting was singular, fixed weighting used
  int observations = 0;        // observations of the last evaluation
  double weight_sum = 0.0;
  double sum_squares = 0.0;       // sum of w e^2 (the residuals of the last evaluation)
  double sum_f2 = 0.0;            // sum of w f^2
  std::vector<double> weighting;  // the inverse weighting matrix, packed (1-based)
  std::vector<double> white;      // the White middle matrix, packed (1-based), under ;Het
  // NLSURE: the residual covariance S = (1/N_w) sum of w e e' and the centred cross-products
  // of the dependent variables divided by N_w - 1 (both M x M by rows, 1-based) of the last
  // evaluation.
  std::vector<double> residual_covariance, lhs_covariance;
  // GMME: m-bar (q), G (n x q by rows) and S_m (q x q by rows) of the last evaluation, 1-based.
  std::vector<double> moment_mean, moment_jacobian, moment_covariance;
};

// What the criterion of a run works with: the driver's settings, which it only reads, and the
// record it leaves its weighting state and sums in. The drivers hand over the two records
// above, both their own.
struct UserCriterionRun {
  const UserCriterionSettingsRecord& settings;
  UserCriterionResultsRecord& results;
};

// The code-9 criterion: see the file comment (the Hessian request there is request.curvature).
// err 0, or 137.
void EvaluateGmmCriterion(const CriterionRequest& request, Vec1<const double> b,
                          CriterionOutput& out, UserCriterionRun& run);

}  // namespace tbk
