// The work of one REGRESS;Panel run, shared by the driver (panel_regression.cpp), the moment
// and pooled-regression passes (panel_moments.cpp) and the fixed-effects estimator
// (panel_fixed_effects.cpp). Vectors are 1-based (element 0 unused) unless said otherwise.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct PanelRun {
  // The model.
  int y = 1;
  int K = 0;                 // regressors without ONE
  std::vector<int> list;     // list[1..K] the regressors, list[K+1] = ONE (the estimation list)
  int wv = 1;                // weight variable (1 unweighted)
  int nobs = 0;              // observations in the current sample
  double nreg = 0.0;         // complete observations
  int robust = 0;            // ;Robust: cluster-corrected covariances
  int restriction_mode = 0;  // the ;Cls: request kept at entry
  int output_level = 0;

  std::vector<int> stratum;  // the group of the k-th observation of the sample (1-based)

  // The complete observations in sample order (0-based): group, scaled weight, y, the K
  // regressors (row r at x[r*K ..]).
  std::vector<int> group;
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

// Appends a line to the output page buffer.
void AppendPanelPageLine(const std::string& text);
// Appends a line inside a results box ("| " and the text), which the coefficient table opens
// into its table.
void AppendPanelBoxText(const std::string& text);

// Mode 0: the moment pass over the complete observations (fills the group caches). false
// after a reported error.
bool AccumulatePanelMoments(PanelRun& run);

// Mode 1: the analysis of variance and within moments, the pooled regression with its LM
// tests, its output and posting. false after a reported error.
bool FitPooledPanelRegression(PanelRun& run);

// The one-way fixed-effects model through its stored results. false after a reported error.
bool FitOneWayFixedEffects(PanelRun& run);

// The one-way random-effects model by feasible GLS after the fixed-effects model: variance
// components, partial demeaning, the Hausman and LM tests, the box, posting and stored
// results. false after a reported error.
bool FitOneWayRandomEffects(PanelRun& run);

}  // namespace tbk
