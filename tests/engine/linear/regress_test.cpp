// REGRESS end to end: command text through the reader, the pre-scan and REGRESS to the
// printed tables and the stored results, checked against R's lm, confint and logLik
// (tests/oracle/linear/make_linear_oracle.R).
#include "fsrc/linear/regress_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::ReadReference;
using testing::RegressHarness;

// The table's stored rows against R: estimate, standard error, ratio, P-value and limits.
void ExpectRowsMatch(const std::map<std::string, std::vector<double>>& ref, const std::string& set,
                     const std::string& ratio, const std::string& p, const std::string& lower,
                     const std::string& upper) {
  ASSERT_EQ(ResultMatrixRows().count, 3);
  for (int i = 1; i <= 3; ++i) {
    const auto& row = ResultMatrixRows().row[static_cast<std::size_t>(i)];
    const std::size_t j = static_cast<std::size_t>(i - 1);
    const std::string at = set + " row " + std::to_string(i);
    ExpectClose(row[0], ref.at(set + ".b")[j], {.relative = 1e-8, .floor = 1e-300}, at + " b");
    ExpectClose(row[1], ref.at(set + ".se")[j], {.relative = 1e-8, .floor = 1e-300}, at + " se");
    ExpectClose(row[2], ref.at(set + "." + ratio)[j], {.relative = 1e-8, .floor = 1e-300},
                at + " ratio");
    const double pr = ref.at(set + "." + p)[j];
    // The table stores P-values at or below 1e-8 as 0.
    if (pr <= 1e-8)
      EXPECT_EQ(row[3], 0.0) << at;
    else
      ExpectClose(row[3], pr, {.relative = 1e-8, .floor = 1e-300}, at + " P");
    ExpectClose(row[4], ref.at(set + "." + lower)[j], {.relative = 1e-8, .floor = 1e-300},
                at + " lower");
    ExpectClose(row[5], ref.at(set + "." + upper)[j], {.relative = 1e-8, .floor = 1e-300},
                at + " upper");
  }
}

void ExpectStoredMatch(const std::map<std::string, std::vector<double>>& ref,
                       const std::string& set) {
  const std::vector<double> B = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(B.size(), 3u);
  ASSERT_EQ(V.size(), 9u);
  for (std::size_t i = 0; i < 3; ++i)
    ExpectClose(B[i], ref.at(set + ".b")[i], {.relative = 1e-8, .floor = 1e-300}, "B");
  for (std::size_t i = 0; i < 9; ++i)
    ExpectClose(V[i], ref.at(set + ".varb")[i], {.relative = 1e-8, .floor = 1e-300}, "VARB");
  ExpectClose(RegressHarness::Scalar("RSQRD"), ref.at(set + ".r2")[0],
              {.relative = 1e-10, .floor = 1e-300}, "RSQRD");
  ExpectClose(RegressHarness::Scalar("F_STAT"), ref.at(set + ".f")[0],
              {.relative = 1e-8, .floor = 1e-300}, "F_STAT");
  ExpectClose(RegressHarness::Scalar("LOGL"), ref.at(set + ".logl")[0],
              {.relative = 1e-10, .floor = 1e-300}, "LOGL");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 3.0);
}

TEST(Regress, MtcarsPrintsTheAnalysisOfVarianceAndMatchesLmAndConfint) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Ordinary     least squares regression ............")) << h.Dump();
  EXPECT_TRUE(h.Has("Regression   Sum of Squares       =")) << h.Dump();
  EXPECT_TRUE(h.Has("Model test   F[  2,    29]        =")) << h.Dump();
  EXPECT_TRUE(h.Has("|t|>T*")) << h.Dump();
  EXPECT_FALSE(h.Has("Durbin-Watson"));
  ExpectRowsMatch(ref, "mtcars", "t", "p", "lower", "upper");
  ExpectStoredMatch(ref, "mtcars");
  ExpectClose(RegressHarness::Scalar("SUMSQDEV"), ref.at("mtcars.ssr")[0],
              {.relative = 1e-10, .floor = 1e-300}, "SUMSQDEV");
  ExpectClose(RegressHarness::Scalar("S"), ref.at("mtcars.s")[0],
              {.relative = 1e-10, .floor = 1e-300}, "S");
  ExpectClose(RegressHarness::Scalar("RHO"), 1.0 - ref.at("mtcars.dw")[0] / 2.0,
              {.relative = 1e-10, .floor = 1e-300}, "RHO");
}

TEST(Regress, MatrixRequestKeepsLastoutpAndLastbeta) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Matrix$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Estimation results: matrix LASTOUTP or LASTPRTL in project."));
  const std::vector<double> out = RegressHarness::Matrix("LASTOUTP");
  ASSERT_EQ(out.size(), 18u);
  for (std::size_t i = 0; i < 3; ++i) {
    ExpectClose(out[i * 6], ref.at("mtcars.b")[i], {.relative = 1e-8, .floor = 1e-300},
                "LASTOUTP b");
    ExpectClose(out[i * 6 + 1], ref.at("mtcars.se")[i], {.relative = 1e-8, .floor = 1e-300},
                "LASTOUTP se");
    ExpectClose(out[i * 6 + 4], ref.at("mtcars.lower")[i], {.relative = 1e-8, .floor = 1e-300},
                "LASTOUTP lower");
    ExpectClose(out[i * 6 + 5], ref.at("mtcars.upper")[i], {.relative = 1e-8, .floor = 1e-300},
                "LASTOUTP upper");
  }
  EXPECT_EQ(RegressHarness::Matrix("LASTBETA").size(), 3u);
}

// ;Matrix is the request of its command: every table of that REGRESS keeps its rows (the
// ordinary and the AR(1) table), and a later command's table keeps none.
TEST(Regress, MatrixRequestBelongsToItsCommandsTables) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  const std::string kept = "Estimation results: matrix LASTOUTP or LASTPRTL in project.";
  const auto count_kept = [&] {
    const std::vector<std::string> lines = h.Lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(kept) != std::string::npos; });
  };
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt;AR1;Matrix$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(count_kept(), 2) << h.Dump();
  h.bridge_.Clear();
  h.Run("PROBIT;Lhs=am;Rhs=one,wt$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Coefficient")) << h.Dump();
  EXPECT_EQ(count_kept(), 0) << h.Dump();
}

TEST(Regress, MoreThan500ObservationsGiveZRatios) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/big600.csv");
  h.Run("REGRESS;Lhs=y;Rhs=one,x1,x2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|z|>Z*")) << h.Dump();
  EXPECT_FALSE(h.Has("|t|>T*"));
  ExpectRowsMatch(ref, "big", "z", "p_normal", "lower_normal", "upper_normal");
  ExpectStoredMatch(ref, "big");
}

TEST(Regress, WeightsGiveTheBoxAndTheWeightedLogLikelihood) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/big600.csv");
  h.Run("REGRESS;Lhs=y;Rhs=one,x1,x2;Wts=w$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("WTS=W        Number of observs.   =            600")) << h.Dump();
  EXPECT_FALSE(h.Has("Sum of Squares       ="));
  ExpectClose(RegressHarness::Scalar("LOGL"), ref.at("wls.logl")[0],
              {.relative = 1e-10, .floor = 1e-300}, "LOGL");
  ExpectClose(RegressHarness::Scalar("SUMSQDEV"), ref.at("wls.ssr")[0],
              {.relative = 1e-10, .floor = 1e-300}, "SUMSQDEV");
  ExpectClose(RegressHarness::Scalar("S"), ref.at("wls.s")[0], {.relative = 1e-10, .floor = 1e-300},
              "S");
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    ExpectClose(B[i], ref.at("wls.b")[i], {.relative = 1e-8, .floor = 1e-300}, "B");
  for (int i = 1; i <= 3; ++i)
    ExpectClose(ResultMatrixRows().row[static_cast<std::size_t>(i)][1],
                ref.at("wls.se")[static_cast<std::size_t>(i - 1)],
                {.relative = 1e-8, .floor = 1e-300}, "se");
}

// A small data set for the refusals: y, x, two constants c1 and c2, and an exact line.
void LoadSmall() {
  std::vector<double> y, x, c1, c2, k, line;
  for (int r = 1; r <= 12; ++r) {
    x.push_back(r);
    y.push_back(3.0 + 0.5 * r + ((r * 7) % 5) * 0.25);
    c1.push_back(2.0);
    c2.push_back(-1.5);
    k.push_back(4.0);
    line.push_back(1.0 + 2.0 * r);
  }
  testing::LoadColumns({"Y", "X", "C1", "C2", "K", "LINE"}, {y, x, c1, c2, k, line});
}

TEST(Regress, RefusalsLeaveThePreviousResults) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h.Errors().empty());
  LoadSmall();
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"REGRESS;Lhs=k;Rhs=one,c1$",
       "Error    604: There is no variation in LHS or any RHS variable."},
      {"REGRESS;Lhs=y;Rhs=one,x,y$",
       "Error    732: Invalid regression. Y        is on both LHS and RHS."},
      {"REGRESS;Lhs=y;Rhs=one,c1,c2,x$",
       "Error    131: Models - Regression; regressors are collinear."},
      // y varies, the one regressor besides ONE does not: the core's own refusal.
      {"REGRESS;Lhs=y;Rhs=one,c1$", "Error    131: Models - Regression; regressors are collinear."},
      {"REGRESS;Lhs=y;Rhs=one,x;Cls:b(3)=0$", "Error    239: Test:... or Cls:... the j in B(j)"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    const auto errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << c.command << "\n" << h.Dump();
    EXPECT_EQ(errors.back().substr(0, std::string(c.error).size()), c.error) << h.Dump();
    ExpectClose(RegressHarness::Scalar("LOGL"), ref.at("mtcars.logl")[0],
                {.relative = 1e-12, .floor = 1e-300}, c.command);
    EXPECT_EQ(RegressHarness::Matrix("B").size(), 3u) << c.command;
  }
}

TEST(Regress, ConstantRegressorsGiveNoVariationLinesThenCollinearity) {
  RegressHarness h;
  LoadSmall();
  h.Run("REGRESS;Lhs=y;Rhs=one,c1,c2,x$");
  EXPECT_TRUE(h.Has("Variable C1       always =     2.00000. No variation!")) << h.Dump();
  EXPECT_TRUE(h.Has("Variable C2       always =    -1.50000. No variation!")) << h.Dump();
  EXPECT_TRUE(h.Has("Regression cannot be computed. Collinearity"));
  const auto errors = h.Errors();
  ASSERT_EQ(errors.size(), 3u) << h.Dump();
  EXPECT_EQ(errors[0].substr(0, 12), "Error    731");
  EXPECT_EQ(errors[2].substr(0, 60),
            "Error    131: Models - Regression; regressors are collinear.");
}

TEST(Regress, PerfectFitPrintsDurbinWatsonTwoAndStoresZeroLogL) {
  RegressHarness h;
  LoadSmall();
  h.Run("REGRESS;Lhs=line;Rhs=one,x$");
  EXPECT_TRUE(h.Has("Warning. OLS gives a perfect fit.")) << h.Dump();
  EXPECT_TRUE(h.Has("Autocorrel   Durbin-Watson Stat.  =        2.00000")) << h.Dump();
  EXPECT_TRUE(h.Has("             Rho = cor[e,e(-1)]   =        0.00000")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("SUMSQDEV"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("LOGL"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 2u);
  EXPECT_NEAR(B[0], 1.0, 1e-12);
  EXPECT_NEAR(B[1], 2.0, 1e-12);
}

TEST(Regress, OneAloneHasNoFStatistic) {
  RegressHarness h;
  LoadSmall();
  h.Run("REGRESS;Lhs=y;Rhs=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("F_STAT"), 0.0);
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), 0.0, 1e-12);
  double mean = 0.0;
  for (int r = 1; r <= 12; ++r) mean += FetchDataCell(r, 1) / 12.0;
  EXPECT_NEAR(RegressHarness::Matrix("B")[0], mean, 1e-12);
}

// K + 1 <= 150: a model of 149 regressors runs, one of 150 is refused with 215.
TEST(Regress, AtMost149Regressors) {
  std::mt19937 gen(7);
  std::normal_distribution<double> normal;
  const int rows = 200;
  std::vector<std::string> names{"Y"};
  std::vector<std::vector<double>> cols(1);
  for (int j = 1; j <= 149; ++j) {
    names.push_back("X" + std::to_string(j));
    std::vector<double> col;
    for (int r = 0; r < rows; ++r) col.push_back(normal(gen));
    cols.push_back(col);
  }
  for (int r = 0; r < rows; ++r) cols[0].push_back(normal(gen) + cols[1][r]);
  RegressHarness h;
  testing::LoadColumns(names, cols);
  std::string list = "one";
  for (int j = 1; j <= 148; ++j) list += ",x" + std::to_string(j);
  h.Run("REGRESS;Lhs=y;Rhs=" + list + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 149.0);
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 149u);
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=y;Rhs=" + list + ",x149$");
  const auto errors = h.Errors();
  ASSERT_FALSE(errors.empty()) << h.Dump();
  EXPECT_EQ(errors.back().substr(0, 71),
            "Error    215: Model too large.K>150,>120 for SELE,>100 for 2SLS or MINI");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 149u);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// Every sub-command that REGRESS accepts either does its work or answers 890 naming it: none
// is passed over while plain least squares runs. A refused command prints nothing else and
// leaves the previous results.
TEST(Regress, SubcommandsWorkOrAnswerNotAvailable) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  struct Case {
    const char* subcommands;
    const char* refused;  // what error 890 names; nullptr: the command runs
  } cases[] = {
      {";Printvc", nullptr},
      {";All", nullptr},
      {";Stratum=cyl", "REGRESS;Stratum"},
      {";Start=0,0,0", "REGRESS;Start"},
      // Stepwise selection with an option it does not have.
      {";Alg=Step;Printvc", "REGRESS;Alg=ST;Printvc"},
      {";Export", nullptr},
      {";Robust", "REGRESS;Robust"},
      {";Plot(wt);Standardized", nullptr},
      // ;Standardized serves the residual plot only.
      {";Standardized", "REGRESS;Standardized"},
      {";AR1;Wts=qsec", "REGRESS;Wts with AR1"},
      {";Model=Tobit", "REGRESS;Model"},
      // ;Panel makes the command the panel regression, whose random effects by ML are not built
      // for two-way panels.
      {";Panel;Pds=4;Random;MLE;Period=cyl", "REGRESS;Random;MLE;Period"},
      {";Match=am", "REGRESS;Match"},
      // The first sub-command not built is the one named.
      {";Matrix;List;Printvc;Export;Huber;Het", "REGRESS;Huber"},
      // Sub-commands whose work is done: the table's ;Matrix, the predictions and residuals,
      // the settings of iterative estimation (they change nothing in least squares), the
      // information criteria, the diagnostics of ;Mle, the plot texts, a model sample.
      {";Matrix", nullptr},
      {";Keep=yhat;Res=e;Prob=upper;List", nullptr},
      {";Res;Keep;Fill", nullptr},
      {";Maxit=20;Tlg=1e-6;Alg=BFGS", nullptr},
      {";Output=IC", nullptr},
      {";Mle", nullptr},
      {";Title=Fuel use;Dots", nullptr},
      // The robust covariances, the tests and the sample design (regress_robust_test.cpp).
      {";Cluster=cyl;Reset;Inst=cyl", nullptr},
      {";Het;HC1", nullptr},
      {";Pds=4", nullptr},
      {";FPC=10", "REGRESS;FPC"},
      {";Describe", "REGRESS;Describe"},
      {";Huber;Cluster=cyl", "REGRESS;Huber"},
      {";If[mpg>0]", nullptr},
      // A ;Test: is only tested: the estimates stay.
      {";Test:b(2)=0", nullptr},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Wts=qsec$");  // other results before each case
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    h.bridge_.Clear();
    const std::string command = std::string("REGRESS;Lhs=mpg;Rhs=one,wt,hp") + c.subcommands;
    h.Run(command + "$");
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), 3u) << command;
    if (c.refused == nullptr) {
      EXPECT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(B[i], ref.at("mtcars.b")[i], 1e-8) << command;
      continue;
    }
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << command << "\n" << h.Dump();
    EXPECT_EQ(errors[0].substr(0, errors[0].find_last_not_of(' ') + 1),
              "Error    890: " + std::string(c.refused) + " is not available in this version.")
        << command;
    EXPECT_EQ(h.Lines().size(), 3u) << command << "\n" << h.Dump();       // echo, error, STOP
    EXPECT_GT(std::fabs(B[1] - ref.at("mtcars.b")[1]), 1e-3) << command;  // the weighted fit's
  }
}

// ;Mle adds the likelihood diagnostics to the box, and ;Output=IC the two further criteria;
// the printed values agree with R at the printed precision.
TEST(Regress, MleAddsTheDiagnosticsAndOutputIcTheCriteria) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Mle;Output=IC$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  auto line = [&](const char* head, double v) {
    return recio::FormatLine("(A35,F15.5)", {std::string(head), v});
  };
  EXPECT_TRUE(h.Has(line("Diagnostic   Log likelihood       =", ref.at("mtcars.logl")[0])))
      << h.Dump();
  EXPECT_TRUE(h.Has(line("             Restricted(b=0)      =", ref.at("mtcars.logl0")[0])));
  EXPECT_TRUE(h.Has(recio::FormatLine("('Chi-sq [  2]  (prob) =',F6.1,'(',F7.4,')')",
                                      {ref.at("mtcars.chisq")[0], ref.at("mtcars.chisq_p")[0]})));
  EXPECT_TRUE(h.Has(line("Info criter. Akaike Info. Criter. =", ref.at("mtcars.aic")[0])));
  EXPECT_TRUE(h.Has(line("             LogAmemiya Prd. Crt. =", ref.at("mtcars.amemiya")[0])));
  EXPECT_TRUE(h.Has(line("             Bayes Info. Criter.  =", ref.at("mtcars.bic")[0])));
}

// A REJECT or INCLUDE that would leave no observation is refused with error 29 and the sample
// before it comes back, flags and all: with rows 3 to 10 in the sample (not starting at row 1),
// a later REGRESS uses exactly those rows.
TEST(Regress, SampleRestoredAfterError29IsTheOneUsed) {
  RegressHarness h;
  std::string data = "READ;Nobs=10;Nvar=2;Names=x,y$\n";
  const double y[] = {9, 1, 4, 2, 8, 3, 7, 5, 6, 10};
  for (int r = 1; r <= 10; ++r) data += std::to_string(r) + " " + std::to_string(y[r - 1]) + "\n";
  h.Run(data + "SAMPLE;3-10$\nREGRESS;Lhs=y;Rhs=one,x$\n");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> rows3to10 = RegressHarness::Matrix("B");
  ASSERT_EQ(RegressHarness::Scalar("NREG"), 8.0);
  for (const char* refused : {"REJECT;x>0$", "INCLUDE;NEW;x>100$"}) {
    h.bridge_.Clear();
    h.Run(std::string(refused) + "\nREGRESS;Lhs=y;Rhs=one,x$\n");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << refused << "\n" << h.Dump();
    EXPECT_EQ(errors[0].substr(0, 17), "Error     29: REJ") << errors[0];
    EXPECT_EQ(DataAreaShape.SampleCount, 8) << refused;
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(IsRowFlagged(r), r >= 3) << refused << " row " << r;
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 8.0) << refused;
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), 2u);
    EXPECT_DOUBLE_EQ(B[0], rows3to10[0]) << refused;
    EXPECT_DOUBLE_EQ(B[1], rows3to10[1]) << refused;
  }
  // Rows 3 to 10 give another fit than rows 1 to 8 would (the test tells them apart).
  h.Run("SAMPLE;1-8$\nREGRESS;Lhs=y;Rhs=one,x$\n");
  EXPECT_GT(std::fabs(RegressHarness::Matrix("B")[1] - rows3to10[1]), 0.1);
}

// DEFAULTS;Conf=0.58: the heading says 58% and the interval uses Student's t at 0.79 with the
// residual degrees of freedom, as R's confint at level 0.58.
TEST(Regress, ConfidenceLevelFromDefaults) {
  const auto ref = ReadReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("DEFAULTS;Conf=0.58$\nREGRESS;Lhs=mpg;Rhs=one,wt,hp$\n");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("        |                   Standard           Prob.      58% Confidence"))
      << h.Dump();
  ASSERT_EQ(ResultMatrixRows().count, 3);
  for (int i = 1; i <= 3; ++i) {
    const auto& row = ResultMatrixRows().row[static_cast<std::size_t>(i)];
    const std::size_t j = static_cast<std::size_t>(i - 1);
    ExpectClose(row[4], ref.at("mtcars.lower58")[j], {.relative = 1e-8, .floor = 1e-300},
                "lower " + std::to_string(i));
    ExpectClose(row[5], ref.at("mtcars.upper58")[j], {.relative = 1e-8, .floor = 1e-300},
                "upper " + std::to_string(i));
    ExpectClose((row[5] - row[0]) / row[1], ref.at("mtcars.t79")[0],
                {.relative = 1e-8, .floor = 1e-300}, "t at 0.79");
  }
  // The printed row of WT at the printed precision.
  EXPECT_TRUE(h.Has("      WT|   -3.87783***     0.63273    -6.13 0.0000    " +
                    recio::FormatLine("(F8.5,2X,F8.5)",
                                      {ref.at("mtcars.lower58")[1], ref.at("mtcars.upper58")[1]})))
      << h.Dump();
}

// After READ every row of the area is active while the sample holds the rows read: the walks
// stop after the sample's observations.
TEST(Regress, AfterReadTheSampleIsTheRowsRead) {
  const auto ref = ReadReference();
  RegressHarness h;
  std::string text = "READ;NOBS=32;NVAR=3;NAMES=mpg,wt,hp$\r\n";
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  testing::ReadCsvColumns(RegressHarness::Fixture("numerics/mtcars.csv"), names, cols);
  for (int r = 0; r < 32; ++r) {
    text += std::to_string(cols[0][r]) + " " + std::to_string(cols[5][r]) + " " +
            std::to_string(cols[3][r]) + "\r\n";
  }
  h.Run(text + "REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 32.0);
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(B[i], ref.at("mtcars.b")[i], 1e-8) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
