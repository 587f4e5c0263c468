// The FOR[...] prefix of CALC and MATRIX: FOR[variable=value] or FOR[[tagset]=label] limits
// the command to the observations of the current sample whose variable has that integer
// value, or whose observation tag has that label. ApplyForSubsamplePrefix reads and removes
// the prefix; every routine that sums over the sample for the command skips the rows for
// which IsOutsideForSubsample is 1. LocateGroupVariables keeps, for every command, the data
// columns of the observation-tag variables and of GROUPSET.
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

struct ForSubsampleStateRecord {
  int active = 0;    // 1 while a FOR[] prefix applies to the current command
  int variable = 0;  // variable slot (2 or more); -1 first tag set, -2 second tag set
  int value = 0;     // the integer value of the variable form
  EngineName label;  // the label of the tag form
  int count = 0;     // observations inside the subsample
  // Columns refreshed by LocateGroupVariables (0 when absent).
  int first_tag_column = 0;
  int second_tag_column = 0;
  int groupset_column = 0;
};
extern ForSubsampleStateRecord ForSubsampleState;

// Reads the FOR[...] prefix of CommandBuffer; status 0, or 1 after error 25 or 451.
void ApplyForSubsamplePrefix(int& status);

// 1 when a prefix is active and the current observation lies outside its subsample, else 0.
int IsOutsideForSubsample();

// Refreshes the tag and GROUPSET columns from the variable names.
void LocateGroupVariables();

// No prefix: active flag 0 and the columns cleared (the workspace reset).
void ResetForSubsampleState();

}  // namespace tbk
