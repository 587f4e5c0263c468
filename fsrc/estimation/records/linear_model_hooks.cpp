#include "fsrc/estimation/records/linear_model_hooks.h"

namespace tbk {

LinearModelHandoversRecord LinearModelHandovers;

}  // namespace tbk
