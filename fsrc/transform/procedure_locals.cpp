// LOCAL and the end of a procedure's scope (see procedure_locals.h). Each type=list part is
// read and checked whole before its objects are made, so a refused part makes none of them.
// Local variables are inserted after ONE: every row's columns move up, and so does every
// variable number a record keeps -- the same numbers that DELETE's clean-up renumbers when
// the locals go again (namelists and their constructed terms, the panel and choice set-up,
// the held selection equation).
#include "fsrc/transform/procedure_locals.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/local_objects.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/procedure_labels.h"
#include "platform/recio/format.h"

namespace tbk {

static_assert(kFirstLocalScalarSlot == kResultScalarCount + 1);
static_assert(kFirstLocalMatrixSlot == kFixedMatrixSlots + 1);

namespace {

constexpr int kLocalError = 498;
constexpr int kProtectedScalars = 14;  // a local may not take the name of these
constexpr int kHighestDataVariable = 900;

constexpr std::string_view kTypeText = "LOCAL;type=list$ Type must be matrix, scalar or variable.";
constexpr std::string_view kEqualsText = "LOCAL;=list...$ Did not find equals sign.";
constexpr std::string_view kTwiceText = "LOCAL;type=list.... Type appears more than once.";
constexpr std::string_view kLongNameText = "Name given in LOCAL;type=list is > 8 characters.";
constexpr std::string_view kTooManyText = "LOCAL;type=list. Too many (> 10) items in list";
constexpr std::string_view kInvalidNameText = "Invalid name specified in LOCAL declaration";

// The word each kind's messages name it by, 8 characters.
constexpr std::string_view kKindWord[kLocalKinds] = {"Scalars ", "Matrices", "Variable"};

std::string_view KindWord(int kind) {
  return kKindWord[kind - 1];
}

// The kind of fixed object whose name a local of `kind` may not take (ONE for every kind, the
// result scalars that a model sets for scalars, B, VARB and SIGMA for matrices); 0 when the
// name is free.
int ReservedKind(int kind, const EngineName& name) {
  if (name == EngineName("ONE")) return kLocalVariables;
  if (kind == kLocalScalars)
    for (int k = 1; k <= kProtectedScalars; ++k)
      if (name == EngineName(ResultScalarNames[At(k)])) return kLocalScalars;
  if (kind == kLocalMatrices)
    for (int k = 1; k <= kFixedMatrixSlots; ++k)
      if (!MatrixTable.name[At(k)].blank() && name == MatrixTable.name[At(k)])
        return kLocalMatrices;
  return 0;
}

// One part type=list: its kind and names. False after a reported error.
bool ReadPart(std::string_view part, int& kind, std::vector<EngineName>& names) {
  const std::size_t eq = part.find('=');
  if (eq == std::string_view::npos) {
    ReportErrorText(kLocalError, kEqualsText);
    return false;
  }
  const char type = part.empty() ? ' ' : part[0];
  kind = type == 'S'   ? kLocalScalars
         : type == 'M' ? kLocalMatrices
         : type == 'V' ? kLocalVariables
                       : 0;
  if (kind == 0 || eq == 0) {
    ReportErrorText(kLocalError, kTypeText);
    return false;
  }
  names.clear();
  std::string_view list = part.substr(eq + 1);
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (item.size() > static_cast<std::size_t>(EngineName::kLength)) {
      ReportErrorText(kLocalError, kLongNameText);
      return false;
    }
    if (static_cast<int>(names.size()) == kLocalNameLimit) {
      ReportErrorText(kLocalError, kTooManyText);
      return false;
    }
    const EngineName name(item);
    int err = -99;
    if (!item.empty()) CheckNameSyntax(name, err);
    if (item.empty() || err != 0) {
      ReportErrorText(kLocalError, kInvalidNameText);
      return false;
    }
    if (const int reserved = ReservedKind(kind, name); reserved != 0) {
      ReportErrorText(kLocalError,
                      recio::FormatLine("('Name in LOCAL declaration is a reserved ',A8,' name.')",
                                        {KindWord(reserved)}));
      return false;
    }
    // A new variable may not take the name of a matrix, scalar or namelist, as anywhere else
    // (the local's name must stay a variable's when it is deleted again).
    if (kind == kLocalVariables) {
      int conflict = 0;
      CheckNameValidity(name, kVariableKind, conflict, err);
      if (err != 0) return false;
    }
    names.push_back(name);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  return true;
}

// ---------------------------------------------------------------- making the locals

bool RoomFor(int kind, int n) {
  switch (kind) {
    case kLocalScalars:
      return ScalarTable.count + n <= kNamedScalarLimit;
    case kLocalMatrices: {
      const int last = MatrixTable.count;
      const long long end =
          static_cast<long long>(MatrixTable.start[At(last)]) +
          static_cast<long long>(MatrixTable.rows[At(last)]) * MatrixTable.columns[At(last)];
      return last + n <= kMatrixSlots && kMatrixWorkAreaSize - end + 1 >= n;
    }
    default:
      return DataAreaShape.VariableCount + n <=
             std::min(DataAreaShape.ColumnsPerRow, kHighestDataVariable - 1);
  }
}

// Scalars at slots 16 on, 0 each; the user's scalars move up.
void InsertScalars(const std::vector<EngineName>& names) {
  ScalarTableRecord& t = ScalarTable;
  const int n = static_cast<int>(names.size());
  for (int k = t.count; k >= kFirstLocalScalarSlot; --k) {
    t.name[At(k + n)] = t.name[At(k)];
    t.value[At(k + n)] = t.value[At(k)];
  }
  for (int i = 0; i < n; ++i) {
    t.name[At(kFirstLocalScalarSlot + i)] = names[static_cast<std::size_t>(i)];
    t.value[At(kFirstLocalScalarSlot + i)] = 0.0;
  }
  t.count += n;
  MoveProcedureScalarSlots(kFirstLocalScalarSlot, n);
}

// 1 x 1 matrices of 0 at slots 5 on; the matrices there move up with their elements.
void InsertMatrices(const std::vector<EngineName>& names) {
  MatrixTableRecord& t = MatrixTable;
  const int n = static_cast<int>(names.size());
  const int last = t.count;
  const int end = t.start[At(last)] + t.rows[At(last)] * t.columns[At(last)];
  const int at = last >= kFirstLocalMatrixSlot ? t.start[At(kFirstLocalMatrixSlot)] : end;
  double* base = MatrixWorkArea.base();
  std::copy_backward(base + at, base + end, base + end + n);
  for (int k = last; k >= kFirstLocalMatrixSlot; --k) {
    t.name[At(k + n)] = t.name[At(k)];
    t.start[At(k + n)] = t.start[At(k)] + n;
    t.rows[At(k + n)] = t.rows[At(k)];
    t.columns[At(k + n)] = t.columns[At(k)];
  }
  for (int i = 0; i < n; ++i) {
    const int k = kFirstLocalMatrixSlot + i;
    t.name[At(k)] = names[static_cast<std::size_t>(i)];
    t.start[At(k)] = at + i;
    t.rows[At(k)] = 1;
    t.columns[At(k)] = 1;
    MatrixWorkArea[At(at + i)] = 0.0;
  }
  t.count += n;
}

// Every variable number a record keeps, for variables moved up by n (slots 2 .. old + 1).
void RenumberMovedVariables(int old_count, int n) {
  auto map = [old_count, n](int& v) {
    if (v >= kFirstLocalVariableSlot && v <= old_count + 1) v += n;
  };
  NamelistTableRecord& lists = NamelistTable;
  for (int k = 1; k <= lists.count; ++k)
    for (int i = 1; i <= lists.size[At(k)] && i <= kNamelistMembers; ++i) {
      int& m = lists.member[At(k)][At(i)];
      if (m <= kHighestDataVariable) map(m);
    }
  for (int i = 1; i <= kNamelistTermSlots; ++i) {
    if (NamelistTermTable.base[At(i)] == 1) continue;
    map(NamelistTermTable.base[At(i)]);
    map(NamelistTermTable.operand[At(i)]);
  }
  PanelDefinitionRecord& panel = PanelDefinition;
  if (panel.group_variable != 0 && panel.size_variable != 0) {
    map(panel.group_variable);
    map(panel.size_variable);
    if (PanelSetup.period_word < 0) {
      int v = -PanelSetup.period_word;
      map(v);
      PanelSetup.period_word = -v;
    }
  }
  ChoiceDefinitionRecord& choice = ChoiceDefinition;
  for (int i = 1; i <= kChoiceVariableCount; ++i)
    if (choice.variable[At(i)] != 0) map(choice.variable[At(i)]);
  if (choice.index_variable != 0) map(choice.index_variable);
  HeldSelectionEquationRecord& held = HeldSelectionEquation;
  if (held.kind != 0) VisitHeldVariables(held, map);
}

// Variables after ONE, 0 in every row; the data variables move up, names and cells alike.
void InsertVariables(const std::vector<EngineName>& names) {
  const int n = static_cast<int>(names.size());
  const int old_count = DataAreaShape.VariableCount;
  const int rows = std::max(DataAreaShape.RowCount, DataAreaShape.ActiveRowCount);
  for (int row = 1; row <= rows; ++row) {
    for (int column = old_count; column >= 1; --column)
      StoreDataCell(row, column + n, FetchDataCell(row, column));
    for (int column = 1; column <= n; ++column) StoreDataCell(row, column, 0.0);
  }
  for (int v = old_count + 1; v >= kFirstLocalVariableSlot; --v)
    VariableNameTable[At(v + n)] = VariableNameTable[At(v)];
  for (int i = 0; i < n; ++i)
    VariableNameTable[At(kFirstLocalVariableSlot + i)] = names[static_cast<std::size_t>(i)];
  DataAreaShape.VariableCount = old_count + n;
  RenumberMovedVariables(old_count, n);
}

void MakeLocals(int kind, const std::vector<EngineName>& names) {
  switch (kind) {
    case kLocalScalars:
      InsertScalars(names);
      break;
    case kLocalMatrices:
      InsertMatrices(names);
      break;
    default:
      InsertVariables(names);
      break;
  }
  LocalObjectListRecord& list = LocalObjectList;
  list.count[At(kind)] = static_cast<int>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    list.name[At(kind)][At(static_cast<int>(i) + 1)] = names[i];
}

// ---------------------------------------------------------------- the end of scope

// The local names of kind still standing among the first `count` slots from `first` of a
// table: a local the procedure removed itself is not looked for again (its name may now be
// the user's own object's).
template <typename NameAt>
std::vector<EngineName> StandingLocals(int kind, int first, int last, NameAt name_at) {
  std::vector<EngineName> standing;
  const LocalObjectListRecord& list = LocalObjectList;
  const int count = list.count[At(kind)];
  for (int i = 1; i <= count; ++i) {
    const EngineName& name = list.name[At(kind)][At(i)];
    for (int k = first; k <= std::min(last, first + count - 1); ++k)
      if (name_at(k) == name) {
        standing.push_back(name);
        break;
      }
  }
  return standing;
}

void RemoveScalars() {
  ScalarTableRecord& t = ScalarTable;
  int remaining = LocalObjectList.count[At(kLocalScalars)];
  for (const EngineName& name :
       StandingLocals(kLocalScalars, kFirstLocalScalarSlot, t.count,
                      [](int k) -> const EngineName& { return ScalarTable.name[At(k)]; })) {
    const int last = std::min(t.count, kFirstLocalScalarSlot + remaining - 1);
    int slot = 0;
    for (int k = kFirstLocalScalarSlot; k <= last && slot == 0; ++k)
      if (t.name[At(k)] == name) slot = k;
    if (slot == 0) continue;
    for (int k = slot; k < t.count; ++k) {
      t.name[At(k)] = t.name[At(k + 1)];
      t.value[At(k)] = t.value[At(k + 1)];
    }
    t.name[At(t.count)] = EngineName();
    t.value[At(t.count)] = 0.0;
    --t.count;
    --remaining;
    MoveProcedureScalarSlots(slot + 1, -1);
  }
}

void RemoveMatrices() {
  for (const EngineName& name :
       StandingLocals(kLocalMatrices, kFirstLocalMatrixSlot, MatrixTable.count,
                      [](int k) -> const EngineName& { return MatrixTable.name[At(k)]; }))
    DeleteNamedMatrix(name);
}

// The variables go through DELETE's clean-up, which moves the data variables back down and
// renumbers what keeps them by number.
void RemoveVariables() {
  const std::vector<EngineName> names =
      StandingLocals(kLocalVariables, kFirstLocalVariableSlot, DataAreaShape.VariableCount + 1,
                     [](int k) -> const EngineName& { return VariableNameTable[At(k)]; });
  // From here on a name is found as any data variable's.
  LocalObjectList.count[At(kLocalVariables)] = 0;
  if (names.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += std::string(names[i].trimmed()) + (i + 1 < names.size() ? "," : "$");
  const RestoreOnExit command(CommandBuffer);
  const RestoreOnExit current(ProcedureBuffer.current_command, 0);
  CommandBuffer.Assign(text);
  CleanUpAfterDataChange(0);
}

}  // namespace

void DeclareLocals() {
  const int dollar = CommandBuffer.EndPosition();
  if (dollar < 1) return;
  const std::string text(CommandBuffer.View(1, dollar - 1));
  bool seen[kLocalKinds] = {false, false, false};
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = text.find(';', pos);
    if (stop == std::string::npos) stop = text.size();
    const std::string_view part = std::string_view(text).substr(pos, stop - pos);
    pos = stop + 1;
    if (part.empty()) continue;
    int kind = 0;
    std::vector<EngineName> names;
    if (!ReadPart(part, kind, names)) return;
    if (seen[kind - 1]) {
      ReportErrorText(kLocalError, kTwiceText);
      return;
    }
    seen[kind - 1] = true;
    if (!RoomFor(kind, static_cast<int>(names.size()))) {
      ReportErrorText(
          kLocalError,
          recio::FormatLine("('Insufficient work space to set up local ',A8)", {KindWord(kind)}));
      return;
    }
    MakeLocals(kind, names);
  }
}

void RunLocalCommand() {
  if (ProcedureBuffer.current_command != 0 && LocalObjectList.empty()) DeclareLocals();
}

void DeleteLocalObjects() {
  if (LocalObjectList.empty()) return;
  RemoveScalars();
  RemoveMatrices();
  RemoveVariables();
  ResetLocalObjects();
}

void ResetLocalObjects() {
  LocalObjectList = LocalObjectListRecord{};
}

}  // namespace tbk
