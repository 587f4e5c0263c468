// Group sums and variable utilities (see group_sums.h). The aggregation walks the current
// sample twice: the first pass files every observation under its (group, index) cell and
// accumulates the weighted sums, the second stores each observation's cell value.
#include "fsrc/transform/group_sums.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/reject_include.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
GroupSumRequestRecord GroupSumRequest;

// A non-negative integer within 1e-4, as an int; -1 otherwise.
int NonNegativeInteger(double v) {
  if (!(v >= -1e-4) || v > 2e9) return -1;
  const double r = std::round(v);
  return std::fabs(v - r) <= 1e-4 ? static_cast<int>(r) : -1;
}

}  // namespace

void AggregateGroupSums(const EngineName& name, int& status) {
  const GroupSumRequestRecord& q = GroupSumRequest;
  status = 1;
  LocateGroupVariables();
  SetMessage("Table is full. More than 2500 groups being aggregated.");
  const int tag_column = q.key == -1   ? ForSubsampleState.first_tag_column
                         : q.key == -2 ? ForSubsampleState.second_tag_column
                                       : 0;
  std::vector<double> numeric_keys;
  std::vector<std::string> text_keys;
  std::vector<int> index_values;
  std::vector<int> obs_group, obs_index;
  std::vector<double> sum, weight;
  const auto cell = [](int g, int i) { return At(g * kGroupSumIndexValues + i); };
  sum.assign(At(kGroupSumGroups * kGroupSumIndexValues), 0.0);
  weight.assign(sum.size(), 0.0);
  bool failed = false;
  WalkSample(CurrentSampleLength(), [&](int) {
    // Key.
    int g = 0;
    if (q.key > 0 || (q.key < 0 && tag_column == 0)) {
      const int k = q.key > 0 ? NonNegativeInteger(CurrentObservation[At(q.key + 1)]) : -1;
      if (k < 0) {
        SetMessage("Grouping variable is negative or noninteger in group sums.");
        failed = true;
        return false;
      }
      const auto it = std::find(numeric_keys.begin(), numeric_keys.end(), k);
      g = static_cast<int>(it - numeric_keys.begin());
      if (it == numeric_keys.end()) numeric_keys.push_back(k);
    } else if (q.key < 0) {
      EngineName tag;
      FormatCellAsText(tag, DataAreaShape.CurrentRow, tag_column);
      const std::string text(tag.upper().padded());
      const auto it = std::find(text_keys.begin(), text_keys.end(), text);
      g = static_cast<int>(it - text_keys.begin());
      if (it == text_keys.end()) text_keys.push_back(text);
    }
    if (g >= kGroupSumGroups) {
      failed = true;  // the table-full message stands
      return false;
    }
    // Index.
    const int iv = NonNegativeInteger(CurrentObservation[At(q.index + 1)]);
    if (iv < 0) {
      SetMessage("Noninteger index found in group sums computation.");
      failed = true;
      return false;
    }
    const auto it = std::find(index_values.begin(), index_values.end(), iv);
    const int i = static_cast<int>(it - index_values.begin());
    if (it == index_values.end()) {
      if (i >= kGroupSumIndexValues) {
        SetMessage("Table is full. Index variable takes more than 100 values.");
        failed = true;
        return false;
      }
      index_values.push_back(iv);
    }
    const double w = q.weight > 0 ? CurrentObservation[At(q.weight + 1)] : 1.0;
    weight[cell(g, i)] += w;
    sum[cell(g, i)] += w * CurrentObservation[At(q.x + 1)];
    obs_group.push_back(g);
    obs_index.push_back(i);
    return true;
  });
  if (failed) return;
  const int groups = std::max(1, static_cast<int>(std::max(numeric_keys.size(), text_keys.size())));
  const int indexes = static_cast<int>(index_values.size());
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < indexes; ++i) {
      double& v = sum[cell(g, i)];
      if (q.statistic == kGroupMean) {
        if (weight[cell(g, i)] <= 0) {
          SetMessage("Nonpositive sum of weights in group sums.");
          return;
        }
        v /= weight[cell(g, i)];
      } else if (q.statistic == kGroupLogSum) {
        if (v <= 0) {
          SetMessage("Nonpositive sum for computed for SumLogs.");
          return;
        }
        v = std::log(v);
      }
    }
  }
  WalkSample(static_cast<int>(obs_group.size()), [&](int k) {
    StoreDataCell(DataAreaShape.CurrentRow, q.target,
                  sum[cell(obs_group[At(k - 1)], obs_index[At(k - 1)])]);
  });
  if (q.target > DataAreaShape.VariableCount) {
    DataAreaShape.VariableCount = q.target;
    SetVariableName(q.target + 1, name);
  }
  status = 0;
}

namespace {

// The data column of an existing variable named by text, 0 when none.
int ColumnOf(std::string_view text) {
  const int slot = VariableNamed(text);
  return slot > 1 ? slot - 1 : 0;
}

// The tag-set key (-1, -2) of a bracketed name, 0 when it names no tag set.
int TagKey(std::string_view text) {
  const EngineName name(text.substr(0, 8));
  const EngineName& first = ObservationTagTable.set[1].name;
  const EngineName& second = ObservationTagTable.set[2].name;
  if (!first.blank() && name == first) return -1;
  if (!second.blank() && name == second) return -2;
  return 0;
}

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = text.find(sep, start);
    out.emplace_back(text.substr(start, p == std::string_view::npos ? p : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

// One part target=FN(x[,w]) into GroupSumRequest; false on a fault of form.
bool ReadPart(std::string_view part, EngineName& target_name) {
  GroupSumRequestRecord& q = GroupSumRequest;
  const std::size_t eq = part.find('=');
  const std::size_t open = part.find('(');
  if (eq == std::string_view::npos || open == std::string_view::npos || open < eq + 4 ||
      !part.ends_with(")"))
    return false;
  const std::string_view target = part.substr(0, eq);
  const std::string_view fn = part.substr(open - 3, 3);
  q.statistic = fn == "XBR" ? kGroupMean : fn == "LOG" ? kGroupLogSum : kGroupSum;
  const std::vector<std::string> args = Split(part.substr(open + 1, part.size() - open - 2), ',');
  if (args.size() > 2) return false;
  q.x = ColumnOf(args[0]);
  q.weight = args.size() == 2 ? ColumnOf(args[1]) : 0;
  if (q.x == 0 || (args.size() == 2 && q.weight == 0)) return false;
  if (target.empty() || target.size() > 8) return false;
  target_name = EngineName(target);
  q.target = ColumnOf(target);
  if (q.target == 0) {
    if (FindVariable(target_name) == 1) return false;
    int conflict = 0, err = 0;
    CheckNameValidity(target_name, kVariableKind, conflict, err);
    if (err != 0) return false;
    if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) return false;
    q.target = DataAreaShape.VariableCount + 1;
  }
  return true;
}

}  // namespace

void RunGroupAggregates(int& status) {
  status = 1;
  int err = 0;
  const std::string setup(MessageBuffer.Trimmed());
  const int dollar = CommandBuffer.EndPosition();
  const std::string text(CommandBuffer.View(1, dollar > 0 ? dollar - 1 : 0));
  const std::size_t close = text.find(")]");
  if (!text.starts_with("[BY(") || close == std::string::npos) {
    ReportErrorText(512, setup, err);
    return;
  }
  const std::vector<std::string> keys = Split(std::string_view(text).substr(4, close - 4), ',');
  GroupSumRequestRecord& q = GroupSumRequest;
  q = GroupSumRequestRecord{};
  if (keys.size() > 2) {
    ReportErrorText(512, setup, err);
    return;
  }
  if (keys.size() == 2) {
    const std::string& a = keys[0];
    if (a.size() > 2 && a.front() == '[' && a.back() == ']')
      q.key = TagKey(std::string_view(a).substr(1, a.size() - 2));
    else
      q.key = ColumnOf(a);
    if (q.key == 0) {
      ReportErrorText(512, setup, err);
      return;
    }
  }
  q.index = ColumnOf(keys.back());
  if (q.index == 0) {
    ReportErrorText(512, setup, err);
    return;
  }
  for (const std::string& part : Split(std::string_view(text).substr(close + 2), '/')) {
    EngineName target_name;
    if (!ReadPart(part, target_name)) {
      ReportErrorText(512, setup, err);
      return;
    }
    SetMessage("Encountered in computing aggregated variables.");
    int st = 0;
    AggregateGroupSums(target_name, st);
    if (st != 0) {
      ReportErrorText(512, std::string(MessageBuffer.Trimmed()), err);
      return;
    }
  }
  WarnBoundedData();
  status = 0;
}

void CreateVariableWithValue(const EngineName& name, int& slot) {
  const std::string saved(CommandBuffer.View(1, 60));
  std::string text =
      WithoutBlanks(recio::FormatLine("(A8,'=',F10.4,'$')", {name.padded(), MissingValueCode}));
  ConvertToUpperCase(text);
  for (int i = 0; i < 60; ++i)
    CommandBuffer[i + 1] = i < static_cast<int>(text.size()) ? text[At(i)] : ' ';
  RunCreateCommand();
  for (int k = 1; k <= DataAreaShape.VariableCount + 1; ++k)
    if (VariableNameTable[At(k)] == name) slot = k;
  for (int i = 0; i < 60; ++i) CommandBuffer[i + 1] = saved[At(i)];
}

void WriteNameText(EngineName& name, int position, int& status) {
  std::string text;
  for (int p = position; p < position + 8 && p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$' || c == ',') break;
    text.push_back(c);
  }
  name = EngineName(text);
  int conflict = 0;
  CheckNameValidity(name, kVariableKind, conflict, status);
}

int CheckRoomForVariable(int count, std::string_view text, int& status) {
  status = 0;
  if (DataAreaShape.VariableCount + count < DataAreaShape.ColumnsPerRow - 1) return count;
  int err = 0;
  ReportErrorText(451, "No room for new variable", err);
  ReportErrorText(451, text.substr(0, 59), err);
  status = 1;
  return 0;
}

}  // namespace tbk
