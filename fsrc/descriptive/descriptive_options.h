// The keys of the descriptive commands (DSTAT with CORR, QUAN and BOXP, MEANS, FREQ, CROSSTAB,
// QREG and QCREG) that the shared pre-scan does not read, and the record they fill. Dispatch
// registers DescriptiveOptionTable() with the model numbers; the pre-scan consults it where it
// reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

struct DescriptiveOptionsRecord {
  int no_output = 0;   // DSTAT;Nooutput
  int values = 0;      // DSTAT;Values
  int sem = 0;         // DSTAT;SEM: 1, or 2 for ;SEM(T...)
  int confidence = 0;  // DSTAT;ConF...: the confidence limits of the means
};
extern DescriptiveOptionsRecord DescriptiveOptions;

void ResetDescriptiveOptions();

// The rows of the descriptive keys (the table outlives the run).
const ModelOptionTable& DescriptiveOptionTable();

}  // namespace tbk
