// The keys of the choice family's own models (PROBIT, LOGIT, ORDERED) and the record they fill,
// which the command's record holds (ModelCommandRecord::family_options). The model routine reads it
// from its ModelCommandRecord through ChoiceKeysOf and hands that copy to its run, which clears
// there a request it takes over; a nested fit is handed a record of its own. Dispatch registers
// ChoiceOptionTable() with the three model numbers; the pre-scan consults it where it reads each
// key (fsrc/estimation/keys/model_options.h).
#pragma once

#include <string_view>
#include <vector>

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The choice family's keys of one command, kept in the command's slot.
struct ChoiceOptionsRecord final : FamilyOptionRecord {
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
  int dfe_variable = 0;  // ORDERED;DFE=variable: the degrees of freedom's variable
  // ORDERED;HO1=list, ;HO2=list: the form (1, 2) and the thresholds' heterogeneity variables as
  // the scan read them (the model reads the list again from the text; the listwise deletion
  // tests them); ;INF...: the position of its text, in place of the form.
  int threshold_form = 0;
  int threshold_count = 0;
  std::vector<int> threshold_variables;
  // ;Robust (the shared robust switch, and on LOGIT the cluster switch, are set beside it).
  int robust = 0;
  // ;Het: the command's model-form switch (ModelCommandRecord::choice_switches), copied with
  // the keys by ChoiceKeysOf; a nested fit's own record leaves it off.
  int het = 0;
};

// The choice keys the slot `command` holds (the defaults when it holds none, or another
// family's record).
const ChoiceOptionsRecord& ChoiceOptionsOf(const FamilyOptionSlot& command);
// The copy of the command's choice keys a routine hands its run, with the command's ;Het.
ChoiceOptionsRecord ChoiceKeysOf(const ModelCommandRecord& command);

// The regressors of a PROBIT, LOGIT or ORDERED command: the rhs_count entries of the model's
// variable list after its first `lhs` ones, reg[1..K] (reg[0] unused). False, after error 890
// naming verb;Rhs (empty), when the list is empty.
bool ReadChoiceRegressors(std::string_view verb, int lhs, std::vector<int>& reg);

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& ChoiceOptionTable();

}  // namespace tbk
