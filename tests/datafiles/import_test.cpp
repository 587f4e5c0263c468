// IMPORT: names detected from the file (or X1, X2 ... when the first line holds data) and a
// first column of text taken as observation labels, for files written by R's write.csv with
// row names and for hand-made files with and without a heading over the label column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/observation_labels.h"
#include "tests/datafiles/read_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadHarness;

TEST(Import, RowNamesOfWriteCsvBecomeObservationLabels) {
  ReadHarness h;
  h.Run("IMPORT;FILE=" + ReadHarness::Fixture("mtcars_rownames.csv") + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  ASSERT_EQ(DataAreaShape.VariableCount, 11);
  const char* names[] = {"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                         "QSEC", "VS",  "AM",   "GEAR", "CARB"};
  for (int j = 1; j <= 11; ++j) EXPECT_EQ(ReadHarness::Name(j), names[j - 1]);
  const auto values = ReadHarness::Table("mtcars_values.txt");
  for (int r = 1; r <= 32; ++r)
    for (int c = 1; c <= 11; ++c)
      ASSERT_NEAR(ReadHarness::Cell(r, c), values[r - 1][c - 1], 1e-12) << r << "," << c;
  const ObservationLabelTableRecord& t = ObservationLabelTable;
  EXPECT_EQ(t.count, 32);
  EXPECT_EQ(t.mode, 1);
  EXPECT_EQ(t.label_switch, 1);
  EXPECT_EQ(t.Label(1), "Mazda RX4");
  EXPECT_EQ(t.Label(2), "Mazda RX4 Wag");
  EXPECT_EQ(t.Label(32), "Volvo 142E");
  EXPECT_EQ(t.Label(15), "Cadillac Fleetwo");  // cut to 16 characters
  EXPECT_TRUE(t.variable_name.blank());        // the heading over the row names is empty
  EXPECT_TRUE(h.TraceHas("SAMPLE set to observations 1 to      32"));
}

// READ takes the row names of write.csv as labels too (an empty first heading over one field
// more than the names); before, every value sat one variable off and the last column was lost.
// Without the empty heading, READ keeps reading every field as a value.
TEST(Import, ReadTakesRowNamesUnderAnEmptyHeadingAsLabels) {
  {
    ReadHarness h;
    h.Run("READ;FILE=" + ReadHarness::Fixture("mtcars_rownames.csv") + "$");
    EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
    ASSERT_EQ(DataAreaShape.VariableCount, 11);
    EXPECT_EQ(ReadHarness::Name(1), "MPG");
    EXPECT_EQ(ReadHarness::Name(11), "CARB");
    const auto values = ReadHarness::Table("mtcars_values.txt");
    for (int r = 1; r <= 32; ++r)
      for (int c = 1; c <= 11; ++c)
        ASSERT_NEAR(ReadHarness::Cell(r, c), values[r - 1][c - 1], 1e-12) << r << "," << c;
    EXPECT_EQ(ObservationLabelTable.Label(1), "Mazda RX4");
  }
  {
    ReadHarness h;
    h.Run("READ;FILE=" + h.Write("p.csv", "id,x,y\n1,0.5,7\n2,1.5,8\n") + "$");
    ASSERT_EQ(DataAreaShape.VariableCount, 3);
    EXPECT_EQ(ReadHarness::Name(1), "ID");
    EXPECT_EQ(ReadHarness::Cell(2, 1), 2.0);
    EXPECT_EQ(ReadHarness::Cell(2, 3), 8.0);
  }
}

TEST(Import, HeadingsAreCleanedAndCheckedAsNames) {
  ReadHarness h;
  h.Run("IMPORT;FILE=" + ReadHarness::Fixture("survey.csv") + "$");
  ASSERT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(ReadHarness::Name(1), "INCOME_I");
  EXPECT_EQ(ReadHarness::Name(2), "X2");
  EXPECT_EQ(ReadHarness::Name(3), "AGE");
  EXPECT_TRUE(h.ErrorHas(536));
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 3U);
  EXPECT_EQ(errors[1], "Warning 1244: Names longer than 8 characters were cut: as read -> as kept");
  EXPECT_EQ(errors[2], "              INCOME_IN_DOLLARS -> INCOME_I");
  EXPECT_EQ(ReadHarness::Cell(1, 1), 52000.5);
  EXPECT_EQ(ReadHarness::Cell(3, 1), -999.0);  // NA
  EXPECT_EQ(ReadHarness::Cell(2, 2), -2.0);
  EXPECT_EQ(ReadHarness::Cell(4, 3), 62.0);
  EXPECT_EQ(ObservationLabelTable.Label(3), "Czechia");
  EXPECT_TRUE(h.TraceHas("1 missing values converted to"));
}

TEST(Import, LabelDetectionCases) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> names;
    std::vector<double> first_row;
    std::string first_label;  // empty: no labels
  };
  const std::vector<Case> cases = {
      // A heading over the label column: it is the labels' heading, not a variable.
      {"h.csv", "country,gdp,pop\nAustria,1,2\nBelgium,3,4\n", {"GDP", "POP"}, {1, 2}, "Austria"},
      // One value more than headings: every heading names a value.
      {"m.csv", "gdp,pop\nAustria,1,2\nBelgium,3,4\n", {"GDP", "POP"}, {1, 2}, "Austria"},
      // No names line: X1, X2 and the labels.
      {"n.csv", "Austria,1,2\nBelgium,3,4\n", {"X1", "X2"}, {1, 2}, "Austria"},
      // Numbers in the first line: data, not names.
      {"d.csv", "1.5,2,3\n4,5,6\n", {"X1", "X2", "X3"}, {1.5, 2, 3}, ""},
      // An empty first heading over numeric row names still names the label column.
      {"r.csv", "\"\",\"x\",\"y\"\n\"1\",0.5,7\n\"2\",1.5,8\n", {"X", "Y"}, {0.5, 7}, "1"},
      // Lower-case letters past f do not start labels.
      {"z.csv", "a,b\nzeta,1\n", {"A", "X2"}, {-999, 1}, ""},
  };
  for (const Case& c : cases) {
    ReadHarness h;
    h.Run("IMPORT;FILE=" + h.Write(c.name, c.text) + "$");
    ASSERT_EQ(DataAreaShape.VariableCount, static_cast<int>(c.names.size())) << c.name;
    for (std::size_t j = 0; j < c.names.size(); ++j) {
      EXPECT_EQ(ReadHarness::Name(static_cast<int>(j + 1)), c.names[j]) << c.name;
      EXPECT_EQ(ReadHarness::Cell(1, static_cast<int>(j + 1)), c.first_row[j]) << c.name;
    }
    EXPECT_EQ(std::string(ObservationLabelTable.Label(1)), c.first_label) << c.name;
  }
}

TEST(Import, ReadWithLabelsColumn) {
  ReadHarness h;
  const std::string f = h.Write("l.csv", "x,country,y\n1,Austria,2\n3,Belgium,4\n");
  h.Run("READ;FILE=" + f + ";LABELS=2$");
  EXPECT_TRUE(h.Errors().empty()) << h.Errors().front();
  ASSERT_EQ(DataAreaShape.VariableCount, 2);
  EXPECT_EQ(ReadHarness::Name(1), "X");
  EXPECT_EQ(ReadHarness::Name(2), "Y");
  EXPECT_EQ(ReadHarness::Cell(2, 2), 4.0);
  EXPECT_EQ(ObservationLabelTable.Label(2), "Belgium");
  EXPECT_EQ(ObservationLabelTable.variable_name, EngineName("X"));
  EXPECT_EQ(ObservationLabelTable.mode, 1);
}

TEST(Import, SpaceSeparatedHeadingsInAPlainTextFile) {
  ReadHarness h;
  const std::string f = h.Write("s.txt", "Income in dollars\n1 2 3\n4 5 6\n");
  h.Run("READ;FILE=" + f + "$");
  ASSERT_EQ(DataAreaShape.VariableCount, 3);
  EXPECT_EQ(ReadHarness::Name(1), "INCOME");
  EXPECT_EQ(ReadHarness::Name(2), "IN");
  EXPECT_EQ(ReadHarness::Name(3), "DOLLARS");
  EXPECT_EQ(ReadHarness::Cell(2, 3), 6.0);
  EXPECT_TRUE(h.OutputHas("Reading data file as space delimited format."));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
