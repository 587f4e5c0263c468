// MEANS, FREQ, CROSSTAB and QREG end to end: command text through the reader, the pre-scan
// and the routine to the printed tables and the stored results, checked against R's
// aggregate, table, chisq.test, fisher.test and quantreg's rq
// (tests/oracle/descriptive/make_descriptive_oracle.R, make_quantile_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "tests/descriptive/quantile_fixture.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::ReadDescriptiveReference;
using testing::RegressHarness;
using testing::Relative;

// Runs descriptive commands as text through a RegressHarness and compares what they print and
// store with reference values read from files. The small readers at the top of the tests build the
// READ command that comes before the command under test. Printed tables are checked by searching
// the harness's lines or cutting fixed columns out of them, stored results through Matrix and
// Scalar. Those two are called on the class and not on one harness, so they must be read before
// another run replaces the results. Failures are checked by error number and text.
std::string Fixture(const std::string& name) {
  return std::string(TBK_SOURCE_DIR) + "/tests/oracle/descriptive/" + name;
}

// The text ends in a line break, so a test can append its next command directly.
std::string MtcarsRead() {
  return "READ;FILE=" + std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles/mtcars.csv$\r\n";
}

// The line of the table that starts with (or holds) label.
std::string LineWith(const RegressHarness& h, const std::string& text) {
  // Returns the first line holding the text at any position, or an empty string. Callers that cut
  // columns out need a match, since substr(27, 6) on an empty string throws.
  for (const auto& l : h.Lines())
    if (l.find(text) != std::string::npos) return l;
  return {};
}

TEST(Means, OneWayAndTwoWayMatchAggregate) {
  const auto ref = ReadDescriptiveReference("descriptive_reference.txt");
  RegressHarness h;
  h.Run(MtcarsRead() + "MEANS;Rhs=mpg;Str=cyl$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int cyl[] = {4, 6, 8};
  for (int i = 0; i < 3; ++i) {
    char label[16];
    // The code is padded to two digits, so 4 cylinders are looked up as "[04] CYL".
    std::snprintf(label, sizeof label, "[%02d] CYL", cyl[i]);
    const std::string line = LineWith(h, label);
    ASSERT_FALSE(line.empty()) << h.Dump();
    // The count sits in columns 27 to 32 and the mean in 36 to 46, counted from 0. The mean is
    // compared within 5e-5, half a unit of the fourth decimal, because it is read back from
    // printed text.
    EXPECT_EQ(std::stoi(line.substr(27, 6)), ref.at("means.cyl.n")[i]);
    EXPECT_NEAR(std::stod(line.substr(36, 11)), ref.at("means.cyl.mean")[i], 5e-5);
  }
  const std::string total = LineWith(h, "          MPG             |");
  EXPECT_EQ(std::stoi(total.substr(27, 6)), 32);
  EXPECT_NEAR(std::stod(total.substr(36, 11)), ref.at("means.total")[1], 5e-5);

  RegressHarness h2;
  h2.Run(MtcarsRead() + "MEANS;Rhs=mpg;Str=cyl;Group=gear$");
  ASSERT_TRUE(h2.Errors().empty()) << h2.Dump();
  EXPECT_TRUE(h2.Has("Means of MPG      by CYL      and GEAR")) << h2.Dump();
  // Rows in order: cyl 4 gear 3..5, subtotal, cyl 6 ..., the empty cell shows (none).
  std::vector<std::string> rows;
  // Data rows are recognised by bars at columns 26 and 42, and the heading is dropped by its
  // "Obs". Three cylinder groups of three gears and a subtotal, plus the overall row, make 3 * 4 +
  // 1 = 13.
  for (const auto& l : h2.Lines())
    if (l.size() >= 63 && l[26] == '|' && l[42] == '|' && l.find("Obs") == std::string::npos)
      rows.push_back(l);
  ASSERT_EQ(rows.size(), 13u) << h2.Dump();
  std::size_t r = 0;
  for (int c : cyl) {
    for (int g = 3; g <= 5; ++g) {
      char key[32];
      std::snprintf(key, sizeof key, "means.cyl%d.gear%d", c, g);
      const auto& cell = ref.at(key);
      const std::string& line = rows[r++];
      EXPECT_EQ(std::stoi(line.substr(43, 6)), cell[0]) << line;
      // An empty cell needs its own branch because std::stod would throw on "(none)".
      if (cell[0] == 0) {
        EXPECT_EQ(line.substr(52, 11), "     (none)") << line;
      } else {
        EXPECT_NEAR(std::stod(line.substr(52, 11)), cell[1], 5e-5) << line;
      }
    }
    // Without this step the next cylinder group would be compared one row too early.
    ++r;  // the subtotal
  }
  // Row 3 follows the three gear rows of the 4-cylinder group, so it must repeat that group's
  // one-way count and mean. Row 12 is the last one and covers the 32 cars.
  EXPECT_EQ(rows[3].substr(27, 8), "Subtotal");
  EXPECT_EQ(std::stoi(rows[3].substr(43, 6)), 11);
  EXPECT_NEAR(std::stod(rows[3].substr(52, 11)), ref.at("means.cyl.mean")[0], 5e-5);
  EXPECT_EQ(std::stoi(rows[12].substr(43, 6)), 32);
  EXPECT_EQ(rows[12].substr(10, 3), "MPG");
}

TEST(Means, MeanCellsAndFailures) {
  // Integer means print as integers, others by magnitude.
  struct Case {
    const char* command;
    const char* text;
  };
  // The codes 100 and -1 lie just outside the accepted 0 to 99. Two labels are too few for the
  // three cylinder values, and -999 is the missing code, so m has no valid value at all.
  const Case cases[] = {
      {"CREATE;c=100$\r\nMEANS;Rhs=mpg;Str=c$", ";Str variable is not an integer from 0-99"},
      {"CREATE;c=-1$\r\nMEANS;Rhs=mpg;Str=cyl;Group=c$",
       ";Group variable provided is not an integer from 0-99"},
      {"MEANS;Rhs=mpg;Str=cyl;Group=nosuch$", "Unable to identify variable in ;Group=variable"},
      {"MEANS;Rhs=mpg;Str=cyl;Labels=four,six$",
       "Expected labels list for ;Str and ;Group not found"},
      {"CREATE;m=-999$\r\nMEANS;Rhs=m;Str=cyl$", "No valid data found for RHS variable"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(MtcarsRead() + c.command);
    EXPECT_TRUE(h.HasError(781, c.text)) << c.command << "\n" << h.Dump();
    // A refused command must stop before its table heading, not just add an error to the output.
    EXPECT_FALSE(h.Has("Means of")) << c.command;
  }
  RegressHarness h;
  // The label replaces the bracketed code and is printed in upper case, so v shows as V.
  h.Run(MtcarsRead() + "MEANS;Rhs=am;Str=vs;Labels=v,s$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(LineWith(h, "          V               |").empty()) << h.Dump();
}

TEST(Frequencies, CarbMatchesTableAndExports) {
  const auto ref = ReadDescriptiveReference("descriptive_reference.txt");
  const std::string csv = std::string(TBK_BINARY_DIR) + "/freq_export_test.csv";
  // A file left by an earlier run is removed first, so that it can't satisfy the comparison below.
  std::remove(csv.c_str());
  RegressHarness h;
  // The first FREQ prints bare values and the second prints labels and exports. The file is read
  // only after CLOSE has run.
  h.Run(MtcarsRead() + "FREQ;Rhs=carb$\r\nOPEN;EXPORT=" + csv +
        "$\r\nFREQ;Rhs=carb;Labels:1=one,2=two;Export$\r\nCLOSE;EXPORT$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> m = RegressHarness::Matrix("LASTFREQ");
  ASSERT_EQ(m.size(), 18u);
  // LASTFREQ is stored row by row as value, count and proportion: six distinct carb values give 6
  // * 3 = 18 numbers, and value i starts at 3 * i.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m[3 * i], ref.at("freq.carb.value")[i]);
    EXPECT_EQ(m[3 * i + 1], ref.at("freq.carb.count")[i]);
    EXPECT_NEAR(m[3 * i + 2], ref.at("freq.carb.prop")[i], 1e-15);
  }
  // The proportions are 10 / 32 = 0.3125 and, for the labelled row, 7 / 32 = 0.21875, printed as
  // 0.2188.
  EXPECT_TRUE(h.Has("CARB    =   2       10      0.3125")) << h.Dump();
  EXPECT_TRUE(h.Has(std::string(51, '-'))) << h.Dump();
  EXPECT_TRUE(h.Has("CARB    =   1    ONE                7      0.2188")) << h.Dump();
  std::ifstream in(csv);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream expected_in(Fixture("freq_carb_export.csv"));
  std::string expected((std::istreambuf_iterator<char>(expected_in)),
                       std::istreambuf_iterator<char>());
  EXPECT_EQ(text, expected);
  std::remove(csv.c_str());
}

TEST(Frequencies, MissingRowAndFailures) {
  RegressHarness h;
  // One car has carb 8. Recoded to -999 it keeps a row of its own, and its share is still taken of
  // the 32 cars: 1 / 32 = 0.03125, printed as 0.0312.
  h.Run(MtcarsRead() + "CREATE;c=carb$\r\nCREATE;if(carb=8)c=-999$\r\nFREQ;Rhs=c;Labels:1=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("C       =-999    Missing            1      0.0312")) << h.Dump();
  struct Case {
    const char* command;
    const char* text;
  };
  // The triggers are a weight with decimals, an export with no file opened before it, and a label
  // entry without its equals sign.
  const Case cases[] = {
      {"CREATE;c=wt$\r\nFREQ;Rhs=c$", "Data for frequency counts must be integers."},
      {"FREQ;Rhs=carb;Export$", "No export (csv) file is open. Unable to export results."},
      {"FREQ;Rhs=carb;Labels:1one$", "Problem with labels. Use ;Labels:0=name,1=name..."},
  };
  for (const Case& c : cases) {
    RegressHarness g;
    g.Run(MtcarsRead() + c.command);
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(g.Errors().empty()) << c.command << g.Dump();
    } else {
      EXPECT_TRUE(g.HasError(751, c.text)) << c.command << "\n" << g.Dump();
    }
  }
}

TEST(Frequencies, HundredValuesAreAcceptedAndTheNextStops) {
  std::string data = "READ;NOBS=101;NVAR=1;NAMES=v$\r\n";
  // The values 0 to 100 are 101 distinct ones. SAMPLE;1-100 leaves 0 to 99, exactly the limit,
  // while the run without it is one over.
  for (int i = 0; i < 101; ++i) data += std::to_string(i) + "\r\n";
  RegressHarness h;
  h.Run(data + "SAMPLE;1-100$\r\nFREQ;Rhs=v$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  RegressHarness g;
  g.Run(data + "FREQ;Rhs=v$");
  EXPECT_TRUE(g.HasError(751, "Frequency tables are limited to 100 rows (values).")) << g.Dump();
}

std::string InfertRead() {
  return "READ;FILE=" + Fixture("infert.csv") + "$\r\n";
}

TEST(Crosstab, InfertMatchesChisqTest) {
  const auto ref = ReadDescriptiveReference("descriptive_reference.txt");
  RegressHarness h;
  h.Run(InfertRead() + "CROSSTAB;Lhs=educ;Rhs=spont;Test$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> x = RegressHarness::Matrix("XTAB");
  ASSERT_EQ(x.size(), 16u);
  const auto& counts = ref.at("xtab.counts");
  // XTAB carries a row and a column of totals, so it is 4 by 4 while the reference is 3 by 3. Cell
  // (1, 2) is x[6] here and counts[5] there, and x[15] is the grand total.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(x[4 * i + j], counts[3 * i + j]);
  EXPECT_EQ(x[15], 248.0);
  EXPECT_NEAR(RegressHarness::Scalar("CSQRD"), ref.at("xtab.chi2")[0], 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("GSQRD"), ref.at("xtab.g2")[0], 1e-10);
  // Three by three categories give (3 - 1) * (3 - 1) = 4 degrees of freedom.
  EXPECT_EQ(RegressHarness::Scalar("DEGFRDM"), 4.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_TRUE(h.Has("| Chi-squared[   4] =    3.62606  P value =       0.4589717")) << h.Dump();
  EXPECT_TRUE(h.Has("| G-squared  [   4] =    4.23119  P value =       0.3756206")) << h.Dump();
  EXPECT_TRUE(h.Has("|       1|       71       33       16  |   120  |")) << h.Dump();
}

TEST(Crosstab, DerivedTablesPrintAndStoreOnRequest) {
  const auto ref = ReadDescriptiveReference("descriptive_reference.txt");
  RegressHarness h;
  // Printing and storing are asked for separately. R and C are printed but leave RTAB and CTAB
  // empty, while P and E are stored, and the predicted frequencies are not printed.
  h.Run(InfertRead() + "CROSSTAB;Lhs=educ;Rhs=spont;Output=RC;Store=PE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Sample row proportions")) << h.Dump();
  EXPECT_TRUE(h.Has("Sample column proportions")) << h.Dump();
  EXPECT_FALSE(h.Has("Predicted sample frequencies")) << h.Dump();
  EXPECT_TRUE(RegressHarness::Matrix("RTAB").empty());
  EXPECT_TRUE(RegressHarness::Matrix("CTAB").empty());
  const std::vector<double> p = RegressHarness::Matrix("PTAB");
  const std::vector<double> e = RegressHarness::Matrix("ETAB");
  ASSERT_EQ(p.size(), 16u);
  ASSERT_EQ(e.size(), 16u);
  const auto& expected = ref.at("xtab.expected");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // PTAB holds expected counts rounded to whole numbers, and ETAB divides those rounded counts
      // by the 248 observations. An expected 4.6 would be stored as 5 and then as 5 / 248, not 4.6
      // / 248.
      EXPECT_EQ(p[4 * i + j], std::trunc(expected[3 * i + j] + 0.5));
      EXPECT_DOUBLE_EQ(e[4 * i + j], p[4 * i + j] / 248.0);
    }
}

TEST(Crosstab, FisherOnTwoByTwoMatrices) {
  const auto ref = ReadDescriptiveReference("descriptive_reference.txt");
  RegressHarness h;
  // A comma separates columns and a slash separates rows, so A is 2 by 2 and C is 2 by 3. Asking
  // for the exact test on C gives a message about 2x2 tables and no error.
  h.Run(
      "MATRIX;A=[12,5/3,9]$\r\nCROSSTAB;Lhs=A;Exact$\r\nMATRIX;C=[1,2,3/4,5,6]$\r\n"
      "CROSSTAB;Lhs=C;Exact$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto& f = ref.at("fisher.12.5.3.9");
  char line[80];
  std::snprintf(line, sizeof line, "|                                 P value = %15.7f", f[0]);
  EXPECT_TRUE(h.Has(line)) << h.Dump();
  // The one-tail value expected here is simply half of the two-sided one.
  std::snprintf(line, sizeof line, "|                       One tail  P value = %15.7f", f[0] / 2);
  EXPECT_TRUE(h.Has(line)) << h.Dump();
  std::snprintf(line, sizeof line, "|                       Table Probability = %15.7f", f[1]);
  EXPECT_TRUE(h.Has(line)) << h.Dump();
  EXPECT_TRUE(h.Has("| Fisher Exact Test is used for 2x2 tables.")) << h.Dump();
}

TEST(Crosstab, SixColumnsUseTheResultDisplayAndZeroFails) {
  RegressHarness h;
  h.Run(MtcarsRead() + "CROSSTAB;Lhs=am;Rhs=carb;Test$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The wide table is not printed in the text output, and neither is the test box, yet the
  // statistics and XTAB are still stored.
  EXPECT_FALSE(h.Has("| Independence tests")) << h.Dump();
  EXPECT_FALSE(h.Has("+--------+")) << h.Dump();
  EXPECT_TRUE(h.Has("Matrix CROSSTAB is displayed in project window.")) << h.Dump();
  EXPECT_GT(RegressHarness::Scalar("CSQRD"), 0.0);
  // Columns run over the whole range 1 to 8, so codes that no car has, such as 5 and 7, keep a
  // column. With totals that makes 3 rows by 9 columns.
  EXPECT_EQ(RegressHarness::Matrix("XTAB").size(), 3u * 9u);  // am 0, 1; carb 1..8; totals

  RegressHarness g;
  g.Run(MtcarsRead() + "CREATE;z=0$\r\nCROSSTAB;Lhs=z;Rhs=am$");
  EXPECT_TRUE(g.HasError(316, "Crosstab: One of the variables")) << g.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
}

std::string EngelRead() {
  return "READ;FILE=" + Fixture("engel.csv") + "$\r\n";
}

TEST(QuantileRegression, EngelMatchesRqAndTheCovarianceFormulas) {
  const auto ref = ReadDescriptiveReference("quantile_reference.txt");
  // The quantile stays a string because it forms both the command text and the reference key, as
  // in "rq.0.25.b".
  for (const char* t : {"0.25", "0.5", "0.9"}) {
    RegressHarness h;
    h.Run(EngelRead() + "QREG;Lhs=foodexp;Rhs=one,income;Quantile=" + t + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(std::string("rq.") + t + ".b"), Relative(1e-8),
                "B");
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(std::string("rq.") + t + ".kernel"),
                Relative(1e-8), "kernel");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(std::string("rq.") + t + ".F")[0], 1e-7);
    EXPECT_EQ(RegressHarness::Scalar("THETA"), std::stod(t));
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_TRUE(h.Has("Asymptotic cov. matrix based on  kernel estimator.")) << h.Dump();
    RegressHarness p;
    // With Nbt=1 the covariance is compared with the Powell formula instead of the kernel one.
    // This run replaces VARB, so the kernel checks have to come first.
    p.Run(EngelRead() + "QREG;Lhs=foodexp;Rhs=one,income;Nbt=1;Quantile=" + t + "$");
    ASSERT_TRUE(p.Errors().empty()) << p.Dump();
    ExpectClose(RegressHarness::Matrix("VARB"), ref.at(std::string("rq.") + t + ".powell"),
                Relative(1e-8), "powell");
  }
}

TEST(QuantileRegression, ListSummaryBootstrapAndLimits) {
  const auto ref = ReadDescriptiveReference("quantile_reference.txt");
  RegressHarness h;
  h.Run(EngelRead() + "QREG;Lhs=foodexp;Rhs=one,income;Quantile=.25,.5,.9$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Quantile Regression Coefficients Summary")) << h.Dump();
  EXPECT_TRUE(h.Has("Variable  b(0.25)  b(0.50)  b(0.90)")) << h.Dump();
  EXPECT_TRUE(h.Has(" INCOME     0.474    0.560    0.686")) << h.Dump();
  // With a list of quantiles, B is left holding the last one fitted, here 0.9.
  ExpectClose(RegressHarness::Matrix("B"), ref.at("rq.0.9.b"), Relative(1e-8), "last B");

  // The bootstrap: the same draws after the same reset, so the same output twice.
  std::vector<std::string> runs[2];
  for (auto& lines : runs) {
    RegressHarness b;
    b.Run(EngelRead() + "QREG;Lhs=foodexp;Rhs=one,income;Nbt=50$");
    ASSERT_TRUE(b.Errors().empty()) << b.Dump();
    EXPECT_TRUE(b.Has("| Asymptotic cov. matrix based on 50 bootstrap reps. |") ||
                b.Has("Asymptotic cov. matrix based on 50 bootstrap reps."))
        << b.Dump();
    lines = b.Lines();
  }
  // Whole outputs are compared, so a difference in any printed line fails, not only one in the
  // standard errors.
  EXPECT_EQ(runs[0], runs[1]);

  RegressHarness w;
  w.Run(EngelRead() + "QREG;Lhs=foodexp;Rhs=one,income;Quantile=.01,.5,.99$");
  int warnings = 0;
  // The quantiles .01 and .99 each raise warning 1290 and are replaced by 0.50, which is why the
  // summary then heads three columns b(0.50).
  for (const auto& e : w.Errors())
    if (e.find("1290") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 2) << w.Dump();
  EXPECT_TRUE(w.Has("Variable  b(0.50)  b(0.50)  b(0.50)")) << w.Dump();
}

TEST(QuantileRegression, TooManyObservationsIsRefused) {
  RegressHarness h;
  std::vector<std::string> names = {"Y", "X"};
  // One row more than the 100,000 allowed. The columns are loaded directly, without a data file.
  std::vector<std::vector<double>> cols(2, std::vector<double>(100001));
  for (int i = 0; i < 100001; ++i) {
    cols[0][i] = i % 7;
    cols[1][i] = i % 5;
  }
  testing::LoadColumns(names, cols);
  h.Run("QREG;Lhs=y;Rhs=one,x$");
  EXPECT_TRUE(h.HasError(821, "Quantile Regression needs n <= 100,000.")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
}

TEST(Descriptive, UnbuiltOptionsAnswer890) {
  RegressHarness h;
  h.Run(EngelRead() + "QREG;Lhs=foodexp;Rhs=one,income;Wts=income$");
  EXPECT_TRUE(h.HasError(890, "QREG;Wts is not available")) << h.Dump();
  RegressHarness g;
  // Both commands go in one run, so this also shows that the refusal of MEANS does not keep FREQ
  // from being reached.
  g.Run(MtcarsRead() + "MEANS;Rhs=mpg;Str=cyl;Plot$\r\nFREQ;Rhs=carb;Plot$");
  EXPECT_TRUE(g.HasError(890, "MEANS;Plot is not available")) << g.Dump();
  EXPECT_TRUE(g.HasError(890, "FREQ;Plot is not available")) << g.Dump();
  EXPECT_FALSE(g.Has("Means of")) << g.Dump();
  // The pre-scan's weighted column moments pass over MEANS's own lists without reading outside
  // the observation (a bounds fault under the checked build before).
  RegressHarness w;
  w.Run(MtcarsRead() + "MEANS;Rhs=mpg;Str=cyl;Wts=wt$");
  EXPECT_TRUE(w.HasError(890, "MEANS;Wts is not available")) << w.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
