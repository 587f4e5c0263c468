// The result variables FRONTIER's estimators fill (;Res=, ;Keep=, ;Eff=, ;Techeff=, ;Costeff=,
// the bounds of CI(...)): found by name, or made with every row missing. And the size of a
// panel group as the panel estimators read it at the group's first row, and the heading of the
// rows' data listing.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

struct FrontierOptionsRecord;

// The variable named (its first 8 characters, upper-cased): found, or made with every row
// missing; 0 when the name is blank or there is no room (error 264 reported).
int FrontierResultVariable(std::string_view name);

// The value of sub-command key (empty when absent).
std::string_view FrontierSubcommandText(std::string_view key);

// The name that starts at pos of the command (0: none).
std::string FrontierNameAt(int pos);

// ;Eff= (E[u|e]), and ;Techeff= (production) or ;Costeff= (cost; either name is taken), as
// the command's keys place them.
int FrontierInefficiencyVariable(const FrontierOptionsRecord& keys);
int FrontierEfficiencyVariable(const FrontierOptionsRecord& keys, double S);

// The result variables of a fit (each 1 when not asked for): ;Res= (the residual), ;Keep=
// (the fitted value), ;Eff= (E[u|e]) and ;Techeff= or ;Costeff= (exp(-E[u|e])).
struct FrontierRowVariables {
  int res = 1, keep = 1, ineff = 1, eff = 1;
};

// One row's results into the variables asked for: the residual e, the fitted value, u =
// E[u|e] and exp(-u), which is missing when u <= -100 (exp would overflow). Returns exp(-u),
// 1e10 when u <= -100.
double StoreFrontierRow(int row, const FrontierRowVariables& v, double e, double fit, double u);

// The two heading lines of ;List's data listing of the rows, above the first row.
void WriteFrontierListingHeading();

// The size of the group that starts at a row whose slot values are X: the fixed period count
// (word > 0, the panel set-up's period word) or the count variable's value (slot -word); 0
// when that value is missing or below one.
int FrontierGroupSize(int word, const double* X);

}  // namespace tbk
