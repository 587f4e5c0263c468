// NTOBIT and BTOBIT against R's maximisation of the same five-case likelihood (optim, Newton
// steps; the covariance the inverse of the outer products of numDeriv's per-observation
// gradients, carried to (b1, b2, s1, s2, rho) by the delta method;
// tests/oracle/limited/make_btobit_oracle.R): hours and wage of PSID1976 (wage seen only for
// workers) and a seeded design with both outcomes censored in about a third of the rows. The
// observation terms against numerical derivatives, the criterion's refusals and the command's
// errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/workspace.h"
#include "fsrc/limited/bivariate_tobit.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr std::int64_t kFixtureCells = 900 * 1000;
constexpr const char* kNested = "NTOBIT;Lhs=hours,wage;Rhs=one,age,educ,kids;Rh2=one,educ,exper$";
constexpr const char* kBivariate = "BTOBIT;Lhs=y1,y2;Rhs=one,x1,z;Rh2=one,x2$";

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/btobit_reference.txt");
}

std::vector<double> Diagonal(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(V[i * n + i]));
  return se;
}

TEST(BivariateTobit, MatchesRMaximisationOfBothForms) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* data;
    const char* command;
    const char* table[3];  // rows and headings of the table
    // ln L: the bivariate normal of the 87 limit pairs (the engine's quadrature against
    // pbivnorm, about 2e-7 relative each) carries its difference into the sum.
    double logl_tol;
  };
  const Case cases[] = {
      {"ntobit",
       "limited/psid_ntobit.csv",
       kNested,
       {"Equation (RHS) for    HOURS", "First  stage    LHS variable: Y1 =    HOURS",
        "Nonlimit observations:     WAGE--   428.0"},
       1e-6},
      {"btobit",
       "limited/btobit.csv",
       kBivariate,
       {"Equation (RHS) for       Y2", "Second equation LHS variable: Y2 =       Y2",
        "Nonlimit observations:       Y1--   403.0"},
       1e-6},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv(c.data);
    h.Run(c.command);
    ASSERT_TRUE(ErrorLines(h).empty()) << key << "\n" << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ExpectClose(b, ref.at(key + ".b"), RelativeOrAbsolute(1e-6), key + " B");
    ExpectClose(Diagonal(RegressHarness::Matrix("VARB")), Diagonal(ref.at(key + ".V")),
                RelativeOrAbsolute(1e-5), key + " standard errors");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], c.logl_tol) << key;
    const std::size_t n = b.size();
    EXPECT_EQ(RegressHarness::Scalar("RHO"), b[n - 1]) << key;
    EXPECT_EQ(RegressHarness::Scalar("SIGMA1"), b[n - 3]) << key;
    EXPECT_EQ(RegressHarness::Scalar("SIGMA2"), b[n - 2]) << key;
    EXPECT_EQ(RegressHarness::Scalar("KREG"), static_cast<double>(n)) << key;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
    for (const char* row :
         {"Sigma(1)|", "Sigma(2)|", "RHO(1,2)|", "          Disturbance Variances and Correlation"})
      EXPECT_TRUE(h.Has(row)) << key << " " << row << "\n" << h.Dump();
    for (const char* line : c.table) EXPECT_TRUE(h.Has(line)) << key << " " << line;
    const LabelList& labels = LabelListTable.list[At(kModelLabelList)];
    ASSERT_EQ(labels.size, static_cast<int>(n)) << key;
    EXPECT_EQ(labels.entry[At(1)], EngineName("B1_ONE")) << key;
    EXPECT_EQ(labels.entry[At(static_cast<int>(n) - 2)], EngineName("SIGMA1")) << key;
    EXPECT_EQ(labels.entry[At(static_cast<int>(n) - 1)], EngineName("SIGMA2")) << key;
    EXPECT_EQ(labels.entry[At(static_cast<int>(n))], EngineName("R12")) << key;
  }
  // The nested form names its stages, the bivariate its equations; the least-squares starts.
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/psid_ntobit.csv");
  std::string command = kNested;
  command.insert(command.size() - 1, ";OLS");
  h.Run(command);
  EXPECT_TRUE(h.Has("OLS starting values for Nested    Tobit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Maximum likelihood ests.: Nested    Tobit")) << h.Dump();
  EXPECT_TRUE(h.Has("HOU:WAG")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 753.0);
}

// ;Cluster=3: R's V M V from the per-observation scores in (b1, b2, s1, s2, rho).
TEST(BivariateTobit, ClusterCorrectedCovariance) {
  const auto ref = Reference();
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/btobit.csv");
  std::string command = kBivariate;
  command.insert(command.size() - 1, ";Cluster=3");
  h.Run(command);
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  ExpectClose(Diagonal(RegressHarness::Matrix("VARB")), Diagonal(ref.at("btobit.cluster.V")),
              RelativeOrAbsolute(1e-5), "clustered standard errors");
}

// Under ;Rst= the last parameter is rho as given: fixed at R's estimate, the other estimates
// are R's, and RHO is the fixed value.
TEST(BivariateTobit, FixedRhoIsReadAsRho) {
  const auto ref = Reference();
  const std::vector<double>& want = ref.at("btobit.b");
  char rho[40];
  std::snprintf(rho, sizeof rho, "%.16g", want[7]);
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/btobit.csv");
  h.Run(std::string("BTOBIT;Lhs=y1,y2;Rhs=one,x1,z;Rh2=one,x2;Rst=g1,g2,g3,g4,g5,t1,t2,") + rho +
        "$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  // (The restricted search ends on a line search a few 1e-6 short of the maximum.)
  ExpectClose(b, want, RelativeOrAbsolute(1e-5), "B with rho fixed");
  EXPECT_EQ(RegressHarness::Scalar("RHO"), want[7]);
  EXPECT_EQ(Diagonal(RegressHarness::Matrix("VARB"))[7], 0.0);
}

// NTOBIT keeps a non-worker whose wage is missing: its term is ln Phi(-g1'x1) alone, so the
// estimates are those with the wage coded 0; BTOBIT leaves such a row out.
TEST(BivariateTobit, NestedKeepsLimitRowsWithoutTheSecondOutcome) {
  const auto ref = Reference();
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/psid_ntobit.csv");
  h.Run(std::string("CREATE;if(hours=0)wage=-999$\r\n") + kNested);
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("ntobit.b"), RelativeOrAbsolute(1e-6), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("ntobit.logl")[0], 1e-6);
  // The wage's least squares runs over the 428 workers.
  EXPECT_TRUE(h.Has("No. of observations  =            428")) << h.Dump();
  h.bridge_.Clear();
  h.Run("BTOBIT;Lhs=hours,wage;Rhs=one,age,educ,kids;Rh2=one,educ,exper$");
  EXPECT_TRUE(h.Has("No. of observations  =            428")) << h.Dump();
  EXPECT_FALSE(h.Has("No. of observations  =            753")) << h.Dump();
}

// The five cases of one observation: ln L as written from the distributions, and the
// gradient against central differences, in the tau and the rho form.
TEST(BivariateTobit, ObservationTermsAndDerivatives) {
  BivariateTobitSample s;
  s.K1 = 2;
  s.K2 = 1;
  s.X1 = {1.0, 0.5};
  s.X2 = {1.0};
  const std::vector<double> b = {0.0, 0.3, -0.4, 0.2, 0.8, 1.3, 0.7};  // tau = 0.7
  const double rho = std::tanh(0.35);
  struct Case {
    const char* name;
    bool bivariate;
    double y1, y2;
  };
  const Case cases[] = {{"nested, y1 limit", false, 0.0, 2.5},
                        {"nested, y1 at 1e-4 counts as limit", false, 1e-4, 0.0},
                        {"both limit", true, 1e-4, 0.0},
                        {"y1 limit, y2 positive", true, 0.0, 0.9},
                        {"y1 positive, y2 limit", true, 1.1, 0.0},
                        {"both positive", true, 1.1, 0.9},
                        {"nested, both positive", false, 0.6, 0.4}};
  const double a1 = 0.3 - 0.4 * 0.5, a2 = 0.2;
  for (const Case& c : cases) {
    s.bivariate = c.bivariate;
    s.y1 = {c.y1};
    s.y2 = {c.y2};
    for (bool rho_form : {false, true}) {
      s.rho_form = rho_form;
      std::vector<double> p = b;
      if (rho_form) p[6] = rho;
      std::vector<double> G(7, 0.0), unused(7, 0.0);
      const double ell = BivariateTobitObservation(s, p.data(), rho, 0, G.data());
      if (!c.bivariate && c.y1 <= 1e-4) {
        // Whatever y2 holds, only ln Phi(-g1'x1).
        EXPECT_NEAR(ell, std::log(NormalCdf(-a1)), 1e-14) << c.name;
      } else if (c.y1 <= 1e-4 && c.y2 <= 1e-4) {
        // P(X <= -a1, Y <= -a2) = P(X > a1, Y > a2).
        EXPECT_NEAR(ell, std::log(BivariateNormalUpper(a1, a2, rho)), 1e-14) << c.name;
      } else if (c.y1 > 1e-4 && c.y2 > 1e-4) {
        const double e1 = 0.8 * c.y1 - a1, e2 = 1.3 * c.y2 - a2;
        const double density =
            std::exp(-(e1 * e1 - 2 * rho * e1 * e2 + e2 * e2) / (2 * (1 - rho * rho))) /
            (2 * M_PI * std::sqrt(1 - rho * rho));
        EXPECT_NEAR(ell, std::log(0.8 * 1.3 * density), 1e-13) << c.name;
      }
      const std::vector<double> num = DifferenceGradient(
          [&](const std::vector<double>& q) {
            const double rho_q = rho_form ? q[6] : std::tanh(0.5 * q[6]);
            return BivariateTobitObservation(s, q.data(), rho_q, 0, unused.data());
          },
          std::vector<double>(p.begin(), p.begin() + 7), 1, FixedStep(1e-6));
      ASSERT_EQ(num.size(), 6U);
      for (int j = 1; j <= 6; ++j) {
        const double numeric = num[static_cast<std::size_t>(j - 1)];
        // Phi2 is a quadrature whose error (about 1e-8) its differences carry.
        const double tol = c.y1 <= 1e-4 && c.y2 <= 1e-4 && c.bivariate ? 2e-6 : 2e-7;
        EXPECT_NEAR(G[static_cast<std::size_t>(j)], numeric, tol)
            << c.name << " parameter " << j << (rho_form ? " (rho form)" : " (tau form)");
      }
    }
  }
}

TEST(BivariateTobit, CriterionRefusesInadmissiblePoints) {
  BivariateTobitSample s;
  s.K1 = 1;
  s.K2 = 1;
  s.N = 1;
  s.X1 = {1.0};
  s.X2 = {1.0};
  s.y1 = {1.0};
  s.y2 = {1.0};
  s.w = {1.0};
  struct Case {
    bool rho_form;
    std::vector<double> b;
    int err;
  };
  const Case cases[] = {{true, {0, 0.1, 0.1, 1.0, 1.0, 1.0}, 142},
                        {true, {0, 0.1, 0.1, 1.0, 1.0, -1.2}, 142},
                        {false, {0, 0.1, 0.1, 0.0, 1.0, 0.0}, 141},
                        {false, {0, 0.1, 0.1, 1.0, -1.0, 0.0}, 141},
                        {false, {0, 0.1, 0.1, 1.0, 1.0, 3.0}, 0}};
  for (const Case& c : cases) {
    s.rho_form = c.rho_form;
    std::vector<double> g(6, 0.0), H(6, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), 5), .H = Vec1<double>(H.data(), 5)};
    EvaluateBivariateTobitLikelihood({}, Vec1<const double>(c.b.data(), 5), out, s);
    EXPECT_EQ(out.err, c.err) << c.b[5];
  }
}

TEST(BivariateTobit, CommandErrors) {
  struct Case {
    const char* command;
    int code;
    double exitcode;
  };
  std::string wide = "BTOBIT;Lhs=y1,y2;Rhs=one";
  for (int k = 0; k < 74; ++k) wide += ",x1";
  wide += ";Rh2=one";
  for (int k = 0; k < 73; ++k) wide += ",x2";
  wide += "$";
  const Case cases[] = {
      {"NTOBIT;Lhs=y1;Rhs=one,x1;Rh2=one,x2$", 54, 5.0},
      {"BTOBIT;Lhs=y1,y2,z;Rhs=one,x1;Rh2=one,x2$", 54, 5.0},
      {wide.c_str(), 215, 5.0},
      {"CREATE;c5=5$\nBTOBIT;Lhs=y1,y2;Rhs=one,x1;Rh2=one,x2,c5$", 131, 2.0},
      {"BTOBIT;Lhs=y1,y2;Rhs=one,x1;Rh2=one,x2;RPM$", 890, 5.0},
      {"NTOBIT;Lhs=y1,y2;Rhs=one,x1;Rh2=one,x2;FEM$", 890, 5.0},
  };
  for (const Case& c : cases) {
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/btobit.csv");
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, "")) << c.command << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), c.exitcode) << c.command;
    if (c.code == 54) {
      EXPECT_FALSE(h.Has("OLS starting values")) << c.command;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
