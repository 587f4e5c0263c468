// First-step score buffers of the two-step covariance correction (see first_step_scores.h).
#include "fsrc/limited/first_step_scores.h"

namespace tbk {

FirstStepScoreBuffersRecord FirstStepScoreBuffers;

void AccumulateFirstStepScores(const int* list, int n, int& err) {
  (void)list;
  (void)n;
  err = 0;
}

}  // namespace tbk
