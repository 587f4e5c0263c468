// DELETE and the clean-up after data changes (see delete_command.h). A deletion marks the
// listed data variables, drops the namelists (and constructed namelist terms) that used them,
// numbers the survivors in slot order, moves every row's surviving columns to the front and
// fills the vacated columns with the missing code, and renumbers or clears the set-ups that
// name variables by number.
#include "fsrc/transform/delete_command.h"

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/panel_setup.h"

namespace tbk {
namespace {

constexpr int kHighestDataVariable = 900;
constexpr int kConstructedTermBase = kNamelistTermFirstSlot - 1;  // 940

constexpr std::string_view kHeldEquationGoneText =
    "Selection (;Hold) equation is no longer defined.";

// Drops the namelists for which drop(slot) holds, writing the line of format for each, and
// moves the others up to close the gaps.
template <typename Predicate>
void DropNamelists(Predicate drop, std::string_view format) {
  NamelistTableRecord& t = NamelistTable;
  int kept = 0;
  for (int k = 1; k <= t.count; ++k) {
    if (drop(k)) {
      WriteOutputFormat(format, {t.name[At(k)].padded()});
      continue;
    }
    ++kept;
    if (kept != k) {
      t.name[At(kept)] = t.name[At(k)];
      t.size[At(kept)] = t.size[At(k)];
      t.member[At(kept)] = t.member[At(k)];
    }
  }
  for (int k = kept + 1; k <= t.count; ++k) {
    t.name[At(k)] = EngineName();
    t.size[At(k)] = 0;
    t.member[At(k)].fill(0);
  }
  t.count = kept;
}

bool NamelistHasMember(int k, auto test) {
  const NamelistTableRecord& t = NamelistTable;
  for (int i = 1; i <= t.size[At(k)] && i <= kNamelistMembers; ++i)
    if (test(t.member[At(k)][At(i)])) return true;
  return false;
}

void DropHeldEquation() {
  WriteOutputLine(kHeldEquationGoneText);
  HeldSelectionEquation.kind = 0;
}

// DELETE;[*]$: the constructed namelist terms and whatever used them.
void ClearConstructedTerms() {
  WriteOutputLine("Cleared internal table of constructed variables");
  NamelistTermTable.Clear();
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (h.kind != 0) {
    bool uses = false;
    VisitHeldVariables(h, [&](int& v) { uses = uses || v > kConstructedTermBase; });
    if (uses) DropHeldEquation();
  }
  DropNamelists(
      [](int k) { return NamelistHasMember(k, [](int m) { return m > kConstructedTermBase; }); },
      "('Namelist ',A8,' is no longer defined.')");
}

// The new number of variable v after the deletion: 0 for a deleted one; numbers outside the
// data variables are kept.
struct Renumbering {
  int old_count = 0;        // VariableCount before
  std::vector<int> number;  // by old number 1 .. old_count + 1
  int Map(int v) const {
    if (v < 1 || v > old_count + 1) return v;
    return number[At(v)];
  }
  bool Deleted(int v) const { return v >= 2 && v <= old_count + 1 && number[At(v)] == 0; }
};

// The constructed namelist terms follow their variables' new numbers. A term built on a
// deleted variable is marked lost (base 0: it reads missing and is not reused); it keeps its
// names, so that the next model command's check of the kept terms drops it together with
// the namelists and the held equation that use it, each with its message.
void RepairNamelistTerms(const Renumbering& r) {
  auto& t = NamelistTermTable;
  for (int i = 1; i <= kNamelistTermSlots; ++i) {
    const int base = t.base[At(i)];
    const int operand = t.operand[At(i)];
    if (base <= 1) continue;
    if (r.Deleted(base) || (operand != 1 && r.Deleted(operand))) {
      t.base[At(i)] = 0;
      continue;
    }
    t.base[At(i)] = r.Map(base);
    t.operand[At(i)] = r.Map(operand);
  }
}

// Moves every row's surviving columns to the front; the columns they vacate, up to the last
// one that was in use, read missing in every row.
void CompactRows(const Renumbering& r) {
  const int old_count = r.old_count;
  const int rows = std::max(DataAreaShape.RowCount, DataAreaShape.ActiveRowCount);
  for (int row = 1; row <= rows; ++row) {
    int to = 1;
    for (int column = 1; column <= old_count; ++column) {
      if (r.Deleted(column + 1)) continue;
      if (to != column) StoreDataCell(row, to, FetchDataCell(row, column));
      ++to;
    }
    for (int column = to; column <= old_count; ++column) SetDataCellMissing(row, column);
  }
}

void CompactNames(int old_count) {
  int to = 2;
  for (int v = 2; v <= old_count + 1; ++v) {
    const EngineName name = VariableNameTable[At(v)];
    if (name.blank()) continue;
    VariableNameTable[At(to++)] = name;
  }
  for (int v = to; v <= old_count + 1; ++v) VariableNameTable[At(v)] = EngineName();
}

void RepairPanel() {
  PanelDefinitionRecord& p = PanelDefinition;
  if (p.group_variable == 0 || p.size_variable == 0) return;
  const int group = FindVariable(p.group_name);
  const int size = FindVariable(p.size_name);
  if (group == 0 || size == 0) {
    p.group_variable = 0;
    p.size_variable = 0;
    p.defined = 0;
    PanelSetup.period_word = 0;
    return;
  }
  p.group_variable = group;
  p.size_variable = size;
  PanelSetup.period_word = -size;
}

void RepairChoice() {
  ChoiceDefinitionRecord& c = ChoiceDefinition;
  bool gone = false;
  for (int i = 1; i <= kChoiceVariableCount; ++i) {
    if (c.variable[At(i)] == 0) continue;
    c.variable[At(i)] = FindVariable(c.name[At(i)]);
    gone = gone || c.variable[At(i)] == 0;
  }
  if (c.index_variable != 0) {
    c.index_variable = FindVariable(c.index_name);
    gone = gone || c.index_variable == 0;
  }
  if (!gone) return;
  c.variable.fill(0);
  c.index_variable = 0;
  c.defined = 0;
}

void RepairHeldEquation(const Renumbering& r) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (h.kind == 0) return;
  bool gone = false;
  VisitHeldVariables(h, [&](int& v) { gone = gone || r.Deleted(v); });
  if (gone) {
    DropHeldEquation();
    return;
  }
  VisitHeldVariables(h, [&](int& v) { v = r.Map(v); });
}

void DeleteListedVariables(int namelist_switch) {
  const int dollar = CommandBuffer.EndPosition();
  if (dollar <= 1) return;
  const int old_count = DataAreaShape.VariableCount;
  DynamicTable<int> list(kVariableNameSlots, 0);
  int count = 0;
  int err = 0;
  ParseVariableList(1, dollar - 1, VariableNameTable.base(), old_count + 1, count, list, err);
  if (err != 0) return;

  Renumbering r;
  r.old_count = old_count;
  r.number.assign(At(old_count + 2), 1);
  int deleted = 0;
  for (int i = 1; i <= count; ++i) {
    const int v = list[At(i)];
    if (v < 2 || v > old_count + 1 || r.number[At(v)] == 0) continue;
    r.number[At(v)] = 0;
    ++deleted;
  }
  if (deleted == 0) return;
  int next = 1;
  for (int v = 2; v <= old_count + 1; ++v)
    if (r.number[At(v)] != 0) r.number[At(v)] = ++next;

  RepairNamelistTerms(r);
  if (namelist_switch != 1) {
    DropNamelists([&](int k) { return NamelistHasMember(k, [&](int m) { return r.Deleted(m); }); },
                  "('Warning: Namelist ',A8,' is no longer defined.',20X)");
  }
  for (int v = 2; v <= old_count + 1; ++v)
    if (r.Deleted(v)) VariableNameTable[At(v)] = EngineName();
  NamelistTableRecord& t = NamelistTable;
  for (int k = 1; k <= t.count; ++k)
    for (int i = 1; i <= t.size[At(k)] && i <= kNamelistMembers; ++i) {
      int& m = t.member[At(k)][At(i)];
      if (m <= kHighestDataVariable) m = r.Map(m);
    }

  CompactRows(r);
  CompactNames(old_count);
  DataAreaShape.VariableCount = old_count - deleted;
  RepairPanel();
  RepairChoice();
  RepairHeldEquation(r);
}

}  // namespace

void CleanUpAfterDataChange(int namelist_switch) {
  if (CommandBuffer.View(1, 4) == "[*]$" && ProcedureBuffer.current_command == 0) {
    ClearConstructedTerms();
    return;
  }
  DeleteListedVariables(namelist_switch);
}

void DeleteCommand() {
  CleanUpAfterDataChange(0);
}

}  // namespace tbk
