// The keys of KERNEL, the kernel density estimator, and the record they fill, which the command's
// record holds (ModelCommandRecord::family_options, where the commands read it). Dispatch registers
// KernelOptionTable() with the model number; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The keys of one KERNEL command, kept in the command's slot. The command reads the rest of its
// keys from the text itself; ;Labels= and ;DSP= also set form word 5, the panel switch the
// pre-scan reads.
struct KernelOptionsRecord final : FamilyOptionRecord {
  int no_plot = 0;          // ;NoPlot
  double dispersion = 0.0;  // ;DSP=value (positive)
  int lines = 0;            // ;Lines
  int grid = 0;             // ;Grid
  int plot_position = 0;    // ;Plot[=...]: where the text after the key starts (0: absent)
  int plot_end = 0;         // and where the segment ends
  // ;Endpoints=lo,hi given as a pair: the axis from end_low to end_high.
  double end_low = 0.0;
  double end_high = 0.0;
};

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& KernelOptionTable();

}  // namespace tbk
