// REGRESS with ;Cls: (imposed linear restrictions, the bordered fit of a collinear model) and
// ;Test: (Wald tests in the box, group listings), checked against base R
// (tests/oracle/linear/make_restrictions_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::RelativeOrAbsolute;

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/linear/restrictions_reference.txt");
}

void ExpectStored(const std::map<std::string, std::vector<double>>& ref, const std::string& set,
                  double tol) {
  const std::vector<double> B = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(B.size(), 4u);
  ASSERT_EQ(V.size(), 16u);
  for (std::size_t i = 0; i < 4; ++i)
    ExpectClose(B[i], ref.at(set + ".b")[i], RelativeOrAbsolute(tol), set + " B");
  for (std::size_t i = 0; i < 16; ++i)
    ExpectClose(V[i], ref.at(set + ".varb")[i], RelativeOrAbsolute(tol),
                set + " VARB " + std::to_string(i));
}

// The restriction written as a variable difference and as coefficient numbers (with terms on
// both sides of the relation) gives the restricted estimates of R, the F test of the nested models,
// and the stored results.
TEST(RegressRestrictions, ClsMatchesTheRestrictedRegressionInBothForms) {
  const auto ref = Reference();
  for (const char* restriction :
       {"qsec-am=0", "b(3)-b(4)=0", "qsec-am", "b(3)=b(4)", "2*b(3)+1=2b(4)+1"}) {
    RegressHarness h;
    RegressHarness::LoadCsv("numerics/mtcars.csv");
    h.Run(std::string("REGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;Cls:") + restriction + "$");
    ASSERT_TRUE(h.Errors().empty()) << restriction << "\n" << h.Dump();
    // The unrestricted table first, then the restricted one with its F test.
    EXPECT_TRUE(h.Has("Ordinary     least squares regression")) << h.Dump();
    EXPECT_TRUE(h.Has("Restricted   least squares regression")) << h.Dump();
    EXPECT_TRUE(h.Has("Restrictions F[  1,    28]")) << h.Dump();
    ExpectStored(ref, "cls", 1e-10);
    ExpectClose(RegressHarness::Scalar("SSQRD"), ref.at("cls.s2")[0], RelativeOrAbsolute(1e-10),
                "SSQRD");
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), ref.at("cls.ss")[0], RelativeOrAbsolute(1e-10),
                "SUMSQDEV");
    ExpectClose(RegressHarness::Scalar("RSQRD"), ref.at("cls.r2")[0], RelativeOrAbsolute(1e-10),
                "RSQRD");
    EXPECT_EQ(RegressHarness::Scalar("DEGFRDM"), 29.0);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_EQ(MatrixTable.name[3], EngineName("LM"));
    ExpectClose(LastRestrictedFit().f, ref.at("cls.f")[0], RelativeOrAbsolute(1e-9), "F");
    ExpectClose(LastRestrictedFit().p, ref.at("cls.p")[0], RelativeOrAbsolute(1e-9), "P");
    // The coefficient table shows the restricted estimates.
    ASSERT_EQ(ResultMatrixRows().count, 4);
    ExpectClose(ResultMatrixRows().row[3][0], ref.at("cls.b")[2], RelativeOrAbsolute(1e-10),
                "row 3");
  }
}

// x2 = 2 wt makes X'X singular; ;Cls:x2=0 identifies the model: the bordered fit gives the
// regression without x2, F = 0 and P = 1, and no unrestricted table.
TEST(RegressRestrictions, CollinearModelIdentifiedByTheRestrictionUsesTheBorderedFit) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("CREATE;x2=2*wt$\r\nREGRESS;Lhs=mpg;Rhs=one,wt,x2,qsec;Cls:x2=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(h.Has("Ordinary     least squares regression")) << h.Dump();
  EXPECT_TRUE(h.Has("Restricted   least squares regression")) << h.Dump();
  ExpectStored(ref, "bordered", 1e-9);
  EXPECT_EQ(LastRestrictedFit().f, 0.0);
  EXPECT_EQ(LastRestrictedFit().p, 1.0);
  EXPECT_TRUE(h.Has("(Fixed Parameter)")) << h.Dump();
}

// ;Test: with one group: the Wald line and the F line in the summary, CHISQ002 stored; with
// two groups: no line in the summary, one test per group listed after the table.
TEST(RegressRestrictions, TestGivesTheWaldLineOrTheGroupListing) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;Test:wt=0|qsec=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(h.Has("Wald Test:")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("CHISQ001"), -12345.0);  // no scalar for groups
  EXPECT_TRUE(h.Has("Chi squared tests of linear restrictions. Degrees of freedom shown"));
  EXPECT_TRUE(h.Has(" 1. Restriction:WT=0")) << h.Dump();
  EXPECT_TRUE(h.Has(" 2. Restriction:QSEC=0")) << h.Dump();
  const auto& g = ref.at("test.groups");
  const auto& gp = ref.at("test.groups.p");
  char line[80];
  std::snprintf(line, sizeof line, "    Chi squared[ 1] = %12.3f, P value = %6.4f", g[0], gp[0]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  std::snprintf(line, sizeof line, "    Chi squared[ 1] = %12.3f, P value = %6.4f", g[1], gp[1]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();

  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;Test:wt=0,qsec=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Scalar("CHISQ002"), ref.at("test.wald")[0], RelativeOrAbsolute(1e-10),
              "CHISQ002");
  EXPECT_TRUE(h.Has("Wald Test:   Chi-squared [  2]    =         91.237  Prob C2 > C2* =  "))
      << h.Dump();
  EXPECT_TRUE(h.Has("F Test:      F ratio[ 2,   28]    =         45.618  Prob F  > F*  =  "))
      << h.Dump();
  EXPECT_FALSE(h.Has("Chi squared tests of linear restrictions."));
  // The estimates are not restricted.
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 4u);
}

// A weighted fit has the boxed summary: the narrow Wald lines go into the box, the F line after
// it; the statistic is the squared t ratio of b - 1.
TEST(RegressRestrictions, WaldLinesInTheNarrowBox) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt;Wts=hp;Test:wt=-5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(ResultMatrixRows().count, 2);
  const auto& row = ResultMatrixRows().row[2];
  const double chi2 = std::pow((row[0] + 5.0) / row[1], 2);
  const std::vector<std::string> lines = h.Lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find("Wald test of") == std::string::npos) ++at;
  ASSERT_LT(at + 2, lines.size()) << h.Dump();
  EXPECT_EQ(lines[at].substr(0, 39), "Wald test of      1 linear restrictions");
  char text[80];
  std::snprintf(text, sizeof text, "Chi-squared = %7.2f, P value = ", chi2);
  EXPECT_EQ(lines[at + 1].substr(0, 33), text) << h.Dump();
  std::snprintf(text, sizeof text, "F Test:      F ratio[ 1,   30]    =%15.3f", chi2);
  EXPECT_EQ(lines[at + 2].substr(0, 50), text) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("CHISQ001"), chi2, 1e-9 * chi2);
}

// Bad restrictions: their numbered errors, nothing estimated.
TEST(RegressRestrictions, BadSpecificationsReportTheirErrors) {
  struct Case {
    const char* restriction;
    const char* error;
  } cases[] = {
      {"b(9)=0", "Error    239: Test:... or Cls:... the j in B(j)... is > # of coefficients"},
      {"b(2)", "Error    775: ;CLS can only be done once per command. | is not available"},
      {"b(2=0", "Error    109: ;CLS/RST - error in syntax.  Check specified constraints."},
      {"zz=0", "Error    775: Variable name in test specification is not recognized"},
      {"hp=0", "Error    775: Variable in test spec. does not appear in the model"},
      {"wt=x", "Error    775: Cannot read value after = sign in test specification"},
      {"wt=0,wt=1", "Error    310: Computing restricted least squares. R*VAR(b)*Rt singular."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("numerics/mtcars.csv");
    h.Run(std::string("REGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;Cls:") + c.restriction + "$");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << c.restriction << "\n" << h.Dump();
    EXPECT_EQ(errors[0].substr(0, errors[0].find_last_not_of(' ') + 1), c.error) << c.restriction;
  }
}

// A namelist on the left gives one restriction per member: the same fit as the two written
// out.
TEST(RegressRestrictions, NamelistGivesOneRestrictionPerMember) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("NAMELIST;pair=qsec,am$\r\nREGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;Cls:pair=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(LastRestrictedFit().J, 2);
  const std::vector<double> B1 = RegressHarness::Matrix("B");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;Cls:qsec=0,am=0$");
  const std::vector<double> B2 = RegressHarness::Matrix("B");
  ASSERT_EQ(B1.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(B1[i], B2[i], 1e-12);
  EXPECT_EQ(B1[2], 0.0);
  EXPECT_EQ(B1[3], 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
