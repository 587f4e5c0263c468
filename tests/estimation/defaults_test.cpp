// DEFAULTS: the listing after start-up, setting by leading letters, values outside their
// ranges ignored, the two 818 errors, the copy into the optimiser settings, and the hidden
// matrix that carries changed defaults through a project.
#include "fsrc/estimation/prescan/defaults_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorkspaceRecords();
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    // Mode -1 puts the start-up values back. The defaults are global, so without this a test would
    // begin with whatever the one before it had set.
    DefaultsCommand(-1);
  }
  // Mode 1 reads the command from CommandBuffer, so the text has to be assigned first. The text
  // ends with '$'.
  void Run(const std::string& text) {
    CommandBuffer.Assign(text);
    DefaultsCommand(1);
  }
  // Keeps only the lines written in the error style, in order, so listings and other output don't
  // disturb the comparisons.
  std::vector<std::string> Errors() const {
    std::vector<std::string> lines;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) {
        std::string t = l.text;
        // Drops trailing blanks. For a line of blanks the search gives npos, npos + 1 wraps to 0,
        // and the whole text is erased.
        t.erase(t.find_last_not_of(' ') + 1);
        lines.push_back(t);
      }
    return lines;
  }
  testing::RecordingBridge bridge_;
};

TEST_F(DefaultsTest, TheListingAfterStartUp) {
  // A command with no sub-commands changes nothing and prints the listing.
  Run("$");
  const std::vector<std::string> expected = {
      "",
      "Current Settings of Program Defaults for Estimation",
      "---------------------------------------------------",
      "Convergence criteria for optimization program",
      "            Change in function      0.0000000",
      "            Change in parameters    0.0000000",
      "            Derivative criterion    0.0000010",
      "Maximum iterations                        100",
      "Technical output during iterations          0",
      "Information criteria beyond AIC             0",
      "Hermite quadrature points                  40",
      "Gauss Laguerre quadrature points           20",
      "Number of draws for simulations           100",
      "Confidence level in confidence intervals  95%",
      "Maximum utility in multinomial choice   100.0",
      "---------------------------------------------------",
  };
  EXPECT_EQ(bridge_.OutputTexts(), expected);
}

TEST_F(DefaultsTest, KeysByLeadingLettersAndRangesIgnoredSilently) {
  // POINTS sets the number of simulation draws, not a count of quadrature points.
  Run("MAXIT=500;POINTS=200;TOLG=.0001;OUTPUT=2;CONF=.9;UTILITY=600$");
  // A reference to the global record, so the checks after the second command see its effect
  // without fetching it again.
  const EstimationDefaultsRecord& d = EstimationDefaults;
  EXPECT_EQ(d.iteration_limit, 500);
  EXPECT_EQ(d.simulation_draws, 200);
  EXPECT_EQ(d.gradient_tolerance, 0.0001);
  EXPECT_EQ(d.output_level, 2);
  EXPECT_EQ(d.confidence_level, 0.9);
  EXPECT_EQ(d.largest_utility, 600.0);
  EXPECT_EQ(d.changed, 1);
  // Each value here is out of range and must leave what was there: 0.9, 2, 200 and 600 from the
  // first command, and 40, 0, 20 and 0 from start-up.
  Run("HERMITE=100;CONF=0.05;OUTPUT=5;INFO=2;LAGUERRE=1;P=5001;U=0;TOLF=-1$");
  EXPECT_EQ(d.hermite_points, 40);
  EXPECT_EQ(d.confidence_level, 0.9);
  EXPECT_EQ(d.output_level, 2);
  EXPECT_EQ(d.information_criteria, 0);
  EXPECT_EQ(d.laguerre_points, 20);
  EXPECT_EQ(d.simulation_draws, 200);
  EXPECT_EQ(d.largest_utility, 600.0);
  EXPECT_EQ(d.function_tolerance, 0.0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DefaultsTest, UnreadableValuesAndMissingEqualsGive818) {
  // Reading stops at the first bad value: MAXIT before it is kept, while POINTS after it is never
  // applied, so the draws stay at 100.
  Run("MAXIT=250;HERMITE=ABC;POINTS=300$");
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{"Error    818: Unreadable value given in DEFAULT command."}));
  EXPECT_EQ(EstimationDefaults.iteration_limit, 250);  // the sub-command before took effect
  EXPECT_EQ(EstimationDefaults.simulation_draws, 100);
  bridge_.Clear();
  Run("MAXIT=250;HERMITEPOINTS40$");
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{"Error    818: Did not find expected equals sign."}));
  // An empty value, a sum, a list and a number with a letter after it are all refused: a value
  // must be one plain number, and expressions are not evaluated.
  for (const char* text : {"MAXIT=$", "MAXIT=5+1$", "MAXIT=5,6$", "MAXIT=5X$"}) {
    bridge_.Clear();
    Run(text);
    EXPECT_EQ(
        Errors(),
        (std::vector<std::string>{"Error    818: Unreadable value given in DEFAULT command."}))
        << text;
  }
  EXPECT_EQ(EstimationDefaults.iteration_limit, 250);
}

TEST_F(DefaultsTest, ModeZeroCopiesIntoTheOptimiserSettings) {
  Run("MAXIT=77;TOLB=.001;HERMITE=20;LAGUERRE=10;INFO=1$");
  // Set to a different value so that 77 can only come from the copy made by mode 0.
  OptimizerSettings.iteration_limit = 5;
  DefaultsCommand(0);
  EXPECT_EQ(OptimizerSettings.iteration_limit, 77);
  EXPECT_EQ(OptimizerSettings.parameter_tolerance, 0.001);
  EXPECT_EQ(OptimizerSettings.information_criteria, 1);
  EXPECT_EQ(OptimizerSettings.gradient_tolerance, 1e-6);
  // Hermite nodes are symmetric about zero, so only half are stored: 20 points give a half count
  // of 10. The Laguerre count is the full number of points.
  EXPECT_EQ(CurrentQuadratureRule.hermite_half_count, 10);
  EXPECT_EQ(CurrentQuadratureRule.laguerre_count, 10);
}

TEST_F(DefaultsTest, TheHiddenMatrixCarriesChangedDefaults) {
  StoreDefaultsMatrix();
  EXPECT_EQ(FindMatrix(EngineName("defaults")), 0);  // unchanged: nothing stored
  Run("MAXIT=321;CONF=.9$");
  StoreDefaultsMatrix();
  ASSERT_GT(FindMatrix(EngineName("defaults")), 0);
  // Returns to the start-up values, so that 321 and 0.9 can only come out of the matrix.
  DefaultsCommand(-1);
  bridge_.Clear();
  RestoreDefaultsMatrix();
  EXPECT_EQ(EstimationDefaults.iteration_limit, 321);
  EXPECT_EQ(EstimationDefaults.confidence_level, 0.9);
  // Restoring also deletes the matrix.
  EXPECT_EQ(FindMatrix(EngineName("defaults")), 0);
  EXPECT_EQ(bridge_.OutputTexts().size(), 16u);  // the settings are listed
}

TEST(QuadratureRules, HermiteAndLaguerreIntegrateTheirMoments) {
  // Hermite: sum over both halves of w x^2 = sqrt(pi)/2; Laguerre: sum w x^3 = 3! = 6.
  DefaultsCommand(-1);
  // Mode -1 alone fills the rule; no copy by mode 0 is needed first.
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  double hermite = 0.0;
  // Only one half of the nodes is stored, and x^2 is the same on both sides of zero, so each term
  // is doubled. The sum should be about 0.886227.
  for (int i = 1; i <= q.hermite_half_count; ++i)
    hermite += 2.0 * q.hermite_weights[i] * q.hermite_nodes[i] * q.hermite_nodes[i];
  EXPECT_NEAR(hermite, std::sqrt(std::acos(-1.0)) / 2.0, 1e-12);
  double laguerre = 0.0;
  for (int i = 1; i <= q.laguerre_count; ++i)
    laguerre += q.laguerre_weights[i] * std::pow(q.laguerre_nodes[i], 3);
  EXPECT_NEAR(laguerre, 6.0, 1e-9);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
