// FREQ: the frequency table of an integer variable over the current sample (at most 100
// distinct values, the missing-value code counted as a value of its own), with sample
// proportions and optional labels (;Labels:0=name,1=name,...). The table is stored as the
// matrix LASTFREQ (value, frequency, proportion) and, with ;Export, written as CSV lines to
// the export file opened by OPEN;EXPORT.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The command routine (model verb FREQ, after the model pre-scan).
void PrintFrequencyTable(ModelCommandRecord& command);

}  // namespace tbk
