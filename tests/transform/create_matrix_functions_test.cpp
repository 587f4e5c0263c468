// CREATE's Rnk, Seq, Prd, Mtx and RMN: ranks against R's rank(), sequence numbers against
// match(x, unique(x)), run counters, matrix rows multiplied into data against R's
// M[r, ] %*% x, multivariate normal samples with exactly the moments given, and the refusals
// of each, which leave the data and the names as they were.
#include "fsrc/transform/create_matrix_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/numerics/random.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Runs one-line CREATE commands through the fixture and compares error numbers, printed lines,
// data cells, variable names, namelists and matrices with what is expected. A test shapes the data
// with Rows, fills it with Variable, Matrix and Namelist, then calls Run; Errors and OutputTexts
// describe the latest Run. Data, names and matrices are global tables, so steps within a test
// build on one another, and a later command sees what an earlier one created. Where a test narrows
// the sample it calls Reject and also sets SampleCount, and the two must agree.
class CreateMatrixFunctionsTest : public CreateTestBase {
 protected:
  CreateMatrixFunctionsTest() : CreateTestBase(1000) {}
  void SetUp() override {
    CreateTestBase::SetUp();
    // The record is global and outlives a test, so it goes back to its defaults before each one;
    // settings left by another test could otherwise change what CREATE prints.
    ImputationRunState = ImputationRunStateRecord{};
  }
  // The texts of the error lines of the last run.
  std::vector<std::string> Messages() const {
    // An error line starts with a fixed 14-character prefix, number included; cutting it off
    // leaves the bare message, while the numbers are checked separately through Errors().
    std::vector<std::string> m;
    for (const std::string& line : bridge_.OutputTexts())
      if (line.rfind("Error  ", 0) == 0) m.push_back(line.substr(14));
    return m;
  }
  // Stores v row by row. A failed ASSERT here leaves only this helper; the calling test carries on
  // without its matrix, so look at this failure first when later ones follow.
  void Matrix(const std::string& name, int rows, int columns, const std::vector<double>& v) {
    int err = 0;
    StoreNamedMatrix(v, EngineName(name), rows, columns, err);
    ASSERT_EQ(err, 0);
  }
  // Gives the variable numbers in list order, or an empty vector when the list does not exist,
  // since slot 0 means not found. Slots and positions count from 1. A variable's number is one
  // above its data column, hence the "- 1" wherever members are used to fetch cells.
  std::vector<int> Members(const std::string& list) const {
    const int slot = FindNamelist(EngineName(list));
    std::vector<int> m;
    for (int i = 1; slot > 0 && i <= NamelistTable.size[At(slot)]; ++i)
      m.push_back(NamelistTable.member[At(slot)][At(i)]);
    return m;
  }
};

TEST_F(CreateMatrixFunctionsTest, RankOverTheSample) {
  Rows(3);
  Variable("X", {5, 3, 9});
  Run("R=RNK(X)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Column("R", 3), (std::vector<double>{2, 1, 3}));
  // The rank is an ordinary term of the expression: ranks 2, 1, 3 become 2*10+1 = 21, 11 and 31.
  Run("R1=RNK(X)*10+1$");
  EXPECT_EQ(Column("R1", 3), (std::vector<double>{21, 11, 31}));
  // Over a sample without its second row.
  Reject(2);
  // Only 5 and 9 are ranked now, giving 1 and 2. The new variable holds the missing value -999 in
  // the row left out.
  DataAreaShape.SampleCount = 2;
  Run("R2=RNK(X)$");
  EXPECT_EQ(Cell("R2", 1), 1.0);
  EXPECT_EQ(Cell("R2", 2), -999.0);
  EXPECT_EQ(Cell("R2", 3), 2.0);
}

TEST_F(CreateMatrixFunctionsTest, RankEqualsRsRank) {
  const OracleCsv csv("numerics/rank_values.csv");
  ASSERT_EQ(csv.size(), 1000);
  Rows(1000);
  Variable("X", csv.Column("x"));
  Run("R=RNK(X)$");
  EXPECT_TRUE(Errors().empty());
  // Compared exactly, with no tolerance, so the treatment of equal values has to match R's as
  // well.
  EXPECT_EQ(Column("R", 1000), csv.Column("rank"));
}

TEST_F(CreateMatrixFunctionsTest, RankRefusals) {
  Rows(3);
  Variable("X", {5, 3, 9});
  // An unknown name, a second RNK in one command, and an overlong argument without a closing
  // parenthesis share error 512, so the message is what tells them apart.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"R=RNK(Q)$", "Cannot locate variable in Rnk(variable) function."},
      {"R=RNK(X)+RNK(X)$", "Can only RANK one variable per CREATE command."},
      {"R=RNK(XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX$",
       "Syntax error in CREATE;Name=Rnk(variable)."},
  };
  for (const auto& c : cases) {
    Run(c.text);
    EXPECT_EQ(Errors(), std::vector<int>{512}) << c.text;
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.text;
    // Index 0 means the name is unknown: the result variable must not be registered by a command
    // that fails.
    EXPECT_EQ(FindVariable(EngineName("R")), 0) << c.text;
  }
}

TEST_F(CreateMatrixFunctionsTest, SequenceAndRunNumbers) {
  Rows(6);
  Variable("X", {4, 7, 4, 2, -0.0, 0.0});
  Variable("P", {1, 1, 2, 2, 2, 1});
  Run("SQ=SEQ(X)$");
  EXPECT_TRUE(Errors().empty());
  // Labels follow first appearance, not size: 4 gets 1, 7 gets 2, the second 4 gets 1 again and 2
  // gets 3. -0.0 and 0.0 compare equal, so both get 4.
  EXPECT_EQ(Column("SQ", 6), (std::vector<double>{1, 2, 1, 3, 4, 4}));
  const std::vector<std::string> box = {
      "+---------------------------------------------+",
      "| Values of X        are labeled 1,...,     4.|",
      "| Counts range from min=     1 to max=     2  |",
      "+---------------------------------------------+",
  };
  // The highest label is 4. The values 7 and 2 occur once, 4 and zero twice, hence counts from 1
  // to 2.
  EXPECT_EQ(bridge_.OutputTexts(), box);
  Run("Q=PRD(P)$");
  EXPECT_TRUE(bridge_.OutputTexts().empty());
  // PRD counts within runs of equal neighbours: 1,1 gives 1,2; 2,2,2 gives 1,2,3; the last 1
  // starts a new run and gets 1, although the value was seen before. Unlike SEQ it prints nothing.
  EXPECT_EQ(Column("Q", 6), (std::vector<double>{1, 2, 1, 2, 3, 1}));
  // Rows outside the sample are not written; an existing result keeps them.
  Reject(2);
  DataAreaShape.SampleCount = 5;
  Run("Q=SEQ(P)$");
  // Row 2 of P is 1 and would be labelled 1; the 2 found there is left from the PRD run, which
  // shows that the row was skipped.
  EXPECT_EQ(Column("Q", 6), (std::vector<double>{1, 2, 2, 2, 2, 1}));
}

TEST_F(CreateMatrixFunctionsTest, SequenceEqualsRsMatch) {
  const OracleCsv csv("numerics/seq_values.csv");
  Rows(csv.size());
  Variable("X", csv.Column("x"));
  Run("SQ=SEQ(X)$");
  Run("P=PRD(X)$");
  EXPECT_EQ(Column("SQ", csv.size()), csv.Column("seq"));
  EXPECT_EQ(Column("P", csv.size()), csv.Column("prd"));
}

TEST_F(CreateMatrixFunctionsTest, SequenceRefusals) {
  Rows(3);
  Variable("X", {1, 2, 3});
  Run("SQ=SEQ(NOSUCH)$");
  EXPECT_EQ(Errors(), std::vector<int>{57});
  Run("ONE=SEQ(X)$");
  EXPECT_EQ(Errors(), std::vector<int>{402});
  // With X in place, two columns per row are too few for a new result. The variable count of 1
  // then shows that none of the three refused commands added a variable.
  DataAreaShape.ColumnsPerRow = 2;
  Run("SQ=PRD(X)$");
  EXPECT_EQ(Errors(), std::vector<int>{52});
  EXPECT_EQ(DataAreaShape.VariableCount, 1);
}

TEST_F(CreateMatrixFunctionsTest, MtxEqualsRsRowProducts) {
  const OracleCsv rows("numerics/mtx_rows.csv");
  const OracleCsv m("numerics/mtx_matrix.csv");
  // Two rows are added after the oracle's 20: row 21 is taken out of the sample, and row 22 has a
  // missing X2. Both must come out as -999, for different reasons.
  Rows(rows.size() + 2);
  Matrix("M", 4, 3, m.Column("value"));
  std::vector<double> r = rows.Column("r");
  r.push_back(1);
  r.push_back(2);
  Variable("R", r);
  // The loop variable is a std::string, so the comparisons with "x1" and "x2" compare text; with
  // const char* they would compare pointers.
  for (const std::string x : {"x1", "x2", "x3"}) {
    std::vector<double> v = rows.Column(x);
    v.push_back(1);
    v.push_back(x == "x2" ? -999 : 2);  // a missing value in the last row
    Variable(x == "x1" ? "X1" : x == "x2" ? "X2" : "X3", v);
  }
  Namelist("XS", {"X1", "X2", "X3"});
  Reject(21);
  // 22 rows less the rejected one.
  DataAreaShape.SampleCount = 21;
  Run("Y=MTX(M,R,XS)$");
  EXPECT_TRUE(Errors().empty());
  const std::vector<double> y = rows.Column("y");
  for (int i = 1; i <= rows.size(); ++i) EXPECT_NEAR(Cell("Y", i), y[At(i - 1)], 1e-12) << i;
  EXPECT_EQ(Cell("Y", 21), -999.0);  // outside the sample
  EXPECT_EQ(Cell("Y", 22), -999.0);  // a missing variable of the list
  // A member of the list as the result: every product uses the values before the command.
  Run("X3=MTX(M,R,XS)$");
  for (int i = 1; i <= rows.size(); ++i) EXPECT_NEAR(Cell("X3", i), y[At(i - 1)], 1e-12) << i;
}

TEST_F(CreateMatrixFunctionsTest, MtxRefusalsWriteNothing) {
  Rows(3);
  DataAreaShape.ColumnsPerRow = 6;  // room for one more variable
  Matrix("M", 2, 2, {1, 2, 3, 4});
  Matrix("W", 2, 3, {1, 2, 3, 4, 5, 6});
  Variable("R", {1, 2, 1});
  // The bad row number stands in the second row, after a valid one, so a command that wrote as it
  // went would already have changed row 1. R0 falls below the matrix rows and R3 above them; both
  // get the same message.
  Variable("R0", {1, 0, 1});
  Variable("R3", {1, 3, 1});
  Variable("A", {1, 2, 3});
  Variable("B", {4, 5, 6});
  Namelist("AB", {"A", "B"});
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Y=MTX(M,R0,AB)$", "Row variable in function exceeds matrix # of rows"},
      {"Y=MTX(M,R3,AB)$", "Row variable in function exceeds matrix # of rows"},
      {"Y=MTX(Q,R,AB)$", "Unknown Matrix   name in Mtx(Matrix,Variable,List) fn."},
      {"Y=MTX(M,Q,AB)$", "Unknown Variable name in Mtx(Matrix,Variable,List) fn."},
      {"Y=MTX(M,R,Q)$", "Unknown Namelist name in Mtx(Matrix,Variable,List) fn."},
      {"Y=MTX(W,R,AB)$", "Matrix must have number of columns = # vars in list."},
      {"Y=MTX(MATRIXNAME,R,AB)$", "Did not find comma after matrix name in Mtx function"},
      {"Y=MTX(M,RVARIABLENAME,AB)$", "Did not find comma after variable name in Mtx function"},
      {"ONE=MTX(M,R,AB)$", "Invalid name given for result variable of Mtx(...)"},
  };
  // The ten-character MATRIXNAME and the longer RVARIABLENAME are reported as a comma not found,
  // not as unknown names: length is dealt with before the tables are searched.
  for (const auto& c : cases) {
    Run(c.text);
    EXPECT_EQ(Errors(), std::vector<int>{512}) << c.text;
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.text;
    EXPECT_EQ(FindVariable(EngineName("Y")), 0) << c.text;
  }
  // An existing result is untouched by a refusal; a new one needs a free column.
  Run("A=MTX(M,R0,AB)$");
  EXPECT_EQ(Column("A", 3), (std::vector<double>{1, 2, 3}));
  // C is the sixth variable in rows of six columns. The next command is valid in itself and fails
  // only for lack of a column, with 52 instead of 512.
  Variable("C", {0, 0, 0});
  Run("Y=MTX(M,R,AB)$");
  EXPECT_EQ(Errors(), std::vector<int>{52});
  EXPECT_EQ(FindVariable(EngineName("Y")), 0);
}

// The sample mean and covariance (divisor N - 1) of the members of a namelist over N rows.
void SampleMoments(const std::vector<int>& members, int N, std::vector<double>& mean,
                   std::vector<double>& cov) {
  // Reads rows 1 to N whatever the current sample is, so N must match the rows drawn and be at
  // least 2. Both vectors are reset first and callers can reuse them. cov is K by K, stored by
  // rows: element (i, j) is at i * K + j.
  const std::size_t K = members.size();
  mean.assign(K, 0.0);
  cov.assign(K * K, 0.0);
  for (std::size_t i = 0; i < K; ++i)
    for (int r = 1; r <= N; ++r) mean[i] += FetchDataCell(r, members[i] - 1) / N;
  // A separate pass, because the deviations need the finished means.
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j)
      for (int r = 1; r <= N; ++r)
        cov[i * K + j] += (FetchDataCell(r, members[i] - 1) - mean[i]) *
                          (FetchDataCell(r, members[j] - 1) - mean[j]) / (N - 1);
}

TEST_F(CreateMatrixFunctionsTest, NormalSampleHasExactlyTheMomentsGiven) {
  Rows(500);
  Variable("ID", std::vector<double>(500, 1.0));
  const std::vector<double> mu = {1.0, -2.0, 0.5};
  const std::vector<double> V = {4.0, 1.2, -0.6, 1.2, 2.25, 0.3, -0.6, 0.3, 1.0};
  Matrix("MU", 3, 1, mu);
  Matrix("V", 3, 3, V);
  SetRandomSeed(12345);
  Run("Z=RMN(MU,V)$");
  EXPECT_TRUE(Errors().empty());
  const std::vector<int> members = Members("Z");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(VariableNameTable[At(members[0])].str(), "Z01");
  EXPECT_EQ(VariableNameTable[At(members[2])].str(), "Z03");
  std::vector<double> mean, cov;
  SampleMoments(members, 500, mean, cov);
  // The tolerance is far below sampling error: with standard deviation 2 and 500 rows a plain
  // sample mean would miss by about 2/sqrt(500) = 0.09. Passing needs draws that are recentred and
  // rescaled to the moments given.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], mu[k], 1e-10);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(cov[k], V[k], 1e-10);
  // The moments given are kept as matrices.
  EXPECT_EQ(MatrixTable.rows[At(FindMatrix(EngineName("MEAN_RMN")))], 3);
  const int var = FindMatrix(EngineName("VAR_RMN"));
  EXPECT_EQ(MatrixTable.columns[At(var)], 3);
  // One past the start is row 1, column 2 of the stored covariance matrix.
  EXPECT_EQ(GetMatrixWorkElement(MatrixTable.start[At(var)] + 1), 1.2);
  // The deviations printed are the square roots of the diagonal of V: 4, 2.25 and 1 give 2, 1.5
  // and 1.
  const std::vector<std::string> report = {
      "+------------------------------------------------",
      "| Multivariate Normal Sample,    500 observations",
      "| Created Z        = Z01      ... Z03",
      "| Summary of randomly sampled data",
      "| RNG seed       =            12345.0000",
      "| Specified mean vector       = MU       = MEAN_RMN",
      "|           covariance matrix = V        = VAR_RMN",
      "| Variable          Mean    Standard Deviation",
      "| Z01            1.00000          2.00000",
      "| Z02           -2.00000          1.50000",
      "| Z03            0.50000          1.00000",
      "+------------------------------------------------",
  };
  EXPECT_EQ(bridge_.OutputTexts(), report);
  // Again into the same namelist: its members are reused.
  const int count = DataAreaShape.VariableCount;
  Run("Z=RMN(MU,V)$");
  EXPECT_TRUE(Errors().empty());
  // Three more variables or a second namelist here would mean that repeated commands use up the
  // data area.
  EXPECT_EQ(DataAreaShape.VariableCount, count);
  EXPECT_EQ(NamelistTable.count, 1);
}

TEST_F(CreateMatrixFunctionsTest, StandardNormalSampleOfKVariables) {
  Rows(50);
  Variable("ID", std::vector<double>(50, 1.0));
  Run("E=RMN(3)$");
  EXPECT_TRUE(Errors().empty());
  std::vector<double> mean, cov;
  SampleMoments(Members("E"), 50, mean, cov);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], 0.0, 1e-12);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(cov[i * 3 + j], i == j ? 1.0 : 0.0, 1e-12);
  const auto lines = bridge_.OutputTexts();
  // Stops the test before lines[5] and lines[6] could read past the end.
  ASSERT_GE(lines.size(), 7u);
  // With only a count given, the words ZERO and IDENTITY take the places of the matrix names.
  EXPECT_EQ(lines[5], "| Specified mean vector       = ZERO     = MEAN_RMN");
  EXPECT_EQ(lines[6], "|           covariance matrix = IDENTITY = VAR_RMN");
  // A single covariance matrix with mean zero; a single vector with covariance I.
  Matrix("S2", 2, 2, {2, 0.5, 0.5, 1});
  Matrix("M2", 1, 2, {3, 4});
  Run("F=RMN(S2)$");
  Run("G=RMN(M2)$");
  EXPECT_TRUE(Errors().empty());
  SampleMoments(Members("F"), 50, mean, cov);
  EXPECT_NEAR(cov[1], 0.5, 1e-12);
  SampleMoments(Members("G"), 50, mean, cov);
  EXPECT_NEAR(mean[1], 4.0, 1e-12);
  // cov[3] is element (2, 2) of a 2 x 2 matrix, the variance of the second variable.
  EXPECT_NEAR(cov[3], 1.0, 1e-12);
  // One variable.
  Run("H=RMN(1)$");
  EXPECT_TRUE(Errors().empty());
  SampleMoments(Members("H"), 50, mean, cov);
  EXPECT_NEAR(mean[0], 0.0, 1e-12);
  EXPECT_NEAR(cov[0], 1.0, 1e-12);
}

TEST_F(CreateMatrixFunctionsTest, NormalSampleRefusalsWriteNothing) {
  Rows(20);
  Variable("ID", std::vector<double>(20, 1.0));
  Matrix("MU2", 2, 1, {0, 0});
  Matrix("V3", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // The off-diagonal elements differ by only 0.000002, which must still count as not symmetric.
  Matrix("ASYM", 2, 2, {1, 0.5, 0.500002, 1});
  // Its roots are 3 and -1, so it is symmetric but no covariance matrix. SING has roots 4 and 0
  // and gets a message of its own.
  Matrix("NEG", 2, 2, {1, 2, 2, 1});
  Matrix("SING", 2, 2, {4, 0, 0, 0});
  Matrix("RECT", 2, 3, {1, 2, 3, 4, 5, 6});
  Matrix("WIDE", 2, 2, {1, 2, 3, 4});
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Z=RMN(101)$", "Maximum size of created sample in RMN is 100 variables."},
      {"Z=RMN(0)$", "RMN(K) needs at least one variable."},
      {"Z=RMN(MU2,V3)$", "Nonconformable vector MU and matrix V in RMN(MU,V)"},
      {"Z=RMN(MU2,V3,V3)$", "RNM(mu,V), more than 2 matrices given in the list"},
      {"Z=RMN(MU2,NOSUCH)$", "RMN(mu,V), unrecognized name given for mu and/or V"},
      {"Z=RMN(V3,V3)$", "You must give a vector for MU in RMN(mu,V)"},
      {"Z=RMN(RECT)$", "Nonsquare V matrix given for RMN function."},
      {"Z=RMN(ASYM)$", "Matrix V given in RMN(mu,V) is not symmetric"},
      {"Z=RMN(NEG)$", "Matrix V given in RMN(mu,V) has a negative root."},
      {"Z=RMN(SING)$", "Matrix V given in RMN(mu,V) is singular."},
  };
  const int count = DataAreaShape.VariableCount;
  for (const auto& c : cases) {
    Run(c.text);
    // A refusal gives two errors: 794 with the reason, then 512 with a general closing line. The
    // order matters, as the reason is read from m[0].
    EXPECT_EQ(Errors(), (std::vector<int>{794, 512})) << c.text;
    const auto m = Messages();
    ASSERT_EQ(m.size(), 2u) << c.text;
    EXPECT_EQ(m[0], c.message) << c.text;
    EXPECT_EQ(m[1], "Could not compute sample. See preceding diagnostic");
    EXPECT_EQ(DataAreaShape.VariableCount, count) << c.text;
    EXPECT_EQ(NamelistTable.count, 0) << c.text;
    // MEAN_RMN is looked for as well, because the moments may be stored only once the command has
    // got past its checks.
    EXPECT_EQ(FindMatrix(EngineName("MEAN_RMN")), 0) << c.text;
  }
  // A namelist of another size; no room for the new variables.
  Variable("A", std::vector<double>(20, 0.0));
  Namelist("L1", {"A"});
  // L1 has one member and two variables are asked for; an existing namelist is not resized to fit.
  Run("L1=RMN(2)$");
  EXPECT_EQ(Messages()[0], "Number of variables in list not = #rows in matrix");
  // One column is free and two are needed. The namelist count of 1 afterwards is L1 alone, so Z
  // was not left behind.
  DataAreaShape.ColumnsPerRow = DataAreaShape.VariableCount + 1;
  Run("Z=RMN(2)$");
  EXPECT_EQ(Messages()[0], "No room left in data for new variables from RMN");
  EXPECT_EQ(NamelistTable.count, 1);
}

TEST_F(CreateMatrixFunctionsTest, TooFewObservationsKeepTheDraws) {
  Rows(3);
  Variable("ID", {1, 1, 1});
  // Three observations give a covariance of rank 2 at most, so three variables cannot be brought
  // to the exact moments. Unlike the refusals above, the errors come with a result: the namelist,
  // its variables and the unadjusted draws stay.
  Run("Z=RMN(3)$");
  EXPECT_EQ(Errors(), (std::vector<int>{794, 512}));
  EXPECT_EQ(Messages()[0], "Sample covariance is singular. RMN draws kept as drawn.");
  const std::vector<int> members = Members("Z");
  ASSERT_EQ(members.size(), 3u);
  for (int r = 1; r <= 3; ++r) EXPECT_NE(FetchDataCell(r, members[0] - 1), -999.0);
}

TEST_F(CreateMatrixFunctionsTest, TheHundredthVariableName) {
  // More rows than the 100 variables, as the sample covariance would otherwise be singular.
  Rows(120);
  Variable("ID", std::vector<double>(120, 1.0));
  Run("LONGNAME=RMN(100)$");
  EXPECT_TRUE(Errors().empty());
  const std::vector<int> members = Members("LONGNAME");
  ASSERT_EQ(members.size(), 100u);
  EXPECT_EQ(VariableNameTable[At(members[0])].str(), "LONGNA01");
  EXPECT_EQ(VariableNameTable[At(members[98])].str(), "LONGNA99");
  // Names stay within eight characters: six letters and two digits up to 99, then five letters and
  // three digits, so LONGNA99 is followed by LONGN100.
  EXPECT_EQ(VariableNameTable[At(members[99])].str(), "LONGN100");
}

// Data areas of 100,001 and 200,001 rows with few columns.
class CreateLargeSampleTest : public CreateTestBase {
 protected:
  // Enough for the larger shape used below: 200,001 rows of 3 columns take 600,003 cells.
  CreateLargeSampleTest() : CreateTestBase(700) {}  // 630,000 cells
  void Shape(int rows, int columns) {
    DataAreaShape.ColumnsPerRow = columns;
    Rows(rows);
  }
};

TEST_F(CreateLargeSampleTest, RankIsLimitedTo100000Observations) {
  Shape(100001, 3);
  std::vector<double> x(100001);
  // 7919 and 100001 have no common factor, so the values are 0 to 100000 in mixed order, without
  // repeats.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>((i * 7919) % 100001);
  Variable("X", x);
  Run("R=RNK(X)$");
  EXPECT_EQ(Errors(), std::vector<int>{512});
  EXPECT_EQ(FindVariable(EngineName("R")), 0);
  // One observation fewer is accepted, which fixes the limit at exactly 100,000.
  DataAreaShape.SampleCount = 100000;
  Run("R=RNK(X)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Cell("R", 1), 1.0);
  // Row 2 holds 7919. The row dropped from the end holds 92082, which is larger, so 0 to 7918 are
  // all still present and the rank is 7920.
  EXPECT_EQ(Cell("R", 2), 7920.0);
}

TEST_F(CreateLargeSampleTest, SequenceOverflowWritesNothing) {
  Shape(200001, 3);
  std::vector<double> x(200001);
  // Every value is different, so each row needs a label of its own: 200,001 labels overflow and
  // 200,000 still fit.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * static_cast<double>(i);
  Variable("X", x);
  Run("SQ=SEQ(X)$");
  EXPECT_EQ(Errors(), std::vector<int>{782});
  EXPECT_EQ(FindVariable(EngineName("SQ")), 0);
  // Column 2 follows X and is where SQ would have gone; it must still hold missing values.
  EXPECT_EQ(FetchDataCell(1, 2), -999.0);
  DataAreaShape.SampleCount = 200000;
  Run("SQ=SEQ(X)$");
  EXPECT_EQ(Errors(), std::vector<int>{});
  EXPECT_EQ(Cell("SQ", 200000), 200000.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
