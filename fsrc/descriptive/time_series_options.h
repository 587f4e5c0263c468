// The keys of the time-series commands IDENTIFY, SPECTRAL and ARMAX, and the record they fill,
// which the command's slot holds (family_option_record.h; the commands read it through
// ModelCommandRecord::family_options). Dispatch registers
// TimeSeriesOptionTable() with their model numbers; the pre-scan consults it where it reads
// each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/family_option_record.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The time-series keys of one command, kept in the command's slot.
struct TimeSeriesOptionsRecord final : FamilyOptionRecord {
  // SPECTRAL;Window=...: the lag window (1 none, 2 Bartlett, 3 Tukey, 4 Parzen).
  double spectral_window = 1.0;
  int truncated = 0;  // SPECTRAL;Tru (or ;Qua, ;Tob, ;Con, ;Seq): the truncated periodogram
  int plot = 0;       // ARMAX;Plot: the forecasts plotted
};

// The rows of the commands' keys (the table outlives the run).
const ModelOptionTable& TimeSeriesOptionTable();

}  // namespace tbk
