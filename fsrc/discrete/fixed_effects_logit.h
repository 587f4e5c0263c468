// Conditional (fixed-effects) logit criteria on panel data. Each individual's likelihood is
// taken conditional on the number S of periods in which the outcome is 1, which removes the
// individual effect; the denominator of that conditional probability, a sum over all subsets
// of S periods, is the elementary symmetric sum e_S of the periods' weights, computed by a
// recursion in S * T steps.
//
// Model code 52 (ComputeFixedEffectsLogitCriterion): for each non-base alternative (only the
// current one when the minimum-distance switch is on) the binary conditional logit of that
// alternative's row against the base row; with one alternative the plain binary panel logit.
// It also serves two direct calls of the LOGIT command: the fixed-effect mode (each
// individual's effect at b) and the probability output (each row receives the conditional
// probability of its individual's observed sequence).
// Model code 53 (ComputeJointFixedEffectsMlogitCriterion): one joint form over all non-base
// alternatives; for two alternatives it equals code 52.
//
// The panel is laid out by the caller: individuals in sequence, periods within individuals,
// nalt slots (rows) per period, alternative 1 first.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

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

// e_S(w_1..w_T), the sum over all subsets of S of the T periods of the product of their
// weights, by f(s, t) = f(s, t-1) + w_t f(s-1, t-1). When grad is given, each weight is taken
// as exp(x_t'b) times a constant (x_t = X + t K) and grad[0..K-1] receives de/db; when hess is
// given too, hess[0..K(K+1)/2-1] receives the packed lower triangle (by rows) of d2e/db db'.
// work is resized as needed (a caller keeps one per lane).
double ComputeElementarySymmetricSums(int S, int T, int K, const double* X, const double* w,
                                      double* grad, double* hess, std::vector<double>& work);

// Model code 52. F = minus the conditional log likelihood, g its gradient and, with curvature,
// H its Hessian (packed); b holds the free parameters (restrictions of ;Rst=/;Cml: expand them).
// err 344 when an individual's scaling constant exceeds its bound.
void ComputeFixedEffectsLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, FixedEffectsLogitPanelRecord& panel);

// Model code 53, the joint form over all non-base alternatives.
void ComputeJointFixedEffectsMlogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out,
                                             FixedEffectsLogitPanelRecord& panel);

}  // namespace tbk
