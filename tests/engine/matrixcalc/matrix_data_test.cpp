// MATRIX functions over the data end to end: the moment matrices, least squares, partialled
// moments, outer-product matrices, the condition number, Newey-West and the singular value
// functions on mtcars against R (base, sandwich::meatHAC), Kendall's tau on tie-free draws,
// the missing-value rule with and without SKIP, the data transforms of a namelist against
// scale and eigen, and the weighted column moments
// (tests/oracle/matrixcalc/make_data_moments_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/column_moments.h"
#include "fsrc/matrixcalc/data_moments.h"
#include "tests/engine/regress_harness.h"
#include "tests/matrixcalc/matrix_reference.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::RelativeToLargest;

// The reference table is read from disk on the first call and stays in memory for the rest of the
// program. That lets the tests hold the returned vector by const reference, as they do with the
// residuals and the singular values, and it spares a second read when many cases look up keys in a
// loop.
const std::vector<double>& DataRef(const std::string& key) {
  static const auto ref = testing::ReadMatrixReference("data_moments_reference.txt");
  return testing::Lookup(ref, key);
}

// Appends a namelist straight to the engine's table without going through the command reader. The
// members are turned into variable numbers here and now, so the data must be loaded, and created
// variables must exist, before the call. A repeated member is stored as often as it is listed,
// which the tests of the 20-column limit use to build 21 columns from one variable.
void DefineNamelist(const char* name, const std::vector<std::string>& members) {
  NamelistTableRecord& t = NamelistTable;
  const int k = ++t.count;
  t.name[At(k)] = EngineName(name);
  t.size[At(k)] = static_cast<int>(members.size());
  // Members start at position 1 of the row, so the first name goes to index 1 and index 0 is not
  // written.
  for (std::size_t i = 0; i < members.size(); ++i)
    t.member[At(k)][i + 1] = FindVariable(EngineName(members[i]));
}

// Lets the expected messages be written without trailing blanks. Blanks inside the text, such as
// the padding before the error number, are kept and take part in the comparison.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The values of variables (by rows) over rows 1..n.
std::vector<double> Columns(const std::vector<std::string>& names, int n) {
  // The variables change fastest: names {A, B} and n = 3 give A1, B1, A2, B2, A3, B3, the same
  // order as a matrix stored by rows. FindVariable counts from 1 while the cell functions take a
  // column counted from 0, hence the -1; rows count from 1 in both.
  std::vector<double> v;
  for (int r = 1; r <= n; ++r)
    for (const auto& name : names)
      v.push_back(FetchDataCell(r, FindVariable(EngineName(name)) - 1));
  return v;
}

// got and want (by rows, cols columns) agree up to the sign of each column.
void ExpectColumnsNearUpToSign(std::vector<double> got, const std::vector<double>& want, int cols,
                               double tol, const std::string& what) {
  // The sizes must agree before the loops run, because both vectors are indexed with the row count
  // taken from got. A failed ASSERT leaves this helper but not the calling test.
  ASSERT_EQ(got.size(), want.size()) << what;
  const std::size_t rows = got.size() / static_cast<std::size_t>(cols);
  for (int j = 0; j < cols; ++j) {
    // Eigenvectors and singular vectors are determined up to their sign. If the columns agree
    // apart from it, the dot product is plus or minus the squared length of the wanted column, so
    // a negative value means the whole column must be turned round. A column with just some signs
    // wrong still fails the comparison. The flips act on a copy, since got is passed by value.
    double dot = 0.0;
    for (std::size_t i = 0; i < rows; ++i) dot += got[i * cols + j] * want[i * cols + j];
    if (dot < 0.0)
      for (std::size_t i = 0; i < rows; ++i) got[i * cols + j] = -got[i * cols + j];
  }
  ExpectClose(got, want, RelativeToLargest(tol), what);
}

// Fixture for the tests on the 32 rows of mtcars. GoogleTest builds a new object for each test,
// but the data, namelist and matrix tables are shared by the process, so SetUp loads the data
// again and Ok and FirstError clear old output before a command.
class MatrixDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading comes first because the namelists store variable numbers. Z leaves out ONE, so its
    // columns have variation and may be overwritten by the transforms. XL puts MPG last, where
    // XLSQ and RCPM take the dependent variable from: four members give three coefficients.
    RegressHarness::LoadCsv("numerics/mtcars.csv");
    DefineNamelist("X", {"ONE", "WT", "HP"});
    DefineNamelist("Y", {"MPG", "QSEC"});
    DefineNamelist("Z", {"WT", "HP", "DISP"});
    DefineNamelist("XL", {"ONE", "WT", "HP", "MPG"});
  }
  // The switch is global and one test sets it to 1. TearDown also runs after a failed ASSERT, so
  // the later tests start without SKIP whatever happened.
  void TearDown() override { CommandReaderState.skip_switch = 0; }
  // Takes the statements without the leading MATRIX and the closing $; several can be joined with
  // semicolons. Clearing first makes Errors() speak of this command alone. The ASSERT returns from
  // this helper, so a test goes on to its next line after a failure.
  void Ok(const std::string& statements) {
    h_.bridge_.Clear();
    h_.Run("MATRIX;" + statements + "$");
    ASSERT_TRUE(h_.Errors().empty()) << statements << "\n" << h_.Dump();
  }
  // Gives an empty string if the command ran without an error, so a comparison with an expected
  // message fails with a readable difference instead of indexing an empty list.
  std::string FirstError(const std::string& statements) {
    h_.bridge_.Clear();
    h_.Run("MATRIX;" + statements + "$");
    const auto e = h_.Errors();
    return e.empty() ? std::string() : Trimmed(e[0]);
  }
  // The matrix must exist: FindMatrix gives 0 for an unknown name and that is not checked here.
  // The tests call this after a statement that stored the matrix.
  static int Rows(const char* name) { return MatrixTable.rows[At(FindMatrix(EngineName(name)))]; }
  static int Cols(const char* name) {
    return MatrixTable.columns[At(FindMatrix(EngineName(name)))];
  }

  RegressHarness h_;
};

TEST_F(MatrixDataTest, MomentsAndRegressionsMatchR) {
  struct Case {
    const char* term;
    const char* key;
    int rows;
    int cols;
  };
  // The shapes show how the arguments are read. CARB as a second argument is a weight, so
  // XDOT(X,CARB) stays 3 x 3, while ONE in the same place is a column and gives 3 x 1. A namelist
  // there gives a cross product, 3 x 2 for Y. BHHH(X,Y,CARB) joins the 3 and 2 columns into 5 x 5.
  // XLSQ(XL) and the same variables written out share a key, so both spellings must give the same
  // coefficients.
  const Case cases[] = {
      {"XDOT(X)", "xdot.X", 3, 3},
      {"XDOT(X,CARB)", "xdot.Xw", 3, 3},
      {"XDOT(X,ONE)", "xdot.Xone", 3, 1},
      {"XDOT(X,Y)", "xdot.XY", 3, 2},
      {"XDOT(X,Y,CARB)", "xdot.XYw", 3, 2},
      {"XCPM(X)", "xcpm.X", 3, 3},
      {"XCPM(X,Y,CARB)", "xcpm.XYw", 3, 2},
      {"MEAN(Z)", "mean.Z", 3, 1},
      {"MEAN(Z,CARB)", "mean.Zw", 3, 1},
      {"SDEV(Z)", "sdev.Z", 3, 1},
      {"SDEV(Z,CARB)", "sdev.Zw", 3, 1},
      {"XVCM(Z)", "xvcm.Z", 3, 3},
      {"XVCM(Z,CARB)", "xvcm.Zw", 3, 3},
      {"XVCM(Z,Y)", "xvcm.ZY", 3, 2},
      {"XCOR(Z)", "xcor.Z", 3, 3},
      {"XCOR(Z,CARB)", "xcor.Zw", 3, 3},
      {"XPXI(X)", "xpxi.X", 3, 3},
      {"XCPI(X)", "xcpi.X", 3, 3},
      {"XPXI(X,Z)", "xpxi.XZ", 3, 3},
      {"XLSQ(XL)", "xlsq.XL", 3, 1},
      {"XLSQ(ONE,WT,HP,MPG)", "xlsq.XL", 3, 1},
      {"XLSQ(X,MPG,CARB)", "xlsq.Xw", 3, 1},
      {"XLSQ(X,Y)", "xlsq.XY", 3, 2},
      {"RCPM(XL)", "rcpm.XL", 1, 1},
      {"RCPM(X,Y)", "rcpm.XY", 2, 2},
      {"RCPI(X,Y)", "rcpi.XY", 2, 2},
      {"RCPM(X,Y,CARB)", "rcpm.XYw", 2, 2},
      {"BHHH(X)", "bhhh.X", 3, 3},
      {"BHHH(X,Y,CARB)", "bhhh.XYw", 5, 5},
      {"BHHH(X,Y,CARB,DRAT)", "bhhh.XYwz", 5, 5},
      {"BHHI(X,Y,CARB,DRAT)", "bhhi.XYwz", 5, 5},
      {"COPY(X)", "copy.X", 32, 3},
      {"CNUM(X)", "cnum.X", 1, 1},
      {"SVDD(X)", "svd.d", 3, 1},
      {"2CNM(X)", "svd.2cnm", 1, 1},
  };
  for (const Case& c : cases) {
    // R is replaced on each pass by a result of another shape. Rows and columns are checked apart
    // from the values because the values are compared as a flat list, in which a 2 x 3 result
    // could pass for a 3 x 2 one.
    Ok(std::string("R=") + c.term);
    EXPECT_EQ(Rows("R"), c.rows) << c.term;
    EXPECT_EQ(Cols("R"), c.cols) << c.term;
    ExpectClose(RegressHarness::Matrix("R"), DataRef(c.key), RelativeToLargest(1e-10), c.term);
  }
  // The 2-norm of a matrix is its largest singular value, the first entry of the reference list,
  // so it needs no key of its own.
  Ok("R=2NRM(X)");
  EXPECT_NEAR(RegressHarness::Matrix("R")[0], DataRef("svd.d")[0], 1e-10 * DataRef("svd.d")[0]);
  EXPECT_EQ(RegressHarness::Scalar("SVD_RANK"), 3.0);
}

TEST_F(MatrixDataTest, SingularVectorsAndRankDeficiency) {
  Ok("R=SVDX(X)");
  // The result stacks two 3 x 3 blocks: the right singular vectors V in rows 1 to 3 and the
  // diagonal matrix of singular values in rows 4 to 6. The row count is asserted because the code
  // below reads up to element 17.
  ASSERT_EQ(Rows("R"), 6);
  const std::vector<double> r = RegressHarness::Matrix("R");
  ExpectColumnsNearUpToSign(std::vector<double>(r.begin(), r.begin() + 9), DataRef("svd.v"), 3,
                            1e-10, "V");
  // Element (i, j) of the lower block is at 9 + 3i + j, so the second singular value is at 9 + 3 +
  // 1 = 13. The off-diagonal zeros may be wrong by rounding in proportion to the largest value,
  // hence the tolerance based on d[0].
  const std::vector<double>& d = DataRef("svd.d");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(r[static_cast<std::size_t>(9 + 3 * i + j)],
                  i == j ? d[static_cast<std::size_t>(i)] : 0.0, 1e-10 * d[0]);
  // A matrix argument: the copied data give the same singular values.
  Ok("C=COPY(X);R=SVDD(C)");
  ExpectClose(RegressHarness::Matrix("R"), d, RelativeToLargest(1e-10), "SVDD of a matrix");
  // A rank-deficient X: 2CNM is 1e99 and SVD_RANK counts the values above 1e-7.
  h_.Run("CREATE;W2=2*WT$");
  // W2 had to be created before this line, since the members are looked up here. It is twice WT,
  // so four columns carry three independent directions.
  DefineNamelist("XR", {"ONE", "WT", "HP", "W2"});
  Ok("R=2CNM(XR)");
  // Compared exactly because 1e99 is a value put in place of the ratio, not the outcome of a
  // division by a tiny singular value.
  EXPECT_EQ(RegressHarness::Matrix("R")[0], 1e99);
  EXPECT_EQ(RegressHarness::Scalar("SVD_RANK"), DataRef("svd.rankdef")[0]);
  // The 5,000 x 20 limit applies to a namelist and to a matrix.
  DefineNamelist("WIDE", std::vector<std::string>(21, "WT"));
  // 21 columns break the limit although there are just 32 rows. The message speaks of LADB, but
  // the singular value functions report the same text.
  EXPECT_EQ(FirstError("R=SVDD(WIDE)"),
            "Error    371: MATRIX: LADB function is limited to K>=1 & K<21 and N<=5000");
  // Here the row count breaks the limit: one column of 5001 elements. The matrix itself is well
  // within the storage limit, so INIT succeeds and SVDD is what refuses.
  EXPECT_EQ(FirstError("BIG=INIT(5001,1,1);R=SVDD(BIG)"),
            "Error    371: MATRIX: LADB function is limited to K>=1 & K<21 and N<=5000");
}

TEST_F(MatrixDataTest, NeweyWestEqualsNTimesTheBartlettMeat) {
  h_.Run("CREATE;E=0$");
  const std::vector<double>& e = DataRef("nwst.e");
  const int ev = FindVariable(EngineName("E"));
  // CREATE made E as a column of zeros to get a variable number; its cells are then filled with
  // the reference residuals. Writing them directly keeps their full precision, which a command
  // with printed numbers might not.
  for (int r = 1; r <= 32; ++r) StoreDataCell(r, ev - 1, e[static_cast<std::size_t>(r - 1)]);
  Ok("R=NWST(X,E,2)");
  ExpectClose(RegressHarness::Matrix("R"), DataRef("nwst.X"), RelativeToLargest(1e-10), "NWST");
  // Eleven lags are refused. The message is the general one for a bad third argument, the same
  // text that an unknown weight variable gets in the argument tests.
  EXPECT_EQ(FirstError("R=NWST(X,E,11)"),
            "Error    191: MATRIX - XDOT,XCPM,XVCM,XCOR,XLSQ;variable must be 3rd.");
}

TEST_F(MatrixDataTest, MissingValueStopsTheCallOrIsSkipped) {
  const int hp = FindVariable(EngineName("HP"));
  const double kept = FetchDataCell(7, hp - 1);
  // -999 is the missing-value code. It is put into HP, a member of X, and the message must then
  // name both the row and the variable.
  StoreDataCell(7, hp - 1, -999.0);
  EXPECT_EQ(FirstError("R=XDOT(X)"),
            "Error    577: Observation       7, variable HP       is missing.");
  // The command stopped before storing its result, so no matrix R exists, not even one built from
  // the rows before observation 7.
  EXPECT_EQ(FindMatrix(EngineName("R")), 0);
  CommandReaderState.skip_switch = 1;
  Ok("R=XCPM(X)");
  // The sums leave observation 7 out; the divisor is still the sample size, 32.
  std::vector<double> want(9, 0.0);
  const int wt = FindVariable(EngineName("WT"));
  for (int r = 1; r <= 32; ++r) {
    if (r == 7) continue;
    // The expected matrix is built here from the data instead of the reference file. It has 31
    // terms divided by 32; dividing by 31 would make each element larger by the factor 32/31,
    // about 3 percent, far outside the tolerance of 1e-12.
    const double x[3] = {1.0, FetchDataCell(r, wt - 1), FetchDataCell(r, hp - 1)};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) want[static_cast<std::size_t>(3 * i + j)] += x[i] * x[j] / 32.0;
  }
  ExpectClose(RegressHarness::Matrix("R"), want, RelativeToLargest(1e-12), "XCPM under SKIP");
  StoreDataCell(7, hp - 1, kept);
}

TEST_F(MatrixDataTest, ArgumentErrors) {
  // The three XDOT calls fail at the first, second and third argument, and the number of the error
  // follows the position: 189, 190, 191.
  EXPECT_EQ(FirstError("R=XDOT(NOSUCH)"),
            "Error    189: MATRIX - XDOT,XCPM,XVCM,XCOR,XLSQ - namelist must be first.");
  EXPECT_EQ(FirstError("R=XDOT(X,NOSUCH)"),
            "Error    190: MATRIX - XDOT,XCPM,XVCM,XCOR,XLSQ:namelist or var. is 2nd.");
  EXPECT_EQ(FirstError("R=XDOT(X,Y,NOSUCH)"),
            "Error    191: MATRIX - XDOT,XCPM,XVCM,XCOR,XLSQ;variable must be 3rd.");
  // X'Y is 3 x 2 here and has no inverse, so the second namelist is accepted as an argument and
  // the shape of the product is refused.
  EXPECT_EQ(FirstError("R=XPXI(X,Y)"),
            "Error    171: MATRIX - GINV, SINV, SQRT, ISQR, DTRM - nonsquare matrix.");
  // WT appears twice among the regressors and MPG, the last member, is the dependent variable. The
  // duplicated column makes X'X singular.
  DefineNamelist("XC", {"ONE", "WT", "WT", "MPG"});
  EXPECT_EQ(FirstError("R=XLSQ(XC)"),
            "Error    192: MATRIX - XLSQ - columns of specified matrix are collinear.");
}

// LADB on engel (a data set with a unique solution) equals rq(tau = 0.5) and its sum of
// absolute deviations; ONE comes first wherever the namelist has it; the 5,000 x 20 limit.
TEST(MatrixDataSmallTest, LeastAbsoluteDeviationsOnEngel) {
  // These figures are in another reference file with its own reader, so they are looked up with
  // at(), which throws on a missing key.
  const auto ref = testing::ReadReference("tests/oracle/linear/lad_icls_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/engel.csv");
  DefineNamelist("E", {"INCOME", "ONE"});
  h.Run("MATRIX;Q=LADB(E,FOODEXP)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("Q"), ref.at("lad_engel_b"), RelativeToLargest(1e-8), "LADB");
  const double sum_abs = ref.at("lad_engel_sumabs")[0];
  EXPECT_NEAR(RegressHarness::Scalar("SUMABSDV"), sum_abs, 1e-8 * sum_abs);
  DefineNamelist("WIDE", std::vector<std::string>(21, "INCOME"));
  // Drops the output of the successful call, so the first error found is the one from the
  // 21-column namelist.
  h.bridge_.Clear();
  h.Run("MATRIX;Q=LADB(WIDE,FOODEXP)$");
  ASSERT_FALSE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(Trimmed(h.Errors()[0]),
            "Error    371: MATRIX: LADB function is limited to K>=1 & K<21 and N<=5000");
}

TEST(MatrixDataSmallTest, KendallTauAndProportions) {
  RegressHarness h;
  RegressHarness::LoadCsv("matrixcalc/tau_rows.csv");
  DefineNamelist("T", {"A", "B", "C"});
  h.Run("MATRIX;R=XTAU(T)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("R"), DataRef("xtau.abc"), RelativeToLargest(1e-12), "XTAU");
  // The call in the next statement fills se through its reference argument, so se is read after
  // it. A variable compared with itself has every pair in the same order, which makes tau exactly
  // 1, and without ties the standard error depends on the number of rows alone.
  double se = 0.0;
  EXPECT_DOUBLE_EQ(
      ComputeKendallTau(FindVariable(EngineName("A")), FindVariable(EngineName("A")), se), 1.0);
  EXPECT_NEAR(se, DataRef("xtau.se")[0], 1e-15);

  // Four observations with values 1, 1, 2, 7: the result has one proportion for each integer from
  // 1 to the largest value. That is 2/4 for 1, 1/4 for 2, zeros for 3 to 6, and 1/4 for 7.
  testing::LoadColumns({"G"}, {{1, 1, 2, 7}});
  h.Run("MATRIX;P=PRPN(G)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("P"), (std::vector<double>{0.5, 0.25, 0, 0, 0, 0, 0.25}));

  // X = INDX(Y,A) writes y'A; X = XMLT(2) leaves a row with a missing member missing.
  testing::LoadColumns({"Y1", "Y2", "X1", "X2", "X3"},
                       {{1, 2, -999}, {3, -1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  DefineNamelist("YY", {"Y1", "Y2"});
  DefineNamelist("XX", {"X1", "X2", "X3"});
  h.Run("MATRIX;AM=[1,0,2/0,1,-1];XX=INDX(YY,AM)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Row 1 has y = (1, 3), so y'A = (1, 3, 2*1 - 1*3) = (1, 3, -1). Row 2 has y = (2, -1) and gives
  // (2, -1, 4 + 1). In row 3 Y1 is missing, so the three outputs are missing although Y2 is 1.
  EXPECT_EQ(Columns({"X1", "X2", "X3"}, 3),
            (std::vector<double>{1, 3, -1, 2, -1, 5, -999, -999, -999}));
  h.Run("MATRIX;YY=XMLT(2)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The namelist is changed in place. In row 3 the valid 1 of Y2 also becomes -999, not 2, because
  // its partner Y1 is missing.
  EXPECT_EQ(Columns({"Y1", "Y2"}, 3), (std::vector<double>{2, 6, 4, -2, -999, -999}));

  // CSET scatters row g of the target into the members; an index outside the rows gives
  // missing values; the target is left as it was.
  testing::LoadColumns({"A", "B", "G"}, {{0, 0, 0}, {0, 0, 0}, {2, 1, 3}});
  DefineNamelist("AB", {"A", "B"});
  h.Run("MATRIX;TM=[1,2/3,4];TM=CSET(AB,G)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("TM"), (std::vector<double>{1, 2, 3, 4}));
  // G = (2, 1, 3) picks rows of TM: observation 1 gets (3, 4), observation 2 gets (1, 2), and
  // observation 3 asks for a third row that TM does not have.
  EXPECT_EQ(Columns({"A", "B"}, 3), (std::vector<double>{3, 4, 1, 2, -999, -999}));
}

TEST(MatrixGroupTest, GroupStatisticsMatchTapply) {
  RegressHarness h;
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  DefineNamelist("IV", {"INV", "VALUE"});
  struct Case {
    const char* term;
    const char* key;
    int cols;
  };
  // The last argument is the group variable. GXBR and GSDV take the variables written out, while
  // GMAX and GMIN take a namelist; both forms give one column per variable and one row per firm.
  // GRPS gives five statistics of a single variable.
  const Case cases[] = {
      {"GSIZ(FIRM)", "gsiz", 1},
      {"GXBR(INV,VALUE,FIRM)", "gxbr", 2},
      {"GSDV(INV,VALUE,FIRM)", "gsdv", 2},
      {"GMAX(IV,FIRM)", "gmax", 2},
      {"GMIN(IV,FIRM)", "gmin", 2},
      {"GRPS(INV,FIRM)", "grps", 5},
      {"GSUM(IV,CAPITAL,FIRM)", "gsum", 2},
      {"GMMW(IV,CAPITAL,FIRM)", "gmmw", 2},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;R=") + c.term + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.term << "\n" << h.Dump();
    const int slot = FindMatrix(EngineName("R"));
    EXPECT_EQ(MatrixTable.columns[At(slot)], c.cols) << c.term;
    ExpectClose(RegressHarness::Matrix("R"), DataRef(c.key), RelativeToLargest(1e-12), c.term);
  }
  h.bridge_.Clear();
  // GRPS accepts one variable before the group variable, so two are refused; GSUM below wants a
  // namelist first, so the plain variable INV is refused.
  h.Run("MATRIX;R=GRPS(INV,VALUE,FIRM)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors()[0]),
            "Error    508: Matrix panel function, list of vars is not right.");
  h.bridge_.Clear();
  h.Run("MATRIX;R=GSUM(INV,CAPITAL,FIRM)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors()[0]),
            "Error    510: Did not recognize namelist in GSUM/GMMW function.");
}

TEST(MatrixGroupTest, NearbyIndicatorValuesShareAGroupAndMissingValuesAreLeftOut) {
  RegressHarness h;
  testing::LoadColumns({"ID", "X"}, {{1.0, 1.0004, 1.002, 1.0, 2.0}, {1.0, 3.0, 5.0, -999.0, 4.0}});
  h.Run("MATRIX;SZ=GSIZ(ID);M=GXBR(X,ID);P=GRPS(X,ID)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // 1.0004 joins the group of 1.0 but 1.002 does not, which leaves groups of 3, 1 and 1. GSIZ
  // looks at ID alone, so the row whose X is missing still counts.
  EXPECT_EQ(RegressHarness::Matrix("SZ"), (std::vector<double>{3, 1, 1}));
  // Group 1 holds 1.0, 1.0004 and 1.0 (whose X is missing): mean of 1 and 3.
  EXPECT_EQ(RegressHarness::Matrix("M"), (std::vector<double>{2, 5, 4}));
  // A group of one observation has standard deviation 0.
  const std::vector<double> p = RegressHarness::Matrix("P");
  EXPECT_EQ(std::vector<double>(p.begin() + 5, p.begin() + 10),
            (std::vector<double>{1, 5, 0, 5, 5}));
  // Group 1 has the valid values 1 and 3 about a mean of 2, with squared deviations adding to 2.
  // The divisor n - 1 = 1 gives sqrt(2); the divisor n would give 1.
  EXPECT_NEAR(p[2], std::sqrt(2.0), 1e-15);
}

TEST(MatrixGroupTest, PanelMomentFormsMatchWithinBetweenAndClusteredSums) {
  RegressHarness h;
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  DefineNamelist("G", {"ONE", "VALUE", "CAPITAL"});
  h.Run("CREATE;E=0$");
  const std::vector<double>& e = DataRef("panel.e");
  const int ev = FindVariable(EngineName("E"));
  for (int r = 1; r <= 200; ++r) StoreDataCell(r, ev - 1, e[static_cast<std::size_t>(r - 1)]);
  struct Case {
    const char* term;
    const char* key;
  };
  // The number after the comma is the fixed group size: 200 rows make 10 groups of 20. The sign or
  // name before it chooses the form, with - for within, + for between, * for total and the
  // variable E for the clustered sum.
  const Case cases[] = {
      {"G'[1]G", "panel.one"},      {"G'[-,20]G", "panel.within"},  {"G'[+,20]G", "panel.between"},
      {"G'[*,20]G", "panel.total"}, {"G'[E,20]G", "panel.cluster"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;R=") + c.term + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.term << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("R"), DataRef(c.key), RelativeToLargest(1e-10), c.term);
  }
  // Group sizes held in a variable give the same within moments.
  h.Run("CREATE;T=20$");
  h.Run("MATRIX;R=G'[-,T]G$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("R"), DataRef("panel.within"), RelativeToLargest(1e-10),
              "[-,T]");
  // 21 rows are no panel of fives.
  h.Run("SAMPLE;1-21$");
  h.bridge_.Clear();
  h.Run("MATRIX;R=G'[E,5]G$");
  // 21 = 4 * 5 + 1, so one row is left over and the command refuses.
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_NE(h.Errors()[0].find("Sample size is not a multiple of fixed group size"),
            std::string::npos)
      << h.Dump();
}

TEST(MatrixGroupTest, XtxpDemeansGroupByGroupAfterSetpanel) {
  RegressHarness h;
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  DefineNamelist("XP", {"VALUE", "CAPITAL"});
  DefineNamelist("XS", {"VALUE", "CAPITAL", "ONE"});
  h.bridge_.Clear();
  // Run before SETPANEL on purpose: XTXP takes its groups from the panel setting and must refuse
  // without one. The setting made below then serves the whole list of cases.
  h.Run("MATRIX;R=XTXP(XP)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors()[0]), "Error    451: XTXP command must be preceded by SETPANEL.");
  h.Run("SETPANEL;Group=firm$");
  h.Run("CREATE;E=0$");
  const std::vector<double>& e = DataRef("panel.e");
  const int ev = FindVariable(EngineName("E"));
  for (int r = 1; r <= 200; ++r) StoreDataCell(r, ev - 1, e[static_cast<std::size_t>(r - 1)]);
  struct Case {
    const char* term;
    const char* key;
  };
  // XS holds ONE, which becomes a column of zeros when group means are taken off. The last case
  // therefore inverts a singular matrix and must still give the reference result without an error.
  // The numbers after the bar are two positive terms; -1 in their place is refused further down.
  const Case cases[] = {
      {"XTXP(XP)", "xtxp.within"},
      {"XTXP(XP|2500,7000)", "xtxp.theta"},
      {"XTXP(XP,XP,E)", "xtxp.cluster"},
      {"XTXI(XS)", "xtxi.singular"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;R=") + c.term + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.term << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("R"), DataRef(c.key), RelativeToLargest(1e-10), c.term);
  }
  h.bridge_.Clear();
  h.Run("MATRIX;R=XTXP(XP|0.5,-1)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors()[0]), "Error    451: XTXP(...|a1[a2]). Both terms must be positive.");
}

TEST_F(MatrixDataTest, TransformsOfANamelistMatchScaleAndEigen) {
  const std::vector<std::string> z = {"WT", "HP", "DISP"};
  // The transforms write their result over the variables of the namelist. This copy of the
  // original values is what restore() puts back, so that each transform starts from the same data
  // and not from the output of the one before.
  const std::vector<double> raw = Columns(z, 32);
  auto restore = [&] {
    for (int r = 1; r <= 32; ++r)
      for (std::size_t j = 0; j < 3; ++j)
        StoreDataCell(r, FindVariable(EngineName(z[j])) - 1,
                      raw[static_cast<std::size_t>(r - 1) * 3 + j]);
  };
  Ok("Z=XSTD");
  ExpectClose(Columns(z, 32), DataRef("xstd.Z"), RelativeToLargest(1e-12), "XSTD");
  restore();
  Ok("Z=XDEV");
  ExpectClose(Columns(z, 32), DataRef("xdev.Z"), RelativeToLargest(1e-12), "XDEV");
  restore();
  Ok("Z=XORN");
  ExpectClose(Columns(z, 32), DataRef("xorn.Z"), RelativeToLargest(1e-10), "XORN");
  restore();
  Ok("Z=PCOM(L)");
  ExpectColumnsNearUpToSign(Columns(z, 32), DataRef("pcom.scores"), 3, 1e-10, "PCOM scores");
  ASSERT_EQ(Rows("L"), 4);
  ASSERT_EQ(Cols("L"), 4);
  // L is 4 x 4 by rows. The first three places of the last row (12 to 14) hold the eigenvalues,
  // the first three of the last column (3, 7, 11) their shares of the total, and the corner (15)
  // the total.
  const std::vector<double> L = RegressHarness::Matrix("L");
  const std::vector<double>& values = DataRef("pcom.values");
  const double total = values[0] + values[1] + values[2];
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(L[12 + i], values[i], 1e-10 * total);
    EXPECT_NEAR(L[4 * i + 3], values[i] / total, 1e-12);
  }
  EXPECT_NEAR(L[15], total, 1e-10 * total);
  restore();
  Ok("Z=XMLT(2)");
  for (std::size_t k = 0; k < raw.size(); ++k) ASSERT_DOUBLE_EQ(Columns(z, 32)[k], 2 * raw[k]);
  restore();

  // A constant member: error 197, the data unchanged.
  h_.Run("CREATE;K=5$");
  DefineNamelist("ZK", {"WT", "K"});
  // WT can be standardised and comes before the constant K in the list. Finding WT unchanged
  // afterwards shows that the refusal leaves no half-transformed namelist behind.
  EXPECT_EQ(FirstError("ZK=XSTD"),
            "Error    197: MATRIX - XSTD or XORN - a variable in list has no variation");
  for (int r = 1; r <= 32; ++r)
    EXPECT_EQ(FetchDataCell(r, FindVariable(EngineName("WT")) - 1),
              raw[static_cast<std::size_t>(r - 1) * 3]);

  // A row with a missing member stays missing in every member, and the others use n = 31.
  StoreDataCell(3, FindVariable(EngineName("HP")) - 1, -999.0);
  Ok("Z=XDEV");
  for (const auto& name : z)
    EXPECT_EQ(FetchDataCell(3, FindVariable(EngineName(name)) - 1), -999.0);
  // Deviations add to zero over the rows whose mean was taken. The sum over the 31 valid rows is
  // zero because row 3 had no part in the mean, although WT itself was present there.
  double sum = 0.0;
  for (int r = 1; r <= 32; ++r)
    if (r != 3) sum += FetchDataCell(r, FindVariable(EngineName("WT")) - 1);
  EXPECT_NEAR(sum, 0.0, 1e-12);
  // X contains ONE, which a transform would overwrite, so the namelist is refused as a target.
  EXPECT_EQ(FirstError("X=XSTD"),
            "Error    168: MATRIX - namelist in output of proc may not contain ONE.");
}

TEST_F(MatrixDataTest, WeightedColumnMomentsMatchR) {
  double sum_w = 0.0;
  ColumnMomentsRecord moments;
  ComputeWeightedColumnMoments(FindVariable(EngineName("CARB")), 1.0, moments, sum_w);
  EXPECT_DOUBLE_EQ(sum_w, DataRef("moments.sumw")[0]);
  for (const char* v : {"mpg", "wt", "hp"}) {
    // The reference keys are in lower case but the variables are stored in upper case, so the name
    // is converted before the search.
    const int k = FindVariable(EngineName(std::string(v)).upper());
    const std::vector<double> got = {moments.mean[At(k)], moments.deviation[At(k)],
                                     moments.third[At(k)], moments.fourth[At(k)]};
    const std::vector<double>& want = DataRef(std::string("moments.") + v);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(got[i], want[i], 1e-11 * std::fabs(want[i])) << v << " moment " << i + 1;
  }
  EXPECT_EQ(moments.mean[At(1)], 1.0);
  // One observation: the divisor is 1 and the standard deviations 0.
  testing::LoadColumns({"A"}, {{4.5}});
  ComputeWeightedColumnMoments(1, 1.0, moments, sum_w);
  // Variable 1 is the constant ONE, also used as the weight in this call, so the loaded column A
  // is variable 2.
  EXPECT_EQ(moments.mean[At(2)], 4.5);
  EXPECT_EQ(moments.deviation[At(2)], 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
