#include "fsrc/estimation/records/binary_prediction_hook.h"

namespace tbk {

BinaryPredictionHandoversRecord BinaryPredictionHandovers;

}  // namespace tbk
