// The count-model settings that the numerical library's count probabilities read. The
// count data subsystem sets them in its model set-up; this header holds only the words
// other subsystems use.
#pragma once

namespace tbk {

struct CountModelFormRecord {
  // Position of the exposure variable in the regressor vector; a value above 1 multiplies
  // the mean by that regressor's value, 0 or 1 means none.
  int exposurePosition = 0;
  // 1: the negative binomial shape is proportional to the mean (shape times mean is formed
  // before the probability and written back to the caller's shape).
  int negbinShapeProportional = 0;
};

extern CountModelFormRecord CountModelForm;

}  // namespace tbk
