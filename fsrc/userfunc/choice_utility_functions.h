// The utilities of the nonlinear-utility choice model as user functions: the routines behind
// FamilyHandovers.utility_functions (fsrc/estimation/records/user_function_records.h), which
// dispatch installs for the choice family.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fsrc/estimation/records/user_function_records.h"

namespace tbk {

// Compiles the functions over the labels (see UtilityFunctionHooksRecord::compile).
int CompileChoiceUtilityFunctions(const std::vector<std::string>& labels,
                                  const std::vector<std::string>& names,
                                  const std::vector<std::string>& definitions);

// A lane's evaluator of the compiled functions over blocks of data rows.
std::unique_ptr<UtilityFunctionRows> NewChoiceUtilityRows();

// Whether the code of function f names function g.
bool ChoiceUtilityFunctionUses(int f, int g);

}  // namespace tbk
