// The binding of the stored models' fitted functions to the routines of the families that own
// the models (FittedFunctionTable, fsrc/estimation/effects/fitted_function.h). PARTIALS, SIMULATE
// and DECOMPOSE evaluate a stored model through the routine bound to its fitted function; a
// function bound to none is not available.
#pragma once

namespace tbk {

// Fills FittedFunctionTable with every routine of this version (calling it again gives the
// same table).
void InstallFittedFunctions();

}  // namespace tbk
