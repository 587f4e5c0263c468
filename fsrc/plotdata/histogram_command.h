// HISTOGRAM: counts each variable of ;Rhs= (or the elements of a named matrix) in integer
// bins or in intervals chosen by ;Int=, ;Limits=, ;Width= or ;Bin=, optionally weighted by a
// frequency variable or matrix (;Wts=) and by group (;Group=), lists the frequency table with
// ;List, lays a normal curve (;Normal) and box statistics (;Box) over the bars and sends one
// histogram plot per variable. Whole numbers 0 to 40 of several variables (at most 4) or of
// one variable by group (at most 5 groups) are counted side by side in one plot, stacked
// with ;Stack. The bootstrap runs it on the replicate values (RHS=BOOTSTRP).
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The model routine of HISTOGRAM (after the pre-scan).
void RunHistogramCommand(ModelCommandRecord& command);

}  // namespace tbk
