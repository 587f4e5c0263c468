// The replication count of the random-parameter models when the command names none, and
// the HALTON command's report, skip, burn-in and common-draw words (kept for the user; the
// simulation routines index their sequences by their own rule and read none of them).
#pragma once

namespace tbk {

inline constexpr int kDefaultSimulationReplications = 100;

struct HaltonSettingsRecord {
  int report = 0;
  int skip = 0;
  int burnin = 10;
  int common = 0;
};
extern HaltonSettingsRecord HaltonSettings;

// The workspace reset's part: the HALTON words' initial values.
void ResetSimulationReplications();

}  // namespace tbk
