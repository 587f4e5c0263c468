// Limits given by variables for the predictions that read ThresholdTable (predictions.h).
#pragma once

#include <vector>

namespace tbk {

// Per slot k of ThresholdTable (1-based), a variable whose value at the observation stands in
// for T(k) (0 or ONE: T(k) as the table holds it); empty for models whose limits are numbers.
// The model that sets it clears it after its predictions.
extern std::vector<int> ThresholdVariables;

}  // namespace tbk
