// The CALC language's lasting settings that the MATRIX language reads too: the number of
// replications of the simulated multivariate normal probabilities (the CALC statement REP(n)
// sets it; MATRIX's MVNP uses it).
#pragma once

namespace tbk {

// Replications of a simulated multivariate normal probability, 1 to 10,000: 500 after a
// reset, the count CREATE's MVN uses.
inline constexpr int kDefaultMvnReplications = 500;
inline constexpr int kMaxMvnReplications = 10000;
extern int MvnReplicationCount;

// True when a command may not assign scalar slot: the result scalars of the last model.
// CALC refuses slots 1..14 except RHO (5); MATRIX refuses slots 1..12. The rule goes by slot,
// whatever name a slot carries at the time.
enum class ScalarAssigner { kCalc, kMatrix };
bool IsProtectedResultScalar(int slot, ScalarAssigner who);

// The workspace reset's part: the settings back to their defaults.
void ResetCalcRecords();

}  // namespace tbk
