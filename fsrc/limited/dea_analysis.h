// FRONTIER;DEA (or ;Alg=DEA): data envelopment analysis. Every complete observation of the
// sample is a decision making unit with outputs (;Lhs=), inputs (;Rhs=) and optionally input
// prices (;Rh2=). For each unit the linear programs of dea_simplex.h give input- and
// output-oriented technical efficiency under constant (;CRS), variable (the default),
// non-increasing (;NRS, ;NIS) or non-decreasing (;NDS) returns to scale, and with prices the
// economic (cost) and allocative efficiencies. The summary box, the listing with ranks
// (;List), the peers (;Peers), the variables DEAEFF_I, DEAEFF_O, DEAEFF_E, the matrices
// DEA_EFFI, DEA_EFFO, DEA_EFFE and the records on the open CSV export file are its results.
//
// The units' programs are independent: they run in blocks on the worker pool, each lane with
// its own tableau, every result written by unit index, so that every output equals the serial
// run. The stop flag is polled between blocks.
#pragma once

#include "fsrc/limited/dea_observers.h"

namespace tbk {

struct FrontierOptionsRecord;

// FRONTIER's hand-off when the optimiser's method word is 13, with the command's keys (;TLD,
// ;TFP). Errors are 621 with their texts.
void RunDeaAnalysis(const FrontierOptionsRecord& keys);

}  // namespace tbk
