// The keys of VOCONVERT, FEMLOGIT (the fixed effects multinomial logit) and GMXL, the discrete
// choice family's commands beside VOSKAR. Dispatch registers DiscreteCommandsOptionTable() with
// their model numbers; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The own keys of one VOCONVERT or FEMLOGIT command, kept in the command's slot
// (ModelCommandRecord::family_options, where the driver reads it).
struct DiscreteCommandsOptionsRecord final : FamilyOptionRecord {
  int names_position = 0;    // VOCONVERT;Names=...: where the names start
  int choices_position = 0;  // VOCONVERT;Choices=...: where the choices start
  int clear = 0;             // VOCONVERT;Clear
  int femlogit_form = 0;     // FEMLOGIT;MDE (the centred form, 1), ;CML (the conditional one, 2)
};

// The rows of the commands' keys (the table outlives the run). GMXL keeps its keys in the
// shared words its driver reads.
const ModelOptionTable& DiscreteCommandsOptionTable();

}  // namespace tbk
