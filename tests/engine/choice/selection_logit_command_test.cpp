// LOGIT;Sel after PROBIT;Hold, end to end against R's maximisation of the same simulated
// likelihood (tests/oracle/choice/make_selection_logit_oracle.R, Halton draws, R = 50):
// the selectivity-corrected binary logit and the sample-selection multinomial logit on
// PSID1976, their tables and stored results, and error 217 without a held probit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/logit_selection.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

// Fits logit models corrected for sample selection and compares the stored matrices, scalars and
// printed tables with R's maximum of the same simulated likelihood. The work takes two commands: a
// probit with ;Hold leaves its equation in a global record, and the later LOGIT;Sel reads it from
// there, so the order cannot be reversed. Values that are not stored as matrices or scalars are
// read back from the printed table by their row label. The last test needs no data and checks the
// conversion of the correlation parameter directly.
class SelectionLogitCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/selection_logit_reference.txt");
    ASSERT_FALSE(ref_.empty());
    testing::LoadColumns(
        {"PART", "AGE", "EDUC", "YOUNGK", "OLDK", "EXPER", "YBIN", "Y3"},
        {ref_["data.part"], ref_["data.age"], ref_["data.educ"], ref_["data.youngk"],
         ref_["data.oldk"], ref_["data.exper"], ref_["data.ybin"], ref_["data.y3"]});
  }
  void HoldProbit() {
    h_.Run("PROBIT;Lhs=part;Rhs=one,age,educ,youngk,oldk;Hold$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    // Kind 1 marks a held probit. Without this check a failed hold would show up later as a
    // puzzling error from the logit.
    ASSERT_EQ(HeldSelectionEquation.kind, 1);
  }
  // The estimate column of the last table row labelled label.
  double Row(const std::string& label) const {
    const std::vector<std::string> lines = h_.Lines();
    // Searching from the end matters when a label occurs in more than one table: the last one
    // printed wins.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      const auto bar = it->find('|');
      // The second test keeps bar - label.size() from wrapping round, since both are unsigned.
      if (bar == std::string::npos || bar < label.size()) continue;
      if (it->substr(bar - label.size(), label.size()) != label) continue;
      // The label must be the first thing on the line, so "AGE" does not match a longer label that
      // ends in it.
      if (it->find_first_not_of(' ') != bar - label.size()) continue;
      return std::strtod(it->c_str() + bar + 1, nullptr);
    }
    ADD_FAILURE() << label << "\n" << h_.Dump();
    return 0.0;
  }

  std::map<std::string, Vec> ref_;
  RegressHarness h_;
};

TEST_F(SelectionLogitCommandTest, BinaryFormEqualsTheSimulatedMaximum) {
  HoldProbit();
  h_.Run("LOGIT;Lhs=ybin;Rhs=one,educ,exper;Sel;Halton;Pts=50$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  // R's vector holds the three logit coefficients, then the five of the probit, then sigma at
  // index 8. AGE is the probit's second variable, hence want[4].
  const Vec& want = ref_["binary.b"];
  EXPECT_TRUE(h_.Has("Selectivity Corrected Logit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Coefficients in binary logit model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Correlation of selection u(i) and logit e(i)")) << h_.Dump();
  // B holds the K logit coefficients.
  const Vec B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3u);
  ExpectClose(B, Vec(want.begin(), want.begin() + 3), {.relative = 1e-5, .absolute = 1e-6}, "b");
  EXPECT_EQ(RegressHarness::Matrix("VARB").size(), 9u);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["binary.logl"][0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), ref_["binary.rho"][0], 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The rest as the table shows them: the probit coefficients and |sigma(e)|.
  EXPECT_NEAR(Row("AGE"), want[4], 1e-5) << h_.Dump();
  EXPECT_NEAR(Row("Sigma(e)"), std::fabs(want[8]), 1e-4) << h_.Dump();
  EXPECT_NEAR(Row("Rho(u,e)"), ref_["binary.rho"][0], 1e-5) << h_.Dump();
}

TEST_F(SelectionLogitCommandTest, MultinomialFormEqualsTheSimulatedMaximum) {
  HoldProbit();
  h_.Run("LOGIT;Lhs=y3;Rhs=one,educ,exper;Sel;Halton;Pts=50$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Sample Selection/Multinomial Logit")) << h_.Dump();
  EXPECT_TRUE(h_.Has("| Sample observations selected:PART    =1|")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Theta_00")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Reestimated Probit Selection Equation")) << h_.Dump();
  // Entries 0 to 5 are the two outcome blocks, 6 is Theta_01, 8 is the probit's constant and the
  // last one is t, from which rho is formed.
  const Vec& want = ref_["multi.b"];
  // B: the two outcome blocks; B_LOGIT 3 x 3 with outcome 0's row of zeros.
  ExpectClose(RegressHarness::Matrix("B"), Vec(want.begin(), want.begin() + 6),
              {.relative = 1e-5, .absolute = 1e-6}, "b");
  const Vec bl = RegressHarness::Matrix("B_LOGIT");
  ASSERT_EQ(bl.size(), 9u);
  EXPECT_EQ(bl[0], 0.0);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["multi.logl"][0], 1e-6);
  const double t = want.back();
  // This form keeps rho between -1 and 1 for any t; t = 1 gives 0.7071.
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), t / std::sqrt(1.0 + t * t), 1e-5);
  EXPECT_NEAR(Row("Theta_01"), want[6], 1e-4) << h_.Dump();
  // Each equation has a constant; Row takes the last one printed, that of the reestimated probit.
  EXPECT_NEAR(Row("Constant"), want[8], 1e-4) << h_.Dump();
}

TEST_F(SelectionLogitCommandTest, WithoutAHeldProbitTheCommandIsRefused) {
  // The held record is global, so it is reset here in case an earlier test left a probit in it.
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  h_.Run("LOGIT;Lhs=ybin;Rhs=one,educ,exper;Sel$");
  ASSERT_FALSE(h_.Errors().empty());
  EXPECT_NE(h_.Errors().front().find("217"), std::string::npos) << h_.Dump();
  // A held logit is no probit selection equation.
  h_.Run("LOGIT;Lhs=part;Rhs=one,age,educ;Hold$");
  ASSERT_EQ(HeldSelectionEquation.kind, 2) << h_.Dump();
  h_.Run("LOGIT;Lhs=ybin;Rhs=one,educ,exper;Sel$");
  ASSERT_GE(h_.Errors().size(), 2u);
  // The newest error is examined, as the list may hold earlier ones.
  EXPECT_NE(h_.Errors().back().find("217"), std::string::npos) << h_.Dump();
}

TEST(SelectionCorrelationTest, TOfOneIsRhoOfPoint70711WithAnEighthOfTheVariance) {
  // Entry 0 is a filler in both vectors. The derivative of t / sqrt(1 + t^2) at t = 1 is 1 /
  // sqrt(8), so the variance 3 is multiplied by its square, 1/8, the two covariances by it once,
  // and the first coefficient and its variance stay as they were.
  std::vector<double> b = {0.0, 0.5, 1.0};
  std::vector<double> V = {0.0, 4.0, 2.0, 2.0, 3.0};
  ReportSelectionCorrelation(b, V, 2, 2);
  EXPECT_NEAR(b[2], 0.70711, 5e-6);
  EXPECT_EQ(b[1], 0.5);
  EXPECT_NEAR(V[4], 3.0 / 8.0, 1e-15);
  EXPECT_NEAR(V[2], 2.0 / std::sqrt(8.0), 1e-15);
  EXPECT_NEAR(V[3], 2.0 / std::sqrt(8.0), 1e-15);
  EXPECT_EQ(V[1], 4.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
