// Two-stage least squares and the Wu test through REGRESS and 2SLS, on the 1995 cross-section
// of CigarettesSW. The reference values come from R (tests/oracle/linear/make_iv_oracle.R:
// AER::ivreg and its Wu-Hausman diagnostic).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/linear/instrumental_variables.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::RelativeOrAbsolute;

std::map<std::string, std::vector<double>> IvReference() {
  return testing::ReadReference("tests/oracle/linear/iv_reference.txt");
}

std::string FirstError(const RegressHarness& h) {
  const std::vector<std::string> e = h.Errors();
  if (e.empty()) return {};
  return e[0].substr(0, e[0].find_last_not_of(' ') + 1);
}

constexpr const char* kEquation =
    "Lhs=lpacks;Rhs=one,lrprice,lrincome;Inst=one,lrincome,tdiff,rtax";

// b equals ivreg's; VARB is ivreg's covariance with s2 = SS/n, and with ;DFC ivreg's own.
TEST(TwoStageLeastSquares, MatchesIvregWithAndWithoutDfc) {
  const auto ref = IvReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  h.Run(std::string("2SLS;") + kEquation + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("iv.b"), RelativeOrAbsolute(1e-8), "B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("iv.v"), RelativeOrAbsolute(1e-8), "VARB");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref.at("iv.ss")[0], 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("SSQRD"), ref.at("iv.ss")[0] / 48.0, 1e-10);
  EXPECT_TRUE(h.Has("Two stage")) << h.Dump();
  EXPECT_TRUE(h.Has("Instrumental Variables:"));
  EXPECT_TRUE(h.Has("ONE       LRINCOME  TDIFF     RTAX")) << h.Dump();
  // The box's sum of squares is SS itself (s2 times n).
  EXPECT_TRUE(h.Has("Sum of squares       =        1.58804")) << h.Dump();

  h.bridge_.Clear();
  h.Run(std::string("2SLS;") + kEquation + ";DFC$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("iv.b"), RelativeOrAbsolute(1e-8), "B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("iv.v_dfc"), RelativeOrAbsolute(1e-8),
              "VARB (DFC)");
  EXPECT_TRUE(h.Has("Sum of squares       =        1.58804")) << h.Dump();
}

// R-squared and adjusted R-squared equal ivreg's summary, with and without ;DFC: the adjusted
// value takes n - K degrees of freedom although s2 divides by n (tests/oracle/linear/
// make_iv_fit_oracle.R).
TEST(TwoStageLeastSquares, FitStatisticsMatchIvregSummary) {
  const auto ref = testing::ReadReference("tests/oracle/linear/iv_fit_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  const struct {
    const char* equation;
    const char* key;
  } cases[] = {
      {"Lhs=lpacks;Rhs=one,lrprice;Inst=one,tdiff", "price.r2"},
      {kEquation, "income.r2"},
  };
  for (const auto& c : cases)
    for (const char* dfc : {"", ";DFC"}) {
      const std::string command = std::string("2SLS;") + c.equation + dfc + "$";
      h.bridge_.Clear();
      h.Run(command);
      ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
      const std::vector<double>& r2 = ref.at(c.key);
      EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), r2[0], 1e-10) << command;
      EXPECT_TRUE(h.Has(recio::FormatLine("('R-squared',12X,'=',F15.5)", {r2[0]})))
          << command << "\n"
          << h.Dump();
      EXPECT_TRUE(h.Has(recio::FormatLine("('Adjusted R-squared   =',F15.5)", {r2[1]})))
          << command << "\n"
          << h.Dump();
    }
}

// Under-identified, refused forms and the first stage's failure: a numbered error, and the
// previous results stay.
TEST(TwoStageLeastSquares, ErrorsLeaveThePreviousResults) {
  const auto ref = IvReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  struct Case {
    const char* command;
    const char* error;  // empty: no message (EXITCODE 2)
  } cases[] = {
      {"2SLS;Lhs=lpacks;Rhs=one,lrprice,lrincome;Inst=one,tdiff$",
       "Error    790: Model is not identified. #excl.exog must be > # incl endog."},
      {"2SLS;Lhs=lpacks;Rhs=one,lrprice$",
       "Error     98: The model command must include ;RH2 or ;INST specification."},
      {"LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;BPT$",
       "Error    890: 2SLS;BPT is not available in this version."},
      {"2SLS;Lhs=lpacks;Rhs=one,lrprice;Inst=one,tdiff;JIV;Het$",
       "Error    890: 2SLS;Het with JIV is not available in this version."},
      {"2SLS;Lhs=lpacks;Rhs=one,lrprice;Inst=one,tdiff;Cluster=5$",
       "Error    743: Sample is not an even multiple of fixed cluster size."},
      {"LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax;Wts=rtax$",
       "Error    890: 2SLS;Wts is not available in this version."},
      {"REGRESS;Lhs=lpacks;Rhs=one,lrprice;DFC$",
       "Error    890: REGRESS;DFC is not available in this version."},
      // Collinear instruments: the first stage fails.
      {"CREATE;t2=2*tdiff$\r\n2SLS;Lhs=lpacks;Rhs=one,lrprice;Inst=one,tdiff,t2$", ""},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("2SLS;") + kEquation + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_EQ(FirstError(h), c.error) << c.command << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("iv.b"), RelativeOrAbsolute(1e-8), c.command);
    if (std::string(c.error).empty()) {
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 2.0);
    }
  }
}

// LIML: b, V and the smallest root equal the k-class estimator at the smallest root of
// W0^-1 W1 (R script); the coefficients follow the RHS list, the endogenous variable last.
TEST(Liml, MatchesTheKClassEstimatorAtTheSmallestRoot) {
  const auto ref = IvReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  h.Run("LIML;Lhs=lpacks,lrprice;Rhs=one,lrincome;Inst=tdiff,rtax$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The reference is ordered [lrprice, one, lrincome].
  const int order[] = {1, 2, 0};
  const std::vector<double>& rb = ref.at("liml.b");
  const std::vector<double>& rv = ref.at("liml.v");
  std::vector<double> b, v;
  for (int i : order) {
    b.push_back(rb[static_cast<std::size_t>(i)]);
    for (int j : order) v.push_back(rv[static_cast<std::size_t>(i * 3 + j)]);
  }
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-8), "B");
  ExpectClose(RegressHarness::Matrix("VARB"), v, RelativeOrAbsolute(1e-8), "VARB");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref.at("liml.ss")[0], 1e-10);
  EXPECT_TRUE(h.Has("LmtdInfoMLE")) << h.Dump();
  EXPECT_TRUE(
      h.Has(recio::FormatLine("('Smallest root <W1>W0 =',F15.5)", {ref.at("liml.lambda")[0]})))
      << h.Dump();
  EXPECT_TRUE(h.Has("No. of over ID insts.=              1")) << h.Dump();
  EXPECT_TRUE(h.Has("TDIFF     RTAX      ONE       LRINCOME")) << h.Dump();

  // Fewer excluded instruments than included endogenous variables.
  h.bridge_.Clear();
  h.Run("LIML;Lhs=lpacks,lrprice,lrincome;Rhs=one;Inst=tdiff$");
  EXPECT_EQ(FirstError(h),
            "Error    790: Model is not identified. #excl.exog must be > # incl endog.")
      << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-8), "B kept");
}

// The Wu test: F and P equal ivreg's Wu-Hausman diagnostic;
// the box under the table; the regression itself is the ordinary one.
TEST(WuTest, MatchesIvregDiagnostic) {
  const auto ref = IvReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  h.Run(std::string("REGRESS;") + kEquation + ";Wut$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& wu = ref.at("iv.wu");
  EXPECT_TRUE(h.Has("| Wu test for exogeneity of variables in RHS that are not listed in   |"));
  EXPECT_TRUE(h.Has(recio::FormatLine(
      "('| INST, beginning with ',A8,'. F[',I2,',',I7,'] = ',F10.3,'. P value  |')",
      {"LRPRICE ", 1, 44, wu[0]})))
      << h.Dump();
  EXPECT_TRUE(h.Has(recio::FormatLine("('| for this F statistic is ',F6.4,'.')", {wu[3]})));
  EXPECT_FALSE(h.Has("Instrumental Variables:"));

  // The statistic itself to 1e-8, on the same sample.
  auto v = [](const char* name) { return FindVariable(EngineName(name)); };
  const int reg[] = {0, 1, v("LRPRICE"), v("LRINCOME")};
  const int inst[] = {0, 1, v("LRINCOME"), v("TDIFF"), v("RTAX")};
  const double ss0 = RegressHarness::Scalar("SUMSQDEV");
  WuTestResult r;
  ASSERT_TRUE(ComputeWuTest(v("LPACKS"), reg, 3, inst, 4, 1, 1.0, 48.0, ss0, r));
  EXPECT_NEAR(r.F, wu[0], 1e-8 * wu[0]);
  EXPECT_EQ(r.df1, 1);
  EXPECT_EQ(r.df2, 44);
  EXPECT_NEAR(r.P, wu[3], 1e-8);
}

// The cases the Wu test cannot take end the command with error 791.
TEST(WuTest, UntestableCasesReport791) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/cigarettes95.csv");
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"REGRESS;Lhs=lpacks;Rhs=one,lrincome;Inst=one,lrincome,tdiff;Wut$",
       "Error    791: All RHS variables are in INST list. Cannot test."},
      {"REGRESS;Lhs=lpacks;Rhs=one,lrprice,lrincome;Inst=one,lrincome,tdiff;Wut$",
       "Error    791: Not enough instruments provided for Wu test."},
      {"REGRESS;Lhs=lpacks;Rhs=one,lrprice;Wut$",
       "Error    791: Not enough instruments provided for Wu test."},
  };
  for (const auto& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_EQ(FirstError(h), c.error) << c.command << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Wu test for exogeneity")) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
