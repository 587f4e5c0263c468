// VOSKAR;Step=1: the first of the two steps of the nested logit, the conditional logit of the
// alternatives within the chosen branch, against survival::clogit on the situations that choose
// a branch of more than one alternative (tests/oracle/discrete/make_two_step_oracle.R).
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace {

constexpr const char* kTree =
    "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Tree=fly(air),ground(train,bus,car);"
    "Rhs=gcost,wait,travel";

TEST(TwoStepNestedLogit, FirstStepEqualsClogitWithinTheChosenBranch) {
  const auto ref = ReadReference("tests/oracle/discrete/two_step_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTree) + ";Step=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Conditional logit model for choices only")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("first.b"), RelativeOrAbsolute(1e-6), "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("first.V"), RelativeOrAbsolute(1e-6), "V");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("first.logl")[0], 1e-6);
  // Air choosers say nothing about the ground modes and are not counted.
  EXPECT_EQ(RegressHarness::Scalar("NREG"), ref.at("first.n")[0]);
  EXPECT_TRUE(h.Has("Restricted log likelihood    -166.98907")) << h.Dump();
  EXPECT_TRUE(h.Has("Number of obs.=   210, skipped   58 obs")) << h.Dump();
  // The next command is a full nested model again.
  h.Run(std::string(kTree) + "$");
  EXPECT_TRUE(h.Has("FIML Nested Multinomial Logit Model")) << h.Dump();
}

TEST(TwoStepNestedLogit, StepRequestsThatAreNotRun) {
  struct Case {
    const char* step;
    int code;
    const char* text;
  };
  for (const Case& c : {Case{";Step=2", 890, "Two-step second step"},
                        Case{";Step=3", 756, ";STEP=value must be 1"}}) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(std::string(kTree) + c.step + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.step << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Conditional logit model for choices only")) << c.step;
  }
}

}  // namespace
}  // namespace tbk::testing
