// The keys of the discrete choice models' own commands (DISCRETE CHOICE and VOSKAR) and the
// record they fill. Dispatch registers DiscreteOptionTable() with the two model numbers; the
// pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h). The
// model-form words these keys share with the pre-scan's other readers stay in ChoiceModelSwitches.
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

struct DiscreteOptionsRecord {
  int check = 0;     // ;Check
  int mcs = 0;       // ;MCS
  int full = 0;      // ;Full
  int prl = 0;       // ;PRL
  int scv = 0;       // ;SCV
  int show = 0;      // ;Show: the tables of the choice set
  int centring = 0;  // ;Center on VOSKAR
};
extern DiscreteOptionsRecord DiscreteOptions;

void ResetDiscreteOptions();

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& DiscreteOptionTable();

}  // namespace tbk
