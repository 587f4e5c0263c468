// DSTAT end to end: command text through the reader, the pre-scan and the routine to the
// printed table and LASTDSTA, checked against R on mtcars and airquality
// (tests/oracle/descriptive/make_dstat_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/descriptive/dstat_command.h"
#include "tests/descriptive/quantile_fixture.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadDescriptiveReference;
using testing::RegressHarness;

// Gives the READ command for a data file under tests/oracle. It ends in "$\r\n", so a test can
// append its next command directly, and it starts from TBK_SOURCE_DIR, so the working directory
// doesn't matter.
std::string Read(const std::string& relative) {
  return "READ;FILE=" + std::string(TBK_SOURCE_DIR) + "/tests/oracle/" + relative + "$\r\n";
}

// The first match wins, and a line that was not printed comes back as an empty string. Callers
// therefore test for absence with empty(), and must clear the bridge or use a label new to the
// output when an earlier run printed the same start.
std::string LineStarting(const RegressHarness& h, const std::string& start) {
  for (const auto& l : h.Lines())
    if (l.rfind(start, 0) == 0) return l;
  return {};
}

// Each printed field of the row of name against R, to the digits printed; LASTDSTA row
// against R to 1e-12 (relative), skewness and kurtosis to 1e-9 (they come from the sums of
// powers, which lose a few digits to cancellation).
void CheckRow(const RegressHarness& h, const std::string& name, const std::vector<double>& r,
              const std::vector<double>& lastdsta, int row) {
  // The table right-justifies names in eight columns before the bar, so "HP" becomes "      HP|".
  // Names must be passed in upper case, as printed.
  char label[16];
  std::snprintf(label, sizeof label, "%8s|", name.c_str());
  const std::string line = LineStarting(h, label);
  // A missing row has length 0 and stops here, before the substr calls below could throw. The 78
  // columns are the 9 of the label, four 12-wide numbers starting at 10, 23, 36 and 49, and two
  // 8-wide counts at 62 and 70.
  ASSERT_EQ(line.size(), 78u) << h.Dump();
  // These index r, which is laid out like a row of LASTDSTA. Skewness and kurtosis (2 and 3) have
  // no column in the printed table and are compared only in the matrix loop below.
  const int fields[] = {0, 1, 4, 5};  // mean, sd, minimum, maximum
  for (int f = 0; f < 4; ++f) {
    const std::string cell = line.substr(10 + 13 * f, 12);
    const double printed = std::stod(cell);
    // The tolerance is half a unit of the last decimal shown: "20.09062" has five decimals, giving
    // 0.5e-5, and a number without a point gets 0.5.
    const std::size_t dot = cell.find('.');
    const int decimals =
        dot == std::string::npos ? 0 : static_cast<int>(cell.find_last_not_of(' ') - dot);
    double tol = 0.5;
    for (int d = 0; d < decimals; ++d) tol /= 10.0;
    // The slack covers values that lie halfway between two printable ones. R's 20.090625 is
    // printed as 20.09062, a difference of 5e-6, which is the whole tolerance, so rounding in the
    // subtraction alone could fail it.
    EXPECT_NEAR(printed, r[fields[f]], tol * 1.0000001 + 1e-12) << name << " field " << f;
  }
  EXPECT_EQ(std::stoi(line.substr(62, 8)), static_cast<int>(r[6])) << line;
  EXPECT_EQ(std::stoi(line.substr(70, 8)), static_cast<int>(r[7])) << line;
  // LASTDSTA is read row by row, eight columns to a variable. The max with 1 makes the tolerance
  // absolute for small entries, so a reference of 0, such as a missing count, still has a usable
  // bound.
  for (int c = 0; c < 8; ++c)
    EXPECT_NEAR(lastdsta[static_cast<std::size_t>(row * 8 + c)], r[c],
                (c == 2 || c == 3 ? 1e-9 : 1e-12) * std::max(1.0, std::fabs(r[c])))
        << name << " column " << c;
}

TEST(Dstat, MtcarsTableMatchesR) {
  const auto ref = ReadDescriptiveReference("dstat_reference.txt");
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg,hp,wt,qsec$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(LineStarting(h, "Descriptive Statistics for   4 variables").empty()) << h.Dump();
  EXPECT_FALSE(LineStarting(h, "DSTAT results are matrix LASTDSTA in current project.").empty());
  EXPECT_FALSE(
      LineStarting(h,
                   "Variable|         Mean    Deviation      Minimum      Maximum    Cases  Values")
          .empty());
  const std::vector<double> m = RegressHarness::Matrix("LASTDSTA");
  // Four variables by eight statistics; CheckRow indexes the vector unchecked, so the size has to
  // be settled first.
  ASSERT_EQ(m.size(), 32u);
  const char* names[] = {"mpg", "hp", "wt", "qsec"};
  const char* shown[] = {"MPG", "HP", "WT", "QSEC"};
  for (int i = 0; i < 4; ++i)
    CheckRow(h, shown[i], ref.at(std::string("mtcars.") + names[i]), m, i);
  // Exact texts of the first row (the rows of R's values in the table's own forms).
  EXPECT_EQ(LineStarting(h, "     MPG|"),
            "     MPG|     20.09062     6.026948         10.4         33.9       32       0");
  // The mean of 146.6875 shows four decimals where the 20.09062 above shows five: the decimals
  // shrink as the integer part grows.
  EXPECT_EQ(LineStarting(h, "      HP|"),
            "      HP|     146.6875     68.56287         52.0        335.0       32       0");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

TEST(Dstat, AirqualityAllNormalAndMissingMatchR) {
  const auto ref = ReadDescriptiveReference("dstat_reference.txt");
  RegressHarness h;
  h.Run(Read("descriptive/airquality.csv") + "DSTAT;Rhs=Ozone,SolarR,Wind,Temp;All;Normal$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> m = RegressHarness::Matrix("LASTDSTA");
  ASSERT_EQ(m.size(), 32u);
  const char* names[] = {"Ozone", "SolarR", "Wind", "Temp"};
  const char* shown[] = {"OZONE", "SOLARR", "WIND", "TEMP"};
  // One such line is printed per variable, in the order of the list, so entry i belongs to
  // names[i]. The count is asserted before the loop indexes it.
  const std::vector<std::string> normal = h.LinesStarting("__Normal|Skew");
  ASSERT_EQ(normal.size(), 4u) << h.Dump();
  for (int i = 0; i < 4; ++i) {
    const std::vector<double>& r = ref.at(std::string("air.") + names[i]);
    CheckRow(h, shown[i], r, m, i);
    const std::string& l = normal[static_cast<std::size_t>(i)];
    ASSERT_EQ(l.size(), 78u) << l;
    // The bounds are half a unit of the last printed place: four decimals for all but the
    // chi-squared value, which has two.
    EXPECT_NEAR(std::stod(l.substr(13, 9)), r[2], 0.5e-4) << l;
    EXPECT_NEAR(std::stod(l.substr(37, 9)), r[3], 0.5e-4) << l;
    EXPECT_EQ(l.substr(48, 7), "Chisq =");
    EXPECT_NEAR(std::stod(l.substr(55, 6)), r[8], 0.5e-2) << l;
    EXPECT_NEAR(std::stod(l.substr(72, 6)), r[9], 0.5e-4) << l;
  }

  // A value within 0.01 of -888 is missing.
  h.Run("CREATE;IF(Wind>15)w888=-888.005;(ELSE)w888=Wind$\r\nDSTAT;Rhs=w888$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The first run printed no W888 row, so the first match is the new one. This DSTAT has a single
  // variable, hence row 0 of a freshly fetched LASTDSTA.
  CheckRow(h, "W888", ref.at("air.w888"), RegressHarness::Matrix("LASTDSTA"), 0);
}

TEST(Dstat, WeightedRunTitlesTheWeightAndMatchesR) {
  const auto ref = ReadDescriptiveReference("dstat_reference.txt");
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg,hp,wt,qsec;Wts=carb$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The weight's name is padded to eight characters inside the parentheses.
  EXPECT_EQ(LineStarting(h, "Descriptive Statistics for"),
            "Descriptive Statistics for   4 variables (Weighted by CARB    )");
  const std::vector<double> m = RegressHarness::Matrix("LASTDSTA");
  ASSERT_EQ(m.size(), 32u);
  const char* names[] = {"mpg", "hp", "wt", "qsec"};
  const char* shown[] = {"MPG", "HP", "WT", "QSEC"};
  for (int i = 0; i < 4; ++i)
    CheckRow(h, shown[i], ref.at(std::string("mtcars.w.") + names[i]), m, i);
}

TEST(Dstat, EdgesAndUnbuiltForms) {
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=one$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(LineStarting(h, "Descriptive Statistics").empty()) << h.Dump();

  // Total weight below 2: error 127 and EXITCODE 5.
  h.Run("SAMPLE;1-1$\r\nDSTAT;Rhs=mpg$");
  // One row with weight 1 gives a sum of 1, below the limit of 2.
  EXPECT_TRUE(h.HasError(127, "Sample sum of weights")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  // Restores the full sample, so that the commands below don't run on a single row.
  h.Run("SAMPLE;ALL$");

  const struct {
    const char* command;
    const char* named;
  } unbuilt[] = {
      {"DSTAT;Rhs=mpg;Str=cyl;Plot$", "DSTAT;Str"},
      {"MATRIX;M=[1,2/3,4/5,6]$\r\nDSTAT;Rhs=M;Plot$", "DSTAT;Plot with Rhs=matrix"},
      {"MATRIX;M=[1,2/3,4/5,6]$\r\nCORR;Rhs=M$", "CORR;Rhs=matrix"},
  };
  for (const auto& c : unbuilt) {
    // Without this, the error and the sentence left by the previous command could satisfy the
    // checks for this one.
    h.bridge_.Clear();
    h.Run(c.command);
    // The form is named on the report line; the sentence ends whole, on that line or the next.
    EXPECT_TRUE(h.HasError(890, c.named)) << c.command << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find("is not available in this version."), std::string::npos) << h.Dump();
  }
}

TEST(Dstat, FormatNumberByMagnitude) {
  // The texts are 12 wide, blanks included. Whole numbers keep one decimal while there is room
  // (3.0) and lose the point at 12345678; very small and very large values turn to a D exponent
  // with a mantissa below 1, so 0.00001 is 0.100000D-04.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.0, "         3.0"},     {12345678.0, "    12345678"}, {1.5, "         1.5"},
      {-2.25, "       -2.25"},   {20.090625, "    20.09062"},  {146.6875, "    146.6875"},
      {0.0, "         0.0"},     {1234.5678, "    1234.568"},  {123456.7, "    123456.7"},
      {0.00001, "0.100000D-04"}, {1.0e9, "0.100000D+10"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumberByMagnitude(c.value), c.text) << c.value;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

TEST(Dstat, CorrelationsMatchCompleteCaseCor) {
  const auto ref = testing::ReadDescriptiveReference("dstat_reference.txt");
  testing::RegressHarness h;
  h.Run(Read("descriptive/airquality.csv") + "CORR;Rhs=Ozone,SolarR,Wind,Temp$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(LineStarting(h, "Variable|").empty()) << "CORR prints no descriptive table";
  EXPECT_EQ(LineStarting(h, "Correlations computed for"),
            "Correlations computed for   4 variables.");
  // Listwise deletion drops a row if any of the four variables is missing: 153 - 42 = 111.
  EXPECT_EQ(LineStarting(h, "Used"), "Used    111 observations.");
  EXPECT_FALSE(LineStarting(h, "Covariances and/or Correlations Using Listwise Deletion").empty());
  EXPECT_EQ(LineStarting(h, "Missing values removed"),
            "Missing values removed     42 of    153 observations.");
  const char* shown[] = {"   OZONE|", "  SOLARR|", "    WIND|", "    TEMP|"};
  const std::vector<double>& r = ref.at("air.cor");
  for (int i = 0; i < 4; ++i) {
    const std::string l = LineStarting(h, shown[i]);
    // The label takes 9 columns, the first number 8 and the other three 9 each, so the numbers
    // start at 9, 17, 26 and 35.
    ASSERT_EQ(l.size(), 9u + 8u + 27u) << h.Dump();
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(std::stod(l.substr(j == 0 ? 9 : 17 + 9 * (j - 1), j == 0 ? 8 : 9)),
                  r[static_cast<std::size_t>(4 * i + j)], 0.5e-5)
          << l;
  }

  // ;Output=3: covariances first, then correlations.
  h.bridge_.Clear();
  h.Run("DSTAT;Rhs=Wind,Temp;Output=3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& c = ref.at("air.cov.windtemp");
  std::string temp;
  // Rows labelled TEMP also appear in the descriptive table and in the correlation matrix. Only
  // the first one after the CovMatrx corner label is the covariance row.
  bool in_cov = false;
  for (const auto& l : h.Lines()) {
    if (l.rfind("CovMatrx|", 0) == 0) in_cov = true;
    if (in_cov && l.rfind("    TEMP|", 0) == 0) {
      temp = l;
      break;
    }
  }
  // Fields of 12 over columns 9-20 and 21-32, the "|" in column 9.
  ASSERT_EQ(temp.size(), 32u) << h.Dump();
  // c holds the 2 x 2 matrix, so entries 2 and 3 are the Temp row: its covariance with Wind, then
  // its own variance.
  EXPECT_NEAR(std::stod(temp.substr(9, 11)), c[2], 0.5e-2);
  EXPECT_NEAR(std::stod(temp.substr(20, 12)), c[3], 0.5e-2);
  bool cov_first = false;
  for (const auto& l : h.Lines()) {
    if (l.rfind("CovMatrx|", 0) == 0) cov_first = true;
    // Stopping at the first correlation heading means a covariance heading printed after it would
    // not count.
    if (l.rfind("Cor.Mat.|", 0) == 0) break;
  }
  EXPECT_TRUE(cov_first) << h.Dump();
}

// A variable with two valid values takes no part in the correlations; one with more does, and
// -888 counts as missing.
TEST(Dstat, CorrelationsDropVariablesWithTwoValidValues) {
  testing::RegressHarness h;
  // In mtcars carb exceeds 5 in two rows and exceeds 3 in twelve, so "two" has two valid values
  // and "three" has twelve.
  h.Run(Read("datafiles/mtcars.csv") +
        "CREATE;IF(carb>5)two=carb;(ELSE)two=-999$\r\n"
        "CREATE;IF(carb>3)three=carb;(ELSE)three=-888$\r\nCORR;Rhs=mpg,two,hp$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The count is of the variables requested, including the one that is dropped.
  EXPECT_EQ(LineStarting(h, "Correlations computed for"),
            "Correlations computed for   3 variables.");
  EXPECT_FALSE(LineStarting(h, "See DSTAT for (dropped) variables").empty()) << h.Dump();
  EXPECT_EQ(LineStarting(h, "Cor.Mat.|"), "Cor.Mat.|     MPG       HP");
  // The drop has to come before listwise deletion: had "two" stayed in, only its two valid rows
  // would be complete.
  EXPECT_EQ(LineStarting(h, "Used"), "Used     32 observations.");
  h.bridge_.Clear();
  h.Run("CORR;Rhs=mpg,three$");
  EXPECT_EQ(LineStarting(h, "Cor.Mat.|"), "Cor.Mat.|     MPG    THREE") << h.Dump();
  // The twenty rows set to -888 are left out: 32 - 20 = 12.
  EXPECT_EQ(LineStarting(h, "Used"), "Used     12 observations.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
