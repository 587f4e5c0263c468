// Observation labels (see observation_labels.h): the label table, its filling by READ and the
// labels a plot command asks for with ;Labels.
#include "fsrc/datafiles/observation_labels.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/dates_command.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/reject_include.h"

namespace tbk {

namespace {

constexpr int kLabelError = 601;
constexpr std::string_view kNoReadLabels = "Expecting to use observation labels, none found";
constexpr std::string_view kNoRoster = "Expected to find labels in roster. Not found";
constexpr std::string_view kNoTagName = "Expected ;Labels=[tagname]. Did not find tagname or ]";

// ;Labels=[tag]: the text from "[" to "]" within 8 characters, compared with the tag sets'
// names; each observation takes the tag text packed in its row of the tag variable.
bool TagLabels(int pos, std::span<EngineName> labels, int limit, int& count, int& err) {
  int close = 0;
  for (int p = pos; p < pos + EngineName::kLength && p <= kCommandBufferLength; ++p) {
    if (CommandBuffer[p] == '$') break;
    if (CommandBuffer[p] == ']') {
      close = p;
      break;
    }
  }
  if (close == 0) {
    ReportErrorText(kLabelError, kNoTagName, err);
    return false;
  }
  std::string text(CommandBuffer.View(pos, close));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const EngineName name(text);
  const ObservationTagTableRecord& tags = ObservationTagTable;
  const bool first = !tags.set[1].name.blank() && name == tags.set[1].name;
  const bool second =
      tags.second_set_switch == 1 && !tags.set[2].name.blank() && name == tags.set[2].name;
  // FindVariable gives the slot; the data column is one less.
  const int variable = (first || second) ? FindVariable(name) - 1 : 0;
  if (variable <= 0) {
    ReportErrorText(kLabelError, kNoTagName, err);
    return false;
  }
  count = WalkSample(std::min(limit, DataAreaShape.SampleCount), [&](int k) {
    FormatCellAsText(labels[At(k - 1)], DataAreaShape.CurrentRow, variable);
  });
  return true;
}

// ;Labels=name: a label list of that name, or else the comma-separated labels written there.
bool ListLabels(int pos, std::span<EngineName> labels, int limit, int& count) {
  int end = pos;
  while (end <= kCommandBufferLength && CommandBuffer[end] != ';' && CommandBuffer[end] != '$')
    ++end;
  std::string text(CommandBuffer.View(pos, end - 1));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A label list of the LABELS command wins over a list written in the command.
  if (const int slot = FindLabelList(EngineName(text)); slot > 0) {
    const LabelList& l = LabelListTable.list[At(slot)];
    count = std::min(l.size, limit);
    for (int i = 1; i <= count; ++i) labels[At(i - 1)] = l.entry[At(i)];
    return true;
  }
  count = 0;
  std::size_t start = 0;
  while (start <= text.size() && count < limit) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = WithoutBlanks(std::string_view(text).substr(start, comma - start));
    if (!item.empty()) labels[static_cast<std::size_t>(count++)] = EngineName(item);
    start = comma + 1;
  }
  return count > 0;
}

}  // namespace

void PrepareLabelColumn(int column) {
  ObservationLabelTableRecord& t = ObservationLabelTable;
  t.mode = -column;
  t.count = 0;
  t.label_switch = 0;
  t.group_label_count = 0;
}

void AppendObservationLabel(std::string_view text) {
  ObservationLabelTableRecord& t = ObservationLabelTable;
  t.current = MakeObservationLabel(text);
  if (t.count >= t.capacity) return;  // rows past the capacity get no label
  ++t.count;
  t.label[static_cast<std::size_t>(t.count)] = t.current;
}

void FinishTextFileLabels() {
  ObservationLabelTableRecord& t = ObservationLabelTable;
  if (t.count == 0) t.variable_name = EngineName();
  t.mode = 1;
  t.label_switch = 1;
  t.current = MakeObservationLabel(t.variable_name.trimmed());
}

void FinishPackageFileLabels(int slot) {
  ObservationLabelTableRecord& t = ObservationLabelTable;
  t.variable_name = EngineName();
  if (slot >= 2 && slot <= DataAreaShape.VariableCount + 1) {
    t.variable_name = VariableNameTable[At(slot)];
    CommandBuffer.Assign(std::string(t.variable_name.trimmed()) + "$");
    CleanUpAfterDataChange(0);
  }
  if (t.count == 0) t.variable_name = EngineName();
  t.mode = 1;
  t.label_switch = 1;
  t.current = MakeObservationLabel(t.variable_name.trimmed());
}

void SetUpObservationLabels(int pos, std::span<EngineName> labels, int& count, int maximum,
                            int& err) {
  err = 1;
  count = 0;
  const int limit = std::min(maximum, static_cast<int>(labels.size()));
  if (pos < 1 || pos > kCommandBufferLength) return;
  if (CommandBuffer[pos] != '=') {
    const ObservationLabelTableRecord& t = ObservationLabelTable;
    if (t.count == 0) {
      ReportErrorText(kLabelError, kNoReadLabels, err);
      return;
    }
    // While the rows are dated each observation shows its period label.
    count = WalkSample(std::min(limit, DataAreaShape.SampleCount), [&](int k) {
      labels[At(k - 1)] = EngineName(RowLabelText(DataAreaShape.CurrentRow));
    });
    err = 0;
    return;
  }
  const int at = pos + 1;
  if (CommandBuffer[at] == '{') {
    ReportErrorText(kLabelError, kNoRoster, err);  // no ROSTER list is kept in this version
    return;
  }
  if (CommandBuffer[at] == '[') {
    if (TagLabels(at, labels, limit, count, err)) err = 0;
    return;
  }
  if (ListLabels(at, labels, limit, count)) err = 0;
}

}  // namespace tbk
