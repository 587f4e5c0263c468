// The hand-over of a driver's control words and the reset of the optimiser settings.
#include "fsrc/estimation/optimizer/optimizer_settings.h"

namespace tbk {

void SetEstimationControls(int i1, int i2, int i3, int i4, int i5, int i6, double d1, double d2,
                           EstimationControlIntegers& int_record,
                           EstimationControlDoubles& double_record) {
  int_record[1] = i1;
  int_record[2] = i2;
  int_record[3] = i3;
  int_record[4] = i4;
  int_record[5] = i5;
  int_record[6] = i6;
  double_record[1] = d1;
  double_record[2] = d2;
}

void ResetOptimizerSettings() {
  OptimizerSettings = OptimizerSettingsRecord{};
  // The nodes belong to whoever installs a rule; only the counts have a start-up value here.
  CurrentQuadratureRule.laguerre_count = 20;
  CurrentQuadratureRule.hermite_half_count = 32;
}

}  // namespace tbk
