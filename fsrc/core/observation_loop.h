// The observation loop: every computation over the data walks the current sample with
// NextObservation, which moves to the next flagged (or drawn) row and loads
// CurrentObservation with the row's data, the autoregressive filter, the product, ratio and
// power terms of the command and of the namelists, and the lag, lead, log and prepared terms.
// Beside it sit the sample-flag routines and the small per-observation helpers that
// estimators and commands share (missing-data test, quasi-differencing, fitted values,
// exponential predictions, cells as text, centring of nearly constant series).
//
// The records SampleFlags, CurrentObservation and DataAreaShape live in workspace.h; the
// records below are those the loop alone reads, filled by the sample commands, the
// variable-list parser and the model set-up.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"

namespace tbk {

inline constexpr int kLagTermSlots = 40;
inline constexpr int kCommandTermSlots = 20;
inline constexpr int kNamelistTermSlots = 50;
inline constexpr int kDrawnSampleSlots = 100000;
inline constexpr int kAutoregressiveOrderLimit = 50;
inline constexpr int kCommandTermFirstSlot = 921;   // X(920 + i)
inline constexpr int kNamelistTermFirstSlot = 941;  // X(940 + i)
inline constexpr int kDrawNumberSlot = 999;
inline constexpr int kHighestTermSlot = 990;  // the last element a model list may name

// ---------------------------------------------------------------- switches of the loop

extern int DrawnSampleSwitch;  // 1: the sample is DrawnSampleList
extern int DrawIndexSwitch;    // 1: X(999) receives the draw number of each drawn observation
extern int EveryRowSwitch;     // 2: every row in turn, flags not tested (REJECT, INCLUDE)

// The rows of a drawn sample and the draw (or group) number of each, with the counts saved
// when the draw started.
struct DrawnSampleListRecord {
  int count = 0;  // entries filled
  DynamicTable<int> row = DynamicTable<int>(kDrawnSampleSlots, 0);
  DynamicTable<int> drawNumber = DynamicTable<int>(kDrawnSampleSlots, 0);
  int SavedSampleCount = 0;
  int SavedActiveRowCount = 0;
};
extern DrawnSampleListRecord DrawnSampleList;

// ---------------------------------------------------------------- constructed terms

// Lag, lead, log and prepared terms: term i goes to X(VariableCount + 5 + i). For code c,
// m = |c|, v = m / 100, d = m mod 100: d = 98 ln X(v); d = 99 the prepared data column
// VariableCount + i + 4; otherwise variable v at row CurrentRow + d (c > 0) or - d (c < 0).
struct LagTermCodesRecord {
  int count = 0;
  Table<int, kLagTermSlots> code;
};
extern LagTermCodesRecord LagTermCodes;

// Product, ratio and power terms: base b (ONE marks a free entry), operand a carrying the
// power (ONE for a term of one variable) and the code 100 h + 10 t + u (h 0 product, 1 ratio;
// power t when u = 0 and t > 0, else the real power t.u; 0 the first power, or the log of a
// one-variable term). Beside the numbers each entry keeps the names of its two factors and
// its own name, so that a kept term can be bound to its variables again after they were
// renumbered. A base of 0 marks a lost entry: a factor went, the entry evaluates as missing
// and is not reused until the next model command's check frees it.
template <int N>
struct ProductTermTableRecord {
  Table<int, N> base;
  Table<int, N> operand;
  Table<int, N> code;
  Table<EngineName, N> base_name;
  Table<EngineName, N> operand_name;
  Table<EngineName, N> term_name;
  ProductTermTableRecord() { Clear(); }
  void Clear() {
    base.fill(1);
    operand.fill(1);
    code.fill(0);
    base_name.fill(EngineName());
    operand_name.fill(EngineName());
    term_name.fill(EngineName());
  }
  void Free(int i) {
    const auto k = static_cast<std::size_t>(i);
    base[k] = 1;
    operand[k] = 1;
    code[k] = 0;
    base_name[k] = EngineName();
    operand_name[k] = EngineName();
    term_name[k] = EngineName();
  }
  bool InUse(int i) const { return base[static_cast<std::size_t>(i)] != 1; }
  // The last entry in use or lost (0 when every entry is free).
  int Count() const {
    int last = N;
    while (last > 0 && !InUse(last)) --last;
    return last;
  }
};
extern ProductTermTableRecord<kCommandTermSlots> CommandTermTable;
extern ProductTermTableRecord<kNamelistTermSlots> NamelistTermTable;

// The entries of the two term tables in use, found once at the start of every walk over the
// sample (SampleOrdinal 1): the loop evaluates only these for each observation, so a command
// without constructed terms does no work for them. The tables do not change during a walk.
struct ActiveProductTermsRecord {
  int command_count = 0;
  Table<int, kCommandTermSlots> command{};
  int namelist_count = 0;
  Table<int, kNamelistTermSlots> namelist{};
  // No term of either table, no lag term and no autoregressive filter in this walk: an
  // observation is its row's cells and nothing more. (The lag terms and the filter are set
  // by the model set-up before its walks and do not change during one either.)
  bool plain_rows = false;
};

// The autoregressive filter of a regression: an order word (-p switches the filter of order
// p on) and the coefficients r_1 .. r_p. The loop keeps its own (SetAutoregressiveFilter).
struct AutoregressiveFilterRecord {
  int order = 0;
  Table<double, kAutoregressiveOrderLimit> coefficient;
};

// The set-up of quasi-differencing (the panel regression's autoregressive estimator): the
// switch, the number of regressors in list1, and the loop's memory of the last group. The
// caller owns one for its passes and hands it to ApplyQuasiDifferencing.
struct QuasiDifferencingRecord {
  int active = 0;
  int regressorCount = 0;
  int haveGroup = 0;  // 0 until the first observation of a pass
  int lastGroup = 0;
  Table<double, kObservationSlots + 1> untransformed;  // scratch: the values before the step
};

// The model that the CREATE functions RES and FIT have set up: the dependent variable and
// the coefficients of the listed regressors (variable numbers into CurrentObservation).
inline constexpr int kFittedModelTerms = 300;
struct FittedValueModelRecord {
  int dependent = 0;
  int count = 0;
  Table<int, kFittedModelTerms> variable;
  Table<double, kFittedModelTerms> coefficient;
};
extern FittedValueModelRecord FittedValueModel;

// Switches the autoregressive filter of order p = coefficients.size() (at most
// kAutoregressiveOrderLimit) on, with r_i = coefficients[i - 1]: from then on every observation
// the loop loads is its row minus r_i times row - i, and the first p rows are zeros. An empty
// list switches the filter off; ResetObservationLoopRecords does too.
void SetAutoregressiveFilter(const std::vector<double>& coefficients);

// Sets the target variable of StoreExpValueInDataCell (0: nothing is stored); the model set-up
// sets it, ResetObservationLoopRecords clears it.
void SetExpValueTargetVariable(int variable);

// Back to the reset state: no drawn sample, no terms, no filter.
void ResetObservationLoopRecords();

// ---------------------------------------------------------------- the loop

// Moves to observation SampleOrdinal of the sample (1 restarts from the first row) and loads
// CurrentObservation. Returns false, with CurrentRow 0 and every data element missing, when
// the sample holds no further observation within ActiveRowCount (or the drawn list).
bool NextObservation();

// Walks observations 1 .. count of the current sample: for each k, SampleOrdinal := k and
// NextObservation loads observation k (DataAreaShape.CurrentRow is its row), then visit(k)
// runs. The walk ends after count observations, at the first k that finds none, or when
// visit returns false. SampleOrdinal is restored afterwards. Returns the number of
// observations loaded.
template <typename Visit>
int WalkSample(int count, Visit&& visit) {
  RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  int k = 0;
  while (k < count) {
    DataAreaShape.SampleOrdinal = k + 1;
    if (!NextObservation()) break;
    ++k;
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, int>, bool>) {
      if (!visit(k)) break;
    } else {
      visit(k);
    }
  }
  return k;
}

// ---------------------------------------------------------------- walking rows in blocks

inline constexpr int kSampleRowBlock = 256;

// The rows of observations ordinal .. ordinal + n - 1 of the current sample into rows[0..],
// the rows NextObservation would load, given the row of the observation before them
// (previous; 0 before the first). Returns how many there are (fewer at the sample's end).
// Loads nothing.
int FindSampleRows(int ordinal, int previous, int* rows, int n);

// Makes the labels of rows[0 .. n - 1] current in turn, as loading their observations does.
void LoadSampleRowLabels(const int* rows, int n);

// Loads observation `ordinal`, whose predecessor stands on row `previous`, as the walk of
// the whole sample loads it (SampleOrdinal and CurrentRow set accordingly).
void LoadObservationAfter(int ordinal, int previous);

// True when NextObservation copies X(v) unchanged from data column v - 1 of the row (v = 1:
// ONE), so that a walk may read the cell instead: no autoregressive filter, and v within the
// loaded data columns.
bool ObservationCopiesColumn(int v);
// Whether ObservationCopiesColumn holds for every variable of list.
bool PlainColumns(const std::vector<int>& list);

// The values of a list of variables in a data row, each as NextObservation would load it,
// for variables where ObservationCopiesColumn holds (ONE has the value 1).
class RowColumns {
 public:
  // list[0 .. n - 1]: the variable numbers.
  RowColumns(const int* list, int n);
  // x[0 .. n - 1] := the values of row `row`.
  void Copy(int row, double* x) const {
    const double* cells = Cells(row);
    if (cells != nullptr)
      CopyFrom(cells, x);
    else
      CopyCellByCell(row, x);
  }
  // The row's cells (cells[c] is cell c) when every cell of the list lies within it, else
  // null (then Copy reads cell by cell).
  const double* Cells(int row) const { return within_ ? DataRowCells(row) : nullptr; }
  // x[0 .. n - 1] := the values of a row whose Cells are at hand.
  void CopyFrom(const double* cells, double* x) const {
    const int* to = to_.data();
    const int* cell = cell_.data();
    const int n = static_cast<int>(cell_.size());
    for (int k = 0; k < n; ++k) x[to[k]] = cells[cell[k]];
    for (int k = 0; k < ones_count_; ++k) x[ones_[static_cast<std::size_t>(k)]] = 1.0;
  }

 private:
  void CopyCellByCell(int row, double* x) const;
  std::vector<int> to_;    // position in the list of each data variable
  std::vector<int> cell_;  // its cell in the row
  std::vector<int> ones_;  // the positions of ONE
  int ones_count_ = 0;
  bool within_ = true;  // every cell lies within a row
};

// Walks observations 1 .. count of the current sample as WalkSample does, but hands the
// visitor the rows in blocks instead of loading CurrentObservation for each:
// visit(rows, n) with rows[0 .. n - 1] the rows of the next n observations, in order. The
// visitor reads the data area itself (for variables where ObservationCopiesColumn holds, the
// values NextObservation would load) and must not change the cells of the rows still to
// come. The loop is left as WalkSample leaves it: the last observation loaded before its
// block is visited (or, when the sample ends early, the state after the search for the next
// one), SampleOrdinal restored. Returns the number of observations visited.
template <typename Visit>
int WalkSampleRowBlocks(int count, Visit&& visit) {
  RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  if (count <= 0) return 0;
  DataAreaShape.SampleOrdinal = 1;
  if (!NextObservation()) return 0;  // also sets up the walk (terms in use)
  int rows[kSampleRowBlock];
  rows[0] = DataAreaShape.CurrentRow;
  int asked = count < kSampleRowBlock ? count : kSampleRowBlock;
  int n = 1 + FindSampleRows(2, rows[0], rows + 1, asked - 1);
  int k = 0;         // observations visited
  int previous = 0;  // the row of observation k
  for (;;) {
    const int last = rows[n - 1];
    // Whether the sample ends with this block: fewer rows than asked, or none after them.
    int next = 0;
    const bool ends_early =
        n < asked || (k + n < count && FindSampleRows(k + n + 1, last, &next, 1) == 0);
    LoadSampleRowLabels(rows, n);
    // The walk's last observation is loaded before its block is visited, as WalkSample
    // loads it before visiting it.
    if ((ends_early || k + n == count) && k + n > 1)
      LoadObservationAfter(k + n, n >= 2 ? rows[n - 2] : previous);
    visit(static_cast<const int*>(rows), n);
    k += n;
    previous = last;
    if (ends_early) {  // the search for the next observation fails
      LoadObservationAfter(k + 1, last);
      return k;
    }
    if (k >= count) return k;
    asked = count - k < kSampleRowBlock ? count - k : kSampleRowBlock;
    n = FindSampleRows(k + 1, last, rows, asked);
  }
}

namespace observation_loop_detail {
// visit(args...) as a bool: false ends a walk; a visitor returning nothing goes on.
template <typename Visit, typename... Args>
bool GoesOn(Visit& visit, Args... args) {
  if constexpr (std::is_same_v<std::invoke_result_t<Visit&, Args...>, bool>) {
    return visit(args...);
  } else {
    visit(args...);
    return true;
  }
}
}  // namespace observation_loop_detail

// Walks observations 1 .. count of the current sample handing visit(k, row) each observation's
// number and row without loading it (WalkSampleRowBlocks beneath): for visitors that read or
// write cells of their own row by its number. A visitor returning false ends the walk; the
// observations after it are not visited. Returns the number visited.
template <typename Visit>
int WalkSampleRows(int count, Visit&& visit) {
  int k = 0;
  bool going = true;
  WalkSampleRowBlocks(count, [&](const int* rows, int n) {
    for (int i = 0; i < n && going; ++i) {
      ++k;
      going = observation_loop_detail::GoesOn(visit, k, rows[i]);
    }
  });
  return k;
}

// Walks observations 1 .. count of the current sample handing visit(k, row, v) the values
// v[0 .. n - 1] of the variables list[0 .. n - 1] (ONE is 1) as NextObservation loads them.
// When every one of them is copied straight from its column (ObservationCopiesColumn), the
// rows are read in blocks without loading the observations (WalkSampleRows); otherwise each
// observation is loaded (WalkSample). A visitor returning false ends the walk. Returns the
// number of observations visited.
template <typename Visit>
int WalkSampleValues(const std::vector<int>& list, int count, Visit&& visit) {
  const int n = static_cast<int>(list.size());
  const bool plain = PlainColumns(list);
  std::vector<double> values(list.size() + 1);
  double* v = values.data();
  if (plain) {
    const RowColumns columns(list.data(), n);
    return WalkSampleRows(count, [&](int k, int row) {
      columns.Copy(row, v);
      return observation_loop_detail::GoesOn(visit, k, row, static_cast<const double*>(v));
    });
  }
  return WalkSample(count, [&](int k) {
    const double* X = CurrentObservation.base();
    for (int i = 0; i < n; ++i) v[i] = X[list[static_cast<std::size_t>(i)]];
    return observation_loop_detail::GoesOn(visit, k, DataAreaShape.CurrentRow,
                                           static_cast<const double*>(v));
  });
}

// Walks observations 1 .. count of the current sample handing visit(k, row, X) the
// observation as CurrentObservation would hold it, X[v] the value of variable v, for the
// variables of list (ONE is 1): when every one of them is copied straight from its column
// and load is false, only those slots of X are filled, from the rows read in blocks;
// otherwise each observation is loaded and X is CurrentObservation itself. For a visitor
// that reads no other slot (and takes the row from its argument). A visitor returning false
// ends the walk. Returns the number of observations visited.
template <typename Visit>
int WalkSampleSlots(const std::vector<int>& list, int count, Visit&& visit, bool load = false) {
  bool plain = !load && PlainColumns(list);
  for (int v : list) plain = plain && v >= 1 && v <= kObservationSlots;
  if (!plain)
    return WalkSample(count, [&](int k) {
      return observation_loop_detail::GoesOn(visit, k, DataAreaShape.CurrentRow,
                                             static_cast<const double*>(CurrentObservation.base()));
    });
  const int n = static_cast<int>(list.size());
  // Slot 0 keeps what the loaded observation holds; ONE is 1 as every load makes it.
  std::vector<double> slots(CurrentObservation.base(),
                            CurrentObservation.base() + kObservationSlots + 1);
  slots[1] = 1.0;
  std::vector<double> values(list.size() + 1);
  const RowColumns columns(list.data(), n);
  return WalkSampleRows(count, [&](int k, int row) {
    columns.Copy(row, values.data());
    for (int i = 0; i < n; ++i)
      slots[static_cast<std::size_t>(list[static_cast<std::size_t>(i)])] =
          values[static_cast<std::size_t>(i)];
    return observation_loop_detail::GoesOn(visit, k, row, static_cast<const double*>(slots.data()));
  });
}

// 1 when CurrentRow is in the sample, else 2.
int TestSampleFlag();

// mode 0: value := word index; mode 1: word index := value; any other mode: words 1..index
// := value, or all words when index is 0.
void AccessSampleFlagWord(int index, std::int32_t& value, int mode);

// Sets or clears the flag of one row (1 .. the rows the words cover).
void SetSampleFlag(int row, bool in);

// The number of flagged rows among rows 1..rows.
int CountFlaggedRows(int rows);

// x multiplied n times into 1.0 (1.0 for n <= 0).
double IntegerPower(double x, int n);

// Evaluates both product-term tables for the current observation into X(921..990).
void BuildInteractionTerms();

// BuildInteractionTerms for an observation vector of the caller's (X[v] the value of variable
// v): reads only the term tables, writes only X.
void BuildInteractionTermsInto(double* X);

// For work on worker lanes, each with an observation vector of its own. Whether an observation
// of the current walk is its row's cells and product terms alone (no lag term, no
// autoregressive filter, no draw number), so that LoadObservationRowInto loads it as
// NextObservation does; and that load: X(1) = 1, the row's data and the product terms in use
// in this walk (found by the walk's first load, which must have run). Neither touches an
// engine record; the row's label is not loaded.
bool ObservationsLoadFromRowsAlone();
void LoadObservationRowInto(double* X, int row);

// Whether either product-term table has an entry in use. When neither has, BuildInteractionTerms
// only sets X(921..990) missing, so a caller that has done so once and has written none of
// those slots since may leave the next call out.
bool InteractionTermsInUse();

// flag := 1 when X(lhs) or any X(list(i)), i = 1..n, is missing, for variable numbers
// 1 < j <= 990 (ONE and the draw number are never tested); else 0.
void ObservationHasMissing(const double* X, int lhs, const int* list, int n, int& flag);

// Quasi-differences the dependent variable list2(1) and the regressors list1(1..count)
// against the previous observation of the same group: X(j) := X(j) - theta previous(j).
// The first observation of a group sets group := 0 (the caller drops it). Nothing is done
// while q.active is 0.
void ApplyQuasiDifferencing(QuasiDifferencingRecord& q, double* previous, const int* list1,
                            const int* list2, int& group, double theta);

// value := b'x of the current observation for FittedValueModel, or (mode 1) the dependent
// variable minus it; missing when a regressor (or for mode 1 the dependent) is missing.
void CurrentObservationResidual(int mode, double& value);

// Stores exp(x) (0 for x <= -200) into cell (row, target) when the target variable
// (SetExpValueTargetVariable) is not 0. stride is not used.
void StoreExpValueInDataCell(int row, int stride, double x);

// text := the name whose packed number cell (row, var) holds.
void FormatCellAsText(EngineName& text, int row, int var);

// mean := the mean of the non-missing x(1..n); a nearly constant series (same sign, same
// first seven significant digits) is centred in place and centred := 1, else 0.
void ColumnMeanSkippingMissing(double* x, int n, double& mean, int& centred);

}  // namespace tbk
