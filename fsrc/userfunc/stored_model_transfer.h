// The stored model set-up in a project file, and two small helpers. SAVE keeps the set-up of
// the last model (PartialsModelSetup) as the column matrix "LastModl"; LOAD reads it back, so
// PARTIALS and SIMULATE work on the loaded session's model. The project file calls
// TransferStoredModelSetup through its hook (ProjectFileHooks.stored_model_setup).
//
// "LastModl" holds 1593 + K + K(K+1)/2 + 1 doubles (K the stored parameters), by slot:
//   1-152     integers: type, outcome count, K, K1, K2, the two further counts, code word,
//             code count, the three block counts (13-152 unused)
//   153-461   reals: theta1, theta2, the three extra values (158-461 unused)
//   462-464   integers: outcome form, y1, y2
//   465-466   four single-precision reals, two per slot bit for bit: theta1, theta2, and the
//             first two extra values (the doubles above are the ones read back)
//   467-468   integers: analysis mode, the switch that forbids joint forms
//   469-674   integers: the two frontier lists, each a count and up to 102 codes
//   675-678   integers: the two outcome values, the two-sample index, unused
//   679-681   reals (unused)
//   682-984   integers: the label count, then each label as two integers of 4 characters
//   985-986   four single-precision reals (unused, zero)
//   987-1593  integers: the type code again, then the 150 variable codes (1138-1593 unused)
//   then the K coefficients, the covariance as a packed lower triangle by rows, and K.
// Integers are written as doubles and read back by truncation.
#pragma once

#include <span>

namespace tbk {

inline constexpr int kLastModelFixedSlots = 1593;

// direction 0 (SAVE): packs the stored set-up into "LastModl" (nothing when none is stored);
// direction 1 (LOAD): restores the set-up from "LastModl", which stays in the matrix table;
// without that matrix no set-up is stored.
void TransferStoredModelSetup(int direction);

// n elements: direction 0 copies integers to reals, direction 1 reals to integers by
// truncation; n < 1 does nothing.
void ConvertIntegerReals(int* integers, double* reals, int n, int direction);

// x when p >= 0.5, else 1.0; then, when j >= k and k is one of the codes of the active,
// non-empty random-parameters code list, 0.0 for p < 0.5 and 1.0 for p > 0.5.
double ChooseByProbabilityHalf(double x, int k, int j, double p, std::span<const int> codes);

}  // namespace tbk
