// Keeps what the choice-model commands run while it lives leave in their fit record: the mixed
// and latent class forms' set-up and individuals, the free/full parameter map, the parameter
// layout and the tables of the alternatives and the tree, which the command owns and drops at its
// end. The tests evaluate the individuals after the command with the record the last one left.
#pragma once

#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/discrete/voskar_command.h"

namespace tbk::testing {

class ChoiceModelWatch {
 public:
  ChoiceModelWatch() {
    ChoiceCommandObservers.command_end = [this](const ChoiceFitRecord& fit) {
      mixed_ = fit.mixed;
      free_map_ = fit.free_map;
      layout_ = fit.layout;
      tables_ = fit.tables;
    };
  }
  ~ChoiceModelWatch() { ChoiceCommandObservers.command_end = nullptr; }
  ChoiceModelWatch(const ChoiceModelWatch&) = delete;
  ChoiceModelWatch& operator=(const ChoiceModelWatch&) = delete;

  // The last command's mixed logit model (empty before the first command).
  const MixedLogitModelRecord& Mixed() const { return mixed_; }
  const MixedLogitSetupRecord& Setup() const { return mixed_.setup; }
  const MixedLogitSampleRecord& Sample() const { return mixed_.sample; }
  // The last command's free/full map.
  const ParameterFreeMapRecord& FreeMap() const { return free_map_; }
  // The last command's parameter layout.
  const ChoiceModelParameterLayoutRecord& Layout() const { return layout_; }
  // The last command's alternatives, choice-based weights and tree.
  const ChoiceSetTablesRecord& Tables() const { return tables_; }
  // What the criteria of the mixed and latent class forms read, over the last command's record.
  ChoiceCriterionData<MixedLogitModelRecord> MixedData() const {
    return {mixed_, free_map_, layout_, tables_};
  }

 private:
  MixedLogitModelRecord mixed_;
  ParameterFreeMapRecord free_map_;
  ChoiceModelParameterLayoutRecord layout_;
  ChoiceSetTablesRecord tables_;
};

}  // namespace tbk::testing
