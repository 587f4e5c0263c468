// The keys of TABLES, ALPHA (reliability), CLASSIFY, the review tables (model 53) and GRPS, and the
// record they fill, which the command's record holds (ModelCommandRecord::family_options, where the
// commands read it). Dispatch registers TablesOptionTable() with their model numbers; the pre-scan
// consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The keys of one command, kept in the command's slot. The words other folders or the
// pre-scan read stay shared: CLASSIFY;Variance sets form word 5 (the panel switch), GRPS;Fit
// the ;Keep= word and the no-sort switch the plot reads.
struct TablesOptionsRecord final : FamilyOptionRecord {
  int categories = 0;       // TABLES;Cat
  int list = 0;             // ALPHA;List
  int means = 0;            // ALPHA;Means
  int prices_position = 0;  // CLASSIFY;Prices[=...]: where the prices start (1 without "=")
  int pooled = 0;           // CLASSIFY;Pooled
  int covariances = 0;      // the review tables' ;Cov
  int model_position = 0;   // the review tables' ;Model=...: where the model's text starts
};

// The rows of the commands' keys (the table outlives the run).
const ModelOptionTable& TablesOptionTable();

}  // namespace tbk
