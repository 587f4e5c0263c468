// The keys of the choice family's own models (PROBIT, LOGIT, ORDERED) and the record they fill.
// Dispatch registers ChoiceOptionTable() with the three model numbers; the pre-scan consults it
// where it reads each key (fsrc/estimation/model_options.h).
#pragma once

#include "fsrc/estimation/model_options.h"

namespace tbk {

struct ChoiceOptionsRecord {
  // ;Limit=value (LIM, PER, LAM, THE) on PROBIT: the probability above which a prediction is
  // 1. A PROBIT;Model=Arctangent runs as LOGIT and keeps it.
  double limit = 0.0;
  int hosmer_lemeshow = 0;  // ;Hosmer on PROBIT and LOGIT
  int roc = 0;              // ;ROC on PROBIT and LOGIT
};
extern ChoiceOptionsRecord ChoiceOptions;

void ResetChoiceOptions();

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& ChoiceOptionTable();

}  // namespace tbk
