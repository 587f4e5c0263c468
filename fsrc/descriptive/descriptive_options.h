// The keys of the descriptive commands (DSTAT with CORR, QUAN and BOXP, MEANS, FREQ, CROSSTAB, QREG
// and QCREG) that the shared pre-scan does not read, and the record they fill, which the command's
// record holds (ModelCommandRecord::family_options). Dispatch registers DescriptiveOptionTable()
// with the model numbers; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The descriptive keys of one command, kept in the command's record.
struct DescriptiveOptionsRecord final : FamilyOptionRecord {
  int no_output = 0;   // DSTAT;Nooutput
  int values = 0;      // DSTAT;Values
  int sem = 0;         // DSTAT;SEM: 1, or 2 for ;SEM(T...)
  int confidence = 0;  // DSTAT;ConF...: the confidence limits of the means
  // DSTAT's forms.
  int box_plots = 0;         // ;Box, or the command given as BOXP
  int quantile_form = 0;     // ;Tru, ;Qua, ;Tob, ;Con, ;Seq, or the command given as QUAN
  int correlation_verb = 0;  // the command given as CORR
  int quantile_verb = 0;     // the command given as QUAN
  int autocorrelations = 0;  // ;AR1 (or ;AC1)
  int fixed = 0;             // ;Fix
  int no_constant = 0;       // ;NoConstant
  int plot = 0;              // ;Plot
  int exact_tests = 0;       // CROSSTAB;Exact
  // Where the texts start in CommandBuffer (0: the key is absent): ;Fix= on CROSSTAB and FREQ,
  // ;Lab= on CROSSTAB, FREQ, DSTAT and MEANS, and where ;Lab= ends (not on DSTAT).
  int fixed_position = 0;
  int label_position = 0;
  int label_end = 0;
};

// The record the descriptive keys of the command being read fill (a fresh one on the first
// key).
DescriptiveOptionsRecord& FillDescriptiveOptions(FamilyOptionSlot& command);
// The descriptive keys the pre-scan read for the command (the defaults when it read none).
const DescriptiveOptionsRecord& DescriptiveOptionsOf(const FamilyOptionSlot& command);

// The rows of the descriptive keys (the table outlives the run).
const ModelOptionTable& DescriptiveOptionTable();

}  // namespace tbk
