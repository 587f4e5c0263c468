// The result variables FRONTIER's estimators fill (;Res=, ;Keep=, ;Eff=, ;Techeff=, ;Costeff=,
// the bounds of CI(...)): found by name, or made with every row missing.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

// The variable named (its first 8 characters, upper-cased): found, or made with every row
// missing; 0 when the name is blank or there is no room (error 264 reported).
int FrontierResultVariable(std::string_view name);

// The value of sub-command key (empty when absent).
std::string_view FrontierSubcommandText(std::string_view key);

// The name that starts at pos of the command (0: none).
std::string FrontierNameAt(int pos);

// ;Eff= (E[u|e]), and ;Techeff= (production) or ;Costeff= (cost; either name is taken).
int FrontierInefficiencyVariable();
int FrontierEfficiencyVariable(double S);

}  // namespace tbk
