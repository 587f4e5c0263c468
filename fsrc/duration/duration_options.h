// The keys of the duration family's own model (SURVIVAL and its forms) and the record they fill,
// which the command's record holds (ModelCommandRecord::family_options, where the survival routines
// read it). Dispatch registers DurationOptionTable() with the model number; the pre-scan consults
// it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/records/family_options.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

inline constexpr int kTimeVaryingCovariateSlots = 10;

// SURVIVAL's keys of one command, kept in the command's record.
struct DurationOptionsRecord final : FamilyOptionRecord {
  int iteration_limit = 1000;  // ;Maxit=n
  int fixed_effects = 0;       // ;Fix: the ;Str= variable names the groups of fixed effects
  int selection = 0;           // ;Sel
  // ;TVC=...: where the text of each time-varying covariate starts and ends (up to ten).
  int tvc_count = 0;
  Table<int, kTimeVaryingCovariateSlots> tvc_position{};
  Table<int, kTimeVaryingCovariateSlots> tvc_end{};
  std::vector<std::string> tvc_text;  // their texts
  int tvc_given = 0;                  // ;TVC= sub-commands on the command, kept or not
  Table<double, 2> axis_limits{};     // ;Endpoints=lo,hi of the survival plot
  int label_position = 0;             // ;Lab=...: where the label text starts
};

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& DurationOptionTable();

}  // namespace tbk
