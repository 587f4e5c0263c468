// The engine's lasting workspace: the constants record, the missing-value code, the data
// area and its shape words, the variable, scalar, matrix and namelist tables, the matrix
// work area, the sample flag words and the current observation vector. Every engine routine
// reads and writes these records directly; the accessors here guard the limits.
//
// Cells: the data area is CellCount + 1 doubles with cell k at position k (position 0 is
// unused), owned by the bridge's CDataArea holder (fsrc/core/engine_bridge.h). The cell of
// (row r, variable v) is v + (r - 1) * ColumnsPerRow. Only this header computes cell numbers:
// everyone else goes through FetchDataCell / StoreDataCell, or DataRowCells for a whole row.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

// ---------------------------------------------------------------- constants and limits

inline constexpr int kDefaultColumnsPerRow = 900;
inline constexpr int kVariableNameSlots = 1000;
inline constexpr int kScalarSlots = 100;
inline constexpr int kNamedScalarLimit = 99;  // slot 100 is "*Result*"
inline constexpr int kResultScalarCount = 15;
inline constexpr int kMatrixSlots = 100;
inline constexpr int kFixedMatrixSlots = 4;  // B, VARB, SIGMA and a reserved fourth
inline constexpr int kMatrixWorkAreaSize = 500000;
inline constexpr int kNamelistSlots = 25;
inline constexpr int kNamelistMembers = 150;
inline constexpr int kSampleFlagWords = 135000;  // 30 rows per word: 4,050,000 rows
inline constexpr int kSampleFlagsPerWord = 30;
inline constexpr std::int32_t kAllFlagsSet = 1073741823;  // 0x3FFFFFFF: 30 rows in
inline constexpr int kObservationSlots = 1000;
inline constexpr double kMissingValueTolerance = 1e-6;
inline constexpr double kDataValueBound = 1e18;

// The missing-value code, -999 after start-up; CALC;MissingValue= and LOAD change it through
// ReportMissingValueChange.
extern double MissingValueCode;

// ---------------------------------------------------------------- data area

// The cells: cells[k] is cell k for k = 1 .. DataAreaShape.CellCount (nullptr while no area
// is allocated, CellCount then 0). Set only by CDataArea. The area is reserved, not touched,
// when it is allocated: cells 1 .. filled hold their values and every later cell reads as
// fill, so that a run pays for the cells its data reach, not for the area's size. The
// accessors below keep this: a read past filled gives fill, a write or a row pointer past it
// first fills the cells up to it (FillDataCellsTo).
struct DataAreaRecord {
  double* cells = nullptr;
  std::atomic<std::int64_t> filled{0};
  double fill = -999.0;
};
extern DataAreaRecord DataArea;

// Makes cells filled + 1 .. last (last <= CellCount) hold the fill value and counts them as
// filled; it fills ahead in large steps, so that walking the rows one by one fills rarely.
// Safe on the worker lanes.
void FillDataCellsTo(std::int64_t last);

// Cell k, k in 1 .. CellCount, with the fill of cells not yet reached.
inline double DataCellValue(std::int64_t cell) {
  return cell <= DataArea.filled.load(std::memory_order_acquire) ? DataArea.cells[cell]
                                                                 : DataArea.fill;
}

// Cells 1 .. last ready to be written or read in place.
inline void ReachDataCells(std::int64_t last) {
  if (last > DataArea.filled.load(std::memory_order_acquire)) FillDataCellsTo(last);
}

// The words that give the data area's shape and the position of the observation loop.
struct DataAreaShapeRecord {
  int RowCount = 0;        // rows of data held
  int ActiveRowCount = 0;  // rows the sample commands address (the drawn count while drawn)
  int VariableCount = 0;   // data variables, ONE not counted; data column j is variable j+1
  int ColumnsPerRow = kDefaultColumnsPerRow;  // variable slots per row
  int DataRowMark = 1;                        // one more than the highest row filled with data
  std::int64_t CellCount = 0;                 // cells allocated in DataArea
  int SampleCount = 0;                        // observations in the current sample
  int FullSampleSwitch = 0;                   // 1: every row counts as in the sample
  int CurrentRow = 0;                         // row the observation loop stands on
  int SampleOrdinal = 0;                      // ordinal of the current observation in the sample
};
extern DataAreaShapeRecord DataAreaShape;

// Set to 1 when StoreDataCell has bounded a value; cleared by WarnBoundedData.
extern int BoundedValueFlag;

// The cell number of (row, var), or 0 when it lies outside 1 .. CellCount.
// row > 0, var > 0: var + (row - 1) * ColumnsPerRow; row > 0, var <= 0: row itself (linear
// addressing of the whole area); row <= 0: no cell.
inline std::int64_t DataCellNumber(int row, int var) {
  std::int64_t cell;
  if (row <= 0) return 0;
  if (var > 0)
    cell = var + static_cast<std::int64_t>(row - 1) * DataAreaShape.ColumnsPerRow;
  else
    cell = row;
  return (cell >= 1 && cell <= DataAreaShape.CellCount) ? cell : 0;
}

// The value of a cell, or MissingValueCode when the cell lies outside the area.
inline double FetchDataCell(int row, int var) {
  const std::int64_t cell = DataCellNumber(row, var);
  return cell != 0 ? DataCellValue(cell) : MissingValueCode;
}

// Every cell 1 .. CellCount := value, unbounded (the fill case of StoreDataCell).
void FillDataArea(double value);

// Stores value into a cell; a value beyond 1e18 in magnitude is bounded at +/-1e18 and
// BoundedValueFlag set. A cell outside the area is ignored. (0, 0, v) fills every cell with
// v, unbounded.
inline void StoreDataCell(int row, int var, double value) {
  if (row == 0 && var == 0) {
    FillDataArea(value);
    return;
  }
  const std::int64_t cell = DataCellNumber(row, var);
  if (cell == 0) return;
  if (std::fabs(value) > kDataValueBound) {
    value = std::copysign(kDataValueBound, value);
    BoundedValueFlag = 1;
  }
  ReachDataCells(cell);
  DataArea.cells[cell] = value;
}

// StoreDataCell for a worker thread, which must not write BoundedValueFlag: the same store
// (row > 0 and var > 0 only), and true when the value was bounded.
inline bool StoreDataCellOnWorker(int row, int var, double value) {
  const std::int64_t cell = DataCellNumber(row, var);
  if (cell == 0) return false;
  const bool bounded = std::fabs(value) > kDataValueBound;
  ReachDataCells(cell);
  DataArea.cells[cell] = bounded ? std::copysign(kDataValueBound, value) : value;
  return bounded;
}

// StoreDataCell(row, var, MissingValueCode).
void SetDataCellMissing(int row, int var);

// When BoundedValueFlag is 1 writes "Warning: Excessive data values bounded at (+/-)1.D18";
// clears the flag in every case. Storing commands call it once when they finish.
void WarnBoundedData();

// A whole row for the observation loop: p[v] is cell (row, v) for v = 1 .. ColumnsPerRow.
// nullptr when the row does not lie wholly inside the area. Read only.
inline const double* DataRowCells(int row) {
  if (row <= 0) return nullptr;
  const std::int64_t first = static_cast<std::int64_t>(row - 1) * DataAreaShape.ColumnsPerRow;
  if (first + DataAreaShape.ColumnsPerRow > DataAreaShape.CellCount) return nullptr;
  ReachDataCells(first + DataAreaShape.ColumnsPerRow);
  return DataArea.cells + first;
}

// A whole row to write: p[v] is cell (row, v) for v = 1 .. ColumnsPerRow, nullptr when the
// row does not lie wholly inside the area. The writer bounds values as StoreDataCell does.
inline double* DataRowCellsToWrite(int row) {
  if (row <= 0) return nullptr;
  const std::int64_t first = static_cast<std::int64_t>(row - 1) * DataAreaShape.ColumnsPerRow;
  if (first + DataAreaShape.ColumnsPerRow > DataAreaShape.CellCount) return nullptr;
  ReachDataCells(first + DataAreaShape.ColumnsPerRow);
  return DataArea.cells + first;
}

// Every cell from the first of row (row >= 1) to CellCount := value, unbounded.
void FillDataAreaFromRow(int row, double value);

// ---------------------------------------------------------------- missing values

// True when |x - MissingValueCode| < 1e-6; a NaN counts as missing.
inline bool IsMissingValue(double x) {
  const double d = std::fabs(x - MissingValueCode);
  return !(d >= kMissingValueTolerance);
}
// True when |x - MissingValueCode| > 1e-6; a NaN is not present.
inline bool IsNotMissingValue(double x) {
  return std::fabs(x - MissingValueCode) > kMissingValueTolerance;
}
inline double GetMissingValueCode() {
  return MissingValueCode;
}

// Writes the change note box, sets MissingValueCode := newvalue and, for mode 0, the scalar
// DFLTMSNG. READ passes mode 1 (adds the line on data read with the new value); CALC and LOAD 0.
void ReportMissingValueChange(double newvalue, int mode);

// ---------------------------------------------------------------- variable names

// Slot 1 is "ONE"; slot j + 1 names data column j. The slot number is the variable number.
extern Table<EngineName, kVariableNameSlots> VariableNameTable;

// The slot of name among 1 .. VariableCount + 1 (the highest when several hold it, except that
// a running procedure's local variable is found first); 0 when absent.
int FindVariable(const EngineName& name);
// FindVariable for a name written as text, taken as it stands (no trimming, no change of case);
// 0 when the text is empty or longer than 8 characters.
int VariableNamed(std::string_view text);
// Copies slot k into name for 1 <= k <= 1000; otherwise name is left unchanged.
void GetVariableName(int k, EngineName& name);
// The name of variable k as GetVariableName gives it, blank-padded to eight characters (blank
// for a k outside the table).
inline std::string PaddedVariableName(int k) {
  EngineName name;
  GetVariableName(k, name);
  return std::string(name.padded());
}
// Sets slot k for 2 <= k <= 1000; k = 0 or 1 sets slot 1 to "ONE"; otherwise nothing.
void SetVariableName(int k, const EngineName& name);

// Plain lookup of a name in a table of 8-character names: the lowest slot 1 .. size of
// table[] (table[1] the first entry, as Table::base() gives) that holds name; 0 when absent.
// The command-text form with suffixes and namelist members is the scanners' FindNameInTable.
int FindNameInSlots(const EngineName& name, const EngineName* table, int size);

// ---------------------------------------------------------------- scalars

// Slots 1..15: result scalars of the last model; 16..count: user scalars; slot 100 "*Result*"
// (the last CALC result) lies outside the count and is never found by name.
struct ScalarTableRecord {
  Table<EngineName, kScalarSlots> name;
  Table<double, kScalarSlots> value;
  int count = kResultScalarCount;
};
extern ScalarTableRecord ScalarTable;

// Names of the 15 result scalars in slot order.
extern const Table<std::string_view, kResultScalarCount> ResultScalarNames;

// err := 0; sets the slot holding name, or appends a new one; when the table already holds
// 99 named scalars, err := 1 and nothing changes (the caller reports its own error).
void SetScalarByName(const EngineName& name, double value, int& err);
// notfound := 0 and value := the scalar's value; notfound := 1 (value unchanged) when absent.
void GetScalarByName(const EngineName& name, double& value, int& notfound);
// The slot of a named scalar among 1 .. count, 0 when absent.
int FindScalar(const EngineName& name);
// Removes a user scalar (slot above 15): later scalars move down one slot. Returns 0 when
// removed, 1 when the name is absent or a result scalar.
int DeleteScalar(const EngineName& name);

// ---------------------------------------------------------------- matrices

// Per slot the name, start in MatrixWorkArea, rows and columns; slots 1..4 are B, VARB, SIGMA
// and a reserved fourth with fixed starts; later slots follow each other contiguously.
struct MatrixTableRecord {
  Table<EngineName, kMatrixSlots> name;
  Table<int, kMatrixSlots> start;
  Table<int, kMatrixSlots> rows;
  Table<int, kMatrixSlots> columns;
  int count = kFixedMatrixSlots;
};
extern MatrixTableRecord MatrixTable;

// The fixed starts of slots 1..4: 1, 151, 22651, 26651.
extern const Table<int, kFixedMatrixSlots> FixedMatrixStarts;

// The values of every named matrix, elements 1 .. kMatrixWorkAreaSize, stored by rows.
extern DynamicTable<double> MatrixWorkArea;

// Element i of the work area (ignored / 0.0 outside 1..size); GetMatrixWorkElement(0) is
// the work area's size.
void SetMatrixWorkElement(double value, int i);
double GetMatrixWorkElement(int i);

// Slot k's name for 1 <= k <= 100 (name unchanged otherwise).
void GetMatrixName(int k, EngineName& name);
// Sets slot k for 3 <= k <= 100; k = 0..2 sets slots 1 and 2 to "B" and "VARB".
void SetMatrixName(int k, const EngineName& name);

// The slot of a named matrix among 1 .. count, 0 when absent (or when name is blank).
int FindMatrix(const EngineName& name);

// Defines a new named matrix or replaces an existing one's values and shape. values holds
// rows * columns elements by rows. Errors: 153 when 100 matrices exist; 585 (with the space
// text) then 233 when the work area has no room. err := 1 on any error, tables unchanged.
void StoreNamedMatrix(std::span<const double> values, const EngineName& name, int rows, int columns,
                      int& err);
void StoreNamedMatrix(std::span<const double> values, const EngineName& name, int rows,
                      int columns);

// The placing step of StoreNamedMatrix for the slot that holds name (or the next free one):
// moves later matrices when an existing one changes size, stores the values; err := 0 on
// success; on shortage reports 585 and sets err := 1.
void CheckMatrixSpace(std::span<const double> values, const EngineName& name, int rows, int columns,
                      int& err);

// Copies a matrix into target (elements by rows from target[0]). slot 0: look name up among
// the named slots; otherwise slot must lie in 1 .. count + TemporaryMatrixCount. On entry
// limit selects the capacity (<=1: 150, 2: 22,500, 3: 50,000, >3: limit itself; never more
// than target.size()); on return limit is the error flag (0 copied, 1 not). A matrix too
// large for the target reports 585.
void MoveNamedMatrix(const EngineName& name, int slot, std::span<double> target, int& rows,
                     int& columns, int& limit);

// Removes a user matrix (slot above 4): later matrices move down in the work area and in
// the table. Returns 0 when removed, 1 when absent or one of the fixed slots.
int DeleteNamedMatrix(const EngineName& name);

// ---------------------------------------------------------------- namelists

struct NamelistTableRecord {
  int count = 0;
  int capacity = kNamelistSlots;
  Table<EngineName, kNamelistSlots> name;
  Table<int, kNamelistSlots> size;
  Table<Table<int, kNamelistMembers>, kNamelistSlots> member;  // variable numbers
};
extern NamelistTableRecord NamelistTable;

// The slot of a namelist among 1 .. count, 0 when absent.
int FindNamelist(const EngineName& name);

// ---------------------------------------------------------------- sample and observation

// One flag per row, 30 rows per word: row r is bit (r - 1) mod 30 of word (r - 1) / 30 + 1.
// The routines that walk and set it belong to the observation loop.
extern Table<std::int32_t, kSampleFlagWords> SampleFlags;

// The word and bit of row r (r >= 1): the one place that knows the packing.
inline int SampleFlagWord(int row) {
  return (row - 1) / kSampleFlagsPerWord + 1;
}
inline std::int32_t SampleFlagBit(int row) {
  return static_cast<std::int32_t>(1) << ((row - 1) % kSampleFlagsPerWord);
}
// True when row's flag is set (false for a row outside the words).
inline bool IsRowFlagged(int row) {
  if (row < 1 || SampleFlagWord(row) > kSampleFlagWords) return false;
  return (SampleFlags[static_cast<std::size_t>(SampleFlagWord(row))] & SampleFlagBit(row)) != 0;
}

// X(1) .. X(1000): the current observation (X(1) is ONE), loaded by NextObservation.
extern Table<double, kObservationSlots> CurrentObservation;

// ---------------------------------------------------------------- reset

// Gives the records of this header their initial contents: ColumnsPerRow 900, rows
// CellCount / 900, every cell -999, VariableNameTable slot 1 "ONE", the result scalars, the
// four fixed matrices, empty namelists, cleared flags. The data area itself stays allocated.
void ResetWorkspaceRecords();

}  // namespace tbk
