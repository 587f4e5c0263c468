// The choice-model command VOSKAR (alias DISCRETE CHOICE): choice among a set of alternatives,
// the data held one row per alternative, a choice situation being a block of consecutive
// rows. The driver reads the choice list and the utility specification, assembles and checks
// the situations in one pass over the data, and fits the conditional (multinomial) logit
// model (mnl.h). Forms of later versions (trees, extended models, simulation, result
// variables) answer error 890 before any estimate.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <functional>

namespace tbk {

struct ChoiceFitRecord;

// What the tests watch in a choice-model command: its fit record (the mixed and latent class
// forms' set-up and individuals among it) once the work after the fit is done. Empty in normal
// runs.
struct ChoiceCommandObserversRecord {
  std::function<void(const ChoiceFitRecord& fit)> command_end;
};
extern ChoiceCommandObserversRecord ChoiceCommandObservers;

// Model numbers 14 (DISCRETE CHOICE) and 45 (VOSKAR); no arguments.
void RunVoskarCommand(ModelCommandRecord& command);

}  // namespace tbk
