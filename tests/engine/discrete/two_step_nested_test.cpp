// VOSKAR;Step=1 and ;Step=2: the two steps of the sequential nested logit. The first, the
// conditional logit of the alternatives within the chosen branch, against survival::clogit on
// the situations that choose a branch of more than one alternative; the second, the logit over
// the branches with the inclusive values at the first step's estimates, against glm, and its
// corrected covariance against the same formula coded in R
// (tests/oracle/discrete/make_two_step_oracle.R).
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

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

TEST(TwoStepNestedLogit, SecondStepEqualsTheBranchLogitWithCorrectedCovariance) {
  const auto ref = ReadReference("tests/oracle/discrete/two_step_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kTree) + ";Step=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run(std::string(kTree) + ";Model:U(fly)=a_fly+b_inc*income;Step=2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Second step estimates of nested logit model")) << h.Dump();
  EXPECT_TRUE(h.Has("Model for Choice Among Branches")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("second.b"), RelativeOrAbsolute(1e-6), "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("second.V"), RelativeOrAbsolute(1e-6), "V");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("second.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Log-L for Branch   model =    -118.1752")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 210.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

TEST(TwoStepNestedLogit, StepRequestsThatCannotRun) {
  struct Case {
    const char* first;  // a command run before, or empty
    const char* command;
    int code;
    const char* text;
  };
  const std::string tree = kTree;
  const std::string flat = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait,travel";
  for (const Case& c :
       {Case{"", ";Step=3", 756, ";STEP=value must be 1"},
        Case{"", ";Step=2", 756, ";STEP=2 needs B and VARB of the first step (;STEP=1)"},
        Case{"REGRESS;Lhs=choice;Rhs=one,gcost$", ";Step=2", 756,
             ";STEP=2 needs B and VARB of the first step (;STEP=1)"},
        Case{"*", ";Step=2", 756, ";STEP=2 needs a tree of two or more branches."}}) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    if (std::string(c.first) == "*")
      h.Run(tree + ";Step=1$");
    else if (*c.first != 0)
      h.Run(c.first);
    h.bridge_.Clear();
    h.Run((std::string(c.first) == "*" ? flat : tree) + c.command + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("estimates of nested logit model")) << c.command;
    EXPECT_FALSE(h.Has("Conditional logit model for choices only")) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
