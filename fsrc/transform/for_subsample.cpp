// FOR[] prefix of CALC and MATRIX (see for_subsample.h).
#include "fsrc/transform/for_subsample.h"

namespace tbk {

ForSubsampleStateRecord ForSubsampleState;
ObservationTagSetsRecord ObservationTagSets;

void ApplyForSubsamplePrefix(int& status) {
  status = 0;
  ForSubsampleState.active = 0;
}

int IsOutsideForSubsample() {
  return 0;
}

void LocateGroupVariables() {}

void ResetForSubsampleState() {
  ForSubsampleState = ForSubsampleStateRecord{};
}

}  // namespace tbk
