// One model command's own state, from its pre-scan to the end of its model routine. The
// command loop makes one for each pass of a model command and hands it to the pre-scan, to the
// model routine and to the pre-scan's requests after it; a model command run inside another
// (RunModelCommandText) has its own. What the pre-scan works out for the routine goes here
// instead of into records that outlive the command.
#pragma once

#include <vector>

#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/core/records/random_parameters_setup.h"

namespace tbk {

struct ModelCommandRecord {
  // The rows the pre-scan's listwise deletion under SKIP took out of the sample, in row order
  // (empty when it took none). The panel estimators that group rows by their place in the
  // sample read them to rebuild their groups.
  std::vector<int> listwise_deleted_rows;
  // The command's plot texts and Y axis name, read from its options by the pre-scan; the
  // plotting routines of the command read them (and put their default texts in them).
  PlotRequestBlockRecord plot_texts;
  // The keys of the command's family (its option record), read by the pre-scan; the model
  // routine and what it calls read them here, so a model command run inside another leaves the
  // outer command's keys as they were.
  FamilyOptionSlot family_options;
  // The random-parameter and latent-class set-up the pre-scan read from the command's aliases
  // and keys (its defaults first), for the random-parameter, latent-class and simulated forms.
  RandomParametersSetupRecord random_parameters;
  // The model-form switches (the choice models' forms and the shared ;Het word) the pre-scan
  // read from the command's aliases and keys; the model routine and its stages read them here.
  ChoiceModelSwitchesRecord choice_switches;
};

}  // namespace tbk
