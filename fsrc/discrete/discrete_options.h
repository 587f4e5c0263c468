// The keys of the discrete choice models' own commands (DISCRETE CHOICE and VOSKAR) and the
// record they fill. Dispatch registers DiscreteOptionTable() with the two model numbers; the
// pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h). The
// model-form words these keys share with the pre-scan's other readers stay in ChoiceModelSwitches.
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

struct DiscreteOptionsRecord {
  int check = 0;                  // ;Check
  int mcs = 0;                    // ;MCS
  int full = 0;                   // ;Full
  int prl = 0;                    // ;PRL
  int scv = 0;                    // ;SCV
  int show = 0;                   // ;Show: the tables of the choice set
  int centring = 0;               // ;Center on VOSKAR
  int parameters = 0;             // ;Par: the latent class parameters are kept
  int no_constant = 0;            // ;NoConstant
  int second_start_position = 0;  // ;Start= on the nonlinear random parameters form of VOSKAR
  int label_position = 0;         // ;Lab= on the nonlinear random parameters form of VOSKAR
  int kr_position = 0;            // ;K&R=...: where its text starts
  int use_position = 0;           // ;Use... on DISCRETE CHOICE: where the segment starts
  int scenario_variable = 0;      // ;Sce(variable)...: the scenario's variable
  // Where the texts of ;RPA=, ;Size=, ;Merged=, ;Fitted=, ;Actual= and ;888 start.
  int rpa_position = 0;
  int size_position = 0;
  int merged_position = 0;
  int fitted_position = 0;
  int actual_position = 0;
  int position_888 = 0;
};
extern DiscreteOptionsRecord DiscreteOptions;

void ResetDiscreteOptions();

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& DiscreteOptionTable();

}  // namespace tbk
