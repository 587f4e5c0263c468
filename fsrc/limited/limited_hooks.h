// The limited family's hand-overs, which dispatch installs together (InstallLimitedModels):
// MIMIC's estimation after its set-up, and the method-of-moments estimator of the half-normal
// frontier that the fixed-effects estimator hands a broken-down fit to. An empty slot means
// the hand-over is not available.
#pragma once

namespace tbk {

struct FrontierOptionsRecord;
struct MimicSpecificationRecord;

struct LimitedModelHandoversRecord {
  // The estimation of the model the MIMIC set-up describes (NonlinearModelType 34, the
  // variable list: the causes, the indicators, ONE); empty: error 890.
  void (*estimate_mimic)(const MimicSpecificationRecord& specification) = nullptr;
  // The fixed-effects frontier by the method of moments. keys: the command's FRONTIER keys; S:
  // +1 production, -1 cost; err 0 after success, 1 after a reported error.
  void (*estimate_frontier_by_moments)(const FrontierOptionsRecord& keys, double S,
                                       int& err) = nullptr;
};
extern LimitedModelHandoversRecord LimitedModelHandovers;

}  // namespace tbk
