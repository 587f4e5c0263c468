// The estimation framework's routines around the optimiser settings record
// (fsrc/core/records/optimizer_settings.h): the hand-over of a driver's control words and the
// settings' reset.
#pragma once

#include "fsrc/core/records/optimizer_settings.h"

namespace tbk {

// Control records of a shared routine: six integers and two doubles that a driver hands over
// (dependent variable, weight variable, list and counts, weight scale and bounds).
using EstimationControlIntegers = Table<int, 6>;
using EstimationControlDoubles = Table<double, 2>;

void SetEstimationControls(int i1, int i2, int i3, int i4, int i5, int i6, double d1, double d2,
                           EstimationControlIntegers& int_record,
                           EstimationControlDoubles& double_record);

// Restores the optimiser settings and the installed quadrature counts to their
// start-up state (ResetWorkspace and tests).
void ResetOptimizerSettings();

}  // namespace tbk
