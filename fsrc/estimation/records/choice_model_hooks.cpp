#include "fsrc/estimation/records/choice_model_hooks.h"

namespace tbk {

ChoiceModelHandoversRecord ChoiceModelHandovers;

}  // namespace tbk
