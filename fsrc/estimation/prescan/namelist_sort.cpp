// NAMELIST and SORT (see namelist_sort.h).
#include "fsrc/estimation/prescan/namelist_sort.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/sorting.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

// Carries out two commands that work on shared engine tables. For NAMELIST, the text in
// CommandBuffer is cut into segments, and Define deletes, combines, creates or parses a list and
// stores it in NamelistTable; the Outcome it returns decides whether the next segment is read. For
// SORT, the lists already packed in ModelVariableList give the key and the carried variables, and
// values are rearranged among the sample's own rows. Slots, members and observations are counted
// from 1, with element 0 left unused.
constexpr int kEqualsWindow = 10;
constexpr int kNewNameWindow = 10;
constexpr int kSortTraceKind = 43;
constexpr int kSortStyle = 3;

// Reads as a blank outside the buffer, so callers can look ahead without a bounds test of their
// own.
char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}
// What a definition left: go on with the next one, or end the command (quietly or after a
// reported error).
enum class Outcome { kNext, kEnd, kError };

Outcome Fail(int code) {
  int err = 0;
  ReportError(code, err);
  return Outcome::kError;
}
Outcome FailText(int code, std::string_view text) {
  int err = 0;
  ReportErrorText(code, text, err);
  return Outcome::kError;
}

void StoreNamelist(int slot, const EngineName& name, const std::vector<int>& members) {
  NamelistTableRecord& t = NamelistTable;
  t.name[Z(slot)] = name;
  t.size[Z(slot)] = static_cast<int>(members.size());
  // The whole row is cleared first, or a shorter list would leave members of the old one behind
  // it. The size is stored uncut, so callers check kNamelistMembers beforehand.
  t.member[Z(slot)].fill(0);
  for (std::size_t i = 0; i < members.size() && i < kNamelistMembers; ++i)
    t.member[Z(slot)][i + 1] = members[i];
  // Refilling a blank slot inside the table must not lower the count.
  if (slot > t.count) t.count = slot;
}

std::vector<int> Members(int slot) {
  std::vector<int> m;
  for (int i = 1; i <= NamelistTable.size[Z(slot)] && i <= kNamelistMembers; ++i)
    m.push_back(NamelistTable.member[Z(slot)][Z(i)]);
  return m;
}

// DELETE[=]a,b,...: every namelist of one of these names goes; the others close up.
void DeleteNamelists(int from, int end) {
  NamelistTableRecord& t = NamelistTable;
  if (t.count == 0) return;
  for (int p = from; p < end;) {
    int q = p;
    while (q < end && C(q) != ',') ++q;
    const EngineName name(CommandBuffer.View(p, q - 1));
    // Blanking the name only marks the slot; the table is closed up once all names have been read,
    // so slot numbers hold still during the search.
    for (int k = 1; k <= t.count; ++k)
      if (t.name[Z(k)] == name) t.name[Z(k)] = EngineName();
    p = q + 1;
  }
  int kept = 0;
  for (int k = 1; k <= t.count; ++k) {
    if (t.name[Z(k)].blank()) continue;
    // With A, B, C and B deleted, C is copied from slot 3 to slot 2 and slot 3 is cleared below.
    // Copies only go to lower slots, so no entry is overwritten before it is read.
    if (++kept != k) {
      t.name[Z(kept)] = t.name[Z(k)];
      t.size[Z(kept)] = t.size[Z(k)];
      t.member[Z(kept)] = t.member[Z(k)];
    }
  }
  for (int k = kept + 1; k <= t.count; ++k) {
    t.name[Z(k)] = EngineName();
    t.size[Z(k)] = 0;
    t.member[Z(k)].fill(0);
  }
  t.count = kept;
}

// The members of OR/AND/XOR over the namelists named from..end (up to a ")").
Outcome CombineNamelists(std::string_view op, int from, int end, std::vector<int>& members) {
  std::vector<std::vector<int>> lists;
  int stop = from;
  while (stop < end && C(stop) != ')') ++stop;
  for (int p = from; p < stop;) {
    int q = p;
    while (q < stop && C(q) != ',') ++q;
    const std::string_view name = CommandBuffer.View(p, q - 1);
    // An empty name or one over 8 characters counts as unknown and ends in error 71.
    const int slot = name.empty() || name.size() > 8 ? 0 : FindNamelist(EngineName(name));
    if (slot == 0) return Fail(71);
    lists.push_back(Members(slot));
    p = q + 1;
  }
  std::vector<int> all;
  for (const auto& l : lists)
    for (int v : l)
      if (std::find(all.begin(), all.end(), v) == all.end()) all.push_back(v);
  // The limit is tested on the union, even when AND or XOR would keep fewer members.
  if (static_cast<int>(all.size()) > kNamelistMembers) return Fail(78);
  auto in_every = [&](int v) {
    return std::all_of(lists.begin(), lists.end(), [&](const std::vector<int>& l) {
      return std::find(l.begin(), l.end(), v) != l.end();
    });
  };
  members.clear();
  for (int v : all) {
    const bool every = in_every(v);
    // For lists {2,3} and {3,4}, OR gives 2, 3, 4, AND gives 3 and XOR gives 2, 4. With three
    // lists, XOR also keeps a variable found in two of them.
    if (op == "OR" || (op == "AND" && every) || (op == "XOR" && !every)) members.push_back(v);
  }
  return Outcome::kNext;
}

// The NEW body: the variables after "=" made over every row and the namelist of them.
Outcome MakeNewVariables(int slot, const EngineName& name, int from, int end, char fill,
                         bool clear) {
  // The list is stored empty now and again after each variable, so an early end leaves a namelist
  // of the variables made so far.
  StoreNamelist(slot, name, {});
  {
    // The positions from and end refer to the NAMELIST text, so it has to be back in the buffer
    // before the loop below reads it; the inner block ends for that reason.
    const RestoreOnExit command(CommandBuffer);
    CommandBuffer.Assign("ALL$");
    RunSampleCommand();
  }
  std::vector<int> members;
  for (int p = from; p < end;) {
    int q = p;
    while (q <= kCommandBufferLength && C(q) != ',' && C(q) != ';' && C(q) != '$') ++q;
    if (q - p > kNewNameWindow)
      return FailText(805, "Did not find commas or $ between or after names");
    const EngineName variable(CommandBuffer.View(p, q - 1));
    p = q + 1;
    if (variable.blank()) continue;
    if (!clear && FindVariable(variable) > 0) {
      char answer = 'N';
      AskYesNo("OK to clear existing variables for new list?", answer);
      if (answer != 'Y') return Outcome::kEnd;
      // One yes covers the remaining names, so the question is put at most once.
      clear = true;
    }
    int conflict = 0;
    int err = 0;
    CheckNameValidity(variable, kVariableKind, conflict, err);
    if (err != 0) return Outcome::kEnd;
    const char* value = fill == '0'   ? "=0$"
                        : fill == 'N' ? "=RNN(0,1)$"
                        : fill == 'U' ? "=RNU(0,1)$"
                                      : "=_MV_$";
    {
      const RestoreOnExit command(CommandBuffer);
      // For a variable X and fill N, the CREATE text is X=RNN(0,1)$.
      CommandBuffer.Assign(UpperCased(variable.str() + value));
      RunCreateCommand();
    }
    const int v = FindVariable(variable);
    if (v <= 1) return Outcome::kEnd;  // CREATE reported why
    if (static_cast<int>(members.size()) >= kNamelistMembers) return Fail(78);
    members.push_back(v);
    StoreNamelist(slot, name, members);
  }
  // Success also ends the command: the NEW form takes one definition, and later segments are not
  // read.
  return Outcome::kEnd;
}

// One definition: the segment start..end-1.
Outcome Define(int start, int end, bool make_new, char fill) {
  NamelistTableRecord& t = NamelistTable;
  if (CommandBuffer.View(start, start + 5) == "DELETE") {
    int from = start + 6;
    // The separator is optional, so DELETE=A, DELETE,A and DELETEA all remove A.
    if (C(from) == '=' || C(from) == ',') ++from;
    DeleteNamelists(from, end);
    return Outcome::kNext;
  }
  int eq = 0;
  for (int p = start; p < end && p <= start + kEqualsWindow && eq == 0; ++p)
    if (C(p) == '=') eq = p;
  if (eq == 0) return Fail(75);
  EngineName name;
  int name_end = 0;
  int status = 0;
  ReadNameFromCommand(start, name, name_end, status);
  // When the name reader fails or stops somewhere other than at the equals sign, the raw text
  // before that sign is the name.
  if (status != 0 || name_end != eq) name = EngineName(CommandBuffer.View(start, eq - 1));
  int slot = FindNamelist(name);
  bool clear = false;
  if (slot != 0) {
    if (make_new) {
      char answer = 'N';
      AskYesNo("OK to clear existing namelist and variables in it?", answer);
      if (answer != 'Y') return Outcome::kEnd;
      clear = true;
    }
  } else {
    // A new name takes the first blank slot, else the one after the last; only a full table gives
    // error 74. An existing name keeps its slot and skips the validity check.
    for (int k = 1; k <= t.count && slot == 0; ++k)
      if (t.name[Z(k)].blank()) slot = k;
    if (slot == 0) {
      if (t.count >= t.capacity) return Fail(74);
      slot = t.count + 1;
    }
    int conflict = 0;
    int err = 0;
    CheckNameValidity(name, kNamelistKind, conflict, err);
    if (err != 0) return Fail(48);
  }
  const int value = eq + 1;
  std::string_view op;
  int open = 0;
  // The bracket is part of the match, so a list starting with a variable such as ORDER is not
  // taken for an operator.
  for (std::string_view o : {"AND(", "XOR(", "OR("})
    if (CommandBuffer.View(value, value + static_cast<int>(o.size()) - 1) == o) {
      op = o.substr(0, o.size() - 1);
      open = value + static_cast<int>(o.size());
    }
  std::vector<int> members;
  if (!op.empty()) {
    if (make_new) return FailText(805, "NAMELIST;(NEW) Cannot use OR/XOR/AND constructions.");
    const Outcome o = CombineNamelists(op, open, end, members);
    if (o != Outcome::kNext) return o;
  } else if (make_new) {
    return MakeNewVariables(slot, name, value, end, fill, clear);
  } else {
    // Both switches hold for this parse alone and return to their former values when the block is
    // left, including through the error returns.
    const RestoreOnExit terms(VariableListSwitches.TermTableSwitch, 2);
    const RestoreOnExit expansion(VariableListSwitches.expansion_allowed, 0);
    DynamicTable<int> list(kVariableNameSlots + 1, 0);
    int count = 0;
    // This word carries the parsing mode in and the error code out.
    int err = kListModeLong;
    ParseVariableList(value, end - value, VariableNameTable.base(), kVariableNameSlots, count, list,
                      err);
    if (err != 0) return Fail(77);
    if (count > kNamelistMembers) return Fail(78);
    for (int i = 1; i <= count; ++i) members.push_back(list[Z(i)]);
  }
  StoreNamelist(slot, name, members);
  return Outcome::kNext;
}

}  // namespace

void RunNamelistCommand() {
  int start = 1;
  bool make_new = false;
  char fill = ' ';
  if (CommandBuffer.View(1, 4) == "(NEW") {
    make_new = true;
    // In (NEW=N) the equals sign is character 5 and the fill letter character 6. Without them fill
    // stays blank, which selects the missing code.
    if (C(5) == '=') fill = C(6);
    int close = 5;
    while (close <= kCommandBufferLength && C(close) != ')' && C(close) != '$') ++close;
    if (C(close) != ')') {
      Fail(75);
      CurrentModelCode = 0;
      return;
    }
    start = close + 1;
    if (C(start) == ';') ++start;
  }
  for (;;) {
    int end = start;
    while (end <= kCommandBufferLength && C(end) != ';' && C(end) != '$') ++end;
    if (end > kCommandBufferLength) break;
    const bool last = C(end) == '$';
    // An empty segment, or one with nothing after its equals sign, is passed over without an
    // error.
    if (end > start && C(end - 1) != '=') {
      const Outcome o = Define(start, end, make_new, fill);
      // Definitions stored before the stop stay in the table.
      if (o != Outcome::kNext) break;
    }
    if (last) break;
    start = end + 1;
  }
  CurrentModelCode = 0;
}

void SortDataByVariable() {
  const ModelVariableListRecord& L = ModelVariableList;
  CurrentModelCode = 0;
  // Variable 1 is the constant, so sorting by it would change nothing.
  if (L.Total() > 0 && ModelVariableList.entry[1] == 1) return;
  if (L.lhs_count != 1) {
    WriteOutputLine("SORT must have a LHS variable. Unable to continue.");
    return;
  }
  const int nvar = DataAreaShape.VariableCount;
  // Variable v lives in data column v - 1, so with nvar columns the data variables are 2 to nvar +
  // 1.
  auto is_data = [&](int v) { return v >= 2 && v <= nvar + 1; };
  const int key = ModelVariableList.entry[1];
  std::vector<int> carried;
  for (int i = 1; i <= L.rhs_count; ++i) {
    const int v = ModelVariableList.entry[Z(1 + i)];
    // Dropping repeats matters: a variable carried twice would have the reordering applied to its
    // already sorted column. The key is left out because it is written back separately. All list
    // checks come before the first cell is stored.
    if (v == 1 || v == key || std::find(carried.begin(), carried.end(), v) != carried.end())
      continue;
    if (!is_data(v)) {
      WriteOutputLine("SORT can move only data variables. Unable to continue.");
      return;
    }
    carried.push_back(v);
  }
  if (!is_data(key)) {
    WriteOutputLine("SORT can move only data variables. Unable to continue.");
    return;
  }
  const int n = DataAreaShape.SampleCount;
  std::vector<double> keys;
  std::vector<int> sample_rows, sorted_rows;
  try {
    keys.assign(Z(n + 1), 0.0);
    sample_rows.assign(Z(n + 1), 0);
    sorted_rows.assign(Z(n + 1), 0);
  } catch (const std::bad_alloc&) {
    WriteOutputFormat("('Unable to allocate sufficient memory to sort',I8,' observations.')", {n});
    WriteOutputLine("SORT command cannot be carried out.");
    return;
  }
  // With a sign of -1, keys 3 and 5 are sorted as -5, -3 and multiplied back to 5, 3, so one
  // ascending sort serves both directions.
  const double sign = ModelCommandSwitches.Real(kSortSign);
  int largest = 0;
  const int found = WalkSample(n, [&](int k) {
    const int row = DataAreaShape.CurrentRow;
    keys[Z(k)] = CurrentObservation[Z(key)] * sign;
    sample_rows[Z(k)] = row;
    sorted_rows[Z(k)] = row;
    largest = std::max(largest, row);
  });
  // The row numbers travel with the keys. Sample rows 2, 5, 9 with keys 7, 1, 4 give sorted_rows
  // 5, 9, 2, and the keys 1, 4, 7 are then stored in rows 2, 5, 9.
  HeapSortDoublesWithIntegers(keys.data(), sorted_rows.data(), found);
  for (int k = 1; k <= found; ++k) StoreDataCell(sample_rows[Z(k)], key - 1, keys[Z(k)] * sign);
  std::vector<double> values(Z(found + 1), 0.0);
  for (int v : carried) {
    // The column is read in full before any of it is written, since a target row may still be the
    // source for a later one.
    for (int k = 1; k <= found; ++k) values[Z(k)] = FetchDataCell(sorted_rows[Z(k)], v - 1);
    for (int k = 1; k <= found; ++k) StoreDataCell(sample_rows[Z(k)], v - 1, values[Z(k)]);
  }
  ObservationLabelTableRecord& labels = ObservationLabelTable;
  // Labels move only when the label table reaches the highest sample row; otherwise they stay
  // where they are.
  if (labels.label_switch != 0 && labels.count >= largest) {
    std::vector<ObservationLabelText> text(Z(found + 1));
    for (int k = 1; k <= found; ++k) text[Z(k)] = labels.label[Z(sorted_rows[Z(k)])];
    for (int k = 1; k <= found; ++k) labels.label[Z(sample_rows[Z(k)])] = text[Z(k)];
  }
  EngineName name;
  GetVariableName(key, name);
  const std::string line = recio::FormatLine("(A8,' was sorted carrying ',I3,' variables.')",
                                             {name.padded(), static_cast<int>(carried.size())});
  WriteTraceLine(line, static_cast<int>(line.size()), kSortTraceKind);
  const RestoreOnExit style(OutputStyleWord, kSortStyle);
  WriteOutputLine(line);
}

}  // namespace tbk
