// The shared optimiser against R's glm logit on SwissLabor (every method), and its exits:
// MAXIT=0, failing criteria, the Newton fall-back to BFGS, the stop request, the replay hook,
// the quasi-Newton guard, BHHH's first step and the absence of allocation per iteration.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/estimation/optimizer_fixture.h"

// Counting allocator: the tests compare the number of allocations of runs that differ only in
// their number of iterations.
static std::atomic<long> g_allocations{0};

// The pair replaces the global allocator for this test program (malloc and free throughout).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr int kN = kLogitParameters;

class OptimizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptimizerState(&bridge);
    ASSERT_GT(SwissLabor().rows, 800);
    ASSERT_EQ(RegisterLogitCriterion(), 0);
    problem.data = &SwissLabor();
  }
  void TearDown() override { ResetOptimizerState(nullptr); }

  void ExpectReferenceEstimates(const OptimizerWork& w, double tolerance) {
    const LogitReference& r = SwissLaborReference();
    for (int i = 1; i <= kN; ++i)
      EXPECT_NEAR(w.b[static_cast<std::size_t>(i)], r.coef[static_cast<std::size_t>(i - 1)],
                  tolerance)
          << "parameter " << i;
    EXPECT_NEAR(-w.F, r.loglik, 1e-8);
  }

  OptimizerTestBridge bridge;
  LogitProblem problem;
};

struct MethodCase {
  int method;
  bool outer_products;
  int method_word_on_return;  // the form of V
};

class OptimizerMethodTest : public OptimizerTest,
                            public ::testing::WithParamInterface<MethodCase> {};

TEST_P(OptimizerMethodTest, ConvergesToGlmEstimatesWithNormalExit) {
  const MethodCase c = GetParam();
  OptimizerSettings.method = c.method;
  problem.outer_products = c.outer_products;
  OptimizerWork w(kN);
  const int status = RunOptimizer(w, &problem);
  EXPECT_EQ(status, 0);
  ExpectReferenceEstimates(w, 1e-6);
  EXPECT_EQ(bridge.CountOutput("Normal exit:"), 1);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
  EXPECT_EQ(OptimizerExitValue, 0);
  EXPECT_EQ(OptimizerSettings.method, c.method_word_on_return);
  EXPECT_EQ(OptimizerSettings.iteration_word, 0);
  EXPECT_NEAR(EntryCriterionValue, SwissLabor().rows * std::log(2.0), 1e-9);
  EXPECT_GE(ResultScalar("LASTITERY"), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, OptimizerMethodTest,
                         ::testing::Values(MethodCase{kMethodDfp, false, 3},
                                           MethodCase{kMethodBfgs, false, 3},
                                           MethodCase{kMethodNewton, false, kMethodNewton},
                                           MethodCase{kMethodBhhh, true, kMethodBhhh}),
                         [](const auto& info) { return std::to_string(info.param.method); });

// The end game of a quasi-Newton search: near the optimum the step -V g is far shorter than
// the last accepted step. A search that began at the last accepted length would shrink it a
// try at a time; starting no farther than -V g (and interpolating after an overshoot), each of
// the last searches takes at most two tries, and the whole fit few evaluations.
TEST_P(OptimizerMethodTest, LastQuasiNewtonSearchesTakeFewTries) {
  const MethodCase c = GetParam();
  if (c.method != kMethodDfp && c.method != kMethodBfgs) GTEST_SKIP();
  OptimizerSettings.method = c.method;
  OptimizerSettings.output_level = 4;
  OptimizerWork w(kN);
  ASSERT_EQ(RunOptimizer(w, &problem), 0);
  ExpectReferenceEstimates(w, 1e-6);
  std::vector<int> tries;  // the tries of each line search
  for (const std::string& line : bridge.output) {
    if (line.starts_with("Line Search")) tries.push_back(0);
    if (line.starts_with("Try =") && !line.starts_with("Try =  0")) ++tries.back();
  }
  ASSERT_GE(tries.size(), 4U);
  for (std::size_t i = tries.size() - 3; i < tries.size(); ++i)
    EXPECT_LE(tries[i], 2) << "search " << i + 1 << " of " << tries.size();
  // Each search evaluates its tries and once more its accepted point; the rest are the start,
  // the entry to the main iterations and nothing else.
  int all_tries = 0;
  for (int t : tries) all_tries += t;
  EXPECT_LE(problem.evaluations, all_tries + static_cast<int>(tries.size()) + 3);
  EXPECT_LE(all_tries, 3 * static_cast<int>(tries.size()));
}

TEST_F(OptimizerTest, TighterGradientToleranceGivesTighterEstimates) {
  // ;TLG=1.D-7: every method ends by the gradient test, ten times closer to R's estimates.
  for (int method : {kMethodDfp, kMethodBfgs, kMethodNewton, kMethodBhhh}) {
    ResetOptimizerState(&bridge);
    RegisterLogitCriterion();
    OptimizerSettings.method = method;
    OptimizerSettings.gradient_tolerance = 1e-7;
    problem = LogitProblem{};
    problem.data = &SwissLabor();
    problem.outer_products = method == kMethodBhhh;
    bridge.output.clear();
    OptimizerWork w(kN);
    EXPECT_EQ(RunOptimizer(w, &problem), 0);
    ExpectReferenceEstimates(w, 1e-7);
    EXPECT_EQ(bridge.CountOutput("Normal exit:"), 1) << method;
  }
}

TEST_F(OptimizerTest, NewtonCovarianceIsRsVcovAsAFullMatrix) {
  OptimizerSettings.method = kMethodNewton;
  OptimizerWork w(kN);
  ASSERT_EQ(RunOptimizer(w, &problem), 0);
  ASSERT_EQ(OptimizerSettings.method, kMethodNewton);
  const LogitReference& r = SwissLaborReference();
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < kN; ++j)
      EXPECT_NEAR(w.V[static_cast<std::size_t>(i * kN + j + 1)],
                  r.vcov[static_cast<std::size_t>(i * kN + j)], 1e-6)
          << "element " << i + 1 << "," << j + 1;
}

// The outcome names why the search stopped and the form of the curvature it carries, and
// holds the estimates, the criterion and the gradient there.
TEST_F(OptimizerTest, OutcomeNamesTheStopAndTheCurvatureForm) {
  struct Case {
    const char* name;
    int method, maxit, fail_first, code;
    int status;
    OptimizerStop stop;
    SearchCurvatureForm form;
    int exit_value;
  };
  const Case cases[] = {
      {"newton", kMethodNewton, 100, 0, kTestModelCode, 0, OptimizerStop::kConverged,
       SearchCurvatureForm::kInverseHessian, kOptExitNormal},
      {"bfgs", kMethodBfgs, 100, 0, kTestModelCode, 0, OptimizerStop::kConverged,
       SearchCurvatureForm::kQuasiNewton, kOptExitNormal},
      {"limit", kMethodBfgs, 3, 0, kTestModelCode, 0, OptimizerStop::kIterationLimit,
       SearchCurvatureForm::kQuasiNewton, kOptExitIterationLimit},
      {"failed start", kMethodBfgs, 100, 1, kTestModelCode, 1, OptimizerStop::kNotComputableAtStart,
       SearchCurvatureForm::kNone, kOptExitNotComputable},
      {"no criterion", kMethodBfgs, 100, 0, 0, 0, OptimizerStop::kNoSearch,
       SearchCurvatureForm::kNone, kOptExitBadStartValues},
  };
  const LogitReference& r = SwissLaborReference();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetOptimizerState(&bridge);
    RegisterLogitCriterion();
    problem = LogitProblem{};
    problem.data = &SwissLabor();
    problem.fail_first = c.fail_first;
    problem.fail_count = c.fail_first > 0 ? 1 : 0;
    OptimizerSettings.method = c.method;
    OptimizerSettings.iteration_limit = c.maxit;
    std::vector<double> start(kN + 1, 0.0);
    start[1] = 0.25;
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = start, .code = c.code, .data = problem});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.stop, c.stop);
    EXPECT_EQ(outcome.curvature.form, c.form);
    EXPECT_EQ(outcome.exit_value, c.exit_value);
    ASSERT_EQ(outcome.size(), kN);
    ASSERT_EQ(outcome.gradient.size(), start.size());
    ASSERT_EQ(outcome.curvature.n, kN);
    if (c.stop == OptimizerStop::kConverged) {
      for (int i = 1; i <= kN; ++i) {
        EXPECT_NEAR(outcome.estimates[static_cast<std::size_t>(i)],
                    r.coef[static_cast<std::size_t>(i - 1)], 1e-6);
        EXPECT_LT(std::fabs(outcome.gradient[static_cast<std::size_t>(i)]), 1e-2);
      }
      EXPECT_NEAR(-outcome.criterion, r.loglik, 1e-8);
      EXPECT_GE(outcome.iterations, 1);
    }
    if (c.stop == OptimizerStop::kIterationLimit) {
      EXPECT_EQ(outcome.iterations, 3);
    }
    if (c.form == SearchCurvatureForm::kInverseHessian) {
      // R's covariance, read through the full view.
      const Mat1<const double> V = outcome.curvature.inverse_hessian();
      for (int i = 1; i <= kN; ++i)
        for (int j = 1; j <= kN; ++j)
          EXPECT_NEAR(V(i, j), r.vcov[static_cast<std::size_t>((i - 1) * kN + j - 1)], 1e-6);
    }
    if (c.form == SearchCurvatureForm::kQuasiNewton) {
      // The quasi-Newton matrix stays positive definite: positive diagonal in the packed view.
      const PackedSym<const double> V = outcome.curvature.quasi_newton();
      for (int i = 1; i <= kN; ++i) EXPECT_GT(V(i, i), 0.0);
    }
    if (c.stop == OptimizerStop::kNoSearch) {
      EXPECT_EQ(outcome.estimates, start);
    }
  }
}

// A setting given with the problem holds for that search only; the ones in force come back.
TEST_F(OptimizerTest, ProblemSettingsHoldForTheirSearchOnly) {
  OptimizerSettings.method = kMethodNewton;
  OptimizerSettings.iteration_limit = 100;
  const OptimizerOutcome limited =
      RunIterativeOptimizer({.start = std::vector<double>(kN + 1, 0.0),
                             .code = kTestModelCode,
                             .data = problem,
                             .settings = {.method = kMethodBfgs, .iteration_limit = 2}});
  EXPECT_EQ(limited.stop, OptimizerStop::kIterationLimit);
  EXPECT_EQ(limited.iterations, 2);
  EXPECT_EQ(limited.curvature.form, SearchCurvatureForm::kQuasiNewton);
  EXPECT_EQ(OptimizerSettings.method, kMethodNewton);
  EXPECT_EQ(OptimizerSettings.iteration_limit, 100);
  // Left empty, the settings in force run the search.
  const OptimizerOutcome newton = RunIterativeOptimizer(
      {.start = std::vector<double>(kN + 1, 0.0), .code = kTestModelCode, .data = problem});
  EXPECT_EQ(newton.stop, OptimizerStop::kConverged);
  EXPECT_EQ(newton.curvature.form, SearchCurvatureForm::kInverseHessian);
}

TEST_F(OptimizerTest, MaxitZeroReturnsStartValuesWithInverseHessianAndStatusOne) {
  OptimizerSettings.iteration_limit = 0;
  OptimizerSettings.method = kMethodBfgs;
  OptimizerWork w(kN);
  const double start[kN] = {0.5, -0.1, 0.2, -0.01, 0.01, -0.5, -0.1, 0.3};
  for (int i = 1; i <= kN; ++i) w.b[static_cast<std::size_t>(i)] = start[i - 1];
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  for (int i = 1; i <= kN; ++i) EXPECT_EQ(w.b[static_cast<std::size_t>(i)], start[i - 1]);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 1.0);
  EXPECT_EQ(OptimizerSettings.method, kMethodNewton);
  EXPECT_TRUE(bridge.HasOutput("Maximum of    0 iterations. Exit iterations with status=1"));
  EXPECT_TRUE(bridge.HasOutput("Maxit = 0. Computing LM statistic at starting values."));
  EXPECT_TRUE(bridge.HasOutput("No iterations computed and no parameter update done."));
  EXPECT_EQ(problem.evaluations, 1);

  // V is the full inverse of the Hessian at the start values: V H = I.
  OptimizerWork h(kN);
  LogitProblem fresh;
  fresh.data = &SwissLabor();
  double F = 0.0;
  const int err = EvaluateLogit(fresh, h, w.b, F, true);
  ASSERT_EQ(err, 0);
  for (int i = 1; i <= kN; ++i)
    for (int j = 1; j <= kN; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= kN; ++k)
        sum += w.V[static_cast<std::size_t>((i - 1) * kN + k)] *
               h.V[static_cast<std::size_t>(PackedIndex(k, j))];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-9);
    }
}

TEST_F(OptimizerTest, CriterionFailingSixTimesIsReportedFiveTimes) {
  // The start evaluation succeeds; the next six (first line-search tries) fail and halve the
  // step; the search then goes on and converges.
  OptimizerSettings.method = kMethodBfgs;
  problem.fail_first = 2;
  problem.fail_count = 6;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_EQ(bridge.CountOutput("137"), 5);
  EXPECT_EQ(bridge.CountOutput("Iterations: function not computable at crnt.trial estimates"), 5);
  EXPECT_EQ(CriterionErrorCount, 6);
  ExpectReferenceEstimates(w, 1e-5);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
}

TEST_F(OptimizerTest, CriterionFailingAtStartValuesEndsWithStatusFour) {
  problem.fail_first = 1;
  problem.fail_count = 1;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 1);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 4.0);
  EXPECT_TRUE(bridge.HasOutput("Cannot compute function at start values. Exit status=4."));
  EXPECT_TRUE(bridge.HasOutput("802"));
  EXPECT_EQ(OptimizerSettings.iteration_word, 0);  // never began iterating
}

TEST_F(OptimizerTest, CodeWithoutEstimatorCannotBeComputed) {
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem, 5), 1);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 4.0);
  EXPECT_TRUE(bridge.HasOutput("Iterations: function not computable at crnt.trial estimates"));
}

TEST_F(OptimizerTest, NewtonWithIndefiniteStartHessianFallsBackToBfgs) {
  OptimizerSettings.method = kMethodNewton;
  problem.negate_hessian = 1;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_EQ(bridge.CountOutput("Hessian is not positive definite at start values."),
            2);  // line, 803
  EXPECT_EQ(bridge.CountOutput("803"), 1);
  EXPECT_TRUE(bridge.HasOutput("B0 is too far from solution for Newton method."));
  EXPECT_TRUE(bridge.HasOutput("Switching to BFGS as a better solution method."));
  EXPECT_TRUE(bridge.HasTrace("Switching to BFGS as a better solution method."));
  EXPECT_EQ(OptimizerSettings.method, 3);  // V comes back packed
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
  ExpectReferenceEstimates(w, 1e-5);
}

TEST_F(OptimizerTest, NewtonHessianNotDefiniteLaterSwitchesToBfgs) {
  OptimizerSettings.method = kMethodNewton;
  problem.negate_hessian = 2;  // the Hessian after the first Newton step
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_TRUE(bridge.HasOutput("Hessian is not definite at current values."));
  EXPECT_TRUE(bridge.HasOutput("Switching to BFGS (gradient based) method."));
  EXPECT_TRUE(bridge.HasOutput("(Not a failure. Just looking for a better algorithm.)"));
  EXPECT_FALSE(bridge.HasOutput("803"));
  EXPECT_EQ(OptimizerSettings.method, 3);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
  ExpectReferenceEstimates(w, 1e-5);
}

TEST_F(OptimizerTest, InitialIterationsThatCannotImproveEndWithStatusThree) {
  problem.fail_first = 2;  // every try of the first line search fails
  problem.fail_count = 1000;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 2);  // as the line search left it: tries ran out
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 3.0);
  EXPECT_TRUE(bridge.HasOutput("Initial iterations cannot improve function.Status=3"));
  EXPECT_TRUE(bridge.HasOutput("805"));
  EXPECT_EQ(bridge.CountOutput("137"), 5);
  EXPECT_NEAR(w.F, SwissLabor().rows * std::log(2.0), 1e-9);  // the value at b
  EXPECT_EQ(w.b[1], 0.0);
}

// A valley far steeper along b1 than along b2, its floor at (1, 2): from (1 - 1e-5, 0) a
// steepest-descent step overshoots however far the line search shortens it, as happens to a
// likelihood whose gradient grows with a sample of a million large counts.
struct SteepValley {
  bool curvature = true;  // the criterion gives its Hessian when asked
};

void SteepValleyCriterion(const CriterionRequest& request, Vec1<const double> b,
                          CriterionOutput& out, SteepValley& v) {
  const double d1 = b[1] - 1.0, d2 = b[2] - 2.0;
  out.F = 0.5e12 * d1 * d1 + 0.5 * d2 * d2;
  out.g[1] = 1e12 * d1;
  out.g[2] = d2;
  if (request.curvature && v.curvature) {
    out.H[1] = 1e12;
    out.H[2] = 0.0;
    out.H[3] = 1.0;
  }
}

TEST_F(OptimizerTest, InitialIterationsThatOvershootGoOnFromTheCurvatureWhenThereIsOne) {
  constexpr int kValleyCode = kTestModelCode + 1;
  for (const bool curvature : {true, false}) {
    SCOPED_TRACE(curvature ? "with curvature" : "without curvature");
    ResetOptimizerState(&bridge);
    bridge.output.clear();
    RegisterModelCriterion<&SteepValleyCriterion>(kValleyCode, CriterionCurvature::kHessian);
    SteepValley valley{.curvature = curvature};
    OptimizerWork w(2);
    w.b[1] = 1.0 - 1e-5;
    w.b[2] = 0.0;
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = w.b, .code = kValleyCode, .data = valley});
    outcome.CopyEstimatesTo(w.b);
    const int status = outcome.status;
    if (curvature) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
      EXPECT_FALSE(bridge.HasOutput("805"));
      EXPECT_NEAR(w.b[1], 1.0, 1e-12);
      EXPECT_NEAR(w.b[2], 2.0, 1e-6);
    } else {
      // Without a curvature nothing better is known: the search ends as it always did.
      EXPECT_EQ(status, 2);
      EXPECT_EQ(ResultScalar("OPT_EXIT"), 3.0);
      EXPECT_TRUE(bridge.HasOutput("Initial iterations cannot improve function.Status=3"));
      EXPECT_EQ(w.b[1], 1.0 - 1e-5);  // the start values, untouched
    }
  }
}

TEST_F(OptimizerTest, QuietRunThatCannotImproveReturnsMinusOneSilently) {
  problem.fail_first = 2;
  problem.fail_count = 1000;
  WarningMuteSwitch = 1;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem, kTestModelCode, -1), -1);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), -12345.0);
  EXPECT_FALSE(bridge.HasOutput("805"));
  EXPECT_EQ(OptimizerSettings.iteration_word, 0);
}

TEST_F(OptimizerTest, EarlyMainLineSearchFailureGivesStatusThreeWithValueAtB) {
  OptimizerSettings.method = kMethodBhhh;  // straight to the main iterations
  problem.outer_products = true;
  problem.fail_first = 2;
  problem.fail_count = 1000;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 3.0);
  EXPECT_TRUE(bridge.HasOutput("Line search at iteration  1 does not improve the function"));
  EXPECT_TRUE(bridge.HasOutput("Exiting optimization"));
  EXPECT_TRUE(bridge.HasOutput("With <   4 iterations, this may not be a good solution to"));
  EXPECT_NEAR(w.F, SwissLabor().rows * std::log(2.0), 1e-9);  // not a failed trial's value
  EXPECT_EQ(w.b[1], 0.0);
  EXPECT_EQ(OptimizerSettings.method, kMethodBhhh);
}

TEST_F(OptimizerTest, NoWarningsSwitchSilencesTheFallBackLines) {
  OptimizerSettings.method = kMethodNewton;
  problem.negate_hessian = 1;
  WarningMuteSwitch = 1;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_FALSE(bridge.HasOutput("Hessian is not positive definite"));
  EXPECT_EQ(OptimizerSettings.method, 3);
}

TEST_F(OptimizerTest, StopAnsweredYesDuringIterationThreeAborts) {
  OptimizerSettings.method = kMethodBhhh;
  problem.outer_products = true;
  problem.stop_at_iteration = 3;
  bridge.answers = {'Y'};
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 1);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), -1.0);
  EXPECT_EQ(OptimizerExitValue, -1);
  ASSERT_EQ(bridge.questions.size(), 1u);
  EXPECT_EQ(bridge.questions[0], "Stop button pressed. Stop iterations?");
  EXPECT_TRUE(bridge.HasOutput("802"));
  EXPECT_TRUE(bridge.HasOutput("Iterations aborted by user request. Exit status=-1."));
  EXPECT_EQ(StopFlag.load(), 0);
  EXPECT_EQ(OptimizerSettings.iteration_word, kOptimizerIterating);  // kept until next command
  EXPECT_TRUE(std::isfinite(w.F));
}

TEST_F(OptimizerTest, StopAtIterationFourCanShowResultsReached) {
  OptimizerSettings.method = kMethodBhhh;
  problem.outer_products = true;
  problem.stop_at_iteration = 4;
  bridge.answers = {'Y', 'Y'};
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  ASSERT_EQ(bridge.questions.size(), 2u);
  EXPECT_EQ(bridge.questions[1], "Display results as of this iteration?");
  EXPECT_TRUE(bridge.HasOutput("Exit to results at user request after    4 iterations."));
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 1.0);
  EXPECT_EQ(OptimizerSettings.method, kMethodBhhh);
  // F is the criterion at the b handed back, not at the interrupted trial point.
  LogitProblem fresh;
  fresh.data = &SwissLabor();
  OptimizerWork h(kN);
  double F = 0.0;
  EvaluateLogit(fresh, h, w.b, F, false);
  EXPECT_DOUBLE_EQ(F, w.F);
}

TEST_F(OptimizerTest, StopDeclinedGoesOnToTheSameEstimates) {
  OptimizerSettings.method = kMethodBhhh;
  OptimizerSettings.gradient_tolerance = 1e-9;
  problem.outer_products = true;
  problem.stop_at_iteration = 3;
  bridge.answers = {'N'};
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_EQ(bridge.questions.size(), 1u);
  EXPECT_EQ(StopFlag.load(), 0);
  ExpectReferenceEstimates(w, 1e-6);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
}

TEST_F(OptimizerTest, BhhhFirstLineSearchStartsFromAFixedPositiveStep) {
  OptimizerSettings.method = kMethodBhhh;
  problem.outer_products = true;
  OptimizerWork w(kN);
  ASSERT_EQ(RunOptimizer(w, &problem), 0);
  // Evaluation 1 is at the start values (zeros); evaluation 2 is the first try.
  double distance = 0.0;
  for (int i = 1; i <= kN; ++i)
    distance += std::pow(problem.points[1][static_cast<std::size_t>(i)], 2);
  EXPECT_NEAR(std::sqrt(distance), 0.1, 1e-12);
}

TEST_F(OptimizerTest, CodeZeroOnlyReadsStartValues) {
  OptimizerWork w(kN);
  w.b[8] = 8.0;
  EXPECT_EQ(RunOptimizer(w, &problem, 0), 0);
  EXPECT_EQ(w.b[8], 8.0);
  EXPECT_EQ(problem.evaluations, 0);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), -12345.0);
  EXPECT_TRUE(bridge.output.empty());
}

TEST_F(OptimizerTest, IterationLimitGivesStatusOneAndUsableResults) {
  OptimizerSettings.method = kMethodBfgs;
  OptimizerSettings.iteration_limit = 3;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 1.0);
  EXPECT_TRUE(bridge.HasOutput("Maximum of    3 iterations. Exit iterations with status=1"));
  EXPECT_EQ(OptimizerSettings.method, 3);
  // Short of the optimum: the warning, its reason and the command's mark.
  EXPECT_TRUE(
      bridge.HasOutput("Warning 1236: Iterations stopped: estimates are not a converged optimum."));
  EXPECT_TRUE(bridge.HasOutput("              The iteration limit was reached (Maxit=3)."));
  EXPECT_EQ(OptimizerSettings.unconverged_stop, 1);
}

// A tolerance no criterion can meet: the search ends by its iteration limit (Newton) or a line
// search that cannot improve (BFGS) at R's estimates, where no Newton step gains in the
// criterion's digits. That is convergence in all but the tolerance: no warning, no mark.
TEST_F(OptimizerTest, StopsAtTheCriterionsPrecisionAreNoWarning) {
  for (int method : {kMethodNewton, kMethodBfgs}) {
    SCOPED_TRACE(method);
    ResetOptimizerState(&bridge);
    RegisterLogitCriterion();
    OptimizerSettings.method = method;
    OptimizerSettings.gradient_tolerance = 1e-30;
    OptimizerSettings.iteration_limit = method == kMethodNewton ? 12 : 100;
    OptimizerSettings.unconverged_stop = 1;  // a stop of an earlier search is cleared
    problem = LogitProblem{};
    problem.data = &SwissLabor();
    bridge.output.clear();
    OptimizerWork w(kN);
    EXPECT_EQ(RunOptimizer(w, &problem), 0);
    ExpectReferenceEstimates(w, 1e-6);
    EXPECT_TRUE(bridge.HasOutput(method == kMethodNewton ? "Maximum of   12 iterations."
                                                         : "does not improve the function"));
    EXPECT_FALSE(bridge.HasOutput("1236"));
    EXPECT_EQ(OptimizerSettings.unconverged_stop, 0);
  }
}

// A driver that goes on from where a search stopped settles the outcome: a stop held back is
// reported by Settle unless the driver converged, and a later search that converges clears it.
TEST_F(OptimizerTest, SettledSearchesReportOnlyTheOutcomeThatStands) {
  const auto search = [&](int maxit) {
    OptimizerSettings.method = kMethodBfgs;
    OptimizerSettings.iteration_limit = maxit;
    problem = LogitProblem{};
    problem.data = &SwissLabor();
    OptimizerWork w(kN);
    RunOptimizer(w, &problem);
  };
  {
    SettledSearchScope settled;
    search(2);
    EXPECT_FALSE(bridge.HasOutput("1236"));
    EXPECT_EQ(OptimizerSettings.unconverged_stop, 0);
    search(100);
  }
  EXPECT_FALSE(bridge.HasOutput("1236"));
  EXPECT_EQ(OptimizerSettings.unconverged_stop, 0);
  {
    SettledSearchScope settled;
    search(2);
    settled.Settle(true);  // the driver's own steps converged
  }
  EXPECT_FALSE(bridge.HasOutput("1236"));
  {
    SettledSearchScope settled;
    search(2);
    settled.Settle(false);
  }
  EXPECT_TRUE(bridge.HasOutput("              The iteration limit was reached (Maxit=2)."));
  EXPECT_EQ(OptimizerSettings.unconverged_stop, 1);
  EXPECT_EQ(OptimizerSettings.settling, 0);
}

TEST_F(OptimizerTest, HeaderAndExitLinesAtOutputLevelOne) {
  OptimizerSettings.method = kMethodNewton;
  OptimizerSettings.output_level = 1;
  OptimizerWork w(kN);
  ASSERT_EQ(RunOptimizer(w, &problem), 0);
  const char* expected[] = {
      "Nonlinear Estimation of Model Parameters",
      "Method                            NEWTON",
      "Maximum iterations                   100",
      "Maximum steps in line search          20",
      "  Gradient norm              0.10000D-05",
      "  Change in function value   0.00000D+00",
      "  Maximum parameter change   0.00000D+00",
      "Laguerre                              20",
      "Hermite                               64",
      "Replications for GHK simulator=      100",
      "Convergence criteria at iteration   1...",
      "Iterative procedure has converged",
      "Function value was  0.6044243414D+03 at entry -----------",
      "                    0.5087850715D+03 at exit  -----------",
  };
  for (const char* line : expected) EXPECT_TRUE(bridge.HasOutput(line)) << line;
  EXPECT_TRUE(bridge.HasOutput("Normal exit:   5 iterations. Status=0, F=   0.5087851D+03"));
}

TEST(QuasiNewtonUpdateTest, UpdatedMatrixMeetsTheSecantCondition) {
  // V_new y = s for DFP and BFGS, starting from a packed positive definite V.
  for (int method : {kMethodDfp, kMethodBfgs}) {
    double V[7] = {0, 2.0, 0.5, 1.0, 0.1, 0.2, 3.0};
    const double s[4] = {0, 0.3, -0.2, 0.5};
    const double y[4] = {0, 1.0, 0.4, 0.7};
    double w[4] = {};
    EXPECT_EQ(UpdateQuasiNewtonMatrix(method, 3, V, s, y, w), 0);
    for (int i = 1; i <= 3; ++i) {
      double vy = 0.0;
      for (int j = 1; j <= 3; ++j) vy += V[PackedIndex(i, j)] * y[j];
      EXPECT_NEAR(vy, s[i], 1e-12) << method << " row " << i;
    }
  }
}

TEST(QuasiNewtonUpdateTest, DegenerateDenominatorsResetToIdentity) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double s1, s2, y1, y2;
  };
  const Case cases[] = {
      {"y's zero", 1.0, 0.0, 0.0, 1.0},
      {"y zero", 1.0, 1.0, 0.0, 0.0},
      {"y'Vy overflows", 1.0, 0.0, 1e200, 1e200},
      {"gradient change not finite", 1.0, 1.0, inf, 0.0},
      {"step not a number", std::nan(""), 0.0, 1.0, 1.0},
  };
  for (int method : {kMethodDfp, kMethodBfgs})
    for (const Case& c : cases) {
      double V[4] = {0, 2.0, 0.5, 1.0};
      const double s[3] = {0, c.s1, c.s2};
      const double y[3] = {0, c.y1, c.y2};
      double w[3] = {};
      EXPECT_EQ(UpdateQuasiNewtonMatrix(method, 2, V, s, y, w), 1) << c.what;
      EXPECT_EQ(V[1], 1.0) << c.what;
      EXPECT_EQ(V[2], 0.0) << c.what;
      EXPECT_EQ(V[3], 1.0) << c.what;
    }
}

TEST_F(OptimizerTest, SteepestDescentStaysInInitialIterations) {
  OptimizerSettings.method = kMethodSteepestDescent;
  OptimizerSettings.iteration_limit = 5;
  OptimizerWork w(kN);
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 1.0);
  EXPECT_FALSE(bridge.HasTrace("Begin main iterations for optimization."));
  EXPECT_TRUE(bridge.HasTrace("Initial iterations to improve starting values"));
}

TEST_F(OptimizerTest, StartAtTheOptimumConvergesInInitialIterationsWithTheNote) {
  OptimizerSettings.method = kMethodBfgs;
  OptimizerWork w(kN);
  for (int i = 1; i <= kN; ++i)
    w.b[static_cast<std::size_t>(i)] = SwissLaborReference().coef[static_cast<std::size_t>(i - 1)];
  EXPECT_EQ(RunOptimizer(w, &problem), 0);
  for (const char* line : {"NOTE: Convergence in initial iterations is rarely",
                           "Exit from iterative procedure.    1 iterations completed.",
                           "Gradient Norm:    Tolerance=0.1000D-05, current value=",
                           "Smallest abs. param. change from start value =0.0000D+00",
                           "At least one parameter did not leave start value.",
                           "Normal exit:   1 iterations. Status=0, F=   0.5087851D+03"})
    EXPECT_TRUE(bridge.HasOutput(line)) << line;
  EXPECT_EQ(ResultScalar("OPT_EXIT"), 0.0);
  EXPECT_EQ(problem.evaluations, 1);
}

TEST_F(OptimizerTest, NoAllocationPerIteration) {
  auto allocations_for = [&](int method, int maxit) {
    ResetOptimizerState(&bridge);
    RegisterLogitCriterion();
    OptimizerSettings.method = method;
    OptimizerSettings.iteration_limit = maxit;
    problem = LogitProblem{};
    problem.data = &SwissLabor();
    problem.outer_products = method == kMethodBhhh;
    OptimizerWork w(kN);
    bridge.output.clear();
    bridge.trace.clear();
    bridge.output.reserve(64);
    bridge.trace.reserve(64);
    const long before = g_allocations.load();
    RunOptimizer(w, &problem);
    const long used = g_allocations.load() - before;
    EXPECT_EQ(ResultScalar("OPT_EXIT"), 1.0) << method << " " << maxit;
    return used;
  };
  allocations_for(kMethodBfgs, 1);  // formats are compiled once, on first use
  struct Limits {
    // Both hit the limit in the same phase, short of the optimum (Newton reaches it by its
    // third iteration and BHHH within eight, where the stop then warns of nothing).
    int method, shorter, longer;
  };
  for (const Limits& c : {Limits{kMethodBfgs, 4, 9}, Limits{kMethodDfp, 4, 9},
                          Limits{kMethodNewton, 1, 2}, Limits{kMethodBhhh, 2, 4}})
    EXPECT_EQ(allocations_for(c.method, c.shorter), allocations_for(c.method, c.longer))
        << c.method;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
