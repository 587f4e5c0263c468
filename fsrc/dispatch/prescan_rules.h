// The binding of the pre-scan's rules to the model numbers that read no family table's keys
// (fsrc/estimation/keys/model_options.h, RegisterModelPrescanRules): the numbers a family's
// rewrite or alias turns into its models, and the models whose family has no table yet.
#pragma once

namespace tbk {

// Registers the rules of this version (after the option tables, which it does not replace).
void InstallModelPrescanRules();

}  // namespace tbk
