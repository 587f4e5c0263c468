// ALPHA;Rhs=item1,item2,...$: the item analysis of a summated scale over the complete
// observations (listwise deletion): each item's statistics, the standardized Cronbach alpha
// with the average inter-item correlation, and for every item the scale without it (its
// alpha, the item's correlation with that sum, the sum's mean and deviation). ;Keep=name saves
// the scale (the sum of the items, or their mean with ;Mean) as a data variable, which holds
// the missing-value code where an item is missing; ;Labels=text describes it.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The command routine (model verb ALPHA, after the model pre-scan). Error 455 for fewer than
// two items, fewer than four complete observations or an item that does not vary, before
// any output.
void RunScaleReliability(ModelCommandRecord& command);

}  // namespace tbk
