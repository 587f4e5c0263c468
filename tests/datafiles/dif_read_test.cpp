// READ of DIF files: LibreOffice's DIF of mtcars read as READ reads the CSV; a hand-built file
// of 3 vectors and 101 tuples (names with blanks, a string in a data tuple); each malformed
// header or tuple with its status (tests/oracle/datafiles/make_sheet_fixtures.R made the
// fixtures; the damaged files are written here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/read_command.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;

std::string FileOption(const std::string& fixture) {
  return ";FILE=" + ReadHarness::Fixture(fixture);
}

std::vector<std::vector<double>> Cells(int rows, int columns) {
  std::vector<std::vector<double>> g(static_cast<std::size_t>(rows));
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      g[static_cast<std::size_t>(r - 1)].push_back(ReadHarness::Cell(r, c));
  return g;
}

// The header of a DIF file with n vectors and m tuples, its first tuple opened.
std::string Header(int n, int m) {
  return "TABLE\n0,1\n\"t\"\nVECTORS\n0," + std::to_string(n) + "\n\"\"\nTUPLES\n0," +
         std::to_string(m) + "\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n";
}

TEST(DifRead, MtcarsAsTheCsvReads) {
  std::vector<std::vector<double>> csv;
  {
    ReadHarness h;
    h.Run("READ" + FileOption("mtcars.csv") + "$");
    csv = Cells(32, 11);
  }
  ReadHarness h;
  h.Run("READ" + FileOption("mtcars.dif") + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 11);
  EXPECT_EQ(ReadHarness::Name(1), "MPG");
  EXPECT_EQ(ReadHarness::Name(11), "CARB");
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  EXPECT_EQ(Cells(32, 11), csv);
}

// VECTORS 3 and TUPLES 101: 3 variables and 100 observations; "Net Income" names NETINCOM;
// the string "12" in a data tuple is missing and counted.
TEST(DifRead, VectorsTuplesNamesAndStrings) {
  ReadHarness h;
  h.Run("READ" + FileOption("vectors3.dif") + "$");
  EXPECT_EQ(h.Errors(),
            (std::vector<std::string>{
                "Warning 1244: Names longer than 8 characters were cut: as read -> as kept",
                "              NETINCOME -> NETINCOM"}));
  EXPECT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(DataAreaShape.SampleCount, 100);
  EXPECT_EQ(ReadHarness::Name(1), "NETINCOM");
  EXPECT_EQ(ReadHarness::Name(2), "RATE");
  EXPECT_EQ(ReadHarness::Name(3), "YEAR");
  for (int i = 1; i <= 100; ++i) {
    EXPECT_EQ(ReadHarness::Cell(i, 1), 1.5 * i);
    EXPECT_EQ(ReadHarness::Cell(i, 2), i == 50 ? -999.0 : i / 8.0);
    EXPECT_EQ(ReadHarness::Cell(i, 3), 1900.0 + i);
  }
  EXPECT_EQ(h.ConvertedCount(), 1);
  EXPECT_TRUE(h.TraceHas("1 missing values converted to"));
}

// ;BYVARIABLES: each tuple is a variable, named by its first value.
TEST(DifRead, ByVariables) {
  ReadHarness h;
  const std::string f =
      h.Write("byvar.dif", Header(3, 2) + "1,0\n\"Alpha\"\n0,1\nV\n0,2\nV\n-1,0\nBOT\n" +
                               "1,0\n\"Beta two\"\n0,3\nV\n0,4\nNA\n-1,0\nEOD\n");
  h.Run("READ;BYVARIABLES;FILE=" + f + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
  EXPECT_EQ(ReadHarness::Name(1), "ALPHA");
  EXPECT_EQ(ReadHarness::Name(2), "BETATWO");
  // The value marked NA (not available) holds no number.
  EXPECT_EQ(Cells(2, 2), (std::vector<std::vector<double>>{{1, 3}, {2, -999}}));
}

// A number whose indicator line is ERROR holds no value: the cell is missing and counted
// among the values converted, as a string in a data tuple is.
TEST(DifRead, ErrorValueIsMissingAndCounted) {
  ReadHarness h;
  const std::string f =
      h.Write("error.dif", Header(2, 3) + "1,0\n\"P\"\n1,0\n\"Q\"\n-1,0\nBOT\n" +
                               "0,1\nV\n0,2\nV\n-1,0\nBOT\n0,0\nERROR\n0,4\nV\n-1,0\nEOD\n");
  h.Run("READ;FILE=" + f + "$");
  EXPECT_TRUE(h.Errors().empty());
  EXPECT_EQ(Cells(2, 2), (std::vector<std::vector<double>>{{1, 2}, {-999, 4}}));
  EXPECT_EQ(h.ConvertedCount(), 1);
  EXPECT_TRUE(h.TraceHas("1 missing values converted to"));
}

TEST(DifRead, FailuresGiveTheirCodes) {
  const std::string e9 = "Error      9: READ - error or end of file occurs while reading data set.";
  struct Case {
    std::string content;
    std::string error;
  };
  const std::string names = "1,0\n\"A\"\n1,0\n\"B\"\n";
  const std::vector<Case> cases = {
      {"", "Error    277: WKx/DIF/XLS file has an unexpected format. Cannot continue"},
      {"TABLE\n0,2\n\"\"\n",
       "Error    277: WKx/DIF/XLS file has an unexpected format. Cannot continue"},
      {"TABLE\n0,1\n\"\"\nTUPLES\n0,2\n", e9},                                   // VECTORS missing
      {"TABLE\n0,1\n\"\"\nVECTORS\n0,0\n", e9},                                  // no vector
      {Header(2, 2) + names + "-1,0\nBOT\n0,1\nV\n-1,0\nEOD\n", e9},             // a short tuple
      {Header(2, 2) + names + "-1,0\nBOT\n0,1\nV\n0,2\nV\n", e9},                // not closed
      {Header(2, 2) + names + "-1,0\nBOT\n0,1\nV\n2,0\n\"\"\n-1,0\nEOD\n", e9},  // type 2
      {Header(2, 2) + "0,1\nV\n1,0\n\"B\"\n-1,0\nBOT\n",
       "Error    278: WKx/DIF/XLS.Numeric data found where var name was expected."},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("READ;FILE=" + h.Write("bad.dif", c.content) + "$");
    EXPECT_EQ(h.Errors(), (std::vector<std::string>{c.error})) << c.content;
    EXPECT_EQ(DataAreaShape.VariableCount, 0);
  }
  ReadHarness h;
  h.Run("READ" + FileOption("table02.dif") + "$");
  EXPECT_EQ(h.Errors(), (std::vector<std::string>{
                            "Error    277: WKx/DIF/XLS file has an unexpected format. Cannot "
                            "continue"}));
  ReadHarness k;
  k.Run("READ" + FileOption("no_such_file.dif") + "$");
  EXPECT_TRUE(k.OutputHas("Could not open the DIF File listed below"));
  EXPECT_EQ(k.Errors(), (std::vector<std::string>{e9}));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
