// The column of a GMN(v) term of a model list: the mean of v within each panel group of the
// current sample, repeated in every row of the group. The list parser codes the term as the
// prepared term i of LagTermCodes (code v * 100 + 99), which the observation loop reads from
// data column VariableCount + 4 + i; the model pre-scan fills that column before the model
// runs. Groups are the runs of the group-size variable of the SETPANEL set-up: the value at a
// group's first observation is its number of observations T.
#pragma once

namespace tbk {

// Fills data column VariableCount + 4 + i with the group means of variable v over the
// current sample (missing values of v left out; a group without values gets the missing
// code). size_variable is the variable number of the group-size variable. A group-size value
// of 0 or below makes its observation a group of its own with nothing filled; the last group
// ends with the sample. Rows outside the sample keep what the column held.
void FillGroupMeanColumn(int v, int i, int size_variable);

}  // namespace tbk
