// The selection forms that hold the probit fixed, against R's maximisation of the same
// likelihoods with the Murphy-Topel covariance: SELECT;MLE;Hfn= (the heteroscedastic model,
// tests/oracle/limited/make_select_het_oracle.R, analytic scores), its marginal-effects table and
// its start-value and form errors; SELECT;Lhs=y1,y2;Rhs=x1;Rh2=x2 (the Hausman and Wise
// attrition model, make_attrition_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Square roots of the diagonal of a square matrix stored by rows. The order comes from the number
// of elements, 49 giving 7, and is rounded so that an inexact square root cannot lose a row.
std::vector<double> StandardErrorsOf(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  // A negative diagonal element counts as 0; its square root would be NaN and spoil the
  // comparison.
  for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(std::max(V[i * n + i], 0.0)));
  return se;
}

constexpr const char* kPsidHold = "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";
constexpr const char* kHetero = "SELECT;Lhs=lwage;Rhs=one,educ,exper;Hfn=educ,city;MLE;Margin$";
// Room for 2,000 rows of 900 cells.
constexpr std::int64_t kFixtureCells = 900 * 2000;

// Reads the numbers of a printed table row whose cells are divided by bars, starting after the
// first separator. Blank cells are passed over, and a cell of text would count as 0.
std::vector<double> NumbersAfter(const std::string& line, char separator) {
  std::vector<double> v;
  // Without a separator, find returns npos and npos + 1 wraps to 0, so the whole line is read.
  std::stringstream in(line.substr(line.find(separator) + 1));
  std::string cell;
  while (std::getline(in, cell, '|'))
    if (cell.find_first_not_of(' ') != std::string::npos) v.push_back(std::atof(cell.c_str()));
  return v;
}

TEST(HeteroscedasticSelection, MatchesRWithTheProbitCorrection) {
  const auto ref = ReadReference("tests/oracle/limited/select_het_reference.txt");
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/psid1976.csv");
  // The held equation is a global record; clearing it keeps a probit held by an earlier test from
  // standing in for the one run next.
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  h.Run(kPsidHold);
  // The variable starts at 0, so the sum taken below can equal the log likelihood only if SELECT
  // has filled it in for each observation.
  h.Run("CREATE;logl_obs=0$");
  h.Run(kHetero);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("CALC;sumll=Sum(logl_obs)$");
  EXPECT_NEAR(RegressHarness::Scalar("SUMLL"), RegressHarness::Scalar("LOGL"), 1e-8);
  EXPECT_TRUE(h.Has("Selection with heteroscedasticity")) << h.Dump();
  EXPECT_TRUE(h.Has("Parameters of heteroscedasticity function")) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ExpectClose(b, ref.at("het.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(V, ref.at("het.V"), RelativeOrAbsolute(1e-6), "VARB");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("het.logl")[0], 1e-6);
  // B holds the three regression coefficients, the two of the variance function, sigma and rho,
  // seven in all. Hence rho is the last element, sigma the one before it, and the last element of
  // VARB is rho's variance.
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), b.back(), 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[b.size() - 2], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), V.back(), 1e-14);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The restricted log likelihood is the start's (delta = 0 at the homoscedastic estimates,
  // themselves R's to about 1e-7).
  const auto restricted = h.LinesStarting("Restricted log likelihood");
  // Must stop here on any other count, since the second line is indexed next.
  ASSERT_EQ(restricted.size(), 2u) << h.Dump();  // the probit's, then this model's
  // The label is 25 characters long; atof skips the blanks that follow it.
  EXPECT_NEAR(std::atof(restricted[1].substr(25).c_str()), ref.at("het.logl0")[0], 2e-5);
  // ;Margin: direct, selection, variance and total parts at the means.
  EXPECT_TRUE(h.Has("Marginal Effects in Heteroscedastic Selection Model")) << h.Dump();
  // The two names cover different cases: educ is in the regression, the probit and the variance
  // function, exper in the regression alone.
  for (const char* name : {"educ", "exper"}) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // The table prints names in capitals, right-aligned in eight columns after the opening bar, so
    // EDUC is preceded by four blanks. A name longer than eight would make the subtraction wrap.
    const auto rows = h.LinesStarting("|" + std::string(8 - upper.size(), ' ') + upper);
    ASSERT_EQ(rows.size(), 1u) << name << "\n" << h.Dump();
    // Drops the bar and the eight columns of the name, so that only the effects are left to read.
    const std::vector<double> shown = NumbersAfter(rows[0].substr(9), ' ');
    const std::vector<double>& want = ref.at(std::string("het.margin.") + name);
    ASSERT_EQ(shown.size(), 4u) << rows[0];
    // The tolerance is wider than for B because these numbers are read back from the printed
    // table.
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(shown[j], want[j], 6e-6) << rows[0];
  }
}

// Selection on z = 0 is the model on 1 - z with rho's sign (and its covariances) changed.
TEST(HeteroscedasticSelection, SelectionOnZeroMirrorsTheComplement) {
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/select_ml.csv");
  // The complement, on which the second fit selects its ones.
  h.Run("CREATE;nz=1-z$");
  h.Run("PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$");
  // Here ;Limits selects the rows with z = 0; the second fit has no such key and takes nz = 1,
  // which are the same rows.
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;Limits;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("RHO(0,2)")) << h.Dump();
  const std::vector<double> b0 = RegressHarness::Matrix("B");
  const std::vector<double> V0 = RegressHarness::Matrix("VARB");
  // Replaces the held probit of z. B and VARB were copied above because the next fit stores its
  // own under the same names.
  h.Run("PROBIT;Lhs=nz;Rhs=one,w1,w2;Hold$");
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b1 = RegressHarness::Matrix("B");
  const std::vector<double> V1 = RegressHarness::Matrix("VARB");
  ASSERT_EQ(b0.size(), b1.size());
  const std::size_t n = b0.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Only the last parameter, rho, changes sign.
    const double si = i + 1 == n ? -1.0 : 1.0;
    EXPECT_NEAR(b0[i], si * b1[i], 1e-6) << i;
    for (std::size_t j = 0; j < n; ++j) {
      const double sj = j + 1 == n ? -1.0 : 1.0;
      // The two signs multiply: a covariance of rho with another parameter is reversed, while
      // rho's own variance gets (-1)(-1) = 1 and stays. With the five parameters here, element 4
      // changes sign and element 24 does not.
      EXPECT_NEAR(V0[i * n + j], si * sj * V1[i * n + j], 1e-7) << i << "," << j;
    }
  }
}

TEST(AttritionModel, MatchesRWithTheProbitCorrection) {
  const auto ref = ReadReference("tests/oracle/limited/attrition_reference.txt");
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/attrition.csv");
  h.Run("PROBIT;Lhs=d;Rhs=one,w1;Hold$");
  // Two dependent variables together with ;Rh2 ask for the attrition model; no ;MLE is needed.
  // ;Keep and ;Res store the fitted values and residuals checked below.
  h.Run("SELECT;Lhs=y1,y2;Rhs=one,xa;Rh2=one,xb;Keep=kk;Res=rr$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("OLS Start values for attrition model")) << h.Dump();
  EXPECT_TRUE(h.Has("Hausman and Wise Attrition Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Attrition indicator is        D")) << h.Dump();
  EXPECT_TRUE(h.Has("Rho(2,3)")) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ExpectClose(b, ref.at("attrition.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("attrition.V"), RelativeOrAbsolute(1e-6),
              "VARB");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("attrition.logl")[0], 1e-6);
  // B is reported as the first period's two coefficients, sigma, rho12 and rho23. The coefficients
  // of the second period's regression are not among them.
  EXPECT_NEAR(RegressHarness::Scalar("RHO12"), b[3], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("RHO23"), b[4], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[2], 1e-12);
  // The first period's regression kept: x'b and y1 - x'b in every row.
  const int y1 = FindVariable(EngineName("Y1")), xa = FindVariable(EngineName("XA")),
            kk = FindVariable(EngineName("KK")), rr = FindVariable(EngineName("RR"));
  // Variable 1 is ONE, so a stored variable must have a higher number. Checked first because kk -
  // 1 and rr - 1 are used as columns below.
  ASSERT_GT(kk, 1);
  ASSERT_GT(rr, 1);
  // Rows count from 1 but the cells of a row from 0, hence the variable's number less one.
  for (int row = 1; row <= DataAreaShape.SampleCount; ++row) {
    const double fitted = b[0] + b[1] * FetchDataCell(row, xa - 1);
    // Relative for large values and absolute below 1: a fitted value of 20 allows 2e-11, one of
    // 0.3 allows 1e-12.
    ASSERT_NEAR(FetchDataCell(row, kk - 1), fitted, 1e-12 * std::max(1.0, std::fabs(fitted)));
    ASSERT_NEAR(FetchDataCell(row, rr - 1), FetchDataCell(row, y1 - 1) - fitted, 1e-12);
  }
  // A logit held cannot start it.
  h.Run("LOGIT;Lhs=d;Rhs=one,w1;Hold$");
  h.Run("SELECT;Lhs=y1,y2;Rhs=one,xa;Rh2=one,xb$");
  EXPECT_TRUE(h.HasError(645, "Attrition model must be preceded by PROBIT;HOLD...")) << h.Dump();
}

// Restrictions stated in the reported parameters, a cluster design (the scores corrected for
// the estimated probit), ;All (every observation carries an outcome) and ;Start= on the
// attrition model: R's fits over the reported parameters
// (tests/oracle/limited/make_held_probit_designs_oracle.R).
TEST(HeldProbitForms, RestrictedClusteredAndEveryObservationMatchR) {
  const auto ref = ReadReference("tests/oracle/limited/held_probit_designs_reference.txt");
  const auto att = ReadReference("tests/oracle/limited/attrition_reference.txt");
  std::string start = ";Start=";
  // to_string writes six decimals, so the search starts close to R's estimates but not exactly at
  // them, and must still reach them within the tolerance.
  for (double v : att.at("attrition.b")) start += std::to_string(v) + ",";
  // The comma left by the last value becomes the $ that ends the command; 1.5 and -0.25 would give
  // ;Start=1.500000,-0.250000$.
  start.back() = '$';
  struct Case {
    const char* key;
    const char* data;
    const char* hold;
    std::string command;
    // Empty for the case with start values, which is compared with the plain covariance in the
    // attrition reference instead.
    const char* covariance;  // the reference key of VARB
  };
  const char* psid = "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";
  const char* design = "PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$";
  const char* attrition = "PROBIT;Lhs=d;Rhs=one,w1;Hold$";
  // The key attcl serves two cases. Clustering changes the covariance but not the estimates or the
  // log likelihood, so the fit from given start values can share those two references with the
  // clustered one.
  const Case cases[] = {
      {"hetrst", "limited/psid1976.csv", psid,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;Hfn=educ,city;MLE;Rst=b1,b2,b3,d1,d2,sg,0.2$",
       "hetrst.V"},
      {"hetcl", "limited/psid1976.csv", psid,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;Hfn=educ,city;MLE;Cluster=cid$", "hetcl.cluster.V"},
      {"hetall", "limited/select_ml.csv", design, "SELECT;Lhs=yt;Rhs=one,x1,z;All;Hfn=x1;MLE$",
       "hetall.V"},
      {"attrst", "limited/attrition.csv", attrition,
       "SELECT;Lhs=y1,y2;Rhs=one,xa;Rh2=one,xb;Rst=b1,b2,sg,r12,0$", "attrst.V"},
      {"attcl", "limited/attrition.csv", attrition,
       "SELECT;Lhs=y1,y2;Rhs=one,xa;Rh2=one,xb;Cluster=cid$", "attcl.cluster.V"},
      {"attcl", "limited/attrition.csv", attrition,
       "SELECT;Lhs=y1,y2;Rhs=one,xa;Rh2=one,xb" + start, ""},
  };
  for (const Case& c : cases) {
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv(c.data);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    // The row number less one, modulo 7: rows 1 and 8 fall in cluster 0, row 10 in cluster 2. This
    // gives seven clusters whose rows are interleaved through the sample.
    h.Run("CREATE;cid=(_obsno-1)-7*int((_obsno-1)/7)$");
    h.Run(c.hold);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    const std::string key(c.key);
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                c.command + " B");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << c.command;
    // Without clusters or restrictions the whole covariance must be the one of the plain attrition
    // fit, not just its diagonal.
    if (*c.covariance == '\0') {
      ExpectClose(RegressHarness::Matrix("VARB"), att.at("attrition.V"), RelativeOrAbsolute(1e-6),
                  c.command + " VARB");
      // Passes over the checks below, which would look up an empty key and, as this key contains
      // cl, expect the note on clusters.
      continue;
    }
    ExpectClose(StandardErrorsOf(RegressHarness::Matrix("VARB")),
                StandardErrorsOf(ref.at(c.covariance)), Relative(1e-5), c.command + " errors");
    // Of the cases that get this far, only hetcl and attcl have cl in their key, and they are the
    // ones that give ;Cluster=.
    if (key.find("cl") != std::string::npos)
      EXPECT_TRUE(h.Has("Standard errors clustered on")) << h.Dump();
  }
}

// ;Tobit with ;Hfn: the heteroscedastic model has no censored outcome; the note says so and the
// fit is the one without ;Tobit.
TEST(HeteroscedasticSelection, TobitIsSetAsideWithANote) {
  const auto ref = ReadReference("tests/oracle/limited/select_het_reference.txt");
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/psid1976.csv");
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  h.Run(kPsidHold);
  // The command of the first test with ;Tobit added and ;Margin left out, so the same reference
  // estimates apply.
  h.Run("SELECT;Lhs=lwage;Rhs=one,educ,exper;Hfn=educ,city;MLE;Tobit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Note: ;Tobit is not used with ;Hfn.")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("het.b"), RelativeOrAbsolute(1e-6), "B");
}

TEST(HeteroscedasticSelection, RefusesWhatItCannotFit) {
  struct Case {
    const char* what;
    // Empty for the default, the probit of z that the loop fills in.
    const char* hold;
    const char* command;
    int code;
    const char* text;
  };
  // The heteroscedastic form here has five parameters: two coefficients, one of the variance
  // function, sigma and rho. So 1,0.5,0,1.2,1 puts rho at its bound, and the restriction list of
  // four is one short. The attrition form with only constants has four, a coefficient, sigma, r12
  // and r23: 1,0,0,0 sets sigma to 0, and 1,1,1,0 sets r12 to 1.
  const Case cases[] = {
      {"a logit held", "LOGIT;Lhs=z;Rhs=one,w1,w2;Hold$", "SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;MLE$",
       217, "preceded by PROBIT or LOGIT"},
      {"a control variable", "", "SELECT;Lhs=ys,w2;Rhs=one,x1;Hfn=w1;MLE$", 642,
       "Het. model does not support control variable."},
      {"instruments", "", "SELECT;Lhs=ys;Rhs=one,x1;Rh2=one,w2;Hfn=w1;MLE$", 643,
       "does not support instrumental variables"},
      {"a start rho of 1", "", "SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;MLE;Start=1,0.5,0,1.2,1$", 646,
       "Starting value for RHO must be in (-1,+1)."},
      {"a start sigma of 0", "", "SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;MLE;Start=1,0.5,0,0,0.5$", 646,
       "Staring value for SIGMA must be positive."},
      {"a start list of the wrong length", "", "SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;MLE;Start=1,2$", 32,
       "Start vals. unreadable or wrong # given."},
      {"a restriction list of the wrong length", "",
       "SELECT;Lhs=ys;Rhs=one,x1;Hfn=w1;MLE;Rst=b1,b2,sg,rh$", 819, "RST/CML list"},
      {"attrition with variance variables", "", "SELECT;Lhs=ys,yt;Rhs=one;Rh2=one;Hfn=w1$", 642,
       "Het. model does not support control variable."},
      {"an attrition start list of the wrong length", "",
       "SELECT;Lhs=ys,yt;Rhs=one;Rh2=one;Start=1,1,0$", 32, "Start vals."},
      {"an attrition start sigma of 0", "", "SELECT;Lhs=ys,yt;Rhs=one;Rh2=one;Start=1,0,0,0$", 645,
       "Starting value for SIGMA is not positive."},
      {"an attrition start rho of 1", "", "SELECT;Lhs=ys,yt;Rhs=one;Rh2=one;Start=1,1,1,0$", 645,
       "Start values for r12 and r23 must both be in (-1,1)."},
  };
  for (const Case& c : cases) {
    // A new harness for each case, so that an error left by one cannot satisfy the check of the
    // next.
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/select_ml.csv");
    h.Run(*c.hold != '\0' ? c.hold : "PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$");
    h.Run(c.command);
    // Both the code and the text are needed, because several cases share a code: 645 stands for a
    // bad sigma as well as for a bad correlation.
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.what << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
