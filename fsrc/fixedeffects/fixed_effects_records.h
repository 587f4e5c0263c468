// The fixed-effects estimator's model, panel and pass sums, shared by its estimation and its
// report. Built for one command and dropped after it.
#pragma once

#include <string>
#include <vector>

#include "fsrc/count/count_limits.h"
#include "fsrc/fixedeffects/fem_count_contributions.h"
#include "fsrc/limited/frontier_options.h"

namespace tbk {

struct FemModel {
  int type = 0;  // the type code (fixed_effects_contributions.h)
  bool binary = false, ordered = false, grouped = false;
  bool count = false, survival = false, loglinear = false;
  int exposure = 0;             // count models: the exposure variable (0: none)
  bool zero_truncated = false;  // Poisson: the counts are truncated at zero
  // The Poisson's censoring or truncation limit (other than truncation at zero), read as the
  // count command reads it: one value or one variable per observation.
  FemCountLimit count_limit = FemCountLimit::kNone;
  CountLimitKeys limit_keys;
  // The second list (;Rh2), loaded beside the regressors: the zero-inflated forms' inflation
  // variables, whose coefficients are held at the pooled model's values (gamma, with its
  // covariance block gamma_V, M x M by rows), or the truncated-normal frontier's variables of
  // the mean of u.
  bool zip = false;
  std::vector<int> second_list;
  std::vector<double> gamma, gamma_V;
  bool stratified = false;  // the negative binomial of an on-site sample
  // The binomial regression: the number of trials, fixed or a variable.
  bool binomial = false;
  double trials = 0.0;
  int trials_variable = 0;
  int failure = 0;  // survival models: the failure indicator (0: every duration ends)
  std::string verb;
  int form = 0;          // ordered: the distribution form word
  int y = 0;             // the dependent variable
  std::vector<int> reg;  // the regressors without ONE
  int nreg = 0;
  int wv = 0;  // weighting variable (0: none)
  bool cluster = false;
  bool list_switch = false;
  bool marginal = false;
  int start_position = 0;  // ;Start= values in the command (0: none)
  // Period effects: 0 none, 1 by position in the group, above 1 the TIME variable.
  int time_variable = 0;
  int periods = 0;  // period effects estimated (T_max - 1)
  int K0 = 0;       // index coefficients: regressors then period effects
  int nanc = 0;     // ancillary parameters after them
  int K = 0;
  int J = 0;                   // ordered: highest outcome; grouped: highest cell
  int C = 0;                   // grouped: cells
  std::vector<double> cuts;    // grouped: ;Limits values [1..C-1]
  std::vector<double> limits;  // grouped: c[1..C+1] (c[2..C] the limits)
  // Tobit and truncated regression: the limit (value times variable, ONE when none) and the
  // direction (+1 a lower limit, -1 an upper one); y and the limit are kept times it.
  bool tobit = false, truncated = false;
  double limit_value = 0.0;
  int limit_variable = 1;
  double direction = 1.0;
  // The frontier: +1 production, -1 cost; half-normal, exponential or truncated-normal
  // inefficiency (mean_frontier: the mean of u given by the second list's variables).
  bool frontier = false;
  bool exponential = false;
  bool mean_frontier = false;
  // The variance-list frontier: ln sigma_u^2 = delta'h + a(i) with h the second list (;Hfu=,
  // without ONE: the effect is its constant), ln sigma_v^2 the last parameter; the frontier
  // keeps its constant.
  bool variance_frontier = false;
  // The truncated-normal frontier of ;Model=T: the group effects enter the mean of u (its
  // constant) rather than the frontier, which keeps its constant.
  bool effect_in_mean = false;
  // The second list as the pooled frontier holds it (ONE among it), matched for the start.
  std::vector<int> held_list;
  bool linear = false;  // the linear regression, fitted in closed form
  // The selection model (type 17) and the selected bivariate probit (18), second step: the
  // selection indicator d, the first step's regressors, and by observation the first step's
  // index h (NaN where it has none) and d. The bootstrap replications weight each group by
  // its draw count (empty: every group once).
  bool selection = false, bivariate = false;
  int d = 0;
  std::vector<int> first_reg;
  std::vector<double> first_index, first_outcome, draws;
  int bootstraps = 0;  // replications after the estimate (0: probit taken as known)
  bool quiet = false;  // a bootstrap replication: no display, trace or error text
  double frontier_sign = 1.0;
  // FRONTIER's keys of the command (the efficiency variables of the method-of-moments fallback).
  FrontierOptionsRecord frontier_keys;
  bool limited() const { return tobit || truncated; }
  // The frontier's precision theta = 1/sigma and lambda: the last two common parameters, or
  // the two before the mean's coefficients.
  int theta_slot() const { return mean_frontier ? K0 + 1 : K - 1; }
  int lambda_slot() const { return mean_frontier ? K0 + 2 : K; }
  // The models whose group effects do not enter the index z.
  bool effects_apart() const { return variance_frontier || effect_in_mean; }
  bool two_step() const { return selection || bivariate; }
};

struct FemData {
  std::vector<int> rows;  // data row of each observation
  std::vector<double> y;
  std::vector<double> x;  // nreg values per observation
  // Per observation: the log exposure of a count model, the failure indicator of a survival
  // model, the limit (times the direction) of a tobit or truncated regression, the number of
  // trials of a binomial regression (empty for the other models).
  std::vector<double> aux;
  std::vector<double> limit;  // the Poisson's limit of each observation (count_limit)
  std::vector<double> w;      // the second list's variables, M per row
  std::vector<int> period;
  std::vector<char> usable;
  std::vector<int> start;  // group g: observations start[g] .. start[g + 1] - 1
  std::vector<double> weight;
  std::vector<char> estimable;
  std::vector<char> missing;
  std::vector<double> ysum;
  std::vector<int> ycount;
  std::vector<int> slot_of_group;  // the group's effect slot, -1 when inestimable
  std::vector<int> slot;           // the group of each effect slot
  int G = 0;
  int T = 0;
  int Tmax = 0;
  bool balanced = true;
  int flagged = 0;
  int missing_groups = 0;  // groups left without a usable row by missing values
  double weight_scale = 1.0;
  bool fractional = false;
  std::vector<double> fitted;  // the linear model: each observation's fitted value
};

// The value kept for an observation without a fitted value.
inline constexpr double kFemMissing = -999.0;

// What one pass leaves: F, g[1..K], H (packed, 1-based), the cluster sums C (packed) and per
// effect slot G_i, H_i, S_i (K values) and the rows used.
struct FemPassSums {
  double F = 0.0;
  std::vector<double> g, H, C;
  std::vector<double> Gi, Hi, Si;
  std::vector<int> used;
};

// The zero-inflated forms' inflation index gamma'w of observation r.
double InflationIndex(const FemModel& m, const FemData& d, int r);

// The truncated-normal frontier's mean of u at observation r, delta'w with the coefficients
// delta in b after theta and lambda (standardised while iterating, on the scale of y as
// reported).
double MeanOfInefficiency(const FemModel& m, const FemData& d, const std::vector<double>& b, int r);

// One pass at (b, a).
void FemPass(const FemModel& m, const FemData& d, const std::vector<double>& b,
             const std::vector<double>& a, FemPassSums& s);

// The results of a fit that ended with status 0 or 1: the report, the stored results and the
// listing. V: the inverse of -H (packed).
void ReportFixedEffectsModel(const FemModel& m, const FemData& d, const std::vector<double>& b,
                             const std::vector<double>& a, const std::vector<double>& V,
                             const FemPassSums& s, int status);

// ;Res, ;Keep, ;Prob and ;CProb: each observation's residual, prediction, fitted value and its
// group's joint probability, with b the reported parameters and effect the effect of each
// group (the mean effect for an inestimable one).
void KeepFittedValues(const FemModel& m, const FemData& d, const std::vector<double>& b,
                      const std::vector<double>& effect);

}  // namespace tbk
