// The keys of the discrete choice models' own commands (DISCRETE CHOICE and VOSKAR) and the record
// they fill, which the command's record holds (ModelCommandRecord::family_options; the commands
// read it through DiscreteOptionsOf). Dispatch registers DiscreteOptionTable() with the two model
// numbers; the pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h).
// The model-form words these keys share with the pre-scan's other readers go into the command's
// model-form switches (ModelCommandRecord::choice_switches).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/core/records/random_parameters_setup.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {

// The choice models' keys of one command, kept in the command's slot.
struct DiscreteOptionsRecord final : FamilyOptionRecord {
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
  double utility_bound = 0.0;   // ;UMax=value as given (the bound in force is the optimiser's)
  int calibration = 0;          // ;Calibrate: no estimates kept for a later model's start values
  int rem_position = 0;         // ;REM[=...]: where its text starts, or 1 (also by ;RCR)
  int rcr_position = 0;         // ;RCR=...: where its text starts
  int eqc_position = 0;         // ;EQC=...: where its text starts
  int random_utility_form = 0;  // ;RU1, ;RU2, ;RU3
  int export_form = 0;          // ;Export=T... (1), =M... (2), another form (3)
  int regret_form = 0;          // ;Regret=n
  // ;WTP=... (where its text starts) or ;WTP(list)... (the list and the position after ")").
  int wtp_position = 0;
  int wtp_count = 0;
  Table<int, kShortListSize> wtp_list{};
  // The command's random-parameter set-up (ModelCommandRecord::random_parameters), copied
  // with the keys by the routine: the draws, the class count and the class variables.
  RandomParametersSetupRecord random_parameters;
};

// The choice models' keys of the command whose slot is `command` (the defaults when it holds
// none). The command routine reads them once from its record and hands them down.
const DiscreteOptionsRecord& DiscreteOptionsOf(const FamilyOptionSlot& command);

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& DiscreteOptionTable();

}  // namespace tbk
