// LOGIT end to end, against R (tests/oracle/choice/make_logit_oracle.R): the binary logit of
// SwissLabor by glm (b, VARB = vcov, LOGL), its results box and stored results with B_LOGIT,
// ;Odds, the robust and clustered sandwiches, the proportions form, ;Hold, and the numbered
// errors of the outcome coding and the forms that answer 890.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace {

using testing::RegressHarness;

// The tests load columns, run command text through the harness and then read the estimates by name
// from the global matrix and scalar tables, so data must be loaded before a command runs. Expected
// values come from the two reference maps that the fixture fills in SetUp. Where a test runs
// several commands, it clears the bridge in between, so that errors and printed lines belong to
// the latest one. ExpectClose stops on a size mismatch before it indexes, and its absolute 1e-10
// keeps a usable tolerance where the expected value is zero, as in the base row of B_LOGIT.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double rel,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i]) + 1e-10) << what << " [" << i << "]";
}

// GoogleTest builds a new fixture for each test, so the maps and the harness are not carried from
// one test to the next.
class LogitCommandTest : public ::testing::Test {
 protected:
  // The SwissLabor columns come from the probit reference and the logit results from the logit
  // one. A failed assertion here keeps the test body from running on empty maps.
  void SetUp() override {
    data_ = testing::ReadReference("tests/oracle/choice/probit_reference.txt");
    ref_ = testing::ReadReference("tests/oracle/choice/logit_reference.txt");
    ASSERT_FALSE(data_.empty());
    ASSERT_FALSE(ref_.empty());
  }
  // Names and columns pair up by position, so the two lists must stay in the same order.
  void LoadSwissLabor() {
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN"},
        {data_["data.part"], data_["data.income"], data_["data.age"], data_["data.education"],
         data_["data.youngkids"], data_["data.oldkids"], data_["data.foreign"]});
  }
  // Returns an empty string when no error was reported, so a prefix check fails with its message
  // instead of reading the front of an empty list.
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  std::map<std::string, std::vector<double>> data_;
  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

// Has no closing $, so each test can append its options first. The order of Rhs fixes the index of
// every coefficient: one is 0 and youngk is 4.
const std::string kSwiss = "LOGIT;Lhs=part;Rhs=one,income,age,educ,youngk,oldk,foreign";

TEST_F(LogitCommandTest, SwissLaborEqualsGlmLogit) {
  LoadSwissLabor();
  h_.Run(kSwiss + "$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], 1e-6, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["swiss.varb"], 1e-6, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["swiss.logl"][0], 1e-9 * 526.4);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 872.0);
  // The constant and six regressors.
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 7.0);
  // B_LOGIT: 2 x K, the base outcome's row of zeros, then b.
  const int slot = FindMatrix(EngineName("B_LOGIT"));
  // The slot indexes the table below, so a matrix that was not found must stop the test here.
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[At(slot)], 2);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 7);
  // Seven zeros followed by the seven coefficients, 14 values in all: the comparison expects the
  // matrix row by row, not with zeros and coefficients alternating.
  std::vector<double> blocks(7, 0.0);
  blocks.insert(blocks.end(), ref_["swiss.b"].begin(), ref_["swiss.b"].end());
  ExpectClose(RegressHarness::Matrix("B_LOGIT"), blocks, 1e-6, "B_LOGIT");
  EXPECT_TRUE(h_.Has("Binary Logit Model for Binary Choice")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Dependent variable                 PART")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Characteristics in numerator")) << h_.Dump();
  char line[80];
  // The value is searched for as text with five decimals and no width, so the padding of the
  // printed column does not matter.
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.logl"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.logl0"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
}

TEST_F(LogitCommandTest, OddsShowExpBWhileBKeepsBWithTheReports) {
  LoadSwissLabor();
  h_.Run(kSwiss + ";Odds;Summary;Hosmer$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Fit Measures for Binomial Choice Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Hosmer-Lemeshow chi-squared")) << h_.Dump();
  // ;Odds changes the printed table only: the stored B must still equal the untransformed
  // coefficients, not their exponentials.
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], 1e-6, "b");
  EXPECT_TRUE(h_.Has("Odds Ratio")) << h_.Dump();
  // The youngkids row: exp(b) and exp(b) se, as the table prints them.
  char line[80];
  // Index 4 counts from the constant at 0, following the Rhs order of kSwiss.
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.odds"][4]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.oddsse"][4]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
}

TEST_F(LogitCommandTest, RobustAndClusteredSandwichesEqualR) {
  LoadSwissLabor();
  // The options carry the closing $ themselves, and varb is the key of the expected covariance in
  // the reference map.
  struct Case {
    const char* options;
    const char* varb;
    const char* line;
  };
  const Case cases[] = {
      {";Robust$", "robust.varb", "Robust VC matrix <H>G<H> used for estimates"},
      {";Cluster=8$", "cluster.varb",
       "Covariance matrix for the model is adjusted for data clustering."},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(kSwiss + c.options);
    EXPECT_TRUE(h_.Errors().empty()) << c.options << "\n" << h_.Dump();
    // Both options replace the covariance and leave the estimates alone, so the same b is expected
    // in each case.
    ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], 1e-6, c.options);
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[c.varb], 1e-6, c.options);
    EXPECT_TRUE(h_.Has(c.line)) << c.options << "\n" << h_.Dump();
  }
}

TEST_F(LogitCommandTest, ProportionsAndHold) {
  // One load serves both commands below: share is the outcome of the first and am of the second,
  // with wt as the regressor in each.
  testing::LoadColumns({"WT", "AM", "SHARE"},
                       {ref_["mtcars.wt"], ref_["mtcars.am"], ref_["share.y"]});
  h_.Run("LOGIT;Lhs=share;Rhs=one,wt$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Binary Logit Model for Proportions Data")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["share.b"], 1e-6, "share b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["share.varb"], 1e-6, "share varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["share.logl"][0], 1e-8);

  // Drops the output of the proportions run, so the error check covers the ;Hold command alone.
  h_.bridge_.Clear();
  h_.Run("LOGIT;Lhs=am;Rhs=one,wt;Hold$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["mtcars.b"], 1e-6, "mtcars b");
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  EXPECT_EQ(held.kind, 2);
  EXPECT_EQ(held.count, 2);
  // With two coefficients the covariance is held as one triangle, 2 * 3 / 2 = 3 elements. The last
  // one, index 2, is the variance of wt, hence the comparison with its squared standard error.
  ASSERT_EQ(held.covariance.size(), 3u);
  const double se = ref_["mtcars.se"][1];
  EXPECT_NEAR(held.covariance[2], se * se, 1e-6 * se * se);
}

// The outcomes are coded 1/2 (y12), hold a stray 26 (y26) or 1.6 (y16), never vary (y0), or take
// three values (y3). Plain y0 gives 101, but with ;Het or ;Marginal effects it gives 890, so an
// unsupported form has to be reported ahead of the constant outcome.
TEST_F(LogitCommandTest, BadCodingAndUnbuiltFormsAreRefusedBeforeAnyEstimate) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  testing::LoadColumns({"X", "Y12", "Y26", "Y16", "Y0", "Y3"}, {x,
                                                                {1, 2, 1, 1, 2, 2, 1, 2},
                                                                {0, 1, 0, 26, 1, 1, 0, 1},
                                                                {0, 1, 0, 1.6, 1, 1, 0, 1},
                                                                {0, 0, 0, 0, 0, 0, 0, 0},
                                                                {0, 1, 2, 0, 1, 2, 0, 1}});
  // error is matched as a prefix. Its padding and colon are part of the match, so 88 cannot be
  // satisfied by a longer number.
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"LOGIT;Lhs=y12;Rhs=one,x$", "Error    543:"},
      {"LOGIT;Lhs=y26;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=y16;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=y0;Rhs=one,x$", "Error    101:"},
      {"LOGIT;Lhs=y3;Rhs=one,x$", "Error    890:"},
      {"LOGIT;Lhs=y0,y3;Rhs=one,x$", "Error    890:"},
      {"LOGIT;Lhs=y0;Rhs=one,x;Het;Hfn=x$", "Error    890:"},
      {"SEQL;Lhs=y3;Rhs=one,x$", "Error    890:"},
      {"BURR;Lhs=y0;Rhs=one,x$", "Error    890:"},
      {"LOGIT;Lhs=y0;Rhs=one,x;Marginal effects$", "Error    890:"},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    // Resets the code left by the previous case, so that the 5 expected below must have been set
    // by this command.
    SetResultScalar(kScalarExitcode, 0.0);
    h_.Run(c.command);
    EXPECT_TRUE(FirstError().starts_with(c.error)) << c.command << "\n" << h_.Dump();
    // The absent title shows that the refusal came before any results box was printed.
    EXPECT_FALSE(h_.Has("Binary Logit Model")) << c.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
}

}  // namespace
}  // namespace tbk
