// Values kept per panel group (or per observation) as a data variable: each group's value goes
// into every row of the group, walking the current sample from its first observation.
#pragma once

#include <span>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The data variable `name` receives values[0 ..] (one per group, in sample order) in the rows
// of their groups. panel_word: 1 one value per observation; 0 one row per group; T > 1 a
// fixed group size; -v the group's size is the integer part of variable v in its first row.
// A matrix of the same name is deleted first (a name stands for one object only). An absent
// name becomes a new variable whose cells outside the sample are missing. The walk stops when
// the values or the sample run out. Returns false, with nothing written, after error 52 when a
// new variable is needed and every variable slot is in use, and for ONE (nothing is done).
bool StoreGroupValuesAsVariable(std::span<const double> values, const EngineName& name,
                                int panel_word);

}  // namespace tbk
