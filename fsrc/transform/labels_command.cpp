// LABELS, TAGS and CLIST (see labels_command.h): the reader has removed the blanks and
// upper-cased the text, so LABELS;LIST cats$ arrives as LISTCATS$.
#include "fsrc/transform/labels_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kLabelsError = 786;
constexpr int kEqualsWindow = 10;  // a definition's "=" stands within its first 10 characters
constexpr int kEntriesPerLine = 7;
constexpr std::string_view kNotFound = "Did not find list to LIST or DELETE in table.";
constexpr std::string_view kNoEquals = "No equals sign found in LABELS command.";
constexpr std::string_view kReserved = "LSTMODEL is reserved for program use. Change the name.";
constexpr std::string_view kNoRoom = "25 label lists already exist. No room for a new one.";
constexpr std::string_view kNoLabels = "There are no observation labels stored with these data";
constexpr std::string_view kRule = "(73('-'))";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A row's label as a list entry: blanks removed, the first 8 characters.
EngineName EntryOfRow(int row) {
  return EngineName(WithoutBlanks(RowLabelText(row)));
}

// LIST name$ and DELETE name$: the name is the text after the word, up to "$".
void ListOrDelete(std::string_view text, bool list) {
  int err = 0;
  const std::size_t from = list ? 4 : 6;
  const std::string_view rest = text.substr(std::min(from, text.size()));
  const EngineName name(rest.substr(0, rest.find('$')));
  const int slot = FindLabelList(name);
  if (slot == 0) {
    ReportErrorText(kLabelsError, kNotFound, err);
    return;
  }
  LabelListTableRecord& t = LabelListTable;
  if (list) {
    const LabelList& l = t.list[At(slot)];
    WriteOutputFormat(kRule, {});
    WriteOutputFormat("('Label List ',A8,' =')", {l.name.padded()});
    for (int first = 1; first <= l.size; first += kEntriesPerLine) {
      std::vector<recio::FormatItem> items;
      for (int i = first; i < first + kEntriesPerLine && i <= l.size; ++i)
        items.emplace_back(l.entry[At(i)].padded());
      WriteOutputFormat("(11X,7(A8,1X))", items);
    }
    WriteOutputFormat(kRule, {});
    return;
  }
  if (slot == kModelLabelList) {
    WriteOutputLine("Cannot delete LSTMODEL list.");
    return;
  }
  const EngineName gone = t.list[At(slot)].name;
  for (int i = slot; i < t.count; ++i) t.list[At(i)] = t.list[At(i + 1)];
  --t.count;
  WriteOutputFormat("('Label list ',A8,' is no longer defined.')", {gone.padded()});
}

// The entries of one definition from the text after its "=" (value) at position pos of the
// command; false after a reported error.
bool ReadEntries(const EngineName& name, std::string_view value, int pos,
                 std::vector<EngineName>& entries, int& err) {
  entries.clear();
  const bool obs = value == "_OBS_";
  const bool group = value == "_GROUP_";
  if (obs || group) {
    if (ObservationLabelTable.count == 0) {
      ReportErrorText(kLabelsError, kNoLabels, err);
      return false;
    }
    if (obs) {
      WalkSample(std::min(kLabelListEntries, DataAreaShape.SampleCount),
                 [&](int) { entries.push_back(EntryOfRow(DataAreaShape.CurrentRow)); });
      return true;
    }
    for (int row = 1; row <= DataAreaShape.SampleCount; ++row) {
      const EngineName label = EntryOfRow(row);
      if (!entries.empty() && entries.back().padded() == label.padded()) continue;
      if (static_cast<int>(entries.size()) == kLabelListEntries) break;
      entries.push_back(label);
    }
    return true;
  }
  DynamicTable<EngineName> names;
  int count = -(kLabelListEntries + 1);
  ReadNameList(pos, names, count);
  if (count > kLabelListEntries) {
    ReportErrorText(
        kLabelsError,
        recio::FormatLine("('Label list ',A8,' is full. Unable to store')", {name.padded()}), err);
    return false;
  }
  for (int i = 1; i <= count; ++i) entries.push_back(names[At(i)]);
  return true;
}

// name=entries;name=entries...$ -- each definition replaces the list of its name or adds one.
void DefineLists(std::string_view text) {
  LabelListTableRecord& t = LabelListTable;
  int err = 0;
  std::size_t p = 0;  // 0-based start of the definition
  std::vector<EngineName> entries;
  while (p < text.size() && text[p] != '$') {
    const std::size_t window = text.substr(p, kEqualsWindow).find('=');
    if (window == std::string_view::npos) {
      ReportErrorText(kLabelsError, kNoEquals, err);
      return;
    }
    const std::size_t eq = p + window;
    std::size_t end = text.find_first_of(";$", eq);
    if (end == std::string_view::npos) end = text.size();
    const EngineName name(text.substr(p, eq - p));
    if (name.blank()) {
      CheckNameSyntax(name, err);  // error 22: no name before "="
      return;
    }
    int conflict = 0;
    CheckNameValidity(name, kLabelListKind, conflict, err);
    if (err != 0) return;
    if (name == EngineName("LSTMODEL")) {
      ReportErrorText(kLabelsError, kReserved, err);
      return;
    }
    int slot = FindLabelList(name);
    if (slot == 0 && t.count >= kLabelListSlots) {
      ReportErrorText(kLabelsError, kNoRoom, err);
      return;
    }
    const std::string_view value = text.substr(eq + 1, end - eq - 1);
    if (!ReadEntries(name, value, static_cast<int>(eq) + 2, entries, err)) return;
    if (slot == 0) {
      t.count = std::max(t.count, kModelLabelList) + 1;
      slot = t.count;
      t.list[At(slot)].name = name;
    }
    LabelList& l = t.list[At(slot)];
    l.size = static_cast<int>(entries.size());
    for (int i = 1; i <= l.size; ++i) l.entry[At(i)] = entries[At(i - 1)];
    if (end >= text.size() || text[end] != ';') return;
    p = end + 1;
  }
}

}  // namespace

void RunLabelsCommand() {
  if (IsImputationRunOn()) return;
  const int dollar = CommandBuffer.EndPosition();
  const std::string text(CommandBuffer.View(1, dollar > 0 ? dollar : kCommandBufferLength));
  const bool list = StartsWith(text, "LIST");
  const bool remove = StartsWith(text, "DELETE");
  const std::size_t equals = text.find('=');
  // Inside a procedure, LABEL;n$ marks a place for GOTO: nothing to do here.
  if (ProcedureBuffer.current_command > 0 && !list && !remove &&
      (equals == std::string::npos || equals >= static_cast<std::size_t>(kEqualsWindow)))
    return;
  // LIST and DELETE take a name only; a definition of a list whose name begins with LIST or
  // DELETE has its "=".
  if ((list || remove) && equals == std::string::npos) {
    ListOrDelete(text, list);
    return;
  }
  DefineLists(text);
}

}  // namespace tbk
