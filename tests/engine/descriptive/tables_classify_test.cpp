// TABLES and CLASSIFY end to end against R (tests/oracle/descriptive/make_tables_oracle.R):
// table() counts, per-stratum moments and survey::svytotal's design-corrected error for
// TABLES; MASS::qda's posteriors and the discriminant scores of the other covariance forms for
// CLASSIFY, with their classification tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/define_data.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/discriminant_classification.h"
#include "fsrc/descriptive/tables_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const std::vector<double>& Ref(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/descriptive/tables_classify_reference.txt");
  return ref.at(key);
}

std::string Read(const std::string& file) {
  return "READ;FILE=" + RegressHarness::Fixture(file) + "$\r\n";
}

// The numbers of a line after its first "|" (or from its start without one).
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> v;
  const std::size_t bar = line.find('|');
  const char* p = line.c_str() + (bar == std::string::npos ? 0 : bar + 1);
  char* end = nullptr;
  for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
    v.push_back(x);
    p = end;
  }
  return v;
}

// The numbers of the one output line that starts with head (none, and a failure, unless
// exactly one does).
std::vector<double> RowNumbers(const RegressHarness& h, const std::string& head) {
  const auto rows = h.LinesStarting(head);
  EXPECT_EQ(rows.size(), 1u) << head << "\n" << h.Dump();
  return rows.size() == 1 ? Numbers(rows[0]) : std::vector<double>{};
}

// The heads of the rows of R's table of cyl (code i) and of its two-way table with gear (cell
// i).
std::string CylRow(std::size_t i) {
  return recio::FormatLine("(I4,4X,'|')", {static_cast<int>(Ref("cyl.codes")[i])});
}
std::string CylGearRow(std::size_t i) {
  return recio::FormatLine("(I4,I9,'     |')", {static_cast<int>(Ref("cylgear.cyl")[i]),
                                                static_cast<int>(Ref("cylgear.gear")[i])});
}

// ---------------------------------------------------------------- TABLES;Category

TEST(TablesCommand, CategoryTablesEqualRCounts) {
  RegressHarness h;
  h.Run(Read("plotdata/mtcars.csv") + "TABLES;Rhs=cyl,cyl*gear;Category$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("CYL     | Frequency   Percent").size(), 1u) << h.Dump();
  const std::vector<double>& codes = Ref("cyl.codes");
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::vector<double> n = RowNumbers(h, CylRow(i));
    ASSERT_EQ(n.size(), 2u) << CylRow(i);
    EXPECT_EQ(n[0], Ref("cyl.counts")[i]);
    EXPECT_NEAR(n[1], Ref("cyl.percent")[i], 0.0051);
  }
  EXPECT_EQ(h.LinesStarting(" Total  |        32   100.00").size(), 1u);
  // The product term gives the two-way table of its factors.
  EXPECT_EQ(h.LinesStarting("CYL      GEAR     | Frequency  Percent").size(), 1u) << h.Dump();
  const std::vector<double>& a = Ref("cylgear.cyl");
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::vector<double> n = RowNumbers(h, CylGearRow(i));
    ASSERT_FALSE(n.empty()) << CylGearRow(i);
    EXPECT_EQ(n[0], Ref("cylgear.counts")[i]);
  }
  EXPECT_EQ(h.LinesStarting("Total             |        32   100.00").size(), 1u);
}

TEST(TablesCommand, GroupsHoldingEachCodeEqualR) {
  RegressHarness h;
  h.Run(Read("plotdata/mtcars.csv") + "TABLES;Rhs=cyl,cyl*gear;Category;Pds=4$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("        |                       Found In").size(), 1u) << h.Dump();
  const std::vector<double>& codes = Ref("cyl.codes");
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::vector<double> n = RowNumbers(h, CylRow(i));
    ASSERT_EQ(n.size(), 4u) << CylRow(i);
    EXPECT_EQ(n[2], Ref("cyl.groups")[i]);
    EXPECT_NEAR(n[3], 100.0 * Ref("cyl.groups")[i] / 8, 0.005);
  }
  EXPECT_EQ(h.LinesStarting(" Total  |        32   100.00           8  100.00").size(), 1u);
  const std::vector<double>& a = Ref("cylgear.cyl");
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::vector<double> n = RowNumbers(h, CylGearRow(i));
    ASSERT_GE(n.size(), 3u) << CylGearRow(i);
    EXPECT_EQ(n[2], Ref("cylgear.groups")[i]) << CylGearRow(i);
  }
}

TEST(TablesCommand, CategoryCodesAndMissingValues) {
  // 99 is a code; 100 and 2.5 are not, and nothing is printed for them.
  struct Case {
    std::string value;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"99", ""},
      {"100", "Categorical variable must be 0 to 99 for TABLES."},
      {"2.5", "TABLE; RHS=...;Category$ Variable is not integer valued."},
      {"-1", "Categorical variable must be 0 to 99 for TABLES."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("plotdata/mtcars.csv") + "CREATE;c=cyl+(_obsno=3)*(" + c.value +
          "-cyl)+(_obsno=5)*(-999-cyl)$\r\nTABLES;Rhs=c;Category$");
    if (c.error.empty()) {
      ASSERT_TRUE(h.Errors().empty()) << h.Dump();
      EXPECT_EQ(h.LinesStarting("  99    |         1     3.23").size(), 1u) << h.Dump();
      EXPECT_EQ(h.LinesStarting("*     1 missing values in sample").size(), 1u) << h.Dump();
    } else {
      EXPECT_TRUE(h.HasError(816, c.error)) << c.value << "\n" << h.Dump();
      EXPECT_TRUE(h.LinesStarting("C       |").empty()) << h.Dump();
    }
  }
  // The counts are not weighted: a weight is refused rather than ignored.
  RegressHarness w;
  w.Run(Read("plotdata/mtcars.csv") + "TABLES;Rhs=cyl;Category;Wts=wt$");
  EXPECT_TRUE(w.HasError(890, "TABLES;Category;Wts is not available")) << w.Dump();
}

// ---------------------------------------------------------------- TABLES summaries

TEST(TablesCommand, StratumMeansAndDeviationsEqualR) {
  RegressHarness h;
  h.Run(Read("descriptive/apiclus.csv") + "TABLES;Rhs=api00;Str=stype$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& all = Ref("api00.all");
  const auto overall = h.LinesStarting("         |  ");
  ASSERT_FALSE(overall.empty()) << h.Dump();
  std::vector<double> n = Numbers(overall[0]);
  ASSERT_EQ(n.size(), 6u) << overall[0];
  EXPECT_NEAR(n[0], all[0], 5e-4);
  EXPECT_NEAR(n[1], all[1], 5e-4);
  EXPECT_NEAR(n[2], all[2], 5e-4);  // unweighted: the sum of weights is the count
  EXPECT_EQ(n[3], 183);
  EXPECT_TRUE(h.Has("Weights for observations are 1.000000")) << h.Dump();
  EXPECT_EQ(h.LinesStarting(" Stratum | There were    3 strata   found in the sample").size(), 1u);
  // Strata in order of first appearance.
  const std::vector<double>& order = Ref("api00.stype.order");
  for (std::size_t s = 0; s < order.size(); ++s) {
    const auto rows =
        h.LinesStarting(recio::FormatLine("('Stratum',I2.2,'|')", {static_cast<int>(s) + 1}));
    ASSERT_EQ(rows.size(), 1u) << h.Dump();
    n = Numbers(rows[0]);
    const std::vector<double>& r = Ref("api00.stype" + std::to_string(static_cast<int>(order[s])));
    EXPECT_NEAR(n[0], r[0], 5e-4);
    EXPECT_NEAR(n[1], r[1], 5e-4);
    EXPECT_EQ(n[3], r[2]);
  }
  // Labels name the strata; weights enter the moments.
  RegressHarness w;
  w.Run(Read("descriptive/apiclus.csv") +
        "TABLES;Rhs=api00;Str=stype;Wts=pw;Labels=Elem,Mid,High$");
  ASSERT_TRUE(w.Errors().empty()) << w.Dump();
  EXPECT_EQ(w.LinesStarting("      MID|").size(), 1u) << w.Dump();
  n = Numbers(w.LinesStarting("         |  ")[0]);
  EXPECT_NEAR(n[0], Ref("api00.weighted")[0], 5e-4);
  EXPECT_NEAR(n[1], Ref("api00.weighted")[1], 5e-4);
}

TEST(TablesCommand, ClusterCorrectedErrorEqualsSurveyTotal) {
  struct Case {
    std::string design;
    std::string key;
    int strata;
  };
  const std::vector<Case> cases = {
      {"Cluster=dnum;FPC=fpc", "api00.cluster.se", 1},
      {"Cluster=dnum;Stratum=st;FPC=nh", "api00.strata.se", 2},
      {"Cluster=dnum", "api00.nofpc.se", 1},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("descriptive/apiclus.csv") + "TABLES;Rhs=api00;Wts=pw;" + c.design + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.design << "\n" << h.Dump();
    const auto se = h.LinesStarting("         | Corrected Standard error of the mean");
    ASSERT_EQ(se.size(), 1u) << h.Dump();
    const double v = std::strtod(se[0].c_str() + se[0].find('=') + 1, nullptr);
    EXPECT_NEAR(v, Ref(c.key)[0], 5e-4) << c.design;
    ASSERT_EQ(LastTablesStandardErrors().size(), 1u);
    EXPECT_NEAR(LastTablesStandardErrors()[0], Ref(c.key)[0], 1e-8) << c.design;
    const auto ci = h.LinesStarting("         | Confidence Interval for the mean =");
    ASSERT_EQ(ci.size(), 1u);
    const double mean = Ref("api00.weighted")[0];
    EXPECT_NEAR(std::strtod(ci[0].c_str() + ci[0].find('=') + 1, nullptr),
                mean - 1.96 * Ref(c.key)[0], 2e-3)
        << ci[0];
    EXPECT_TRUE(
        h.Has(recio::FormatLine("('Stratified data set contains ',I4,' strata.')", {c.strata})))
        << h.Dump();
    EXPECT_TRUE(h.Has(" Cluster | There were   15 clusters found in the sample")) << h.Dump();
    EXPECT_EQ(h.LinesStarting("Stratum = ").size(), static_cast<std::size_t>(c.strata));
  }
}

TEST(TablesCommand, DesignRefusals) {
  struct Case {
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"TABLES;Rhs=api00;Str=stype;Pds=3$",
       "Use only one of ;PDS, ;CLUSTER or ;STR in TABLES command."},
      {"TABLES;Rhs=api00;Str=stype;Cluster=dnum$",
       "Use only one of ;PDS, ;CLUSTER or ;STR in TABLES command."},
      {"TABLES;Rhs=api00$", "Specification ;Str, ;Cluster or ;Pds must be provided."},
      {"TABLES;Rhs=api00;Pds=5$", "Using ;PDS=number. NOBS not a multiple of number."},
      {"CREATE;g=7$\r\nTABLES;Rhs=api00;Pds=g$",
       "Group count variable is mismatched to full sample."},
      {"TABLES;Rhs=api00,api99,enroll,pw,st,nh,fpc,dnum,stype,api00,api99;Str=stype$",
       "The number of variables for TABLES must be less than 11."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("descriptive/apiclus.csv") + c.command);
    EXPECT_TRUE(h.HasError(816, c.error)) << c.command << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Means and Standard Deviations")) << c.command;
  }
}

TEST(TablesCommand, GroupsAndTheQuestionBeforeALongList) {
  // 1,000 strata are listed without a question; 1,001 ask, and N suppresses the list.
  for (const int n : {1000, 1001}) {
    for (const char answer : {'N', 'Y'}) {
      RegressHarness h(std::int64_t{2000} * 900);  // room for 1,001 rows
      h.bridge_.yes_no_answer = answer;
      h.Run("SAMPLE;1-" + std::to_string(n) + "$\r\nCREATE;st=_obsno;x=_obsno*2$\r\n" +
            "TABLES;Rhs=x;Str=st$");
      ASSERT_TRUE(h.Errors().empty()) << h.Dump().substr(0, 2000);
      const bool listed = n == 1000 || answer == 'Y';
      EXPECT_EQ(h.Has("Full list of results has been suppressed"), !listed) << n << answer;
      // A unit with one observation shows a deviation of 0; from 100 on the labels change.
      EXPECT_EQ(h.LinesStarting("Stratum01|     2.000      0.000        1.000           1").size(),
                listed ? 1u : 0u)
          << h.Dump().substr(0, 3000);
      EXPECT_EQ(h.LinesStarting("Strat0100|").size(), listed ? 1u : 0u);
    }
  }
  // ;Pds=k and ;Pds=count variable: blocks of consecutive rows.
  RegressHarness g;
  g.Run("SAMPLE;1-6$\r\nCREATE;x=_obsno;sz=2+2*(_obsno>2)$\r\nTABLES;Rhs=x;Pds=sz$");
  ASSERT_TRUE(g.Errors().empty()) << g.Dump();
  EXPECT_TRUE(g.Has("(PDS=SZ      )")) << g.Dump();
  EXPECT_EQ(g.LinesStarting("Stratum02|     4.500      1.291        4.000           4").size(), 1u)
      << g.Dump();
  EXPECT_TRUE(g.Has(" Group   | There were    2 groups   found in the sample"));
  // Rows without a stratum or with a weight that is not positive are skipped and counted.
  RegressHarness k;
  k.Run(
      "SAMPLE;1-6$\r\nCREATE;x=_obsno;st=1+(_obsno>3)+(_obsno=6)*(-1001);w=1-(_obsno=2)$\r\n"
      "TABLES;Rhs=x;Str=st;Wts=w$");
  ASSERT_TRUE(k.Errors().empty()) << k.Dump();
  EXPECT_TRUE(k.Has("Rows skipped (bad stratum or weight)        =        2")) << k.Dump();
  EXPECT_TRUE(k.Has("Valid rows =        4")) << k.Dump();
  EXPECT_EQ(k.LinesStarting("Stratum01|     2.000      1.414        2.000           2").size(), 1u)
      << k.Dump();
}

// ---------------------------------------------------------------- CLASSIFY

std::vector<double> Posterior(int row, int G) {
  const std::vector<double>& p = LastClassifyPosteriors();
  const auto at = static_cast<std::size_t>((row - 1) * G);
  if (p.size() < at + static_cast<std::size_t>(G)) return {};
  return {p.begin() + static_cast<std::ptrdiff_t>(at),
          p.begin() + static_cast<std::ptrdiff_t>(at) + G};
}

// The printed classification table: for each predicted class and the total row, the five
// actual columns, the row total and the out-of-sample count.
std::vector<std::vector<double>> PrintedTable(const RegressHarness& h, int G) {
  const std::vector<std::string> lines = h.Lines();
  std::vector<std::vector<double>> t;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Predicted", 0) == 0)
      for (std::size_t r = i + 1; r <= i + static_cast<std::size_t>(G) + 1 && r < lines.size(); ++r)
        t.push_back(Numbers(lines[r].substr(12)));
  return t;
}

// R's table (predicted rows, actual columns, stored by columns) against the printed one.
void ExpectTable(const RegressHarness& h, const std::vector<double>& r, int G) {
  const std::vector<std::vector<double>> t = PrintedTable(h, G);
  ASSERT_EQ(t.size(), static_cast<std::size_t>(G) + 1) << h.Dump();
  for (int p = 0; p < G; ++p) {
    ASSERT_EQ(t[static_cast<std::size_t>(p)].size(), 7u);
    for (int a = 0; a < G; ++a)
      EXPECT_EQ(t[static_cast<std::size_t>(p)][static_cast<std::size_t>(a)],
                r[static_cast<std::size_t>(a * G + p)])
          << "predicted " << p + 1 << ", actual " << a + 1;
  }
}

TEST(ClassifyCommand, PosteriorsEqualQuadraticDiscriminantAnalysis) {
  struct Case {
    std::string options;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"", "iris.qda."},     {";Prior=0.2,0.3,0.5", "iris.prior."}, {";Pool", "iris.pool."},
      {";Var", "iris.var."}, {";Var=I", "iris.identity."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("descriptive/iris.csv") + "CLASSIFY;Lhs=species;Rhs=one,sl,sw,pl,pw" + c.options +
          "$");
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    for (const double row : Ref("iris.rows")) {
      const std::vector<double>& r = Ref(c.key + std::to_string(static_cast<int>(row)));
      const std::vector<double> p = Posterior(static_cast<int>(row), 3);
      ASSERT_EQ(p.size(), 3u);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(p[k], r[k], 1e-10) << c.options << row;
    }
    if (c.options.empty() || c.options == ";Var=I") {
      ExpectTable(h, Ref(c.key + "table"), 3);
      EXPECT_EQ(h.LinesStarting("SPECI=1       50          50      0.3333   0.3333").size(), 1u)
          << h.Dump();
      EXPECT_EQ(h.LinesStarting(
                     "    Total        50.       50.       50.        0.        0.   150.      0.")
                    .size(),
                1u)
          << h.Dump();
    }
  }
  // Sample priors on classes of 50, 30 and 50.
  RegressHarness h;
  h.Run(Read("descriptive/iris.csv") + "SAMPLE;1-80,101-150$\r\n" +
        "CLASSIFY;Lhs=species;Rhs=sl,sw,pl,pw;Prior$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& priors = Ref("iris.sample.priors");
  EXPECT_EQ(h.LinesStarting(recio::FormatLine("('SPECI=2 ',I8,I12,F12.4,F9.4)",
                                              {30, 30, priors[1], priors[1]}))
                .size(),
            1u)
      << h.Dump();
  for (const int row : {1, 60, 120}) {
    const std::vector<double> p = Posterior(row, 3);
    ASSERT_EQ(p.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(p[k], Ref("iris.sample." + std::to_string(row))[k], 1e-10) << row;
  }
}

TEST(ClassifyCommand, FrequenciesCountObservationsAsOften) {
  RegressHarness h;
  h.Run(Read("descriptive/iris.csv") +
        "CREATE;fw=1+(_obsno<=10)$\r\nCLASSIFY;Lhs=species;Rhs=sl,sw,pl,pw;Wts=fw$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("| Sum of frequencies                   =    160 |")) << h.Dump();
  EXPECT_EQ(h.LinesStarting("SPECI=1       50          60      0.3750   0.3333").size(), 1u);
  for (const int row : {5, 60, 120}) {
    const std::vector<double> p = Posterior(row, 3);
    ASSERT_EQ(p.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(p[k], Ref("iris.freq." + std::to_string(row))[k], 1e-10) << row;
  }
}

TEST(ClassifyCommand, OutOfSampleListingAndKeptClasses) {
  RegressHarness h;
  h.Run(Read("descriptive/iris.csv") +
        "CREATE;species=species*(_obsno<150)$\r\n"
        "CLASSIFY;Lhs=species;Rhs=sl,sw,pl,pw;Labels=Setosa,Versicol,Virginic;List;"
        "Keep=cls$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("| Number of out of sample observations =      1 |")) << h.Dump();
  // Observation 150 is classified (as virginica) into the out-of-sample column.
  const std::vector<std::vector<double>> t = PrintedTable(h, 3);
  ASSERT_EQ(t.size(), 4u) << h.Dump();
  EXPECT_EQ(t[2][6], 1);
  EXPECT_EQ(t[3][5], 149);
  EXPECT_EQ(t[3][6], 1);
  EXPECT_EQ(
      h.LinesStarting("Predicted     SETOSA  VERSICOL  VIRGINIC  =>none<=  Not Used  Total  Sample")
          .size(),
      1u);
  // The listing: code 0 shows as the pseudo-class, without a prior.
  EXPECT_EQ(
      h.LinesStarting("  150  =>none<=  VIRGINIC           0.0000   0.0681   0.9319P=").size(), 1u)
      << h.Dump();
  EXPECT_EQ(h.LinesStarting("    1  SETOSA    SETOSA      0.3333 1.0000*=").size(), 1u);
  const int v = FindVariable(EngineName("CLS"));
  ASSERT_GT(v, 1);
  EXPECT_EQ(FetchDataCell(1, v - 1), 1.0);
  EXPECT_EQ(FetchDataCell(150, v - 1), 3.0);
}

TEST(ClassifyCommand, SixClassesKeepTheTableAsAMatrix) {
  RegressHarness h;
  h.Run(Read("descriptive/iris6.csv") + "CLASSIFY;Lhs=species;Rhs=sl,sw,pl,pw$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Classification table kept as matrix DISC_TBL"));
  const std::vector<double> m = RegressHarness::Matrix("DISC_TBL");
  ASSERT_EQ(m.size(), 7u * 8u);
  const std::vector<double>& t = Ref("iris6.table");  // by columns
  double grand = 0.0;
  for (int r = 0; r < 6; ++r) {
    double row = 0.0;
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(m[static_cast<std::size_t>(r * 8 + c)], t[static_cast<std::size_t>(c * 6 + r)]);
      row += t[static_cast<std::size_t>(c * 6 + r)];
    }
    EXPECT_EQ(m[static_cast<std::size_t>(r * 8 + 6)], row);
    grand += row;
  }
  EXPECT_EQ(m[6 * 8 + 6], grand);
}

TEST(ClassifyCommand, Refusals) {
  struct Case {
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"CLASSIFY;Lhs=species;Rhs=sl,sw;Prior=0.2,0.3,0.6$",
       "Priors for classes do not sum to 1. Check values."},
      {"CLASSIFY;Lhs=species;Rhs=sl,sw;Prior=0.5,0.5$", "CLASSIFY: Wrong number of priors given"},
      {"CLASSIFY;Lhs=species;Rhs=sl,sw;Prior=0,0.5,0.5$",
       "CLASSIFY: Priors must be between 0 and 1"},
      {"CREATE;one_c=1$\r\nCLASSIFY;Lhs=one_c;Rhs=sl,sw$",
       "CLASSIFY: Priors must be between 0 and 1"},
      {"CLASSIFY;Lhs=species;Rhs=sl,sw;Labels=a,b$",
       ";Labels=list. Expected  3 names.  2 were given."},
      {"CREATE;c=_obsno$\r\nCLASSIFY;Lhs=c;Rhs=sl,sw$", "CLASSIFY: At most 100 classes."},
      {"CREATE;z=sl*2$\r\nCLASSIFY;Lhs=species;Rhs=sl,z$",
       "CLASSIFY: Singular covariance matrix for a group"},
      {"CREATE;species=species+3*(_obsno=1)$\r\nCLASSIFY;Lhs=species;Rhs=sl,sw$",
       "CLASSIFY: Singular covariance matrix for a group"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("descriptive/iris.csv") + c.command);
    EXPECT_TRUE(h.HasError(772, c.error)) << c.command << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Linear Discriminant Analysis")) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
