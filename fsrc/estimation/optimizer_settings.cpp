// The shared optimiser's settings record (see optimizer_settings.h).
#include "fsrc/estimation/optimizer_settings.h"

namespace tbk {

OptimizerSettingsRecord OptimizerSettings;

}  // namespace tbk
