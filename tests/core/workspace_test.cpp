// The workspace records: cell addressing and its bounds, the 1e18 bound and its warning,
// missing-value tests, the variable and scalar tables, and the matrix store with its fixed
// slots, contiguous later slots, moves and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/core/workspace_lanes.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    ResetWorkspaceRecords();
  }
  void TearDown() override { MissingValueCode = -999.0; }

  CDataArea area_{9000};  // 10 rows of 900 slots
  RecordingBridge bridge_;
};

std::vector<double> Snapshot() {
  std::vector<double> v;
  for (std::int64_t c = 1; c <= DataAreaShape.CellCount; ++c) v.push_back(DataCellValue(c));
  return v;
}

TEST_F(WorkspaceTest, ResetShapesTheAreaAndFillsItWithTheMissingCode) {
  EXPECT_EQ(DataAreaShape.CellCount, 9000);
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);
  EXPECT_EQ(DataAreaShape.RowCount, 10);
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 10);
  EXPECT_EQ(DataAreaShape.DataRowMark, 1);
  for (double v : Snapshot()) ASSERT_EQ(v, -999.0);
  EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
  EXPECT_EQ(ScalarTable.count, 15);
  EXPECT_EQ(MatrixTable.count, 4);
  EXPECT_EQ(NamelistTable.count, 0);
  EXPECT_EQ(NamelistTable.capacity, 25);
}

TEST_F(WorkspaceTest, CellNumberingIsRowMajorWithColumnsPerRowSlots) {
  StoreDataCell(2, 3, 42.0);
  EXPECT_EQ(DataCellValue(3 + 900), 42.0);
  EXPECT_EQ(FetchDataCell(2, 3), 42.0);
  // Linear addressing: row > 0 and var <= 0 names cell row itself.
  EXPECT_EQ(FetchDataCell(903, 0), 42.0);
  StoreDataCell(5, -1, 7.0);
  EXPECT_EQ(DataCellValue(5), 7.0);
  // The observation loop's row pointer sees the same cells.
  const double* row2 = DataRowCells(2);
  ASSERT_NE(row2, nullptr);
  EXPECT_EQ(row2[3], 42.0);
  EXPECT_EQ(DataRowCells(10)[900], FetchDataCell(10, 900));
  EXPECT_EQ(DataRowCells(11), nullptr);
  EXPECT_EQ(DataRowCells(0), nullptr);
}

TEST_F(WorkspaceTest, CellsOutsideTheAreaReadMissingAndIgnoreStores) {
  StoreDataCell(0, 0, 3.0);
  const std::vector<double> before = Snapshot();
  struct Case {
    int row, var;
  };
  for (Case c : {Case{0, 5}, Case{11, 1}, Case{10, 901}, Case{-3, 2}, Case{9001, 0},
                 Case{std::numeric_limits<int>::max(), 900}}) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.var);
    EXPECT_EQ(FetchDataCell(c.row, c.var), -999.0);
    StoreDataCell(c.row, c.var, 1.0);
    SetDataCellMissing(c.row, c.var);
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WorkspaceTest, StoresBeyondOneE18AreBoundedAndWarnedOncePerCommand) {
  StoreDataCell(1, 1, 2e18);
  StoreDataCell(1, 2, -5e20);
  StoreDataCell(1, 3, 1e18);
  EXPECT_EQ(FetchDataCell(1, 1), 1e18);
  EXPECT_EQ(FetchDataCell(1, 2), -1e18);
  EXPECT_EQ(FetchDataCell(1, 3), 1e18);
  EXPECT_EQ(BoundedValueFlag, 1);
  WarnBoundedData();
  WarnBoundedData();
  ASSERT_EQ(bridge_.OutputTexts(),
            std::vector<std::string>{"Warning: Excessive data values bounded at (+/-)1.D18"});
  EXPECT_EQ(BoundedValueFlag, 0);

  // Exactly 1e18 is not bounded and raises no warning.
  StoreDataCell(2, 1, -1e18);
  EXPECT_EQ(BoundedValueFlag, 0);
}

TEST_F(WorkspaceTest, FillCaseIsUnboundedAndSetsNoFlag) {
  StoreDataCell(0, 0, 5e20);
  EXPECT_EQ(BoundedValueFlag, 0);
  EXPECT_EQ(FetchDataCell(1, 1), 5e20);
  EXPECT_EQ(FetchDataCell(10, 900), 5e20);
}

TEST_F(WorkspaceTest, MissingValueTests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    bool missing, present;
  };
  for (Case c :
       {Case{-999.0, true, false}, Case{-999.0 + 5e-7, true, false},
        Case{-999.0 - 2e-6, false, true}, Case{0.0, false, true}, Case{nan, true, false}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(IsMissingValue(c.x), c.missing);
    EXPECT_EQ(IsNotMissingValue(c.x), c.present);
  }
  // A NaN stored into a cell reads back as missing.
  StoreDataCell(3, 3, nan);
  EXPECT_TRUE(IsMissingValue(FetchDataCell(3, 3)));
  // With the code changed to 0, values within 1e-6 of 0 are missing.
  MissingValueCode = 0.0;
  EXPECT_TRUE(IsMissingValue(1e-7));
  EXPECT_FALSE(IsMissingValue(-999.0));
  EXPECT_EQ(FetchDataCell(0, 1), 0.0);  // outside cells read the current code
}

TEST_F(WorkspaceTest, MissingValueChangeWritesItsNoteAndSetsTheScalar) {
  ReportMissingValueChange(-1.0, 1);
  const std::vector<std::string> expected = {
      "+---------------------------------------------------+",
      "| NOTE! Default missing value has been changed from |",
      "| Old:  -999.0000000     to New:   -1.000000000     |",
      "| Value may be reset with CALC;MissingValue=value $ |",
      "| Data READ/IMPORTED with the new value are missing.|",
      "+---------------------------------------------------+"};
  EXPECT_EQ(bridge_.OutputTexts(), expected);
  EXPECT_EQ(MissingValueCode, -1.0);
  double v = 0;
  int notfound = 0;
  GetScalarByName(EngineName("DFLTMSNG"), v, notfound);
  EXPECT_EQ(notfound, 1);  // READ's mode 1 leaves the scalar alone

  bridge_.Clear();
  ReportMissingValueChange(-5.0, 0);
  EXPECT_EQ(bridge_.output.size(), 5u);
  GetScalarByName(EngineName("DFLTMSNG"), v, notfound);
  EXPECT_EQ(notfound, 0);
  EXPECT_EQ(v, -5.0);
}

TEST_F(WorkspaceTest, VariableNames) {
  SetVariableName(2, EngineName("X"));
  SetVariableName(3, EngineName("Y"));
  SetVariableName(4, EngineName("X"));
  SetVariableName(5, EngineName("Z"));
  DataAreaShape.VariableCount = 3;  // X, Y, X; Z lies beyond the data columns
  EXPECT_EQ(FindVariable(EngineName("ONE")), 1);
  EXPECT_EQ(FindVariable(EngineName("X")), 4);  // the highest of two slots
  EXPECT_EQ(FindVariable(EngineName("x")), 0);  // names compare with their case
  EXPECT_EQ(FindVariable(EngineName("Y")), 3);
  EXPECT_EQ(FindVariable(EngineName("Z")), 0);
  SetVariableName(1, EngineName("W"));  // slot 1 stays ONE
  SetVariableName(1001, EngineName("W"));
  EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
  EngineName name("KEEP");
  GetVariableName(0, name);
  GetVariableName(1001, name);
  EXPECT_EQ(name, EngineName("KEEP"));
  GetVariableName(3, name);
  EXPECT_EQ(name, EngineName("Y"));
  EXPECT_EQ(FindNameInSlots(EngineName("X"), VariableNameTable.base(), 1000), 2);
}

// A name written as text is looked up as it stands; a text too long for a name finds nothing,
// even where its first eight characters name a variable.
TEST_F(WorkspaceTest, VariableNamedTakesTheTextAsItStands) {
  SetVariableName(2, EngineName("X"));
  SetVariableName(3, EngineName("ABCDEFGH"));
  DataAreaShape.VariableCount = 2;
  const struct {
    const char* text;
    int slot;
  } cases[] = {
      {"X", 2}, {"ABCDEFGH", 3}, {"ONE", 1}, {"", 0}, {"ABCDEFGHI", 0}, {" X", 0}, {"x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VariableNamed(c.text), c.slot) << '"' << c.text << '"';
}

TEST_F(WorkspaceTest, ScalarTableHoldsAtMost84UserScalars) {
  EXPECT_EQ(ScalarTable.name[1], EngineName("SSQRD"));
  EXPECT_EQ(ScalarTable.name[14], EngineName("EXITCODE"));
  EXPECT_EQ(ScalarTable.name[15], EngineName("F_STAT"));
  int err = 0;
  for (int i = 1; i <= 84; ++i) {
    SetScalarByName(EngineName("S" + std::to_string(i)), i, err);
    ASSERT_EQ(err, 0) << i;
  }
  EXPECT_EQ(ScalarTable.count, 99);
  SetScalarByName(EngineName("S85"), 85.0, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ScalarTable.count, 99);
  double v = -1;
  int notfound = 0;
  GetScalarByName(EngineName("S85"), v, notfound);
  EXPECT_EQ(notfound, 1);
  EXPECT_EQ(v, -1);
  // Setting an existing scalar still works when the table is full.
  SetScalarByName(EngineName("S7"), 70.0, err);
  EXPECT_EQ(err, 0);
  GetScalarByName(EngineName("S7"), v, notfound);
  EXPECT_EQ(v, 70.0);
  // Slot 100 is never found by name.
  GetScalarByName(EngineName("*Result*"), v, notfound);
  EXPECT_EQ(notfound, 1);
  // Removing a user scalar closes the gap; result scalars stay.
  EXPECT_EQ(DeleteScalar(EngineName("S1")), 0);
  EXPECT_EQ(ScalarTable.count, 98);
  EXPECT_EQ(FindScalar(EngineName("S2")), 16);
  EXPECT_EQ(DeleteScalar(EngineName("LOGL")), 1);
  EXPECT_EQ(DeleteScalar(EngineName("NONE")), 1);
}

// ---------------------------------------------------------------- matrices

std::vector<double> Seq(int n, double from) {
  std::vector<double> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<double> Read(const char* name) {
  std::vector<double> out(50000);
  int rows = 0, columns = 0, limit = 3;
  MoveNamedMatrix(EngineName(name), 0, out, rows, columns, limit);
  if (limit != 0) return {};
  out.resize(static_cast<std::size_t>(rows * columns));
  return out;
}

int StartOf(const char* name) {
  return MatrixTable.start[FindMatrix(EngineName(name))];
}

std::vector<int> ErrorCodes(const RecordingBridge& bridge) {
  std::vector<int> codes;
  for (const auto& line : bridge.output)
    if (line.style == kStyleError) codes.push_back(std::stoi(line.text.substr(7, 5)));
  return codes;
}

TEST_F(WorkspaceTest, FixedSlotsAndContiguousUserMatrices) {
  EXPECT_EQ(MatrixTable.name[1], EngineName("B"));
  EXPECT_EQ(MatrixTable.name[2], EngineName("VARB"));
  EXPECT_EQ(MatrixTable.name[3], EngineName("SIGMA"));
  EXPECT_EQ(GetMatrixWorkElement(0), 500000.0);
  StoreNamedMatrix(Seq(4, 1), EngineName("A"), 2, 2);
  StoreNamedMatrix(Seq(3, 10), EngineName("C"), 3, 1);
  StoreNamedMatrix(Seq(2, 20), EngineName("D"), 1, 2);
  EXPECT_EQ(MatrixTable.count, 7);
  EXPECT_EQ(StartOf("A"), 26652);  // after the 1 x 1 fourth slot at 26651
  EXPECT_EQ(StartOf("C"), 26656);
  EXPECT_EQ(StartOf("D"), 26659);
  // B and VARB are replaced in their fixed places; nothing else moves.
  StoreNamedMatrix(Seq(3, 100), EngineName("B"), 3, 1);
  StoreNamedMatrix(Seq(9, 200), EngineName("VARB"), 3, 3);
  EXPECT_EQ(StartOf("B"), 1);
  EXPECT_EQ(StartOf("VARB"), 151);
  EXPECT_EQ(StartOf("SIGMA"), 22651);
  EXPECT_EQ(StartOf("A"), 26652);
  EXPECT_EQ(Read("VARB"), Seq(9, 200));
  EXPECT_EQ(Read("A"), Seq(4, 1));
}

TEST_F(WorkspaceTest, ResizingAMiddleMatrixMovesTheLaterOnesIntact) {
  StoreNamedMatrix(Seq(4, 1), EngineName("A"), 2, 2);
  StoreNamedMatrix(Seq(3, 10), EngineName("C"), 3, 1);
  StoreNamedMatrix(Seq(2, 20), EngineName("D"), 1, 2);
  StoreNamedMatrix(Seq(9, 50), EngineName("A"), 3, 3);  // grows by 5
  EXPECT_EQ(StartOf("C"), 26656 + 5);
  EXPECT_EQ(StartOf("D"), 26659 + 5);
  EXPECT_EQ(Read("A"), Seq(9, 50));
  EXPECT_EQ(Read("C"), Seq(3, 10));
  EXPECT_EQ(Read("D"), Seq(2, 20));
  StoreNamedMatrix(Seq(1, 7), EngineName("A"), 1, 1);  // shrinks by 8
  EXPECT_EQ(StartOf("C"), 26653);
  EXPECT_EQ(StartOf("D"), 26656);
  EXPECT_EQ(Read("C"), Seq(3, 10));
  EXPECT_EQ(Read("D"), Seq(2, 20));
  EXPECT_EQ(MatrixTable.count, 7);
  // Deleting the middle matrix closes the gap.
  EXPECT_EQ(DeleteNamedMatrix(EngineName("C")), 0);
  EXPECT_EQ(MatrixTable.count, 6);
  EXPECT_EQ(StartOf("D"), 26653);
  EXPECT_EQ(Read("D"), Seq(2, 20));
  EXPECT_EQ(DeleteNamedMatrix(EngineName("VARB")), 1);
  EXPECT_TRUE(bridge_.output.empty());
}

TEST_F(WorkspaceTest, AHundredAndFirstMatrixGivesError153) {
  for (int i = 5; i <= 100; ++i)
    StoreNamedMatrix(Seq(1, i), EngineName("M" + std::to_string(i)), 1, 1);
  EXPECT_EQ(MatrixTable.count, 100);
  EXPECT_TRUE(bridge_.output.empty());
  int err = 0;
  StoreNamedMatrix(Seq(1, 0), EngineName("EXTRA"), 1, 1, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ErrorCodes(bridge_), std::vector<int>{153});
  EXPECT_EQ(MatrixTable.count, 100);
  // Replacing an existing matrix still works.
  StoreNamedMatrix(Seq(2, 9), EngineName("M100"), 2, 1, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Read("M100"), Seq(2, 9));
}

TEST_F(WorkspaceTest, NoRoomGives585Then233AndChangesNothing) {
  StoreNamedMatrix(Seq(4, 1), EngineName("A"), 2, 2);
  StoreNamedMatrix(Seq(3, 10), EngineName("C"), 3, 1);
  const MatrixTableRecord before = MatrixTable;
  const std::vector<double> big(500000, 1.0);
  int err = 0;
  StoreNamedMatrix(big, EngineName("BIG"), 1000, 500, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ErrorCodes(bridge_), (std::vector<int>{585, 233}));
  EXPECT_EQ(bridge_.OutputTexts()[0],
            "Error    585: Total cells=500000, Space=473342, Cells needed=500000");
  bridge_.Clear();
  StoreNamedMatrix(big, EngineName("A"), 1000, 500, err);  // growing an existing one
  EXPECT_EQ(ErrorCodes(bridge_), (std::vector<int>{585, 233}));
  EXPECT_EQ(MatrixTable.count, before.count);
  EXPECT_EQ(MatrixTable.rows[5], 2);
  EXPECT_EQ(Read("A"), Seq(4, 1));
  EXPECT_EQ(Read("C"), Seq(3, 10));
  // B may not spill into VARB's room.
  bridge_.Clear();
  StoreNamedMatrix(Seq(151, 1), EngineName("B"), 151, 1, err);
  EXPECT_EQ(ErrorCodes(bridge_), (std::vector<int>{585, 233}));
  EXPECT_EQ(MatrixTable.rows[1], 1);
}

TEST_F(WorkspaceTest, MalformedStoreRequestsAreRefusedWithoutReadingBeyondTheValues) {
  const MatrixTableRecord before = MatrixTable;
  int err = 0;
  StoreNamedMatrix(Seq(3, 1), EngineName("A"), 2, 2, err);  // 4 elements asked, 3 given
  EXPECT_EQ(err, 1);
  StoreNamedMatrix(Seq(1, 1), EngineName(""), 1, 1, err);
  StoreNamedMatrix(Seq(1, 1), EngineName("A"), 0, 1, err);
  EXPECT_EQ(ErrorCodes(bridge_), (std::vector<int>{498, 498, 498}));
  EXPECT_EQ(MatrixTable.count, before.count);
}

TEST_F(WorkspaceTest, MoveNamedMatrixCapacitiesAndSlots) {
  StoreNamedMatrix(Seq(200, 1), EngineName("LONG"), 200, 1);
  std::vector<double> target(50000, 0.0);
  int rows = 0, columns = 0, limit = 1;  // capacity 150
  MoveNamedMatrix(EngineName("LONG"), 0, target, rows, columns, limit);
  EXPECT_EQ(limit, 1);
  ASSERT_EQ(ErrorCodes(bridge_), std::vector<int>{585});
  EXPECT_EQ(bridge_.OutputTexts()[0], "Error    585: Matrix being moved is too large for target.");
  limit = 2;
  MoveNamedMatrix(EngineName("LONG"), 0, target, rows, columns, limit);
  EXPECT_EQ(limit, 0);
  EXPECT_EQ(rows, 200);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(target[199], 200.0);
  // By slot number; beyond the named and temporary slots nothing is moved, silently.
  bridge_.Clear();
  limit = 3;
  MoveNamedMatrix(EngineName(""), 5, target, rows, columns, limit);
  EXPECT_EQ(limit, 0);
  limit = 3;
  MoveNamedMatrix(EngineName(""), 6, target, rows, columns, limit);
  EXPECT_EQ(limit, 1);
  limit = 3;
  MoveNamedMatrix(EngineName("ABSENT"), 0, target, rows, columns, limit);
  EXPECT_EQ(limit, 1);
  EXPECT_TRUE(bridge_.output.empty());
  // A target array smaller than the capacity asked for is never overrun.
  std::vector<double> small(10);
  limit = 3;
  MoveNamedMatrix(EngineName("LONG"), 0, small, rows, columns, limit);
  EXPECT_EQ(limit, 1);
}

TEST_F(WorkspaceTest, MatrixNameSlotsAndWorkElements) {
  SetMatrixName(0, EngineName("X"));
  EXPECT_EQ(MatrixTable.name[1], EngineName("B"));
  SetMatrixName(4, EngineName("RES"));
  EngineName n;
  GetMatrixName(4, n);
  EXPECT_EQ(n, EngineName("RES"));
  SetMatrixWorkElement(3.5, 500000);
  EXPECT_EQ(GetMatrixWorkElement(500000), 3.5);
  SetMatrixWorkElement(1.0, 500001);  // ignored
  EXPECT_EQ(GetMatrixWorkElement(500001), 0.0);
}

TEST_F(WorkspaceTest, DataAreaHolderAccessors) {
  area_.SetCell(2, 5, 9.0);
  EXPECT_EQ(area_.GetCell(2, 5), 9.0);
  EXPECT_EQ(FetchDataCell(2, 5), 9.0);
  SampleFlags.fill(0);
  SampleFlags[2] = 1;  // row 31 is bit 0 of word 2
  EXPECT_TRUE(area_.IsInSample(31));
  EXPECT_FALSE(area_.IsInSample(30));
  EXPECT_EQ(area_.SetCellCount(899), 1);
  EXPECT_EQ(area_.SetCellCount(1800), 0);
  EXPECT_EQ(DataAreaShape.CellCount, 1800);
}

// The fill on the lanes: exactly the cells past the filled mark up to the last one asked
// for hold the fill value, whatever the lanes and however the slices fall on the large pages;
// the cells before keep their values and the memory after is not written.
TEST(DataAreaLanes, FillsExactlyTheCellsAskedForOnEveryLaneCount) {
  constexpr std::int64_t kCells = 3000000;  // 24 MB: a dozen large pages
  CDataArea area(kCells);
  struct Case {
    std::int64_t filled, last;
    int lanes;
  };
  for (const Case c : {Case{0, kCells, 5}, Case{12345, 2999999, 3}, Case{700001, 700002, 4},
                       Case{1, 262144 * 3 + 7, 8}, Case{10, 500000, 1}}) {
    SCOPED_TRACE(std::to_string(c.filled) + " to " + std::to_string(c.last) + " on " +
                 std::to_string(c.lanes));
    ReachDataCells(kCells);
    for (std::int64_t k = 1; k <= kCells; ++k) DataArea.cells[k] = static_cast<double>(k);
    DataArea.filled.store(c.filled);
    DataArea.fill = -5.0;
    WorkerPool pool(c.lanes);
    FillDataCellsOnLanes(c.last, pool);
    EXPECT_EQ(DataArea.filled.load(), c.last);
    std::int64_t wrong = 0;
    for (std::int64_t k = 1; k <= kCells; ++k) {
      const double expected = k > c.filled && k <= c.last ? -5.0 : static_cast<double>(k);
      if (DataArea.cells[k] != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    FillDataCellsOnLanes(c.filled, pool);  // nothing left to fill
    EXPECT_EQ(DataArea.filled.load(), c.last);
  }
  FillDataArea(-999.0);
}

// Rows written in place by lanes: only the cells of the rows asked for that lie past the
// filled mark get the fill value (the cells before the mark keep theirs, nothing outside
// the rows is written), the mark moves only when told, and rows running past the area are
// refused.
TEST(DataAreaLanes, RowsForALaneFillOnlyTheirCellsPastTheMark) {
  constexpr std::int64_t kCells = 1000;
  CDataArea area(kCells);
  DataAreaShape.ColumnsPerRow = 7;
  struct Case {
    std::int64_t filled;
    int first, last;
  };
  for (const Case c : {Case{0, 1, 3}, Case{10, 2, 5}, Case{40, 3, 4}, Case{5, 140, 142}}) {
    SCOPED_TRACE(std::to_string(c.filled) + ": rows " + std::to_string(c.first) + " to " +
                 std::to_string(c.last));
    ReachDataCells(kCells);
    for (std::int64_t k = 1; k <= kCells; ++k) DataArea.cells[k] = static_cast<double>(k);
    DataArea.filled.store(c.filled);
    DataArea.fill = -5.0;
    double* row = DataRowsToWriteOnLane(c.first, c.last);
    ASSERT_EQ(row, DataArea.cells + (c.first - 1) * 7);
    EXPECT_EQ(DataArea.filled.load(), c.filled);
    for (std::int64_t k = 1; k <= kCells; ++k) {
      const bool in_rows = k > (c.first - 1) * 7 && k <= c.last * 7;
      EXPECT_EQ(DataArea.cells[k], in_rows && k > c.filled ? -5.0 : static_cast<double>(k)) << k;
    }
    MarkDataCellsFilled(c.last * 7);
    EXPECT_EQ(DataArea.filled.load(), std::max<std::int64_t>(c.filled, c.last * 7));
  }
  EXPECT_EQ(DataRowsToWriteOnLane(142, 143), nullptr);  // row 143 ends at cell 1001
  MarkDataCellsFilled(kCells + 50);
  EXPECT_EQ(DataArea.filled.load(), kCells);
  DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow;
  FillDataArea(-999.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
