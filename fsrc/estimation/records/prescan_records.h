// The records of other estimator families that the model pre-scan writes before every model
// command: the nonlinear model type and the simulation draw type (the random-parameter and
// latent-class set-up and the model-form switches are the command's own,
// fsrc/core/records/random_parameters_setup.h and choice_model_switches.h). Each word is reset
// before a model command (ResetPrescanRecords) and then set only from the current command's aliases
// and keys. The optimiser's own words live in OptimizerSettings
// (fsrc/core/records/optimizer_settings.h); the draw type in SimulationDrawSettings
// (fsrc/estimation/records/); the plot texts in the command's own record
// (ModelCommandRecord::plot_texts, fsrc/core/records/model_command.h).
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

// The model type read by the random-parameters driver and the fixed-effects estimator:
// -1 sends a model to the fixed-effects estimator; some keys keep a value position here.
extern int NonlinearModelType;

// The names the last model gave result scalar 12 and matrix 3 (ALPHA, ZAPTAU, ...), kept by
// the pre-scan before it puts back the default names, so that an estimator may read a
// previous model's results by what that model called them.
struct PreviousResultNamesRecord {
  EngineName scalar12;
  EngineName matrix3;
};
extern PreviousResultNamesRecord PreviousResultNames;

// The default before a model command: the draw type of SimulationDrawSettings to 0.
// NonlinearModelType is reset by the pre-scan itself, because only some models reset it; the
// random-parameter set-up and the model-form switches are the command's own
// (ModelCommandRecord::random_parameters, ::choice_switches), which the pre-scan starts afresh.
void ResetPrescanRecords();

}  // namespace tbk
