// FRONTIER;DEA;Pds=T: Malmquist productivity indices of a balanced panel of NF units observed in
// T consecutive periods (unit i's period t is complete unit (i - 1) T + t). For each unit and
// pair of periods four constant-returns distance functions E(a, b) (technology of period
// t + a - 1, the unit's point of period t + b - 1) give the growth index
// M = sqrt(E(1,2) E(2,2) / (E(1,1) E(2,1))); the tables of growth, of the Malmquist index with
// the TFP change, and with ;TFP of the cumulative TFP index follow, with MALMQIST (NF x (T - 1))
// and the export records.
//
// A pair whose programs fail has M = 0 (table 2 shows dashes for its reciprocal); a unit's
// geometric mean GM is that of its positive indices, 1 when it has none.
#pragma once

#include <vector>

#include "fsrc/limited/dea_run.h"

namespace tbk {

struct MalmquistIndices {
  int NF = 0, T = 0;
  // E(a, b) of unit i (1..NF) and pair t (1..T-1) at ((i - 1) (T - 1) + t - 1) * 4 +
  // (a - 1) * 2 + b - 1; 0 when not computed.
  std::vector<double> E;
  std::vector<double> M;              // NF x (T - 1) by rows, 0 for a failed pair
  std::vector<double> GM;             // NF
  std::vector<double> K;              // NF x T chain indices
  std::vector<double> Q, P, X, C, V;  // T each
};

// The kind-6 branch of RunDeaAnalysis, after the units are read and checked.
void RunMalmquistIndices(DeaRun& r);

}  // namespace tbk
