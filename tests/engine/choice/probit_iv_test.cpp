// PROBIT;Lhs=y1,y2;Rhs=...;Inst=... (the probit with an endogenous regressor) against R
// (tests/oracle/choice/make_probit_iv_oracle.R): women's labour force participation in AER's
// PSID1976 with nonwife income instrumented by the husband's education. Estimates, LOGL and
// the outer-product covariance in the reported form (beta, gamma, sigma, rho); the header's
// restricted value; rho fixed at 0 against the probit plus the normal regression; the
// prediction table at 0.5; the average partial effects of the probit equation; the score
// against central differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/probit_endogenous_rhs.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::ExpectClose;
using testing::RegressHarness;

class ProbitIvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/probit_iv_reference.txt");
    ASSERT_FALSE(ref_.empty());
    testing::LoadColumns(
        {"PART", "NWINC", "EDUC", "EXPER", "EXPERSQ", "AGE", "YOUNGK", "OLDK", "HEDUC"},
        {ref_["data.part"], ref_["data.nwinc"], ref_["data.educ"], ref_["data.exper"],
         ref_["data.expersq"], ref_["data.age"], ref_["data.youngk"], ref_["data.oldk"],
         ref_["data.heduc"]});
  }
  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

constexpr const char* kCommand =
    "PROBIT;Lhs=part,nwinc;Rhs=one,nwinc,educ,exper,expersq,age,youngk,oldk"
    ";Inst=one,educ,exper,expersq,age,youngk,oldk,heduc";

TEST_F(ProbitIvTest, EstimatesEqualTheRMaximisation) {
  h_.Run(std::string(kCommand) + ";Marginal effects$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["iv.logl"][0], 1e-5);
  const std::vector<double>& b = ref_["iv.b"];
  ASSERT_EQ(b.size(), 18u);
  // B and VARB: the two equations' 16 coefficients.
  ExpectClose(RegressHarness::Matrix("B"), std::vector<double>(b.begin(), b.begin() + 16),
              {.relative = 1e-5, .absolute = 1e-6}, "b");
  std::vector<double> v16;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      v16.push_back(ref_["iv.varb"][static_cast<std::size_t>(i * 18 + j)]);
  ExpectClose(RegressHarness::Matrix("VARB"), v16, {.relative = 1e-3, .absolute = 1e-8}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[16], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("SSQRD"), b[16] * b[16], 1e-4);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[17], 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 16.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 753.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_TRUE(h_.Has("Probit with Endogenous RHS Variable"));
  EXPECT_TRUE(h_.Has("OLS Starting Values for NWINC"));
  EXPECT_TRUE(h_.Has("Coefficients in Linear Regression for NWINC"));
  EXPECT_TRUE(h_.Has("Sigma(w)"));
  EXPECT_TRUE(h_.Has("Rho(e,w)"));
  // The header's restricted log likelihood.
  char restricted[40];
  std::snprintf(restricted, sizeof restricted, "%.5f", ref_["restricted.logl"][0]);
  EXPECT_TRUE(h_.Has(std::string(restricted).substr(0, 10))) << restricted << "\n" << h_.Dump();
  // The prediction table: actual 0 predicted 0, 0 1, then actual 1 predicted 0, 1.
  const std::vector<double>& cells = ref_["iv.predictions"];
  char row0[80], row1[80];
  std::snprintf(row0, sizeof row0, "|  0   |%7d (", static_cast<int>(cells[0]));
  std::snprintf(row1, sizeof row1, "|  1   |%7d (", static_cast<int>(cells[2]));
  EXPECT_TRUE(h_.Has(row0) && h_.Has(row1)) << row0 << "\n" << row1 << "\n" << h_.Dump();
  // The average partial effects of the probit equation with their delta-method errors.
  const char* names[] = {"NWINC", "EDUC", "EXPER", "EXPERSQ", "AGE", "YOUNGK", "OLDK"};
  for (std::size_t k = 0; k < 7; ++k) {
    bool seen = false;
    for (const std::string& line : h_.Lines()) {
      const std::size_t bar = line.find('|');
      if (bar != 8 || line.substr(0, 8).find(names[k]) == std::string::npos) continue;
      std::string rest = line.substr(9);
      std::replace(rest.begin(), rest.end(), '*', ' ');
      double effect = 0.0, se = 0.0;
      if (std::sscanf(rest.c_str(), "%lf %lf", &effect, &se) != 2) continue;
      if (std::fabs(effect - ref_["average.effects"][k]) > 5e-5 * std::fabs(effect) + 1e-5)
        continue;
      EXPECT_NEAR(se, ref_["average.se"][k], 2e-3 * se + 1e-5) << names[k];
      seen = true;
    }
    EXPECT_TRUE(seen) << names[k] << "\n" << h_.Dump();
  }
}

TEST_F(ProbitIvTest, RhoFixedAtZeroSeparatesTheLikelihood) {
  h_.Run(std::string(kCommand) + ";Rst=b1,b2,b3,b4,b5,b6,b7,b8,c1,c2,c3,c4,c5,c6,c7,c8,lnth,0$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["rho0.logl"][0], 1e-5) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
}

// ;Parameters keeps all 18 estimates in B (sigma and rho last) and asks for no partial effects.
TEST_F(ProbitIvTest, ParametersStoresEveryEstimate) {
  h_.Run(std::string(kCommand) + ";Parameters$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["iv.b"], {.relative = 1e-5, .absolute = 1e-6}, "b");
  EXPECT_EQ(RegressHarness::Matrix("VARB").size(), 18u * 18u);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 18.0);
  EXPECT_FALSE(h_.Has("Partial derivatives of E[y]")) << h_.Dump();
}

TEST(ProbitIvCriterion, ScoreEqualsCentralDifferences) {
  ProbitEndogenousRhsSample s;
  s.K = 2;
  s.Kz = 2;
  s.N = 2;
  s.y1 = {1, 0};
  s.y2 = {0.7, -1.2};
  s.w = {1, 1};
  s.x = {1, 0.7, 1, -1.2};
  s.z = {1, 0.3, 1, 2.0};
  const std::vector<double> p = {0.2, -0.5, 0.1, 0.4, -0.3, 0.9};
  std::vector<double> G(6), scratch(6);
  for (int o = 0; o < 2; ++o) {
    ProbitEndogenousRhsTerms(s, p.data(), o, G.data());
    const std::vector<double> num = DifferenceGradient(
        [&](const std::vector<double>& at) {
          return ProbitEndogenousRhsTerms(s, at.data(), o, scratch.data());
        },
        p, 0, FixedStep(1e-6));
    ASSERT_EQ(num.size(), 6U);
    for (int j = 0; j < 6; ++j)
      EXPECT_NEAR(G[static_cast<std::size_t>(j)], num[static_cast<std::size_t>(j)], 1e-6)
          << o << " " << j;
  }
  // At t = 0 (rho = 0): ln Phi(q x'b) + ln phi(e) + ln theta.
  const std::vector<double> p0 = {0.2, -0.5, 0.1, 0.4, -0.3, 0.0};
  const double theta = std::exp(-0.3);
  const double e = theta * 0.7 - (0.1 + 0.4 * 0.3);
  const double want = std::log(0.5 * std::erfc(-(0.2 - 0.5 * 0.7) / std::sqrt(2.0))) - 0.5 * e * e -
                      0.5 * std::log(2.0 * M_PI) + std::log(theta);
  EXPECT_NEAR(ProbitEndogenousRhsTerms(s, p0.data(), 0, nullptr), want, 1e-8);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
