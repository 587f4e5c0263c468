// RES/FIT, STK and Map (see create_special_functions.h). Every check is made before the
// first cell is stored: a refused function leaves the data, the names and the sample as they
// were.
#include "fsrc/transform/create_special_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/sorting.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/transform/create_names.h"
#include "fsrc/transform/sample_command.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kFunctionError = 512;
constexpr int kSingularMomentsError = 143;
constexpr int kStackError = 802;
constexpr int kMapError = 561;
constexpr int kTagTargetError = 851;
constexpr int kStackCellLimit = 250000;
constexpr int kStackSeparatorWindow = 10;
constexpr int kMapLargest = 32767;

// The first position p in from..from+window-1 holding one of chars, 0 when none.
int FindOneOf(int from, int window, std::string_view chars) {
  for (int p = from; p < from + window && p <= kCommandBufferLength; ++p) {
    if (chars.find(CommandBuffer[p]) != std::string_view::npos) return p;
    if (CommandBuffer[p] == '$') return 0;
  }
  return 0;
}

// ---- STK

struct StackItem {
  int variable = 0;  // slot in CurrentObservation; 0 for a constant
  double value = 0.0;
};

// The rows of items of STK(...) from position open + 1 to the ")" at close.
bool ReadStackRows(int open, int close, const std::string& name,
                   std::vector<std::vector<StackItem>>& rows, int& status) {
  rows.emplace_back();
  int p = open + 1;
  while (p <= close) {
    const int sep = FindOneOf(p, kStackSeparatorWindow, ",/)");
    if (sep == 0 || sep > close) {
      RefuseCreateForm(kStackError, "Processing STK function. Did not find expected , / or )",
                       status);
      return false;
    }
    const std::string item = CommandBuffer.Text(p, sep - 1);
    if (item == name) {
      RefuseCreateForm(kStackError, "Cannot make NAME=Stk(... same NAME ...). Change LHS.", status);
      return false;
    }
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    if (const int list = NamelistNamed(item); list > 0) {
      for (int j = 1; j <= NamelistTable.size[At(list)]; ++j)
        rows.back().push_back({NamelistTable.member[At(list)][At(j)], 0.0});
    } else if (const int v = VariableNamed(item); v > 0) {
      rows.back().push_back({v, 0.0});
    } else if (!item.empty() && end == item.c_str() + item.size()) {
      rows.back().push_back({0, value});
    } else {
      std::vector<recio::FormatItem> chars;
      std::string shown = item.substr(0, 8);
      shown.resize(8, ' ');
      recio::AppendChars(chars, shown);
      RefuseCreateForm(
          kStackError,
          recio::FormatLine("('Cannot identify item ',8A1,' in STK(...list...)')", chars), status);
      return false;
    }
    if (CommandBuffer[sep] == '/') rows.emplace_back();
    p = sep + 1;
  }
  return true;
}

// The columns that receive the stacked data: a variable (C = 1) or the namelist of C
// variables NAME01, NAME02, ...; nothing is created until every check has passed.
bool StackTargets(const std::string& name, int C, std::vector<std::string>& names,
                  std::vector<int>& columns, int& list, int& status) {
  const auto no_room = [&] {
    RefuseCreateForm(kStackError, "You do not have room to create a new variable.", status);
    return false;
  };
  if (C == 1) {
    names.push_back(name);
  } else {
    list = NamelistNamed(name);
    if (list == 0 && NamelistTable.count >= kNamelistSlots) {
      RefuseCreateForm(kStackError, "You have already defined 25 namelists. No room left.", status);
      return false;
    }
    if (list == 0 && !NameIsUsable(name, kNamelistKind)) {
      status = 1;
      return false;
    }
    for (int c = 1; c <= C; ++c)
      names.push_back(WithoutBlanks(recio::FormatLine("(A6,I2.2)", {name, c})));
  }
  int fresh = 0;
  for (const std::string& n : names) {
    const int v = VariableNamed(n);
    if (v == 1) {
      int err = 0;
      ReportError(kNameConflictError, err);
      status = 1;
      return false;
    }
    if (v == 0) {
      if (!NameIsUsable(n, kVariableKind)) {
        status = 1;
        return false;
      }
      ++fresh;
    }
  }
  if (DataAreaShape.VariableCount + fresh > DataAreaShape.ColumnsPerRow) return no_room();
  for (const std::string& n : names) {
    int v = VariableNamed(n);
    if (v == 0) {
      v = ++DataAreaShape.VariableCount + 1;
      SetVariableName(v, EngineName(n));
    }
    columns.push_back(v - 1);
  }
  return true;
}

void WriteStackBox(int C, int R, int rows, const std::string& name,
                   const std::vector<std::string>& names) {
  const char* rule = "('+',44('-'),'+')";
  WriteOutputFormat(rule, {});
  const auto padded = [](const std::string& n) { return std::string(EngineName(n).padded()); };
  WriteOutputFormat("('| Stack operation created ',A8,' ',A8,'  |')",
                    {C == 1 ? "variable" : "namelist", padded(name)});
  if (C > 1)
    WriteOutputFormat("('| The',I3,' variables are ',A8,'..., ',A8,' |')",
                      {C, padded(names.front()), padded(names.back())});
  WriteOutputFormat("('| There are',I3,' blocks of observations.       |')", {R});
  WriteOutputFormat("('| The total number of observations is',I6,'  |')", {rows});
  WriteOutputFormat("('| The sample has been reset to   1 - ',I6,'  |')", {rows});
  WriteOutputFormat(rule, {});
}

// ---- Map

bool MapSyntax(int& status) {
  RefuseCreateForm(kMapError, "Syntax error in CREATE;newvar=Map(oldvar,[i0])$", status);
  return false;
}

// The target of Map: its data column (new_column true for a new variable, not yet entered).
bool MapTarget(std::string_view target, int& column, bool& new_column, int& status) {
  if (target.starts_with("[") || target.starts_with("{")) {
    RefuseCreateForm(kTagTargetError, "Tag variables [...] or {...} may not be modified by CREATE",
                     status);
    return false;
  }
  const int v = VariableNamed(target);
  new_column = v == 0;
  if (v > 1) {
    column = v - 1;
    return true;
  }
  int err = 0;
  if (v == 1 || !NameIsUsable(target, kVariableKind)) {
    ReportError(kNameConflictError, err);
    status = 1;
    return false;
  }
  if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) {
    ReportError(kNoRoomError, err);
    status = 1;
    return false;
  }
  column = DataAreaShape.VariableCount + 1;
  return true;
}

}  // namespace

void CreateResidualsFitted(int position, int& status) {
  status = 1;
  FittedValueModelRecord& model = FittedValueModel;
  model.count = 0;
  model.dependent = 0;
  int comma = 0, close = 0, notfound = 1;
  FindCharInCommand(position, position + 19, ',', comma, notfound);
  if (notfound == 0) FindCharInCommand(comma + 1, comma + 20, ')', close, notfound);
  int y = 0, err = 1;
  if (notfound == 0)
    FindNameInTable(position, comma - position, VariableNameTable.base(),
                    DataAreaShape.VariableCount + 1, y, err);
  const int list = notfound == 0 ? NamelistNamed(CommandBuffer.Text(comma + 1, close - 1)) : 0;
  if (err != 0 || y < 1 || list == 0) {
    RefuseCreateForm(kFunctionError, "RES(y,namelist) or FIT(y,namelist): name not found.", status);
    return;
  }
  const int K = NamelistTable.size[At(list)];
  std::vector<int> x(At(K + 1), 0);
  for (int j = 1; j <= K; ++j) x[At(j)] = NamelistTable.member[At(list)][At(j)];
  std::vector<double> A(At(K * (K + 1) / 2 + 1), 0.0), c(At(K + 1), 0.0);
  const double* X = CurrentObservation.base();
  int n = 0;
  WalkSample(CurrentSampleLength(), [&](int) {
    // An observation with a missing regressor (or a missing y) takes no part.
    if (IsMissingValue(X[y])) return;
    for (int j = 1; j <= K; ++j)
      if (x[At(j)] > 1 && IsMissingValue(X[x[At(j)]])) return;
    AccumulateCrossProducts(A.data(), X, x.data(), K, 1.0, 1);
    for (int j = 1; j <= K; ++j) c[At(j)] += X[x[At(j)]] * X[y];
    ++n;
  });
  int singular = 0;
  if (K >= 1 && K < n && K <= kFittedModelTerms) {
    std::vector<double> work(At(K + 1));
    double logdet = 0.0;
    InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 0, kSingularMomentsError,
                                singular);
  }
  if (K < 1 || K >= n || K > kFittedModelTerms || singular != 0) {
    WriteOutputLine("Unable to compute regression for RES() or FIT()");
    return;
  }
  model.dependent = y;
  model.count = K;
  for (int r = 1; r <= K; ++r) {
    double b = 0.0;
    for (int j = 1; j <= K; ++j) b += A[At(PackedIndex(r, j))] * c[At(j)];
    model.variable[At(r)] = x[At(r)];
    model.coefficient[At(r)] = b;
  }
  status = 0;
}

void CreateStackedVariable(int& status) {
  status = 1;
  const int dollar = CommandBuffer.EndPosition();
  int eq = 0, notfound = 1;
  FindCharInCommand(1, 9, '=', eq, notfound);
  if (notfound != 0 || eq < 2) {
    RefuseCreateForm(kStackError, "Create ; name = stk(...). Did not find equals sign.", status);
    return;
  }
  const std::string name = CommandBuffer.Text(1, eq - 1);
  if (CommandBuffer.Text(eq + 1, eq + 4) != "STK(" || CommandBuffer[dollar - 1] != ')') {
    RefuseCreateForm(kStackError, "Expected to find STK(..). Did not find ( or ).", status);
    return;
  }
  std::vector<std::vector<StackItem>> rows;
  if (!ReadStackRows(eq + 4, dollar - 1, name, rows, status)) return;
  const int R = static_cast<int>(rows.size());
  const int C = static_cast<int>(rows.front().size());
  for (const auto& row : rows)
    if (static_cast<int>(row.size()) != C || C == 0) {
      RefuseCreateForm(kStackError, "Rows in stacked matrix define different #s of cols.", status);
      return;
    }
  const int N = CurrentSampleLength();
  if (N <= 0) {
    RefuseCreateForm(kStackError, "STK(...) needs observations in the current sample.", status);
    return;
  }
  const long long area_rows = DataAreaShape.CellCount / DataAreaShape.ColumnsPerRow;
  const long long stacked = static_cast<long long>(N) * R;
  if (stacked > area_rows) {
    RefuseCreateForm(kStackError, "Stacked matrix has too many rows for your data area.", status);
    return;
  }
  if (stacked * C > kStackCellLimit) {
    RefuseCreateForm(kStackError, "Stacked data matrix is too large; > 250,000 cells.", status);
    return;
  }
  // The stacked matrix: block r, observation i, column c.
  std::vector<double> values(static_cast<std::size_t>(stacked * C));
  const double* X = CurrentObservation.base();
  const int walked = WalkSample(N, [&](int i) {
    for (int r = 1; r <= R; ++r)
      for (int c = 1; c <= C; ++c) {
        const StackItem& item = rows[At(r - 1)][At(c - 1)];
        values[At(((r - 1) * N + i - 1) * C + c - 1)] =
            item.variable > 0 ? X[item.variable] : item.value;
      }
  });
  std::vector<std::string> names;
  std::vector<int> columns;
  int list = 0;
  if (!StackTargets(name, C, names, columns, list, status)) return;
  const int total = walked * R;
  for (int r = 1; r <= R; ++r)
    for (int i = 1; i <= walked; ++i)
      for (int c = 1; c <= C; ++c)
        StoreDataCell((r - 1) * walked + i, columns[At(c - 1)],
                      values[At(((r - 1) * N + i - 1) * C + c - 1)]);
  if (C > 1) {
    NamelistTableRecord& t = NamelistTable;
    if (list == 0) {
      list = ++t.count;
      t.name[At(list)] = EngineName(name);
    }
    t.size[At(list)] = C;
    for (int c = 1; c <= C; ++c) t.member[At(list)][At(c)] = columns[At(c - 1)] + 1;
  }
  DataAreaShapeRecord& shape = DataAreaShape;
  shape.RowCount = std::max(shape.RowCount, total);
  shape.ActiveRowCount = std::max(shape.ActiveRowCount, total);
  shape.DataRowMark = std::max(shape.DataRowMark, total + 1);
  CommandBuffer.Assign(WithoutBlanks(recio::FormatLine("('1-',I6,'$')", {total})));
  RunSampleCommand();
  WriteStackBox(C, R, total, name, names);
  status = 0;
}

void EvaluateCreateMapFunction(int position, std::string_view target, int& status) {
  status = 1;
  const int delim = FindOneOf(position, 9, ",)");
  if (delim <= position) {
    MapSyntax(status);
    return;
  }
  const int source = VariableNamed(CommandBuffer.Text(position, delim - 1));
  if (source == 0) {
    RefuseCreateForm(kMapError, "Did not find source variable in Map(.) function.", status);
    return;
  }
  int first = 1;
  int close = delim;
  if (CommandBuffer[delim] == ',') {
    close = FindOneOf(delim + 1, 3, ")");
    const std::string digits =
        close > delim + 1 ? CommandBuffer.Text(delim + 1, close - 1) : std::string();
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigitChar)) {
      MapSyntax(status);
      return;
    }
    first = std::atoi(digits.c_str());
  }
  if (CommandBuffer[close + 1] != '$') {
    MapSyntax(status);
    return;
  }
  int column = 0;
  bool new_column = false;
  if (!MapTarget(target, column, new_column, status)) return;
  // The values: whole numbers 0 .. 32767.
  std::vector<int> codes;
  bool valid = true;
  const double* X = CurrentObservation.base();
  WalkSample(CurrentSampleLength(), [&](int) {
    const double v = X[source];
    if (!IsNearInteger(v) || v < -0.1 || v > kMapLargest + 0.1) {
      valid = false;
      return false;
    }
    codes.push_back(static_cast<int>(std::trunc(v + 0.1)));
    return true;
  });
  if (!valid) {
    RefuseCreateForm(kMapError, "Mapped value is noninteger, negative or > 32767.", status);
    return;
  }
  // The distinct values in ascending order and the rank of each.
  std::vector<char> seen(kMapLargest + 1, 0);
  std::vector<int> keys(1, 0);  // keys[1] the first
  for (int v : codes)
    if (!seen[At(v)]) {
      seen[At(v)] = 1;
      keys.push_back(v);
    }
  HeapSortIntegers(static_cast<int>(keys.size()) - 1, keys.data());
  std::vector<int> rank(kMapLargest + 1, 0);
  for (std::size_t k = 1; k < keys.size(); ++k) rank[At(keys[k])] = static_cast<int>(k);
  std::size_t i = 0;
  WalkSample(static_cast<int>(codes.size()), [&](int) {
    StoreDataCell(DataAreaShape.CurrentRow, column, rank[At(codes[i++])] + first - 1);
  });
  if (new_column) {
    ++DataAreaShape.VariableCount;
    SetVariableName(column + 1, EngineName(target));
  }
  status = 0;
}

}  // namespace tbk
