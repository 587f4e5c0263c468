// CREATE's special forms (see create_special_forms.h). Each form checks everything it can
// before it changes anything: a refused form leaves the data, the names and the namelists as
// they were (the caller restores the names and namelists of a form that fails later).
#include "fsrc/transform/create_special_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_names.h"
#include "fsrc/transform/create_translator.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/group_functions.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kFormError = 512;
constexpr int kTooManySubcommandsError = 304;
constexpr int kMoveNotFirstError = 58;
constexpr int kListHoldsOneError = 168;
constexpr int kExpandVariableError = 513;
constexpr int kMoveNameError = 515;
constexpr int kExpandValueError = 711;
constexpr int kExpandRoomError = 712;
constexpr int kExpandNamelistError = 713;
constexpr int kExpandCategories = 100;

// A code whose text is registered once (extra_messages.cpp).
void RefuseRegistered(int code, int& status) {
  int err = 0;
  ReportRegisteredError(code, err);
  status = 1;
}

void RefuseNumbered(int code, int& status) {
  int err = 0;
  ReportError(code, err);
  status = 1;
}

// A new data variable in the next column; its slot.
int AddVariable(std::string_view name) {
  const int slot = ++DataAreaShape.VariableCount + 1;
  SetVariableName(slot, EngineName(name));
  return slot;
}

// ---- panel group functions

bool TakesOneArgument(int code) {
  return code == kGroupSizes || code == kGroupNumbers || code == kGroupIndexes ||
         code == kGroupIdNumbers || code == kGroupPeriods;
}

bool TakesWeights(int code) {
  return code == kGroupSums || code == kGroupMeans || code == kGroupDeviations;
}

// The value of a spec that names no variable: a number or a scalar.
bool SpecValue(const std::string& text, double& value) {
  if (const int s = text.size() <= 8 ? FindScalar(EngineName(text)) : 0; s > 0) {
    value = ScalarTable.value[At(s)];
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// source[inside] read into the request: weights or the regressor list. false after a refusal.
bool ReadBrackets(const std::string& source, std::string& name, GroupFunctionRequest& q,
                  int& status) {
  const std::size_t open = source.find('[');
  name = source.substr(0, open);
  const bool fit = q.code == kGroupPrediction || q.code == kGroupResidual;
  if (open == std::string::npos) {
    if (fit) RefuseCreateForm(kFormError, "Group fns PRED and RESL must provide [list].", status);
    return !fit;
  }
  if (!fit && !TakesWeights(q.code)) {
    RefuseCreateForm(kFormError, "Weights in Group... only used for SUMS/MEAN/DEVS.", status);
    return false;
  }
  const std::size_t close = source.find(']', open);
  if (close == std::string::npos) {
    RefuseCreateForm(kFormError,
                     fit ? "Did not find closing ] in Pred...[list]"
                         : "Did not find closing ] in Sums...[weights]",
                     status);
    return false;
  }
  const std::string inside = source.substr(open + 1, close - open - 1);
  if (fit) {
    q.regressors = NamelistNamed(inside);
    if (q.regressors == 0)
      RefuseCreateForm(kFormError, "Did not find namelist in [list] in table.", status);
    return q.regressors != 0;
  }
  q.second = VariableNamed(inside);
  if (q.second == 0)
    RefuseCreateForm(kFormError, "Did not find weighting variable in table.", status);
  return q.second != 0;
}

// STR=, PDS=, SET= or KEY= followed by a variable, a number or a scalar.
bool ReadGroupingSpec(const std::string& spec, GroupFunctionRequest& q, int& status) {
  const std::string key = spec.substr(0, 4);
  if (key == "STR=")
    q.mode = kGroupingByStrata;
  else if (key == "KEY=")
    q.mode = kGroupingByKeys;
  else if (key == "PDS=" || key == "SET=")
    q.mode = kGroupingBySizes;
  else {
    RefuseCreateForm(kFormError, "Group means panel spec must be ;STR=spec or ;PDS=spec", status);
    return false;
  }
  const std::string item = spec.substr(std::min<std::size_t>(4, spec.size()));
  q.group_variable = VariableNamed(item);
  if (q.group_variable == 0 && !SpecValue(item, q.fixed_value)) {
    RefuseCreateForm(kFormError, "GroupMeans(Variable,pds). Pds is not a # or variable.", status);
    return false;
  }
  return true;
}

// The first "," of text outside brackets (of an unclosed bracket, the first "," at all, so
// that the missing "]" is what gets reported).
std::size_t SplitPoint(const std::string& text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && depth > 0) --depth;
    if (text[i] == ',' && depth == 0) return i;
  }
  return text.find(',');
}

// ---- EXPAND

struct ExpandRequest {
  int variable = 0;
  bool leave_last = false;
  std::vector<EngineName> names;  // the names given after "="
};

// EXPAND(v)[=names][,0]$; false after a refusal.
bool ReadExpand(ExpandRequest& r, int& status) {
  const int dollar = CommandBuffer.EndPosition();
  int close = 0, notfound = 1;
  FindCharInCommand(8, dollar, ')', close, notfound);
  if (notfound == 0) r.variable = VariableNamed(CommandBuffer.Text(8, close - 1));
  if (r.variable <= 1) {
    RefuseRegistered(kExpandVariableError, status);
    return false;
  }
  std::string rest = CommandBuffer.Text(close + 1, dollar - 1);
  if (rest.size() >= 2 && rest.ends_with(",0")) {
    r.leave_last = true;
    rest.resize(rest.size() - 2);
  }
  if (!rest.empty() && rest[0] != '=') {
    RefuseRegistered(kExpandVariableError, status);
    return false;
  }
  if (rest.empty()) return true;
  int count = 0;
  SplitNameList(std::string_view(rest).substr(1), r.names, count);
  // A list whose first entry reads as the number -999 is no list.
  if (!r.names.empty()) {
    const std::string first = r.names.front().str();
    char* end = nullptr;
    const double v = std::strtod(first.c_str(), &end);
    if (end == first.c_str() + first.size() && std::fabs(v + 999.0) < 1e-6) r.names.clear();
  }
  for (const EngineName& n : r.names)
    if (!NameIsUsable(n.str(), kAnyNameKind)) {
      status = 1;
      return false;
    }
  return true;
}

}  // namespace

void RunGroupFunctionForm(int eq, int mark, int& status) {
  status = 1;
  const int dollar = CommandBuffer.EndPosition();
  if (DataAreaShape.VariableCount == 0) {
    RefuseCreateForm(kFormError, "No variables exist yet. Cannot compute group variables", status);
    return;
  }
  GroupFunctionRequest q;
  q.code = GroupFunctionCodeOf(CommandBuffer.Text(eq + 6, eq + 9));
  q.mark = mark;
  const std::string args = CommandBuffer.Text(eq + 11, dollar - 2);
  const std::size_t comma = SplitPoint(args);
  if (comma == std::string::npos && !TakesOneArgument(q.code)) {
    RefuseCreateForm(kFormError, "Group means fn. must provide variable and panel spec.", status);
    return;
  }
  // The target: a variable, a namelist, or a new variable in the next column.
  const std::string target = CommandBuffer.Text(1, eq - 1);
  const int target_variable = VariableNamed(target);
  const int target_list = target_variable == 0 ? NamelistNamed(target) : 0;
  if (target_variable == 1) {
    RefuseNumbered(kNameConflictError, status);
    return;
  }
  if (target_variable == 0 && target_list == 0) {
    if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) {
      RefuseCreateForm(kFormError, "Data area is full. No room to store group means var.", status);
      return;
    }
    if (!NameIsUsable(target, kVariableKind)) return;
  }
  std::string name;
  if (!ReadBrackets(args.substr(0, comma), name, q, status)) return;
  const int source_variable = VariableNamed(name);
  const int source_list = source_variable == 0 && !TakesOneArgument(q.code) &&
                                  q.code != kGroupPrediction && q.code != kGroupResidual
                              ? NamelistNamed(name)
                              : 0;
  if (source_variable == 0 && source_list == 0) {
    RefuseCreateForm(kFormError, "Group means: Variable does not exist in data set yet.", status);
    return;
  }
  if ((source_variable != 0 && source_variable == target_variable) ||
      (source_list != 0 && source_list == target_list)) {
    RefuseCreateForm(kFormError, "Cannot replace variable with own means. Use a new name.", status);
    return;
  }
  const NamelistTableRecord& lists = NamelistTable;
  if ((source_list != 0 || target_list != 0) &&
      (source_list == 0 || target_list == 0 ||
       lists.size[At(source_list)] != lists.size[At(target_list)])) {
    RefuseCreateForm(kFormError, "NewList=Group...(OldList,...) Lists must be same size.", status);
    return;
  }
  if (comma != std::string::npos) {
    if (!ReadGroupingSpec(args.substr(comma + 1), q, status)) return;
  } else {  // the single argument is the grouping too
    q.group_variable = source_variable;
    q.mode =
        q.code == kGroupNumbers || q.code == kGroupIdNumbers ? kGroupingBySizes : kGroupingByStrata;
  }
  if (q.mode == kGroupingByKeys && q.code != kGroupMeans) {
    RefuseCreateForm(kFormError, "KEY= gives group means only. Use STR= or PDS= for others.",
                     status);
    return;
  }
  // The pairs of source and target variables.
  std::vector<std::pair<int, int>> pairs;
  if (source_list != 0) {
    for (int i = 1; i <= lists.size[At(source_list)]; ++i)
      pairs.emplace_back(lists.member[At(source_list)][At(i)],
                         lists.member[At(target_list)][At(i)]);
  } else {
    pairs.emplace_back(source_variable,
                       target_variable != 0 ? target_variable : DataAreaShape.VariableCount + 2);
  }
  for (const auto& [source, into] : pairs) {
    if (into == 1) {
      RefuseNumbered(kListHoldsOneError, status);
      return;
    }
    if (into < 1 || into > DataAreaShape.VariableCount + 2) {
      RefuseCreateForm(kFormError, "Group function target list must hold data variables.", status);
      return;
    }
    if (source == into) {
      RefuseCreateForm(kFormError,
                       recio::FormatLine("('Cannot replace ',A8,' with its own group means.')",
                                         {VariableNameTable[At(into)].padded()}),
                       status);
      return;
    }
  }
  for (const auto& [source, into] : pairs) {
    q.source = source;
    q.target = into;
    int failed = 0;
    ComputeGroupVariables(q, failed);
    if (failed != 0) return;
  }
  if (target_variable == 0 && target_list == 0) AddVariable(target);
  status = 0;
}

void ExpandScaleFunction(std::string& rewritten, int& status) {
  status = 1;
  rewritten.clear();
  const int dollar = CommandBuffer.EndPosition();
  int eq = 0, notfound = 1;
  FindCharInCommand(1, dollar, '=', eq, notfound);
  const std::string target = notfound == 0 ? CommandBuffer.Text(1, eq - 1) : std::string();
  if (target.empty() || target.size() >= 7) {
    RefuseCreateForm(kFormError, "Target name for SCL function must be < 7 characters.", status);
    return;
  }
  if (VariableNamed(target) != 0) {
    RefuseCreateForm(kFormError, "Target name for SCL function must not be a variable.", status);
    return;
  }
  if (CommandBuffer.Text(eq + 1, eq + 4) != "SCL(" || CommandBuffer[dollar - 1] != ')') {
    RefuseCreateForm(kFormError, "Did not find opening and closing parens for SCL fn.", status);
    return;
  }
  const std::string inside = CommandBuffer.Text(eq + 5, dollar - 2);
  const std::size_t comma = inside.find(',');
  if (comma == std::string::npos) {
    RefuseCreateForm(kFormError, "Expected NAMELIST comma VARIABLE in SCL(.) not found", status);
    return;
  }
  const int list = NamelistNamed(inside.substr(0, comma));
  if (list == 0) {
    RefuseCreateForm(kFormError, "NAMELIST specified inside SCL function does not exist.", status);
    return;
  }
  const int scale = VariableNamed(inside.substr(comma + 1));
  if (scale == 0) {
    RefuseCreateForm(kFormError, "VARIABLE specified inside SCL function does not exist.", status);
    return;
  }
  NamelistTableRecord& lists = NamelistTable;
  int slot = NamelistNamed(target);
  if (slot == 0) {
    if (lists.count >= kNamelistSlots) {
      RefuseCreateForm(kFormError, "SCL function creates new NAMELIST. 25 already exist.", status);
      return;
    }
    if (!NameIsUsable(target, kNamelistKind)) return;
  }
  const int members = lists.size[At(list)];
  if (members > kCreateSubcommandLimit) {
    RefuseNumbered(kTooManySubcommandsError, status);
    return;
  }
  // The namelist is entered first, then its variables.
  const std::vector<int> old_members(lists.member[At(list)].begin(),
                                     lists.member[At(list)].begin() + members);
  if (slot == 0) {
    slot = ++lists.count;
    lists.name[At(slot)] = EngineName(target);
    lists.size[At(slot)] = 0;
  }
  const std::string v = VariableNameTable[At(scale)].str();
  std::vector<int> made;
  for (int i = 1; i <= members; ++i) {
    const std::string name = WithoutBlanks(recio::FormatLine("(A6,I2)", {target, i}));
    int s = VariableNamed(name);
    if (s == 0) {
      if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) {
        RefuseNumbered(kNoRoomError, status);
        return;
      }
      if (!NameIsUsable(name, kVariableKind)) return;
      s = AddVariable(name);
    }
    made.push_back(s);
    rewritten += name + "=" + VariableNameTable[At(old_members[At(i - 1)])].str() + "*" + v + ";";
  }
  lists.size[At(slot)] = members;
  for (int i = 1; i <= members; ++i) lists.member[At(slot)][At(i)] = made[At(i - 1)];
  if (rewritten.empty()) rewritten = ";";
  rewritten.back() = '$';
  status = 0;
}

void RunExpandForm(int& status) {
  status = 1;
  ExpandRequest r;
  if (!ReadExpand(r, status)) return;
  // Categories over the current sample.
  std::vector<int> category;
  std::array<int, kExpandCategories + 1> frequency{};
  int largest = 0;
  bool valid = true;
  const double* X = CurrentObservation.base();
  WalkSample(CurrentSampleLength(), [&](int) {
    const double v = X[r.variable];
    const double k = std::trunc(v + 0.1);
    if (!(std::fabs(v - k) <= 1e-6) || k < 1 || k > kExpandCategories) {
      valid = false;
      return false;
    }
    category.push_back(static_cast<int>(k));
    ++frequency[static_cast<std::size_t>(k)];
    largest = std::max(largest, static_cast<int>(k));
    return true;
  });
  if (!valid || largest == 0) {
    RefuseRegistered(kExpandValueError, status);
    return;
  }
  const EngineName v = VariableNameTable[At(r.variable)];
  const int dummies = r.leave_last ? largest - 1 : largest;
  const int free = DataAreaShape.ColumnsPerRow - DataAreaShape.VariableCount;
  if (dummies >= free) {
    RefuseCreateForm(
        kExpandRoomError,
        recio::FormatLine("('EXPAND for ',A8,' needs',I3,' variables. Only',I3,' available.')",
                          {v.padded(), dummies, free}),
        status);
    return;
  }
  // The namelist: the one name given, or _v_.
  const bool one_name = r.names.size() == 1;
  const EngineName list_name =
      one_name ? r.names.front()
               : EngineName(WithoutBlanks(recio::FormatLine("('_',A6,'_')", {v.padded()})));
  NamelistTableRecord& lists = NamelistTable;
  int slot = FindNamelist(list_name);
  if (slot == 0 && lists.count >= kNamelistSlots) {
    RefuseRegistered(kExpandNamelistError, status);
    return;
  }
  if (slot == 0 && !NameIsUsable(list_name.str(), kNamelistKind)) return;
  // The dummies' names: vNN, or the names given for the non-empty categories in order.
  std::vector<EngineName> names(static_cast<std::size_t>(dummies) + 1);
  std::size_t given = 0;
  for (int k = 1; k <= dummies; ++k) {
    EngineName n(WithoutBlanks(recio::FormatLine("(A6,I2.2)", {v.padded(), k})));
    if (!one_name && frequency[static_cast<std::size_t>(k)] > 0 && given < r.names.size())
      n = r.names[given++];
    if (n == v) {
      RefuseCreateForm(kExpandVariableError, "EXPAND would replace the variable it expands.",
                       status);
      return;
    }
    names[static_cast<std::size_t>(k)] = n;
  }
  if (slot == 0) {
    slot = ++lists.count;
    lists.name[At(slot)] = list_name;
    lists.size[At(slot)] = 0;
  }
  // Each dummy takes the variable of its name, else a blank slot, else the next column.
  std::vector<int> column(static_cast<std::size_t>(dummies) + 1, 0);
  for (int k = 1; k <= dummies; ++k) {
    const EngineName& n = names[static_cast<std::size_t>(k)];
    int s = FindVariable(n);
    for (int b = 2; s == 0 && b <= DataAreaShape.VariableCount + 1; ++b)
      if (VariableNameTable[At(b)].blank()) s = b;
    if (s == 0) s = ++DataAreaShape.VariableCount + 1;
    SetVariableName(s, n);
    column[static_cast<std::size_t>(k)] = s - 1;
  }
  int i = 0;
  WalkSample(static_cast<int>(category.size()), [&](int) {
    const int row = DataAreaShape.CurrentRow;
    for (int k = 1; k <= dummies; ++k) StoreDataCell(row, column[static_cast<std::size_t>(k)], 0.0);
    const int c = category[static_cast<std::size_t>(i++)];
    if (c <= dummies) StoreDataCell(row, column[static_cast<std::size_t>(c)], 1.0);
  });
  const bool quiet = IsImputationRunActive();
  int kept = 0;
  std::string empty;
  for (int k = 1; k <= dummies; ++k) {
    if (quiet || frequency[static_cast<std::size_t>(k)] > 0)
      lists.member[At(slot)][At(++kept)] = column[static_cast<std::size_t>(k)] + 1;
    else
      empty += names[static_cast<std::size_t>(k)].str() + ",";
  }
  lists.size[At(slot)] = kept;
  status = 0;
  if (quiet) return;
  if (!empty.empty()) {
    empty.back() = '$';
    CommandBuffer.Assign(empty);
    CleanUpAfterDataChange(0);
  }
  WriteOutputFormat("(A8,' was expanded as ',A8,'.')", {v.padded(), list_name.padded()});
  WriteOutputFormat("('Largest value =',I4,'.',I4,' New variables were created.')",
                    {largest, kept});
  WriteOutputLine("Category");
  for (int k = 1; k <= largest; ++k) {
    const int f = frequency[static_cast<std::size_t>(k)];
    if (f == 0) continue;
    const bool omitted = k > dummies;
    const EngineName shown = omitted ? EngineName() : names[static_cast<std::size_t>(k)];
    WriteOutputFormat("(I3,2X,'New variable = ',A8,4X,'Frequency=',I8,A8)",
                      {k, shown.padded(), f, omitted ? " omitted" : ""});
  }
  if (r.leave_last) {
    WriteOutputLine("Note, the last category was not expanded. You may use");
    WriteOutputLine("this namelist as is in a regression with a constant.");
  } else {
    WriteOutputLine("Note, this is a complete set of dummy variables.  If");
    WriteOutputLine("you use this set in a regression, drop the constant.");
  }
}

void MoveIntoData(std::string_view target, std::string_view source, int& status) {
  status = 1;
  if (source.starts_with("DTA(") && source.ends_with(")"))
    source = source.substr(4, source.size() - 5);
  const int list = NamelistNamed(source);
  const int matrix = list == 0 && source.size() <= 8 ? FindMatrix(EngineName(source)) : 0;
  // The target's columns.
  std::vector<int> into;
  const int target_variable = VariableNamed(target);
  const int target_list = target_variable == 0 ? NamelistNamed(target) : 0;
  bool created = false;
  if (target_variable == 1) {
    RefuseNumbered(kListHoldsOneError, status);
    return;
  }
  if (target_variable > 1) {
    into.push_back(target_variable - 1);
  } else if (target_list > 0) {
    for (int i = 1; i <= NamelistTable.size[At(target_list)]; ++i) {
      const int m = NamelistTable.member[At(target_list)][At(i)];
      if (m == 1) {
        RefuseNumbered(kListHoldsOneError, status);
        return;
      }
      if (m > DataAreaShape.VariableCount + 1) {
        RefuseRegistered(kMoveNameError, status);
        return;
      }
      into.push_back(m - 1);
    }
  } else {
    if (!NameIsUsable(target, kVariableKind)) {
      RefuseRegistered(kMoveNameError, status);
      return;
    }
    if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) {
      RefuseNumbered(kNoRoomError, status);
      return;
    }
    into.push_back(DataAreaShape.VariableCount + 1);
    created = true;
  }
  const MatrixTableRecord& m = MatrixTable;
  const int source_columns = list > 0 ? NamelistTable.size[At(list)] : m.columns[At(matrix)];
  const int columns = std::min(static_cast<int>(into.size()), source_columns);
  const int n = CurrentSampleLength();
  const int rows = list > 0 ? n : std::min(n, m.rows[At(matrix)]);
  std::vector<double> values(static_cast<std::size_t>(std::max(columns, 0)));
  const double* X = CurrentObservation.base();
  WalkSample(n, [&](int k) {
    const int row = DataAreaShape.CurrentRow;
    if (k > rows) {
      if (created) SetDataCellMissing(row, into.front());
      return;
    }
    for (int j = 1; j <= columns; ++j)
      values[At(j - 1)] =
          list > 0
              ? X[NamelistTable.member[At(list)][At(j)]]
              : GetMatrixWorkElement(m.start[At(matrix)] + (k - 1) * m.columns[At(matrix)] + j - 1);
    for (int j = 1; j <= columns; ++j) StoreDataCell(row, into[At(j - 1)], values[At(j - 1)]);
  });
  if (created) AddVariable(target);
  status = 0;
}

}  // namespace tbk
