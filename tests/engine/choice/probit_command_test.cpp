// PROBIT end to end, against R (tests/oracle/choice/make_probit_oracle.R): the binary probit
// of SwissLabor by glm with standard errors from the observed Hessian, its results box,
// coefficient table and stored results, the numbered errors of the data checks, and the
// requests that answer 890.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/choice/probit_reference.txt");
}

class ProbitCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = Reference();
    ASSERT_FALSE(ref_.empty());
  }
  void LoadSwissLabor() {
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN"},
        {ref_["data.part"], ref_["data.income"], ref_["data.age"], ref_["data.education"],
         ref_["data.youngkids"], ref_["data.oldkids"], ref_["data.foreign"]});
  }
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

constexpr const char* kSwiss = "PROBIT;Lhs=part;Rhs=one,income,age,educ,youngk,oldk,foreign";

TEST_F(ProbitCommandTest, SwissLaborEqualsGlmWithObservedHessianErrors) {
  LoadSwissLabor();
  h_.Run(std::string(kSwiss) + "$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-12},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["swiss.varb"],
              {.relative = 1e-6, .absolute = 1e-12}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["swiss.logl"][0], 1e-9 * 526.5);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 872.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 7.0);
  EXPECT_TRUE(h_.Has("Binomial Probit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Dependent variable                 PART")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Log likelihood function")) << h_.Dump();
  EXPECT_TRUE(h_.Has("FOREIGN|")) << h_.Dump();
  char line[80];
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.logl"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  // Start values of the user's own reach the same maximum.
  h_.bridge_.Clear();
  h_.Run("PROBIT;Lhs=part;Rhs=one,income,age,educ,youngk,oldk,foreign;Start=1,0,0,0,0,0,0$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-12},
              "b from ;Start=");
}

TEST_F(ProbitCommandTest, BadDataAndUnbuiltFormsAreRefusedBeforeAnyEstimate) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<double> y01 = {0, 1, 0, 0, 1, 1, 0, 1};
  const std::vector<double> y2 = {0, 1, 2, 0, 1, 1, 0, 1};
  const std::vector<double> ones = {1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<double> share = {0, 1, 0.5, 0, 1, 1, 0, 1};
  testing::LoadColumns({"X", "Y", "Y2", "ONES", "SHARE"}, {x, y01, y2, ones, share});
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"PROBIT;Lhs=y2;Rhs=one,x$", "Error    311:"},
      {"PROBIT;Lhs=ones;Rhs=one,x$", "Error    128:"},
      {"PROBIT;Lhs=y,y2;Rhs=one,x$", "Error    404:"},

      // ;Treatment= with ;Rh2= is the bivariate model: its treatment of 2 is refused.
      {"PROBIT;Lhs=y;Rhs=one,x;Treatment=y2;Rh2=x$", "Error     88:"},
      {"PROBIT;Lhs=y;Rhs=one,x;Rst=b0,b1,b2$", "Error    819:"},
      {"PROBIT;Lhs=y;Rhs=one,x;Rst=0,0$", "Error     46:"},
      // ;OLS on proportions fits InvF(P) over the 0 < P < 1 values only: one is too few.
      {"PROBIT;Lhs=share;Rhs=one,x;OLS$", "Error    130:"},
      {"PROBIT;Lhs=y;Rhs=one,x;Start=0.1$", "Error    134:"},
      {"PROBIT;Lhs=y;Rhs=one,x;Rh2=x;Hold(IMR=lam)$", "Error    890:"},
      // ;Str= (thresholds by stratum) belongs to ORDERED; ;Stratum= is the sample design's.
      {"PROBIT;Lhs=y;Rhs=one,x;Str=x$", "Error    890:"},

  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 0.0);
    h_.Run(c.command);
    EXPECT_TRUE(FirstError().starts_with(c.error)) << c.command << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Binomial Probit Model")) << c.command;
    EXPECT_NE(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
