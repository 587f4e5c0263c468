// REGRESS with the robust covariances and specification tests: the cluster- and
// stratum-robust covariance (contiguous and scattered clusters, strata, finite-population
// corrections, the configuration table and the design errors), White HC0-HC3, Newey-West,
// Breusch-Pagan, RESET and the effects of additional variables. The reference values come
// from R (tests/oracle/linear/make_robust_oracle.R: sandwich, lmtest, lm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/robust_covariance.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

std::map<std::string, std::vector<double>> RobustReference() {
  return testing::ReadReference("tests/oracle/linear/robust_reference.txt");
}

// VARB against a reference matrix, relative to each element's size.
std::vector<double> DataColumn(const char* name, int rows) {
  std::vector<double> v;
  const int slot = FindVariable(EngineName(name));
  if (slot <= 1) return v;
  for (int r = 1; r <= rows; ++r) v.push_back(FetchDataCell(r, slot - 1));
  return v;
}

// The fit of REGRESS;Lhs=mpg;Rhs=one,wt,hp as the robust steps take it: run on the fit the
// command leaves, they give its statistics in full (the output shows them rounded).
LeastSquaresFitInputs MtcarsFit() {
  LeastSquaresFitInputs in;
  in.y = FindVariable(EngineName("MPG"));
  in.reg = {0, 1, FindVariable(EngineName("WT")), FindVariable(EngineName("HP"))};
  in.K = 3;
  return in;
}

constexpr std::int64_t kPetersenCells = 900LL * 5100;

// PetersenCL clustered on firm: vcovCL's HC1 covariance, the note, the report lines and the
// running numbers in _STRATUM and _CLUSTER.
TEST(RegressCluster, PetersenMatchesVcovClAndNumbersTheClusters) {
  const auto ref = RobustReference();
  RegressHarness h(kPetersenCells);
  RegressHarness::LoadCsv("linear/petersen.csv");
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Cluster=firm$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("petersen.vcl"),
              {.relative = 1e-10, .floor = 1e-3}, "VARB");
  EXPECT_TRUE(h.Has("Standard errors clustered on FIRM     (  500 clusters)")) << h.Dump();
  EXPECT_TRUE(h.Has("Covariance matrix for the model is adjusted for data clustering."));
  EXPECT_TRUE(h.Has("Sample of   5000 observations contained    500 clusters defined by"));
  EXPECT_TRUE(h.Has("variable FIRM     which identifies by a value a cluster ID."));
  EXPECT_TRUE(h.Has("Clustered")) << h.Dump();
  EXPECT_TRUE(h.Has("  Std.Error"));
  const std::vector<double> cluster = DataColumn("_CLUSTER", 5000);
  const std::vector<double> stratum = DataColumn("_STRATUM", 5000);
  ASSERT_EQ(cluster.size(), 5000u);
  ASSERT_EQ(stratum.size(), 5000u);
  for (int r = 0; r < 5000; ++r) {
    EXPECT_EQ(cluster[static_cast<std::size_t>(r)], 1 + r / 10) << r;
    EXPECT_EQ(stratum[static_cast<std::size_t>(r)], 1.0) << r;
  }
  // With ;Het the cluster correction replaces the White matrix (no double sandwich).
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Cluster=firm;Het$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("petersen.vcl"),
              {.relative = 1e-10, .floor = 1e-3}, "VARB ;Het");
  EXPECT_TRUE(h.Has("White covariance not computed: the cluster correction replaces it."));
  // The specification served that command only.
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=y;Rhs=one,x$");
  EXPECT_FALSE(h.Has("clustered")) << h.Dump();
}

// The same rows in another order take the scattered path: the same covariance, and no
// numbering variables.
TEST(RegressCluster, ShuffledRowsTakeTheScatteredPath) {
  const auto ref = RobustReference();
  RegressHarness h(kPetersenCells);
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  testing::ReadCsvColumns(RegressHarness::Fixture("linear/petersen.csv"), names, cols);
  const std::size_t n = cols[0].size();
  std::vector<std::vector<double>> shuffled(cols.size(), std::vector<double>(n));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < cols.size(); ++c) shuffled[c][(r * 2003) % n] = cols[c][r];
  testing::LoadColumns(names, shuffled);
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Cluster=firm$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("petersen.vcl"),
              {.relative = 1e-9, .floor = 1e-3}, "VARB");
  EXPECT_EQ(FindVariable(EngineName("_CLUSTER")), 0);
  EXPECT_EQ(FindVariable(EngineName("_STRATUM")), 0);
  EXPECT_TRUE(h.Has("Standard errors clustered on FIRM     (  500 clusters)")) << h.Dump();
}

// ;Cluster=1: every observation a cluster, the robust (HC1) covariance and its one note.
TEST(RegressCluster, ClusterSizeOneIsTheRobustCovariance) {
  const auto ref = RobustReference();
  RegressHarness h(kPetersenCells);
  RegressHarness::LoadCsv("linear/petersen.csv");
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Cluster=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("petersen.v1"),
              {.relative = 1e-10, .floor = 1e-3}, "VARB");
  EXPECT_TRUE(h.Has("Robust covariance matrix, <H>*OPG*<H> is used for the estimator."));
  EXPECT_FALSE(h.Has("adjusted for data clustering"));
}

// Strata with and without a finite-population correction (a number, a variable): M as the
// R script sums it, each stratum centred and scaled by its own factors.
TEST(RegressCluster, StrataAndFinitePopulationCorrections) {
  const auto ref = RobustReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/strata.csv");
  const struct {
    const char* options;
    const char* key;
  } cases[] = {
      {";Cluster=c;Stratum=h", "strata.v_nofpc"},
      {";Cluster=c;Stratum=h;FPC=10", "strata.v_fpc10"},
      // The last observation opens a cluster of its own.
      {";Cluster=c3;Stratum=h", "strata.v_lastalone"},
      {";Cluster=c;Stratum=h;FPC=npop", "strata.v_fpcvar"},  // last: the checks below
  };
  for (const auto& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("REGRESS;Lhs=y;Rhs=one,x") + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(c.key), {.relative = 1e-10, .floor = 1e-3},
                c.options);
    EXPECT_TRUE(h.Has("Sample of     45 observations contained      3 strata defined by"))
        << h.Dump();
    EXPECT_TRUE(h.Has("variable H        which identifies by a value a stratum ID."));
  }
  EXPECT_TRUE(h.Has("Population is stratified with NPOP     giving the # clusters/strat"));
  // The layout the nested regression reads back from the numbering the design check wrote.
  const NestedSampleLayoutRecord layout = ReadNestedSampleLayout(
      FindVariable(EngineName("_CLUSTER")), FindVariable(EngineName("_STRATUM")));
  EXPECT_EQ(layout.stratum_count, 3);
  EXPECT_EQ(layout.clusters, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(layout.cluster_sizes[1], (std::vector<int>{2, 5, 3, 2, 4}));
}

// ;Describe prints the configuration table: one row per stratum.
TEST(RegressCluster, DescribePrintsTheSampleConfiguration) {
  const auto ref = RobustReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/strata.csv");
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Cluster=c;Stratum=h;FPC=npop;Describe$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> head = {
      std::string(72, '='),
      " Summary of Sample Configuration for Two Level Stratified Data",
      std::string(72, '='),
      " Stratum #   Stratum    Number Groups          Group Sizes",
      "            Size (obs)  Sample   FPC.       1       2       3 ...   Mean",
      "==========  ==========  =============  =================================",
  };
  const std::vector<std::string> lines = h.Lines();
  const auto at = std::find(lines.begin(), lines.end(), head[0]);
  ASSERT_NE(at, lines.end()) << h.Dump();
  ASSERT_GE(lines.end() - at, 9);
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(at[static_cast<long>(i)], head[i]);
  for (int s = 1; s <= 3; ++s) {
    const std::vector<double>& r = ref.at("strata.row" + std::to_string(s));
    const std::string want = recio::FormatLine(
        "(I10,I12,I8,F7.4,3I8,' ...',F7.1)",
        {static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), r[3],
         static_cast<int>(r[4]), static_cast<int>(r[5]), static_cast<int>(r[6]), r[7]});
    EXPECT_EQ(at[5 + s], want) << s;
  }
}

// The design errors: each is 743 with its text, and the command is not run.
TEST(RegressCluster, DesignErrorsAre743) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/strata.csv");
  const struct {
    const char* options;
    const char* text;
  } cases[] = {
      {";Cluster=c2;Stratum=h", "Cluster     4 is in both strata     1 and     2"},
      {";Cluster=c;Stratum=h;FPC=small", "Stratum=     1; Clusters:FPC=    3< Data=    4"},
      {";Cluster=4", "Sample is not an even multiple of fixed cluster size."},
      {";Cluster=5;Stratum=9", "Fixed stratum size not a multiple of fixed cluster size."},
  };
  for (const auto& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("REGRESS;Lhs=y;Rhs=one,x") + c.options + "$");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_EQ(errors.size(), 1u) << c.options << "\n" << h.Dump();
    EXPECT_EQ(errors[0].substr(0, errors[0].find_last_not_of(' ') + 1),
              "Error    743: " + std::string(c.text))
        << c.options;
    EXPECT_FALSE(h.Has("Ordinary")) << c.options;
  }
}

// A model whose estimator does not feed the cluster sums refuses the design (890): the
// declarations that the pre-scan reads.
TEST(RegressCluster, ModelsWithoutClusterScoresAnswerNotAvailable) {
  RegressHarness h;  // installs the routines and the declarations
  EXPECT_TRUE(ModelFeedsClusterScores(kModelLinearRegression));
  EXPECT_FALSE(ModelFeedsClusterScores(kModelMinimize));
}

// ;Het and ;HC1-;HC3 give sandwich's vcovHC; ;Pds=4 its NeweyWest with four lags.
TEST(RegressRobust, WhiteHcAndNeweyWestMatchSandwich) {
  const auto ref = RobustReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  const struct {
    const char* options;
    const char* key;
    const char* box;
  } cases[] = {
      {";Het", "mtcars.hc0", "White heteroscedasticity robust covariance matrix."},
      {";Het;HC1", "mtcars.hc1", "White heteroscedasticity robust covariance matrix."},
      {";Het;HC2", "mtcars.hc2", "White heteroscedasticity robust covariance matrix."},
      {";Het;HC3", "mtcars.hc3", "White heteroscedasticity robust covariance matrix."},
      {";HC3", "mtcars.hc3", "White heteroscedasticity robust covariance matrix."},
      {";Pds=4", "mtcars.nw4", "Robust VC    Newey-West, Periods  =              4"},
      // A lag count at or above n is cut to n - 1.
      {";Pds=32", "mtcars.nw31", "Robust VC    Newey-West, Periods  =             31"},
      {";Pds=50", "mtcars.nw31", "Robust VC    Newey-West, Periods  =             31"},
  };
  for (const auto& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("REGRESS;Lhs=mpg;Rhs=one,wt,hp") + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(c.key), {.relative = 1e-10, .floor = 1e-3},
                c.options);
    EXPECT_TRUE(h.Has(c.box)) << c.options << "\n" << h.Dump();
  }
  // The White box's LM line is the Breusch-Pagan statistic of the regressors.
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;Het$");
  EXPECT_TRUE(h.Has(
      recio::FormatLine("('Br./Pagan LM Chi-sq [  2]  (prob) =',F7.2)", {ref.at("mtcars.bp")[0]})))
      << h.Dump();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  LeastSquaresBoxWordsRecord words;
  ASSERT_TRUE(ComputeRobustCovariance(MtcarsFit(), 0, 0, words));
  EXPECT_NEAR(words.breusch_pagan, ref.at("mtcars.bp")[0], 1e-9);
  EXPECT_EQ(words.breusch_pagan_df, 2);
}

// Without ;Panel, ;Pds=L is the lag count whatever the sample size: on 203 quarters (no
// multiple of 4) REGRESS and 2SLS give sandwich's NeweyWest with four lags, taken after SAMPLE
// or after SKIP's deletion of the first row (tests/oracle/linear/make_pds_lags_oracle.R).
TEST(RegressRobust, PdsIsTheNeweyWestLagCountOnAnySampleSize) {
  const auto ref = testing::ReadReference("tests/oracle/linear/pds_lags_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  const struct {
    const char* command;
    const char* key;
  } cases[] = {
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;Pds=4$", "ols"},
      {"2SLS;Lhs=cgrowth;Rhs=one,dgrowth;Inst=one,lgdp1,trend;Pds=4$", "iv"},
  };
  // The SKIP case runs last and its command ends with NOSKIP, so that the reader's switch does
  // not reach the tests after this one.
  for (const char* sample : {"SAMPLE;2-204$", "SAMPLE;All$\nSKIP$"})
    for (const auto& c : cases) {
      const std::string what = std::string(sample) + " " + c.command;
      h.bridge_.Clear();
      h.Run(std::string(sample) + "\n" + c.command + "\nNOSKIP$");
      EXPECT_TRUE(h.Errors().empty()) << what << "\n" << h.Dump();
      EXPECT_EQ(RegressHarness::Scalar("NREG"), 203.0) << what;
      ExpectClose(RegressHarness::Matrix("B"), ref.at(std::string(c.key) + ".b"),
                  {.relative = 1e-8, .floor = 1e-3}, what);
      ExpectClose(RegressHarness::Matrix("VARB"), ref.at(std::string(c.key) + ".nw4"),
                  {.relative = 1e-8, .floor = 1e-3}, what);
      EXPECT_TRUE(h.Has("Robust VC    Newey-West, Periods  =              4")) << what;
    }
}

// Breusch-Pagan with the model's regressors and with a list; with ;Het no White matrix is
// formed. RESET against the auxiliary regression.
TEST(RegressRobust, BreuschPaganAndResetMatchR) {
  const auto ref = RobustReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  const std::vector<double> plain = RegressHarness::Matrix("VARB");
  const struct {
    const char* options;
    const char* key;
    std::vector<const char*> z;  // the variance regressors (none: the model's)
  } cases[] = {
      {";BPT", "mtcars.bp", {}},
      {";BPT;Het", "mtcars.bp", {}},
      {";BPT=one,qsec,drat", "mtcars.bp_qsec_drat", {"ONE", "QSEC", "DRAT"}},
  };
  for (const auto& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("REGRESS;Lhs=mpg;Rhs=one,wt,hp") + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    const std::vector<double>& bp = ref.at(c.key);
    ExpectClose(RegressHarness::Matrix("VARB"), plain, {.relative = 1e-12, .floor = 1e-3},
                c.options);
    EXPECT_TRUE(h.Has(recio::FormatLine("('B-P test     Chi squared [',I3,']',4X,'=',F15.5)",
                                        {static_cast<int>(bp[1]), bp[0]})))
        << c.options << "\n"
        << h.Dump();
    std::vector<int> z(1, 0);
    for (const char* name : c.z) z.push_back(FindVariable(EngineName(name)));
    LeastSquaresBoxWordsRecord words;
    ASSERT_TRUE(RunBreuschPaganTest(MtcarsFit(), z, words)) << c.options;
    EXPECT_NEAR(words.breusch_pagan, bp[0], 1e-9) << c.options;
    EXPECT_EQ(words.breusch_pagan_df, static_cast<int>(bp[1])) << c.options;
  }
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;RESET$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& reset = ref.at("mtcars.reset");
  EXPECT_TRUE(h.Has(
      recio::FormatLine("('RESET test   Chi squared [  3]    =',F15.5,'  Prob C2 > C2* =',F9.5)",
                        {reset[0], reset[1]})))
      << h.Dump();
  LeastSquaresBoxWordsRecord words;
  RunResetTest(MtcarsFit(), words);
  EXPECT_EQ(words.reset_switch, 1);
  EXPECT_NEAR(words.reset_statistic, reset[0], 1e-9 * reset[0]);
  EXPECT_NEAR(words.reset_p, reset[1], 1e-9);
  EXPECT_TRUE(h.Has("RESET = test of c1=c2=c3=0 in regression of e(i) on [bx^2,bx^3,bx^4,1]"));
  // Singular moments leave the test out with a note: a variance regressor twice, and fitted
  // values of two distinct values (their powers span two dimensions).
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;BPT=one,cyl,cyl$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Breusch-Pagan test not computed: the variance regressors are collinear."));
  EXPECT_FALSE(h.Has("B-P test")) << h.Dump();
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,am;RESET$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("RESET test not computed: the powers of the fitted values are collinear."));
  EXPECT_FALSE(h.Has("RESET test   ")) << h.Dump();
  // In the results box (here for the White covariance) the test has a line of its own.
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp;RESET;Het$");
  EXPECT_TRUE(h.Has("RESET test   Chi-sq [  3]  (prob) =  15.00 (.0018)")) << h.Dump();
}

// More than 110 regressors refuse the robust covariance (254); 110 run. A point of leverage
// one adds nothing under ;HC3 instead of giving NaN standard errors.
TEST(RegressRobust, AtMost110RegressorsForRobustCovariance) {
  RegressHarness h;
  const int n = 300;
  std::vector<std::string> names{"y"};
  std::vector<std::vector<double>> cols(1, std::vector<double>(n));
  for (int j = 1; j <= 111; ++j) {
    names.push_back("x" + std::to_string(j));
    cols.emplace_back(n);
  }
  for (int r = 0; r < n; ++r) {
    double y = 0.0;
    for (int j = 1; j <= 111; ++j) {
      const double x = std::sin(0.37 * (r + 1) * j + j) + 0.01 * ((r * j) % 7);
      cols[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] = x;
      y += x / j;
    }
    cols[0][static_cast<std::size_t>(r)] = y + std::cos(1.3 * r);
  }
  testing::LoadColumns(names, cols);
  std::string list = "x1";
  for (int j = 2; j <= 110; ++j) list += ",x" + std::to_string(j);
  h.Run("REGRESS;Lhs=y;Rhs=" + list + ";Het$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=y;Rhs=" + list + ",x111;Het$");
  const std::vector<std::string> errors = h.Errors();
  ASSERT_EQ(errors.size(), 1u) << h.Dump();
  EXPECT_NE(errors[0].find("Error    254: REGR; robust OLS variance estimator. Model too big."),
            std::string::npos)
      << errors[0];
}

TEST(RegressRobust, LeverageOneAddsNothingUnderHc3) {
  const auto ref = RobustReference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/mtcars_lone.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,lone;Het;HC3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  for (double v : V) EXPECT_TRUE(std::isfinite(v));
  ExpectClose(V, ref.at("mtcars.hc3_lone"), {.relative = 1e-9, .floor = 1e-3}, "VARB");
}

// REGRESS with ;Inst: each additional variable's row equals the regression with it added.
TEST(RegressRobust, EffectsOfAdditionalVariablesMatchLm) {
  const auto ref = RobustReference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt;Inst=hp,qsec,wt$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Effects of additional variables on the regression below: -------------"))
      << h.Dump();
  EXPECT_TRUE(h.Has("Variable Coefficient  New R-sqrd  Chg.R-sqrd   Partial-Rsq   Partial F"));
  ASSERT_EQ(LastAdditionalVariableEffects().size(), 3u);
  const char* keys[] = {"effects.hp", "effects.qsec"};
  for (std::size_t i = 0; i < 2; ++i) {
    const AdditionalVariableEffect& e = LastAdditionalVariableEffects()[i];
    const std::vector<double>& r = ref.at(keys[i]);
    EXPECT_FALSE(e.collinear);
    EXPECT_NEAR(e.coefficient, r[0], 1e-8) << keys[i];
    EXPECT_NEAR(e.r2, r[1], 1e-8) << keys[i];
    EXPECT_NEAR(e.change, r[2], 1e-8) << keys[i];
    EXPECT_NEAR(e.partial_r2, r[3], 1e-8) << keys[i];
    EXPECT_NEAR(e.partial_f, r[4], 1e-8 * r[4]) << keys[i];
  }
  // A variable already among the regressors is collinear with them.
  EXPECT_TRUE(LastAdditionalVariableEffects()[2].collinear);
  EXPECT_TRUE(h.Has("WT        collinear with X")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
