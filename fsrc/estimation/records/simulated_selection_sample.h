// The data of the simulated selection criterion (model code 39, fsrc/choice/
// simulated_selection_criterion.h), filled by its drivers: LOGIT;Sel and the count and ordered
// forms in choice, FRONTIER;Select in limited. Kept on the estimation floor so that each
// family reaches the criterion through the dispatcher.
#pragma once

#include <cstddef>
#include <vector>

#include "fsrc/numerics/random.h"

namespace tbk {

struct ParameterRestrictionTable;
struct RandomThresholdsSample;

inline constexpr int kSimulatedSelectionCriterionCode = 39;

// The kinds of the criterion.
enum SimulatedSelectionKind : int {
  kFrontierSelectionKind = 1,
  kLogitSelectionKind = 2,
  kMultinomialSelectionKind = 3,
  kRandomThresholdsKind = 4,
  kGeometricSelectionKind = 12,
  kPoissonEndogenousKind = 128,
  kNegbinEndogenousKind = 129,
};

// The draws of the criterion: R per unit, Halton or pseudo-random from the base seed. The
// pseudo-random stream starts from `generator`, a copy of the engine's generator state when
// the command began (the twister of unit 1 is seeded from its MRG word).
struct SimulationDraws {
  int R = 100;
  bool halton = false;
  double base_seed = 0.0;
  RandomGeneratorStateRecord generator{};
};

// The data of one evaluation, filled by the driver; row o (0-based) of each array.
struct SimulatedSelectionSample {
  int kind = kLogitSelectionKind;
  int K = 0;   // main-equation regressors (kind 3: per outcome block)
  int J = 2;   // outcomes of kind 3
  int K2 = 0;  // selection variables (kinds 128, 129: the variables of d's equation)
  int N = 0;
  SimulationDraws draws;
  std::vector<double> y;         // the outcome (kind 3: 0..J-1)
  std::vector<double> w;         // the weight, scale included
  std::vector<double> x;         // K per row
  std::vector<double> z;         // K2 per row: the selection (or d's equation) variables
  std::vector<double> selected;  // 1 selected, 0 not (kinds 1, 2, 3, 12)
  std::vector<double> d;         // kinds 128, 129: the endogenous regressor
  // Kind 1: the frontier's sign (+1 production, -1 cost), the held selection coefficients,
  // every row counted as selected, the closed form.
  double sign = 1.0;
  std::vector<double> gamma;
  bool all_selected = false;
  bool closed_form = false;
  // Kind 4: the random-thresholds ordered model (random_thresholds_criterion.h).
  RandomThresholdsSample* thresholds = nullptr;
  // The restrictions of the fit (;Rst=, ;Cml:; none when null): the criterion works on its
  // free parameters (kind 4 reads its own sample's).
  const ParameterRestrictionTable* restrictions = nullptr;

  // What an evaluation leaves (kind 1): each row's inefficiency estimate (missing code where
  // the closed form has none), the count of selected rows, each row's ln L (0 when not
  // selected) and, with curvature asked for, the two-step products: C (n x K2, by rows) the
  // sum of w s_i (d ln L_i / d gamma)' and R (n x K2) the sum of w s_i q_i', q_i the first-step
  // probit score of the row.
  std::vector<double> inefficiency;
  int selected_count = 0;
  std::vector<double> logl;
  std::vector<double> two_step_C;
  std::vector<double> two_step_R;

  // The draws of every unit, made at the first evaluation and reused while the settings they
  // were made with hold (the draws never change between evaluations); none when N R exceeds
  // kDrawCacheLimit.
  std::vector<double> draw_cache;
  SimulationDraws cache_settings{};
  int cache_kind = 0;
  int cache_rows = 0;
};

inline constexpr std::size_t kDrawCacheLimit = 20000000;

}  // namespace tbk
