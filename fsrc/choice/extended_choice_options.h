// The keys of SEMIPARAMETRIC (run as LOGIT at the end of the pre-scan), MPROBIT and BINARY
// CHOICE. Dispatch registers ExtendedChoiceOptionTable() with their model numbers; the
// pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/family_option_record.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The keys of one SEMIPARAMETRIC or BINARY CHOICE command that only their drivers read, kept in
// the command's slot (family_option_record.h; read through CommandOptions).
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
