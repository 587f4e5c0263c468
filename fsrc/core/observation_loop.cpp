// The observation loop and the sample flags (see observation_loop.h). NextObservation is the
// engine's hottest routine after the moment kernels: it finds the next flagged row by
// scanning flag words (a whole word of rejected rows is skipped at once, and within a word
// the next set bit is found directly, which visits the same rows as testing every bit), loads
// the row's data with one contiguous copy and evaluates only the terms in use. It allocates
// nothing.
#include "fsrc/core/observation_loop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "fsrc/core/name_packing.h"
#include "fsrc/core/records/observation_labels.h"

namespace tbk {

int DrawnSampleSwitch = 0;
int DrawIndexSwitch = 0;
int EveryRowSwitch = 0;
DrawnSampleListRecord DrawnSampleList;
LagTermCodesRecord LagTermCodes;
ProductTermTableRecord<kCommandTermSlots> CommandTermTable;
ProductTermTableRecord<kNamelistTermSlots> NamelistTermTable;
namespace {
ActiveProductTermsRecord ActiveProductTerms;
AutoregressiveFilterRecord AutoregressiveFilter;
int ExpValueTargetVariable = 0;
}  // namespace
FittedValueModelRecord FittedValueModel;

namespace {

constexpr std::uint32_t kFlagMask = 0x3FFFFFFFU;  // the 30 row flags of a word
constexpr double kRatioDivisorFloor = 1e-10;
constexpr double kExpFloor = -200.0;

// The first flagged row in from..limit, or 0 when there is none.
int NextFlaggedRow(int from, int limit) {
  if (from < 1) from = 1;
  if (from > limit) return 0;
  const int lastWord = std::min(SampleFlagWord(limit), kSampleFlagWords);
  int w = SampleFlagWord(from);
  if (w > lastWord) return 0;
  const int firstBit = (from - 1) % kSampleFlagsPerWord;
  std::uint32_t bits = static_cast<std::uint32_t>(SampleFlags[static_cast<std::size_t>(w)]) &
                       kFlagMask & (kFlagMask << firstBit);
  for (;;) {
    if (bits != 0) {
      const int row = (w - 1) * kSampleFlagsPerWord + std::countr_zero(bits) + 1;
      return row <= limit ? row : 0;
    }
    if (++w > lastWord) return 0;
    bits = static_cast<std::uint32_t>(SampleFlags[static_cast<std::size_t>(w)]) & kFlagMask;
  }
}

// The row of observation `ordinal` after `previous` (the row of the observation before it;
// 0 for the first), or 0 when the sample holds none: an entry of the drawn list, the next
// row, or the next flagged row, within ActiveRowCount.
int NextSampleRow(int ordinal, int previous) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  if (DrawnSampleSwitch == 1) {
    const int row = ordinal >= 1 && ordinal <= kDrawnSampleSlots
                        ? DrawnSampleList.row[static_cast<std::size_t>(ordinal)]
                        : 0;
    return row < 1 ? 0 : row;
  }
  if (shape.FullSampleSwitch == 1 || EveryRowSwitch == 2)
    return previous + 1 <= shape.ActiveRowCount ? previous + 1 : 0;
  return NextFlaggedRow(previous + 1, shape.ActiveRowCount);
}

// The number of data elements the loop loads (X(2) .. X(count + 1) stay within the vector).
int LoadedVariableCount() {
  return std::clamp(DataAreaShape.VariableCount, 0, kObservationSlots - 1);
}

// X(1) := 1 and X(j + 1) := data column j of row for j = 1..count.
void LoadRow(double* X, int row, int count) {
  X[1] = 1.0;
  const double* cells = count <= DataAreaShape.ColumnsPerRow ? DataRowCells(row) : nullptr;
  if (cells != nullptr) {
    // One contiguous copy (the observation vector and the data area never overlap).
    std::memcpy(X + 2, cells + 1, static_cast<std::size_t>(count) * sizeof(double));
  } else {
    for (int j = 1; j <= count; ++j) X[j + 1] = FetchDataCell(row, j);
  }
}

// The state after the sample is exhausted: no row, the data elements missing.
void LoadNoObservation(double* X, int count) {
  DataAreaShape.CurrentRow = 0;
  X[1] = 1.0;
  for (int j = 2; j <= count + 1; ++j) X[j] = MissingValueCode;
}

// Subtracts r_i times row - i for i = 1..p; rows 1..p become zeros. True when the row's
// terms are still to be built.
bool ApplyAutoregressiveFilter(double* X, int row, int count) {
  const int order = AutoregressiveFilter.order;
  if (order >= 0) return true;
  const int p = std::min(-order, kAutoregressiveOrderLimit);
  if (p >= row) {
    std::fill(X + 2, X + count + 2, 0.0);
    return false;
  }
  for (int i = 1; i <= p; ++i) {
    const double r = AutoregressiveFilter.coefficient[static_cast<std::size_t>(i)];
    const double* earlier = count <= DataAreaShape.ColumnsPerRow ? DataRowCells(row - i) : nullptr;
    for (int k = 1; k <= count; ++k)
      X[k + 1] -= r * (earlier != nullptr ? earlier[k] : FetchDataCell(row - i, k));
  }
  return true;
}

// The value of one product, ratio or power term; MissingValueCode where it has none.
double EvaluateTerm(const double* X, int b, int a, int c) {
  const double missing = MissingValueCode;
  if (b <= 1 || b > kObservationSlots || a < 1 || a > kObservationSlots) return missing;
  const double xb = X[b];
  if (IsMissingValue(xb)) return missing;
  const int h = c / 100;
  const int e = c % 100;
  const int t = e / 10;
  const int u = e % 10;
  const bool integerPower = u == 0 && t > 0;
  const double q = e / 10.0;
  if (a == 1) {  // a term of one variable: a power or the log of X(b)
    if (e == 0) return xb > 0.0 ? std::log(xb) : missing;
    if (integerPower) return IntegerPower(xb, t);
    return xb >= 0.0 ? std::pow(xb, q) : missing;
  }
  double w = X[a];
  if (IsMissingValue(w)) return missing;
  if (integerPower) {
    w = IntegerPower(w, t);
  } else if (e != 0) {
    if (w < 0.0) return missing;
    if (w > 0.0) w = std::pow(w, q);
  }
  if (h == 0) return xb * w;
  if (h == 1) return std::fabs(w) > kRatioDivisorFloor ? xb / w : missing;
  return missing;
}

// Whether any entry of table is in use (a base above ONE).
template <int N>
bool AnyTermInUse(const ProductTermTableRecord<N>& table) {
  const int* base = table.base.begin();  // base[i - 1] is entry i
  return std::any_of(base, base + N, [](int b) { return b > 1; });
}

template <int N>
void EvaluateTermTable(const ProductTermTableRecord<N>& table, double* X, int first) {
  const int* base = table.base.begin();  // base[i - 1] is entry i
  const double missing = MissingValueCode;
  if (!AnyTermInUse(table)) {  // the common case: every slot of the table is missing
    std::fill(X + first, X + first + N, missing);
    return;
  }
  for (int i = 1; i <= N; ++i) {
    if (base[i - 1] <= 1) {  // a free entry: no work beyond marking it missing
      X[first + i - 1] = missing;
      continue;
    }
    const auto k = static_cast<std::size_t>(i);
    X[first + i - 1] = EvaluateTerm(X, table.base[k], table.operand[k], table.code[k]);
  }
}

// The entries of table in use into list(1..count).
template <int N, std::size_t M>
void FindActiveTerms(const ProductTermTableRecord<N>& table, Table<int, M>& list, int& count) {
  static_assert(static_cast<std::size_t>(N) == M);
  count = 0;
  for (int i = 1; i <= N; ++i)
    if (table.base[At(i)] > 1) list[At(++count)] = i;
}

// The terms of the current walk: the entries in use evaluated (the other term slots were set
// missing when the walk began).
void BuildActiveTerms(double* X) {
  const ActiveProductTermsRecord& a = ActiveProductTerms;
  for (int k = 1; k <= a.command_count; ++k) {
    const auto i = At(a.command[At(k)]);
    X[kCommandTermFirstSlot + i - 1] = EvaluateTerm(
        X, CommandTermTable.base[i], CommandTermTable.operand[i], CommandTermTable.code[i]);
  }
  for (int k = 1; k <= a.namelist_count; ++k) {
    const auto i = At(a.namelist[At(k)]);
    X[kNamelistTermFirstSlot + i - 1] = EvaluateTerm(
        X, NamelistTermTable.base[i], NamelistTermTable.operand[i], NamelistTermTable.code[i]);
  }
}

// The lag, lead, log and prepared terms into X(count + 5 + i).
void BuildLagTerms(double* X, int row, int count) {
  const int rows = DataAreaShape.RowCount;
  for (int i = 1; i <= LagTermCodes.count && i <= kLagTermSlots; ++i) {
    const int c = LagTermCodes.code[static_cast<std::size_t>(i)];
    const int m = c < 0 ? -c : c;
    const int v = m / 100;
    const int d = m % 100;
    const int s = count + 5 + i;
    if (s > kObservationSlots) break;
    X[s] = d == 99 ? MissingValueCode : 0.0;
    if (d == 98) {
      if (v >= 1 && v <= kObservationSlots && X[v] > 0.0) X[s] = std::log(X[v]);
    } else if (d == 99) {
      X[s] = FetchDataCell(row, count + i + 4);
    } else {
      const int r = c > 0 ? row + d : row - d;
      if (r >= 1 && r <= rows && v >= 1) X[s] = v == 1 ? 1.0 : FetchDataCell(r, v - 1);
    }
  }
  // The draw number survives where the drawn sample asked for it.
  if (DrawIndexSwitch != 1) X[kDrawNumberSlot] = 0.0;
  X[kObservationSlots] = 0.0;
}

bool IsTestedVariable(int j) {
  return j > 1 && j <= kHighestTermSlot;
}

}  // namespace

void ResetObservationLoopRecords() {
  DrawnSampleSwitch = 0;
  DrawIndexSwitch = 0;
  EveryRowSwitch = 0;
  DrawnSampleList.count = 0;
  DrawnSampleList.SavedSampleCount = 0;
  DrawnSampleList.SavedActiveRowCount = 0;
  LagTermCodes.count = 0;
  CommandTermTable.Clear();
  NamelistTermTable.Clear();
  AutoregressiveFilter.order = 0;
  FittedValueModel.count = 0;
  FittedValueModel.dependent = 0;
  ExpValueTargetVariable = 0;
  ActiveProductTerms = ActiveProductTermsRecord{};
}

bool NextObservation() {
  DataAreaShapeRecord& shape = DataAreaShape;
  double* X = CurrentObservation.base();
  const int count = LoadedVariableCount();
  if (shape.SampleOrdinal == 1) {
    shape.CurrentRow = 0;
    ActiveProductTermsRecord& a = ActiveProductTerms;
    FindActiveTerms(CommandTermTable, a.command, a.command_count);
    FindActiveTerms(NamelistTermTable, a.namelist, a.namelist_count);
    a.plain_rows = a.command_count == 0 && a.namelist_count == 0 && LagTermCodes.count == 0 &&
                   AutoregressiveFilter.order >= 0;
    std::fill(X + kCommandTermFirstSlot, X + kNamelistTermFirstSlot + kNamelistTermSlots,
              MissingValueCode);
  }
  const int row = NextSampleRow(shape.SampleOrdinal, shape.CurrentRow);
  if (row == 0) {
    LoadNoObservation(X, count);
    return false;
  }
  shape.CurrentRow = row;
  LoadRow(X, row, count);
  if (DrawIndexSwitch == 1 && DrawnSampleSwitch == 1)
    X[kDrawNumberSlot] = DrawnSampleList.drawNumber[static_cast<std::size_t>(shape.SampleOrdinal)];
  LoadCurrentObservationLabel(row);
  if (ActiveProductTerms.plain_rows) return true;  // no term to build, no filter to apply
  if (!ApplyAutoregressiveFilter(X, row, count)) return true;
  BuildActiveTerms(X);
  if (LagTermCodes.count != 0) BuildLagTerms(X, row, count);
  return true;
}

int FindSampleRows(int ordinal, int previous, int* rows, int n) {
  for (int i = 0; i < n; ++i) {
    const int row = NextSampleRow(ordinal + i, previous);
    if (row == 0) return i;
    rows[i] = previous = row;
  }
  return n;
}

void LoadSampleRowLabels(const int* rows, int n) {
  if (ObservationLabelTable.label_switch != 1) return;
  for (int i = 0; i < n; ++i) LoadCurrentObservationLabel(rows[i]);
}

void LoadObservationAfter(int ordinal, int previous) {
  DataAreaShape.SampleOrdinal = ordinal;
  DataAreaShape.CurrentRow = previous;
  NextObservation();
}

bool PlainColumns(const std::vector<int>& list) {
  return std::all_of(list.begin(), list.end(), [](int v) { return ObservationCopiesColumn(v); });
}

bool ObservationCopiesColumn(int v) {
  if (v == 1) return true;
  return AutoregressiveFilter.order >= 0 && v >= 2 && v <= LoadedVariableCount() + 1;
}

RowColumns::RowColumns(const int* list, int n) {
  for (int i = 0; i < n; ++i) {
    if (list[i] == 1) {
      ones_.push_back(i);
      ++ones_count_;
      continue;
    }
    to_.push_back(i);
    cell_.push_back(list[i] - 1);
    if (list[i] - 1 > DataAreaShape.ColumnsPerRow) within_ = false;
  }
}

void RowColumns::CopyCellByCell(int row, double* x) const {
  for (std::size_t k = 0; k < cell_.size(); ++k) x[to_[k]] = FetchDataCell(row, cell_[k]);
  for (int k : ones_) x[k] = 1.0;
}

int TestSampleFlag() {
  return IsRowFlagged(DataAreaShape.CurrentRow) ? 1 : 2;
}

void AccessSampleFlagWord(int index, std::int32_t& value, int mode) {
  const bool inside = index >= 1 && index <= kSampleFlagWords;
  if (mode == 0) {
    value = inside ? SampleFlags[static_cast<std::size_t>(index)] : 0;
  } else if (mode == 1) {
    if (inside) SampleFlags[static_cast<std::size_t>(index)] = value;
  } else {
    const int last = (index <= 0 || index > kSampleFlagWords) ? kSampleFlagWords : index;
    std::fill(SampleFlags.begin(), SampleFlags.begin() + last, value);
  }
}

void SetSampleFlag(int row, bool in) {
  if (row < 1 || SampleFlagWord(row) > kSampleFlagWords) return;
  std::int32_t& word = SampleFlags[static_cast<std::size_t>(SampleFlagWord(row))];
  if (in)
    word |= SampleFlagBit(row);
  else
    word &= ~SampleFlagBit(row);
}

int CountFlaggedRows(int rows) {
  int n = 0;
  for (int row = NextFlaggedRow(1, rows); row != 0; row = NextFlaggedRow(row + 1, rows)) ++n;
  return n;
}

double IntegerPower(double x, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

void BuildInteractionTerms() {
  double* X = CurrentObservation.base();
  EvaluateTermTable(CommandTermTable, X, kCommandTermFirstSlot);
  EvaluateTermTable(NamelistTermTable, X, kNamelistTermFirstSlot);
}

void BuildInteractionTermsInto(double* X) {
  EvaluateTermTable(CommandTermTable, X, kCommandTermFirstSlot);
  EvaluateTermTable(NamelistTermTable, X, kNamelistTermFirstSlot);
}

bool ObservationsLoadFromRowsAlone() {
  return LagTermCodes.count == 0 && AutoregressiveFilter.order >= 0 &&
         !(DrawIndexSwitch == 1 && DrawnSampleSwitch == 1);
}

void LoadObservationRowInto(double* X, int row) {
  LoadRow(X, row, LoadedVariableCount());
  if (!ActiveProductTerms.plain_rows) BuildActiveTerms(X);
}

bool InteractionTermsInUse() {
  return AnyTermInUse(CommandTermTable) || AnyTermInUse(NamelistTermTable);
}

void ObservationHasMissing(const double* X, int lhs, const int* list, int n, int& flag) {
  flag = 0;
  if (lhs >= 1 && lhs <= kObservationSlots && IsMissingValue(X[lhs])) {
    flag = 1;
    return;
  }
  for (int i = 1; i <= n; ++i) {
    const int j = list[i];
    if (IsTestedVariable(j) && IsMissingValue(X[j])) {
      flag = 1;
      return;
    }
  }
}

void ApplyQuasiDifferencing(QuasiDifferencingRecord& q, double* previous, const int* list1,
                            const int* list2, int& group, double theta) {
  if (q.active == 0) return;
  if (DataAreaShape.SampleOrdinal == 1) q.haveGroup = 0;
  double* X = CurrentObservation.base();
  // The variables transformed: the dependent variable, then the regressors. Each is read
  // before any is changed, so a variable listed twice is still transformed once.
  const int dependent = list2 != nullptr ? list2[1] : 0;
  const int k = std::clamp(q.regressorCount, 0, kObservationSlots - 1);
  auto variable = [&](int i) { return i == 0 ? dependent : list1[i]; };
  auto valid = [](int j) { return j >= 1 && j <= kObservationSlots; };
  for (int i = 0; i <= k; ++i) {
    const int j = variable(i);
    q.untransformed[static_cast<std::size_t>(i + 1)] = valid(j) ? X[j] : 0.0;
  }
  if (q.haveGroup == 0 || group != q.lastGroup) {
    q.haveGroup = 1;
    q.lastGroup = group;
    group = 0;
    for (int i = 0; i <= k; ++i)
      if (valid(variable(i))) previous[variable(i)] = X[variable(i)];
    return;
  }
  for (int i = 0; i <= k; ++i) {
    const int j = variable(i);
    if (valid(j)) X[j] = q.untransformed[static_cast<std::size_t>(i + 1)] - theta * previous[j];
  }
  for (int i = 0; i <= k; ++i) {
    const int j = variable(i);
    if (valid(j)) previous[j] = q.untransformed[static_cast<std::size_t>(i + 1)];
  }
}

void CurrentObservationResidual(int mode, double& value) {
  const double* X = CurrentObservation.base();
  const FittedValueModelRecord& m = FittedValueModel;
  value = MissingValueCode;
  double fit = 0.0;
  for (int i = 1; i <= m.count && i <= kFittedModelTerms; ++i) {
    const int j = m.variable[static_cast<std::size_t>(i)];
    if (j < 1 || j > kObservationSlots) return;
    if (IsTestedVariable(j) && IsMissingValue(X[j])) return;
    fit += m.coefficient[static_cast<std::size_t>(i)] * X[j];
  }
  if (mode != 1) {
    value = fit;
    return;
  }
  const int y = m.dependent;
  if (y < 1 || y > kObservationSlots || IsMissingValue(X[y])) return;
  value = X[y] - fit;
}

void SetAutoregressiveFilter(const std::vector<double>& coefficients) {
  const int p = std::min(static_cast<int>(coefficients.size()), kAutoregressiveOrderLimit);
  AutoregressiveFilter.order = -p;
  for (int i = 1; i <= p; ++i)
    AutoregressiveFilter.coefficient[static_cast<std::size_t>(i)] =
        coefficients[static_cast<std::size_t>(i - 1)];
}

void SetExpValueTargetVariable(int variable) {
  ExpValueTargetVariable = variable;
}

void StoreExpValueInDataCell(int row, int /*stride*/, double x) {
  if (ExpValueTargetVariable == 0) return;
  StoreDataCell(row, ExpValueTargetVariable, x <= kExpFloor ? 0.0 : std::exp(x));
}

void FormatCellAsText(EngineName& text, int row, int var) {
  text = UnpackNumberToName(FetchDataCell(row, var));
}

void ColumnMeanSkippingMissing(double* x, int n, double& mean, int& centred) {
  centred = 0;
  double sum = 0.0;
  int count = 0;
  int sign = 2;  // not yet seen
  long long digits = -1;
  bool nearlyConstant = true;
  for (int i = 1; i <= n; ++i) {
    if (IsMissingValue(x[i])) continue;
    sum += x[i];
    ++count;
    if (!nearlyConstant) continue;
    const int s = x[i] > 0.0 ? 1 : (x[i] < 0.0 ? -1 : 0);
    double a = std::fabs(x[i]);
    if (!std::isfinite(a)) {
      nearlyConstant = false;
      continue;
    }
    // The first seven significant digits as an integer in [1,000,000, 10,000,000).
    if (a != 0.0) {
      while (a < 1000000.0) a *= 10.0;
      while (a >= 10000000.0) a *= 0.1;
    }
    const long long d = static_cast<long long>(a);
    if (sign == 2) {
      sign = s;
      digits = d;
    } else if (s != sign || d != digits) {
      nearlyConstant = false;
    }
  }
  mean = sum / (count > 0 ? count : 1);
  if (count == 0 || !nearlyConstant) return;
  for (int i = 1; i <= n; ++i)
    if (!IsMissingValue(x[i])) x[i] -= mean;
  centred = 1;
}

}  // namespace tbk
