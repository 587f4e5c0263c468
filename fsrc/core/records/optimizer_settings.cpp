// Storage of the optimiser settings, the Hessian request word and the installed quadrature
// rule (see the header).
#include "fsrc/core/records/optimizer_settings.h"

namespace tbk {

OptimizerSettingsRecord OptimizerSettings;
QuadratureRuleRecord CurrentQuadratureRule;

}  // namespace tbk
