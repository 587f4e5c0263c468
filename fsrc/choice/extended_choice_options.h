// The keys of SEMIPARAMETRIC (run as LOGIT at the end of the pre-scan), MPROBIT and BINARY
// CHOICE. Dispatch registers ExtendedChoiceOptionTable() with their model numbers; the
// pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The keys of one SEMIPARAMETRIC or BINARY CHOICE command that only their drivers read, kept in
// the command's record (ModelCommandRecord::family_options, where the driver reads it).
struct ExtendedChoiceOptionsRecord final : FamilyOptionRecord {
  // SEMIPARAMETRIC;Smooth=value: the bandwidth (1e10 when none was given).
  double bandwidth = 1e10;
  // BINARY CHOICE;Scenario...: where the scenarios' text starts.
  int scenario_position = 0;
};

// The rows of the commands' keys (the table outlives the run). The commands keep their other
// keys in the shared words their drivers read.
const ModelOptionTable& ExtendedChoiceOptionTable();

}  // namespace tbk
