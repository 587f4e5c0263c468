// DSTAT beyond its table: the percentile tables of ;Quantiles and QUAN with LASTQNTL, the
// matrix form, the tests of zero mean (;Conf, ;CLEVEL=, ;SEM(T)), ;AR1 on the NIST univariate
// sets, ;Values, the CSV lines, and the limits of the correlation step. Reference values:
// tests/oracle/descriptive/make_dstat_quantile_oracle.R.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/correlations.h"
#include "fsrc/descriptive/dstat_command.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "platform/recio/units.h"
#include "tests/descriptive/quantile_fixture.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadDescriptiveReference;
using testing::RegressHarness;

const char* const kJudgeColumns[] = {"CONT", "INTG", "DMNR", "DILG", "CFMG", "DECI",
                                     "PREP", "FAMI", "ORAL", "WRIT", "PHYS", "RTEN"};

std::string Read(const std::string& relative) {
  return "READ;FILE=" + std::string(TBK_SOURCE_DIR) + "/tests/oracle/" + relative + "$\r\n";
}

std::string LineStarting(const RegressHarness& h, const std::string& start) {
  const auto all = h.LinesStarting(start);
  return all.empty() ? std::string() : all.front();
}

// The tolerance of a number printed with its last decimal at the place of the text.
double PrintedTolerance(const std::string& cell) {
  const std::size_t dot = cell.find('.');
  double tol = 0.5;
  if (dot == std::string::npos) return tol;
  const int decimals = static_cast<int>(cell.find_last_not_of(' ') - dot);
  for (int d = 0; d < decimals; ++d) tol /= 10.0;
  return tol * 1.0000001;
}

// ;Quantiles on the twelve columns of USJudgeRatings: three tables of 5, 5 and 2 columns,
// LASTQNTL 19 x 12 stored and announced once, every entry the rule coded in R.
TEST(DstatQuantiles, TwelveColumnsInThreeTablesMatchR) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  std::string list;
  for (const char* c : kJudgeColumns) list += std::string(list.empty() ? "" : ",") + c;
  h.Run(Read("descriptive/usjudge.csv") + "DSTAT;Rhs=" + list + ";Quantiles$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto heads = h.LinesStarting("Percentiles    ");
  ASSERT_EQ(heads.size(), 3u) << h.Dump();
  EXPECT_EQ(heads[0].size(), 15u + 5u * 13u);
  EXPECT_EQ(heads[2], "Percentiles             PHYS         RTEN");
  EXPECT_EQ(h.LinesStarting("Quantile results are matrix LASTQNTL in current project.").size(), 1u);
  EXPECT_EQ(LineStarting(h, "Sample size"),
            "Sample size            43           43           43           43           43");
  const std::vector<double> q = RegressHarness::Matrix("LASTQNTL");
  ASSERT_EQ(q.size(), 19u * 12u);
  const auto medians = h.LinesStarting("Med.");
  ASSERT_EQ(medians.size(), 3u);
  for (int c = 0; c < 12; ++c) {
    const std::vector<double>& r = ref.at(std::string("uj.q.") + kJudgeColumns[c]);
    for (int s = 0; s < 19; ++s)
      EXPECT_NEAR(q[static_cast<std::size_t>(s * 12 + c)], r[static_cast<std::size_t>(s)],
                  1e-12 * std::fabs(r[static_cast<std::size_t>(s)]))
          << kJudgeColumns[c] << " slot " << s;
    // The printed median of the column.
    const std::string& line = medians[static_cast<std::size_t>(c / 5)];
    const std::string cell = line.substr(static_cast<std::size_t>(13 + 13 * (c % 5)), 12);
    EXPECT_NEAR(std::stod(cell), r[9], PrintedTolerance(cell)) << line;
  }
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);

  // QUAN prints no descriptive table; three variables give one table and LASTQNTL 19 x 3.
  h.bridge_.Clear();
  h.Run("QUAN;Rhs=CONT,INTG,DMNR$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(LineStarting(h, "Variable|").empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Percentiles").size(), 1u);
  EXPECT_EQ(RegressHarness::Matrix("LASTQNTL").size(), 19u * 3u);
}

// The rule at m = 1, 2, 10 and 11 values, and a column without values.
TEST(DstatQuantiles, SmallColumnsFollowTheRule) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("descriptive/quantile_rule.csv") + "QUAN;Rhs=x1,x2,x10,x11,none$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> q = RegressHarness::Matrix("LASTQNTL");
  ASSERT_EQ(q.size(), 19u * 5u);
  const int ms[] = {1, 2, 10, 11};
  for (int c = 0; c < 4; ++c) {
    const std::vector<double>& r = ref.at("rule.q." + std::to_string(ms[c]));
    for (int s = 0; s < 19; ++s)
      EXPECT_DOUBLE_EQ(q[static_cast<std::size_t>(s * 5 + c)], r[static_cast<std::size_t>(s)])
          << "m = " << ms[c] << " slot " << s;
  }
  // No valid values: the missing-value code in every entry, count 0.
  for (int s = 0; s < 19; ++s) EXPECT_EQ(q[static_cast<std::size_t>(s * 5 + 4)], -999.0);
  EXPECT_EQ(LineStarting(h, "Sample size"),
            "Sample size             1            2           10           11            0");
}

// A literal matrix of the first rows of the first columns of USJudgeRatings.
std::string JudgeMatrix(const std::string& name, int rows, int columns) {
  const auto csv = testing::ReadCsvByName("usjudge.csv");
  std::string text = "MATRIX;" + name + "=[";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "%.17g",
                    csv.at(kJudgeColumns[c])[static_cast<std::size_t>(r)]);
      text += (c == 0 ? (r == 0 ? "" : "/") : ",") + std::string(cell);
    }
  return text + "]$\r\n";
}

// The matrix form: the table of the columns, its limits, and QUAN on a matrix.
TEST(DstatMatrix, ColumnsLimitsAndQuantiles) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("descriptive/usjudge.csv") + JudgeMatrix("J", 20, 7) + "QUAN;Rhs=J$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Two passes of 5 and 2 columns, labelled J:1 ... J:7.
  const auto heads = h.LinesStarting("Percentiles");
  ASSERT_EQ(heads.size(), 2u) << h.Dump();
  EXPECT_EQ(heads[1], "Percentiles              J:6          J:7");
  const std::vector<double> q = RegressHarness::Matrix("LASTQNTL");
  ASSERT_EQ(q.size(), 19u * 7u);
  const std::vector<double>& r = ref.at("uj.q20x7");
  for (int c = 0; c < 7; ++c)
    for (int s = 0; s < 19; ++s) {
      const double want = r[static_cast<std::size_t>(c * 19 + s)];
      EXPECT_NEAR(q[static_cast<std::size_t>(s * 7 + c)], want, 1e-12 * want) << c << " " << s;
    }

  // DSTAT on the matrix: columns named J    :01 ..., the title names the matrix; column
  // labels from ;Labels=.
  h.bridge_.Clear();
  h.Run("DSTAT;Rhs=J;Labels=a,b,c$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(LineStarting(h, "Descriptive Statistics for"),
            "Descriptive Statistics for   7 variables in the columns of matrix J");
  EXPECT_FALSE(LineStarting(h, "       C|").empty()) << h.Dump();
  EXPECT_FALSE(LineStarting(h, "J    :04|").empty()) << h.Dump();
  const std::vector<double> d = RegressHarness::Matrix("LASTDSTA");
  ASSERT_EQ(d.size(), 7u * 8u);
  const auto csv = testing::ReadCsvByName("usjudge.csv");
  for (int c = 0; c < 7; ++c) {
    const std::vector<double>& x = csv.at(kJudgeColumns[c]);
    double mean = 0.0;
    for (int t = 0; t < 20; ++t) mean += x[static_cast<std::size_t>(t)] / 20.0;
    EXPECT_NEAR(d[static_cast<std::size_t>(c * 8)], mean, 1e-13 * mean);
    EXPECT_EQ(d[static_cast<std::size_t>(c * 8 + 6)], 20.0);
    EXPECT_EQ(d[static_cast<std::size_t>(c * 8 + 7)], 0.0);
  }

  const struct {
    const char* matrix;
    int code;  // 0: runs
    const char* text;
  } limits[] = {
      {"MATRIX;M=Init(3,151,1)$", 451, "DSTAT;Rhs=matrix...$ Too many columns. > 150."},
      {"MATRIX;M=Init(2,5,1)$", 451, "DSTAT;Rhs=matrix...$ Not enough obs (rows). only 1 or 2"},
      {"MATRIX;M=Init(2,151,1)$", 451, "Not enough obs (rows)"},
      {"MATRIX;M=Init(3,150,1)$", 0, ""},
  };
  for (const auto& c : limits) {
    h.bridge_.Clear();
    h.Run(std::string(c.matrix) + "\r\nDSTAT;Rhs=M$");
    if (c.code == 0) {
      EXPECT_TRUE(h.Errors().empty()) << c.matrix << h.Dump();
      EXPECT_EQ(RegressHarness::Matrix("LASTDSTA").size(), 150u * 8u);
    } else {
      EXPECT_TRUE(h.HasError(c.code, c.text)) << c.matrix << h.Dump();
    }
  }
  h.bridge_.Clear();
  h.Run(JudgeMatrix("W", 30, 12) + "QUAN;Rhs=W$");
  EXPECT_TRUE(h.HasError(451, "Exceeded maximum columns (10) in matrix for quantiles")) << h.Dump();
  h.bridge_.Clear();
  h.Run(JudgeMatrix("SM", 10, 3) + "QUAN;Rhs=SM$");
  EXPECT_TRUE(h.HasError(451, "Cannot compute quantiles with <= 10 observations")) << h.Dump();
}

// The rows of the interval tables: the lines between the heading "Variable|    Mean ..." and
// the next rule.
std::vector<std::string> IntervalRows(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  bool in = false;
  std::size_t first = 0;  // the first row of the current table
  for (const auto& l : lines) {
    if (l.rfind("Variable|    Mean      of the Mean", 0) == 0) {
      in = true;
      first = rows.size();
      continue;
    }
    if (!in || l.rfind("--------+-", 0) == 0) {
      if (in && rows.size() > first) in = false;
      continue;
    }
    rows.push_back(l);
  }
  return rows;
}

// ;Conf;CLEVEL=0.9: normal intervals; ;SEM(T): t intervals below 100 observations.
TEST(DstatIntervals, NormalAndTIntervalsMatchR) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("descriptive/airquality.csv") + "DSTAT;Rhs=Ozone,SolarR,Wind,Temp;Conf;CLEVEL=0.9$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(LineStarting(h, "Hypothesis Tests of Zero Mean and Confidence Intervals").empty());
  EXPECT_EQ(LineStarting(h, "        |   Sample"),
            "        |   Sample      Std.Error         t            90% Confidence Interval");
  auto check = [&](const std::string& shown, const std::vector<double>& r) {
    const std::vector<std::string> rows = IntervalRows(h.Lines());
    std::string line;
    for (const auto& l : rows)
      if (l.rfind(shown, 0) == 0) line = l;
    ASSERT_EQ(line.size(), 78u) << shown << h.Dump();
    const std::size_t at[] = {9, 23, 39, 52, 66};
    const std::size_t width[] = {12, 11, 8, 12, 12};
    for (int f = 0; f < 5; ++f) {
      const std::string cell = line.substr(at[f], width[f]);
      EXPECT_NEAR(std::stod(cell), r[static_cast<std::size_t>(f)], PrintedTolerance(cell))
          << line << " field " << f;
    }
  };
  const char* names[] = {"Ozone", "SolarR", "Wind", "Temp"};
  const char* shown[] = {"   OZONE|", "  SOLARR|", "    WIND|", "    TEMP|"};
  for (int i = 0; i < 4; ++i) check(shown[i], ref.at(std::string("air.conf90.") + names[i]));

  h.bridge_.Clear();
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg,hp;SEM(T)$");
  // The 32 rows of mtcars over the 153 of airquality: the rows after 32 stay in the sample,
  // mtcars's variables missing there, and the statistics use the 32 values.
  ASSERT_EQ(h.Errors().size(), 2u) << h.Dump();
  EXPECT_TRUE(h.Errors()[0].starts_with("Warning 1230:")) << h.Errors()[0];
  EXPECT_FALSE(LineStarting(h, "        |   Sample").empty()) << h.Dump();
  check("     MPG|", ref.at("mtcars.semt.mpg"));
  check("      HP|", ref.at("mtcars.semt.hp"));
}

// ;Cluster=Month: the cluster-corrected standard errors of the means in the interval table
// equal sandwich's vcovCL over the valid values of each variable.
TEST(DstatIntervals, ClusterCorrectedErrorsMatchR) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("descriptive/airquality_month.csv") +
        "DSTAT;Rhs=Ozone,SolarR,Wind,Temp;Conf;Cluster=Month$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(LineStarting(h, "Clusters|"),
            "Clusters|  Cluster corrected std. deviations:       5 clusters,       1 strata")
      << h.Dump();
  EXPECT_FALSE(LineStarting(h, "   MONTH|  Numbers of clusters and strata may vary").empty());
  const std::vector<std::string> rows = IntervalRows(h.Lines());
  ASSERT_EQ(rows.size(), 4u) << h.Dump();
  const char* names[] = {"Ozone", "SolarR", "Wind", "Temp"};
  for (int i = 0; i < 4; ++i) {
    const std::vector<double>& r = ref.at(std::string("air.clu.") + names[i]);
    const std::string& l = rows[static_cast<std::size_t>(i)];
    EXPECT_NEAR(std::stod(l.substr(23, 11)), r[1], 0.5e-5) << l;
    EXPECT_NEAR(std::stod(l.substr(52, 12)), r[3], 0.5e-5) << l;
    EXPECT_NEAR(std::stod(l.substr(66, 12)), r[4], 0.5e-5) << l;
  }
}

// ;AR1 on the NIST univariate sets: the mean, standard deviation and lag-1 autocorrelation
// against the certified values (log relative error printed for the record).
TEST(DstatNist, UnivariateSetsReachNineDigits) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  const struct {
    const char* name;
    double min_lre;
  } sets[] = {{"PiDigits", 9}, {"Lottery", 9}, {"Lew", 9},     {"Mavro", 9},  {"Michelso", 9},
              {"NumAcc1", 9},  {"NumAcc2", 9}, {"NumAcc3", 8}, {"NumAcc4", 7}};
  auto lre = [](double got, double want) {
    if (got == want) return 15.0;
    const double rel = std::fabs(got - want) / std::fabs(want);
    return std::min(15.0, -std::log10(rel));
  };
  for (const auto& s : sets) {
    RegressHarness h;
    h.Run(Read(std::string("descriptive/strd_univ/") + s.name + ".csv") + "DSTAT;Rhs=y;AR1$");
    ASSERT_TRUE(h.Errors().empty()) << s.name << h.Dump();
    const std::vector<double>& c = ref.at(std::string("nist.") + s.name);
    const std::vector<double> d = RegressHarness::Matrix("LASTDSTA");
    ASSERT_EQ(d.size(), 8u);
    const double r1 = LastAutocorrelations().at(0);
    const double l[] = {lre(d[0], c[0]), lre(d[1], c[1]), lre(r1, c[2])};
    std::printf("%-9s LRE mean %5.1f  sd %5.1f  r(1) %5.1f\n", s.name, l[0], l[1], l[2]);
    for (double v : l) EXPECT_GE(v, s.min_lre) << s.name;
    const std::string line = LineStarting(h, "        |   Autocorrelation");
    ASSERT_FALSE(line.empty()) << h.Dump();
    EXPECT_NEAR(std::stod(line.substr(28)), c[2], 0.5e-8) << line;
  }
}

// ;AR1 pairs each valid value with the previous valid one; ;Values counts signs, integers and
// distinct values.
TEST(DstatOptions, AutocorrelationWithMissingAndValueCounts) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("descriptive/airquality.csv") + "DSTAT;Rhs=Ozone,SolarR,Wind,Temp;AR1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const char* names[] = {"Ozone", "SolarR", "Wind", "Temp"};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(LastAutocorrelations().at(static_cast<std::size_t>(i)),
                ref.at(std::string("air.ar1.") + names[i])[0], 1e-13)
        << names[i];

  h.bridge_.Clear();
  h.Run("DSTAT;Rhs=Wind;Values$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& v = ref.at("air.values.Wind");
  char want1[96], want2[96];
  std::snprintf(want1, sizeof want1, "__Values|Negative%5d     Zero%4d           Positive%7d",
                static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
  std::snprintf(want2, sizeof want2, "        |Integers%5d     Real =%5d   Unique Values    %3d",
                static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]));
  EXPECT_EQ(LineStarting(h, "__Values|"), want1) << h.Dump();
  EXPECT_EQ(LineStarting(h, "        |Integers"), want2) << h.Dump();
  // At least 100 distinct values show ">100".
  h.bridge_.Clear();
  h.Run("DSTAT;Rhs=SolarR;Values$");
  EXPECT_NE(LineStarting(h, "        |Integers").find("Unique Values   >100"), std::string::npos)
      << h.Dump();
}

// Constructed terms get a caption naming their factors; ;FIX prints the mean and deviation
// with nine decimals; ;DEF shows a variable's DEFINE text under its row.
TEST(DstatOptions, CaptionsFixedDigitsAndDefinitions) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg,mpg*wt,hp/wt,wt^2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const struct {
    const char* caption;
    const char* key;
  } terms[] = {
      {"     MPG| * WT", "prod"}, {"      HP| / WT", "ratio"}, {"      WT| ^2.0", "power"}};
  const std::vector<std::string>& lines = h.Lines();
  for (const auto& t : terms) {
    const auto at = std::find(lines.begin(), lines.end(), std::string(t.caption));
    ASSERT_TRUE(at != lines.end() && at + 1 != lines.end()) << t.caption << h.Dump();
    const std::string& row = *(at + 1);
    const std::vector<double>& r = ref.at(std::string("mtcars.term.") + t.key);
    for (int f = 0; f < 4; ++f) {
      const std::string cell = row.substr(static_cast<std::size_t>(10 + 13 * f), 12);
      EXPECT_NEAR(std::stod(cell), r[static_cast<std::size_t>(f)], PrintedTolerance(cell)) << row;
    }
  }

  h.bridge_.Clear();
  h.Run("DEFINE;mpg=Miles per US gallon$\r\nDSTAT;Rhs=mpg,hp;FIX;DEF$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(LineStarting(h, "     MPG|"),
            "     MPG| 20.090625000  6.026948052         10.4         33.9       32       0");
  EXPECT_EQ(LineStarting(h, "      HP|"),
            "      HP| 0.146688D+03 68.562868489         52.0        335.0       32       0");
  EXPECT_EQ(LineStarting(h, "        > "), "        > Miles per US gallon");
}

// A table longer than a page goes on under a fresh results banner in the output file, with
// its two heading lines and the rule repeated.
TEST(DstatOptions, LongTableRepeatsItsHeadingsOnANewPage) {
  const std::string out = std::string(TBK_BINARY_DIR) + "/dstat_page_break.lis";
  std::remove(out.c_str());
  RegressHarness h;
  std::string create = "CREATE", list;
  for (int i = 1; i <= 60; ++i) {
    create += ";p" + std::to_string(i) + "=mpg+" + std::to_string(i);
    list += (i == 1 ? "p" : ",p") + std::to_string(i);
  }
  h.Run(Read("datafiles/mtcars.csv") + create + "$\r\nOPEN;OUTPUT=" + out +
        "$\r\nDSTAT;Rhs=" + list + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  recio::CloseAllUnits();
  OutputFileState.open = 0;
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::remove(out.c_str());
  const std::string heading =
      " Variable|         Mean    Deviation      Minimum      Maximum    Cases  Values";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == heading) at.push_back(i);
  ASSERT_EQ(at.size(), 2u) << lines.size();
  EXPECT_EQ(lines[at[1] + 1].substr(0, 10), " --------+");
  // The rows go on where they stopped: the last row of the first page and the first of the
  // next are consecutive variables.
  auto number = [](const std::string& l) {
    return l.size() > 9 && l.substr(0, 7) == "      P" ? std::stoi(l.substr(7, 2)) : 0;
  };
  int before = 0;
  for (std::size_t i = at[1]; i > at[0] && before == 0; --i) before = number(lines[i]);
  EXPECT_GT(before, 1);
  EXPECT_EQ(number(lines[at[1] + 2]), before + 1) << lines[at[1] + 2];
  // The window shows the headings once.
  EXPECT_EQ(h.LinesStarting(heading.substr(1)).size(), 1u);
}

// Weights written ",N" are used unscaled: the deviation divides by their sum minus 1.
TEST(DstatOptions, UnscaledWeightsMatchR) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg;Wts=carb,N$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> d = RegressHarness::Matrix("LASTDSTA");
  ASSERT_EQ(d.size(), 8u);
  const std::vector<double>& r = ref.at("mtcars.wN.mpg");
  EXPECT_NEAR(d[0], r[0], 1e-12 * r[0]);
  EXPECT_NEAR(d[1], r[1], 1e-12 * r[1]);
}

// The CSV lines on an open export file equal the expected file byte for byte.
TEST(DstatExport, CsvLinesMatchExpectedFile) {
  const std::string csv = std::string(TBK_BINARY_DIR) + "/dstat_export_test.csv";
  std::remove(csv.c_str());
  RegressHarness h;
  h.Run(Read("descriptive/airquality.csv") + "OPEN;EXPORT=" + csv +
        "$\r\nDSTAT;Rhs=Ozone,SolarR,Wind,Temp$\r\nCLOSE;EXPORT$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  std::ifstream in(csv);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream expected_in(std::string(TBK_SOURCE_DIR) +
                            "/tests/oracle/descriptive/dstat_air_export.csv");
  std::string expected((std::istreambuf_iterator<char>(expected_in)),
                       std::istreambuf_iterator<char>());
  EXPECT_EQ(text, expected);
  std::remove(csv.c_str());
}

// The correlation step keeps at most 220 variables. (A model list holds at most 200, so the
// step is called here directly with 221 variables of the data.)
TEST(DstatCorrelations, TwoHundredTwentyOneVariablesKeepTheFirst220) {
  RegressHarness h;
  std::string create = "CREATE";
  for (int i = 1; i <= 221; ++i) {
    create += ";v" + std::to_string(i) + "=mpg+" + std::to_string(i) + "*wt*wt";
    if (i % 20 == 0 || i == 221) create += "$\r\nCREATE";
  }
  create.resize(create.size() - 6);
  h.Run(Read("datafiles/mtcars.csv") + create);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  std::vector<int> vars;
  for (int i = 1; i <= 221; ++i) vars.push_back(FindVariable(EngineName("V" + std::to_string(i))));
  ASSERT_GT(vars.back(), 1);
  const std::vector<int> counts(221, 32);
  const std::vector<double> cor = ComputeCorrelations(vars, counts, 1, 1.0, 2);
  EXPECT_EQ(vars.size(), 220u);
  EXPECT_EQ(cor.size(), 220u * 220u);
  EXPECT_FALSE(LineStarting(h, "Can only compute correlations for up to 220 variables.").empty())
      << h.Dump();
  EXPECT_EQ(LineStarting(h, "Correlations computed for"),
            "Correlations computed for 221 variables.");
  // Row blocks of 8: the last row printed is V220, V221 is not.
  EXPECT_FALSE(LineStarting(h, "    V220|").empty()) << h.Dump();
  EXPECT_TRUE(LineStarting(h, "    V221|").empty());
}

// The two printers as other commands call them: the covariance printer in blocks of six
// (7 variables: blocks (1,1), (2,1), (2,2), the later ones "continued" after a blank line), a
// correlation matrix with N < 0 and the default corner label (slot 3 is SIGMA); the general
// correlation layout with its title, corner label and every column block; the correlation layout's
// blocks up to the diagonal.
TEST(DstatCorrelations, PrintersLayOutTheirBlocks) {
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv"));
  h.bridge_.Clear();
  const char* names[] = {"MPG", "CYL", "DISP", "HP", "DRAT", "WT", "QSEC", "VS", "AM"};
  std::vector<int> idx;
  for (const char* n : names) idx.push_back(-FindVariable(EngineName(n)));
  std::vector<double> a(81);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) a[static_cast<std::size_t>(9 * i + j)] = i == j ? 1.0 : 0.25;
  std::vector<int> seven(idx.begin(), idx.begin() + 7);
  std::vector<double> a7;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) a7.push_back(a[static_cast<std::size_t>(9 * i + j)]);
  PrintCovarianceMatrix(a7, -7, seven, "");
  EXPECT_GT(seven[0], 1) << "the indexes are made positive in place";
  const std::vector<std::string>& l = h.Lines();
  const std::vector<std::string> titles = h.LinesStarting("Correlation matrix");
  ASSERT_EQ(titles.size(), 3u) << h.Dump();
  EXPECT_EQ(titles[1], "Correlation matrix continued");
  EXPECT_EQ(h.LinesStarting("   Sigma|").size(), 3u);
  EXPECT_EQ(LineStarting(h, "   Sigma|"),
            "   Sigma|        MPG         CYL        DISP          HP        DRAT          WT");
  EXPECT_EQ(LineStarting(h, "     CYL|"), "     CYL|    0.25000     1.00000");
  const auto second = std::find(l.begin(), l.end(), titles[1]);
  ASSERT_TRUE(second != l.begin());
  EXPECT_EQ(*(second - 1), "");
  EXPECT_EQ(h.LinesStarting("    QSEC|").back(), "    QSEC|    1.00000");

  h.bridge_.Clear();
  std::vector<std::string> table(names, names + 9);
  table.push_back("Corner");
  std::vector<int> rows = {1, 2}, cols;
  for (int j = 1; j <= 9; ++j) cols.push_back(j);
  table.insert(table.begin(), {"R1", "R2"});  // rows 1, 2; columns 3..11; corner 12
  for (int& c : cols) c += 2;
  PrintCorrelationMatrix(a, 2, 9, rows, cols, table, "A general matrix", 1);
  EXPECT_EQ(LineStarting(h, "A general"), "A general matrix");
  const auto heads = h.LinesStarting("Corner  |");
  ASSERT_EQ(heads.size(), 2u) << h.Dump();
  EXPECT_EQ(heads[1], "Corner  |      AM");
  EXPECT_EQ(LineStarting(h, "      R1|"),
            "      R1|  1.0000   0.2500   0.2500   0.2500   0.2500   0.2500"
            "   0.2500   0.2500");

  h.bridge_.Clear();
  std::vector<int> all;
  for (int j = 1; j <= 9; ++j) all.push_back(j);
  PrintCorrelationMatrix(a, 9, 9, all, all, std::vector<std::string>(names, names + 9), "", 0);
  EXPECT_EQ(h.LinesStarting("Cor.Mat.|").size(), 3u) << h.Dump();
  EXPECT_EQ(h.LinesStarting("--------+--------").back(), "--------+--------");
  EXPECT_EQ(h.LinesStarting("      AM|").back(), "      AM| 1.00000");
}

// The script test's expected output (tests/scripts/dstat_quantiles.tbk) against R: the
// medians of the twelve columns, the correlations and the 90% interval limits.
TEST(DstatScript, ExpectedOutputMatchesR) {
  const auto ref = ReadDescriptiveReference("dstat_quantile_reference.txt");
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/scripts/dstat_quantiles.expected");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<std::string> medians, correlations;
  for (const auto& l : lines) {
    if (l.rfind("Med.", 0) == 0) medians.push_back(l);
    if (l.size() == 9 + 8 + 18 && l[8] == '|' && l.rfind("Cor.Mat.", 0) != 0)
      correlations.push_back(l);
  }
  const std::vector<std::string> intervals = IntervalRows(lines);
  ASSERT_GE(medians.size(), 3u);
  for (int c = 0; c < 12; ++c) {
    const std::string cell = medians[static_cast<std::size_t>(c / 5)].substr(
        static_cast<std::size_t>(13 + 13 * (c % 5)), 12);
    EXPECT_NEAR(std::stod(cell), ref.at(std::string("uj.q.") + kJudgeColumns[c])[9],
                PrintedTolerance(cell));
  }
  ASSERT_EQ(correlations.size(), 3u);
  const std::vector<double>& r = ref.at("uj.cor3");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const std::string& l = correlations[static_cast<std::size_t>(i)];
      EXPECT_NEAR(std::stod(l.substr(j == 0 ? 9 : 17 + 9 * (j - 1), j == 0 ? 8 : 9)),
                  r[static_cast<std::size_t>(3 * i + j)], 0.5e-5)
          << l;
    }
  ASSERT_EQ(intervals.size(), 2u + 4u);  // CONT, INTG at 95%; the four airquality columns
  const char* names[] = {"Ozone", "SolarR", "Wind", "Temp"};
  for (int i = 0; i < 4; ++i) {
    const std::string& l = intervals[static_cast<std::size_t>(2 + i)];
    const std::vector<double>& c = ref.at(std::string("air.conf90.") + names[i]);
    EXPECT_NEAR(std::stod(l.substr(52, 12)), c[3], 0.5e-5) << l;
    EXPECT_NEAR(std::stod(l.substr(66, 12)), c[4], 0.5e-5) << l;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
