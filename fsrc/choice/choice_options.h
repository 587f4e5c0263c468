// The keys of the choice family's own models (PROBIT, LOGIT, ORDERED) and the record they fill.
// Dispatch registers ChoiceOptionTable() with the three model numbers; the pre-scan consults it
// where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

struct ChoiceOptionsRecord {
  // ;Limit=value (LIM, PER, LAM, THE) on PROBIT: the probability above which a prediction is
  // 1. A PROBIT;Model=Arctangent runs as LOGIT and keeps it.
  double limit = 0.0;
  int hosmer_lemeshow = 0;  // ;Hosmer on PROBIT and LOGIT
  int roc = 0;              // ;ROC on PROBIT and LOGIT
  // LOGIT's ;Sel, ;Scale, and the position of its ;Tre text.
  int selection = 0;
  int scale = 0;
  int treatment_position = 0;
  // ORDERED: ;Cor, ;Cross, the position of the limits text of ;Tie/;Nbt/;End/;Qnt, the
  // ;RhoRY= and ;RhoRM= starting values, and the switches ;Bra, ;Ren, ;Qmz, ;Rtm, ;Rvm.
  int correlation = 0;
  int crosstab = 0;
  int limit_position = 0;
  int rho_ry_given = 0;
  double rho_ry_start = 0.0;
  int rho_rm_given = 0;
  double rho_rm_start = 0.0;
  int bra = 0;
  int ren = 0;
  int qmz = 0;
  int rtm = 0;
  int rvm = 0;
};
extern ChoiceOptionsRecord ChoiceOptions;

void ResetChoiceOptions();

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& ChoiceOptionTable();

}  // namespace tbk
