// READ of Stata files: R's foreign::write.dta in formats 113 and 114 (a string column,
// integers and doubles with NA), format 113 with value labels after the data, a format-114
// file written high byte first with values at and beyond every missing code, the refusals
// (format 115, too many variables, unknown types, a short file), MERGE by groups and APPEND
// by name (tests/oracle/datafiles/make_dta_fixtures.R made the files and the value tables).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

std::string FixtureText(const std::string& name) {
  std::ifstream in(ReadHarness::Fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kError9 =
    "Error      9: READ - error or end of file occurs while reading data set.";

TEST(StataRead, Formats113And114OfWriteDta) {
  for (const char* file : {"people_113.dta", "people_114.dta"}) {
    ReadHarness h;
    h.Run("READ" + FileOption(file) + "$");
    EXPECT_TRUE(h.Errors().empty()) << file;
    EXPECT_EQ(Names(), (std::vector<std::string>{"COUNTRY", "COUNT", "SHARE"})) << file;
    EXPECT_EQ(DataAreaShape.SampleCount, 5);
    EXPECT_EQ(Cells(5, 2, 2), ReadHarness::Table("people_values.txt")) << file;
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(ReadHarness::Cell(r, 1), -999.0);
    EXPECT_EQ(h.ConvertedCount(), 5);
    EXPECT_TRUE(h.TraceHas("5 missing values converted to"));
  }
}

// The string column as the label column: its first 16 characters label the rows and the
// column goes.
TEST(StataRead, StringColumnGivesLabels) {
  ReadHarness h;
  h.Run("READ;LABELS=1" + FileOption("people_114.dta") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"COUNT", "SHARE"}));
  EXPECT_EQ(Cells(5, 2), ReadHarness::Table("people_values.txt"));
  ASSERT_EQ(ObservationLabelTable.count, 5);
  EXPECT_EQ(ObservationLabelTable.Label(2), "Bosnia and Herze");
  EXPECT_EQ(ObservationLabelTable.Label(3), "Czech Republic");
  EXPECT_EQ(ObservationLabelTable.mode, 1);
  EXPECT_EQ(ObservationLabelTable.variable_name, EngineName("COUNTRY"));
}

// ;RECODE gives the strings of a column numbers.
TEST(StataRead, RecodeOfStrings) {
  ReadHarness h;
  h.Run("READ;RECODE(COUNTRY(DENMARK=45,AUSTRIA=43))" + FileOption("people_113.dta") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Cells(5, 1), (Grid{{43}, {-999}, {-999}, {45}, {-999}}));
}

// Format 113 with value labels after the data: the data start is found from the front.
TEST(StataRead, ValueLabelsAfterTheData) {
  ReadHarness h;
  h.Run("READ" + FileOption("regions_113.dta") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"REGION", "INCOME"}));
  EXPECT_EQ(Cells(5, 2), ReadHarness::Table("regions_values.txt"));
}

// High byte first: byte, int, long, float and double at and beyond their missing codes.
TEST(StataRead, HighByteFirstAndMissingCodes) {
  ReadHarness h;
  h.Run("READ" + FileOption("mixed_114_hilo.dta") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"BYTES", "INTS", "LONGS", "FLOATS", "DOUBLES"}));
  Grid expected = ReadHarness::Table("mixed_values.txt");
  // 1e300 is no missing code; the data area bounds it at 1e18 and says so.
  ASSERT_EQ(expected[3][4], 1e300);
  expected[3][4] = 1e18;
  EXPECT_EQ(Cells(4, 5), expected);
  EXPECT_TRUE(h.OutputHas("Excessive data values bounded"));
}

TEST(StataRead, RefusedFiles) {
  const std::string people = FixtureText("people_114.dta");
  auto with_byte = [&](std::size_t at, char b) {
    std::string s = people;
    s[at] = b;
    return s;
  };
  struct Case {
    std::string content;
    std::string line;  // the line in the output window, "" for none
  };
  const std::vector<Case> cases = {
      {with_byte(0, 's'), "Indicated DTA file is not a Stata 114 format data file"},
      {with_byte(1, '\3'), "Indicated DTA file is not a Stata 114 format data file"},
      {with_byte(109, '\0'), "Unknown data type in Stata data file. Check creation "},
      {with_byte(110, static_cast<char>(247)),
       "Unknown data type in Stata data file. Check creation "},
      {people.substr(0, people.size() - 1), ""},  // one byte short of the records
      {people.substr(0, 60), ""},                 // inside the header
      {"", ""},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("READ;FILE=" + h.Write("bad.dta", c.content) + "$");
    EXPECT_EQ(h.Errors(), (std::vector<std::string>{kError9})) << c.line;
    if (!c.line.empty()) {
      EXPECT_TRUE(h.OutputHas(c.line)) << c.line;
    }
    EXPECT_EQ(DataAreaShape.VariableCount, 0);
  }
  ReadHarness h;
  h.Run("READ" + FileOption("format115.dta") + "$");
  EXPECT_TRUE(h.OutputHas("Indicated DTA file is not a Stata 114 format data file"));
  EXPECT_TRUE(h.OutputHas("format115.dta"));
  ReadHarness k;
  k.Run("READ" + FileOption("no_such_file.dta") + "$");
  EXPECT_TRUE(k.OutputHas("Could not locate the Stata Data File listed below"));
}

// A file one byte short of its records stores nothing: the new columns keep what they held.
TEST(StataRead, ShortFileStoresNothing) {
  ReadHarness h;
  const std::string people = FixtureText("people_114.dta");
  h.Run("READ" + FileOption("mtcars.csv") + "$");
  StoreDataCell(1, 12, 77.0);
  h.Run("READ;FILE=" + h.Write("short.dta", people.substr(0, people.size() - 1)) + "$");
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{kError9}));
  EXPECT_EQ(DataAreaShape.VariableCount, 11);
  EXPECT_EQ(ReadHarness::Cell(1, 12), 77.0);
  EXPECT_EQ(ReadHarness::Cell(1, 13), -999.0);
}

// 800 variables and a file of 51: 851 is too many.
TEST(StataRead, TooManyVariables) {
  ReadHarness h;
  DataAreaShape.VariableCount = 800;
  h.Run("READ" + FileOption("wide51_114.dta") + "$");
  EXPECT_TRUE(h.OutputHas("There are too many variables in this DTA file."));
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{kError9}));
  EXPECT_EQ(DataAreaShape.VariableCount, 800);
  ReadHarness k;
  k.Run("READ" + FileOption("wide51_114.dta") + "$");
  EXPECT_TRUE(k.Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 51);
  EXPECT_EQ(ReadHarness::Cell(2, 51), 25.5);
}

// MERGE;GROUP(ID)= of a DTA file: record g on the rows of the g-th run of equal IDs.
TEST(StataRead, MergeByGroups) {
  ReadHarness h;
  CommandDispatchTable.general[kVerbMerge] = &ReadDataCommand;
  h.Run("READ" + FileOption("merge_ids.csv") + "$\nMERGE;GROUP(ID)=ID;NOBS=3" +
        FileOption("merge_records_114.dta") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"ID", "X", "CNT", "G", "H"}));
  EXPECT_EQ(Cells(6, 5), ReadHarness::Table("merge_ids_expected.txt"));
}

// APPEND of a DTA file (and READ;APPEND) matches the file's variables by name.
TEST(StataRead, AppendByName) {
  for (const std::string verb : {"APPEND", "READ;APPEND"}) {
    ReadHarness h;
    CommandDispatchTable.general[kVerbAppend] = &ReadDataCommand;
    CommandDispatchTable.general[kVerbSample] = &RunSampleCommand;
    h.Run("READ;LABELS=1" + FileOption("people_114.dta") + "$\n" + verb +
          FileOption("regions_113.dta") + "$\nSAMPLE;ALL$");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 2u) << verb;
    EXPECT_EQ(errors[0], "Error    537: No match found for REGION  . Creating a new variable.");
    EXPECT_EQ(Names(), (std::vector<std::string>{"COUNT", "SHARE", "REGION", "INCOME"}));
    EXPECT_EQ(DataAreaShape.DataRowMark, 11);
    EXPECT_EQ(DataAreaShape.SampleCount, 10);
    const Grid cells = Cells(10, 4);
    EXPECT_EQ(cells[0], (std::vector<double>{3, 0.25, -999, -999}));
    EXPECT_EQ(cells[5], (std::vector<double>{-999, -999, 2, 10.5}));
    EXPECT_EQ(cells[9], (std::vector<double>{-999, -999, 3, -1.5}));
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
