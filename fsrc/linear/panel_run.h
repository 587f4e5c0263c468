// The work of one REGRESS;Panel run, shared by the driver (panel_regression.cpp), the moment
// and pooled-regression passes (panel_moments.cpp) and the fixed-effects estimator
// (panel_fixed_effects.cpp). Vectors are 1-based (element 0 unused) unless said otherwise.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/panel_groups.h"

namespace tbk {

struct EstimationResult;

// The ;H&T= specification: the regressors in four blocks X1 (time varying, uncorrelated with
// u(i)), X2 (time varying, correlated), F1 (time invariant, uncorrelated; may hold Constant
// for ONE) and F2 (time invariant, correlated), and the given variance components.
struct HausmanTaylorSpec {
  bool on = false;
  int kx1 = 0, kx2 = 0, kz1 = 0, kz2 = 0;
  double s2e = 0.0, s2u = 0.0;
  int created_constant = 0;  // the variable Constant this run created (removed at the end)
};

struct PanelRun {
  PanelLayoutRecord layout;  // the panel: its groups, row index, periods and weight scale
  LinearOptionsRecord keys;  // the command's linear keys (ModelCommandRecord)

  // The model.
  int y = 1;
  int K = 0;                 // regressors without ONE
  std::vector<int> list;     // list[1..K] the regressors, list[K+1] = ONE (the estimation list)
  int wv = 1;                // weight variable (1 unweighted)
  int nobs = 0;              // observations in the current sample
  double nreg = 0.0;         // complete observations
  int robust = 0;            // ;Robust: cluster-corrected covariances
  int white = 0;             // ;Het -1, ;Het=G -2 (variances equal within groups), else 0
  int lags = 0;              // ;Lags=L: Newey-West within groups (1..10)
  int hc_type = 0;           // ;HC1..;HC3: the scaling of the squared residuals (0: none)
  bool ols_robust = false;   // ;OLS with ;Het or ;Lags: the pooled model alone, its covariance
                             // White's or Newey-West's
  int restriction_mode = 0;  // the ;Cls: request kept at entry
  int output_level = 0;
  bool fitted_only = false;  // ;Output=5 with ;Keep: the fixed-effects fitted values alone
  bool random = false;       // ;Random: the random-effects models follow the fixed-effects ones

  std::vector<int> stratum;  // the group of the k-th observation of the sample (1-based)
  // Two-way models: the period (0-based position among its codes in ascending order) of the k-th
  // observation of the sample (1-based; -1 when incomplete), and of each kept observation.
  std::vector<int> period_of_ordinal, period;

  // The complete observations in sample order (0-based): group, ordinal in the sample
  // (1-based), scaled weight, y, the K regressors (row r at x[r*K ..]).
  std::vector<int> group, ordinal;
  std::vector<double> w, yv, x;

  // Moments (mode 0).
  int N = 0;                 // groups found by the set-up
  int groups_with_data = 0;  // N'
  int empty_groups = 0;
  std::vector<double> gw, gy, gx;  // per group (0-based): weight sum, mean of y, K means
  std::vector<int> gcount;
  std::vector<double> mean, sd;  // 1..K (mean[K+1] = 1)
  double ybar = 0.0, ymin = 0.0, ymax = 0.0, syy = 0.0;

  // Mode 1: analysis of variance, within moments, pooled least squares, LM tests.
  double wyy = 0.0, byy = 0.0;
  std::vector<double> wxx, wxy;                         // K x K full by rows (1-based) and K
  std::vector<double> pooled_b, pooled_V, xtx_inverse;  // P = K+1; V and inverse P x P
  double pooled_ee = 0.0, pooled_s2 = 0.0, pooled_r2 = 0.0;
  double lm_bp = 0.0, lm_bl = 0.0, slm = 0.0;

  // The one-way fixed-effects model, kept for the random-effects estimator: b (1..K), V (K x K
  // full by rows, 1-based), s2 and e'e.
  std::vector<double> fe_b, fe_V;
  double fe_s2 = 0.0, fe_ee = 0.0;
  int random_robust = 0;  // ;Robust with ;Random: the cluster correction of the random effects
  bool given_components = false;  // ;Var=s2e,s2u (0, 0 when the list does not hold two numbers)
  double given_ve = 0.0, given_vu = 0.0;
  HausmanTaylorSpec ht;
  bool mle = false;          // ;Random;MLE: the one-way model by maximum likelihood after FGLS
  std::vector<double> re_b;  // the FGLS coefficients (1..K+1, constant last)
  double re_ve = 0.0, re_vu = 0.0;
  // ;HF1= and ;HF2= of ;Random;MLE: the variables z of Var[e(i,t)] = s2e exp(2 g'z) and w of
  // Var[u(i)] = s2u exp(2 d'w), each group taking the values on its last usable row; their
  // values on every kept observation (row r from hz[r * (H1 + H2)], z first) and whether the
  // row is usable (none of them missing). ml_groups is the count of groups the likelihood
  // used at its last evaluation.
  std::vector<int> hf1, hf2;
  std::vector<double> hz;
  std::vector<char> hf_usable;
  int ml_groups = 0;
  // With ml_scores set the likelihood also sums the outer products of the group gradients
  // into ml_outer (n x n packed by rows, 1-based): the middle of the cluster-robust covariance.
  bool ml_scores = false;
  std::vector<double> ml_outer;

  // The two-way fixed-effects model, kept for the two-way random-effects model: b (1..K), V
  // (K x K full by rows, 1-based), s2, the variances of the group and of the period effects
  // (divisor their count), and the period means: weight sums pw, y means py and the K means
  // of each period from px[t*K] (0-based periods).
  std::vector<double> fe2_b, fe2_V;
  double fe2_s2 = 0.0, group_effect_variance = 0.0, period_effect_variance = 0.0;
  std::vector<double> pw, py, px;

  // The residual of observation r (0-based) under the pooled coefficients.
  double PooledResidual(std::size_t r) const {
    double e = yv[r] - pooled_b[static_cast<std::size_t>(K) + 1];
    for (int k = 1; k <= K; ++k)
      e -= pooled_b[static_cast<std::size_t>(k)] * x[r * static_cast<std::size_t>(K) + k - 1];
    return e;
  }
  bool Counts(int g) const {  // a group with data (0-based)
    return gcount[static_cast<std::size_t>(g)] > 0 && gw[static_cast<std::size_t>(g)] >= 1.0;
  }
};

// What ReplaceByWhiteCovariance did.
enum class PanelWhiteOutcome { kNotRequested, kReplaced, kNotPositiveDefinite, kTooLarge };

// White (;Het, ;Het=G for variances equal within groups) and Newey-West (;Lags=L, 1..10,
// Bartlett weights within each group) covariance of the fixed-effects model (within: x - xbar(i)
// and the within residuals; V K x K) or of the pooled regression (x with the constant last and
// the pooled residuals; V (K+1) x (K+1)). V, full by rows and 1-based, holds s2 (X'X)^-1 and is
// replaced by V M V / s2^2 when that is positive definite. A group of more than 10,000 rows (or
// 40,000 regressor values) writes three lines and leaves V as it was.
PanelWhiteOutcome ReplaceByWhiteCovariance(const PanelRun& run, bool within, double s2,
                                           std::vector<double>& V);

// The least-squares results box of a fixed-effects fit by dummy variables under `title`:
// parameters K, the dependent variable's name, mean and deviation, R-squared, s, n and log L;
// the weights word marked as the box reads it, and its third line naming LSDV.
void PrintDummyVariableBox(const char* title, int K, const EngineName& yname, double ybar,
                           double sy, double r2, double s, double n, double logl);
// Appends a line inside a results box ("| " and the text), which the coefficient table opens
// into its table.
void AppendPanelBoxText(const std::string& text);

// The inverse of the symmetric n x n matrix A (full by rows, 1-based) in place; false when it is
// singular.
bool InvertPanelMatrix(std::vector<double>& A, int n);
// The cluster-corrected covariance V := c A M A (A and V n x n by rows, 1-based), M the sum
// over the N groups that take part (counts(g), g 0-based) of h(g) h(g)', h(g) the n values from
// h[g n]. V keeps its size.
void ClusterSandwichCovariance(const std::vector<double>& A, const std::vector<double>& h, int N,
                               int n, double c, const std::function<bool(int)>& counts,
                               std::vector<double>& V);
// The lower triangle of the n x n A (full by rows, 1-based) copied to the upper, then A inverted
// in place; error 131 and EXITCODE 2 when it is singular (false).
bool InvertLowerSummedMatrix(std::vector<double>& A, int n);
// A row of the boxed table being written.
void AddPanelBoxRow(const std::string& text);
// A line of the iterations' trace.
void TracePanelLine(const std::string& text);

// Mode 0: the moment pass over the complete observations (fills the group caches). false
// after a reported error.
bool AccumulatePanelMoments(PanelRun& run);

// Mode 1: the analysis of variance and within moments, the pooled regression with its LM
// tests, its output and posting. false after a reported error.
bool FitPooledPanelRegression(PanelRun& run);

// ;Means: the regression on the group means (error 626 when there are no more groups with
// data than parameters), its box, posting and stored results, in place of the other models.
// false after a reported error.
bool FitGroupMeansRegression(PanelRun& run);

// Without regressors: the analysis of variance of y between and within the groups (error 792
// when it cannot be formed), the scalars of its fit and the group means as GRPMEANS. false
// after a reported error.
bool DescribePanelVariation(PanelRun& run);

// Reads and checks ;H&T= (error 609) for the regressor list rhs (ONE included, in the four
// blocks), putting the variable Constant in the place of ONE. false after a reported error.
bool SetUpHausmanTaylor(PanelRun& run, std::vector<int>& rhs);
// The Hausman-Taylor estimator, its box, posting and stored results. false after a reported
// error.
bool FitHausmanTaylor(PanelRun& run);
// Removes the variable Constant that SetUpHausmanTaylor created (nothing when it made none).
void RemoveHausmanTaylorConstant(const PanelRun& run);

// ;Random;MLE: maximum likelihood from the FGLS estimates, its box, posting and stored results.
// false when the optimiser or the covariance failed (its line written).
bool FitRandomEffectsByMaximumLikelihood(PanelRun& run);

// Reads the ;HF1= and ;HF2= lists (error 41 for a bad one) and the values of their variables
// on the kept observations of run. false after a reported error.
bool ReadRandomEffectsHeteroscedasticity(PanelRun& run);

// sum T(i) (ybar(i) - c'xbar(i) - c0)^2 / (sum T - K - 1) with c the between-groups
// regression (the pooled coefficients when that cannot be computed).
double GroupMeansResidualVariance(const PanelRun& run);

// The two-way random-effects model by feasible GLS after the two-way fixed-effects model:
// variance components (or ;Var=s2e,s2u,s2w), the two-way LM and Hausman tests, the box,
// posting and stored results. false after a reported error.
bool FitTwoWayRandomEffects(PanelRun& run);

// The two-way fixed-effects model (group and period effects) through its stored results,
// after the one-way models. false after a reported error.
bool FitTwoWayFixedEffects(PanelRun& run);

// The one-way fixed-effects model through its stored results. false after a reported error.
bool FitOneWayFixedEffects(PanelRun& run);

// The one-way random-effects model by feasible GLS after the fixed-effects model: variance
// components, partial demeaning, the Hausman and LM tests, the box, posting and stored
// results. false after a reported error.
bool FitOneWayRandomEffects(PanelRun& run);

// The numbers of a comma-separated value (";Var=a,b,c"); empty when an item is not a number.
std::vector<double> CommaSeparatedNumbers(std::string_view value);

// The fit of b[1..K+1] (the constant last) on the untransformed data: the sum of squares of
// e = y - b'x and the R-squared 1 - Var[e]/Var[y] (0 when y does not vary).
struct UntransformedFit {
  double ss = 0.0;
  double r2 = 0.0;
};
UntransformedFit FitUntransformedData(const PanelRun& run, const std::vector<double>& b);

// What a panel model on run.list posts besides its scalars, blocks and table entry: b, V, the
// list and the means, the unclustered least squares covariance, the partial effects of the P
// coefficients, the stored results and the labels (prefix1 and the names of run.list).
void FillPanelListResult(const PanelRun& run, const std::vector<double>& b,
                         const std::vector<double>& V, int P, const char* prefix1,
                         EstimationResult& result);

// The same for a random-effects model, with the table entry of the components' standard
// deviations (s2w 0 for the one-way model).
void FillRandomEffectsResult(const PanelRun& run, const std::vector<double>& b,
                             const std::vector<double>& V, double s2e, double s2u, double s2w,
                             EstimationResult& result);

// The fitted values and residuals of a random-effects model (;Keep, ;Res, ;List): x'b over the
// estimation list (the group effect is not part of the fit), the residual y - x'b, with
// sd = sqrt(max(variance sum, 1e-10)) as the scale of the forecast interval. b[1..P] and V
// (1-based, by rows, `stride` columns) hold the P coefficients of run.list first.
void StoreRandomEffectsPredictions(const PanelRun& run, const double* b, const double* V,
                                   int stride, double variance_sum);

// The same for the P coefficients of list[1..P] (the pooled regression, Hausman-Taylor).
void StorePanelLinearPredictions(const PanelRun& run, const int* list, int P, const double* b,
                                 const double* V, int stride, double variance_sum);

// True when the command keeps or lists fitted values or residuals (;Keep, ;Res, ;List).
bool PanelPredictionsRequested();

// Fitted values and residuals given per kept observation (fitted[r], residual[r] for the
// complete observations of run in sample order); the others get missing values.
void StorePanelSuppliedPredictions(const PanelRun& run, const std::vector<double>& fitted,
                                   const std::vector<double>& residual);

}  // namespace tbk
