// The first-step score buffers of a two-step (Murphy-Topel) covariance correction. A
// correction is pending only after a first-step model has kept its scores; no estimator of
// this version keeps them yet, so nothing is ever pending and the calls change nothing.
#pragma once

namespace tbk {

struct FirstStepScoreBuffersRecord {
  int pending = 0;  // 1 while a two-step correction waits for its second step
};
extern FirstStepScoreBuffersRecord FirstStepScoreBuffers;

// The pre-scan's call on the model's regressors (list(1..n)) while a correction is pending.
// err := 0 (nothing to accumulate).
void AccumulateFirstStepScores(const int* list, int n, int& err);

}  // namespace tbk
