// APPEND and MERGE: files written by R appended and merged into data sets read by READ, cell
// for cell against the tables R built with rbind and rep (tests/oracle/datafiles/
// make_append_merge.R); the numbered errors, after which the data area is as before and the
// run has ended; and the placement routine that the worksheet readers store through.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/append_merge.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/transform/sample_command.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;

// The verbs of READ's routine and SAMPLE in the harness's dispatch table.
void InstallReadVerbs() {
  auto& g = CommandDispatchTable.general;
  g[kVerbAppend] = &ReadDataCommand;
  g[kVerbMerge] = &ReadDataCommand;
  g[kVerbSample] = &RunSampleCommand;
}

std::string FileOption(const std::string& fixture) {
  return ";FILE=" + ReadHarness::Fixture(fixture);
}

void ExpectCells(const std::vector<std::vector<double>>& expected) {
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      EXPECT_EQ(ReadHarness::Cell(static_cast<int>(r + 1), static_cast<int>(c + 1)), expected[r][c])
          << "row " << r + 1 << " column " << c + 1;
}

// Every cell of the data area.
// (DataCellValue's reading, copied in one piece: the area holds millions of cells.)
std::vector<double> WholeArea() {
  const std::int64_t count = DataAreaShape.CellCount;
  const std::int64_t filled = std::min<std::int64_t>(DataArea.filled.load(), count);
  std::vector<double> cells;
  if (filled > 0) cells.assign(DataArea.cells + 1, DataArea.cells + 1 + filled);
  cells.resize(static_cast<std::size_t>(count), DataArea.fill);
  return cells;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int j = 1; j <= DataAreaShape.VariableCount; ++j) names.push_back(ReadHarness::Name(j));
  return names;
}

// ---------------------------------------------------------------- APPEND

TEST(Append, MatchesNamesAddsVariablesAndKeepsTheSample) {
  ReadHarness h;
  InstallReadVerbs();
  // A stale value where the new variables will go: the rows they do not receive are missing.
  StoreDataCell(2, 3, 77.0);
  h.Run("READ" + FileOption("append_base.csv") + "$\nSAMPLE;2-3$\nAPPEND;NVAR=3;NOBS=3;NAMES=1" +
        FileOption("append_more.csv") + "$");
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Error    537: No match found for A       . Creating a new variable.");
  EXPECT_EQ(errors[1], "Error    537: No match found for C       . Creating a new variable.");
  EXPECT_EQ(Names(), (std::vector<std::string>{"BB", "D", "A", "C"}));
  ExpectCells(ReadHarness::Table("append_expected.txt"));
  EXPECT_EQ(DataAreaShape.DataRowMark, 8);
  EXPECT_EQ(DataAreaShape.CurrentRow, 8);
  EXPECT_TRUE(h.TraceHas(" 3 variables appended. Pointer is now at       8"));
  EXPECT_TRUE(h.TraceHas("Sample was not reset."));
  EXPECT_EQ(DataAreaShape.SampleCount, 2);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 0);
  for (int row = 1; row <= 8; ++row) EXPECT_EQ(IsRowFlagged(row), row == 2 || row == 3) << row;
}

TEST(Append, InvalidNewNameIsReplaced) {
  ReadHarness h;
  InstallReadVerbs();
  const std::string f = h.Write("more.csv", "2X,D\n1,2\n3,4\n");
  h.Run("READ" + FileOption("append_base.csv") + "$\nAPPEND;NVAR=2;NOBS=2;NAMES=1;FILE=" + f + "$");
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Error    537: No match found for 2X      . Creating a new variable.");
  EXPECT_EQ(errors[1], "Error    538: Warning: Name 2X       is invalid. Replaced with X3");
  EXPECT_EQ(Names(), (std::vector<std::string>{"BB", "D", "X3"}));
  EXPECT_EQ(ReadHarness::Cell(5, 2), 2.0);
  EXPECT_EQ(ReadHarness::Cell(6, 3), 3.0);
  EXPECT_EQ(ReadHarness::Cell(5, 1), -999.0);
}

TEST(Append, IntoAnEmptyDataSetIsRead) {
  ReadHarness h;
  InstallReadVerbs();
  h.Run("APPEND" + FileOption("append_more.csv") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "BB", "C"}));
  EXPECT_TRUE(h.TraceHas("SAMPLE set to observations 1 to       3"));
  EXPECT_EQ(DataAreaShape.SampleCount, 3);
  EXPECT_EQ(DataAreaShape.DataRowMark, 4);
  EXPECT_EQ(ReadHarness::Cell(3, 2), 7.125);
}

// Refused APPENDs leave every cell, name and count as they were, and end the run.
TEST(Append, ErrorsChangeNothingAndEndTheRun) {
  struct Case {
    std::string command;
    int code;
    long long cells = 90000;  // 100 rows of 900: 50 rows are left after the first READ
  };
  const std::string more = FileOption("append_more.csv");
  const std::vector<Case> cases = {
      {"APPEND;NVAR=3;NOBS=100;NAMES=1" + more + "$", 236},
      {"APPEND;NVAR=3;NOBS=75001;NAMES=1" + more + "$", 7, 2000000},  // 225,003 values
      {"APPEND;NVAR=3;NAMES=A,BB,C" + more + "$", 4},                 // no ;NOBS
      {"APPEND;NVAR=3;NOBS=3;NAMES=1;LABELS=1" + more + "$", 520},
      {"APPEND;NVAR=3;NOBS=3;NAMES=1;GROUP=2" + more + "$", 524},
  };
  for (const Case& c : cases) {
    ReadHarness h(c.cells);
    InstallReadVerbs();
    std::string base = "U,V\n";
    for (int r = 1; r <= 50; ++r) base += std::to_string(r) + "," + std::to_string(-r) + "\n";
    h.Run("READ;FILE=" + h.Write("base.csv", base) + "$");
    ASSERT_EQ(DataAreaShape.DataRowMark, 51);
    const std::vector<double> before = WholeArea();
    h.Run(c.command + "\nTYPE;not reached$\n");
    EXPECT_TRUE(h.ErrorHas(c.code)) << c.command;
    EXPECT_EQ(h.Errors().size(), 1u) << c.command << ": " << h.Errors().back();
    EXPECT_FALSE(h.OutputHas("not reached")) << c.command;
    EXPECT_TRUE(WholeArea() == before) << c.command;
    EXPECT_EQ(DataAreaShape.VariableCount, 2) << c.command;
    EXPECT_EQ(DataAreaShape.DataRowMark, 51) << c.command;
  }
}

TEST(Append, ErrorTexts) {
  ReadHarness h;
  InstallReadVerbs();
  h.Run("READ" + FileOption("append_base.csv") + "$\nAPPEND;NVAR=3;NOBS=3;NAMES=1;GROUP=2" +
        FileOption("append_more.csv") + "$");
  ASSERT_EQ(h.Errors().size(), 1u);
  EXPECT_EQ(h.Errors()[0], "Error    524: APPEND cannot be used to merge data sets.");
}

// New variables that do not all fit are refused before any is added.
TEST(Append, TooManyNewVariables) {
  ReadHarness h(9000);  // ROWS;3000$ leaves 3 columns per row
  InstallReadVerbs();
  CommandDispatchTable.general[kVerbRows] = &ReadDataCommand;
  h.Run("ROWS;3000$\nREAD" + FileOption("append_base.csv") + "$");
  ASSERT_EQ(DataAreaShape.ColumnsPerRow, 3);
  ASSERT_EQ(DataAreaShape.VariableCount, 2);
  const std::vector<double> before = WholeArea();
  h.bridge.Clear();
  h.Run("APPEND;NVAR=3;NOBS=3;NAMES=1" + FileOption("append_more.csv") + "$");
  EXPECT_TRUE(h.ErrorHas(237));
  EXPECT_EQ(h.Errors().back(),
            "Error    237: APPEND - Requires too many new variables to be added.");
  EXPECT_EQ(Names(), (std::vector<std::string>{"BB", "D"}));
  EXPECT_EQ(ReadHarness::Name(3), "");
  EXPECT_TRUE(WholeArea() == before);
  EXPECT_EQ(DataAreaShape.DataRowMark, 5);
}

// ---------------------------------------------------------------- MERGE

TEST(Merge, FixedGroupSize) {
  ReadHarness h;
  InstallReadVerbs();
  h.Run("READ" + FileOption("merge_fixed_base.csv") + "$\nMERGE;GROUP=3;NVAR=2;NOBS=4;NAMES=1" +
        FileOption("merge_fixed_records.csv") + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  EXPECT_EQ(Names(), (std::vector<std::string>{"V", "P", "Q"}));
  ExpectCells(ReadHarness::Table("merge_fixed_expected.txt"));
  EXPECT_EQ(ReadHarness::Cell(13, 2), -999.0);
  EXPECT_EQ(DataAreaShape.SampleCount, 12);
  EXPECT_EQ(DataAreaShape.DataRowMark, 13);
}

TEST(Merge, IdentifierAndCountForms) {
  for (const std::string group : {"GROUP(ID)=ID", "GROUP=CNT"}) {
    ReadHarness h;
    InstallReadVerbs();
    h.Run("READ" + FileOption("merge_ids.csv") + "$\nMERGE;" + group + ";NVAR=2;NOBS=3;NAMES=1" +
          FileOption("merge_records.csv") + "$");
    EXPECT_TRUE(h.Errors().empty()) << group << ": " << h.Errors().front();
    EXPECT_EQ(Names(), (std::vector<std::string>{"ID", "X", "CNT", "G", "H"})) << group;
    EXPECT_EQ(MergeGroupTables.count, 3);
    ExpectCells(ReadHarness::Table("merge_ids_expected.txt"));
  }
}

// The identifier form compares integer parts: 1.2 and 1.7 are one group, 2.1 and 2.6 the
// next, 3.3 and 3.9 the last (rounded values would make four groups).
TEST(Merge, IdentifierFormComparesIntegerParts) {
  ReadHarness h;
  InstallReadVerbs();
  const std::string ids = h.Write("ids.csv", "ID\n1.2\n1.7\n2.1\n2.6\n3.3\n3.9\n");
  const std::string records = h.Write("records.csv", "10\n20\n30\n");
  h.Run("READ;FILE=" + ids + "$\nMERGE;GROUP(ID)=ID;NVAR=1;NOBS=3;NAMES=G;FILE=" + records + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  EXPECT_EQ(MergeGroupTables.count, 3);
  ExpectCells({{1.2, 10}, {1.7, 10}, {2.1, 20}, {2.6, 20}, {3.3, 30}, {3.9, 30}});
}

// MERGE's refusals: the 524 and 523 texts, with nothing added and the run ended.
TEST(Merge, ErrorTexts) {
  struct Case {
    std::string base;  // fixture read first; empty: an empty data set
    std::string command;
    std::string error;
  };
  const std::string records = ";NVAR=2;NAMES=1" + FileOption("merge_records.csv");
  const std::vector<Case> cases = {
      {"merge_ids.csv", "MERGE;GROUP(ID)=ID;NOBS=2" + records,
       "Error    524: Reading only      2 obs into     3 groups."},
      {"merge_ids.csv", "MERGE;GROUP(ID)=ID;NOBS=4" + records,
       "Error    524: Reading     4 obs. There are only     3 groups"},
      {"merge_ids.csv", "MERGE;GROUP(ID)=ID" + FileOption("merge_records.csv"),
       "Error    524: You must specify NOBS to expand GROUPED data."},
      {"merge_ids.csv", "MERGE;NOBS=3" + records,
       "Error    523: MERGE command must provide a ;GROUP variable."},
      {"merge_ids.csv", "MERGE;GROUP=KEY;NOBS=3" + records,
       "Error    524: Did not find your GROUP variable: KEY"},
      {"merge_ids.csv", "MERGE;GROUP=4;NOBS=3" + records,
       "Error    524: Data set is not a multiple of group size"},
      {"merge_ids.csv", "MERGE;GROUP=X;NOBS=3" + records,
       "Error    524: Bad group counter= 0. Row=     1, group=     0"},
      // ID as a count: 5 rows from row 1, then 9 rows from row 6 of 6 would pass the data.
      {"merge_ids.csv", "MERGE;GROUP=ID;NOBS=3" + records,
       "Error    524: Bad group counter=-1. Row=     6, group=     1"},
      {"merge_ids.csv", "READ;GROUP=3;MATRIX=M;NVAR=2;NOBS=2" + FileOption("merge_records.csv"),
       "Error    523: Cannot merge files into a matrix"},
      {"merge_ids.csv", "MERGE;GROUP=3;BYVARIABLES;NOBS=2" + records,
       "Error    524: Cannot merge data arranged By Variables."},
      {"", "READ;GROUP=3;NOBS=2" + records,
       "Error    524: Cannot merge file, no variables exist yet."},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    InstallReadVerbs();
    if (!c.base.empty()) h.Run("READ" + FileOption(c.base) + "$");
    const int variables = DataAreaShape.VariableCount;
    h.bridge.Clear();
    h.Run(c.command + "$\nTYPE;not reached$\n");
    ASSERT_FALSE(h.Errors().empty()) << c.command;
    EXPECT_EQ(h.Errors().front(), c.error) << c.command;
    EXPECT_FALSE(h.OutputHas("not reached")) << c.command;
    EXPECT_EQ(DataAreaShape.VariableCount, variables) << c.command;
  }
}

TEST(Merge, CountsWalkTheirGroups) {
  ReadHarness h;
  InstallReadVerbs();
  // Counts 2, 0: the second group's count is below 1.
  const std::string f = h.Write("c.csv", "K\n2\n9\n0\n1\n");
  h.Run("READ;FILE=" + f + "$\nMERGE;GROUP=K;NVAR=2;NOBS=3" + FileOption("merge_records.csv") +
        ";NAMES=1$");
  ASSERT_EQ(h.Errors().size(), 1u);
  EXPECT_EQ(h.Errors()[0], "Error    524: Bad group counter= 0. Row=     3, group=     1");
}

// The count and identifier forms need the sample to be every row: a subsample is refused
// before anything is read, while the fixed size ignores the sample.
TEST(Merge, SubsampleIsRefusedForCountAndIdentifierForms) {
  for (const std::string group : {"GROUP(ID)=ID", "GROUP=CNT"}) {
    ReadHarness h;
    InstallReadVerbs();
    h.Run("READ" + FileOption("merge_ids.csv") + "$\nSAMPLE;1-5$");
    const std::vector<double> before = WholeArea();
    h.bridge.Clear();
    h.Run("MERGE;" + group + ";NVAR=2;NOBS=3;NAMES=1" + FileOption("merge_records.csv") + "$");
    ASSERT_EQ(h.Errors().size(), 1u) << group;
    EXPECT_EQ(h.Errors()[0], "Error    524: MERGE needs every row of data. Use SAMPLE;ALL$ first.");
    EXPECT_TRUE(WholeArea() == before);
    EXPECT_EQ(DataAreaShape.VariableCount, 3);
  }
  ReadHarness h;
  InstallReadVerbs();
  h.Run("READ" + FileOption("merge_fixed_base.csv") + "$\nSAMPLE;1-5$\nMERGE;GROUP=3;NVAR=2;" +
        "NOBS=4;NAMES=1" + FileOption("merge_fixed_records.csv") + "$");
  EXPECT_TRUE(h.Errors().empty());
  ExpectCells(ReadHarness::Table("merge_fixed_expected.txt"));
}

// More groups than the tables hold: refused, for the fixed size and the identifier form.
TEST(Merge, MoreThanTheGroupTablesHold) {
  for (const std::string group : {"GROUP=1", "GROUP(ID)=ID"}) {
    ReadHarness h;
    InstallReadVerbs();
    std::string data = "ID\n";
    for (int r = 1; r <= kMergeGroupLimit + 1; ++r) data += std::to_string(r) + "\n";
    h.Run("READ;FILE=" + h.Write("many.csv", data) + "$");
    ASSERT_EQ(DataAreaShape.DataRowMark, kMergeGroupLimit + 2);
    h.bridge.Clear();
    h.Run("MERGE;" + group + ";NVAR=1;NOBS=250001;NAMES=G;FILE=" + h.Write("g.csv", "1\n") + "$");
    ASSERT_EQ(h.Errors().size(), 1u) << group;
    EXPECT_EQ(h.Errors()[0], "Error    524: MERGE - more than 250,000 groups. Cannot merge.");
    EXPECT_EQ(DataAreaShape.VariableCount, 1);
  }
}

// ---------------------------------------------------------------- reader placement

// Where a worksheet reader's cells go, for each target of the request.
TEST(ReaderPlacement, EveryTarget) {
  ReadHarness h(9000);  // 10 rows of 900
  DataAreaShapeRecord& shape = DataAreaShape;
  shape.VariableCount = 2;
  shape.DataRowMark = 4;  // rows 1 to 3 hold data
  ReadRequestRecord rq;

  rq = ReadRequestRecord{};
  rq.variable_base = 2;
  EXPECT_TRUE(PlaceReaderCell(rq, 2, 1, 5.0));  // read mode: row 2, column 3
  EXPECT_EQ(ReadHarness::Cell(2, 3), 5.0);
  EXPECT_FALSE(PlaceReaderCell(rq, 11, 1, 1.0));   // past the rows
  EXPECT_FALSE(PlaceReaderCell(rq, 1, 899, 1.0));  // past the columns
  EXPECT_FALSE(PlaceReaderCell(rq, 0, 1, 1.0));

  rq.worksheet_append = 1;
  EXPECT_TRUE(PlaceReaderCell(rq, 1, 2, 6.0));  // below the data, by position
  EXPECT_EQ(ReadHarness::Cell(4, 2), 6.0);
  EXPECT_TRUE(PlaceReaderCell(rq, 7, 1, 7.0));
  EXPECT_EQ(ReadHarness::Cell(10, 1), 7.0);
  EXPECT_FALSE(PlaceReaderCell(rq, 8, 1, 1.0));
  PlaceReaderName(rq, 1, EngineName("FIRST"));
  PlaceReaderName(rq, 3, EngineName("THIRD"));  // no data column 3 to rename
  EXPECT_EQ(ReadHarness::Name(1), "FIRST");
  EXPECT_EQ(ReadHarness::Name(3), "");
  rq.rows_to_store = 7;
  FinishWorksheetAppend(rq);
  EXPECT_EQ(shape.DataRowMark, 11);
  EXPECT_EQ(shape.SampleCount, 10);
  EXPECT_EQ(shape.RowCount, 10);
  EXPECT_EQ(shape.FullSampleSwitch, 1);
  EXPECT_TRUE(h.TraceHas("SAMPLE set to observations 1 to      10"));

  rq = ReadRequestRecord{};
  rq.variable_base = 2;
  rq.group = -2;
  MergeGroupTables.count = 2;
  MergeGroupTables.rows.assign(2, 0);
  MergeGroupTables.start.assign(2, 0);
  MergeGroupTables.rows[1] = 2;
  MergeGroupTables.rows[2] = 3;
  MergeGroupTables.start[2] = 2;
  EXPECT_TRUE(PlaceReaderCell(rq, 2, 1, 8.0));  // rows 3 to 5
  for (int row = 1; row <= 6; ++row)
    EXPECT_EQ(ReadHarness::Cell(row, 3), row >= 3 && row <= 5 ? 8.0
                                         : row == 2           ? 5.0
                                                              : -999.0)
        << row;
  EXPECT_FALSE(PlaceReaderCell(rq, 3, 1, 1.0));
  PlaceReaderName(rq, 2, EngineName("GROUPED"));
  EXPECT_EQ(ReadHarness::Name(4), "GROUPED");

  rq = ReadRequestRecord{};
  rq.matrix_target = 1;
  rq.record_count = 2;
  rq.file_variable_count = 3;
  rq.names.assign(3, EngineName());
  rq.matrix_buffer.assign(6, -999.0);
  EXPECT_TRUE(PlaceReaderCell(rq, 2, 3, 9.0));
  EXPECT_EQ(rq.matrix_buffer[5], 9.0);
  EXPECT_FALSE(PlaceReaderCell(rq, 3, 1, 1.0));
  EXPECT_FALSE(PlaceReaderCell(rq, 1, 4, 1.0));
  PlaceReaderName(rq, 2, EngineName("M2"));
  EXPECT_EQ(rq.names[1].str(), "M2");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
