// IVOP;Lhs=y1,y2;Rhs=...;Inst=... (the ordered probit with an endogenous regressor) against R
// (tests/oracle/choice/make_ivop_oracle.R): hours in AER's PSID1976 coded 0, 1-999, 1000+ on
// nonwife income instrumented by the husband's education. Full information: estimates, LOGL,
// the outer-product covariance carried to gamma and sigma, the header's restricted value (the
// plain ordered probit plus the regression), the kept predictions and PARTIALS after the model;
// two steps: the estimates and Murphy and Topel's covariance; the command's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/workspace.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

class IvopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/ivop_reference.txt");
    ASSERT_FALSE(ref_.empty());
    testing::LoadColumns(
        {"HRS3", "NWINC", "EDUC", "EXPER", "AGE", "YOUNGK", "HEDUC", "WT"},
        {ref_["data.hrs3"], ref_["data.nwinc"], ref_["data.educ"], ref_["data.exper"],
         ref_["data.age"], ref_["data.youngk"], ref_["data.heduc"], ref_["data.wt"]});
  }
  // The leading k x k block of the n x n matrix m (by rows).
  static std::vector<double> Block(const std::vector<double>& m, int n, int k) {
    std::vector<double> out;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) out.push_back(m[static_cast<std::size_t>(i * n + j)]);
    return out;
  }
  static std::vector<double> Column(const char* name) {
    const int v = FindVariable(EngineName(name));
    std::vector<double> out;
    for (int row = 1; row <= 753; ++row) out.push_back(FetchDataCell(row, v - 1));
    return out;
  }
  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

// nwinc stands first among the regressors: the model moves it to the end.
constexpr const char* kCommand =
    "IVOP;Lhs=hrs3,nwinc;Rhs=one,nwinc,educ,exper,age,youngk;Inst=one,educ,exper,age,youngk,"
    "heduc";

TEST_F(IvopTest, FullInformationEqualsTheRMaximisation) {
  h_.Run("CREATE;logl_obs=0$\n" + std::string(kCommand) + ";Keep=yk;Prob=pobs;Res=gres$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double>& b = ref_["fi.b"];
  ASSERT_EQ(b.size(), 15u);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["fi.logl"][0], 1e-5);
  // B and VARB: beta, mu and rho; GAMMA_IV and SIGMA the regression.
  ExpectClose(RegressHarness::Matrix("B"), std::vector<double>(b.begin(), b.begin() + 8),
              {.relative = 1e-5, .absolute = 1e-6}, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), Block(ref_["fi.varb"], 15, 8),
              {.relative = 1e-4, .absolute = 1e-9}, "varb");
  ExpectClose(RegressHarness::Matrix("GAMMA_IV"), std::vector<double>(b.begin() + 8, b.end() - 1),
              {.relative = 1e-5, .absolute = 1e-6}, "gamma");
  EXPECT_NEAR(RegressHarness::Scalar("SIGMA"), b[14], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[7], 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 15.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 753.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The table's errors of gamma and sigma come through the Jacobian.
  const std::pair<const char*, int> rows[] = {{"   HEDUC|", 13}, {"Sigma(u)|", 14}};
  for (const auto& [row, i] : rows) {
    const std::vector<std::string> lines = h_.LinesStarting(row);
    ASSERT_EQ(lines.size(), 1u) << row << "\n" << h_.Dump();
    std::string rest = lines[0].substr(9);
    for (char& ch : rest)
      if (ch == '*') ch = ' ';
    double value = 0.0, se = 0.0;
    ASSERT_EQ(std::sscanf(rest.c_str(), "%lf %lf", &value, &se), 2) << lines[0];
    const double want = std::sqrt(ref_["fi.varb"][static_cast<std::size_t>(i * 16)]);
    EXPECT_NEAR(se, want, 2e-4 * want) << row;
    EXPECT_NEAR(value, b[static_cast<std::size_t>(i)], 1e-4 * std::fabs(value)) << row;
  }
  for (const char* text :
       {"Initial linear regression computed for endogenous NWINC", "Ordered Probability Model",
        "Ordered Probit with Endogenous NWINC", "Estimator is full information MLE",
        "Endogenous Variable in Ordered Probit Equation", "Mu(01)", "Rho(u,e)", "Sigma(u)",
        "Regression Equation for Endogenous NWINC"})
    EXPECT_TRUE(h_.Has(text)) << text << "\n" << h_.Dump();
  // The header's restricted value: the plain ordered probit plus the regression.
  char restricted[40];
  std::snprintf(restricted, sizeof restricted, "%.5f", ref_["restricted.logl"][0]);
  EXPECT_TRUE(h_.Has(std::string(restricted).substr(0, 10))) << restricted << "\n" << h_.Dump();
  // LOGL_OBS holds this model's terms, not those of the ordered probit fitted first.
  double sum = 0.0;
  for (double v : Column("LOGL_OBS")) sum += v;
  EXPECT_NEAR(sum, ref_["fi.logl"][0], 1e-5);
  // The kept predictions of the ordered equation.
  ExpectClose(Column("YK"), ref_["keep"], {.relative = 0.0, .absolute = 0.0}, "keep");
  ExpectClose(Column("POBS"), ref_["prob"], {.relative = 1e-5, .absolute = 1e-7}, "prob");
  ExpectClose(Column("GRES"), ref_["res"], {.relative = 1e-4, .absolute = 1e-6}, "res");
}

// ;Wts= (scaled to sum to N): the weighted likelihood and the weighted outer products, in the
// start regression too.
TEST_F(IvopTest, WeightsEnterEveryStage) {
  h_.Run(std::string(kCommand) + ";Wts=wt$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double>& b = ref_["wfi.b"];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["wfi.logl"][0], 1e-5);
  ExpectClose(RegressHarness::Matrix("B"), std::vector<double>(b.begin(), b.begin() + 8),
              {.relative = 1e-5, .absolute = 1e-6}, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), Block(ref_["wfi.varb"], 15, 8),
              {.relative = 1e-4, .absolute = 1e-9}, "varb");
  ExpectClose(RegressHarness::Matrix("GAMMA_IV"), std::vector<double>(b.begin() + 8, b.end() - 1),
              {.relative = 1e-5, .absolute = 1e-6}, "gamma");
  EXPECT_NEAR(RegressHarness::Scalar("SIGMA"), b[14], 1e-5);
}

// PARTIALS after the model: the ordered equation's Prob[y = 1] (type 40), averaged. The
// endogenous variable left out of ;Rhs= still enters the ordered equation, last.
TEST_F(IvopTest, PartialsUsesTheOrderedEquation) {
  h_.Run(
      "IVOP;Lhs=hrs3,nwinc;Rhs=one,educ,exper,age,youngk;Inst=one,educ,exper,age,youngk,heduc$\n"
      "PARTIALS;Effects:educ$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double>& b = ref_["fi.b"];
  ExpectClose(RegressHarness::Matrix("B"), std::vector<double>(b.begin(), b.begin() + 8),
              {.relative = 1e-5, .absolute = 1e-6}, "b");
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], ref_["partials.educ"][0], 1e-6);
  EXPECT_NEAR(PartialEffectRows.se[0], ref_["partials.educ.se"][0],
              2e-3 * ref_["partials.educ.se"][0]);
}

TEST_F(IvopTest, TwoStepCorrectsTheErrorsByMurphyAndTopel) {
  // ;Show after ;2Step still shows the start regression in place of its one line.
  h_.Run(std::string(kCommand) + ";2Step;Show$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["ts.logl"][0], 1e-5);
  ExpectClose(RegressHarness::Matrix("B"), ref_["ts.b"], {.relative = 1e-5, .absolute = 1e-6}, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["ts.varb"], {.relative = 1e-4, .absolute = 1e-9},
              "varb");
  ExpectClose(RegressHarness::Matrix("GAMMA_IV"), ref_["reg.gamma"],
              {.relative = 1e-8, .absolute = 1e-10}, "gamma");
  EXPECT_NEAR(RegressHarness::Scalar("SIGMA"), ref_["reg.s"][0], 1e-8);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 8.0);
  EXPECT_TRUE(h_.Has("Estimator is  2 Step residual inclusion")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Std. errors corrected using M&T")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Sigma(u)")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Regression Start Values for NWINC")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Initial linear regression computed")) << h_.Dump();
}

TEST_F(IvopTest, CommandErrors) {
  const std::string lists = "IVOP;Lhs=hrs3,nwinc;Rhs=one,nwinc,educ;Inst=one,educ,heduc";
  struct Case {
    std::string command;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"IVOP;Lhs=hrs3;Rhs=one,nwinc,educ;Inst=one,educ,heduc$", 451,
       "IVOPModel must provide ;Lhs=y1,y2 and Inst=list"},
      {"IVOP;Lhs=hrs3,nwinc;Rhs=one,nwinc,educ$", 451,
       "IVOPModel must provide ;Lhs=y1,y2 and Inst=list"},
      {lists + ";Pds=3$", 451, "IVOPModel is not available for panel data."},
      {lists + ";Cluster=age$", 890, "IVOP;Cluster"},
  };
  for (const Case& c : cases) {
    h_.Run(c.command);
    EXPECT_TRUE(h_.HasError(c.code, c.text)) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
