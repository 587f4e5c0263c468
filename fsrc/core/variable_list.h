// The variable-list parser: turns the text of a list (;Lhs=y, ;Rhs=one,x,z, the lists of
// DSTAT, WRITE and NAMELIST) into entries of a name table, resolving wildcards, namelists,
// exclusions and name ranges, and creating on the way the constructed terms the observation
// loop evaluates: lags and leads, logs, panel group means, products, ratios and powers.
#pragma once

#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kVariableListLimit = 150;  // entries of a model list
inline constexpr int kListModeQuiet = -1;       // no messages
inline constexpr int kListModeLong = 7;         // DSTAT, WRITE: long lists, name ranges
inline constexpr int kListModeLog = 45;         // as 7, and GMN(...) means LOG(...)

// The switches the model set-up sets for the parser. The term-table switch outlasts the
// command that sets it: a model command's list reading leaves it at 1, so the lists of every
// later command take product terms until RESET.
struct VariableListSwitchesRecord {
  // Where product terms go: 0 nowhere (refused), 1 CommandTermTable, 2 NamelistTermTable.
  int TermTableSwitch = 0;
  // 1 while the model set-up allows EXPAND(name) and "#name" items in the list being parsed
  // (it has made their dummy variables); 0 refuses them with error 540.
  int expansion_allowed = 0;
  // The model set-up's lookup of such an item: appends to entries the dummy variables that
  // stand for it; false when the item names no dummies that were made.
  bool (*expand_item)(std::string_view item, std::vector<int>& entries) = nullptr;
  // 1 once SETPANEL has defined the panel (group means need it).
  int panel_defined = 0;
};
extern VariableListSwitchesRecord VariableListSwitches;

// Parses the n characters of CommandBuffer from pos into list(1..count), entries of
// table(1..size) (table[1] the first name, as Table::base() gives). For the variable table,
// the constructed terms' labels are written into table at their element numbers, so the
// table must hold 1000 entries. err: on entry the call mode (-1, 0, 7 or 45), on return 0
// on success and 1 on failure (after its reports unless the mode was -1).
void ParseVariableList(int pos, int n, EngineName* table, int size, int& count,
                       DynamicTable<int>& list, int& err);
// The same for a list held elsewhere: text is the list followed by its terminating ",", ";"
// or "$" (n = text.size() - 1).
void ParseVariableList(std::string_view text, EngineName* table, int size, int& count,
                       DynamicTable<int>& list, int& err);

// The parser's part of the workspace reset: no terms counted.
void ResetVariableListRecords();

}  // namespace tbk
