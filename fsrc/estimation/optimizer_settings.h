// The shared optimiser's settings record. For now it carries only the iteration word that
// error reporting reads (999 while the optimiser iterates: no message boxes then); the
// optimiser fills in the rest of the record when it is built.
#pragma once

namespace tbk {

inline constexpr int kOptimizerIterating = 999;

struct OptimizerSettingsRecord {
  int iteration_word = 0;  // 999 while the optimiser iterates
};
extern OptimizerSettingsRecord OptimizerSettings;

}  // namespace tbk
