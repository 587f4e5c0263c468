// What the three SURVIVAL estimators share: the not-available answer naming an unbuilt form,
// the rows of the data description box and the observation records they read.
#pragma once

#include <string>

namespace tbk {

// Reports error 890: "SURVIVAL;<form> is not available in this version."
void SurvivalFormNotAvailable(const std::string& form);

// A description box row: a 40-character label followed by a variable's name or a count.
std::string SurvivalNameRow(const std::string& label, int variable);
std::string SurvivalCountRow(const std::string& label, int count);

// The name of variable v (8 characters, blank padded).
std::string SurvivalVariableName(int v);

// True when the sub-command key (three letters, upper case) is given on the command.
bool SurvivalSubcommandGiven(const char* key);

}  // namespace tbk
