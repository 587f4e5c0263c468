// Routines of the linear-models family that another family hands a command over to. The
// dispatch layer installs them; an empty slot means the form is not available.
#pragma once

namespace tbk {

struct LinearModelHandoversRecord {
  // MINIMIZE and MAXIMIZE with ;Alg=SI: the linear program of the command's named matrices.
  void (*solve_linear_program)() = nullptr;
};
extern LinearModelHandoversRecord LinearModelHandovers;

}  // namespace tbk
