// The line search, its step choice and cubic step, the convergence test and the iteration
// trace.
#include "fsrc/estimation/optimizer/line_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "tests/estimation/optimizer_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// F = (x - 2)^2 in one parameter, recording the points and failing where asked.
struct Parabola {
  std::vector<double> points;
  int fail_from = 0;  // evaluations from this one on fail (0: never)
  int fail_only = 0;  // just this evaluation fails
  int stop_at = 0;    // this evaluation presses Stop
};

void ParabolaCriterion(const CriterionRequest&, Vec1<const double> b, CriterionOutput& out,
                       Parabola& p) {
  p.points.push_back(b[1]);
  const int k = static_cast<int>(p.points.size());
  if (k == p.stop_at) StopFlag.store(1);
  if ((p.fail_from > 0 && k >= p.fail_from) || k == p.fail_only) {
    out.err = 137;
    return;
  }
  out.F = (b[1] - 2.0) * (b[1] - 2.0);
  out.g[1] = 2.0 * (b[1] - 2.0);
}

class LineSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptimizerState(&bridge);
    RegisterModelCriterion<&ParabolaCriterion>(kTestModelCode, CriterionCurvature::kHessian);
  }
  void TearDown() override { ResetOptimizerState(nullptr); }

  // A search from x = 0 (F0 = 4, g = -4) along +1 with the given first step.
  int Search(double step, bool interpolate = true) {
    double b[2] = {0.0, 0.0}, g[2] = {0.0, -4.0}, dir[2] = {0.0, 4.0}, H[2] = {0.0, 0.0};
    int err = -1;
    first_step = step;
    RunLineSearch(1, b, btrial, g, gtrial, dir, 4.0, Fnew, err, H, parabola, kTestModelCode,
                  first_step, interpolate);
    return err;
  }

  OptimizerTestBridge bridge;
  Parabola parabola;
  double btrial[2] = {0.0, 0.0}, gtrial[2] = {0.0, 0.0};
  double Fnew = 0.0;
  double first_step = 0.0;
};

TEST(CubicInterpolationStepTest, FindsMinimisers) {
  struct Case {
    LineSearchPoint P, Q;
    double t;
  };
  // (t - 2)^2 (the secant branch) and t^3 - 3t (the cubic branch, minimum at 1).
  const Case cases[] = {{{0, -4, 4}, {3, 2, 1}, 2.0}, {{0, -3, 0}, {2, 9, 2}, 1.0}};
  for (const Case& c : cases) {
    LineSearchPoint out{-1, 0, 0};
    int fail = 1;
    CubicInterpolationStep(c.P, c.Q, out, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_NEAR(out.t, c.t, 1e-12);
  }
}

TEST(CubicInterpolationStepTest, DegenerateCasesFailWithoutChangingOut) {
  const LineSearchPoint same_t[] = {{1, -1, 3}, {1, 2, 1}};
  const LineSearchPoint equal_slopes[] = {{0, -1, 3}, {1, -1, 2}};
  for (const auto* pq : {same_t, equal_slopes}) {
    LineSearchPoint out{-7, 0, 0};
    int fail = 0;
    CubicInterpolationStep(pq[0], pq[1], out, fail);
    EXPECT_EQ(fail, 1);
    EXPECT_EQ(out.t, -7);
  }
}

TEST(ChooseLineSearchStepTest, CasesOfTheStepChoice) {
  const LineSearchPoint R0{0, -1, 10};
  struct Case {
    const char* what;
    LineSearchPoint R2, D;
    int result;
    double t;
    int bracket;
  };
  const Case cases[] = {
      {"small slope, no rise: accept", R0, {1, 0.05, 9}, kLineSearchAccept, 1.0, 0},
      {"small negative slope and rise: shrink to 0.75",
       R0,
       {1, -0.05, 11},
       kLineSearchTryAgain,
       0.75,
       0},
      {"falling slopes: double", {0.5, -0.5, 9.8}, {1, -0.8, 9.5}, kLineSearchTryAgain, 2.0, 0},
  };
  for (const Case& c : cases) {
    LineSearchPoint R1 = R0, R2 = c.R2, R3 = R0, D = c.D;
    int bracket = 0;
    double step = -1;
    EXPECT_EQ(ChooseLineSearchStep(R0, R1, R2, R3, D, bracket, step), c.result) << c.what;
    EXPECT_DOUBLE_EQ(c.result == kLineSearchAccept ? step : D.t, c.t) << c.what;
    EXPECT_EQ(bracket, c.bracket) << c.what;
  }
  // A positive slope without a rise brackets the minimum and interpolates inside it.
  LineSearchPoint R1 = R0, R2 = R0, R3 = R0, D{1, 0.5, 9.5};
  int bracket = 0;
  double step = -1;
  EXPECT_EQ(ChooseLineSearchStep(R0, R1, R2, R3, D, bracket, step), kLineSearchTryAgain);
  EXPECT_EQ(bracket, 1);
  EXPECT_EQ(R3.t, 1.0);
  EXPECT_GT(D.t, 0.0);
  EXPECT_LT(D.t, 1.0);
}

// The accepted try's value, gradient and curvature are the search's answer: the point is not
// evaluated a second time.
TEST_F(LineSearchTest, FirstTryAtTheMinimumIsAcceptedAndEvaluatedOnce) {
  EXPECT_EQ(Search(2.0), 0);
  EXPECT_EQ(parabola.points, (std::vector<double>{2.0}));
  EXPECT_EQ(btrial[1], 2.0);
  EXPECT_EQ(Fnew, 0.0);
  EXPECT_EQ(gtrial[1], 0.0);
  EXPECT_EQ(first_step, 2.0);
}

// An overshoot brackets the minimum: on the parabola the cubic through the two ends is exact,
// so the second try lands on x = 2 however far the first went (a quarter at a time, a first
// try at 5 took four tries, one at 500 nearly twenty). The next try stays between a hundredth
// and three quarters of the overshot step. The careful search that a failed one falls back on
// keeps the quarter.
TEST_F(LineSearchTest, OvershootGoesToTheInterpolatedMinimum) {
  struct Case {
    double first, second;
    bool interpolate;
  };
  const Case cases[] = {{5.0, 2.0, true}, {500.0, 5.0, true}, {5.0, 3.75, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    parabola.points.clear();
    EXPECT_EQ(Search(c.first, c.interpolate), 0);
    ASSERT_GE(parabola.points.size(), 2u);
    EXPECT_NEAR(parabola.points[1], c.second, 1e-12);
    if (c.interpolate) EXPECT_LE(parabola.points.size(), 4u);
    EXPECT_NEAR(btrial[1], 2.0, 0.2);
  }
}

TEST_F(LineSearchTest, FailureAfterAGoodTryEndsAtTheGoodTry) {
  parabola.fail_only = 2;  // the interpolated try at x = 2 fails
  EXPECT_EQ(Search(0.5), 0);
  EXPECT_EQ(parabola.points, (std::vector<double>{0.5, 2.0, 0.5}));
  EXPECT_EQ(btrial[1], 0.5);
  EXPECT_EQ(Fnew, 2.25);
}

TEST_F(LineSearchTest, TwentyFailuresGiveErrorTwoAfterTwentyHalvings) {
  parabola.fail_from = 1;
  EXPECT_EQ(Search(1.0), 2);
  ASSERT_EQ(parabola.points.size(), 20u);
  EXPECT_DOUBLE_EQ(parabola.points.back(), std::ldexp(1.0, -19));
  EXPECT_TRUE(std::isinf(Fnew));  // nothing usable at btrial
  EXPECT_EQ(CriterionErrorCount, 20);
  EXPECT_EQ(bridge.CountOutput("137"), 5);
}

TEST_F(LineSearchTest, StopRequestEndsTheSearchWithoutAUsablePoint) {
  parabola.stop_at = 1;
  EXPECT_EQ(Search(0.5), 1);
  EXPECT_TRUE(std::isinf(Fnew));
  EXPECT_EQ(parabola.points.size(), 1u);
}

TEST_F(LineSearchTest, TryLinesAtOutputLevelFour) {
  OptimizerSettings.output_level = 4;
  EXPECT_EQ(Search(2.0), 0);
  EXPECT_TRUE(bridge.HasOutput("Line Search----------------------------------------------"));
  EXPECT_TRUE(bridge.HasOutput("Try =  0 F= 0.4000D+01 Step= 0.0000D+00 Slope=-0.4000D+01"));
  EXPECT_TRUE(bridge.HasOutput("Try =  1 F= 0.0000D+00 Step= 0.2000D+01 Slope= 0.0000D+00"));
}

class ConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOptimizerState(&bridge); }
  void TearDown() override { ResetOptimizerState(nullptr); }
  OptimizerTestBridge bridge;
};

TEST_F(ConvergenceTest, GradientDecidesUnderDefaultTolerances) {
  OptimizerSettings.output_level = 1;
  OptimizerSettings.current_iteration = 7;
  const double b[3] = {0, 1.0, 2.0};
  const double g[3] = {0, 1e-7, 0.0};
  const double dir[3] = {0, -1e-7, 0.0};
  double Fold = 5.0;
  EXPECT_EQ(TestOptimizerConvergence(b, g, dir, Fold, 5.0, 2), 1);
  EXPECT_EQ(Fold, 5.0);
  EXPECT_TRUE(bridge.HasOutput("Convergence criteria at iteration   7..."));
  EXPECT_TRUE(bridge.HasOutput("Gradient norm               0.100000D-06[Grdnt Converged]"));
  // Function change is 0, but TLF = 0 switches that test off: no mark.
  EXPECT_TRUE(bridge.HasOutput("Function change             0.000000D+00"));
  EXPECT_FALSE(bridge.HasOutput("[Funcn Converged]"));
  EXPECT_FALSE(bridge.HasOutput("[Parms Converged]"));
  EXPECT_TRUE(bridge.HasOutput("Iterative procedure has converged"));
  EXPECT_TRUE(bridge.HasOutput(std::string(57, '-')));
  EXPECT_NEAR(OptimizerSettings.convergence_values[1], 1e-7, 1e-20);
}

TEST_F(ConvergenceTest, FunctionAndParameterTestsWhenSwitchedOn) {
  const double b[2] = {0, 100.0};
  const double g[2] = {0, 1.0};
  const double dir[2] = {0, -1.0};
  double Fold = 10.0;
  EXPECT_EQ(TestOptimizerConvergence(b, g, dir, Fold, 9.0, 1), 0);
  EXPECT_EQ(Fold, 9.0);
  OptimizerSettings.function_tolerance = 1e-3;
  EXPECT_EQ(TestOptimizerConvergence(b, g, dir, Fold, 9.0 - 1e-4, 1), 1);
  OptimizerSettings.function_tolerance = 0.0;
  OptimizerSettings.parameter_tolerance = 0.02;  // |dir| / |b| = 0.01
  EXPECT_EQ(TestOptimizerConvergence(b, g, dir, Fold, 5.0, 1), 1);
  EXPECT_DOUBLE_EQ(OptimizerSettings.convergence_values[3], 0.01);
}

TEST_F(ConvergenceTest, GradientThatIsNotANumberNeverConverges) {
  const double b[2] = {0, 1.0};
  const double g[2] = {0, std::nan("")};
  const double dir[2] = {0, std::nan("")};
  double Fold = 1.0;
  EXPECT_EQ(TestOptimizerConvergence(b, g, dir, Fold, 1.0, 1), 0);
}

TEST_F(ConvergenceTest, TraceListsParametersOrBlocksOfFour) {
  OptimizerSettings.output_level = 2;
  std::vector<double> b(12), g(15, 0.0);
  for (int i = 1; i <= 11; ++i) {
    b[static_cast<std::size_t>(i)] = i;
    g[static_cast<std::size_t>(i)] = -i;
  }
  TraceOptimizerIteration(b.data(), g.data(), 2, 3, 1.5);
  EXPECT_EQ(g[3], 1.5);
  EXPECT_TRUE(bridge.HasOutput("Current iteration    3"));
  EXPECT_TRUE(bridge.HasOutput("Parameter          Value      Derivative"));
  EXPECT_TRUE(bridge.HasOutput("B(002)      0.200000D+01   -0.200000D+01"));
  EXPECT_TRUE(bridge.HasOutput("Function value              0.150000D+01"));
  bridge.output.clear();
  TraceOptimizerIteration(b.data(), g.data(), 11, 4, 2.5);
  EXPECT_EQ(g[12], 2.5);
  EXPECT_TRUE(bridge.HasOutput("Parms" + std::string(52, '-')));
  EXPECT_TRUE(bridge.HasOutput("Dervs" + std::string(52, '-')));
  EXPECT_TRUE(bridge.HasOutput(" 0.10000D+01 0.20000D+01 0.30000D+01 0.40000D+01"));
  EXPECT_TRUE(bridge.HasOutput(" 0.90000D+01 0.10000D+02 0.11000D+02"));
  EXPECT_FALSE(bridge.HasOutput("Parameter          Value"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
