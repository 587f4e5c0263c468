// The two-step correction's state (see first_step_scores.h).
#include "fsrc/core/records/first_step_scores.h"

namespace tbk {

FirstStepScoreBuffersRecord FirstStepScoreBuffers;

}  // namespace tbk
