// ROWS and CELL: the reshaping of an empty data area (every cell, name, count and sample flag
// after ROWS), the errors that leave the data set as it was and let the run go on, and the
// dialogs answered by a scripted dialog module; with no module the commands end silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/rows_cell.h"
#include "res/dialogs.h"
#include "tests/datafiles/read_harness.h"
#include "tests/support/scripted_dialog.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;
using testing::ScriptedDialogModule;
using Button = ScriptedDialogModule::Button;

// Chosen so that the expected shapes follow by whole division: 900 columns leave 5,555 rows,
// 100,000 rows leave 50 columns and 6,000 rows leave 833. A change here changes the expected
// numbers in the tests below.
constexpr long long kCells = 5000000;

// Both verbs go to READ's handler, which has to tell them apart by CurrentCommandNumber; the
// procedure test below sets that number itself because it calls the handler directly.
void InstallRowsAndCell() {
  CommandDispatchTable.general[kVerbRows] = &ReadDataCommand;
  CommandDispatchTable.general[kVerbCell] = &ReadDataCommand;
}

// A data set of two variables in 4 rows.
void ReadSmallDataSet(ReadHarness& h) {
  // A failed ASSERT here leaves only this helper, not the calling test. The output of READ is
  // cleared at the end so that later checks see only what ROWS or CELL wrote.
  h.Run("READ" + std::string(";FILE=") + ReadHarness::Fixture("append_base.csv") + "$");
  ASSERT_EQ(DataAreaShape.VariableCount, 2);
  h.bridge.Clear();
}

// (DataCellValue's reading, copied in one piece: the area holds millions of cells.)
std::vector<double> WholeArea() {
  // Cells are numbered from 1, hence the + 1. Cells past the filled mark hold no stored value and
  // read as DataArea.fill, so the stored part is copied and the rest padded with fill up to
  // CellCount. The minimum keeps the copy within the area.
  const std::int64_t count = DataAreaShape.CellCount;
  const std::int64_t filled = std::min<std::int64_t>(DataArea.filled.load(), count);
  std::vector<double> cells;
  if (filled > 0) cells.assign(DataArea.cells + 1, DataArea.cells + 1 + filled);
  cells.resize(static_cast<std::size_t>(count), DataArea.fill);
  return cells;
}

// The state after ROWS;n$: no variables, every cell missing, the sample rows 1 to n.
void ExpectEmptyShape(int n, int columns) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  EXPECT_EQ(shape.ActiveRowCount, n);
  EXPECT_EQ(shape.RowCount, n);
  EXPECT_EQ(shape.ColumnsPerRow, columns);
  EXPECT_EQ(shape.VariableCount, 0);
  EXPECT_EQ(shape.SampleCount, n);
  EXPECT_EQ(shape.FullSampleSwitch, 1);
  // The mark stands one past the last row of data, so 1 means that no row holds any.
  EXPECT_EQ(shape.DataRowMark, 1);
  EXPECT_EQ(DrawnSampleList.SavedSampleCount, n);
  EXPECT_EQ(DrawnSampleList.SavedActiveRowCount, n);
  EXPECT_EQ(NamelistTable.count, 0);
  // Slot 1 keeps the name ONE even with no variables; every later slot must be blank.
  EXPECT_EQ(VariableNameTable[1].str(), "ONE");
  for (int k = 2; k <= kVariableNameSlots; ++k)
    ASSERT_EQ(VariableNameTable[static_cast<std::size_t>(k)].str(), "") << k;
  // For 100,000 rows of 50 columns this visits all 5,000,000 cells. ASSERT stops at the first
  // wrong one, where EXPECT could print millions of failures.
  for (std::int64_t cell = 1; cell <= shape.CellCount; ++cell)
    ASSERT_EQ(DataCellValue(cell), -999.0) << cell;
  for (int row : {1, 31, n}) EXPECT_TRUE(IsRowFlagged(row)) << row;
}

TEST(Rows, ShapesAnEmptyDataArea) {
  ReadHarness h(kCells);
  InstallRowsAndCell();
  ReadSmallDataSet(h);
  // Set by hand, so that the count of 0 expected afterwards shows that ROWS cleared it.
  NamelistTable.count = 1;
  h.Run("ROWS;100000$");
  EXPECT_TRUE(h.Errors().empty());
  const std::string line = "Data matrix will have   100000 rows and  50 columns.";
  EXPECT_TRUE(h.OutputHas(line));
  EXPECT_TRUE(h.TraceHas(line));
  ExpectEmptyShape(100000, 50);
}

TEST(Rows, ValueFromAScalar) {
  ReadHarness h(kCells);
  InstallRowsAndCell();
  int err = 0;
  // The value is given by name and has a fraction: 6000.4 becomes 6,000 rows, and 5,000,000 /
  // 6,000 = 833.3 gives 833 columns.
  SetScalarByName(EngineName("NROWS"), 6000.4, err);
  h.Run("ROWS;NROWS$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 6000);
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 833);
}

// Refused values leave the data set as it was, and the run goes on.
TEST(Rows, RefusedValuesChangeNothing) {
  struct Case {
    std::string command;
    // The expected error number, or -1 where the value is accepted.
    int code;
  };
  const std::vector<Case> cases = {
      {"ROWS;1000$", 20},      // below 5,000,000 / 900 = 5,555
      {"ROWS;5555$", -1},      // the smallest accepted
      {"ROWS;abc$", 334},      // unreadable
      {"ROWS;5000000$", 334},  // above 4,050,000
      {"ROWS;-3$", 20},
  };
  for (const Case& c : cases) {
    // A fresh harness and data set for each case, since the accepted value empties the area.
    ReadHarness h(kCells);
    InstallRowsAndCell();
    ReadSmallDataSet(h);
    const std::vector<double> before = WholeArea();
    // The TYPE command after ROWS shows that an error does not end the run.
    h.Run(c.command + "\nTYPE;after$");
    EXPECT_TRUE(h.OutputHas("after")) << c.command;
    if (c.code < 0) {
      EXPECT_TRUE(h.Errors().empty()) << c.command;
      EXPECT_EQ(DataAreaShape.VariableCount, 0) << c.command;
      continue;
    }
    ASSERT_EQ(h.Errors().size(), 1u) << c.command;
    EXPECT_TRUE(h.ErrorHas(c.code)) << c.command << ": " << h.Errors().front();
    // Compared inside EXPECT_TRUE so that a failure does not try to print two vectors of 5,000,000
    // numbers.
    EXPECT_TRUE(WholeArea() == before) << c.command;
    EXPECT_EQ(DataAreaShape.VariableCount, 2) << c.command;
    EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900) << c.command;
  }
  // The loop checks only the codes; here the full wording is compared. The bridge is cleared
  // between the two runs because front() would otherwise still give the first message.
  ReadHarness h(kCells);
  InstallRowsAndCell();
  h.Run("ROWS;1000$");
  EXPECT_EQ(h.Errors().front(),
            "Error     20: ROWS - The value is too small.  Just use SAMPLE;1-value $.");
  h.bridge.Clear();
  h.Run("ROWS;abc$");
  EXPECT_EQ(h.Errors().front(),
            "Error    334: ROWS;max$ The value given is unreadable, < 100, or too big.");
}

// More rows than cells would leave no column per row: refused.
TEST(Rows, MoreRowsThanCellsIsRefused) {
  // 1,000,000 rows is under the fixed limit of 4,050,000, so only the cell count can refuse it:
  // 900,000 / 1,000,000 is 0 columns. At 900,000 rows exactly one column is left, the smallest
  // shape accepted.
  ReadHarness h(900000);
  InstallRowsAndCell();
  h.Run("ROWS;1000000$");
  EXPECT_TRUE(h.ErrorHas(334));
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);
  h.bridge.Clear();
  h.Run("ROWS;900000$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 1);
}

TEST(Rows, NothingInsideARunningProcedure) {
  ReadHarness h(kCells);
  ReadSmallDataSet(h);
  ProcedureBuffer.current_command = 2;
  // The handler is called without the command loop, so the buffer holds only what follows the
  // verb. The value is one that ROWS accepts elsewhere, so the unchanged data set is due to the
  // running procedure.
  CommandBuffer.Assign("100000$");
  {
    // The verb number holds only within this block and is put back at its end.
    const RestoreOnExit verb(CurrentCommandNumber, kVerbRows);
    ReadDataCommand();
  }
  // This is global state, so it is set back before the test ends.
  ProcedureBuffer.current_command = 0;
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
  EXPECT_TRUE(h.bridge.output.empty());
}

// ---------------------------------------------------------------- the dialogs

TEST(RowsDialog, AnswersFromTheDialog) {
  struct Case {
    Button button;
    std::string typed;
    int code;  // 0: reshaped; -1: nothing happens
  };
  // Cancel comes with a valid number to show that the button decides. Blanks around a number are
  // accepted, an emptied field is unreadable, and 4050001 is one above the limit.
  const std::vector<Case> cases = {
      {Button::kCancel, "100000", -1}, {Button::kOk, "100000", 0}, {Button::kOk, " 100000 ", 0},
      {Button::kOk, "abc", 334},       {Button::kOk, "", 334},     {Button::kOk, "4050001", 334},
      {Button::kOk, "123456789", 334}, {Button::kOk, "1000", 20},
  };
  for (const Case& c : cases) {
    ReadHarness h(kCells);
    InstallRowsAndCell();
    ReadSmallDataSet(h);
    ScriptedDialogModule dialogs;
    dialogs.Answer(c.button, c.typed);
    const std::vector<double> before = WholeArea();
    // ROWS without a value is what opens the dialog.
    h.Run("ROWS$\nTYPE;after$");
    EXPECT_TRUE(h.OutputHas("after"));
    ASSERT_EQ(dialogs.shown, std::vector<int>{res::kDialogObservationCount});
    EXPECT_EQ(dialogs.released, 1);
    ASSERT_EQ(dialogs.set.size(), 1u);
    EXPECT_EQ(dialogs.set[0].first, res::kEditObservationCount);
    EXPECT_EQ(dialogs.set[0].second, "    5555");  // the rows of the default shape, (I8)
    if (c.code == 0) {
      EXPECT_TRUE(h.Errors().empty()) << c.typed;
      EXPECT_TRUE(h.OutputHas("Data matrix will have   100000 rows and  50 columns."));
      ExpectEmptyShape(100000, 50);
      continue;
    }
    if (c.code < 0)
      EXPECT_TRUE(h.Errors().empty()) << c.typed;
    else
      EXPECT_TRUE(h.ErrorHas(c.code)) << "'" << c.typed << "'";
    EXPECT_TRUE(WholeArea() == before) << c.typed;
    EXPECT_EQ(DataAreaShape.VariableCount, 2) << c.typed;
  }
}

TEST(CellDialog, ShowsTheCellCountAndChangesNothing) {
  struct Case {
    Button button;
    std::string typed;
    std::string line;  // empty: no line
  };
  const std::vector<Case> cases = {
      {Button::kOk, "3000000", "Dialog returned j =   3000000"},
      {Button::kOk, "", "Dialog returned j =   5000000"},  // the text as shown
      {Button::kCancel, "3000000", ""},
      {Button::kOk, "3e6", ""},  // not an integer: as Cancel
      {Button::kOk, "1234567890", ""},
  };
  for (const Case& c : cases) {
    ReadHarness h(kCells);
    InstallRowsAndCell();
    ReadSmallDataSet(h);
    ScriptedDialogModule dialogs;
    // An empty string in the table means that the user leaves the field alone, so the text shown,
    // 5000000, comes back. In the ROWS cases above an empty string is really typed.
    dialogs.Answer(c.button, c.typed.empty() ? std::nullopt : std::optional<std::string>(c.typed));
    const std::vector<double> before = WholeArea();
    h.Run("CELL$");
    ASSERT_EQ(dialogs.shown, std::vector<int>{res::kDialogDataAreaCells});
    EXPECT_EQ(dialogs.released, 1);
    ASSERT_EQ(dialogs.set.size(), 1u);
    // The cell count is right-justified in nine characters, one more than the row count in the
    // ROWS dialog.
    EXPECT_EQ(dialogs.set[0], std::make_pair(res::kEditDataAreaCells, std::string("  5000000")));
    std::vector<std::string> lines = h.bridge.OutputTexts();
    // With the two echoes removed, the list must equal the expected line or be empty, so an extra
    // message fails the case too.
    lines.erase(lines.begin());  // the echo of CELL$ ...
    lines.pop_back();            // ... and of the closing STOP
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
        << c.typed;
    EXPECT_TRUE(WholeArea() == before);
    // Holds even after an accepted 3000000: the number is reported but the area keeps its size.
    EXPECT_EQ(DataAreaShape.CellCount, kCells);
    EXPECT_EQ(DataAreaShape.VariableCount, 2);
  }
}

// Without a dialog module ROWS$ and CELL$ end without a word.
TEST(Dialogs, WithoutAModuleTheCommandsEndSilently) {
  ReadHarness h(kCells);
  InstallRowsAndCell();
  ReadSmallDataSet(h);
  const std::vector<double> before = WholeArea();
  h.Run("ROWS$\nCELL$\nTYPE;after$");
  // No ScriptedDialogModule is made in this test. The whole output is compared, so a single added
  // line from ROWS or CELL would fail it, and "after" shows that the run went on.
  EXPECT_EQ(
      h.bridge.OutputTexts(),
      (std::vector<std::string>{"|-> ROWS$", "|-> CELL$", "|-> TYPE;after$", "after", "|-> STOP"}));
  EXPECT_TRUE(WholeArea() == before);
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
