// The robust covariances and the Wald tests of two-stage least squares on the 1995
// cross-section of CigarettesSW. The reference values come from R
// (tests/oracle/linear/make_iv_robust_oracle.R: sandwich's vcovHC, NeweyWest and vcovCL on
// AER::ivreg, whose scores and leverages use the first-stage fits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/robust_covariance.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::RelativeOrAbsolute;

constexpr const char* kEquation =
    "2SLS;Lhs=lpacks;Rhs=one,lrprice,lrincome;Inst=one,lrincome,tdiff,rtax";

// White HC0-HC3, Newey-West and the cluster-robust covariance use the first-stage fits as the
// rows of the sandwich; b stays the 2SLS estimate.
TEST(TwoStageRobustCovariance, MatchesSandwichOnIvreg) {
  const auto ref = testing::ReadReference("tests/oracle/linear/iv_robust_reference.txt");
  const auto iv = testing::ReadReference("tests/oracle/linear/iv_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95g.csv");
  struct Case {
    const char* options;
    const char* key;
    const char* line;  // a line the output shows
  } cases[] = {
      {";Het", "iv.HC0", "White heteroscedasticity robust covariance matrix."},
      {";Het;HC1", "iv.HC1", nullptr},
      {";Het;HC2", "iv.HC2", nullptr},
      {";Het;HC3", "iv.HC3", nullptr},
      {";Pds=4", "iv.nw4", "Robust VC    Newey-West, Periods  =              4"},
      {";Cluster=grp", "iv.cluster", "Standard errors clustered on GRP      (   12 clusters)"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string(kEquation) + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), iv.at("iv.b"), RelativeOrAbsolute(1e-8), c.options);
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(c.key), RelativeOrAbsolute(1e-8), c.options);
    if (c.line != nullptr) EXPECT_TRUE(h.Has(c.line)) << c.options << "\n" << h.Dump();
  }
}

// ;Test: on 2SLS: the Wald statistic from the plain or the robust covariance; the estimates
// are not restricted. ;Cls: and the robust forms of LIML are refused.
TEST(TwoStageRobustCovariance, WaldTestsAndRefusedForms) {
  const auto ref = testing::ReadReference("tests/oracle/linear/iv_robust_reference.txt");
  const auto iv = testing::ReadReference("tests/oracle/linear/iv_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95g.csv");
  h.Run(std::string(kEquation) + ";Test:b(2)+b(3)=-1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("CHISQ001"), ref.at("iv.wald_sum")[0], 1e-10);
  ExpectClose(RegressHarness::Matrix("B"), iv.at("iv.b"), RelativeOrAbsolute(1e-8), "B");
  h.bridge_.Clear();
  h.Run(std::string(kEquation) + ";Test:b(2)=-1,b(3)=0;Het$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("CHISQ002"), ref.at("iv.wald_hc0")[0], 1e-8);

  const char* refused[][2] = {
      {"LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;Het;HC2",
       "Error    890: 2SLS;HC2 is not available in this version."},
      {"LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;Cluster=grp",
       "Error    890: 2SLS;Cluster is not available in this version."},
      {"LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;Cls:b(3)=-1.2",
       "Error    890: 2SLS;Cls is not available in this version."},
      {"LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;RESET",
       "Error    890: 2SLS;RESET is not available in this version."},
      {";JIV;BPT", "Error    890: 2SLS;BPT is not available in this version."},
      {";Hat;Cls:b(2)+b(3)=-1",
       "Error    890: 2SLS;Cls with Hat is not available in this version."},
  };
  for (const auto& c : refused) {
    h.bridge_.Clear();
    const std::string command =
        c[0][0] == ';' ? std::string(kEquation) + c[0] + "$" : std::string(c[0]) + "$";
    h.Run(command);
    const std::vector<std::string> e = h.Errors();
    ASSERT_FALSE(e.empty()) << command << "\n" << h.Dump();
    EXPECT_EQ(e[0].substr(0, e[0].find_last_not_of(' ') + 1), c[1]) << command;
  }
}

// ;Cls: on 2SLS: b* and V* equal ivreg on the substituted equation (s2 = SS/n, or SS/(n - K +
// J) with ;DFC), the F test is the Wald statistic over J; ;BPT and ;RESET read the 2SLS
// residuals; LIML's ;Test: uses the k-class covariance
// (tests/oracle/linear/make_iv_restricted_oracle.R).
TEST(TwoStageRobustCovariance, RestrictionsAndResidualTests) {
  const auto ref = testing::ReadReference("tests/oracle/linear/iv_restricted_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95g.csv");
  for (const char* dfc : {"", ";DFC"}) {
    h.bridge_.Clear();
    h.Run(std::string(kEquation) + ";Cls:b(2)+b(3)=-1" + dfc + "$");
    ASSERT_TRUE(h.Errors().empty()) << dfc << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("cls.b"), RelativeOrAbsolute(1e-9), dfc);
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(*dfc ? "cls.v_dfc" : "cls.v"),
                RelativeOrAbsolute(1e-9), dfc);
    EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref.at("cls.ss")[0], 1e-10);
    EXPECT_TRUE(h.Has("Linearly restricted regression")) << h.Dump();
    EXPECT_TRUE(h.Has("Two stage    least squares regression")) << h.Dump();
  }
  h.bridge_.Clear();
  h.Run(std::string(kEquation) + ";Cls:b(2)+b(3)=-1$");
  const std::vector<double>& F = ref.at("cls.f");
  EXPECT_TRUE(h.Has(
      recio::FormatLine("('Restrictns.  F[  1,    45] (prob) =',F8.1,'(',F5.4,')')", {F[0], F[1]})))
      << h.Dump();

  h.bridge_.Clear();
  h.Run(std::string(kEquation) + ";BPT;RESET$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double bp = ref.at("bpt.lm")[0];
  const std::vector<double>& reset = ref.at("reset");
  EXPECT_TRUE(h.Has(recio::FormatLine("('Br./Pagan LM Chi-sq [  2]  (prob) =',F7.2)", {bp})))
      << h.Dump();
  EXPECT_TRUE(h.Has(recio::FormatLine("('RESET test   Chi-sq [  3]  (prob) =',F7.2,' (',F5.4,')')",
                                      {reset[0], reset[1]})))
      << h.Dump();
  {
    // In full on the fit the command left (the tests read its 2SLS residuals).
    auto code = [](const char* name) { return FindVariable(EngineName(name)); };
    LeastSquaresFitInputs in;
    in.y = code("LPACKS");
    in.reg = {0, 1, code("LRPRICE"), code("LRINCOME")};
    in.K = 3;
    in.instruments = {0, 1, code("LRINCOME"), code("TDIFF"), code("RTAX")};
    LeastSquaresBoxWordsRecord words;
    ASSERT_TRUE(RunBreuschPaganTest(in, {0}, words));
    RunResetTest(in, words);
    EXPECT_NEAR(words.breusch_pagan, bp, 1e-9);
    EXPECT_EQ(words.breusch_pagan_df, 2);
    EXPECT_NEAR(words.reset_statistic, reset[0], 1e-8);
    EXPECT_NEAR(words.reset_p, reset[1], 1e-7);
  }

  h.bridge_.Clear();
  h.Run("LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;Test:b(3)=-1.2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("CHISQ001"), ref.at("liml.wald")[0], 1e-9);

  // LIML's White covariance (HC0, HC1): the k-class sandwich; the reference is ordered
  // [lrprice, one, lrincome].
  for (const char* hc : {"", ";HC1"}) {
    h.bridge_.Clear();
    h.Run(std::string("LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;Het") + hc + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double>& rv = ref.at(*hc ? "liml.hc1" : "liml.hc0");
    std::vector<double> v;
    for (int i : {1, 2, 0})
      for (int j : {1, 2, 0}) v.push_back(rv[static_cast<std::size_t>(i * 3 + j)]);
    ExpectClose(RegressHarness::Matrix("VARB"), v, RelativeOrAbsolute(1e-9), hc);
    EXPECT_TRUE(h.Has("White heteroscedasticity robust covariance matrix.")) << h.Dump();
  }
}

// ;JIV and ;IJI equal the leave-one-out estimator written out in R (one first stage per
// observation; tests/oracle/linear/make_jive_oracle.R); ;IJI keeps JIVE's exogenous
// coefficients. The covariance is the estimator's own sandwich.
TEST(Jackknife, MatchesTheLeaveOneOutEstimator) {
  const auto ref = testing::ReadReference("tests/oracle/linear/jive_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  std::vector<double> jive_b;
  for (const char* form : {"jive", "ijive"}) {
    h.bridge_.Clear();
    const std::string key = form;
    h.Run(std::string(kEquation) + (key == "jive" ? ";JIV$" : ";IJI$"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-8), key);
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".v"), RelativeOrAbsolute(1e-8), key);
    EXPECT_TRUE(h.Has("Instrumental Variables using JIVE (jackknife):")) << h.Dump();
    if (key == "jive") jive_b = RegressHarness::Matrix("B");
  }
  const std::vector<double> B = RegressHarness::Matrix("B");
  EXPECT_EQ(B[0], jive_b[0]);
  EXPECT_EQ(B[2], jive_b[2]);

  // Too few instruments.
  h.bridge_.Clear();
  h.Run("2SLS;Lhs=lpacks;Rhs=one,lrprice,lrincome;Inst=one,tdiff;JIV$");
  const std::vector<std::string> e = h.Errors();
  ASSERT_FALSE(e.empty()) << h.Dump();
  EXPECT_EQ(e[0].substr(0, e[0].find_last_not_of(' ') + 1),
            "Error    790: Model is not identified. #excl.exog must be > # incl endog.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
