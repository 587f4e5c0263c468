// PROBIT, LOGIT and ORDERED read the keys of the command they run from its own record: a model
// command run inside another (a nested fit, DECOMPOSE, the bootstrap) runs a pre-scan of its
// own, and what that pre-scan leaves behind must not reach the outer command's stages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// The text of the command run inside the outer one (after its verb, in capitals as the reader
// leaves it): the outer command's lists without its keys.
std::string inner_lists;

// The outer command's pre-scan, then the pre-scan of a command run inside it (into a record of
// its own), before the outer command's routine runs. The lists, switches and text are the outer
// command's again afterwards: only what the inner pre-scan leaves elsewhere could differ.
void PrescanWithAnInnerCommand(ModelCommandRecord& command) {
  PrescanModelCommand(command);
  const RestoreOnExit text(CommandBuffer);
  const RestoreOnExit model(CurrentModelCode);
  const RestoreOnExit lists(ModelVariableList);
  const RestoreOnExit switches(ModelCommandSwitches);
  CommandBuffer.Assign(inner_lists + "$");
  ModelCommandRecord inner;
  PrescanModelCommand(inner);
}

// 120 rows: a binary outcome YB, a three-outcome Y3 and a regressor X1.
void LoadSample() {
  std::vector<std::vector<double>> c(3);
  for (int r = 0; r < 120; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double e = 1.2 * std::sin(2.1 * r + 0.5);
    const double s = x1 + std::cos(0.45 * r) + e;
    c[0].push_back(x1 + e > 0.0 ? 1.0 : 0.0);
    c[1].push_back(s < -0.6 ? 0.0 : (s < 0.6 ? 1.0 : 2.0));
    c[2].push_back(x1);
  }
  testing::LoadColumns({"YB", "Y3", "X1"}, c);
}

TEST(ChoiceCommandKeys, AnInnerCommandsPrescanLeavesTheOuterCommandsKeys) {
  struct Case {
    const char* verb;
    const char* lists;
    const char* keys;
    const char* line;  // what the keys make the command write
  };
  const Case cases[] = {
      {"PROBIT", "LHS=YB;RHS=ONE,X1", ";Hosmer", "Hosmer-Lemeshow chi-squared"},
      {"LOGIT", "LHS=YB;RHS=ONE,X1", ";Hosmer", "Hosmer-Lemeshow chi-squared"},
      {"LOGIT", "LHS=YB;RHS=ONE,X1", ";GME;Scale", "Weights in support scaled to 1/N"},
      {"ORDERED", "LHS=Y3;RHS=ONE,X1", ";Brant", "Brant specification test"},
      // ;RTM chooses the model; its plain start fit runs without it.
      {"ORDERED", "LHS=Y3;RHS=ONE,X1", ";RTM;Halton;Pts=20",
       "Random Thresholds Ordered Choice Model"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    CommandDispatchTable.prescan_model = &PrescanWithAnInnerCommand;
    LoadSample();
    inner_lists = c.lists;
    h.Run(std::string(c.verb) + ";" + c.lists + c.keys + "$");
    EXPECT_TRUE(h.Errors().empty()) << c.keys << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(c.line)) << c.verb << c.keys << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
