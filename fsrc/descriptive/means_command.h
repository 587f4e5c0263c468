// MEANS: the mean and the number of observations of one variable for each integer code (0 to
// 99) of a stratifying variable (;Str=), or for each pair of codes of the stratifying and a
// grouping variable (;Group=), with subtotals and a grand total. Optional ;Labels= names the
// codes: first the stratifying codes in ascending order, then the grouping codes.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <string>

namespace tbk {

// The command routine (model verb MEANS, after the model pre-scan).
void RunMeansCommand(ModelCommandRecord& command);

// The 11-character text of a mean cell: a value within 0.0001 of an integer as an integer,
// otherwise a fixed or exponent form chosen by the value's magnitude.
std::string FormatMeanCell(double value);

}  // namespace tbk
