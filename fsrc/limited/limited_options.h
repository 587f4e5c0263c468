// The keys of the limited family's own models (TOBIT, TRUNCATION, GROUPED) and the record they
// fill, which the command's record holds (ModelCommandRecord::family_options, where the driver
// reads it). Dispatch registers LimitedOptionTable() with the three model numbers; the pre-scan
// consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {

// The limited keys of one command, kept in the command's record.
struct LimitedOptionsRecord final : FamilyOptionRecord {
  double theta_start = 0.0;  // ;Theta=value on TOBIT
  int theta_given = 0;
  int hurdle = 0;  // ;Hurdle[=list] on TOBIT, with the variables of its list
  int hurdle_count = 0;
  Table<int, kLongListSize> hurdle_list{};
  int ihs = 0;              // ;Model=IHS on TOBIT: the inverse hyperbolic sine form
  int likelihood_form = 0;  // ;Mle, ;Upper, ;Hold, ;Cor or ;Mse
  int correlated = 0;       // ;Cor: the hurdle tobit's equations are correlated
};

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& LimitedOptionTable();

}  // namespace tbk
