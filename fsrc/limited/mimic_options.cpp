// MIMIC's option table (see mimic_options.h).
#include "fsrc/limited/mimic_options.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {
namespace {

// ;EQn=list and ;FNn=list: row n of the model (1 to 20), its first 30 variables (errors 212,
// 211).
OptionOutcome Row(ModelOptionContext& x, const ModelOptionRow&) {
  constexpr std::string_view kUnknown =
      "SURE or 3SLS;.. EQn variable list has an unknown variable.";
  // Passed to ReadEquationNumber and then used as the place just after the number, where '=' or
  // ':' may stand.
  int p = x.Pos(2);
  const int n = ReadEquationNumber(p);
  // n indexes the record's rows directly, so it is bounded by their number before use.
  if (n == 0 || n > kMimicRowSlots)
    return x.Fail(212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20.");
  const char c = CommandBuffer[p];
  const int value = c == '=' || c == ':' ? p + 1 : p;
  int e = 0;
  ExpandCategoryTerms(value, e);
  if (e != 0) return x.Fail(211, kUnknown);
  // Sets the switch for the parse alone and puts the old value back on every return below.
  const RestoreOnExit allowed(VariableListSwitches.expansion_allowed, 1);
  // An empty list, where the value starts at the segment's end, is refused like an unknown name.
  if (value <= 0 || value >= x.seg.end) return x.Fail(211, kUnknown);
  DynamicTable<int> list(kVariableNameSlots + 1, 0);
  int count = 0;
  // e carries the list mode into the parser and its error code out.
  e = kListModeQuiet;
  ParseVariableList(value, x.seg.end - value, VariableNameTable.base(), kVariableNameSlots, count,
                    list, e);
  if (e != 0) return x.Fail(211, kUnknown);
  MimicOptionsRecord& o = x.Fill<MimicOptionsRecord>();
  const auto k = static_cast<std::size_t>(n);
  // The whole list is parsed, so a bad name in any place is refused, but of 35 variables only the
  // first 30 are stored.
  const int kept = std::min(count, kMimicRowVariables);
  for (int i = 1; i <= kept; ++i)
    o.row[k][static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i)];
  o.row_count[k] = kept;
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  // Keeps the highest row number, not the number of rows: EQ1 and EQ4 give 4, in either order.
  s.Word(kEquationCount) = std::max(s.Word(kEquationCount), n);
  return OptionOutcome::kDone;
}

// ;Model=...: where the model's text starts.
OptionOutcome ModelText(ModelOptionContext& x, const ModelOptionRow&) {
  x.Fill<MimicOptionsRecord>().model_position = x.Pos(6);
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& MimicOptionTable() {
  using enum OptionStage;
  // Built once, on the first call, so the reference returned stays valid afterwards.
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // The model's rows in place of the equations' lists.
        {.key = "EQ", .stage = kLiteral, .read = &Row, .shares_key = true},
        {.key = "FN", .stage = kLiteral, .read = &Row, .shares_key = true},
        {.key = "MOD", .read = &ModelText},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
