// The keys of the time-series commands IDENTIFY, SPECTRAL and ARMAX, and the record they fill,
// which the command's record holds (ModelCommandRecord::family_options, where the commands read
// it). Dispatch registers TimeSeriesOptionTable() with their model numbers; the pre-scan consults
// it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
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
