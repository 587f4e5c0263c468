// The criterion dispatcher: which routine a code reaches, what is cleared, the stop request,
// and the limit of five reported failures per optimiser call.
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "tests/estimation/optimizer_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Passed by reference as the criterion data, so the routine and the test share one object: the
// routine adds to count and sets last_n, the test sets fail_code beforehand. A zero fail_code
// means the routine succeeds.
struct Calls {
  int count = 0;
  int last_n = 0;
  int fail_code = 0;
};

// With the fixture's b[1] = 5 a successful call gives F = 105, which can't be mistaken for a
// cleared 0 or the marker -1. The failing path returns before F and g are written, so only err
// tells the dispatcher about it.
void CountingCriterion(const CriterionRequest&, Vec1<const double> b, CriterionOutput& out,
                       Calls& calls) {
  ++calls.count;
  calls.last_n = b.size();
  if (calls.fail_code != 0) {
    out.err = calls.fail_code;
    return;
  }
  out.F = b[1] + 100.0;
  out.g[1] = 1.0;
}

// Returns 0 when the code is accepted and 1 when it is refused.
int Register(int code) {
  return RegisterModelCriterion<&CountingCriterion>(code, CriterionCurvature::kHessian);
}

class CriterionDispatchTest : public ::testing::Test {
 protected:
  // The reset is given the address of a fixture member, so TearDown resets again with null while
  // that member still exists. The tests count failures from zero and depend on this.
  void SetUp() override { ResetOptimizerState(&bridge); }
  void TearDown() override { ResetOptimizerState(nullptr); }

  // Evaluates code at b = (5, 6) with marked outputs; returns err.
  int Evaluate(int code, Calls& calls, bool curvature = false) {
    // The markers make an untouched element show as -1 and a cleared one as 0. Both arrays are
    // longer than two parameters need, so that a write past the end of the cleared part is
    // visible.
    g.assign(6, -1.0);
    H.assign(20, -1.0);
    // err starts at -1, so a returned 0 must have been set during the call. g and H are views of
    // the fixture's vectors, but F is held in out and has to be copied back afterwards.
    CriterionOutput out{.F = -1.0, .g = Vec1<double>(g.data(), 2), .H = Vec1<double>(H), .err = -1};
    EvaluateModelCriterion(code, {.curvature = curvature}, Vec1<const double>(b), out, calls);
    F = out.F;
    return out.err;
  }

  OptimizerTestBridge bridge;
  std::vector<double> b{0.0, 5.0, 6.0};
  std::vector<double> g, H;
  double F = 0.0;
};

TEST_F(CriterionDispatchTest, CodesThatCallNothingGiveZeroAndNoError) {
  Calls calls;
  // Code 1 is the fallback for unnamed codes. Registering it first means a code that wrongly fell
  // through would raise calls.count.
  ASSERT_EQ(Register(1), 0);
  for (int code : {26, 27, 32, 60}) {
    EXPECT_EQ(Evaluate(code, calls), 0) << code;
    EXPECT_EQ(F, 0.0);
    EXPECT_EQ(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
    EXPECT_EQ(Register(code), 1) << code;
  }
  EXPECT_EQ(calls.count, 0);
}

TEST_F(CriterionDispatchTest, UnnamedCodesGoToCodeOne) {
  Calls calls;
  ASSERT_EQ(Register(1), 0);
  for (int code : {0, 1, 61, -3, 999}) {
    EXPECT_EQ(Evaluate(code, calls), 0) << code;
    EXPECT_EQ(F, 105.0);
  }
  EXPECT_EQ(calls.count, 5);
  // b holds three doubles, but element 0 is padding for indexing from 1, so the routine sees size
  // 2.
  EXPECT_EQ(calls.last_n, 2);
  EXPECT_EQ(ModelCriterionRoutineName(61), "ComputeProbitFamilyCriterion");
  EXPECT_EQ(ModelCriterionRoutineName(2), "ComputeLogitFamilyCriterion");
  EXPECT_EQ(ModelCriterionRoutineName(57), "EvaluateNonnormalRegressionCriterion");
  EXPECT_EQ(ModelCriterionRoutineName(32), "");
}

TEST_F(CriterionDispatchTest, RegistrationLimits) {
  EXPECT_EQ(Register(0), 1);
  EXPECT_EQ(Register(kModelCodeLimit + 1), 1);
  // The upper limit itself is a valid code; the refusals start at 0 below and at the limit plus
  // one above.
  EXPECT_EQ(Register(kModelCodeLimit), 0);
  Calls calls;
  EXPECT_EQ(Evaluate(kModelCodeLimit, calls), 0);
  EXPECT_EQ(calls.count, 1);
}

TEST_F(CriterionDispatchTest, CodeWithoutRoutineIsNotComputable) {
  Calls calls;
  EXPECT_EQ(Evaluate(14, calls), 1);
  // A missing routine is counted and reported like a routine that failed.
  EXPECT_EQ(CriterionErrorCount, 1);
  EXPECT_EQ(bridge.CountOutput("Iterations: function not computable at crnt.trial estimates"), 1);
}

TEST_F(CriterionDispatchTest, HessianClearedOnlyWhenRequested) {
  Calls calls;
  Register(kTestModelCode);
  Evaluate(kTestModelCode, calls, false);
  EXPECT_EQ(H[1], 0.0);
  EXPECT_EQ(H[2], 0.0);
  EXPECT_EQ(H[3], -1.0);  // beyond n: the caller's values stay
  Evaluate(kTestModelCode, calls, true);
  // For two parameters the cleared block is elements 1 to 16, more than n * n = 4, so the caller's
  // H must have room for it.
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(H[static_cast<std::size_t>(i)], 0.0) << i;
  EXPECT_EQ(H[17], -1.0);
}

// A routine receives only the data it was registered for: other data, read-only data for a
// routine that writes, or none at all are a failed evaluation (137) that never calls it.
TEST_F(CriterionDispatchTest, DataOfAnotherTypeNeverReachesTheRoutine) {
  Calls calls;
  Register(kTestModelCode);
  // Other starts with an int named count, as Calls does, so a similar layout isn't enough to be
  // accepted.
  struct Other {
    int count = 0;
  } other;
  const Calls& read_only = calls;
  const CriterionData wrong[] = {CriterionData(other), CriterionData(read_only), CriterionData()};
  for (const CriterionData& data : wrong) {
    g.assign(6, -1.0);
    H.assign(20, -1.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), 2), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kTestModelCode, {}, Vec1<const double>(b), out, data);
    // The caller gets 1, not 137; the number itself appears only in the report.
    EXPECT_EQ(out.err, 1);
  }
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(CriterionErrorCount, 3);
  EXPECT_EQ(bridge.CountOutput("Iterations: function not computable at crnt.trial estimates"), 3);
  // The refusals leave the registration in place, so the right data still reaches the routine.
  EXPECT_EQ(Evaluate(kTestModelCode, calls), 0);
  EXPECT_EQ(calls.count, 1);
}

TEST_F(CriterionDispatchTest, StopRequestCallsNothing) {
  Calls calls;
  Register(kTestModelCode);
  StopFlag.store(1);
  // A stop returns 1 as a failure does and still clears F and g, but it is neither counted nor
  // reported.
  EXPECT_EQ(Evaluate(kTestModelCode, calls), 1);
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(F, 0.0);
  EXPECT_EQ(g[1], 0.0);
  EXPECT_EQ(CriterionErrorCount, 0);
  EXPECT_TRUE(bridge.output.empty());
}

TEST_F(CriterionDispatchTest, SixFailuresGiveFiveReportsAndSixErrors) {
  Calls calls;
  calls.fail_code = 137;
  Register(kTestModelCode);
  int errors = 0;
  for (int k = 0; k < 6; ++k) errors += Evaluate(kTestModelCode, calls);
  EXPECT_EQ(errors, 6);
  EXPECT_EQ(CriterionErrorCount, 6);
  // The sixth failure is silent but still returns 1 and is still counted.
  EXPECT_EQ(bridge.CountOutput("Warning  137: Iterations: function not computable"), 5);
}

TEST_F(CriterionDispatchTest, OtherCodesAreReportedUnchangedAndMutedByNoWarnings) {
  Calls calls;
  calls.fail_code = 141;
  Register(kTestModelCode);
  EXPECT_EQ(Evaluate(kTestModelCode, calls), 1);
  EXPECT_TRUE(bridge.HasOutput("141"));
  // Emptied so that the later check sees only what the muted failure writes.
  bridge.output.clear();
  WarningMuteSwitch = 1;
  calls.fail_code = 5;  // an error, not a warning: still silent under the switch
  EXPECT_EQ(Evaluate(kTestModelCode, calls), 1);
  EXPECT_TRUE(bridge.output.empty());
  // Muting hides the text only: both the reported and the silent failure are counted.
  EXPECT_EQ(CriterionErrorCount, 2);
}

TEST_F(CriterionDispatchTest, NegativeErrorIsAFailureWithoutReport) {
  Calls calls;
  calls.fail_code = -4;
  Register(kTestModelCode);
  EXPECT_EQ(Evaluate(kTestModelCode, calls), 1);
  EXPECT_EQ(CriterionErrorCount, 1);
  EXPECT_TRUE(bridge.output.empty());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
