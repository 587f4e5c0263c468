// VOCONVERT: choice data held one row per individual become one row per alternative.
// VOCONVERT;Lhs=choices;Rhs=attributes;Rh2=characteristics;Choices=names;Names=new names
// [;File=name][;Clear]$ -- each ;Lhs variable holds the number (1..J) of the chosen
// alternative and becomes a 0/1 variable; ;Rhs gives each attribute as J variables (one per
// alternative, attribute by attribute) and each set becomes one variable; ;Rh2 variables are
// repeated in every alternative's row. The new variables (named by ;Names in that order) are
// appended to the data and the sample becomes their rows (;Clear: they replace the data);
// with ;File the rows are also written as a comma-separated file that IMPORT reads. Argument
// faults are error 1020 with their texts; nothing is converted then.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// Model number 75 (VOCONVERT); no arguments.
void ConvertOneLineChoiceData(ModelCommandRecord& command);

}  // namespace tbk
