// The random-effects regression criterion (code 34) on Grunfeld: its value at lme4's ML
// estimates (tests/oracle/panel/make_criterion34_oracle.R) is minus lme4's log-likelihood, and
// its gradient equals central differences in every block, with and without the
// heteroscedasticity terms. (The optimiser's path to the estimates is checked through
// REGRESS;Panel;Random;MLE in panel_regression_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/central_differences.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The kept observations of Grunfeld (inv on value and capital, groups = firms); with het the
// unique-term variable year/1000 and the common-term variable capital/1000.
PanelRun GrunfeldRun(bool het) {
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("panel/grunfeld.csv"), names, cols);
  PanelRun run;
  run.K = 2;
  run.N = 10;
  run.gcount.assign(10, 0);
  run.gw.assign(10, 0.0);
  const std::size_t firm = cols.size() - 5;  // firm, year, inv, value, capital last
  for (std::size_t r = 0; r < cols[firm].size(); ++r) {
    const int g = static_cast<int>(cols[firm][r]) - 1;
    run.group.push_back(g);
    run.yv.push_back(cols[firm + 2][r]);
    run.x.push_back(cols[firm + 3][r]);
    run.x.push_back(cols[firm + 4][r]);
    ++run.gcount[static_cast<std::size_t>(g)];
    run.gw[static_cast<std::size_t>(g)] += 1.0;
    if (het) {
      run.hz.push_back(cols[firm + 1][r] / 1000.0);
      run.hz.push_back(cols[firm + 4][r] / 1000.0);
      run.hf_usable.push_back(1);
    }
  }
  if (het) {
    run.hf1 = {1};
    run.hf2 = {1};
  }
  return run;
}

double Criterion(PanelRun& run, const std::vector<double>& b, std::vector<double>* g, int& err) {
  const int n = static_cast<int>(b.size());
  std::vector<double> b1(b), g1(b.size() + 1, 0.0), H(b.size() + 1, 0.0);
  b1.insert(b1.begin(), 0.0);
  CriterionOutput out{.g = Vec1<double>(g1), .H = Vec1<double>(H)};
  ComputeRandomEffectsRegressionCriterion({}, Vec1<const double>(b1.data(), n), out, run);
  err = out.err;
  if (g != nullptr) g->assign(g1.begin() + 1, g1.end());
  return out.F;
}

TEST(RandomEffectsCriterion, ValueAtLme4EstimatesIsMinusItsLogLikelihood) {
  const auto ref = ReadReference("tests/oracle/panel/criterion34_reference.txt");
  PanelRun run = GrunfeldRun(false);
  const double s2e = ref.at("s2e_s2u")[0], s2u = ref.at("s2e_s2u")[1];
  std::vector<double> b = ref.at("b");
  b.push_back(1.0 / s2e);
  b.push_back(s2u / s2e);
  int err = -1;
  std::vector<double> g;
  const double F = Criterion(run, b, &g, err);
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(F, -ref.at("logl")[0], 1e-9 * std::fabs(ref.at("logl")[0]));
  // The estimates are a stationary point: each gradient component times its parameter is
  // small against the log-likelihood.
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_LT(std::fabs(g[i] * b[i]), 1e-4) << i;
}

TEST(RandomEffectsCriterion, GradientEqualsCentralDifferencesInEveryBlock) {
  for (const bool het : {false, true}) {
    SCOPED_TRACE(het);
    PanelRun run = GrunfeldRun(het);
    // Away from the optimum, so that every component is large.
    std::vector<double> b = {0.12, 0.28, -40.0, 1.0 / 3000.0, 2.0};
    if (het) b.insert(b.end(), {0.3, -0.8});
    int err = -1;
    std::vector<double> g;
    Criterion(run, b, &g, err);
    ASSERT_EQ(err, 0);
    std::vector<double> numeric(b.size());
    const DifferencedFunction f = [&run](std::span<const double> p, double& v) {
      int e = 0;
      v = Criterion(run, std::vector<double>(p.begin(), p.end()), nullptr, e);
      return e == 0;
    };
    ASSERT_TRUE(ComputeCentralDifferenceGradient(f, b, 1e-6, numeric));
    for (std::size_t i = 0; i < b.size(); ++i)
      EXPECT_NEAR(g[i], numeric[i], 1e-5 * std::max(std::fabs(numeric[i]), 1e-3)) << i;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

namespace tbk::testing {
namespace TBK_TEST_FILE {

TEST(RandomEffectsCriterion, MissingRowLeavesTheOtherGroupsAlone) {
  // Firm 1's fifth row has a missing inv: the fit equals lme4's on the data without that row,
  // so no later group has lost or borrowed a row.
  const auto ref = ReadReference("tests/oracle/panel/criterion34_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  StoreDataCell(5, FindVariable(EngineName("INV")) - 1, MissingValueCode);
  h.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("B"), b = ref.at("drop5_b");
  ASSERT_EQ(B.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(B[i], b[i], 1e-5 * std::fabs(b[i])) << i;
  EXPECT_NEAR(1.0 / B[3], ref.at("drop5_s2e_s2u")[0], 1e-5 * ref.at("drop5_s2e_s2u")[0]);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("drop5_logl")[0], 1e-7 * 1086.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
