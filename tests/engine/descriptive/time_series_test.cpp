// DSTAT by strata, IDENTIFY and SPECTRAL end to end, against R
// (tests/oracle/descriptive/make_time_series_oracle.R: aggregate-style stratum statistics on
// mtcars, acf/Box.test/lm/ar.burg on lh, a direct sum of the spectral formula on sunspot.year
// and lynx).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/distribution_difference.h"
#include "fsrc/descriptive/time_series_identification.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

// Runs short command scripts through the engine and compares printed lines, stored matrices, error
// codes and plot requests with reference values computed outside it. Most tests build a
// RegressHarness, load a fixture with the command text from Read, append their own commands and
// then inspect the harness. Printed rows go through Numbers and are held to their printed
// decimals, while matrices are compared almost to rounding. Matrices and scalars are read through
// static calls or globals rather than a harness object, so a test reads them before it starts
// another run. One POE test calls the C++ function directly.
const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/descriptive/time_series_reference.txt");
  return ref;
}

std::string Read(const std::string& relative) {
  return "READ;FILE=" + RegressHarness::Fixture(relative) + "$\r\n";
}

// The numbers printed after the "|" of a row.
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> v;
  // Without a bar, find returns npos and the + 1 wraps to 0, so parsing starts at the beginning of
  // the line. strtod leaves end equal to p where no number follows, which ends the loop at the
  // first text or at the end of the line.
  const char* p = line.c_str() + line.find('|') + 1;
  char* end = nullptr;
  for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
    v.push_back(x);
    p = end;
  }
  return v;
}

// ---------------------------------------------------------------- DSTAT by strata

TEST(DstatByStrata, RowsEqualRPerStratumAndFullSample) {
  for (const bool weighted : {false, true}) {
    RegressHarness h;
    h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg,hp;Str=cyl;All;Conf" +
          (weighted ? ";Wts=wt" : "") + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string prefix = weighted ? "strata.w." : "strata.";
    for (const std::string v : {"mpg", "hp"}) {
      // The flag in is decided anew at each variable heading, so only rows below this variable's
      // heading are kept. The two tables of a variable label their rows alike, and only the order
      // of collection tells them apart.
      const std::vector<std::string> rows = [&] {
        std::vector<std::string> all;
        bool in = false;
        for (const auto& l : h.Lines()) {
          if (l.rfind("Descriptive Statistics for ", 0) == 0)
            in = l.find(v == "mpg" ? "MPG" : "HP") != std::string::npos;
          if (in && (l.rfind("CYL       =", 0) == 0 || l.rfind("     Full Sample", 0) == 0))
            all.push_back(l);
        }
        return all;
      }();
      // Three cylinder groups and the full sample in two tables make 4 * 2 = 8 rows: rows[j] is
      // from the first table and rows[4 + j] from the second, for the same stratum.
      ASSERT_EQ(rows.size(), 8u) << h.Dump();
      const std::vector<std::string> keys = {"4", "6", "8", "full"};
      const std::vector<std::string> intervals = h.LinesStarting("Test=0:");
      for (std::size_t j = 0; j < 4; ++j) {
        const std::vector<double>& r = Ref().at(prefix + v + "." + keys[j]);
        // The first row holds mean, standard deviation, cases, sum of weights and missing count.
        // The second holds four numbers that the reference keeps in another order: r[6], r[7],
        // r[4], r[5].
        const std::vector<double> first = Numbers(rows[j]), second = Numbers(rows[4 + j]);
        ASSERT_EQ(first.size(), 5u) << rows[j];
        // 5e-7 is half a unit of the sixth decimal, so a correctly rounded print passes; the sum
        // of weights gets 5e-3, half a unit of the second.
        EXPECT_NEAR(first[0], r[0], 5e-7) << rows[j];
        EXPECT_NEAR(first[1], r[1], 5e-7) << rows[j];
        EXPECT_EQ(first[2], r[2]) << rows[j];
        EXPECT_NEAR(first[3], r[3], 5e-3) << rows[j];
        EXPECT_EQ(first[4], 0.0);
        ASSERT_EQ(second.size(), 4u) << rows[4 + j];
        EXPECT_NEAR(second[0], r[6], 5e-4);
        EXPECT_NEAR(second[1], r[7], 5e-4);
        EXPECT_NEAR(second[2], r[4], 5e-4) << rows[4 + j];
        EXPECT_NEAR(second[3], r[5], 5e-4) << rows[4 + j];
      }
      (void)intervals;
    }
    // The interval lines of the first block: SE and the t (n < 100) limits.
    const std::vector<std::string> intervals = h.LinesStarting("Test=0:");
    ASSERT_GE(intervals.size(), 4u);
    for (std::size_t j = 0; j < 4; ++j) {
      const std::vector<double>& r =
          Ref().at(prefix + "mpg." + std::vector<std::string>{"4", "6", "8", "full"}[j]);
      const std::string& l = intervals[j];
      // Each field is found by its label, whose length is then skipped: 10 characters for the
      // standard error and 4 for the interval. The upper limit is read after the first comma of
      // the line, so no comma may come before it.
      EXPECT_NEAR(std::stod(l.substr(l.find("SE(mean) =") + 10, 11)), r[8], 5e-6) << l;
      EXPECT_NEAR(std::stod(l.substr(l.find("CI=[") + 4, 12)), r[9], 5e-6) << l;
      EXPECT_NEAR(std::stod(l.substr(l.find(',') + 1, 12)), r[10], 5e-6) << l;
    }
  }
}

TEST(DstatByStrata, LayoutOfTheBlockAndItsWeightedHeading) {
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg;Str=cyl;Wts=wt;Values$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> lines = h.Lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind("Descriptive Statistics for MPG", 0) != 0) ++at;
  // When the heading is absent the search ends with at equal to lines.size(), and this stops the
  // test before lines[at] is read.
  ASSERT_LT(at + 6, lines.size()) << h.Dump();
  EXPECT_EQ(lines[at - 1], std::string(76, '-'));
  EXPECT_EQ(lines[at],
            "Descriptive Statistics for MPG     " + std::string(1, ' ') + std::string(37, '-'));
  EXPECT_EQ(lines[at + 1],
            "Stratification is based on CYL      (Weighting by WT       within strata)");
  EXPECT_EQ(lines[at + 3],
            "Subsample        |        Mean     Std.Dev.    Cases  Sum of wts  Missing");
  // The value counts of the 4-cylinder cars: 11 positive values, one of them an integer (30.4
  // twice, 22.8, 24.4, ... and 33.9: 9 distinct values).
  const std::vector<std::string> values = h.LinesStarting("Sample values    |");
  // One line for each of the three cylinder groups and one for the full sample. In the first, 26.0
  // is the integer, and 22.8 and 30.4 occur twice each, which leaves 11 - 2 = 9 distinct values.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0],
            "Sample values    | N-=    0 N0=    0 N+=   11 Nint=    1 Nreal=   10,  #x= 9");
}

TEST(DstatByStrata, StrataCodesAndTheirErrors) {
  struct Case {
    std::string create;  // the stratifying variable s
    std::string extra;
    int code;
    std::string text;
  };
  // Code 0 means that the command must run without errors. The first two rows enclose the
  // tolerance for an integer: 2.00005 is accepted and 2.0002 is refused. _obsno gives 32 strata of
  // one car and is accepted. am is 0 for part of the cars, which makes it a nonpositive weight.
  const std::vector<Case> cases = {
      {"st=2+0.00005*(cyl=4)+2*(cyl=8)", "", 0, ""},
      {"st=2+0.0002*(cyl=4)", "", 781, "The stratification variable must be an integer."},
      {"st=_obsno", "", 0, ""},
      {"st=1", "", 781, " Found only one stratum in sample. Use DSTAT"},
      {"st=cyl", ";Wts=am", 781, "Found nonpositive value for weighting variable."},
      {"st=cyl", ";Plot", 890, "DSTAT;Str is not available"},
      {"st=cyl", ";Quantiles", 890, "DSTAT;Quantiles with Str is not available"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("datafiles/mtcars.csv") + "CREATE;" + c.create + "$\r\nDSTAT;Rhs=mpg;Str=st" +
          c.extra + "$");
    if (c.code == 0) {
      EXPECT_TRUE(h.Errors().empty()) << c.create << "\n" << h.Dump();
    } else {
      EXPECT_TRUE(h.HasError(c.code, c.text)) << c.create << "\n" << h.Dump();
    }
  }
  // 2.00005 is stratum 2 (with the 6-cylinder cars); the 8-cylinder cars are stratum 4.
  RegressHarness h;
  h.Run(Read("datafiles/mtcars.csv") + "CREATE;st=2+0.00005*(cyl=4)+2*(cyl=8)$\r\n" +
        "DSTAT;Rhs=mpg;Str=st$");
  const std::vector<std::string> rows = h.LinesStarting("ST        =");
  ASSERT_EQ(rows.size(), 2u) << h.Dump();
  // Index 2 is the Cases column: the 11 four-cylinder cars at 2.00005 join the 7 six-cylinder cars
  // at 2, which makes 18.
  EXPECT_EQ(Numbers(rows[0])[2], 18.0);
  // One stratum per car: 32 strata tabulate; 100 strata are one too many.
  RegressHarness many;
  many.Run(Read("datafiles/mtcars.csv") + "CREATE;car=_obsno$\r\nDSTAT;Rhs=mpg;Str=car$");
  EXPECT_EQ(many.LinesStarting("CAR       =").size(), 32u) << many.Dump();
  RegressHarness hundred;
  hundred.Run("SAMPLE;1-100$\r\nCREATE;car=_obsno;x=_obsno$\r\nDSTAT;Rhs=x;Str=car$");
  EXPECT_TRUE(hundred.HasError(781, "Can only tabulate up to 99 strata")) << hundred.Dump();
}

TEST(DstatByStrata, AMissingStratifyingValueFormsTheFirstStratum) {
  RegressHarness h;
  // The first three cars get -999 in st. The other 29 still cover 4, 6 and 8, so four strata
  // result, with -999 listed ahead of the positive codes.
  h.Run(Read("datafiles/mtcars.csv") + "CREATE;st=cyl$\r\nCREATE;if(_obsno<=3)st=-999$\r\n" +
        "DSTAT;Rhs=mpg;Str=st$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> rows = h.LinesStarting("ST        =");
  ASSERT_EQ(rows.size(), 4u) << h.Dump();
  EXPECT_EQ(rows[0].substr(0, 16), "ST        = -999");
  EXPECT_EQ(Numbers(rows[0])[2], 3.0);
}

TEST(DstatByStrata, BoxPlotsDrawOneBoxPerStratum) {
  RegressHarness h;
  // g splits the 32 cars into two strata of 16: the comparison is 0 or 1, so g is 1 or 2.
  h.Run(Read("datafiles/mtcars.csv") + "CREATE;g=1+(_obsno>16)$\r\nDSTAT;Rhs=mpg;Str=g;BoxPlots$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.series, 2);
  EXPECT_EQ(r.layout, 2);
  EXPECT_EQ(r.x_name, "G");
  EXPECT_EQ(r.title, "Box and Whisker Plots");
  EXPECT_EQ(r.subtitle, "Box plots for sample strata for MPG");
  EXPECT_EQ(r.points, 16 + 5);
  // Too few values in a stratum for a box.
  RegressHarness few;
  // With 7 cars the six-cylinder stratum is the one reported. A single stratum that is too small
  // refuses the whole plot, so no request reaches the bridge.
  few.Run(Read("datafiles/mtcars.csv") + "DSTAT;Rhs=mpg;Str=cyl;BoxPlots$");
  EXPECT_TRUE(few.HasError(781, "Not enough data on MPG      for boxplot with CYL     =06"))
      << few.Dump();
  EXPECT_TRUE(few.bridge_.plots.empty());
}

// ---------------------------------------------------------------- IDENTIFY

TEST(Identify, AutocorrelationsPortmanteauAndPartialsEqualR) {
  for (const bool burg : {false, true}) {
    RegressHarness h;
    h.Run(Read("descriptive/lh.csv") + "IDENTIFY;Rhs=lh;Pds=10" + (burg ? ";Alg=B" : "") + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> m = RegressHarness::Matrix("LASTIDEN");
    // LASTIDEN holds two numbers per lag by rows: entry 2j is the autocorrelation of lag j + 1 and
    // entry 2j + 1 its partial. Ten lags make 20 entries.
    ASSERT_EQ(m.size(), 20u) << h.Dump();
    const std::vector<double>& acf = Ref().at("lh.acf");
    const std::vector<double>& pacf = Ref().at(burg ? "lh.pacf.burg" : "lh.pacf.yw");
    for (int j = 0; j < 10; ++j) {
      // In row 0 both columns hold the same number, as the partial at lag 1 is the autocorrelation
      // itself. With ;Alg=B that number is Burg's estimate pacf[0], which also takes the place of
      // acf[0] in the first column; without it, both are acf[0].
      const double r = burg && j == 0 ? pacf[0] : acf[static_cast<std::size_t>(j)];
      EXPECT_NEAR(m[static_cast<std::size_t>(2 * j)], r, 1e-12) << j;
      const double p = !burg && j == 0 ? acf[0] : pacf[static_cast<std::size_t>(j)];
      EXPECT_NEAR(m[static_cast<std::size_t>(2 * j + 1)], p, 1e-10) << j;
    }
    const std::vector<double>& q = Ref().at("lh.q");
    const std::vector<std::string> stats = h.LinesStarting("Box-Pierce Statistic =");
    ASSERT_EQ(stats.size(), 1u);
    // The label fills columns 0 to 21, so the first value starts at 22; the second statistic of
    // the line is read at 61. The line of levels has the same layout, with q[2] and q[3] belonging
    // to q[0] and q[1].
    EXPECT_NEAR(std::stod(stats[0].substr(22, 11)), q[0], 5e-5);
    EXPECT_NEAR(std::stod(stats[0].substr(61, 11)), q[1], 5e-5);
    const std::vector<std::string> levels = h.LinesStarting("Significance level   =");
    EXPECT_NEAR(std::stod(levels[0].substr(22, 11)), q[2], 5e-5);
    EXPECT_NEAR(std::stod(levels[0].substr(61, 11)), q[3], 5e-5);
    EXPECT_EQ(FindMatrix(EngineName(burg ? "ACF_PACF" : "ACF_PACF")) == 0, false);
  }
}

TEST(Identify, ChartLines) {
  RegressHarness h;
  h.Run(Read("descriptive/lh.csv") + "IDENTIFY;Rhs=lh;Pds=10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> border =
      h.LinesStarting("----+-------------------------------+-------+");
  EXPECT_EQ(border.size(), 3u);
  EXPECT_FALSE(h.LinesStarting("Lag |  Autocorrelation Function     |Box/Prc|    Partial "
                               "Autocorrelations   |")
                   .empty())
      << h.Dump();
  // r(1) = 0.576 gives a bar of nint(6.34) = 6 stars right of the axis, significant; the
  // Yule-Walker partial of lag 1 is r(1) again.
  const std::vector<std::string> lag1 = h.LinesStarting("  1 |");
  ASSERT_EQ(lag1.size(), 1u);
  EXPECT_EQ(lag1[0],
            "  1 |0.576*|           |******      | 15.90*|0.576*|            |******     |");
  // Q(j) of the chart is N times the cumulative sum of r(k)^2.
  const std::vector<double>& qj = Ref().at("lh.qj");
  for (int j = 1; j <= 10; ++j) {
    char head[8];
    // Padding the lag to three places keeps the prefix of lag 1 from matching the row of lag 10.
    // The five characters and the terminating zero fit in head.
    std::snprintf(head, sizeof head, "%3d |", j);
    const std::vector<std::string> l = h.LinesStarting(head);
    ASSERT_EQ(l.size(), 1u) << head;
    // Columns 37 to 42 hold Q(j) without the star that may follow it; the tolerance is half a unit
    // of its second decimal.
    EXPECT_NEAR(std::stod(l[0].substr(37, 6)), qj[static_cast<std::size_t>(j - 1)], 0.005);
  }
  EXPECT_EQ(ScalarTable.value[13], 10.0);
  EXPECT_EQ(ScalarTable.name[13].trimmed(), "NLAG");
}

TEST(Identify, LagCountAndRefusals) {
  struct Case {
    std::string commands;
    int code;
    std::string text;
    int lags;
  };
  // A lag count cut to 25 or N/4 is used with a warning that says so.
  const std::vector<Case> cases = {
      {"SAMPLE;1-40$\r\nIDENTIFY;Rhs=lh;Pds=40$", 1280,
       "IDENTIFY ;Pds=40: 10 lags used (at most 25 and N/4).", 10},
      {"IDENTIFY;Rhs=lh;Pds=40$", 1280, "IDENTIFY ;Pds=40: 12 lags used (at most 25 and N/4).", 12},
      {"IDENTIFY;Rhs=lh;Pds=12$", 0, "", 12},
      {"IDENTIFY;Rhs=lh$", 318, "You forgot to include ;PDS = T.", 0},
      {"CREATE;c=3$\r\nIDENTIFY;Rhs=c;Pds=5$", 500, "Variable C        has no variation.", 0},
      {"CREATE;m=lh$\r\nCREATE;if(_obsno=5)m=-999$\r\nIDENTIFY;Rhs=m;Pds=5$", 500,
       "Variable M        has missing values. Cannot compute ACF.", 0},
  };
  // The limit is the smaller of 25 and N/4: 40 observations give 10 and the full 48 give 12, so
  // ;Pds=12 passes without a warning while ;Pds=40 is cut. A lags of 0 marks a command that must
  // be refused.
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Read("descriptive/lh.csv") + c.commands);
    if (c.lags == 0) {
      EXPECT_TRUE(h.HasError(c.code, c.text)) << c.commands << "\n" << h.Dump();
      EXPECT_EQ(ScalarTable.value[14], 5.0) << c.commands;
    } else {
      // The harness lists the 1280 warning among its errors, so a cut lag count must show exactly
      // that one entry while the results still appear.
      if (c.code == 0)
        EXPECT_TRUE(h.Errors().empty()) << h.Dump();
      else
        EXPECT_TRUE(h.Errors().size() == 1 && h.HasError(c.code, c.text)) << h.Dump();
      EXPECT_EQ(RegressHarness::Matrix("LASTIDEN").size(), static_cast<std::size_t>(2 * c.lags))
          << c.commands;
    }
  }
}

// ---------------------------------------------------------------- SPECTRAL

TEST(Spectral, DensityEqualsTheDirectSumForEachWindow) {
  const std::vector<std::pair<std::string, std::string>> windows = {
      {"none", ""}, {"B", ";Window=Bartlett"}, {"T", ";Window=Tukey"}, {"P", ";Window=Parzen"}};
  for (const std::string series : {"sunspot", "lynx"})
    for (const auto& [key, option] : windows)
      for (const bool truncated : {false, true}) {
        RegressHarness h;
        const std::string file =
            series == "sunspot" ? "descriptive/sunspot_year.csv" : "descriptive/lynx.csv";
        h.Run(Read(file) + "SPECTRAL;Rhs=" + series + option + (truncated ? ";Truncate" : "") +
              "$");
        ASSERT_TRUE(h.Errors().empty()) << h.Dump();
        const std::vector<double>& ref =
            Ref().at("sdf." + series + "." + key + "." + (truncated ? "tru" : "all"));
        const std::vector<double> m = RegressHarness::Matrix("FREQ_SDF");
        // FREQ_SDF stores a frequency and its density per row, so it has twice as many entries as
        // the reference has densities.
        ASSERT_EQ(m.size(), 2 * ref.size()) << series << key;
        const auto l = ref.size();
        for (std::size_t j = 0; j < l; ++j) {
          // The l frequencies run from 0 to 0.5 in equal steps: with l = 50 the step is 1/98, and
          // j = 49 gives 49/98 = 0.5.
          EXPECT_NEAR(m[2 * j], static_cast<double>(j) / (2.0 * static_cast<double>(l - 1)), 1e-15);
          // The tolerance is relative for densities above 1 in size and absolute below, so that
          // values near zero are not held to an unreachable precision.
          EXPECT_NEAR(m[2 * j + 1], ref[j], 1e-12 * std::max(1.0, std::fabs(ref[j])))
              << series << " " << key << " " << truncated << " " << j;
        }
        ASSERT_EQ(h.bridge_.plots.size(), 1u);
        EXPECT_EQ(h.bridge_.plots[0].points, static_cast<int>(l));
      }
}

TEST(Spectral, ReportPlotAndLimits) {
  RegressHarness h;
  h.Run(Read("descriptive/lh.csv") + "CREATE;x=lh$\r\nSAMPLE;1-48$\r\nSPECTRAL;Rhs=lh$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Spectral density computed for LH").size(), 1u);
  EXPECT_EQ(h.LinesStarting("Computed for   24 lags. Window = None").size(), 1u) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Sum is not truncated").size(), 1u);
  EXPECT_EQ(h.LinesStarting("Matrix FREQ_SDF contains the results.").size(), 1u);
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.title, "Spectral Density Function for LH");
  EXPECT_EQ(r.x_name, "Freq/2pi");
  EXPECT_EQ(r.layout, 1);
  EXPECT_EQ(r.series, 1);
  EXPECT_NEAR(r.x_min, 0.0, 1e-7);
  EXPECT_NEAR(r.x_max, 0.5, 1e-7);
  // Truncation at 100 observations stops at lag 2 sqrt(100) = 20: the density then equals the
  // sum up to lag 20 exactly.
  RegressHarness noise;
  noise.Run(Read("descriptive/white_noise.csv") + "SAMPLE;1-100$\r\nSPECTRAL;Rhs=noise;Tru$");
  ASSERT_TRUE(noise.Errors().empty()) << noise.Dump();
  EXPECT_EQ(noise.LinesStarting("Sum is truncated").size(), 1u);
  // Still 50 rows of two entries, half the sample size: truncation shortens the sum behind each
  // density and not the list of frequencies.
  EXPECT_EQ(RegressHarness::Matrix("FREQ_SDF").size(), 100u);
  // White noise: a spectrum near 1 / (2 pi).
  RegressHarness all;
  all.Run(Read("descriptive/white_noise.csv") + "SPECTRAL;Rhs=noise$");
  const std::vector<double> m = RegressHarness::Matrix("FREQ_SDF");
  double mean = 0.0;
  // Odd entries are the densities; dividing each by the number of rows makes the sum their mean.
  for (std::size_t j = 1; j < m.size(); j += 2) mean += m[j] / (m.size() / 2.0);
  EXPECT_NEAR(mean, Ref().at("sdf.noise.mean")[0], 1e-12);
  EXPECT_NEAR(mean, 1.0 / (2.0 * std::numbers::pi), 0.01);
  // The Parzen weights meet at u = 0.5.
  EXPECT_NEAR(LagWindowWeight(4, 50, 101), 0.25, 1e-15);
  // The first argument 4 selects Parzen, and 101 gives the divisor 100, so lag 51 has u = 0.51 and
  // the outer branch 2(1 - u)^3 = 0.2353. At lag 50 both branches give 0.25: 1 - 6/4 + 6/8 and
  // 2/8.
  EXPECT_NEAR(LagWindowWeight(4, 51, 101), 2.0 * std::pow(1.0 - 51.0 / 100.0, 3), 1e-15);
}

TEST(Spectral, SampleSizeLimits) {
  for (const auto& [n, ok] : std::vector<std::pair<int, bool>>{{2000, true}, {2001, false}}) {
    RegressHarness h(900 * 3000);
    h.Run("SAMPLE;1-" + std::to_string(n) + "$\r\nCREATE;x=Rnn(0,1)$\r\nSPECTRAL;Rhs=x$");
    if (ok)
      EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    else
      EXPECT_TRUE(h.HasError(501, "Sample size too large (> 2000) for spectrum")) << h.Dump();
  }
  RegressHarness small;
  small.Run("SAMPLE;1-3$\r\nCREATE;x=_obsno$\r\nSPECTRAL;Rhs=x$");
  EXPECT_TRUE(small.HasError(501, "Sample size too small")) << small.Dump();
}

// ---------------------------------------------------------------- POE

TEST(PoeTest, SharesOfNonPositiveDifferencesEqualR) {
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  testing::ReadCsvColumns(RegressHarness::Fixture("descriptive/poe_samples.csv"), names, cols);
  ASSERT_EQ(cols.size(), 2u);
  // Only the first 300 values of the second column are used, so the samples differ in size and the
  // 120,000 differences are 400 * 300. The paired call needs equal sizes and therefore cuts u to
  // 300 as well.
  const std::vector<double> u = cols[0], v(cols[1].begin(), cols[1].begin() + 300);
  // 120,000 differences: more than the fixed buffer of the old layout held.
  EXPECT_DOUBLE_EQ(TestDifferenceOfDistributions(u, v, false, false), Ref().at("poe.large")[0]);
  EXPECT_DOUBLE_EQ(TestDifferenceOfDistributions(std::span(u).first(300), v, true, false),
                   Ref().at("poe.paired")[0]);
  const std::vector<double> low = {1, 2, 3, 4}, high = {5, 6, 7, 8};
  // Each of the 16 differences between 5..8 and 1..4 is positive, so none counts; with the
  // arguments swapped all of them do.
  EXPECT_EQ(TestDifferenceOfDistributions(high, low, false, false), 0.0);
  EXPECT_EQ(TestDifferenceOfDistributions(low, high, false, false), 1.0);
  // Nine differences or fewer than eleven: 0 and nothing written.
  EXPECT_EQ(TestDifferenceOfDistributions({low.data(), 3}, {high.data(), 3}, false, false), 0.0);
}

TEST(PoeTest, ThroughCalc) {
  RegressHarness h;
  // xa has 12 values in two rows and xb has 8, so p rests on 96 differences. 2 values of xa lie
  // below 2.5, 3 below 3.5, and so on up to 9 below 9.5: the sum 44 over 96 is the printed
  // 0.458333. For q, 12 of the 144 differences are zero, so its value shows how ties count.
  h.Run(
      "MATRIX;xa=[1,2,3,4,5,6/7,8,9,10,11,12];xb=[2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5]$\r\n"
      "CALC;LIST;p=Poe(xa,xb);q=Poe(xa,xa)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("P"), Ref().at("poe.full")[0]);
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("Q"), Ref().at("poe.same")[0]);
  EXPECT_EQ(
      h.LinesStarting("Alpha for Poe et al. test of difference f1(x1)-f2(x2)=0.458333").size(), 1u)
      << h.Dump();
  EXPECT_EQ(h.LinesStarting("Test is based on full convolution of x1 and x2.").size(), 2u);
  // Without LIST nothing is written; paired samples of two sizes are refused.
  RegressHarness quiet;
  // The third argument 1 in the second CALC asks for pairs, which samples of 12 and 8 values
  // cannot form.
  quiet.Run(
      "MATRIX;xa=[1,2,3,4,5,6/7,8,9,10,11,12];xb=[2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5]$\r\n"
      "CALC;p=Poe(xa,xb)$\r\nCALC;z=Poe(xa,xb,1)$");
  EXPECT_TRUE(quiet.LinesStarting("Alpha for Poe").empty());
  EXPECT_TRUE(quiet.HasError(751, "paired samples must have the same size")) << quiet.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
