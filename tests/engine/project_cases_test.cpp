// SAVE and LOAD cases: the overflow scalars, the rows written, the deferred procedure blocks,
// the older layouts written by the independent writer, the missing-value code, the labels'
// sentinel, the fit of the data area, damaged files (every refused LOAD leaves every record
// as it was), a SAVE whose writes fail half way, and a save and a load in two runs of the
// batch runner.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/held_selection.h"
#include "platform/recio/units.h"
#include "tests/engine/json_value.h"
#include "tests/engine/project_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::BuildRichWorkspace;
using testing::Digest;
using testing::DigestDifferences;
using testing::JsonValue;
using testing::ProjectHarness;
using testing::ProjectOracle;
using testing::ReadBinaryFile;
using testing::WorkspaceDigest;
using testing::WriteBinaryFile;

// ---------------------------------------------------------------- reading a file's front

std::int32_t WordAt(const std::string& b, std::size_t at) {
  std::int32_t v = 0;
  // Copying the bytes allows any offset, aligned or not. The word is taken in the machine's own
  // byte order, and the caller must keep at + 4 within the file.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The records of a project file up to the start of its data rows, read by position the way
// the layout table gives them (a byte stream of the current layout with double matrices).
struct FileFront {
  int scalar_count = 0;
  // Start, rows and columns of each matrix, in slot order from index 0, so slot 5 is matrices[4].
  std::vector<std::array<int, 3>> matrices;
  std::vector<std::string> matrix_names;  // slots 3..100
  // The count word as written; a negative value means that the texts were put after the data.
  int procedure_count = 0;
  int library_count = 0;
  // Numbered from 1 in the engine and from 0 here, so word w is switches[w - 1].
  std::vector<std::int32_t> switches;
  std::vector<std::int32_t> header;
  // Byte offset of the first data row, which lets a test measure what follows.
  std::size_t rows_at = 0;
};

// Moves p from record to record. Lengths depend on counts read earlier, so no step can be skipped
// or reordered, and a slip in one shifts everything after it. It expects a complete file such as
// SAVE has just written, since the offsets are not checked against its size.
FileFront ReadFront(const std::string& b) {
  FileFront f;
  std::size_t p = 20;
  f.scalar_count = WordAt(b, p);
  // Sixteen bytes for each scalar after twelve fixed ones: 50 scalars move p by 812.
  p += 12 + 16 * static_cast<std::size_t>(f.scalar_count);
  // The matrix count stands negated in this layout.
  const int m = -WordAt(b, p);
  p += 4;
  for (int k = 0; k < m; ++k, p += 12)
    f.matrices.push_back({WordAt(b, p), WordAt(b, p + 4), WordAt(b, p + 8)});
  // The first three matrices are written one by one at their used size, eight bytes an element.
  for (int k = 0; k < 3; ++k)
    p += 8 * static_cast<std::size_t>(f.matrices[k][1] * f.matrices[k][2]);
  // From slot 4 on, the work area is one block that runs to the end of the last matrix. With slot
  // 4 at 26651 and a single element in slot 5 at 26652, that is 26652 + 1 - 26651 = 2 numbers.
  const std::int64_t rest = f.matrices[m - 1][0] +
                            static_cast<std::int64_t>(f.matrices[m - 1][1]) * f.matrices[m - 1][2] -
                            f.matrices[3][0];
  p += 8 * static_cast<std::size_t>(rest);
  // Names are present for the whole range of slots, used or not, so this part has a fixed length
  // of 98 times 8 bytes.
  for (int k = 3; k <= 100; ++k, p += 8) f.matrix_names.push_back(b.substr(p, 8));
  const int kind = WordAt(b, p);
  p += 4;
  // A kind of 0 stands alone. Otherwise the lengths follow from k: the last step covers k words
  // and a packed triangle, 7 + 28 = 35 words for k = 7.
  if (kind != 0) {
    const int k = WordAt(b, p + 4);
    p += 8 + 12 * static_cast<std::size_t>(k);
    p += 4 * static_cast<std::size_t>(k + k * (k + 1) / 2);
  }
  // Skips a table of 12-byte entries and the text behind it. The second word of an entry is where
  // its command ends, so the last one is the length of the text: ends of 9 and 14 move p by 24 +
  // 14 = 38 bytes.
  auto table = [&](int count) {
    int end = 0;
    for (int i = 0; i < count; ++i, p += 12) end = WordAt(b, p + 4);
    p += static_cast<std::size_t>(end);
  };
  f.procedure_count = WordAt(b, p);
  p += 4;
  if (f.procedure_count > 0) table(f.procedure_count);
  p += 7 * 8 + 7 * 4;
  f.library_count = WordAt(b, p);
  p += 4;
  // A negative count runs the loop zero times, which is right for procedures stored after the
  // data.
  for (int q = 0; q < f.library_count; ++q) {
    const int lines = WordAt(b, p);
    p += 12;
    table(lines);
    const int u = WordAt(b, p);
    p += 4 + 8 * static_cast<std::size_t>(u);
  }
  const int n = WordAt(b, p);
  p += 4;
  for (int j = 0; j < n; ++j) {
    // The third word says how many 4-byte members follow the entry's 12 bytes.
    const int z = WordAt(b, p + 8);
    p += 12 + 4 * static_cast<std::size_t>(z);
  }
  for (int w = 0; w < 220; ++w, p += 4) f.switches.push_back(WordAt(b, p));
  for (int w = 0; w < 7; ++w, p += 4) f.header.push_back(WordAt(b, p));
  const int v = f.header[3];
  p += 8 + 129 + 8 + 8 * static_cast<std::size_t>(v) + 4;
  // The flag words depend on the first header word by whole division: 5 gives 2 words and 40 gives
  // 3.
  p += 4 * static_cast<std::size_t>(f.header[0] / 30 + 2);
  f.rows_at = p;
  return f;
}

std::vector<std::string> Trimmed(std::vector<std::string> lines) {
  // For a line of blanks the search returns npos, and npos + 1 wraps to 0, so the whole line is
  // erased.
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

// Lists what a SAVE leaves in the directory, stray temporary files included. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, and callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A small data set of `rows` rows: X1 = row, X2 = row / 4, X3 = 10 - row.
void FillSmallDataSet(int rows, int variables = 3) {
  DataAreaShape.VariableCount = variables;
  // Position 1 of the name table belongs to ONE, so data variable j is named at j + 1.
  for (int j = 1; j <= variables; ++j)
    VariableNameTable[At(j + 1)] = EngineName("X" + std::to_string(j));
  // Variables past the third hold 100 * row + j, which makes a misplaced cell recognisable: row 10
  // of X300 is 1300.
  for (int r = 1; r <= rows; ++r)
    for (int j = 1; j <= variables; ++j)
      StoreDataCell(r, j, j == 1 ? r : j == 2 ? r / 4.0 : j == 3 ? 10.0 - r : r * 100.0 + j);
  // The row mark is one past the last row with data, so five rows give 6.
  DataAreaShape.DataRowMark = rows + 1;
  DataAreaShape.SampleCount = rows;
}

// ---------------------------------------------------------------- the project file's cases

TEST(ProjectCases, FiftyScalarsStayInTheScalarRecordsTheFiftyFirstTravelsAsAMatrix) {
  for (const int total : {50, 51}) {
    ProjectHarness h;
    FillSmallDataSet(4);
    // A fresh engine already has 15 scalars, so numbering from 16 makes the last name and the
    // final count agree.
    for (int k = 16; k <= total; ++k) {
      int err = 0;
      SetScalarByName(EngineName("Q" + std::to_string(k)), k * 1.5, err);
    }
    ASSERT_EQ(ScalarTable.count, total);
    h.Run("SAVE;FILE=" + h.Path("s") + "$");
    const FileFront f = ReadFront(ReadBinaryFile(h.Path("s.tpj")));
    EXPECT_EQ(f.scalar_count, 50);
    const bool overflow = total > 50;
    EXPECT_EQ(f.matrices.size(), overflow ? 5u : 4u) << total;
    if (overflow) {
      // The names begin with slot 3, so index 2 is slot 5, the first slot after the four standing
      // matrices.
      EXPECT_EQ(f.matrix_names[2], "scalars_");
      EXPECT_EQ(f.matrices[4][1], 1);  // one row
      EXPECT_EQ(f.matrices[4][2], 1);
      EXPECT_EQ(f.switches[kSwitchScalarCountWord - 1], 51);
      // The names of the overflow scalars lie in the switch block from byte 80, eight characters
      // each and filled up with blanks.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.switches.data()) + 80, 8), "Q51     ");
    }
    // The workspace keeps every scalar; a fresh engine gets them all back.
    EXPECT_EQ(ScalarTable.count, total);
    EXPECT_EQ(MatrixTable.count, 4);
    ProjectHarness fresh;
    fresh.Run("LOAD;FILE=" + h.Path("s.tpj") + "$");
    EXPECT_EQ(ScalarTable.count, total);
    EXPECT_EQ(ScalarTable.name[At(total)], EngineName("Q" + std::to_string(total)));
    EXPECT_EQ(ScalarTable.value[At(total)], total * 1.5);
    // The carrier matrix is gone after the load and the count word below is back to 0; neither may
    // show up in the user's workspace.
    EXPECT_EQ(MatrixTable.count, 4);
    EXPECT_EQ(ProjectSwitchBlock.word[At(kSwitchScalarCountWord)], 0);
  }
}

TEST(ProjectCases, OnlyRowsUpToTheLastRowWithDataAreWritten) {
  ProjectHarness h;
  FillSmallDataSet(5);
  // The rows are emptied while the row mark still says 6, so SAVE has to look at the cells to find
  // the last row worth writing.
  for (int r = 2; r <= 5; ++r)
    for (int j = 1; j <= 3; ++j) SetDataCellMissing(r, j);
  h.Run("SAVE;FILE=" + h.Path("one") + "$");
  const std::string bytes = ReadBinaryFile(h.Path("one.tpj"));
  const FileFront f = ReadFront(bytes);
  EXPECT_EQ(f.matrices[0][0], -1);               // slot 1's start is written as -1
  EXPECT_EQ(bytes.size() - f.rows_at, 3u * 8u);  // exactly one row of three doubles
  ProjectHarness fresh;
  fresh.Run("LOAD;FILE=" + h.Path("one.tpj") + "$");
  EXPECT_EQ(DataAreaShape.DataRowMark, 2);
  EXPECT_EQ(FetchDataCell(1, 3), 9.0);
  // The -1 in the file is a signal for LOAD; the slot's real start must be back in place
  // afterwards.
  EXPECT_EQ(MatrixTable.start[1], 1);
}

// A procedure text that ends after position 2,500 goes after the data, its count negated;
// without labels the sentinel row and an empty label header mark the end of the rows.
TEST(ProjectCases, LongProcedureTextsGoAfterTheData) {
  // The end position of the second command, whether rows have labels, and the count word SAVE
  // should write for the two commands.
  struct Case {
    int end;
    bool labels;
    int count_word;
  };
  for (const Case c : {Case{2500, false, 2}, Case{2501, false, -2}, Case{2501, true, -2}}) {
    ProjectHarness h;
    FillSmallDataSet(6);
    if (c.labels) {
      ObservationLabelTable.count = 6;
      ObservationLabelTable.label_switch = 1;
      for (int k = 1; k <= 6; ++k) ObservationLabelTable.SetLabel(k, "row" + std::to_string(k));
    }
    ProcedureBufferRecord& pb = ProcedureBuffer;
    // The first command is nine characters, end - 15 digits and a dollar sign, so it ends at end -
    // 5 and STOP$ fills the last five places. For 2500 that is 2,485 digits and a first end of
    // 2495.
    const std::string first =
        "CREATE;Y=" + std::string(static_cast<std::size_t>(c.end - 15), '1') + "$";
    // Overwrites as many characters as it inserts, which keeps the length of the buffer unchanged.
    pb.text.replace(0, first.size() + 5, first + "STOP$");
    pb.start[1] = 1;
    pb.end[1] = static_cast<int>(first.size());
    pb.line_number[1] = 10;
    pb.start[2] = pb.end[1] + 1;
    pb.end[2] = pb.end[1] + 5;
    pb.line_number[2] = 9999;
    pb.next_slot = 3;
    ASSERT_EQ(pb.end[2], c.end);
    ProcedureLibraryRecord& lib = ProcedureLibrary;
    // The library entry is given the same text and tables as the buffer, so both cross the limit
    // together and one case tests the two count words.
    lib.count = 1;
    ProcedureLibraryEntry& e = lib.procedure[1];
    e.name = EngineName("LONG");
    e.text = pb.text.substr(0, static_cast<std::size_t>(c.end));
    e.slots = 3;
    e.start = pb.start;
    e.end = pb.end;
    e.line_number = pb.line_number;
    e.parameter_count = 1;
    e.parameter[1] = EngineName("P");
    const Digest before = WorkspaceDigest(false);
    h.Run("SAVE;FILE=" + h.Path("p") + "$");
    const FileFront f = ReadFront(ReadBinaryFile(h.Path("p.tpj")));
    EXPECT_EQ(f.procedure_count, c.count_word) << c.end;
    EXPECT_EQ(f.library_count, c.count_word > 0 ? 1 : -1) << c.end;
    ProjectHarness fresh;
    fresh.Run("LOAD;FILE=" + h.Path("p.tpj") + "$");
    EXPECT_TRUE(fresh.Errors().empty()) << fresh.Dump();
    const std::vector<std::string> differ = DigestDifferences(
        before, WorkspaceDigest(false), {"procedure", "library", "data", "labels", "names"});
    EXPECT_TRUE(differ.empty()) << c.end << " " << ::testing::PrintToString(differ);
    // Six rows give 7: the sentinel row behind the data must not be counted as a row.
    EXPECT_EQ(DataAreaShape.DataRowMark, 7);
  }
}

TEST(ProjectCases, TheProjectsMissingValueCodeComesBackWithItsNote) {
  ProjectHarness h;
  FillSmallDataSet(3);
  int err = 0;
  SetScalarByName(EngineName("DFLTMSNG"), -99.0, err);
  SetDataCellMissing(2, 2);
  // An ordinary stored number equal to the code. It has to read as missing after the load, just
  // like the cell marked missing above.
  StoreDataCell(2, 3, -99.0);
  h.Run("SAVE;FILE=" + h.Path("m") + "$");
  ProjectHarness fresh;
  fresh.Run("LOAD;FILE=" + h.Path("m.tpj") + "$");
  EXPECT_EQ(MissingValueCode, -99.0);
  EXPECT_TRUE(fresh.Has("| NOTE! Default missing value has been changed from |")) << fresh.Dump();
  EXPECT_TRUE(IsMissingValue(FetchDataCell(2, 3)));
  // The cells the file does not fill hold the project's code.
  EXPECT_EQ(FetchDataCell(1, 4), -99.0);
  EXPECT_EQ(FetchDataCell(10, 1), -99.0);
}

// LOAD over a workspace whose every cell holds a value: the file's rows come back, a value
// beyond 1e18 bounded with the warning, and every other cell of the area (the rest of each
// row and every cell after the rows) holds the missing-value code.
TEST(ProjectCases, LoadLeavesNoCellOfTheWorkspaceBeforeIt) {
  ProjectHarness h(900 * 40);
  FillSmallDataSet(4);
  // The value goes straight into the row's storage, where index 2 is variable 2. It lies beyond
  // the bound of 1e18, and the load must keep its sign.
  DataRowCellsToWrite(3)[2] = -3e20;
  h.Run("SAVE;FILE=" + h.Path("c") + "$");
  // Sevens everywhere make any cell the load fails to reset stand out from the missing-value code.
  FillDataArea(7.0);
  h.bridge_.Clear();
  h.Run("LOAD;FILE=" + h.Path("c.tpj") + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Warning: Excessive data values bounded at (+/-)1.D18")) << h.Dump();
  const int width = DataAreaShape.ColumnsPerRow;
  ASSERT_EQ(width, 900);
  int wrong = 0;
  // Cells count from 1 along the rows. Cell 1802 is row 1801 / 900 + 1 = 3 and variable 1801 % 900
  // + 1 = 2, the one expected at -1e18.
  for (std::int64_t cell = 1; cell <= DataAreaShape.CellCount; ++cell) {
    const int r = static_cast<int>((cell - 1) / width) + 1;
    const int j = static_cast<int>((cell - 1) % width) + 1;
    double want = MissingValueCode;
    if (r <= 4 && j <= 3) want = r == 3 && j == 2 ? -1e18 : j == 1 ? r : j == 2 ? r / 4.0 : 10 - r;
    // Reports the first five differences and counts the rest, as a general failure would otherwise
    // print 36,000 lines.
    if (DataCellValue(cell) != want && ++wrong <= 5)
      ADD_FAILURE() << "row " << r << ", variable " << j << ": " << DataCellValue(cell);
  }
  EXPECT_EQ(wrong, 0);
}

// The two equations of a partial-observability hold (kind -2) come back whole: both counts,
// the outcome, the K1 + K2 variables, the correlation and the covariance of all parameters.
TEST(ProjectCases, TheTwoEquationHoldSurvivesSaveAndLoad) {
  ProjectHarness h;
  FillSmallDataSet(3);
  HeldSelectionEquationRecord held;
  held.kind = -2;
  held.first_word = 2;
  held.count = 1;
  held.selection_variable1 = held.selection_variable2 = 3;
  held.variable = {1, 2, 1};
  // Three coefficients and the correlation, so the packed covariance has 4 * 5 / 2 = 10 elements.
  // The values are multiples of 1/8, exact even in 4-byte reals, which permits comparison by
  // equality.
  held.coefficient = {0.5, -1.0, 0.25, 0.375};
  for (int i = 1; i <= 10; ++i) held.covariance.push_back(i * 0.125);
  held.variance = 0.375;
  HeldSelectionEquation = held;
  h.Run("SAVE;FILE=" + h.Path("po") + "$");
  // The record is global, so it is cleared before the load; otherwise the values checked could be
  // the ones set above.
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  ProjectHarness fresh;
  fresh.Run("LOAD;FILE=" + h.Path("po.tpj") + "$");
  ASSERT_TRUE(fresh.Errors().empty()) << fresh.Dump();
  const HeldSelectionEquationRecord& got = HeldSelectionEquation;
  EXPECT_EQ(got.kind, -2);
  EXPECT_EQ(got.first_word, 2);
  EXPECT_EQ(got.count, 1);
  EXPECT_EQ(got.selection_variable1, 3);
  EXPECT_EQ(got.selection_variable2, 3);
  EXPECT_EQ(got.variable, held.variable);
  EXPECT_EQ(got.coefficient, held.coefficient);
  EXPECT_EQ(got.covariance, held.covariance);
  EXPECT_EQ(got.variance, 0.375);
  // The first equation has two of the three variables and the second has one, so the split of the
  // joint list must survive as well.
  EXPECT_EQ(HeldHeaderCopy.first_count, 2);
  EXPECT_EQ(HeldHeaderCopy.second_count, 1);
  EXPECT_EQ(HeldHeaderCopy.variable, held.variable);
}

TEST(ProjectCases, LabelsAfterFortyRowsGiveDataRowMark41) {
  ProjectHarness h;
  FillSmallDataSet(40);
  ObservationLabelTable.count = 40;
  ObservationLabelTable.label_switch = 1;
  ObservationLabelTable.mode = 1;
  for (int k = 1; k <= 40; ++k) ObservationLabelTable.SetLabel(k, "obs" + std::to_string(k));
  h.Run("SAVE;FILE=" + h.Path("l") + "$");
  ProjectHarness fresh;
  fresh.Run("LOAD;FILE=" + h.Path("l.tpj") + "$");
  EXPECT_EQ(DataAreaShape.DataRowMark, 41);
  EXPECT_EQ(ObservationLabelTable.count, 40);
  EXPECT_EQ(ObservationLabelTable.Label(40), "obs40");
  EXPECT_EQ(FetchDataCell(40, 1), 40.0);
}

TEST(ProjectCases, ThreeHundredVariablesKeepTheRowWidth) {
  ProjectHarness h;
  FillSmallDataSet(10, 300);
  h.Run("SAVE;FILE=" + h.Path("w") + "$");
  ProjectHarness fresh;
  fresh.Run("LOAD;FILE=" + h.Path("w.tpj") + "$");
  EXPECT_TRUE(fresh.Errors().empty()) << fresh.Dump();
  // A third of the row is in use, and the row must still come back 900 columns wide.
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);
  EXPECT_EQ(DataAreaShape.VariableCount, 300);
  EXPECT_EQ(FetchDataCell(10, 300), 1300.0);
  EXPECT_EQ(VariableNameTable[301], EngineName("X300"));
}

// Rows that fit the cells at a narrower width are laid out afresh (and widened again once
// the rows are known); a data set that fits at no width shows the box and resets.
TEST(ProjectCases, TheDataAreaIsReshapedWhereTheRowsFitAndResetWhereTheyDoNot) {
  ProjectHarness h;
  // At 900 columns the 50,000 cells below hold 55 rows, short of the 2,000 the load asks for, but
  // they do hold 2,000 rows of 23 columns. Once the 32 real rows are known, the full width fits
  // again.
  FillSmallDataSet(32, 13);
  const Digest before = WorkspaceDigest(false);
  h.Run("SAVE;FILE=" + h.Path("d") + "$");
  {
    ProjectHarness narrow(50000);  // R = 2000 rows x 23 columns = 46,000 cells
    narrow.Run("LOAD;FILE=" + h.Path("d.tpj") + "$");
    EXPECT_TRUE(narrow.Errors().empty()) << narrow.Dump();
    EXPECT_TRUE(narrow.Has("Configuring data area ...")) << narrow.Dump();
    EXPECT_TRUE(narrow.Has("Session restored.")) << narrow.Dump();
    EXPECT_TRUE(DigestDifferences(before, WorkspaceDigest(false), {"data", "names"}).empty());
    EXPECT_EQ(DataAreaShape.CellCount, 50000);
    EXPECT_EQ(DataAreaShape.ColumnsPerRow, 900);
  }
  ProjectHarness small(1000);
  small.Run("LOAD;FILE=" + h.Path("d.tpj") + "$");
  const std::vector<std::string> box = {
      "+===========================================================+",
      "|The data set in this project file will not fit in your     |",
      "|data area (number of cells for data) as currently defined  |",
      "|for TARBEK/VOSKAR. Your current setting is     1000 cells. |",
      "|The data set has    2000 rows and  23 columns (+workspace).|",
      "|This is a system setting that you must adjust before it is |",
      "|possible to continue.  To do so, do the following steps:   |",
      "|The Tools dialog box is in the desktop menu at the top     |",
      "|left of your screen. It is the third to rightmost item.    |",
      "|1. Go to Tools:Options/Projects tab and change the default |",
      "|   memory allocation from     1000 to    46000 or higher.  |",
      "|2. Exit TARBEK again, so that it can install the new       |",
      "|   system setting for the data area                        |",
      "|3. Restart TARBEK. You can now reload this project file.   |",
      "+===========================================================+"};
  const std::vector<std::string> lines = small.Lines();
  // The search is for the second line because the border above it also closes the box. One line
  // back from the match is the top border, and at - 1 to at + 14 spans the 15 lines.
  auto at = std::find(lines.begin(), lines.end(), box[1]);
  ASSERT_NE(at, lines.end()) << small.Dump();
  EXPECT_EQ(std::vector<std::string>(at - 1, at + 14), box);
  // A data set that does not fit is announced by the box and a message window, not through the
  // error list.
  EXPECT_TRUE(small.Errors().empty()) << small.Dump();
  EXPECT_EQ(small.bridge_.info_boxes,
            std::vector<std::string>{"You must adjust data area to proceed. See Window:Output."});
  EXPECT_EQ(DataAreaShape.VariableCount, 0);
  EXPECT_EQ(DataAreaShape.CellCount, 1000);
}

TEST(ProjectCases, ARowBeginningWithTheLabelMarkerIsRefusedBySave) {
  ProjectHarness h;
  FillSmallDataSet(5);
  // A first cell equal to the marker would be taken for the end of the rows on LOAD, so SAVE must
  // turn the data set down.
  StoreDataCell(3, 1, -98765432.1);
  h.Run("SAVE;FILE=" + h.Path("x") + "$");
  const std::vector<std::string> errors = Trimmed(h.Errors());
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "Error    709: SAVE: row       3 of X1       holds the label marker.");
  // The refusal must leave neither a project nor a temporary file behind.
  EXPECT_FALSE(recio::FileExists(h.Path("x.tpj")));
  EXPECT_TRUE(FilesIn(h.dir()).empty());
}

// Both tag sets travel as the rows of "OBS_TAGS", their variables' names without brackets.
TEST(ProjectCases, BothTagSetsTravelAsTheirHiddenMatrix) {
  ProjectHarness h;
  FillSmallDataSet(3);
  ObservationTagTableRecord& tags = ObservationTagTable;
  tags.set[1].name = EngineName("[REGION]");
  tags.set[2].name = EngineName("[SIZE]");
  tags.second_set_switch = 1;
  tags.count = 3;
  const char* first[] = {"NORTH", "SOUTH", "NORTH"};
  const char* second[] = {"SMALL", "none", "BIG_ONE"};
  for (int i = 1; i <= 3; ++i) {
    tags.set[1].tag[At(i)] = EngineName(first[i - 1]);
    tags.set[2].tag[At(i)] = EngineName(second[i - 1]);
  }
  // Argument 0 packs the tags into the hidden matrix; argument 1, further down, unpacks them and
  // removes it.
  PackObservationTagsMatrix(0);
  const int slot = FindMatrix(EngineName("OBS_TAGS"));
  ASSERT_NE(slot, 0);
  // One row for each tag set, and one column for each of the three tags plus one for the
  // variable's name. The names come after the tags, so element start + 3 is the first set's name.
  EXPECT_EQ(MatrixTable.rows[At(slot)], 2);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 4);
  EXPECT_EQ(UnpackNumberToName(GetMatrixWorkElement(MatrixTable.start[At(slot)] + 3)),
            EngineName("REGION"));
  // Count and first name are wiped so that the checks after unpacking show they came from the
  // matrix.
  tags.count = 0;
  tags.set[1].name = EngineName();
  PackObservationTagsMatrix(1);
  EXPECT_EQ(FindMatrix(EngineName("OBS_TAGS")), 0);
  EXPECT_EQ(tags.count, 3);
  EXPECT_EQ(tags.second_set_switch, 1);
  EXPECT_EQ(tags.set[1].name, EngineName("[REGION]"));
  EXPECT_EQ(tags.set[2].name, EngineName("[SIZE]"));
  EXPECT_EQ(tags.set[1].tag[3], EngineName("NORTH"));
  EXPECT_EQ(tags.set[2].tag[3], EngineName("BIG_ONE"));
  // Packing keeps the alphabet of names: lower-case letters come back as blanks.
  EXPECT_EQ(tags.set[2].tag[2], EngineName(""));
}

// ---------------------------------------------------------------- older layouts

TEST(ProjectCases, TheOlderLayoutLoadsWithFStatAndItsMatricesRelaid) {
  ProjectHarness h;
  // What the project has none of does not stay behind from the workspace before it.
  PanelDefinition.defined = 1;
  PanelDefinition.group_variable = 2;
  DefinitionTable.count = 1;
  ObservationTagTable.count = 3;
  h.Run("DATA$\nA codebook line\nENDDATA\n");
  ASSERT_EQ(Codebook.count, 1);
  h.Run("LOAD;FILE=" + ProjectOracle("old_layout.tpj") + "$");
  EXPECT_EQ(PanelDefinition.defined, 0);
  EXPECT_EQ(PanelDefinition.group_variable, 0);
  EXPECT_EQ(DefinitionTable.count, 0);
  EXPECT_EQ(ObservationTagTable.count, 0);
  EXPECT_EQ(Codebook.count, 0);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // 14 result scalars gain F_STAT = (0.5 / 2) / (0.5 / 97); the later scalars move up.
  EXPECT_EQ(ScalarTable.count, 17);
  EXPECT_EQ(ScalarTable.name[15], EngineName("F_STAT"));
  EXPECT_EQ(ScalarTable.value[15], 48.5);
  EXPECT_EQ(ScalarTable.name[16], EngineName("MYSCAL"));
  EXPECT_EQ(ScalarTable.value[16], 7.25);
  EXPECT_EQ(ScalarTable.name[17], EngineName("OTHER"));
  // The 100 x 100 layout's matrices at the fixed starts, slots 5 and 6 after slot 4.
  const std::vector<std::array<int, 3>> expected = {{1, 2, 1},     {151, 2, 2},   {22651, 1, 1},
                                                    {26651, 1, 1}, {26652, 2, 2}, {26656, 1, 3}};
  // Slot 5 begins right behind the single element of slot 4, at 26651 + 1 = 26652, and slot 6
  // behind the four elements of slot 5, at 26656.
  ASSERT_EQ(MatrixTable.count, 6);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(MatrixTable.start[At(k)], expected[k - 1][0]) << k;
    EXPECT_EQ(MatrixTable.rows[At(k)], expected[k - 1][1]) << k;
    EXPECT_EQ(MatrixTable.columns[At(k)], expected[k - 1][2]) << k;
  }
  EXPECT_EQ(MatrixTable.name[5], EngineName("MYMAT"));
  EXPECT_EQ(MatrixTable.name[6], EngineName("VEC"));
  const std::vector<std::pair<int, double>> values = {
      {1, 1.5},     {2, -0.5},    {151, 4.0},   {154, 9.0},   {22651, 0.25},
      {26651, 8.0}, {26652, 1.0}, {26655, 4.0}, {26656, 0.5}, {26658, 0.125}};
  for (const auto& [i, x] : values) EXPECT_EQ(GetMatrixWorkElement(i), x) << i;
  // The held equation without its covariance record; rows of 4-byte reals; the labels.
  EXPECT_EQ(HeldSelectionEquation.kind, 99);
  EXPECT_EQ(HeldSelectionEquation.variable, (std::vector<int>{1, 3}));
  // Without a covariance record the triangle for two variables, 2 * 3 / 2 = 3 elements, is filled
  // with zeros.
  EXPECT_EQ(HeldSelectionEquation.covariance, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(DataAreaShape.DataRowMark, 5);
  // The fractions in these cells are exact in 4-byte reals, so equality holds after widening to
  // double.
  EXPECT_EQ(FetchDataCell(3, 3), 300.75);
  EXPECT_EQ(FetchDataCell(4, 2), 13.5);
  EXPECT_EQ(ObservationLabelTable.Label(3), "Trondheim");
  EXPECT_EQ(NamelistTable.count, 1);
  EXPECT_EQ(NamelistTable.name[1], EngineName("XS"));
}

TEST(ProjectCases, TheEarlierRecordStructuredLayoutLoads) {
  ProjectHarness h;
  h.Run("LOAD;FILE=" + ProjectOracle("session.tpj") + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(ScalarTable.count, 16);
  EXPECT_EQ(ScalarTable.name[16], EngineName("ALPHA"));
  EXPECT_EQ(ScalarTable.value[16], 0.625);
  ASSERT_EQ(MatrixTable.count, 5);
  EXPECT_EQ(MatrixTable.name[5], EngineName("MYMAT"));
  const std::vector<std::pair<int, double>> values = {{1, 2.5},     {2, -1.0},    {152, 0.5},
                                                      {22651, 3.0}, {26652, 1.0}, {26655, 4.0}};
  for (const auto& [i, x] : values) EXPECT_EQ(GetMatrixWorkElement(i), x) << i;
  EXPECT_EQ(HeldSelectionEquation.kind, 2);
  EXPECT_EQ(HeldSelectionEquation.coefficient, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(NamelistTable.count, 1);
  EXPECT_EQ(NamelistTable.member[1][2], 3);
  // The next free slot is 3, so two commands were restored.
  EXPECT_EQ(ProcedureBuffer.next_slot, 3);
  EXPECT_EQ(ProcedureBuffer.Command(1), "CREATE;Z=X+1$");
  EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
  EXPECT_EQ(VariableNameTable[3], EngineName("Z"));
  EXPECT_EQ(DataAreaShape.DataRowMark, 4);
  EXPECT_EQ(FetchDataCell(3, 2), 6.25);
}

TEST(ProjectCases, FilesWithoutAProjectAreReported) {
  ProjectHarness h;
  WriteBinaryFile(h.Path("empty.tpj"), "");
  // The length is passed explicitly because a zero byte inside the literal would otherwise end the
  // string.
  WriteBinaryFile(h.Path("dos.tpj"), std::string("\x4b\x00\x20\x00\x07\x00\x00\x01\x02", 9));
  // Both loads go through one Run, so the errors of the empty file come first in the list.
  h.Run("LOAD;FILE=" + h.Path("empty.tpj") + "$\nLOAD;FILE=" + h.Path("dos.tpj") + "$");
  const std::vector<std::string> errors = Trimmed(h.Errors());
  ASSERT_GE(errors.size(), 2u) << h.Dump();
  EXPECT_EQ(errors[0], "Error    382: An end of file error has occurred reloading from the file.");
  EXPECT_TRUE(h.Has("Loading project from a SAVE file made by a PC/DOS version")) << h.Dump();
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "Error    282: LOAD command. Problem with file OPEN or READ.   Restarting."),
            errors.end());
}

// ---------------------------------------------------------------- damaged files

// A refused LOAD changes nothing: every record, every cell and every flag word as before.
std::size_t WorkspaceHash() {
  std::string all;
  // Digest text, cell bytes and sample flags are joined into one string. The hash is compared
  // within the same process, so it needs no fixed value.
  for (const auto& [key, text] : WorkspaceDigest(false)) all += key + text;
  for (std::int64_t c = 1; c <= DataAreaShape.CellCount; ++c) {
    // The raw bytes are taken, so that even a change of sign on a zero counts as a difference.
    const double v = DataCellValue(c);
    all.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  all.append(reinterpret_cast<const char*>(SampleFlags.begin()),
             kSampleFlagWords * sizeof(std::int32_t));
  return std::hash<std::string>{}(all);
}

TEST(ProjectCases, DamagedFilesAreRefusedAndChangeNothing) {
  ProjectHarness h(900 * 40);
  BuildRichWorkspace(h);  // a workspace of its own, to be kept through every refusal
  h.Run("SAVE;FILE=" + h.Path("mine") + "$");
  const std::string good = ReadBinaryFile(ProjectOracle("reloaded.tpj"));
  // The map gives the byte offsets of record boundaries and of named count words in the good file.
  const JsonValue map = JsonValue::ReadFile(ProjectOracle("damage_map.json"));
  const std::size_t before = WorkspaceHash();
  const int rows_at = map["marks"]["rows_start"].integer();
  const int sentinel_at = map["marks"]["sentinel"].integer();
  // The length of a row is derived from the variable count in the good file itself, eight bytes a
  // value.
  const int row_bytes =
      8 * WordAt(good, static_cast<std::size_t>(map["marks"]["variable_count"].integer()));
  // Loads damaged bytes over the kept workspace and requires one of the agreed error codes and an
  // unchanged hash. The assertion inside leaves just this call, so later damages are still tried.
  auto expect_refused = [&](const std::string& bytes, const std::string& what, bool may_be_287) {
    const std::string path = h.Path("bad.tpj");
    WriteBinaryFile(path, bytes);
    h.bridge_.Clear();
    h.Run("LOAD;FILE=" + path + "$");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << what;
    // Type and number of a message fill its first 12 characters, with the number set to the right.
    const std::string code = errors[0].substr(0, 12);
    EXPECT_TRUE(code == "Error    382" || code == "Error    710" ||
                (may_be_287 && code == "Error    287"))
        << what << ": " << errors[0];
    EXPECT_EQ(WorkspaceHash(), before) << what;
  };
  // Cut short at every record boundary and inside every record; a cut between two data rows
  // leaves a shorter data set, which loads.
  std::vector<int> cuts;
  for (std::size_t i = 0; i < map["boundaries"].size(); ++i) {
    const int b = map["boundaries"][i].integer();
    // Each boundary is tried exactly and one, three and five bytes on, which cuts into length
    // words and values.
    for (int d : {0, 1, 3, 5}) cuts.push_back(b + d);
  }
  // The step is odd, so these cuts fall on every alignment within an 8-byte value.
  for (int at = 0; at < static_cast<int>(good.size()); at += 41) cuts.push_back(at);
  for (int at : cuts) {
    if (at >= static_cast<int>(good.size())) continue;
    // A cut exactly between rows is a valid shorter data set, so expecting a refusal there would
    // be wrong.
    if (at >= rows_at && at <= sentinel_at && (at - rows_at) % row_bytes == 0) continue;
    expect_refused(good.substr(0, static_cast<std::size_t>(at)), "cut at " + std::to_string(at),
                   false);
  }
  // Every count -1, 0 and huge, and a matrix start beyond the work area.
  const std::vector<std::string> counts = {
      "scalar_count",    "matrix_count",  "matrix_rows_5",     "held_count",
      "procedure_count", "library_count", "library_lines",     "library_parameters",
      "namelist_count",  "namelist_size", "row_count",         "variable_count",
      "flag_count",      "label_count",   "group_label_count", "matrix_start_5"};
  for (const std::string& name : counts) {
    ASSERT_TRUE(map["marks"].has(name)) << name;
    const std::size_t at = static_cast<std::size_t>(map["marks"][name].integer());
    for (std::int32_t value : {-1, 0, 0x7fffffff, 600000}) {
      // Writing the value already in place would leave the file undamaged, and it would load.
      if (value == WordAt(good, at)) continue;
      std::string bad = good;
      std::memcpy(bad.data() + at, &value, 4);
      // Other counts must give 382 or 710; a wrong variable count may also end in 287.
      expect_refused(bad, name + " = " + std::to_string(value), name == "variable_count");
    }
  }
  // The record-framed file cut short after its first record, and with a record too short.
  const std::string framed = ReadBinaryFile(ProjectOracle("reloaded_records.tpj"));
  // The last cut removes three bytes, so it ends inside the length word that closes the final
  // record.
  for (std::size_t at : {std::size_t{12}, framed.size() / 2, framed.size() - 3})
    expect_refused(framed.substr(0, at), "framed file cut at " + std::to_string(at), false);
  std::string short_record = framed;
  const std::int32_t three = 3;
  std::memcpy(short_record.data() + 12, &three, 4);  // the shape record: 3 bytes for 16
  // A record has its length before and after its data. Both are set to 3, so the frame is
  // consistent and the load has to notice that the content is too short.
  std::memcpy(short_record.data() + 12 + 4 + 3, &three, 4);
  // The shortened record takes 4 + 3 + 4 = 11 bytes in place of 4 + 16 + 4 = 24, and the file
  // resumes at 12 + 24 with the record that follows.
  expect_refused(short_record.substr(0, 12 + 4 + 3 + 4) + framed.substr(12 + 24), "short record",
                 false);
}

// ---------------------------------------------------------------- a SAVE that fails

std::size_t fail_after = 0;
std::size_t bytes_written = 0;
// Lets writes through until fail_after bytes are out, then writes the part that fits and reports
// an error, like a disk that fills up. With a limit of 500 and 490 written, a call for 20 bytes
// writes 10 and fails.
int FailingWriter(int unit, const void* data, std::size_t n) {
  if (bytes_written + n > fail_after) {
    const std::size_t part = fail_after - bytes_written;
    recio::WriteBytes(unit, data, part);
    // The total never passes the limit, so the subtraction above cannot wrap, and a further write
    // that has data fails again.
    bytes_written = fail_after;
    return recio::kIoError;
  }
  bytes_written += n;
  return recio::WriteBytes(unit, data, n);
}

TEST(ProjectCases, ASaveWhoseWritesFailLeavesThePreviousProjectAsItWas) {
  ProjectHarness h;
  FillSmallDataSet(20);
  h.Run("SAVE;FILE=" + h.Path("keep") + "$");
  const std::string previous = ReadBinaryFile(h.Path("keep.tpj"));
  ASSERT_GT(previous.size(), 1000u);
  // The rich project must be longer than the largest limit below, 9,000 bytes, or that SAVE would
  // succeed.
  BuildRichWorkspace(h);  // a different workspace, whose SAVE fails
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{500}, std::size_t{2700},
                         std::size_t{2800}, std::size_t{6000}, std::size_t{9000}}) {
    fail_after = at;
    bytes_written = 0;
    ProjectFileWriter = &FailingWriter;
    h.bridge_.Clear();
    h.Run("SAVE;FILE=" + h.Path("keep") + "$");
    // The normal writer is restored before the first assertion, so that an early exit cannot leave
    // the failing one installed for later tests.
    ProjectFileWriter = nullptr;
    const std::vector<std::string> errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << at;
    EXPECT_TRUE(errors[0].substr(0, 12) == "Error    380" ||
                errors[0].substr(0, 12) == "Error    382")
        << errors[0];
    EXPECT_TRUE(h.Has("The project file is unchanged.")) << h.Dump();
    EXPECT_TRUE(ReadBinaryFile(h.Path("keep.tpj")) == previous) << at;
    EXPECT_EQ(FilesIn(h.dir()), std::vector<std::string>{"keep.tpj"}) << at;
  }
  // The workspace is untouched by the failures: a SAVE that succeeds replaces the project.
  h.Run("SAVE;FILE=" + h.Path("keep") + "$");
  EXPECT_FALSE(ReadBinaryFile(h.Path("keep.tpj")) == previous);
  EXPECT_EQ(FilesIn(h.dir()), std::vector<std::string>{"keep.tpj"});
}

// SAVE over a link replaces the link by the project file; the file the link named is left
// as it was.
TEST(ProjectCases, SaveOverALinkReplacesTheLinkNotTheFileItNames) {
  ProjectHarness h;
  FillSmallDataSet(4);
  h.Run("SAVE;FILE=" + h.Path("real") + "$");
  const std::string before = ReadBinaryFile(h.Path("real.tpj"));
  ASSERT_EQ(symlink(h.Path("real.tpj").c_str(), h.Path("link.tpj").c_str()), 0);
  // Changes the data so that the new project differs from the old one and a write through the link
  // would be seen.
  StoreDataCell(1, 1, 42.0);
  h.Run("SAVE;FILE=" + h.Path("link.tpj") + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  struct stat st {};
  // lstat describes the link itself; stat would follow it and report a regular file in either
  // case.
  ASSERT_EQ(lstat(h.Path("link.tpj").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(FilesIn(h.dir()), (std::vector<std::string>{"link.tpj", "real.tpj"}));
  EXPECT_TRUE(ReadBinaryFile(h.Path("real.tpj")) == before);
  ProjectHarness fresh;
  fresh.Run("LOAD;FILE=" + h.Path("link.tpj") + "$");
  EXPECT_EQ(FetchDataCell(1, 1), 42.0);
}

TEST(ProjectCases, AWriteProtectedProjectIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "the super-user may write any file";
  ProjectHarness h;
  FillSmallDataSet(4);
  h.Run("SAVE;FILE=" + h.Path("real") + "$");
  const std::string before = ReadBinaryFile(h.Path("real.tpj"));
  // The directory stays writable, so renaming a new file over the old one would still be possible.
  // The refusal has to come from the mode of the project file itself.
  chmod(h.Path("real.tpj").c_str(), 0444);
  StoreDataCell(1, 1, 42.0);
  h.bridge_.Clear();
  h.Run("SAVE;FILE=" + h.Path("real") + "$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors())[0].substr(0, 12), "Error     19");
  EXPECT_TRUE(ReadBinaryFile(h.Path("real.tpj")) == before);
}

// ---------------------------------------------------------------- two runs of the runner

std::string RunRunner(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string script = dir + "/" + name + ".tbk";
  WriteBinaryFile(script, text);
  const std::string out = dir + "/" + name + ".out";
  // The shell changes into the directory first, so relative names such as FILE=cars refer to it in
  // both runs. The paths stand in single quotes and must contain none themselves.
  const std::string cmd = "cd '" + dir + "' && SOURCE_DATE_EPOCH=0 TMPDIR='" + dir + "' '" +
                          TBK_RUN_PATH + "' '" + script + "' > '" + out + "' 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
  return ReadBinaryFile(out);
}

// Cuts out the coefficient table numbered which, counting from 0, from its heading to the line of
// significance stars. The result is empty when no heading is found.
std::string CoefficientTable(const std::string& output, int which) {
  std::size_t at = 0;
  for (int i = 0; i < which; ++i) at = output.find("LHS Var.|", at) + 1;
  const std::size_t start = output.find("LHS Var.|", at);
  const std::size_t end = output.find("***, **, *", start);
  return start == std::string::npos ? "" : output.substr(start, end - start);
}

TEST(ProjectCases, SavedInOneRunOfTheRunnerLoadedInAnother) {
  // mkdtemp writes the unique name into the array, so it must be modifiable and not a pointer to a
  // literal.
  char dir[] = "/tmp/tbkruns29XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string read =
      "READ;FILE=" + std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles/mtcars.csv$\n";
  const std::string first = RunRunner(dir, "save",
                                      read +
                                          "REJECT;am=0$\nREGRESS;Lhs=mpg;Rhs=one,wt,qsec$\n"
                                          "SAVE;FILE=cars$\n");
  const std::string second =
      RunRunner(dir, "load", "LOAD;FILE=cars.tpj$\nREGRESS;Lhs=mpg;Rhs=one,wt,qsec$\n");
  EXPECT_NE(second.find("Project file contained      32 observations."), std::string::npos)
      << second;
  const std::string before = CoefficientTable(first, 0);
  // Two runs without a table would compare equal as empty strings, so the first table must exist.
  ASSERT_FALSE(before.empty()) << first;
  EXPECT_EQ(CoefficientTable(second, 0), before) << second;
  // The file brings back 32 observations while the regression uses 13, so the rejected rows of the
  // first run travelled with the project.
  EXPECT_NE(second.find("No. of observations  =             13"), std::string::npos) << second;
  const std::string cmd = "rm -rf '" + std::string(dir) + "'";
  (void)std::system(cmd.c_str());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
