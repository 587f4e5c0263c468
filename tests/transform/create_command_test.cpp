// The CREATE command: the forms recognised before the sub-commands, conditions and blocks,
// single cells, FILL, the row loop on empty data, the run-time error table and the limits,
// and the [BY(...)] group aggregates against R's ave().
#include "fsrc/transform/create_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/scanners.h"
#include "fsrc/transform/group_sums.h"
#include "fsrc/transform/variable_classes.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Run executes one CREATE text up to its $. Errors() then gives the error codes in order and Cell
// and Column read the stored data back. The base's 200 matches the ActiveRowCount that
// WalksStopAtTheSampleCount sets by hand, so change the two together.
class CreateCommandTest : public CreateTestBase {
 protected:
  CreateCommandTest() : CreateTestBase(200) {}
  // X = 1, -2, 3, 0, 5 over five rows.
  void FiveRows() {
    Rows(5);
    Variable("X", {1, -2, 3, 0, 5});
  }
};

TEST_F(CreateCommandTest, NewVariableOnEmptyDataFillsEveryRowOfTheSample) {
  // Nothing read yet: the reset sample is every row of the area.
  ASSERT_EQ(DataAreaShape.VariableCount, 0);
  Run("X=1$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 1);
  for (int r = 1; r <= DataAreaShape.ActiveRowCount; ++r) ASSERT_EQ(Cell("X", r), 1.0) << r;
  // The mark ends one past the last filled row, not on it.
  EXPECT_EQ(DataAreaShape.DataRowMark, DataAreaShape.ActiveRowCount + 1);
}

TEST_F(CreateCommandTest, NameListAndImplicitProduct) {
  FiveRows();
  // Names without an equals sign only create the variables, so each row holds the missing code
  // -999.
  Run("A,B2$");
  EXPECT_EQ(Column("A", 5), std::vector<double>(5, -999.0));
  EXPECT_EQ(Column("B2", 5), std::vector<double>(5, -999.0));
  // Adjacent parentheses multiply: for X = -2 this is (-1)(-3) = 3.
  Run("Z=(X+1)(X-1)$");
  EXPECT_EQ(Column("Z", 5), (std::vector<double>{0, 3, 8, -1, 24}));
}

TEST_F(CreateCommandTest, ConditionalForms) {
  FiveRows();
  Run("IF(X>0)Y=1;(ELSE)Y=2$");
  EXPECT_EQ(Column("Y", 5), (std::vector<double>{1, 2, 1, 2, 1}));
  // With a different target in each branch, both variables are new, and the rows a branch does not
  // reach hold 0, not -999 as after a bare name list.
  Run("IF(X>0)Y1=1;(ELSE)Z1=2$");
  EXPECT_EQ(Column("Y1", 5), (std::vector<double>{1, 0, 1, 0, 1}));
  EXPECT_EQ(Column("Z1", 5), (std::vector<double>{0, 2, 0, 2, 0}));
  Run("IF(X>0)Y2=1$");
  EXPECT_EQ(Column("Y2", 5), (std::vector<double>{1, 0, 1, 0, 1}));
  // An existing target keeps its value where the condition fails.
  Run("IF(X>2)Y2=7$");
  EXPECT_EQ(Column("Y2", 5), (std::vector<double>{1, 0, 7, 0, 7}));
  // Blocks: IF(...)| opens, (ELSE)| switches, (ENDIF)| closes.
  Run("IF(X>0)|P1=1;P2=10;(ELSE)|P1=2;P2=20;(ENDIF)|P3=5$");
  EXPECT_EQ(Column("P1", 5), (std::vector<double>{1, 2, 1, 2, 1}));
  EXPECT_EQ(Column("P2", 5), (std::vector<double>{10, 20, 10, 20, 10}));
  EXPECT_EQ(Column("P3", 5), std::vector<double>(5, 5.0));
  // A command-level condition is evaluated once.
  Run("IF[1>2]|Q1=1$");
  // A false command-level condition skips the sub-command altogether, so Q1 is not even created. A
  // false row condition, as for Y2 above, still creates its target and leaves 0 there.
  EXPECT_EQ(FindVariable(EngineName("Q1")), 0);
  Run("IF[2>1]|Q1=1$");
  EXPECT_EQ(Column("Q1", 5), std::vector<double>(5, 1.0));
  Run("IF(X>0Q=1$");
  EXPECT_EQ(Errors(), (std::vector<int>{64}));
}

TEST_F(CreateCommandTest, TitleUnconditionalElseAndBoundedResults) {
  FiveRows();
  Run("TITLE=Squares of x;SQ=X*X;Y=1;(ELSE)Z=2$");
  const std::vector<std::string> lines = bridge_.OutputTexts();
  ASSERT_GE(lines.size(), 2u);
  // The title is printed after a blank line and keeps its lower-case letters.
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Squares of x");
  EXPECT_EQ(Column("SQ", 5), (std::vector<double>{1, 4, 9, 0, 25}));
  // Without a single IF before it, (ELSE) is an ordinary sub-command.
  EXPECT_EQ(Column("Z", 5), std::vector<double>(5, 2.0));
  // A result beyond 1e38 is bounded there and logged as an overflow; the data area then
  // bounds it at 1e18 and warns.
  Run("BIG=1E37*100$");
  // 1E37*100 is 1E39, over the 1E38 bound in each of the five rows, hence five entries of kind 3.
  EXPECT_EQ(log_.per_kind[3], 5);
  EXPECT_EQ(Cell("BIG", 1), 1e18);
}

// The GROUPS( ) form reaches the group definition with the target's and source's slots.
TEST_F(CreateCommandTest, GroupsFormDefinesGroups) {
  FiveRows();
  Variable("K", {1, 2, 3, 1, 2});
  // The numbers before the parentheses are the new codes: K of 1 or 2 becomes 1, and K of 3
  // becomes 2.
  Run("GK=GROUPS(K):1(1,2)/2(3)$");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_EQ(Column("GK", 5), (std::vector<double>{1, 1, 2, 1, 1}));
  // The colon after GROUPS(K) is required. An unknown source variable, tried next, gives the same
  // code 512.
  Run("GK=GROUPS(K)1(1)$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
  Run("GK=GROUPS(NOSUCH):1(1)$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
}

TEST_F(CreateCommandTest, SingleCellsAndFill) {
  FiveRows();
  Variable("Q", {0, 0, 0, 0, 0});
  Run("Q(3)=5$");
  EXPECT_EQ(Column("Q", 5), (std::vector<double>{0, 0, 5, 0, 0}));
  // A row outside the data area refuses the whole command: nothing is stored.
  const int rows = DataAreaShape.ActiveRowCount;
  const std::string beyond = std::to_string(rows + 1);
  struct Case {
    std::string row;
    std::string shown;
  };
  // The cases sit on both edges of the valid range 1 to rows. 1E6 also shows that a row may be
  // written with an exponent and is reported as a plain integer.
  for (const Case& c :
       {Case{"0", "0"}, Case{"-1", "-1"}, Case{beyond, beyond}, Case{"1E6", "1000000"}}) {
    // The valid assignment comes first on purpose: if cells were stored as they were parsed, Q(1)
    // would already be 7 when row 2 of the pair is refused.
    Run("Q(1)=7;Q(" + c.row + ")=9$");
    EXPECT_EQ(Errors(), std::vector<int>{512}) << c.row;
    EXPECT_NE(bridge_.OutputTexts().front().find("Cell assignment: row " + c.shown +
                                                 " is not in 1 to " + std::to_string(rows) + "."),
              std::string::npos)
        << bridge_.OutputTexts().front();
    EXPECT_EQ(Column("Q", 5), (std::vector<double>{0, 0, 5, 0, 0}));
  }
  // The upper limit is inclusive, so the last row itself is accepted.
  Run("Q(" + std::to_string(rows) + ")=4$");
  EXPECT_EQ(Cell("Q", rows), 4.0);
  // FILL reaches rows outside the sample.
  Reject(2);
  // The count is set to agree with the rejected row: five rows less one.
  DataAreaShape.SampleCount = 4;
  Run("W=X$");
  // W is new, so the row outside the sample holds the missing code and not a copy of X.
  EXPECT_EQ(Cell("W", 2), -999.0);
  Run("FILL;W=X$");
  EXPECT_EQ(Column("W", 5), (std::vector<double>{1, -2, 3, 0, 5}));
  // The switch must be off again after the command, or FILL would carry over to later ones.
  EXPECT_EQ(EveryRowSwitch, 0);
}

TEST_F(CreateCommandTest, DivisionByZeroIsLoggedAndReported) {
  FiveRows();
  // X is 0 in row 4, which breaks Y, and 3 in row 3, which breaks Z. The failing cells get 0 and
  // the other rows keep their results.
  Run("Y=1/X;Z=1/(X-3)$");
  EXPECT_EQ(Column("Y", 5), (std::vector<double>{1, -0.5, 1.0 / 3, 0, 0.2}));
  // Errors are listed in the order they occur, and the loop runs over rows with the sub-commands
  // inside. Z in row 3 therefore comes before Y in row 4, although Y is sub-command 1.
  const std::vector<std::string> expected = {
      "First 5 errors: Variable Subcommand    Row      Error",
      "                   Z          2          3      Zero_dvd",
      "                   Y          1          4      Zero_dvd",
      "            Error      Count",
      "            Zero_dvd       2",
      "Error    305: CREATE: Errors occurred which prevented transformations.",
  };
  EXPECT_EQ(bridge_.OutputTexts(), expected);
  EXPECT_EQ(log_.count, 2);
}

TEST_F(CreateCommandTest, TwoZeroDivisorsCountTwo) {
  Rows(4);
  Variable("X", {0, 2, 0, 4});
  Run("Y=1/X$");
  EXPECT_EQ(Column("Y", 4), (std::vector<double>{0, 0.5, 0, 0.25}));
  const std::vector<std::string> lines = bridge_.OutputTexts();
  // Six lines: a heading, one line for each of the two errors, the count heading, the count and
  // the closing error message.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "                   Y          1          1      Zero_dvd");
  EXPECT_EQ(lines[2], "                   Y          1          3      Zero_dvd");
  EXPECT_EQ(lines[4], "            Zero_dvd       2");
  EXPECT_EQ(Errors(), (std::vector<int>{305}));
}

TEST_F(CreateCommandTest, SubcommandLimit) {
  Rows(1);
  Variable("X", {7});
  std::string text;
  for (int k = 1; k <= 100; ++k) text += "V" + std::to_string(k) + "=X;";
  // The last separator becomes the terminator, giving exactly 100 sub-commands. It is turned back
  // into a separator below so that one more can be added.
  text.back() = '$';
  Run(text);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Cell("V100", 1), 7.0);
  text.back() = ';';
  Run(text + "V101=X$");
  EXPECT_EQ(Errors(), (std::vector<int>{304}));
  // V1 to V100 exist from the first run, so V101 is the name that shows the refused command
  // created nothing.
  EXPECT_EQ(FindVariable(EngineName("V101")), 0);
}

TEST_F(CreateCommandTest, CompilationErrorsLeaveTheDataAsTheyWere) {
  FiveRows();
  const int before = DataAreaShape.VariableCount;
  // The error is in the third sub-command, the unclosed LOG(X. NEW1 and the cell X(2) before it
  // are valid, so the checks below prove that a late compilation error undoes the new variable and
  // holds back the cell.
  Run("NEW1=X;X(2)=9;NEW2=LOG(X$");
  EXPECT_EQ(Errors(), (std::vector<int>{30}));
  EXPECT_EQ(DataAreaShape.VariableCount, before);
  EXPECT_EQ(FindVariable(EngineName("NEW1")), 0);
  EXPECT_EQ(Cell("X", 2), -2.0);
  Run("Y1+2;Z=1$");
  EXPECT_EQ(Errors(), (std::vector<int>{51}));
  Run("[TAG]=1$");
  EXPECT_EQ(Errors(), (std::vector<int>{851}));
  // ONE is the built-in constant and cannot be a target.
  Run("ONE=2$");
  EXPECT_EQ(Errors(), (std::vector<int>{402}));
  Run("Y=RES(X,NOLIST)$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
  Run("Y=RNK(NOSUCH)$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
  Run("[LAG]=ABC$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
  // PDL is the odd case here: it reports no error, yet no variable Y results.
  Run("Y=PDL(X)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(FindVariable(EngineName("Y")), 0);
}

TEST_F(CreateCommandTest, NoRoomForANewVariable) {
  Rows(1);
  // Two columns are filled by A1 and A2, so A3 finds no room.
  DataAreaShape.ColumnsPerRow = 2;
  Variable("A1", {1});
  Variable("A2", {2});
  Run("A3=1$");
  EXPECT_EQ(Errors(), (std::vector<int>{52}));
  int status = 0;
  EXPECT_EQ(CheckRoomForVariable(1, "Needed for the test", status), 0);
  EXPECT_EQ(status, 1);
  // The direct call adds to the messages of the last Run: 52 comes from A3=1, and the single call
  // to CheckRoomForVariable logs 451 twice.
  EXPECT_EQ(Errors(), (std::vector<int>{52, 451, 451}));
}

TEST_F(CreateCommandTest, GroupMeanEqualsRAve) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/create/group_means.csv");
  ASSERT_TRUE(in.good());
  std::string line;
  // The first line is the header; the columns after it are the value, the group and R's group
  // mean.
  std::getline(in, line);
  std::vector<double> x, g, ave;
  while (std::getline(in, line)) {
    std::stringstream s(line);
    std::string a, b, c;
    std::getline(s, a, ',');
    std::getline(s, b, ',');
    std::getline(s, c, ',');
    x.push_back(std::stod(a));
    g.push_back(std::stod(b));
    ave.push_back(std::stod(c));
  }
  const int n = static_cast<int>(x.size());
  Rows(n);
  Variable("X", x);
  Variable("G", g);
  // The group mean is written to every row of its group, which is also the layout of ave(), so the
  // rows compare one to one.
  Run("[BY(G)]M=XBR(X)$");
  EXPECT_TRUE(Errors().empty());
  for (int r = 1; r <= n; ++r) EXPECT_NEAR(Cell("M", r), ave[r - 1], 1e-12) << r;
  // Two parts share the grouping; sums and the logarithm of a sum.
  Run("[BY(G)]GS=SUM(X)/LS=LOG(X)$");
  EXPECT_TRUE(Errors().empty());
  double total = 0;
  // Row 1 is the one checked below, so only the rows in its group are added up.
  for (int r = 1; r <= n; ++r)
    if (g[r - 1] == g[0]) total += x[r - 1];
  EXPECT_NEAR(Cell("GS", 1), total, 1e-9);
  EXPECT_NEAR(Cell("LS", 1), std::log(total), 1e-12);
}

TEST_F(CreateCommandTest, GroupSumFailures) {
  Rows(4);
  Variable("X", {1, 2, 3, 4});
  Variable("G", {1, 1, 2, 2});
  Variable("T", {1, 2, 1, 1});
  Variable("H", {0.5, 1, 1, 1});
  // Group 2 never meets index value 2: the mean of that empty cell fails.
  Run("[BY(G,T)]M=XBR(X)$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
  // The target must not remain after a failed group computation.
  EXPECT_EQ(FindVariable(EngineName("M")), 0);
  Run("[BY(H)]M=XBR(X)$");
  EXPECT_EQ(Errors(), (std::vector<int>{512}));
  // The first 14 characters are the error prefix with its code, as in "Error    305: ", so the
  // comparison starts at the message text.
  EXPECT_EQ(bridge_.OutputTexts()[0].substr(14),
            "Noninteger index found in group sums computation.");
  Run("[BY(G)]M=XBR(NOSUCH)$");
  EXPECT_EQ(bridge_.OutputTexts()[0].substr(14),
            "Error in setup for CREATE;[By(...,...)]name=fn(name)$");
  // Weighted mean with two groups of two observations and a constant index.
  Variable("K", {1, 1, 1, 1});
  Variable("W", {1, 3, 1, 1});
  // K has one value, so each group is a single cell and none is empty. Group 1 gives (1*1 +
  // 2*3)/(1 + 3) = 1.75, and group 2 with equal weights gives 3.5.
  Run("[BY(G,K)]WM=XBR(X,W)$");
  EXPECT_EQ(Column("WM", 4), (std::vector<double>{1.75, 1.75, 3.5, 3.5}));
}

// After READ the sample count is the rows read while ActiveRowCount still spans the area:
// every walk over the sample stops at the count.
TEST_F(CreateCommandTest, WalksStopAtTheSampleCount) {
  Rows(4);
  Variable("X", {1, 2, 3, 4});
  Variable("G", {1, 1, 2, 2});
  DataAreaShape.ActiveRowCount = 200;
  Run("[BY(G)]M=XBR(X)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Column("M", 4), (std::vector<double>{1.5, 1.5, 3.5, 3.5}));
  Run("D=DEV(X)$");
  // The mean over the four sample rows is 2.5, so row 1 gives -1.5. Row 5 lies past the count and
  // must stay missing.
  EXPECT_EQ(Column("D", 4), (std::vector<double>{-1.5, -0.5, 0.5, 1.5}));
  EXPECT_EQ(Cell("D", 5), -999.0);
}

TEST_F(CreateCommandTest, IndexWithTooManyValues) {
  Rows(101);
  std::vector<double> v(101);
  // The values 0 to 100 are 101 distinct ones, one more than the index table holds.
  for (int i = 0; i < 101; ++i) v[static_cast<std::size_t>(i)] = i;
  Variable("X", v);
  Variable("T", v);
  Run("[BY(T)]GS=SUM(X)$");
  EXPECT_EQ(bridge_.OutputTexts()[0].substr(14),
            "Table is full. Index variable takes more than 100 values.");
}

TEST_F(CreateCommandTest, VariableUtilities) {
  FiveRows();
  int slot = 0;
  // The slot comes back through the argument, and the new variable starts as missing in each row.
  CreateVariableWithValue(EngineName("MV"), slot);
  EXPECT_EQ(slot, FindVariable(EngineName("MV")));
  EXPECT_EQ(Column("MV", 5), std::vector<double>(5, -999.0));
  CommandBuffer.Assign("AB,CD$");
  EngineName name;
  int status = -1;
  // The name is read from the command buffer, starting at position 1 and ending at the comma.
  // Status starts at -1 so that the 0 below shows it was set.
  WriteNameText(name, 1, status);
  EXPECT_EQ(name, EngineName("AB"));
  EXPECT_EQ(status, 0);
}

TEST_F(CreateCommandTest, ClassificationAndSampleSums) {
  Rows(4);
  Variable("B0", {0, 1, 1, 0});
  Variable("I3", {0, 1, 2, 2});
  Variable("FR", {0.2, 0.7, 0.2, 0.7});
  Variable("ME", {0.5, 3.2, 1, 1});
  Variable("C5", {5, 5, 5, 5});
  // C5 holds a single value yet counts as integers; the constant kind is shown for ONE. FR stays
  // within 0 and 1, while ME goes beyond and has fractions. The kind texts are padded to eight
  // characters, so the trailing blanks matter.
  const struct {
    const char* name;
    int code;
    const char* kind;
  } cases[] = {{"B0", 2, "Binary  "}, {"I3", 3, "Integers"}, {"FR", 1, "Fraction"},
               {"ME", 4, "Measure "}, {"C5", 3, "Integers"}, {"ONE", 0, "Constant"}};
  for (const auto& c : cases) {
    int code = -1;
    std::string kind;
    ClassifyVariableValues(FindVariable(EngineName(c.name)), code, kind);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  // The tables start with one element and are read up to index 5 below, so AccumulateSampleSums
  // has to enlarge them.
  DynamicTable<double> means(1, 0.0), sds(1, 0.0), counts(1, 0.0);
  int computed = 0;
  // Column 4 is ME, the fourth variable made here; the sums and extremes below use the same
  // numbering.
  StoreDataCell(2, 4, -999.0);  // ME missing in row 2
  AccumulateSampleSums(means, sds, counts, computed);
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(counts[4], 3.0);
  // The missing row is left out of both sum and count: (0.5 + 1 + 1)/3, not a division by the four
  // sample rows.
  EXPECT_NEAR(means[4], 2.5 / 3, 1e-15);
  EXPECT_EQ(SampleSumsMaximum(2), 2.0);
  EXPECT_EQ(SampleSumsMinimum(3), 0.2);
  EXPECT_EQ(sds[5], 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
