/*
 * Defines two global slot tables whose routine pointers all start null.
 */
#include "fsrc/estimation/records/linear_model_hooks.h"

namespace tbk {

LinearModelHandoversRecord LinearModelHandovers;
RegressionFormHandoversRecord RegressionFormHandovers;

}  // namespace tbk
