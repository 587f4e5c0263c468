// The variable lists of the current model command (ModelVariableList): written by the model
// pre-scan (prescan.h), which reads the lists of every model command into it and packs them;
// read by the estimators, the key readers, the results boxes, the predictions and every stage
// that walks the model's variables. The last model's regressor and instrument lists stay for
// PARTIALS, SIMULATE and DECOMPOSE.
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kModelListSlots = 400;
inline constexpr int kLhsStagingFirst = 1;     // 40 slots
inline constexpr int kRhsStagingFirst = 41;    // 200 slots
inline constexpr int kInstStagingFirst = 241;  // 160 slots
inline constexpr int kLhsStagingSlots = 40;
inline constexpr int kRhsStagingSlots = 200;
inline constexpr int kInstStagingSlots = 160;

// The variable lists of the current model command: after the pre-scan, entries 1..lhs_count
// are the LHS variables, then rhs_count RHS entries, then instrument_count instruments
// (variable numbers, 1 = ONE), with the count block beside them.
struct ModelVariableListRecord {
  Table<int, kModelListSlots> entry{};
  int weight_variable = 1;    // ;Wts=name (1 = ONE: no weights)
  double weight_scale = 1.0;  // 0.0 normalise to mean 1, 1.0 use unchanged; then count / sum
  int variant_word = 0;       // 1 minus the internal word (default 1)
  int first_variable = 0;     // entry 1 after packing
  int lhs_count = 0;
  int rhs_count = 0;
  int instrument_count = 0;
  int group_word = 1;     // ;Str=, ;Sep=
  int periods_word = 0;   // panel periods or a value position
  int extra_count = 1;    // model-dependent (LHS count + 1 for most models)
  int derived_count = 0;  // extra count - 1 - LHS count
  // The last model's regressor and instrument lists (kept for PARTIALS, SIMULATE, DECOMPOSE).
  int last_rhs_count = 0;
  Table<int, kRhsStagingSlots> last_rhs{};
  int last_instrument_count = 0;
  Table<int, kInstStagingSlots> last_instruments{};

  int& Entry(int k) { return entry[static_cast<std::size_t>(k)]; }
  // ;Wts=name with a scale of 0: the estimator rescales the weights to mean 1.
  bool WeightsToMeanOne() const { return weight_variable > 1 && weight_scale == 0.0; }
  // The factor the weights are taken with: 1 when they go to mean 1, else the scale.
  double WeightScale() const { return WeightsToMeanOne() ? 1.0 : weight_scale; }
  int Total() const { return lhs_count + rhs_count + instrument_count; }
};
extern ModelVariableListRecord ModelVariableList;

}  // namespace tbk
