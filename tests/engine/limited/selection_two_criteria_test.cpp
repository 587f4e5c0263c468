// SELECT after a held bivariate probit (two criteria): on a seeded design whose first step is
// filled with the true coefficients and the inverse of the bivariate probit's information,
// the estimates, sigma, the two correlations and the corrected covariance equal the two-step
// estimator written out in R (tests/oracle/limited/make_two_criteria_oracle.R, where the
// derivatives of the selection terms are checked against numDeriv); on 25,001 simulated rows
// the estimator recovers the true sigma and correlations; the failures of the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/two_criteria_reference.txt");
}

// Room for the 2,000 rows of the fixture.
constexpr std::int64_t kFixtureCells = 900 * 2000;

int Var(const char* name) {
  return FindVariable(EngineName(name).upper());
}

// The held bivariate probit (kind -1) of a on (one, x1, x2) and b on (one, x1, x3): theta =
// (gA, gB, rho) and its covariance V (m x m by rows).
void HoldBivariateProbit(const std::vector<double>& theta, const std::vector<double>& V,
                         const char* a = "ca", const char* b = "cb") {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  h.kind = -1;
  h.first_word = 3;
  h.count = 3;
  h.selection_variable1 = Var(a);
  h.selection_variable2 = Var(b);
  h.coefficient = theta;
  h.variable = {1, Var("x1"), Var("x2"), 1, Var("x1"), Var("x3")};
  const int m = 7;
  for (int r = 0; r < m; ++r)
    for (int c = 0; c <= r; ++c) h.covariance.push_back(V.empty() ? 0.0 : V[r * m + c]);
  h.variance = theta[6];
  HeldHeaderCopy = {3, 3, h.selection_variable1, h.selection_variable2, h.variable};
}

TEST(SelectTwoCriteria, MatchesTheTwoStepEstimatorWrittenOutInR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* options;
  };
  const Case cases[] = {
      {"two.11", "$"}, {"two.01", ";Selection=0,1;Keep=kk;Res=rr$"}, {"two.all", ";All$"}};
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/two_criteria.csv");
    HoldBivariateProbit(ref.at("first.theta"), ref.at("first.V"));
    h.Run(std::string("SELECT;Lhs=y;Rhs=one,x1,x4") + c.options);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    // The engine's bivariate normal (a 15-point quadrature) agrees with pbivnorm's to about
    // 1e-8, which the selection terms carry to about 1e-7 in the estimates.
    constexpr double tol = 1e-6;
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(tol),
                key + " B");
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".V"),
                Tolerance{.relative = tol, .floor_of_largest = 1.0}, key + " VARB");
    const std::vector<double>& st = ref.at(key + ".st");
    EXPECT_NEAR(RegressHarness::Scalar("S"), st[0], tol) << key;
    EXPECT_NEAR(RegressHarness::Scalar("RHOAC"), st[1], tol) << key;
    EXPECT_NEAR(RegressHarness::Scalar("RHOBC"), st[2], tol) << key;
    EXPECT_NEAR(RegressHarness::Scalar("SSQRD"), st[3], tol) << key;
    EXPECT_EQ(RegressHarness::Scalar("NREG"), st[4]) << key;
    EXPECT_TRUE(h.Has("Bivariate Probit Sample Selection Model")) << h.Dump();
    EXPECT_TRUE(h.Has("LAMBDA-A")) << h.Dump();
    EXPECT_TRUE(h.Has("Estimated correlation with selection equation")) << h.Dump();
    if (key != "two.01") continue;
    // The kept regression: x'b + theta1 LAMBDA-A + theta2 LAMBDA-B with each row's own terms
    // (LAMBDAAB), and y - fitted.
    const std::vector<double> b = RegressHarness::Matrix("B"),
                              terms = RegressHarness::Matrix("LAMBDAAB");
    const int x1 = Var("x1"), x4 = Var("x4"), y = Var("y"), kk = Var("kk"), rr = Var("rr");
    ASSERT_GT(kk, 1);
    ASSERT_EQ(terms.size(), 2u * DataAreaShape.SampleCount);
    for (int row = 1; row <= DataAreaShape.SampleCount; ++row) {
      const std::size_t i = static_cast<std::size_t>(row - 1);
      const double fitted = b[0] + b[1] * FetchDataCell(row, x1 - 1) +
                            b[2] * FetchDataCell(row, x4 - 1) + b[3] * terms[2 * i] +
                            b[4] * terms[2 * i + 1];
      ASSERT_NEAR(FetchDataCell(row, kk - 1), fitted, 1e-12 * std::max(1.0, std::fabs(fitted)))
          << row;
      ASSERT_NEAR(FetchDataCell(row, rr - 1), FetchDataCell(row, y - 1) - fitted, 1e-12) << row;
    }
  }
  // LAMBDAAB: the two terms of every observation (2,000 rows).
  const std::vector<double> lab = RegressHarness::Matrix("LAMBDAAB");
  ASSERT_EQ(lab.size(), 4000u);
  const std::vector<double>& first = ref.at("two.lambda.first");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(lab[2 * i], first[i], 1e-7);
    EXPECT_NEAR(lab[2 * i + 1], first[3 + i], 1e-7);
  }
}

// 25,001 rows drawn from the design with known sigma 1.5 and correlations 0.5 and -0.3; the
// first step held at its true values. No LAMBDAAB is kept for more than 25,000 rows.
TEST(SelectTwoCriteria, RecoversTheTrueDesignOnALargeSample) {
  const int n = 25001;
  std::mt19937_64 gen(112);
  std::normal_distribution<double> z;
  std::vector<std::vector<double>> cols(7, std::vector<double>(n));
  // Cholesky factor of the correlations of (uA, uB, e): 0.4, 0.5, -0.3.
  const double l21 = 0.4, l22 = std::sqrt(1 - 0.16);
  const double l31 = 0.5, l32 = (-0.3 - 0.4 * 0.5) / l22,
               l33 = std::sqrt(1 - l31 * l31 - l32 * l32);
  for (int i = 0; i < n; ++i) {
    const double x1 = z(gen), x2 = z(gen), x3 = z(gen), x4 = z(gen);
    const double e1 = z(gen), e2 = z(gen), e3 = z(gen);
    const double uA = e1, uB = l21 * e1 + l22 * e2, e = l31 * e1 + l32 * e2 + l33 * e3;
    cols[0][i] = 1 + 0.5 * x1 - 0.7 * x4 + 1.5 * e;
    cols[1][i] = 0.3 + 0.8 * x1 - 0.5 * x2 + uA > 0 ? 1 : 0;
    cols[2][i] = 0.5 - 0.4 * x1 + 0.6 * x3 + uB > 0 ? 1 : 0;
    cols[3][i] = x1;
    cols[4][i] = x2;
    cols[5][i] = x3;
    cols[6][i] = x4;
  }
  // Twelve columns a row: the seven variables and room for the ones the pre-scan makes.
  constexpr int kColumns = 12;
  RegressHarness h(static_cast<std::int64_t>(n) * kColumns);
  DataAreaShape.ColumnsPerRow = kColumns;
  LoadColumns({"y", "ca", "cb", "x1", "x2", "x3", "x4"}, cols);
  HoldBivariateProbit({0.3, 0.8, -0.5, 0.5, -0.4, 0.6, 0.4}, {});
  h.Run("SELECT;Lhs=y;Rhs=one,x1,x4$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("S"), 1.5, 0.05);
  EXPECT_NEAR(RegressHarness::Scalar("RHOAC"), 0.5, 0.05);
  EXPECT_NEAR(RegressHarness::Scalar("RHOBC"), -0.3, 0.05);
  EXPECT_EQ(FindMatrix(EngineName("LAMBDAAB")), 0);
}

TEST(SelectTwoCriteria, FailuresOfTheSetUp) {
  const auto ref = Reference();
  struct Case {
    const char* what;
    double rho;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"selection values outside 0 and 1", 0.4, "SELECT;Lhs=y;Rhs=one,x1,x4;Selection=2,1$", 457,
       "SELECT:Misspecified selection values; A and B are   2   1"},
      {"a correlation of one", 1.0, "SELECT;Lhs=y;Rhs=one,x1,x4$", 142,
       "Estimated correlation is outside the range -1 < r < 1."},
      {"too few observations", 0.4, "SAMPLE;1-4$\r\nSELECT;Lhs=y;Rhs=one,x1,x4$", 201,
       "insufficient degrees of freedom"},
      // The likelihood's and the effects' keys have no meaning for this least-squares fit:
      // refused by name, not passed over.
      {"a likelihood request", 0.4, "SELECT;Lhs=y;Rhs=one,x1,x4;MLE$", 890,
       "SELECT;Mle after a bivariate probit"},
      {"marginal effects", 0.4, "SELECT;Lhs=y;Rhs=one,x1,x4;Marginal effects$", 890,
       "SELECT;Marginaleffects after a bivariate probit"},
  };
  for (const Case& c : cases) {
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/two_criteria.csv");
    std::vector<double> theta = ref.at("first.theta");
    theta[6] = c.rho;
    HoldBivariateProbit(theta, ref.at("first.V"));
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.what << "\n" << h.Dump();
  }
}

// After PROBIT;Rh2;Hold (the partial-observability probit, kind -2) both criteria are the
// observed product: its header restored from the copy the hold keeps, the observations with
// the product 1 selected.
TEST(SelectTwoCriteria, FollowsAPartialObservabilityProbit) {
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/two_criteria.csv");
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  h.Run("CREATE;ab=ca*cb$");
  h.Run("PROBIT;Lhs=ab;Rhs=one,x1,x2;Rh2=one,x1,x3;Hold$");
  ASSERT_EQ(HeldSelectionEquation.kind, -2) << h.Dump();
  h.Run("SELECT;Lhs=y;Rhs=one,x1,x4$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Selection CriterionA:       AB = 1")) << h.Dump();
  EXPECT_TRUE(h.Has("Selection CriterionB:       AB = 1")) << h.Dump();
  // The observations with a = b = 1, as R counted them for the bivariate case.
  EXPECT_EQ(RegressHarness::Scalar("NREG"), Reference().at("two.11.st")[4]);
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 5u);
}

// The two-level form: criteria ta = a e1 and tb = b e2 with eligibility e1, e2; DELTA1, DELTA2
// for the observations eligible for one criterion; VDELTA the first step's covariance.
class SelectTwoLevel : public ::testing::Test {
 protected:
  SelectTwoLevel() : h_(kFixtureCells), ref_(Reference()) {
    RegressHarness::LoadCsv("limited/two_criteria.csv");
    HoldBivariateProbit(ref_.at("first.theta"), ref_.at("first.V"), "ta", "tb");
  }
  void StoreDeltas(int n1, int n2, int nv) {
    const std::vector<double>& d = ref_.at("level.delta");
    StoreNamedMatrix(std::span<const double>(d.data(), n1), EngineName("DELTA1"), 1, n1);
    StoreNamedMatrix(std::span<const double>(d.data() + 3, n2), EngineName("DELTA2"), n2, 1);
    const std::vector<double>& V = ref_.at("first.V");
    if (nv > 0)
      StoreNamedMatrix(std::span<const double>(V.data(), nv * nv), EngineName("VDELTA"), nv, nv);
  }
  RegressHarness h_;
  std::map<std::string, std::vector<double>> ref_;
};

TEST_F(SelectTwoLevel, MatchesTheEstimatorWrittenOutInR) {
  StoreDeltas(3, 3, 7);
  h_.Run("SELECT;Lhs=y;Rhs=one,x1,x4;Rh2=e1,e2$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  constexpr double tol = 1e-6;
  ExpectClose(RegressHarness::Matrix("B"), ref_.at("level.b"), RelativeOrAbsolute(tol), "B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_.at("level.V"),
              Tolerance{.relative = tol, .floor_of_largest = 1.0}, "VARB");
  const std::vector<double>& st = ref_.at("level.st");
  EXPECT_NEAR(RegressHarness::Scalar("S"), st[0], tol);
  EXPECT_NEAR(RegressHarness::Scalar("RHOAC"), st[1], tol);
  EXPECT_NEAR(RegressHarness::Scalar("RHOBC"), st[2], tol);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), st[4]);
  // LAMBDAAB keeps the terms before they are multiplied by the eligibility (an ineligible
  // criterion's term is 2 phi(0), which the engine's normal density gives to about 1e-6).
  const std::vector<double> lab = RegressHarness::Matrix("LAMBDAAB");
  const std::vector<double>& first = ref_.at("level.lambda.first");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(lab[2 * i], first[i], 1e-6);
    EXPECT_NEAR(lab[2 * i + 1], first[3 + i], 1e-6);
  }
  // The frequency box: the nine valid patterns of e1 e2 ta tb with R's counts.
  EXPECT_TRUE(h_.Has("Two level selection on eligibility and choice.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Eligibility        E1        E2  Miscoded        TA        TB")) << h_.Dump();
  const std::vector<double>& counts = ref_.at("level.counts");
  const char* patterns[] = {"0000", "0100", "0101", "1000", "1010", "1100", "1101", "1110", "1111"};
  for (int p = 0; p < 9; ++p) {
    std::string row = "        ";
    for (int k = 0; k < 4; ++k) row += std::string(9, ' ') + patterns[p][k];
    const std::string count = std::to_string(static_cast<int>(counts[static_cast<std::size_t>(p)]));
    row += std::string(13 - count.size(), ' ') + count;
    EXPECT_TRUE(h_.Has(row)) << row << "\n" << h_.Dump();
  }
}

TEST_F(SelectTwoLevel, FailuresOfItsInputs) {
  struct Case {
    const char* what;
    int n1, n2, nv;
    const char* before;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"no DELTA matrices", 0, 0, 0, "", 337,
       "SELECT;bivar probit: Unable to find DELTA1 and/or DELTA2."},
      {"DELTA2 of the wrong size", 3, 2, 7, "", 458, "Matrix   DELTA2 is the wrong size"},
      {"no VDELTA", 3, 3, 0, "", 459, "SELECT: Looking for and not finding VDELTA"},
      {"VDELTA of the wrong size", 3, 3, 6, "", 459, "Looking for and not finding VDELTA"},
      {"participation without eligibility", 3, 3, 7, "CREATE;ta=ca$\r\n", 338,
       "Selection data are incorrectly coded. Unable to continue."},
  };
  for (const Case& c : cases) {
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/two_criteria.csv");
    HoldBivariateProbit(ref_.at("first.theta"), ref_.at("first.V"), "ta", "tb");
    if (c.n1 > 0) StoreDeltas(c.n1, c.n2, c.nv);
    h.Run(std::string(c.before) + "SELECT;Lhs=y;Rhs=one,x1,x4;Rh2=e1,e2$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.what << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
