// The binding of the model families' option tables to the model numbers they serve
// (fsrc/estimation/keys/model_options.h). The pre-scan reads a family's own keys through the table
// of the current model; a model bound to none reads only the shared keys.
#pragma once

namespace tbk {

// Registers every family's table of this version (calling it again gives the same binding).
void InstallModelOptionTables();

}  // namespace tbk
