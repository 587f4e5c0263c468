// The records through which the LOGIT command hands its panel, semiparametric and sequential
// samples to the criteria of model codes 52 and 53 (the conditional fixed-effects logit), 29
// (the kernel binary choice model) and 54 (the sequential logit), which the discrete choice
// family computes (fsrc/discrete/fixed_effects_logit.h, logit_criteria.h): the drivers of both
// families fill them and run the shared optimiser on their codes.
#pragma once

#include <cstddef>
#include <vector>

namespace tbk {

struct ParameterRestrictionTable;

inline constexpr int kFixedEffectsLogitCriterionCode = 52;
inline constexpr int kJointFixedEffectsMlogitCriterionCode = 53;

// Every x'b is clamped to this bound before it is exponentiated.
inline constexpr double kFixedEffectsUtilityBound = 50.0;
// The scaling constant J/S of an individual may not exceed this in absolute value (error 344).
inline constexpr double kFixedEffectsScalingBound = 300.0;
inline constexpr int kFixedEffectsScalingError = 344;
// The fixed effect of an individual who never (always) had the outcome.
inline constexpr double kNeverChoseEffect = -1e20;
inline constexpr double kAlwaysChoseEffect = 1e20;
// ALPHAFE keeps at most this many rows.
inline constexpr int kStoredFixedEffects = 50000;

struct FixedEffectsLogitPanelRecord {
  // ---- the layout ----
  int nalt = 1;  // slots per period
  int K = 0;     // regressors (full parameters)
  int base = 0;  // the base alternative (1..nalt), 0 with nalt 1
  // Criterion 52: the alternative estimated against the base while minimum_distance is on.
  int current = 0;
  bool minimum_distance = false;
  std::vector<int> first;               // individual p holds periods first[p] .. first[p+1]-1
  std::vector<unsigned char> complete;  // per period: no missing value in any of its slots
  std::vector<double> y;                // per slot: the outcome (0/1)
  std::vector<double> x;                // per slot: K regressors
  std::vector<int> row;                 // per slot: its data row (0: none)
  // The restrictions of the fit the criterion serves (;Rst=, ;Cml:); the criterion expands the
  // free parameters it is given under them.
  const ParameterRestrictionTable* restrictions = nullptr;

  // ---- the words of one evaluation ----
  // When true, -F of the next evaluation becomes logl0 and the flag is cleared.
  bool first_evaluation = false;
  double logl0 = 0.0;
  // Criterion 52 with nalt 1: compute each individual's fixed effect at b instead of F, and
  // keep them as the matrix ALPHAFE.
  bool fixed_effect_mode = false;
  // Criterion 52 with nalt 1: keep each row's conditional probability of its sequence.
  bool probability_output = false;
  int probability_column = 0;   // variable number receiving them, 0: kept only
  int contribution_column = 0;  // variable number receiving ln P_i / T, 0: none

  // ---- what an evaluation leaves ----
  int skipped = 0;                  // individuals with fewer than two usable periods
  std::vector<double> alpha;        // fixed-effect mode: per individual
  double alpha_mean = 0.0;          // their mean over the individuals with 0 < S < T
  std::vector<double> probability;  // per slot; NaN where nothing was written
  std::vector<double> contribution;

  int Individuals() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
  int Periods() const { return first.empty() ? 0 : first.back(); }
  const double* X(int period, int alt) const {
    return x.data() + (static_cast<std::size_t>(period) * nalt + (alt - 1)) * K;
  }
  double Y(int period, int alt) const {
    return y[static_cast<std::size_t>(period) * nalt + (alt - 1)];
  }
};

inline constexpr int kSemiparametricLogitCriterionCode = 29;
inline constexpr int kSequentialLogitCriterionCode = 54;

// The kernel functions of criterion 29.
inline constexpr int kLogisticKernel = 1;
inline constexpr int kNormalKernel = 2;

// A kernel probability outside (1e-9, 1 - 1e-9), or a kernel sum below 1e-9: error 137.
inline constexpr double kKernelProbabilityFloor = 1e-9;

struct SemiparametricLogitSampleRecord {
  int K = 0;
  double bandwidth = 1.0;
  int kernel = kLogisticKernel;
  // The data table: built from the current sample (dependent, regressors) when built is
  // false; a semiparametric estimation clears it first (StartSemiparametricEstimation).
  bool built = false;
  int dependent = 0;            // variable number
  std::vector<int> regressors;  // K variable numbers
  int N = 0;
  std::vector<double> x;  // N x K by observation
  std::vector<double> y;  // N outcomes
  std::vector<int> row;   // data row of each observation
  std::vector<double> xbar;
  // The restrictions of the fit the criterion serves (;Rst=, ;Cml:).
  const ParameterRestrictionTable* restrictions = nullptr;

  // The fitted-value pass: no F or g; the named variables (numbers; 0: none) receive P_i, 1[P_i >=
  // 0.5] and y_i - P_i.
  bool fitted_pass = false;
  int probability_column = 0;
  int outcome_column = 0;
  int residual_column = 0;

  // What an evaluation leaves: the mean fitted probability, and, with curvature asked for, the
  // derivative of the kernel regression at the mean index (1 when it cannot be formed); the
  // fitted probabilities of the fitted-value pass.
  double mean_probability = 0.0;
  double scale = 1.0;
  std::vector<double> fitted;
};

struct SequentialLogitSampleRecord {
  int K = 0;
  int L = 0;  // stages; outcomes 0..L
  int N = 0;
  std::vector<double> x;  // N x K by observation
  std::vector<double> y;  // N outcomes
  std::vector<int> row;   // data row of each observation
  // The restrictions of the fit the criterion serves (;Rst=, ;Cml:).
  const ParameterRestrictionTable* restrictions = nullptr;
  // When true, -F of the next evaluation becomes logl0 and the flag is cleared.
  bool first_evaluation = false;
  double logl0 = 0.0;
  // With curvature asked for: each observation's ln P_y goes to this variable (its number;
  // 0: none), and
  // its score (K*L values by observation) is kept for the cluster sums.
  int contribution_column = 0;
  std::vector<double> scores;
};

}  // namespace tbk
