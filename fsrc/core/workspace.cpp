// The workspace records (see workspace.h): their single definitions, the data-cell store
// with its bound, the missing-value change note, the variable, scalar and namelist tables,
// and the reset of all of them. The matrix table and work area live in matrix_store.cpp.
#include "fsrc/core/workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "fsrc/core/output.h"
#include "fsrc/core/records/local_objects.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace_lanes.h"

namespace tbk {
namespace {

// The result scalars of the last model, in slot order.
constexpr std::string_view kResultNames[kResultScalarCount] = {
    "SSQRD", "RSQRD", "S",    "SUMSQDEV", "RHO",   "DEGFRDM",  "SY",    "YBAR",
    "KREG",  "NREG",  "LOGL", "LMDA",     "THETA", "EXITCODE", "F_STAT"};

}  // namespace

double MissingValueCode = -999.0;
DataAreaRecord DataArea;
DataAreaShapeRecord DataAreaShape;
int BoundedValueFlag = 0;
Table<EngineName, kVariableNameSlots> VariableNameTable;
// Filled by an initializer so that the result scalars hold slots 1 to kResultScalarCount from the
// start. The table counts from 1 and kResultNames from 0, hence k - 1.
ScalarTableRecord ScalarTable = [] {
  ScalarTableRecord t;
  for (int k = 1; k <= kResultScalarCount; ++k)
    t.name[static_cast<std::size_t>(k)] = EngineName(kResultNames[k - 1]);
  t.name[kScalarSlots] = EngineName("*Result*");
  return t;
}();
NamelistTableRecord NamelistTable;
Table<std::int32_t, kSampleFlagWords> SampleFlags;
Table<double, kObservationSlots> CurrentObservation;

const Table<std::string_view, kResultScalarCount> ResultScalarNames = [] {
  Table<std::string_view, kResultScalarCount> t;
  for (int i = 1; i <= kResultScalarCount; ++i)
    t[static_cast<std::size_t>(i)] = kResultNames[i - 1];
  return t;
}();

namespace {

constexpr std::string_view kResultSlotName = "*Result*";
constexpr std::string_view kMissingCodeScalar = "DFLTMSNG";

// Slot k of a 1-based table given as std::size_t.
}  // namespace

// ---------------------------------------------------------------- data cells

namespace {
// A fill reaches at least this many cells past the filled ones (8 MB), so that rows walked one
// by one fill the area in a few steps.
constexpr std::int64_t kDataFillStep = std::int64_t{1} << 20;
// Held by the functions that advance DataArea.filled, so that two of them never fill the same
// cells or move the mark backwards.
std::mutex data_fill_mutex;
}  // namespace

// Makes cells up to last real by writing the fill value behind the mark. With nothing filled, a
// request for cell 10 fills 1 to 1,048,576 if the area is that large, and a later request for cell
// 2000 returns at once.
void FillDataCellsTo(std::int64_t last) {
  if (DataArea.cells == nullptr) return;
  const std::lock_guard<std::mutex> lock(data_fill_mutex);
  const std::int64_t filled = DataArea.filled.load(std::memory_order_relaxed);
  if (last <= filled) return;
  const std::int64_t to = std::min(DataAreaShape.CellCount, std::max(last, filled + kDataFillStep));
  std::fill(DataArea.cells + filled + 1, DataArea.cells + to + 1, DataArea.fill);
  // Stored after the cells are written: a thread that loads the mark with acquire then also sees
  // the cells below it.
  DataArea.filled.store(to, std::memory_order_release);
}

// Fills up to last exactly, without the extra step of FillDataCellsTo. The lock is held through
// the whole Run, so the lanes' task must not call a function that takes it.
void FillDataCellsOnLanes(std::int64_t last, WorkerPool& pool) {
  if (DataArea.cells == nullptr) return;
  const std::lock_guard<std::mutex> lock(data_fill_mutex);
  const std::int64_t filled = DataArea.filled.load(std::memory_order_relaxed);
  const std::int64_t to = std::min(DataAreaShape.CellCount, last);
  if (to <= filled) return;
  double* const first = DataArea.cells + filled + 1;
  double* const end = DataArea.cells + to + 1;
  const int lanes = pool.size();
  // Slice k ends at a large-page bound (2 MB), so that no page is first touched by two lanes.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
  // Bounds are byte addresses rounded up to 2 MB. For a range from 1 MB to 9 MB on 4 lanes the raw
  // cuts 3, 5 and 7 MB become 4, 6 and 8 MB. In a range shorter than a page several bounds can
  // reach end, which leaves later lanes empty.
  const auto bound = [&](int k) -> double* {
    if (k <= 0) return first;
    if (k >= lanes) return end;
    const auto a = reinterpret_cast<std::uintptr_t>(first);
    const auto span = reinterpret_cast<std::uintptr_t>(end) - a;
    const std::uintptr_t at =
        (a + span / static_cast<std::uintptr_t>(lanes) * static_cast<std::uintptr_t>(k) +
         kLargePage - 1) &
        ~(kLargePage - 1) & ~std::uintptr_t{7};
    return std::min(end, reinterpret_cast<double*>(std::max(at, a)));
  };
  const double fill = DataArea.fill;
  pool.Run([&](int lane) {
    // Neighbouring lanes compute the same bound, so the slices meet without gap or overlap.
    double* const b = bound(lane + 1);
    double* const a = std::min(bound(lane), b);
    std::fill(a, b, fill);
  });
  DataArea.filled.store(to, std::memory_order_release);
}

// Gives a lane its rows for writing without taking the lock or moving the mark. With 10 columns,
// rows 3 to 4 and 25 cells filled, it fills cells 26 to 40 and returns the address of cell 20, so
// that index 1 is the first cell of row 3. Cells between the mark and an earlier row's end stay
// unfilled here: the mark may pass them only once they too are written.
double* DataRowsToWriteOnLane(int first, int last) {
  if (DataArea.cells == nullptr || first < 1 || last < first) return nullptr;
  const std::int64_t width = DataAreaShape.ColumnsPerRow;
  const std::int64_t begin = (first - 1) * width;  // the cell before row first
  const std::int64_t end = last * width;
  if (width < 1 || end > DataAreaShape.CellCount) return nullptr;
  const std::int64_t filled = DataArea.filled.load(std::memory_order_acquire);
  if (end > filled)
    std::fill(DataArea.cells + std::max(begin, filled) + 1, DataArea.cells + end + 1,
              DataArea.fill);
  return DataArea.cells + begin;
}

// Writes no cells: the caller must already have filled everything up to last. The mark only moves
// forward here.
void MarkDataCellsFilled(std::int64_t last) {
  const std::lock_guard<std::mutex> lock(data_fill_mutex);
  const std::int64_t to = std::min(DataAreaShape.CellCount, last);
  if (to > DataArea.filled.load(std::memory_order_relaxed))
    DataArea.filled.store(to, std::memory_order_release);
}

// Every cell := value, without touching them: none is filled, every one reads as value.
void FillDataArea(double value) {
  // The value is set before the mark drops, so that a thread which acquires the new mark finds the
  // new fill value.
  DataArea.fill = value;
  DataArea.filled.store(0, std::memory_order_release);
}

// With 10 columns, row 3 starts at cell 21: cells 1 to 20 are reached while the old fill value
// still holds, then the mark is set to 20. Changing the value first would change what unfilled
// earlier cells read as. A row below 1 or past the area changes nothing.
void FillDataAreaFromRow(int row, double value) {
  if (row < 1 || DataArea.cells == nullptr) return;
  const std::int64_t first = static_cast<std::int64_t>(row - 1) * DataAreaShape.ColumnsPerRow + 1;
  if (first > DataAreaShape.CellCount) return;
  // The cells before the row keep what they read as; from the row on they read as value.
  ReachDataCells(first - 1);
  DataArea.fill = value;
  DataArea.filled.store(first - 1, std::memory_order_release);
}

// Stores the code in force now; ReportMissingValueChange does not rewrite cells stored under an
// earlier one.
void SetDataCellMissing(int row, int var) {
  StoreDataCell(row, var, MissingValueCode);
}

void WarnBoundedData() {
  if (BoundedValueFlag == 1)
    WriteOutputLine("Warning: Excessive data values bounded at (+/-)1.D18");
  BoundedValueFlag = 0;
}

// ---------------------------------------------------------------- missing-value code

void ReportMissingValueChange(double newvalue, int mode) {
  const double old = MissingValueCode;
  const std::string_view rule = "+---------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| NOTE! Default missing value has been changed from |");
  WriteOutputFormat("('| Old:',G18.10,' to New: ',G18.10,' |')", {old, newvalue});
  WriteOutputLine("| Value may be reset with CALC;MissingValue=value $ |");
  if (mode == 1) WriteOutputLine("| Data READ/IMPORTED with the new value are missing.|");
  WriteOutputLine(rule);
  // Changed only after the note is written. Mode 0 also puts the new code in its named scalar,
  // while mode 1 adds the READ/IMPORT line instead.
  MissingValueCode = newvalue;
  if (mode == 0) {
    int err = 0;
    SetScalarByName(EngineName(kMissingCodeScalar), newvalue, err);
  }
}

// ---------------------------------------------------------------- variable names

int FindNameInSlots(const EngineName& name, const EngineName* table, int size) {
  // Slot 0 is not read, and the lowest matching slot wins. A size of 0 finds nothing.
  for (int k = 1; k <= size; ++k)
    if (table[k] == name) return k;
  return 0;
}

int FindVariable(const EngineName& name) {
  // Slot 1 holds ONE, which VariableCount leaves out: 3 variables end at slot 4.
  const int last = std::min(DataAreaShape.VariableCount + 1, kVariableNameSlots);
  // A running procedure's local variables stand first (from slot 2): each is found before a
  // data variable of its name.
  const int locals = std::min(LocalObjectList.count[kLocalVariables] + 1, last);
  for (int k = kFirstLocalVariableSlot; k <= locals; ++k)
    if (VariableNameTable[At(k)] == name) return k;
  // Searched downwards, so that of two equal names outside the locals the later slot wins; slot 1
  // comes last.
  for (int k = last; k >= 1; --k)
    if (VariableNameTable[At(k)] == name) return k;
  return 0;
}

int VariableNamed(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)) return 0;
  return FindVariable(EngineName(text));
}

// Leaves name as it was when k is out of range.
void GetVariableName(int k, EngineName& name) {
  if (k >= 1 && k <= kVariableNameSlots) name = VariableNameTable[At(k)];
}

// Slots 0 and 1 both write ONE whatever name is given, so the constant cannot be renamed; other
// numbers outside the table are ignored.
void SetVariableName(int k, const EngineName& name) {
  if (k == 0 || k == 1)
    VariableNameTable[1] = EngineName("ONE");
  else if (k >= 2 && k <= kVariableNameSlots)
    VariableNameTable[At(k)] = name;
}

// ---------------------------------------------------------------- scalars

int FindScalar(const EngineName& name) {
  const int count = std::min(ScalarTable.count, kNamedScalarLimit);
  for (int k = 1; k <= count; ++k)
    if (ScalarTable.name[At(k)] == name) return k;
  return 0;
}

// A known name is updated even in a full table; err becomes 1 only when a new name finds no room.
void SetScalarByName(const EngineName& name, double value, int& err) {
  err = 0;
  int k = FindScalar(name);
  if (k == 0) {
    if (ScalarTable.count >= kNamedScalarLimit) {
      err = 1;
      return;
    }
    k = ++ScalarTable.count;
    ScalarTable.name[At(k)] = name;
  }
  ScalarTable.value[At(k)] = value;
}

// When the name is not found, value keeps what the caller put in it.
void GetScalarByName(const EngineName& name, double& value, int& notfound) {
  const int k = FindScalar(name);
  notfound = k == 0 ? 1 : 0;
  if (k != 0) value = ScalarTable.value[At(k)];
}

int DeleteScalar(const EngineName& name) {
  const int k = FindScalar(name);
  // One test refuses both a name not found (0) and the result scalars, whose slots are fixed.
  if (k <= kResultScalarCount) return 1;
  // Closes the gap: with 18 scalars, deleting slot 16 moves 17 to 16 and 18 to 17, then blanks 18.
  // Slot numbers above the deleted one are therefore stale afterwards.
  for (int j = k; j < ScalarTable.count; ++j) {
    ScalarTable.name[At(j)] = ScalarTable.name[At(j + 1)];
    ScalarTable.value[At(j)] = ScalarTable.value[At(j + 1)];
  }
  ScalarTable.name[At(ScalarTable.count)] = EngineName();
  ScalarTable.value[At(ScalarTable.count)] = 0.0;
  --ScalarTable.count;
  return 0;
}

// ---------------------------------------------------------------- namelists

int FindNamelist(const EngineName& name) {
  const int count = std::min(NamelistTable.count, kNamelistSlots);
  for (int k = 1; k <= count; ++k)
    if (NamelistTable.name[At(k)] == name) return k;
  return 0;
}

// ---------------------------------------------------------------- reset

void ResetMatrixRecords();  // matrix_store.cpp

// Returns the tables to their starting state. Of the data cells it stores only cell (0, 0)
// directly.
void ResetWorkspaceRecords() {
  DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow;
  // Whole rows only: cells left over from the division belong to no row.
  const int rows = static_cast<int>(DataAreaShape.CellCount / kDefaultColumnsPerRow);
  DataAreaShape.RowCount = rows;
  DataAreaShape.ActiveRowCount = rows;
  DataAreaShape.SampleCount = rows;
  DataAreaShape.VariableCount = 0;
  DataAreaShape.DataRowMark = 1;
  DataAreaShape.FullSampleSwitch = 1;
  DataAreaShape.CurrentRow = 0;
  DataAreaShape.SampleOrdinal = 0;
  StoreDataCell(0, 0, MissingValueCode);
  BoundedValueFlag = 0;

  VariableNameTable.fill(EngineName());
  // With VariableCount at 0, FindVariable searches this slot alone, so ONE is still found after a
  // reset.
  VariableNameTable[1] = EngineName("ONE");

  for (int k = 1; k <= kScalarSlots; ++k) {
    ScalarTable.name[At(k)] =
        k <= kResultScalarCount ? EngineName(ResultScalarNames[At(k)]) : EngineName();
    // The result scalars get their names back but keep their values; every later slot is zeroed.
    if (k > kResultScalarCount) ScalarTable.value[At(k)] = 0.0;
  }
  // Must follow the loop, which has just blanked this last slot.
  ScalarTable.name[kScalarSlots] = EngineName(kResultSlotName);
  ScalarTable.count = kResultScalarCount;

  ResetMatrixRecords();

  NamelistTable = NamelistTableRecord{};

  SampleFlags.fill(kAllFlagsSet);
  CurrentObservation.fill(0.0);
  // Slot 1 is the constant ONE, so its value is 1 in the cleared observation too.
  CurrentObservation[1] = 1.0;
}

}  // namespace tbk
