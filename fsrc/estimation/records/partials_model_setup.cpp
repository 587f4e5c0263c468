// The last model's set-up for partial effects (see partials_model_setup.h).
#include "fsrc/estimation/records/partials_model_setup.h"

namespace tbk {

PartialsModelSetupRecord PartialsModelSetup;

}  // namespace tbk
