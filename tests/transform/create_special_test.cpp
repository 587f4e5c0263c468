// CREATE's special forms and functions: EXPAND against R's model.matrix, SCL, the moves of
// matrices and namelists into data, RES and FIT against lm() on mtcars, STK with its box and
// sample, and Map, each with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/imputation_state.h"
#include "fsrc/transform/sample_command.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Runs the CREATE forms that do more than evaluate an expression and checks the variables,
// namelists, sample and printed text they leave. Data come from small literal columns or from
// oracle CSV files, and commands go through Run, after which Errors, Message and OutputTexts
// describe that command alone. Several of these forms create variables and a namelist together, so
// the refusals check that neither is left half made. The tables are global and steps within a test
// build on one another, so reordering commands changes the counts, samples and names that later
// checks rely on.
class CreateSpecialTest : public CreateTestBase {
 protected:
  CreateSpecialTest() : CreateTestBase(200) {}
  void SetUp() override {
    CreateTestBase::SetUp();
    // One test below switches on the imputation settings in this global record; without the reset,
    // tests running after it would find the printed output suppressed.
    ImputationRunState = ImputationRunStateRecord{};
  }
  // Gives only the first error's text, without the 14-character prefix, or an empty string if the
  // run printed no error.
  std::string Message() const {
    for (const std::string& line : bridge_.OutputTexts())
      if (line.rfind("Error  ", 0) == 0) return line.substr(14);
    return {};
  }
  // Empty when the list does not exist: slot 0 means not found, and the loop then does not start.
  std::vector<int> Members(const std::string& list) const {
    const int slot = FindNamelist(EngineName(list));
    std::vector<int> m;
    for (int i = 1; slot > 0 && i <= NamelistTable.size[At(slot)]; ++i)
      m.push_back(NamelistTable.member[At(slot)][At(i)]);
    return m;
  }
  int Var(const std::string& name) const { return FindVariable(EngineName(name)); }
  // Sizes the data to the oracle file before filling it, so it has to come before other variables
  // are added. REGION becomes the first variable, in data column 1, which the refusal test
  // overwrites directly.
  std::vector<double> Region() {
    const OracleCsv csv("create/expand_region.csv");
    Rows(csv.size());
    Variable("REGION", csv.Column("region"));
    return csv.Column("region");
  }
};

TEST_F(CreateSpecialTest, ExpandMakesTheDummiesOfModelMatrix) {
  Region();
  const OracleCsv csv("create/expand_region.csv");
  Run("EXPAND(REGION)$");
  EXPECT_TRUE(Errors().empty());
  for (const char* d : {"REGION01", "REGION02", "REGION04"})
    EXPECT_EQ(Column(d, 10), csv.Column(d)) << d;
  // The largest value is 4 but no row holds 3. The dummies keep the category numbers in their
  // names, so the set goes from 02 to 04.
  EXPECT_EQ(Var("REGION03"), 0);  // the empty category is deleted
  EXPECT_EQ(Members("_REGION_"),
            (std::vector<int>{Var("REGION01"), Var("REGION02"), Var("REGION04")}));
  const std::vector<std::string> expected = {
      "REGION   was expanded as _REGION_.",
      "Largest value =   4.   3 New variables were created.",
      "Category",
      "  1  New variable = REGION01    Frequency=       3",
      "  2  New variable = REGION02    Frequency=       3",
      "  4  New variable = REGION04    Frequency=       4",
      "Note, this is a complete set of dummy variables.  If",
      "you use this set in a regression, drop the constant.",
  };
  EXPECT_EQ(bridge_.OutputTexts(), expected);
  // Run again: the namelist and the dummies are replaced, not repeated.
  const int count = DataAreaShape.VariableCount;
  Run("EXPAND(REGION)$");
  EXPECT_EQ(DataAreaShape.VariableCount, count);
  EXPECT_EQ(NamelistTable.count, 1);
}

TEST_F(CreateSpecialTest, ExpandLeavingTheLastCategoryOutAndNamed) {
  Region();
  // The 0 after the name leaves out the last category, 4. Only two dummies remain, but its
  // frequency is still reported, marked as omitted.
  Run("EXPAND(REGION)=RG,0$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Members("RG"), (std::vector<int>{Var("REGION01"), Var("REGION02")}));
  EXPECT_EQ(Var("REGION04"), 0);
  const auto lines = bridge_.OutputTexts();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "Largest value =   4.   2 New variables were created.");
  EXPECT_EQ(lines[5], "  4  New variable =             Frequency=       4 omitted");
  EXPECT_EQ(lines[6], "Note, the last category was not expanded. You may use");
  EXPECT_EQ(lines[7], "this namelist as is in a regression with a constant.");
  // Several names rename the dummies of the non-empty categories in order.
  Run("EXPAND(REGION)=NORTH,SOUTH,WEST$");
  EXPECT_EQ(Column("WEST", 10), OracleCsv("create/expand_region.csv").Column("REGION04"));
  EXPECT_EQ(Members("_REGION_"), (std::vector<int>{Var("NORTH"), Var("SOUTH"), Var("WEST")}));
}

TEST_F(CreateSpecialTest, ExpandRefusals) {
  Region();
  Run("EXPAND(NOPE)$");
  EXPECT_EQ(Errors(), std::vector<int>{513});
  EXPECT_EQ(Message(), "Cannot identify variable in EXPAND function.");
  // Puts a non-integer straight into REGION's column; line by line the test then restores one
  // condition and breaks another, so that each run has a single cause of failure.
  StoreDataCell(3, 1, 2.5);
  Run("EXPAND(REGION)$");
  EXPECT_EQ(Errors(), std::vector<int>{711});
  EXPECT_EQ(Message(), "Variable in EXPAND is not an integer from 1 to 100.");
  StoreDataCell(3, 1, 4.0);
  // Room is needed for every category up to the largest, the empty one included: 4 are asked for
  // although only 3 would be kept.
  DataAreaShape.VariableCount = 897;  // three free columns
  Run("EXPAND(REGION)$");
  EXPECT_EQ(Errors(), std::vector<int>{712});
  EXPECT_EQ(Message(), "EXPAND for REGION   needs  4 variables. Only  3 available.");
  // Gives the columns back, so that the next failure comes from the namelist table, which 25 lists
  // fill.
  DataAreaShape.VariableCount = 1;
  for (int k = 1; k <= 25; ++k) Namelist("L" + std::to_string(k), {"REGION"});
  Run("EXPAND(REGION)$");
  EXPECT_EQ(Errors(), std::vector<int>{713});
  // The dummies must not stay behind when their namelist cannot be made.
  EXPECT_EQ(Var("REGION01"), 0);
}

// During the quiet passes of an imputation run the empty categories stay and nothing is
// written.
TEST_F(CreateSpecialTest, ExpandDuringAnImputationRun) {
  Region();
  ImputationRunState.replication_mode = 1;
  ImputationRunState.pass_counter = 3;
  Run("EXPAND(REGION)$");
  EXPECT_TRUE(bridge_.OutputTexts().empty());
  EXPECT_NE(Var("REGION03"), 0);
  // Four members, against three in an ordinary run, because the dummy of empty category 3 is kept.
  EXPECT_EQ(Members("_REGION_").size(), 4u);
}

TEST_F(CreateSpecialTest, ScaleANamelist) {
  Rows(3);
  Variable("A", {1, 2, 3});
  Variable("BB", {4, 5, 6});  // (B would name the coefficient matrix in an expression)
  Variable("C", {7, 8, 9});
  Variable("W", {2, 0.5, -1});
  Namelist("L", {"A", "BB", "C"});
  Run("T=SCL(L,W)$");
  EXPECT_TRUE(Errors().empty()) << Message();
  // Each member is multiplied by W row by row: A gives 1*2, 2*0.5 and 3*-1. The new names are the
  // target name followed by the member's position.
  EXPECT_EQ(Column("T1", 3), (std::vector<double>{2, 1, -3}));
  EXPECT_EQ(Column("T2", 3), (std::vector<double>{8, 2.5, -6}));
  EXPECT_EQ(Column("T3", 3), (std::vector<double>{14, 4, -9}));
  EXPECT_EQ(Members("T"), (std::vector<int>{Var("T1"), Var("T2"), Var("T3")}));
  // TOOLONG has seven letters, the shortest length refused. An existing variable cannot be the
  // target either, since the target names a namelist.
  const struct {
    const char* command;
    const char* text;
  } cases[] = {
      {"TOOLONG=SCL(L,W)$", "Target name for SCL function must be < 7 characters."},
      {"A=SCL(L,W)$", "Target name for SCL function must not be a variable."},
      {"U=SCL(L,W$", "Did not find opening and closing parens for SCL fn."},
      {"U=SCL(LW)$", "Expected NAMELIST comma VARIABLE in SCL(.) not found"},
      {"U=SCL(NOPE,W)$", "NAMELIST specified inside SCL function does not exist."},
      {"U=SCL(L,NOPE)$", "VARIABLE specified inside SCL function does not exist."},
  };
  for (const auto& c : cases) {
    Run(c.command);
    EXPECT_EQ(Errors(), std::vector<int>{512}) << c.command;
    EXPECT_EQ(Message(), c.text) << c.command;
  }
  EXPECT_EQ(FindNamelist(EngineName("U")), 0);
  // No room for the new variables: the namelist goes too.
  DataAreaShape.ColumnsPerRow = DataAreaShape.VariableCount + 1;
  Run("U=SCL(L,W)$");
  EXPECT_EQ(Errors(), std::vector<int>{52});
  EXPECT_EQ(FindNamelist(EngineName("U")), 0);
  EXPECT_EQ(Var("U1"), 0);
}

TEST_F(CreateSpecialTest, MovesOfMatricesAndNamelistsIntoData) {
  Rows(5);
  Variable("A", {1, 2, 3, 4, 5});
  Variable("B", {6, 7, 8, 9, 10});
  Namelist("AB", {"A", "B"});
  const std::vector<double> m = {11, 12, 13};
  StoreNamedMatrix(m, EngineName("M"), 3, 1);
  Run("X=M$");
  EXPECT_TRUE(Errors().empty());
  // The matrix has three rows and the data five; the rows beyond the matrix are set to missing.
  EXPECT_EQ(Column("X", 5), (std::vector<double>{11, 12, 13, -999, -999}));
  // A matrix move has to be the whole command: a second assignment beside it, or an IF in front of
  // it, gives 58.
  Run("Y=1;X=M$");
  EXPECT_EQ(Errors(), std::vector<int>{58});
  Run("IF(A>2)X=M$");
  EXPECT_EQ(Errors(), std::vector<int>{58});
  // A list containing the constant ONE is refused as a target with 168.
  Namelist("ONEA", {"ONE", "A"});
  Run("ONEA=M$");
  EXPECT_EQ(Errors(), std::vector<int>{168});
  // A namelist into a namelist: the members in order, over the sample.
  Variable("P", {0, 0, 0, 0, 0});
  Variable("Q", {0, 0, 0, 0, 0});
  Namelist("PQ", {"P", "Q"});
  // Row 2 is left out of the sample, so P and Q must keep their 0 there while the other rows are
  // copied.
  Reject(2);
  DataAreaShape.SampleCount = 4;
  Run("PQ=DTA(AB)$");
  EXPECT_EQ(Column("P", 5), (std::vector<double>{1, 0, 3, 4, 5}));
  EXPECT_EQ(Column("Q", 5), (std::vector<double>{6, 0, 8, 9, 10}));
  // A 2 x 2 matrix into the namelist: the first two observations of the sample.
  StoreNamedMatrix(std::vector<double>{1.5, 2.5, 3.5, 4.5}, EngineName("M2"), 2, 2);
  Run("PQ=M2$");
  // The second matrix row goes to the second observation in the sample, which is data row 3. Rows
  // 4 and 5 lie beyond the matrix and keep the values of the previous move, unlike the new
  // variable X above.
  EXPECT_EQ(Column("P", 5), (std::vector<double>{1.5, 0, 3.5, 4, 5}));
  EXPECT_EQ(Column("Q", 5), (std::vector<double>{2.5, 0, 4.5, 9, 10}));
  Run("PI=M2$");
  EXPECT_EQ(Errors(), (std::vector<int>{489, 515}));
}

TEST_F(CreateSpecialTest, ResidualsAndFitsAgreeWithLm) {
  const OracleCsv csv("create/mtcars_res_fit.csv");
  Rows(csv.size());
  Variable("MPG", csv.Column("mpg"));
  Variable("WT", csv.Column("wt"));
  Variable("HP", csv.Column("hp"));
  // ONE puts the constant in the regression, to match the intercept that lm() adds by itself.
  Namelist("L", {"ONE", "WT", "HP"});
  Run("E=RES(MPG,L)$");
  EXPECT_TRUE(Errors().empty());
  Run("F=FIT(MPG,L)$");
  EXPECT_TRUE(Errors().empty());
  const std::vector<double> e = csv.Column("residual"), f = csv.Column("fitted");
  for (int r = 1; r <= csv.size(); ++r) {
    EXPECT_NEAR(Cell("E", r), e[At(r - 1)], 1e-10) << r;
    EXPECT_NEAR(Cell("F", r), f[At(r - 1)], 1e-10) << r;
  }
  Run("E=RES(MPG,L)+FIT(MPG,L)$");
  EXPECT_EQ(Errors(), std::vector<int>{512});
  EXPECT_EQ(Message(), "Can only use RES() or FIT() once in a CREATE command.");
  // As many regressors as observations: no regression.
  Rows(3);
  Run("G=FIT(MPG,L)$");
  EXPECT_EQ(bridge_.OutputTexts(),
            std::vector<std::string>{"Unable to compute regression for RES() or FIT()"});
  EXPECT_EQ(Var("G"), 0);
}

TEST_F(CreateSpecialTest, StackBlocksOfVariables) {
  Rows(10);
  std::vector<double> a, b, c, d;
  for (int i = 1; i <= 10; ++i) {
    a.push_back(i);
    b.push_back(10 + i);
    c.push_back(20 + i);
    d.push_back(30 + i);
  }
  Variable("A", a);
  Variable("B", b);
  Variable("C", c);
  Variable("D", d);
  // The stack needs 2 x 10 = 20 rows, more than the ten set up above; the active count is raised
  // to the 200 the fixture was built with.
  DataAreaShape.ActiveRowCount = 200;
  // A comma sets variables side by side and a slash starts a new block below: ST01 is A followed
  // by C, ST02 is B followed by D.
  Run("ST=STK(A,B/C,D)$");
  EXPECT_TRUE(Errors().empty()) << Message();
  EXPECT_EQ(Members("ST"), (std::vector<int>{Var("ST01"), Var("ST02")}));
  const std::vector<double> s01 = Column("ST01", 20), s02 = Column("ST02", 20);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(s01[At(i - 1)], i);
    EXPECT_EQ(s02[At(i - 1)], 10 + i);
    // At(i + 9) is row 10 + i, in the second block: for i = 1, row 11 of ST01 holds 21, the first
    // value of C.
    EXPECT_EQ(s01[At(i + 9)], 20 + i);
    EXPECT_EQ(s02[At(i + 9)], 30 + i);
  }
  EXPECT_EQ(DataAreaShape.SampleCount, 20);
  const std::vector<std::string> box = {
      "+--------------------------------------------+",
      "| Stack operation created namelist ST        |",
      "| The  2 variables are ST01    ..., ST02     |",
      "| There are  2 blocks of observations.       |",
      "| The total number of observations is    20  |",
      "| The sample has been reset to   1 -     20  |",
      "+--------------------------------------------+",
  };
  EXPECT_EQ(bridge_.OutputTexts(), box);
  // One column: a variable; a constant item repeats in every row.
  SetSampleToFirstRows(10);
  DataAreaShape.SampleCount = 10;
  Run("V=STK(A/5)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Cell("V", 3), 3.0);
  // Row 13 is the third row of the second block, filled with the constant.
  EXPECT_EQ(Cell("V", 13), 5.0);
  EXPECT_EQ(bridge_.OutputTexts()[1], "| Stack operation created variable V         |");
  const struct {
    const char* command;
    const char* text;
  } cases[] = {
      {"W=STK(A,B/C)$", "Rows in stacked matrix define different #s of cols."},
      {"A=STK(A/B)$", "Cannot make NAME=Stk(... same NAME ...). Change LHS."},
      {"W=STK(A/NOPE)$", "Cannot identify item NOPE     in STK(...list...)"},
      {"W=STK(A/BBBBBBBBBBBB)$", "Processing STK function. Did not find expected , / or )"},
      {"W=STK(A/B$", "Expected to find STK(..). Did not find ( or )."},
      {"LONGNAME9=STK(A/B)$", "Create ; name = stk(...). Did not find equals sign."},
  };
  // Overlong names are reported as a missing separator or equals sign rather than as unknown, as
  // with BBBBBBBBBBBB and LONGNAME9.
  for (const auto& k : cases) {
    Run(k.command);
    EXPECT_EQ(Errors(), std::vector<int>{802}) << k.command;
    EXPECT_EQ(Message(), k.text) << k.command;
  }
  // The successful stack set 20 rows; a refused one must not touch the sample.
  EXPECT_EQ(DataAreaShape.SampleCount, 20);  // the sample of V=STK(A/5)
}

TEST_F(CreateSpecialTest, MapCodesValuesByRank) {
  Rows(4);
  const int x = Variable("X", {5, 9, 5, 7});
  Run("M=MAP(X)$");
  EXPECT_TRUE(Errors().empty());
  // The distinct values 5, 7 and 9 are coded 1, 2 and 3 in order of size, and equal values share a
  // code. The optional second argument is the first code: 0 gives 0 to 2, and 10 gives 10 to 12.
  EXPECT_EQ(Column("M", 4), (std::vector<double>{1, 3, 1, 2}));
  Run("M0=MAP(X,0)$");
  EXPECT_EQ(Column("M0", 4), (std::vector<double>{0, 2, 0, 1}));
  Run("M=MAP(X,10)$");  // an existing target is overwritten
  EXPECT_EQ(Column("M", 4), (std::vector<double>{10, 12, 10, 11}));
  // One value for each part of the message: not an integer, negative, above 32767.
  for (double bad : {2.5, -1.0, 40000.0}) {
    StoreDataCell(2, x - 1, bad);
    Run("M2=MAP(X)$");
    EXPECT_EQ(Errors(), std::vector<int>{561}) << bad;
    EXPECT_EQ(Message(), "Mapped value is noninteger, negative or > 32767.");
    EXPECT_EQ(Var("M2"), 0);
  }
  // A letter, a three-digit start and an overlong name are all syntax errors. X still holds 40000
  // from the loop above, so this message also shows that syntax is checked before the values.
  for (const char* text : {"M2=MAP(X,A)$", "M2=MAP(X,123)$", "M2=MAP(VERYLONGNAME)$"}) {
    Run(text);
    EXPECT_EQ(Errors(), std::vector<int>{561}) << text;
    EXPECT_EQ(Message(), "Syntax error in CREATE;newvar=Map(oldvar,[i0])$") << text;
  }
  Run("M2=MAP(NOPE)$");
  EXPECT_EQ(Message(), "Did not find source variable in Map(.) function.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
