// One sub-command of a model command as the pre-scan's key readers see it in CommandBuffer
// (model_switches.h, model_options.h).
#pragma once

#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/core/records/random_parameters_setup.h"

namespace tbk {

// The segment being handled: start is the first letter of its key (after its ';'), end the
// position of the '$' written over its closing ';' or '$'; options is the family option record
// of the command being read (ModelCommandRecord::family_options), which the family's key
// readers fill, random_parameters its random-parameter set-up
// (ModelCommandRecord::random_parameters) and choice its model-form switches
// (ModelCommandRecord::choice_switches).
struct SubcommandSegment {
  int start = 0;
  int end = 0;
  FamilyOptionSlot* options = nullptr;
  RandomParametersSetupRecord* random_parameters = nullptr;
  ChoiceModelSwitchesRecord* choice = nullptr;
};

}  // namespace tbk
