// The keys of the nonparametric commands NPREG, MSCORE, LOWESS and MATCH (propensity score
// matching), and the record they fill, which the command's record holds
// (ModelCommandRecord::family_options, where the commands read it). Dispatch registers
// NonparametricOptionTable() with their model numbers; the pre-scan consults it where it reads each
// key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The keys of one command, kept in the command's slot. The commands read their other keys in
// the shared words (the smoothing, the ties and bootstraps of the shared readers).
struct NonparametricOptionsRecord final : FamilyOptionRecord {
  double smoothing = 0.0;  // NPREG;Smooth=value (not a kernel letter)
  int criterion = 0;       // NPREG;Mle, ;Upper (;Cost), ;Hold, ;Cor or ;Mse given
  int logit = 0;           // MATCH;Logit: the logit form of the propensity score
};

// The rows of the commands' keys (the table outlives the run).
const ModelOptionTable& NonparametricOptionTable();

}  // namespace tbk
