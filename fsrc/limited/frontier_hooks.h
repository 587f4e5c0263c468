// The frontier routine the fixed-effects estimator hands a broken-down fit of the half-normal
// frontier to: the method-of-moments estimator of the same model. The dispatch layer installs
// it; an empty slot means the hand-over is not available.
#pragma once

namespace tbk {

struct FrontierHandoversRecord {
  // S: +1 production, -1 cost; err 0 after success, 1 after a reported error.
  void (*estimate_fixed_effects_by_moments)(double S, int& err) = nullptr;
};
extern FrontierHandoversRecord FrontierHandovers;

}  // namespace tbk
