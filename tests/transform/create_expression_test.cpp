// The CREATE expression language: operator precedence and the operator table, numbers and
// signs, the power rules with their error kinds, lags and leads, argument lists, pair
// operands and the translator's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fsrc/transform/create_command.h"
#include "fsrc/transform/create_functions.h"
#include "fsrc/transform/create_translator.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

class CreateExpressionTest : public CreateTestBase {
 protected:
  // The value of expr in one row where X = x (Y is the target).
  double Eval(const std::string& expr, double x = 0.0) {
    SetUp();
    Rows(1);
    Variable("X", {x});
    Variable("XE", {2.0});
    Run("Y=" + expr + "$");
    return Cell("Y", 1);
  }
};

struct Case {
  const char* expr;
  double x;
  double expected;
};

TEST_F(CreateExpressionTest, OperatorTable) {
  const Case cases[] = {
      {"-X^2", 3, -9},        {"(-X)^2", 3, 9},
      {"-X^3", -2, 8},        {"X+1>0", -5, -4},
      {"X+1>0", 2, 3},        {"X>0+1", 2, 2},
      {"X>0+1", -1, 1},       {"5%4", 0, 25},
      {"3!5~4", 0, 4},        {"X@0", std::exp(1.0), 1},
      {"X@1", 5, 4},          {"0@0.5", 0, -2},
      {"0^0", 0, 1},          {"2^3^2", 0, 64},
      {"2+3*4^2", 0, 50},     {"10-2-3", 0, 5},
      {"8/2/2", 0, 2},        {"2^-1", 0, 0.5},
      {"1.5E-3", 0, 0.0015},  {"2D+2", 0, 200},
      {"XE-1", 0, 1},         {"X>=2", 2, 1},
      {"X<=1", 2, 0},         {"X<2", 1, 1},
      {"X=2", 2.00000001, 1}, {"X#2", 2, 0},
      {"(X+1)(X-1)", 3, 8},   {"-(X+1)", 1, -2},
      {"--X", 4, 4},          {"X*-2", 3, -6},
      {"_ROWNO*10", 0, 10},   {"PI", 0, 3.14159265358979323846},
      {"((((X))))+1", 1, 2},  {"MAX(X,2)+MIN(X,2)", 5, 7},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Eval(c.expr, c.x), c.expected, 1e-12) << c.expr << " at x = " << c.x;
}

// Each expression makes one run-time error of the given kind: the row holds 0.
TEST_F(CreateExpressionTest, RunTimeErrorKinds) {
  const struct {
    const char* expr;
    int kind;
  } cases[] = {
      {"(-8)^(1/3)", 2}, {"0^(-1)", 1},    {"1/(X-X)", 1}, {"1%0", 1},     {"1E200*1E200", 3},
      {"10^100", 3},     {"EXP(301)", 6},  {"LOG(0)", 5},  {"SQR(-1)", 7}, {"GMA(60)", 9},
      {"GMA(0)", 8},     {"LGM(-1)", 8},   {"LGT(1)", 10}, {"INF(0)", 10}, {"HLT(1)", 11},
      {"HLT(100)", 11},  {"RNU(1,1)", 12}, {"RND(1)", 12}, {"(-1)@0", 4},  {"RSN(1)", 11},
      {"XMT(X,1)", 11},  {"1E131", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(c.expr, 2.0), 0.0) << c.expr;
    EXPECT_EQ(log_.count, 1) << c.expr;
    EXPECT_EQ(log_.per_kind[static_cast<std::size_t>(c.kind)], 1) << c.expr;
  }
}

TEST_F(CreateExpressionTest, SilentZerosAndMissingOperands) {
  EXPECT_EQ(Eval("TDD(X,2)", 1.0), 0.0);
  EXPECT_EQ(log_.count, 0);
  EXPECT_EQ(Eval("ACH(0.5)"), 0.0);
  EXPECT_EQ(log_.count, 0);
  EXPECT_EQ(Eval("MIN(X,2)", -999.0), -999.0);
  EXPECT_EQ(Eval("X+1", -999.0), -999.0);
  EXPECT_EQ(log_.count, 0);
}

TEST_F(CreateExpressionTest, LagsAndLeadsFollowTheSample) {
  Rows(6);
  Variable("X", {1, 2, 3, 4, 5, 6});
  Reject(3);
  Reject(4);
  DataAreaShape.SampleCount = 4;
  Run("L=X[-1];F=X[+2]$");
  // Sample rows 1, 2, 5, 6: the previous observation of row 5 is row 2.
  EXPECT_EQ(Cell("L", 1), -999.0);
  EXPECT_EQ(Cell("L", 2), 1.0);
  EXPECT_EQ(Cell("L", 5), 2.0);
  EXPECT_EQ(Cell("F", 1), 5.0);
  EXPECT_EQ(Cell("F", 2), 6.0);
  EXPECT_EQ(Cell("F", 5), -999.0);
  Run("[LAG]=0$");
  EXPECT_EQ(LagFillValue, 0.0);
  Run("L=X[-1]$");
  EXPECT_EQ(Cell("L", 1), 0.0);
  EXPECT_EQ(log_.count, 0);
  // Bad lags are refused at compilation.
  Run("L=X[-1.5]$");
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().front(), 205);
  Run("L=NOSUCH[-1]$");
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().front(), 207);
}

TEST_F(CreateExpressionTest, PairOperandsAndMatrixElements) {
  Rows(2);
  Variable("A", {1, 2});
  Variable("B", {3, 4});
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("L");
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = 2;
  NamelistTable.member[1][2] = 3;
  const double values[] = {10, 20, 30, 40};
  int err = 0;
  StoreNamedMatrix(values, EngineName("M"), 2, 2, err);
  ASSERT_EQ(err, 0);
  Run("PS=L'1;PD=L'L;PE=M(2,1)+M(4)$");
  EXPECT_EQ(Column("PS", 2), (std::vector<double>{4, 6}));
  EXPECT_EQ(Column("PD", 2), (std::vector<double>{10, 20}));
  EXPECT_EQ(Cell("PE", 1), 70.0);
  const double weights[] = {10, 20};
  StoreNamedMatrix(weights, EngineName("W"), 2, 1, err);
  Run("PQ=QFR(L,M);PT=DOT(L,W)$");
  EXPECT_EQ(Cell("PQ", 1), 1 * 10 + 1 * 3 * 20 + 3 * 1 * 30 + 9 * 40.0);
  EXPECT_EQ(Cell("PT", 1), 10 + 3 * 20.0);
  Run("PT=DOT(L,M)$");  // four elements for two variables: refused without a code of its own
  EXPECT_EQ(Errors(), (std::vector<int>{623, 623, 61}));
  Run("PE=M(3,1)$");  // outside the matrix
  EXPECT_EQ(log_.per_kind[12], 2);
}

TEST_F(CreateExpressionTest, CentredStandardisedAndSampleStatistics) {
  Rows(4);
  Variable("X", {1, 2, 3, 6});
  Run("CD=DEV(X);CS=STD(X);CM=XBR(X);CH=MXX(X)-MNX(X);CV=SDV(X)$");
  const double sd = std::sqrt((4 + 1 + 0 + 9) / 3.0);
  EXPECT_EQ(Column("CD", 4), (std::vector<double>{-2, -1, 0, 3}));
  EXPECT_NEAR(Cell("CS", 4), 3 / sd, 1e-14);
  EXPECT_EQ(Cell("CM", 2), 3.0);
  EXPECT_EQ(Cell("CH", 3), 5.0);
  EXPECT_NEAR(Cell("CV", 1), sd, 1e-14);
  for (const char* text : {"CZ=XBR(X+1)$", "CZ=SDV(2)$", "CZ=MXX(ONE)$"}) {
    Run(text);
    ASSERT_FALSE(Errors().empty()) << text;
    EXPECT_EQ(Errors().front(), 360) << text;
  }
}

TEST_F(CreateExpressionTest, UnknownNamesAndUnbalancedParentheses) {
  Rows(1);
  Variable("X", {1});
  Run("Y=X+NOSUCH$");
  EXPECT_EQ(Errors(), (std::vector<int>{768, 623, 623, 61}));
  EXPECT_EQ(FindVariable(EngineName("Y")), 0);  // the new name is gone again
  Run("Y=(X+1$");
  EXPECT_EQ(Errors(), (std::vector<int>{30}));
  Run("Y=A'B$");
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().front(), 767);
}

// More than 99 distinct numbers cannot be addressed: refused with 256, never wrapped; a
// repeated number shares its entry.
TEST_F(CreateExpressionTest, ConstantPoolLimitIsRefused) {
  Rows(1);
  std::string expr = "Y=1";
  for (int i = 2; i <= 99; ++i) expr += "+" + std::to_string(i);
  Run(expr + "$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Cell("Y", 1), 99 * 100 / 2.0);
  Run(expr + "+100$");
  EXPECT_EQ(Errors(), (std::vector<int>{256, 61}));
  // More than 100 segments in one command: 256 from the driver alone.
  std::string groups = "Y=(1)";
  for (int i = 2; i <= 101; ++i) groups += "+(1)";
  Run(groups + "$");
  EXPECT_EQ(Errors(), (std::vector<int>{256}));
  Run("Y=(2+2)*(2+1)-1$");
  EXPECT_EQ(Cell("Y", 1), 11.0);
  EXPECT_EQ(code_.constant_count, 2);
}

// Sub-commands numbered beyond 30 keep labels that cannot clash with expression text.
TEST_F(CreateExpressionTest, SegmentLabelsOfLateSubcommands) {
  Rows(2);
  Variable("X", {1, 2});
  std::string text;
  for (int k = 1; k <= 33; ++k)
    text += "V" + std::to_string(k) + "=(X+" + std::to_string(k) + ")*(2);";
  text.back() = '$';
  Run(text);
  EXPECT_TRUE(Errors().empty());
  for (int k : {1, 31, 33}) EXPECT_EQ(Cell("V" + std::to_string(k), 2), (2.0 + k) * 2);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
