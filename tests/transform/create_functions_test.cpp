// The CREATE function table: values against R (tests/oracle/create), the domain errors of
// each family, the group counter, the namelist statistic, and the random functions, which
// reproduce for a fixed seed and follow their distributions.
#include "fsrc/transform/create_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/numerics/random.h"
#include "fsrc/transform/create_translator.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

class CreateFunctionsTest : public CreateTestBase {
 protected:
  CreateFunctionsTest() : CreateTestBase(6000) {}
  // One row K = 3, M = 2.5, P = 0.3 with the namelists NBL = (K, M) and BNL = (K, P).
  void OracleRow() {
    Rows(1);
    const int k = Variable("K", {3});
    const int m = Variable("M", {2.5});
    const int p = Variable("P", {0.3});
    NamelistTable.count = 2;
    NamelistTable.name[1] = EngineName("NBL");
    NamelistTable.size[1] = 2;
    NamelistTable.member[1][1] = k;
    NamelistTable.member[1][2] = m;
    NamelistTable.name[2] = EngineName("BNL");
    NamelistTable.size[2] = 2;
    NamelistTable.member[2][1] = k;
    NamelistTable.member[2][2] = p;
  }
};

// Each expression against R, to 1e-10 unless the engine routine behind it is built to a
// coarser precision (the tolerance column says which).
TEST_F(CreateFunctionsTest, FunctionTableAgreesWithR) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/create/create_functions.csv");
  ASSERT_TRUE(in.good());
  OracleRow();
  std::string line;
  std::getline(in, line);  // header
  int checked = 0;
  while (std::getline(in, line)) {
    const std::size_t comma = line.find("\",\"");
    const std::string expr = line.substr(1, comma - 1);
    const std::string rest = line.substr(comma + 3);
    const double expected = std::stod(rest);
    const double tolerance = std::stod(rest.substr(rest.find("\",\"") + 3));
    Run("Y=" + expr + "$");
    EXPECT_TRUE(Errors().empty()) << expr;
    EXPECT_NEAR(Cell("Y", 1), expected, tolerance * std::max(1.0, std::fabs(expected))) << expr;
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST_F(CreateFunctionsTest, KnownValues) {
  Rows(1);
  const struct {
    const char* expr;
    double expected;
  } cases[] = {
      {"PHI(0)", 0.5},
      {"ERF(0)", 0},
      {"ERC(0)", 1},
      {"LGP(30)", 1},
      {"LGP(-30)", 0},
      {"SGN(-2)", -1},
      {"INT(-2.7)", -2},
      {"FIX(2.5)", 3},
      {"ABS(-3)", 3},
      {"1+SEQ(1)", 1},
      {"BVN(0.5,0.2,1)", 0.57925970943910299},
      {"BVN(0.5,0.2,-1)", 0.69146246127401312 + 0.57925970943910299 - 1},
  };
  for (const auto& c : cases) {
    Run(std::string("Y=") + c.expr + "$");
    EXPECT_NEAR(Cell("Y", 1), c.expected, 1e-12) << c.expr;
  }
  Run("Y=PSN(1000,1)$");  // every Poisson probability counts as at least 1e-9
  EXPECT_NEAR(Cell("Y", 1), 1.0 + 1e-9 * 998, 1e-8);
  EXPECT_GT(Cell("Y", 1), 1.0);
}

TEST_F(CreateFunctionsTest, DiscreteDistributionDomainChecks) {
  OracleRow();
  for (const char* expr : {"PSD(-1,2)", "PSD(3,0)", "PSN(1001,2)", "NBD(NBL,0)", "BND(BNL,1)",
                           "BNM(BNL,2)", "ECU(1,2)"}) {
    Run(std::string("Y=") + expr + "$");
    EXPECT_EQ(log_.per_kind[12], 1) << expr;
  }
  // E[min(Y, x)] and E[max(Y, x)] add up to lambda + x.
  Run("EA=ECU(4,2.5);EB=ECL(4,2.5)$");
  EXPECT_NEAR(Cell("EA", 1) + Cell("EB", 1), 6.5, 1e-9);
}

TEST_F(CreateFunctionsTest, GroupCounterAndRowStatistic) {
  Rows(6);
  const int a = Variable("ID", {5, 5, 7, 7, 7, 5});
  const int b = Variable("X2", {1, 2, 3, 4, 5, 6});
  Run("G=NDX(ID,0);P=NDX(ID,1)$");
  EXPECT_EQ(Column("G", 6), (std::vector<double>{1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(Column("P", 6), (std::vector<double>{1, 2, 1, 2, 3, 1}));
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("L");
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = a;
  NamelistTable.member[1][2] = b;
  Run("XM=XMT(L,1);XS=XMT(L,2)$");
  EXPECT_EQ(Cell("XM", 3), 5.0);
  EXPECT_NEAR(Cell("XS", 3), std::sqrt(8.0), 1e-12);
  Run("XM=XMT(L,26)$");
  EXPECT_EQ(log_.per_kind[11], 6);
  Run("H=HLT(2)$");
  EXPECT_EQ(Column("H", 4), (std::vector<double>{0.5, 0.25, 0.75, 0.125}));
  Run("T=TRN(3,0);C=TRN(-3,0);U=TRN(10,2)$");
  EXPECT_EQ(Column("T", 6), (std::vector<double>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(Column("C", 6), (std::vector<double>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(Cell("U", 4), 16.0);
}

TEST_F(CreateFunctionsTest, RandomFunctionsReproduceForAFixedSeed) {
  Rows(600);
  SetRandomSeed(12345);
  Run("R1=RND(6);R2=RNN(0,1);R3=RNI(2.5);R4=RNA(2,3);R5=RNP(3)$");
  std::vector<std::vector<double>> first;
  for (const char* n : {"R1", "R2", "R3", "R4", "R5"}) first.push_back(Column(n, 600));
  SetRandomSeed(12345);
  Run("R1=RND(6);R2=RNN(0,1);R3=RNI(2.5);R4=RNA(2,3);R5=RNP(3)$");
  int i = 0;
  for (const char* n : {"R1", "R2", "R3", "R4", "R5"}) EXPECT_EQ(Column(n, 600), first[i++]) << n;
  SetRandomSeed(54321);
  Run("R1=RND(6)$");
  EXPECT_NE(Column("R1", 600), first[0]);
}

TEST_F(CreateFunctionsTest, RandomFunctionsFollowTheirDistributions) {
  const int n = 6000;
  Rows(n);
  SetRandomSeed(2026);
  Run("RD=RND(6);RG=RNI(2.5,2);RB=RNA(2,3);RU=RNU(1,3);RE=RNE(2)$");
  ASSERT_TRUE(Errors().empty());
  double counts[7] = {};
  double g = 0, gg = 0, b = 0, u = 0, e = 0;
  for (int r = 1; r <= n; ++r) {
    const double d = Cell("RD", r);
    ASSERT_TRUE(d >= 1 && d <= 6 && d == std::floor(d));
    counts[static_cast<int>(d)] += 1;
    g += Cell("RG", r);
    gg += Cell("RG", r) * Cell("RG", r);
    b += Cell("RB", r);
    u += Cell("RU", r);
    e += Cell("RE", r);
  }
  // Chi-squared goodness of fit of the die with 5 degrees of freedom: 20.5 is the 0.999 point.
  double chi2 = 0;
  for (int k = 1; k <= 6; ++k) chi2 += std::pow(counts[k] - n / 6.0, 2) / (n / 6.0);
  EXPECT_LT(chi2, 20.5);
  // Means within four standard errors: gamma(2.5) x 2 has mean 5 and variance 10; beta(2, 3)
  // mean 0.4, variance 0.04; uniform(1, 3) mean 2, variance 1/3; exponential(2) mean 2, var 4.
  EXPECT_NEAR(g / n, 5.0, 4 * std::sqrt(10.0 / n));
  EXPECT_NEAR(gg / n - std::pow(g / n, 2), 10.0, 1.0);
  EXPECT_NEAR(b / n, 0.4, 4 * std::sqrt(0.04 / n));
  EXPECT_NEAR(u / n, 2.0, 4 * std::sqrt(1.0 / 3 / n));
  EXPECT_NEAR(e / n, 2.0, 4 * std::sqrt(4.0 / n));
}

TEST_F(CreateFunctionsTest, MultivariateNormalOfANamelist) {
  Rows(1);
  const int a = Variable("XA", {0.3});
  const int b = Variable("XB", {-0.2});
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("L");
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = a;
  NamelistTable.member[1][2] = b;
  const double v[] = {1, 0.5, 0.5, 1};
  int err = 0;
  StoreNamedMatrix(v, EngineName("V"), 2, 2, err);
  Run("PM=MVN(L,V);PB=BVN(L,0.5);PD=MVD(L,V);PE=BVD(L,0.5)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_NEAR(Cell("PM", 1), Cell("PB", 1), 1e-3);  // simulated against the exact value
  // R: dmvnorm(c(.3, -.2), sigma = matrix(c(1, .5, .5, 1), 2)); the density routines carry
  // a single-precision normalising constant.
  EXPECT_NEAR(Cell("PD", 1), 0.16191193594246228, 1e-7);
  EXPECT_NEAR(Cell("PE", 1), Cell("PD", 1), 1e-7);
  EXPECT_NEAR(Cell("PB", 1), 0.33619843701551899, 1e-7);
}

TEST_F(CreateFunctionsTest, McvNeedsAPanel) {
  Rows(3);
  Variable("X", {4, 5, 6});
  Run("Y=MCV(X,2)$");
  EXPECT_EQ(Column("Y", 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(Errors(), (std::vector<int>{451}));  // once, on the first observation
}

TEST_F(CreateFunctionsTest, FunctionNameTable) {
  EXPECT_EQ(CreateFunctionName(1), "LOG");
  EXPECT_EQ(CreateFunctionName(115), "MCV");
  EXPECT_EQ(CreateFunctionName(116), "    ");
  EXPECT_EQ(FindCreateFunction("ATH"), 79);  // the first of its two slots
  EXPECT_EQ(FindCreateFunction("ZZZ"), 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
