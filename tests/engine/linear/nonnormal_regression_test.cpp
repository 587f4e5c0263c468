// REGRESS;Model=Student and ;Model=Logistic on AER's CPS1985 (log wage on education and
// experience), checked against an optim (BFGS, polished by Newton steps) of the same
// likelihoods with the covariance the inverse of optimHess
// (tests/oracle/linear/make_nonnormal_oracle.R); ;RST= fixing nu; LOGL_OBS; the criterion's
// gradient and Hessian against differences; the forms not built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/linear/nonnormal_regression.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/restriction_tables.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/linear/nonnormal_reference.txt");
}

constexpr const char* kWage = "REGRESS;Lhs=lwage;Rhs=one,educ,exper;Model=";

TEST(NonnormalRegression, MatchesOptimOfTheLikelihood) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* command;
    int np;  // parameters of the reference (b, sigma, nu)
    const char* disturbances;
  };
  const Case cases[] = {
      {"student", "Student$", 5, "Student T distributed disturbances"},
      {"logistic", "Logistic$", 4, "Logistically distributed disturbances"},
      // nu fixed at 3 (six degrees of freedom): the free parameters are b and sigma.
      {"fixed", "Student;Rst=b1,b2,b3,sg,3$", 5, "Student T distributed disturbances"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("linear/cps1985.csv");
    h.Run(std::string(kWage) + c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double>& theta = ref.at(key + ".theta");
    const int K = 3;
    // B: the slopes; the third result: every parameter (nu last for the t).
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), 3u);
    for (int k = 0; k < K; ++k) EXPECT_NEAR(B[k], theta[k], 1e-5) << k;
    const std::vector<double> all = RegressHarness::Matrix("SIGMA");
    ASSERT_EQ(static_cast<int>(all.size()), c.np) << h.Dump();
    for (std::size_t i = 0; i < theta.size(); ++i)
      EXPECT_NEAR(all[i], theta[i], 1e-5 * std::max(1.0, std::fabs(theta[i]))) << i;
    if (key == "fixed") {
      EXPECT_EQ(all[4], 3.0);
    }
    EXPECT_NEAR(RegressHarness::Scalar("S"), theta[3], 1e-5);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-5);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 3.0);
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 534.0);
    EXPECT_EQ(RegressHarness::Scalar("DEGFRDM"), 531.0);
    // VARB: the slopes' block of the inverse Hessian.
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    const std::vector<double>& Vr = ref.at(key + ".V");
    const int m = static_cast<int>(theta.size());
    ASSERT_EQ(V.size(), 9u);
    for (int r = 0; r < K; ++r)
      for (int q = 0; q < K; ++q)
        EXPECT_NEAR(V[r * K + q], Vr[r * m + q], 1e-3 * std::fabs(Vr[r * m + q])) << r << q;
    EXPECT_TRUE(h.Has("MLE Regression with Nonnormal Errors")) << h.Dump();
    EXPECT_TRUE(h.Has(c.disturbances)) << h.Dump();
    EXPECT_TRUE(h.Has("Sigma(v)")) << h.Dump();
    if (key == "student") {
      EXPECT_NEAR(RegressHarness::Scalar("DF"), 2.0 * theta[4], 1e-4);
      // The box's degrees of freedom and their standard error 2 sqrt(V(nu, nu)).
      double df = 0.0, se = 0.0;
      for (const std::string& l : h.Lines())
        if (l.find("Estimate:") != std::string::npos)
          std::sscanf(l.c_str() + l.find("Estimate:"), "Estimate:%lf with s.e (%lf", &df, &se);
      EXPECT_NEAR(df, 2.0 * theta[4], 1e-4) << h.Dump();
      EXPECT_NEAR(se, 2.0 * std::sqrt(Vr[24]), 1e-3 * 2.0 * std::sqrt(Vr[24])) << h.Dump();
      EXPECT_TRUE(h.Has("Restricted logL is for normal  distrib.")) << h.Dump();
    } else if (key == "logistic") {
      EXPECT_FALSE(h.Has("Restricted logL is for normal")) << h.Dump();
    }
  }
}

// The posted covariance of the t model has K + 1 rows, b and sigma (nu is left out); shown
// by ;Printvc, it agrees with the inverse of R's optimHess.
TEST(NonnormalRegression, PostedCovarianceLeavesNuOut) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cps1985.csv");
  h.Run(std::string(kWage) + "Student;Printvc$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> lines = h.Lines();
  std::size_t head = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Cov.[b^]|", 0) == 0) head = i;
  ASSERT_LT(head + 6, lines.size()) << h.Dump();
  EXPECT_EQ(lines[head], "Cov.[b^]|           ONE          EDUC         EXPER      Sigma(v)");
  EXPECT_EQ(lines[head + 5].substr(0, 9), "Sigma(v)|");
  EXPECT_EQ(lines[head + 6], "");  // the closing line: no row for nu
  const std::vector<double>& Vr = ref.at("student.V");
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      const double shown = std::stod(lines[head + 2 + r].substr(9 + 14 * c, 14));
      // Within 1e-3 on the scale of the pair's standard errors (optimHess differences R's
      // gradient, so a near-zero covariance carries a larger relative error).
      EXPECT_NEAR(shown, Vr[r * 5 + c], 1e-3 * std::sqrt(Vr[r * 6] * Vr[c * 6])) << r << "," << c;
    }
}

TEST(NonnormalRegression, LoglObsHoldsEachObservationsLogDensity) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cps1985.csv");
  h.Run("CREATE;logl_obs=0$\nREGRESS;Lhs=lwage;Rhs=one,educ,exper;Model=Logistic$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int v = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(v, 0);
  const std::vector<double>& lnf = ref.at("logistic.lnf");
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(FetchDataCell(i + 1, v), lnf[i], 1e-6) << i;
}

// One evaluation of the criterion at b(1..n): err, with F, g (n values) and, with curvature,
// the packed H.
int EvaluateCriterion(NonnormalRegressionSetup& d, const double* b, int n, bool curvature,
                      double& F, std::vector<double>& g, std::vector<double>& H) {
  g.assign(static_cast<std::size_t>(n + 1), 0.0);
  H.assign(static_cast<std::size_t>((n + 2) * (n + 2)) + 1, 0.0);
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  EvaluateNonnormalRegressionCriterion({.curvature = curvature}, Vec1<const double>(b, n), out, d);
  F = out.F;
  return out.err;
}

// The criterion's gradient and Hessian against central differences of F, both forms, with
// weights; a sigma that is not positive and nu at or below 2 are refused (141).
// Eight weighted observations of y on a constant and x.
NonnormalRegressionSetup SmallSetup() {
  NonnormalRegressionSetup d;
  d.K = 2;
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  const double ys[] = {0.2, -0.3, 0.4, 1.1, 3.0, 2.2, 3.9, -1.0};
  for (int i = 0; i < 8; ++i) {
    d.y.push_back(ys[i]);
    d.w.push_back(1.0 + 0.1 * i);
    d.row.push_back(i + 1);
    d.x.push_back(1.0);
    d.x.push_back(xs[i]);
  }
  d.N = 8;
  return d;
}

TEST(NonnormalRegression, CriterionDerivativesMatchDifferences) {
  RegressHarness h;  // a fresh engine
  NonnormalRegressionSetup d = SmallSetup();
  for (const int type : {kLogisticDisturbances, kStudentDisturbances}) {
    SCOPED_TRACE(type);
    d.type = type;
    const int n = d.P();
    const double b[] = {0.0, 0.3, 0.8, 0.9, 2.7};
    double F = 0.0;
    std::vector<double> g, H;
    ASSERT_EQ(EvaluateCriterion(d, b, n, true, F, g, H), 0);
    const auto rows = DifferenceValueAndGradient(
        [&](const std::vector<double>& at, double& Fa, std::vector<double>& ga) {
          std::vector<double> gw, w;
          EvaluateCriterion(d, at.data(), n, false, Fa, gw, w);
          std::copy(gw.begin(), gw.end(), ga.begin());
          return true;
        },
        std::vector<double>(b, b + n + 1), FixedStep(1e-5));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
    for (int j = 1; j <= n; ++j) {
      EXPECT_NEAR(g[j], rows[0][j - 1], 1e-6) << j;
      for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(H[PackedIndex(i, j)], rows[i][j - 1], 1e-5) << i << "," << j;
    }
    const double bad_sigma[] = {0.0, 0.3, 0.8, 0.0, 2.7};
    EXPECT_EQ(EvaluateCriterion(d, bad_sigma, n, true, F, g, H), 141);
  }
  const double bad_nu[] = {0.0, 0.3, 0.8, 0.9, 2.0};
  double F = 0.0;
  std::vector<double> g, H;
  EXPECT_EQ(EvaluateCriterion(d, bad_nu, 4, true, F, g, H), 141);
}

// The criterion reads the restrictions its setup carries and no others. A restricted fit run
// first (nu fixed at 3) leaves nothing that an evaluation at all the parameters,
// outside any fit, would read; over the free parameters of its own table (nu fixed at 2.7) it
// gives the value, score and curvature of the full criterion at nu = 2.7.
TEST(NonnormalRegression, CriterionReadsOnlyTheRestrictionsItsSetupCarries) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cps1985.csv");
  NonnormalRegressionSetup d = SmallSetup();
  d.type = kStudentDisturbances;
  const double full[] = {0.0, 0.3, 0.8, 0.9, 2.7};
  double F0 = 0.0, F = 0.0;
  std::vector<double> g0, H0, g, H;
  ASSERT_EQ(EvaluateCriterion(d, full, 4, true, F0, g0, H0), 0);
  h.Run("REGRESS;Lhs=lwage;Rhs=one,educ;Model=Student;Rst=b1,b2,sg,3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(EvaluateCriterion(d, full, 4, true, F, g, H), 0);
  EXPECT_EQ(F, F0);
  EXPECT_EQ(g, g0);

  const ParameterRestrictionTable own = FixedParameterTable(4, {{4, 2.7}});
  d.restrictions = &own;
  ASSERT_EQ(EvaluateCriterion(d, full, 3, true, F, g, H), 0);
  EXPECT_DOUBLE_EQ(F, F0);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_DOUBLE_EQ(g[j], g0[j]) << j;
    for (int i = 1; i <= j; ++i)
      EXPECT_DOUBLE_EQ(H[PackedIndex(i, j)], H0[PackedIndex(i, j)]) << i << "," << j;
  }
}

// A ;RST= list that cannot be set up, or that leaves no free parameter, ends the command
// with 451 (EXITCODE 5).
TEST(NonnormalRegression, RestrictionSetupErrorsAnswer451) {
  const char* cases[] = {"Student;Rst=b1,b2$", "Logistic;Rst=0,0,0,1$"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    RegressHarness h;
    RegressHarness::LoadCsv("linear/cps1985.csv");
    h.Run(std::string(kWage) + c);
    const std::string dump = h.Dump();
    EXPECT_NE(dump.find("451"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Error in setup for ;RST=list of restrictions"), std::string::npos) << dump;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  }
}

TEST(NonnormalRegression, UnbuiltFormsAnswer890) {
  const char* cases[] = {
      "REGRESS;Lhs=lwage;Rhs=one,educ;Model=Student;Keep=yhat$",
      "REGRESS;Lhs=lwage;Rhs=one,educ;Model=Logistic;Cluster=educ$",
  };
  for (const char* c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("linear/cps1985.csv");
    h.Run(c);
    EXPECT_NE(h.Dump().find("890"), std::string::npos) << c << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find("not available"), std::string::npos) << c << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
