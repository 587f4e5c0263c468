// The random regret form of the multinomial logit against its likelihood written out in R
// (tests/oracle/discrete/make_regret_oracle.R).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// RRLO and ;RRM alike: gcost and wait through regret, the constants linear.
TEST(ChoiceRegret, FitIsRsMaximum) {
  const auto ref = ReadReference("tests/oracle/discrete/regret_reference.txt");
  const std::string tail = "Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one";
  for (const std::string& command : {"RRLO;" + tail, "VOSKAR;" + tail + ";RRM"}) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(command + "$");
    ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(">>> Random Regret Form of MNL Model <<<")) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("rrm.b"), RelativeOrAbsolute(1e-5), command);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("rrm.logl")[0], 1e-6) << command;
  }
  // Not built for trees and Model: utilities.
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("RRLO;" + tail + ";Tree=fly(air),ground(train,bus,car)$");
  EXPECT_TRUE(h.HasError(890, "RRM with Model: or Tree")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
