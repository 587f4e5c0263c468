// READ of Excel workbooks and Lotus worksheets: LibreOffice's BIFF8 conversions of the CSV
// fixtures read cell for cell as READ reads the CSV (names, labels from a text column, the
// short-stream container), the hand-built files of the published layouts (a WK1 range that
// starts at B3, BIFF4 and its RK values, LABEL and FORMULA cells, a workbook stream in
// scattered sectors) and each numbered failure; APPEND of a sheet below the rows held,
// ;BYVARIABLES, a matrix target and the recode pass (tests/oracle/datafiles/
// make_sheet_fixtures.R made the files).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/transform/sample_command.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;
using Grid = std::vector<std::vector<double>>;

std::string FileOption(const std::string& fixture) {
  return ";FILE=" + ReadHarness::Fixture(fixture);
}

Grid Cells(int rows, int columns, int first_column = 1) {
  Grid g(static_cast<std::size_t>(rows));
  for (int r = 1; r <= rows; ++r)
    for (int c = first_column; c < first_column + columns; ++c)
      g[static_cast<std::size_t>(r - 1)].push_back(ReadHarness::Cell(r, c));
  return g;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int j = 1; j <= DataAreaShape.VariableCount; ++j) names.push_back(ReadHarness::Name(j));
  return names;
}

std::vector<std::string> Labels() {
  std::vector<std::string> labels;
  for (int k = 1; k <= ObservationLabelTable.count; ++k)
    labels.emplace_back(ObservationLabelTable.Label(k));
  return labels;
}

struct DataSet {
  std::vector<std::string> names;
  Grid cells;
  std::vector<std::string> labels;
};

// The warning of READ for headings longer than a name, with its "as read -> as kept" lines.
std::vector<std::string> CutNames(const std::vector<std::string>& pairs) {
  std::vector<std::string> lines = {
      "Warning 1244: Names longer than 8 characters were cut: as read -> as kept"};
  for (const std::string& p : pairs) lines.push_back(std::string(14, ' ') + p);
  return lines;
}

// What READ makes of a file into an empty data set; the messages it gives are `messages`.
DataSet ReadInto(const std::string& command, const std::vector<std::string>& messages = {}) {
  ReadHarness h;
  h.Run(command);
  EXPECT_EQ(h.Errors(), messages) << command;
  return {Names(), Cells(DataAreaShape.SampleCount, DataAreaShape.VariableCount), Labels()};
}

const std::vector<std::string> kMtcarsNames = {"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                                               "QSEC", "VS",  "AM",   "GEAR", "CARB"};

// ---------------------------------------------------------------- LibreOffice's workbooks

TEST(XlsRead, MtcarsAsTheCsvReads) {
  const DataSet csv = ReadInto("READ" + FileOption("mtcars.csv") + "$");
  ReadHarness h;
  h.Run("READ" + FileOption("mtcars.xls") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), kMtcarsNames);
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  EXPECT_EQ(DataAreaShape.DataRowMark, 33);
  EXPECT_EQ(Cells(32, 11), csv.cells);
  EXPECT_EQ(Cells(32, 11), ReadHarness::Table("mtcars_values.txt"));
  EXPECT_TRUE(h.TraceHas("SAMPLE set to observations 1 to      32"));
  EXPECT_FALSE(h.TraceHas("missing values converted"));
  EXPECT_EQ(ReadHarness::Cell(33, 1), -999.0);  // the rest of the area was cleared
}

// An empty data area of fewer rows than the sheet is shaped to the sheet.
TEST(XlsRead, EmptyAreaIsShapedToTheSheet) {
  ReadHarness h(9000);  // 10 rows of 900
  h.Run("READ" + FileOption("mtcars.xls") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 32);
  EXPECT_EQ(DataAreaShape.ColumnsPerRow, 281);
  EXPECT_EQ(Cells(32, 11), ReadHarness::Table("mtcars_values.txt"));
}

TEST(XlsRead, LabelColumnGivesTheCarNames) {
  const DataSet csv = ReadInto("READ;LABELS=1" + FileOption("mtcars_rownames.csv") + "$");
  ASSERT_EQ(csv.labels.size(), 32u);
  ASSERT_EQ(csv.labels.front(), "Mazda RX4");
  for (const char* file : {"mtcars_rownames.xls", "mtcars_rownames.dif"}) {
    ReadHarness h;
    h.Run("READ;LABELS=1" + FileOption(file) + "$");
    EXPECT_TRUE(h.Errors().empty()) << file;
    EXPECT_EQ(Labels(), csv.labels) << file;
    EXPECT_EQ(Names(), kMtcarsNames) << file;  // the label column is gone
    EXPECT_EQ(Cells(32, 11), csv.cells) << file;
    EXPECT_EQ(ObservationLabelTable.mode, 1);
    EXPECT_EQ(ObservationLabelTable.label_switch, 1);
  }
}

// A label column of a sheet read into a data set that has variables is the sheet's own
// column j (the new column), not data column j.
TEST(XlsRead, LabelColumnBesideExistingVariables) {
  ReadHarness h;
  h.Run("READ" + FileOption("mtcars.csv") + "$\nREAD;LABELS=1" + FileOption("mtcars_rownames.xls") +
        "$");
  EXPECT_EQ(h.Errors().size(), 11u);  // the names in use, 535 each
  EXPECT_EQ(DataAreaShape.VariableCount, 22);
  EXPECT_EQ(ReadHarness::Name(1), "MPG");
  EXPECT_EQ(ReadHarness::Name(12), "X13");  // the sheet's MPG
  EXPECT_EQ(Cells(32, 11, 12), Cells(32, 11, 1));
  ASSERT_EQ(ObservationLabelTable.count, 32);
  EXPECT_EQ(ObservationLabelTable.Label(32), "Volvo 142E");
}

// A small workbook: its stream lies in the container's short sectors. Headings with blanks
// and "-" lose them; the NA text is missing and counted; the first column gives the labels.
TEST(XlsRead, ShortStreamHeadingsAndTexts) {
  ReadHarness h;
  h.Run("READ" + FileOption("survey.xls") + "$");
  EXPECT_EQ(h.Errors(), CutNames({"INCOMEINDOLLARS -> INCOMEIN"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"X1", "INCOMEIN", "MYVAR", "AGE"}));
  EXPECT_EQ(Cells(4, 3, 2),
            (Grid{{52000.5, 1.5, 34}, {61000, -2, 51}, {-999, 3.25, 29}, {38500.25, 0, 62}}));
  EXPECT_EQ(h.ConvertedCount(), 5);  // four country names and NA
  EXPECT_TRUE(h.TraceHas("5 missing values converted to"));

  const DataSet labelled = ReadInto("READ;LABELS=1" + FileOption("survey.xls") + "$",
                                    CutNames({"INCOMEINDOLLARS -> INCOMEIN"}));
  EXPECT_EQ(labelled.labels,
            (std::vector<std::string>{"Austria", "Belgium", "Czechia", "Denmark"}));
  EXPECT_EQ(labelled.names, (std::vector<std::string>{"INCOMEIN", "MYVAR", "AGE"}));
}

// ;RECODE turns the NA texts of a column into a number; the other cells stay.
TEST(XlsRead, RecodePassStoresTheRecodedTexts) {
  ReadHarness h;
  h.Run("READ;RECODE(INCOMEIN(NA=-1))" + FileOption("survey.xls") + "$");
  EXPECT_EQ(h.Errors(), CutNames({"INCOMEINDOLLARS -> INCOMEIN"}));
  EXPECT_EQ(ReadHarness::Cell(3, 2), -1.0);
  EXPECT_EQ(ReadHarness::Cell(2, 2), 61000.0);
}

// The second READ of a sheet into a data set that has variables adds columns; names in use
// become X and the column number.
TEST(XlsRead, SecondReadAddsColumns) {
  ReadHarness h;
  h.Run("READ" + FileOption("mtcars.xls") + "$\nREAD" + FileOption("mtcars.xls") + "$");
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 11u);
  EXPECT_EQ(errors[0], "Error    535: Warning: Name MPG      was in use. Replaced with X12");
  EXPECT_EQ(DataAreaShape.VariableCount, 22);
  EXPECT_EQ(ReadHarness::Name(22), "X22");
  EXPECT_EQ(Cells(32, 11, 12), Cells(32, 11, 1));
  EXPECT_TRUE(h.TraceHas("Sample was not reset."));
}

// APPEND of a sheet: its cells go below the rows held, by column position, and its headings
// rename the columns.
TEST(XlsRead, AppendBelowTheRowsByPosition) {
  ReadHarness h;
  CommandDispatchTable.general[kVerbAppend] = &ReadDataCommand;
  h.Run("READ" + FileOption("append_base.csv") + "$\nAPPEND" + FileOption("append_sheet.xls") +
        "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(Cells(7, 2),
            (Grid{{1.5, 10}, {2.25, 20}, {-3, 30}, {4, 40}, {1.5, -2}, {2.5, -3}, {3.5, -4}}));
  EXPECT_EQ(DataAreaShape.DataRowMark, 8);
  EXPECT_EQ(DataAreaShape.SampleCount, 7);
  EXPECT_TRUE(h.TraceHas("SAMPLE set to observations 1 to       7"));
  // READ;...;APPEND is the same worksheet append; a label column cannot come with it.
  ReadHarness k;
  k.Run("READ" + FileOption("append_base.csv") + "$\nREAD;APPEND" + FileOption("append_sheet.xls") +
        "$");
  EXPECT_TRUE(k.Errors().empty());
  EXPECT_EQ(Cells(7, 2)[6], (std::vector<double>{3.5, -4}));
  ReadHarness l;
  l.Run("READ" + FileOption("append_base.csv") + "$\nREAD;APPEND;LABELS=1" +
        FileOption("append_sheet.xls") + "$");
  EXPECT_EQ(l.Errors(),
            (std::vector<std::string>{"Error    520: ;Labels cannot be installed by APPEND."}));
  EXPECT_EQ(DataAreaShape.DataRowMark, 5);
}

// Cells past the data area are dropped; the first one is reported, once.
TEST(XlsRead, CellsOutsideTheAreaAreReportedOnce) {
  ReadHarness h(29700);  // 33 rows of 900: mtcars's 32 rows fit, but not below 4 rows
  CommandDispatchTable.general[kVerbAppend] = &ReadDataCommand;
  h.Run("READ" + FileOption("append_base.csv") + "$\nAPPEND" + FileOption("mtcars.xls") + "$");
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{
                            "Error    552: Data area is     33 by 900. Cell is (     34,   1)!"}));
  EXPECT_EQ(ReadHarness::Cell(33, 1), 15.8);  // mtcars row 29 lands in row 33
  EXPECT_EQ(DataAreaShape.DataRowMark, 34);
}

TEST(XlsRead, MatrixTarget) {
  ReadHarness h;
  h.Run("READ;MATRIX=M;NOBS=2" + FileOption("biff4.xls") + "$");
  EXPECT_TRUE(h.Errors().empty());
  const int slot = FindMatrix(EngineName("M"));
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[static_cast<std::size_t>(slot)], 2);
  EXPECT_EQ(MatrixTable.columns[static_cast<std::size_t>(slot)], 2);
  const int start = MatrixTable.start[static_cast<std::size_t>(slot)];
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(GetMatrixWorkElement(start + k), (std::vector<double>{12, 12.34, 0.5, -7.25}[k]));
  EXPECT_EQ(DataAreaShape.VariableCount, 0);
}

// ---------------------------------------------------------------- hand-built layouts

// BIFF4: DIMENSIONS of length 10, LABEL headings, RK integers, RK hundredths and the high
// word of a double.
TEST(XlsRead, Biff4AndRkValues) {
  const DataSet d = ReadInto("READ" + FileOption("biff4.xls") + "$");
  EXPECT_EQ(d.names, (std::vector<std::string>{"COUNT", "PRICEIN"}));
  EXPECT_EQ(d.cells, (Grid{{12, 12.34}, {0.5, -7.25}}));
}

// BIFF8 LABEL headings have an option byte before their characters; a FORMULA gives its
// cached number, and a text or error result is missing and counted.
TEST(XlsRead, LabelAndFormulaCells) {
  ReadHarness h;
  h.Run("READ" + FileOption("label_formula.xls") + "$");
  EXPECT_EQ(h.Errors(), CutNames({"FIRSTVALUE -> FIRSTVAL"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"FIRSTVAL", "SECOND"}));
  EXPECT_EQ(Cells(3, 2), (Grid{{2.5, 4}, {-999, 5}, {-999, -6.5}}));
  EXPECT_EQ(h.ConvertedCount(), 2);
}

// The workbook stream of a compound document in sectors stored in reverse order.
TEST(XlsRead, StreamInScatteredSectors) {
  const DataSet d = ReadInto("READ" + FileOption("scattered.xls") + "$");
  EXPECT_EQ(d.names, (std::vector<std::string>{"ROW", "HALF"}));
  ASSERT_EQ(d.cells.size(), 300u);
  for (int i = 1; i <= 300; ++i)
    EXPECT_EQ(d.cells[static_cast<std::size_t>(i - 1)], (std::vector<double>{1.0 * i, i / 2.0}));
}

// A WK1 range starting at B3: variable 1 is column B, observation 1 row 4; the texts of
// column B are missing (counted) or, as the label column, the labels.
TEST(WksRead, RangeStartingAtB3) {
  ReadHarness h;
  h.Run("READ" + FileOption("range_b3.wk1") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"COUNTRY", "NETRATE", "AGE"}));
  EXPECT_EQ(Cells(4, 3),
            (Grid{{-999, -0.25, 37}, {-999, 0.5, 41}, {-999, 1.25, 52}, {-999, 2, 55}}));
  EXPECT_EQ(h.ConvertedCount(), 4);
  EXPECT_EQ(DataAreaShape.SampleCount, 4);

  const DataSet labelled = ReadInto("READ;LABELS=1" + FileOption("range_b3.wk1") + "$");
  EXPECT_EQ(labelled.labels,
            (std::vector<std::string>{"Austria", "Belgium", "Czech Republic", "Denmark"}));
  EXPECT_EQ(labelled.names, (std::vector<std::string>{"NETRATE", "AGE"}));
  EXPECT_EQ(labelled.cells, (Grid{{-0.25, 37}, {0.5, 41}, {1.25, 52}, {2, 55}}));
}

// ;BYVARIABLES: each sheet row is a variable, named from the first column.
TEST(WksRead, ByVariables) {
  ReadHarness h;
  h.Run("READ;BYVARIABLES" + FileOption("range_b3.wk1") + "$");
  EXPECT_EQ(h.Errors(), CutNames({"CZECHREPUBLIC -> CZECHREP"}));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"COUNTRY", "AUSTRIA", "BELGIUM", "CZECHREP", "DENMARK"}));
  EXPECT_EQ(Cells(2, 5), (Grid{{-999, -0.25, 0.5, 1.25, 2}, {-999, 37, 41, 52, 55}}));
}

// Each failing file: the codes reported, the run ended, nothing read.
TEST(WorksheetRead, FailuresGiveTheirCodes) {
  struct Case {
    std::string file;
    std::vector<std::string> errors;
  };
  const std::string e9 = "Error      9: READ - error or end of file occurs while reading data set.";
  const std::string e277 =
      "Error    277: WKx/DIF/XLS file has an unexpected format. Cannot continue";
  const std::vector<Case> cases = {
      {"biff5_bof.xls", {e9}},
      {"biff2_nodims.xls", {e9}},
      {"broken_chain.xls", {e9}},
      {"number_names.xls",
       {"Error    278: WKx/DIF/XLS.Numeric data found where var name was expected."}},
      {"sst_wide.xls", {"Error    554: A names cell is not ascii text. Cannot read file.", e9}},
      {"rows_70000.xls", {"Error    555: Row index in XLS file > 65536. Cannot read it.", e277}},
      {"sst_continue.xls", {e277}},
      {"mixed_114_hilo.dta.xls", {e9}},  // no such file
      {"mtcars.dif.wk1", {e9}},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("READ" + FileOption(c.file) + "$\nREAD" + FileOption("mtcars.csv") + "$");
    EXPECT_EQ(h.Errors(), c.errors) << c.file;
    EXPECT_EQ(DataAreaShape.VariableCount, 0) << c.file;  // the run ended
  }
}

TEST(WorksheetRead, MissingFilesAreNamed) {
  ReadHarness h;
  const std::string missing = ReadHarness::Fixture("no_such_sheet.xls");
  h.Run("READ;FILE=" + missing + "$");
  EXPECT_TRUE(h.OutputHas("Could not locate the XLS File listed below"));
  EXPECT_TRUE(h.OutputHas(missing));
  ReadHarness k;
  k.Run("READ;FILE=" + ReadHarness::Fixture("no_such_sheet.wk1") + "$");
  EXPECT_TRUE(k.OutputHas("Could not open the WKS File listed below"));
}

// An EViews workfile is opened but not interpreted: its dimensions are those of the request,
// which names no variables.
TEST(Wf1Read, OpenedButNotInterpreted) {
  ReadHarness h;
  h.Run("READ;FILE=" + h.Write("work.wf1", "EViews workfile bytes") + "$");
  EXPECT_EQ(h.Errors(),
            (std::vector<std::string>{
                "Error    527: Problem with worksheet file. Nonsense dimensions.",
                "Error    528: Found NREC=    2222, NVAR=       0",
                "Error      4: READ - error reading NREC (NOBS) or NREC was not given."}));
  ReadHarness k;
  k.Run("READ" + FileOption("no_such_file.wf1") + "$");
  EXPECT_EQ(k.Errors(), (std::vector<std::string>{
                            "Error     19: OPEN, LOAD, SAVE, READ, or WRITE. Could not open the "
                            "file."}));
}

// ---------------------------------------------------------------- BIFF8 streams built here

std::string U16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string U32(unsigned v) {
  return U16(v & 0xFFFF) + U16(v >> 16);
}
std::string Rec(unsigned id, const std::string& body) {
  return U16(id) + U16(static_cast<unsigned>(body.size())) + body;
}
std::string Bof8() {
  return Rec(0x0809, std::string(16, '\0'));
}
// DIMENSIONS of rows 0 to rows - 1 and columns 0 to columns - 1.
std::string Dims8(unsigned rows, unsigned columns) {
  return Rec(0x0200, U32(0) + U32(rows) + U16(0) + U16(columns) + U16(0));
}
std::string Number(unsigned row, unsigned column, double v) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &v, 8);
  return Rec(0x0203, U16(row) + U16(column) + U16(15) + bytes);
}
std::string Label8(unsigned row, unsigned column, const std::string& text) {
  return Rec(0x0204, U16(row) + U16(column) + U16(15) + U16(static_cast<unsigned>(text.size())) +
                         '\0' + text);
}
std::string LabelSst(unsigned row, unsigned column, unsigned index) {
  return Rec(0x00FD, U16(row) + U16(column) + U16(15) + U32(index));
}
const std::string kEof = Rec(0x000A, "");

// Damaged streams: a nonsense identifier, a record longer than the stream, a LABEL whose
// characters pass its record, a sheet without its EOF.
TEST(XlsRead, DamagedRecords) {
  const std::string head = Bof8() + Dims8(3, 2) + Label8(0, 0, "A");
  struct Case {
    std::string stream;
    std::string first_error;
  };
  const std::vector<Case> cases = {
      {head + U16(0x9000) + U16(4) + "abcd",
       "Error    459: Record Type=  36864(  4) is nonsense. Unreadable XLS file."},
      {head + U16(0x0203) + U16(200) + "short",
       "Error    459: File contents do not match header record."},
      {Bof8() + Dims8(3, 2) + Rec(0x0204, U16(0) + U16(0) + U16(15) + U16(9) + '\0' + "AB"),
       "Error    459: File contents do not match header record."},
      {head, "Error    459: File contents do not match header record."},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("READ;FILE=" + h.Write("damaged.xls", c.stream) + "$");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], c.first_error);
    EXPECT_EQ(errors[1].substr(0, 12), "Error      9");
  }
}

// Shared strings with formatting runs or an extension block are read by their published
// layout; an index past the strings kept is an empty text: the column keeps its default
// name, a data cell is counted as converted.
TEST(XlsRead, SharedStringLayouts) {
  const std::string sst =
      Rec(0x00FC, U32(3) + U32(3) + U16(5) + '\0' + "Alpha" + U16(4) + '\x08' + U16(1) + "Beta" +
                      "RUN1" + U16(5) + '\x04' + U32(3) + "Gamma" + "ext");
  const std::string stream = Bof8() + sst + kEof + Bof8() + Dims8(3, 4) + LabelSst(0, 0, 0) +
                             LabelSst(0, 1, 1) + LabelSst(0, 2, 2) + LabelSst(0, 3, 7) +
                             Number(1, 0, 1) + LabelSst(1, 1, 9) + Number(2, 3, 4) + kEof;
  ReadHarness h;
  h.Run("READ;FILE=" + h.Write("strings.xls", stream) + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA", "X4"}));
  EXPECT_EQ(Cells(2, 4), (Grid{{1, -999, -999, -999}, {-999, -999, -999, 4}}));
  EXPECT_EQ(h.ConvertedCount(), 1);
  EXPECT_GT(h.bridge.progress_hides, 0);
}

// A sheet read into a data set that has variables: a blank cell of the sheet is missing, not
// what an earlier data set left in the new column, and so are the rows after the sheet's
// last, which stay in the sample with a warning.
TEST(XlsRead, BlankCellsAreMissing) {
  ReadHarness h;
  h.Run("READ" + FileOption("append_base.csv") + "$");
  StoreDataCell(2, 4, 77.0);  // column 4 will be the sheet's second column
  StoreDataCell(4, 3, 55.0);  // and column 3 its first, in a row after the sheet's
  const std::string stream = Bof8() + Dims8(3, 2) + Label8(0, 0, "P") + Label8(0, 1, "Q") +
                             Number(1, 0, 1) + Number(1, 1, 2) + Number(2, 0, 3) + kEof;
  h.bridge.Clear();
  h.Run("READ;FILE=" + h.Write("blank.xls", stream) + "$");
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{
                            "Warning 1230: The data file has fewer rows than the data in memory.",
                            "              Rows 3 to 4 stay in the sample; the new variables are "
                            "missing there."}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"BB", "D", "P", "Q"}));
  EXPECT_EQ(Cells(4, 2, 3), (Grid{{1, 2}, {3, -999}, {-999, -999}, {-999, -999}}));
  EXPECT_EQ(DataAreaShape.SampleCount, 4);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
