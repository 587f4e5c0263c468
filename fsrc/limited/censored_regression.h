// The censored regression criterion (model code 5): the negative log-likelihood of the normal
// linear regression y* = b'x + e, e ~ N(0, s^2), whose dependent variable is censored at the
// limits (TOBIT), truncated to the range between them (TRUNCATION) or observed only as the
// number of the cell of given limits into which y* falls (GROUPED), with its gradient and
// exact Hessian. The criterion works in the Olsen
// parameterisation: g = b/s (K values) then t = 1/s; the driver converts back to (b, s). A
// restricted model is searched in (b, s) itself, where the user's restrictions are stated.
//
// The driver loads the estimating sample once into a CensoredRegressionSample and hands it to
// the optimiser as the criterion's data, with the model type the criterion reads; the
// command's controls (LimitedModelControlsRecord) travel in its LimitedCommand.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// Model code of the censored, truncated and grouped regressions.
inline constexpr int kCensoredRegressionCriterionCode = 5;

// Limits at or beyond this magnitude stand for an infinite limit.
inline constexpr double kInfiniteLimit = 1e10;

// Model types: 1 truncated, 2 censored, 3 grouped.
inline constexpr int kTruncatedModelType = 1;
inline constexpr int kCensoredModelType = 2;
inline constexpr int kGroupedModelType = 3;
// LOGNORMAL (its own criterion, code 6).
inline constexpr int kLognormalModelType = 4;

// The command's controls: the limits, the dependent and weight variables and the model type
// (filled by the driver's reading of the command, kept in its LimitedCommand).
struct LimitedModelControlsRecord {
  int K = 0;
  int lower_variable = 1;  // 1 (ONE): a constant lower limit
  int upper_variable = 1;
  int y_variable = 0;
  int weight_variable = 1;
  int model_type = kCensoredModelType;
  int cell_count = 0;
  double weight_scale = 1.0;
  double N = 0.0;
  double L = 0.0;
  double U = kInfiniteLimit;
  double S = 1.0;
};

// The conditional-moment test of normality of the censored regression, accumulated by the
// criterion's Hessian evaluations of the plain censored form (the last one, at the estimates,
// is the one reported, held by the sample it ran over): per observation the moment vector of K + 3
// values, their sum and cross products (unweighted), and the statistic S'M^-1 S with its two
// degrees of freedom.
struct TobitNormalityTestRecord {
  int flag = 0;  // 1: the statistic of the last evaluation is valid
  double statistic = 0.0;
  std::vector<double> sum;      // 1-based, K + 3
  std::vector<double> moments;  // packed (K + 3)(K + 4)/2, 1-based
};

// The estimating sample as the criterion reads it: observation i (0-based) has y[i], weight
// w[i], limits lower[i] and upper[i] and regressors x[i*K .. i*K + K - 1].
struct CensoredRegressionSample {
  int K = 0;
  int N = 0;
  // kTruncatedModelType, kCensoredModelType or kGroupedModelType.
  int model_type = kCensoredModelType;
  std::vector<double> y, w, lower, upper, x;
  // Written by every evaluation: the observations strictly between their limits.
  int nonlimit = 0;
  // GROUPED: the number of cells M + 1 and, per observation, its cell's framed limit table
  // cell_limits[i*(M+2) .. i*(M+2) + M + 1] = (-1e20, the M limits, +1e20); y holds the cell.
  int cells = 0;
  std::vector<double> cell_limits;
  // Every evaluation with the Hessian request also leaves, when keep_terms is set, each
  // observation's weighted log-likelihood term (NaN for one that does not enter) and, when
  // keep_scores is set, its unweighted score of the log-likelihood in (g, t), n values an
  // observation.
  bool keep_terms = false;
  bool keep_scores = false;
  std::vector<double> term, score;
  // Set while restrictions of the command (;Rst=, ;Cml:) hold: the parameters are (b, s) as
  // reported, and the gradient and Hessian are those of the criterion in (b, s).
  bool reported_form = false;
  // TOBIT;Het: the variance list's nz values of each observation, z[i*nz .. i*nz + nz - 1];
  // the parameters are then (b, gamma, sigma), K + nz + 1 of them (censored_forms.h).
  bool het = false;
  int nz = 0;
  std::vector<double> z;
  // The joint tobit: y2 the second dependent variable, regressed on z (nz values an
  // observation); the parameters are (b, pi (nz), rho, sigma). Each evaluation leaves the second
  // equation's residual variance in y2_variance.
  bool joint = false;
  std::vector<double> y2;
  double y2_variance = 0.0;
  // The random-effects tobit: group g holds the observations group_start[g] ..
  // group_start[g + 1] - 1 (0-based, G + 1 entries) with the weight group_weight[g]; kept[i]
  // is 0 for an observation with missing data. The parameters are (b, sigma_v, sigma_u), and
  // hermite_nodes/hermite_weights the positive half of the rule (0-based).
  bool random_effects = false;
  std::vector<int> group_start;
  std::vector<double> group_weight;
  std::vector<char> kept;
  std::vector<double> hermite_nodes, hermite_weights;
  // The plain censored form's normality test, left by its Hessian evaluations.
  TobitNormalityTestRecord normality;
};

// Limits of grouped data are framed by these.
inline constexpr double kFramedLimit = 1e20;

// Frames the current observation's GROUPED limits: table[1] = -1e20, table[i + 1] the i-th
// limit (values[i] when variables[i] <= 1, else the value of variable variables[i] in
// CurrentObservation), table[count + 2] = +1e20. The framed table must be strictly
// increasing; otherwise error 652 names the observation's ordinal in the sample and err := 1.
void CheckGroupedLimits(int count, const double* values, const int* variables, double* table,
                        int& err);

// The criterion routine of code 5 over the sample s. Plain censored, truncated and grouped
// forms: n = K + 1 parameters (g, t). err := 141 when t is not positive; 137 when a truncation
// or cell probability is not positive, or for a model type this routine does not evaluate.
void EvaluateCensoredRegressionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                         CriterionOutput& out, CensoredRegressionSample& s);

}  // namespace tbk
