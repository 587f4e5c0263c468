// HISTOGRAM end to end: command text through the reader, the pre-scan and the routine to the
// plot request the runner receives and the listing it writes. Boundaries, counts, box
// statistics and the normal curve are checked against R
// (tests/oracle/plotdata/make_histogram_oracle.R).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/estimation/results/plot_senders.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::Relative;

class HistogramCommand : public ::testing::Test {
 protected:
  const std::vector<CPlotRequest>& Plots() const { return h_.bridge_.plots; }
  bool HasError(int code, const std::string& text) const {
    char head[32];
    std::snprintf(head, sizeof head, "%5d: ", code);
    for (const auto& e : h_.Errors())
      if (e.find(std::string(head) + text) != std::string::npos) return true;
    return false;
  }
  void Read(const std::string& file) {
    h_.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/" + file) + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  // x = the given values, w their weights, g their groups.
  void Load(const std::vector<double>& x, std::vector<double> w = {}, std::vector<double> g = {}) {
    if (w.empty()) w.assign(x.size(), 1.0);
    if (g.empty()) g.assign(x.size(), 1.0);
    testing::LoadColumns({"X", "W", "G"}, {x, w, g});
  }
  std::vector<double> Counts(const CPlotRequest& r) const {
    return std::vector<double>(r.values.begin(), r.values.end());
  }
  std::string Output() const { return h_.Dump(); }

  RegressHarness h_;
};

// The interval rules against R's hist() over the same boundaries: the counts, the values
// below and above, and the listing's limits.
TEST_F(HistogramCommand, IntervalCountsEqualR) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/histogram_reference.txt");
  struct Case {
    std::string key, command;
  } cases[] = {
      {"eruptions.default", "HISTOGRAM;Rhs=erupt;List$"},
      {"eruptions.int12", "HISTOGRAM;Rhs=erupt;Int=12;List$"},
      {"eruptions.limits", "HISTOGRAM;Rhs=erupt;Limits=2,5;List$"},
      {"eruptions.limits_int8", "HISTOGRAM;Rhs=erupt;Limits=2,5;Int=8;List$"},
      {"eruptions.width", "HISTOGRAM;Rhs=erupt;Width=0.25;List$"},
      {"eruptions.list", "HISTOGRAM;Rhs=erupt;Limits=2,2.5,3,4;List$"},
      {"eruptions.grid", "HISTOGRAM;Rhs=erupt;Limits=1(0.5)5;List$"},
      {"eruptions.bin", "HISTOGRAM;Rhs=erupt;Bin=0.2;List$"},
      {"precip.default", "HISTOGRAM;Rhs=precip;List$"},
      {"precip.int10", "HISTOGRAM;Rhs=precip;Int=10;List$"},
      {"precip.width", "HISTOGRAM;Rhs=precip;Width=5;List$"},
  };
  Read("histogram_faithful.csv");
  for (const Case& c : cases) {
    // precip (70 rows) is read over faithful (272): its rows beyond 70 are missing values.
    if (c.key == "precip.default")
      h_.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/histogram_precip.csv") +
             "$\r\nSAMPLE;1-70$");
    const std::size_t before = Plots().size();
    const std::size_t errors = h_.Errors().size();
    h_.Run(c.command);
    ASSERT_EQ(h_.Errors().size(), errors) << c.command << "\n" << h_.Dump();
    ASSERT_EQ(Plots().size(), before + 1) << c.command;
    const CPlotRequest& r = Plots().back();
    const std::vector<double>& want = ref.at(c.key + ".counts");
    EXPECT_EQ(r.layout, 0) << c.command;
    EXPECT_EQ(Counts(r), want) << c.command;
    const std::vector<double>& b = ref.at(c.key + ".b");
    char line[160];
    std::snprintf(line, sizeof line, "Too low:%6d, Too high:%6d",
                  static_cast<int>(ref.at(c.key + ".low")[0]),
                  static_cast<int>(ref.at(c.key + ".high")[0]));
    EXPECT_NE(Output().find(line), std::string::npos) << c.command;
    // The last bin's line of the listing: its limits (F13.3, F14.3).
    const std::size_t nb = want.size();
    std::snprintf(line, sizeof line, "%3d%13.3f", static_cast<int>(nb) - 1, b[nb - 1]);
    EXPECT_NE(Output().find(line), std::string::npos) << c.command << " " << line;
  }
}

TEST_F(HistogramCommand, WholeNumbersCountedAsTable) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/histogram_reference.txt");
  Read("histogram_mtcars.csv");
  for (const std::string v : {"carb", "gear"}) {
    h_.Run("HISTOGRAM;Rhs=" + v + "$");
    ASSERT_FALSE(Plots().empty()) << h_.Dump();
    const CPlotRequest& r = Plots().back();
    EXPECT_EQ(r.layout, 1) << v;
    EXPECT_EQ(r.series, static_cast<int>(ref.at(v + ".first")[0])) << v;
    EXPECT_EQ(Counts(r), ref.at(v + ".counts")) << v;
  }
}

// Tukey's hinges for n = 4k + 1; the whisker ends and the mean as the rule says; all scaled
// to the data range. The third quartile is the mirror of the first.
TEST_F(HistogramCommand, BoxStatisticsEqualR) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/histogram_reference.txt");
  Read("histogram_mtcars.csv");
  h_.Run("SAMPLE;1-29$\r\nHISTOGRAM;Rhs=mpg;Box$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const HistogramSettingsCopy& s = Plots()[0].settings.histogram;
  EXPECT_EQ(s.box, 1);
  const std::vector<double>& want = ref.at("box.scaled");
  for (std::size_t k = 0; k < want.size(); ++k)
    ExpectClose(s.box_values[k], want[k], Relative(1e-6), "box value");
}

TEST_F(HistogramCommand, SmallSamplesReadNoQuartilePastTheData) {
  // n = 3, 4 and 5: the third quartile at n + 1 - trunc((n + 3) / 4) lies within the data.
  for (const std::vector<double>& x : std::vector<std::vector<double>>{
           {0.5, 1.5, 4.5}, {0.5, 1.5, 2.5, 4.5}, {0.5, 1.5, 2.5, 3.5, 4.5}}) {
    Load(x);
    h_.Run("HISTOGRAM;Rhs=x;Box$");
    ASSERT_FALSE(Plots().empty()) << h_.Dump();
    const HistogramSettingsCopy& s = Plots().back().settings.histogram;
    // Q1 at q = trunc((n + 3) / 4), Q3 at n + 1 - q; scaled by (v - 0.5) / 4.
    const std::size_t n = x.size();
    const std::size_t q = (n + 3) / 4;
    ExpectClose(s.box_values[1], (x[q - 1] - 0.5) / 4.0, Relative(1e-6), "Q1");
    ExpectClose(s.box_values[4], (x[n - q] - 0.5) / 4.0, Relative(1e-6), "Q3");
  }
}

TEST_F(HistogramCommand, NormalCurveOrdinatesEqualDnorm) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/histogram_reference.txt");
  Read("histogram_precip.csv");
  h_.Run("HISTOGRAM;Rhs=precip;Normal$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.curve, 1);
  for (std::size_t j = 0; j < kPlotCurvePoints; ++j) {
    EXPECT_NEAR(r.curve_x[j], ref.at("normal1.x")[j], 1e-6) << j;
    EXPECT_NEAR(r.curve_y[j], ref.at("normal1.y")[j], 1e-6) << j;
  }
}

// Normal curve 2 is drawn only when mean -/+ half its standard deviation stays in the span.
TEST_F(HistogramCommand, SecondNormalCurveLeftOutPastAnEnd) {
  // The mean (2.26) lies below the span 3..10 of the limits.
  Load({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 9.0, 10.0});
  h_.Run("HISTOGRAM;Rhs=x;Limits=3,10;Normal(R)$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  EXPECT_EQ(Plots()[0].curve, 0);
  Load({1.1, 2.2, 3.3, 4.4, 5.5, 6.6, 7.7});
  h_.Run("HISTOGRAM;Rhs=x;Normal(R)$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  EXPECT_EQ(Plots()[1].curve, 2);
  EXPECT_NEAR(Plots()[1].curve_y[100], 2.2222223 * 0.3989422804, 1e-6);  // at the mean
}

TEST_F(HistogramCommand, IntegerBinsAndListing) {
  Load({0, 1, 1, 2, 2, 2, 3, 5, 5, 0});
  h_.Run("HISTOGRAM;Rhs=x;List$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest r = Plots()[0];
  EXPECT_EQ(r.layout, 1);
  EXPECT_EQ(r.points, 6);  // 0..5: the empty top bins are gone
  EXPECT_EQ(Counts(r), (std::vector<double>{2, 2, 3, 1, 0, 2}));
  const std::string out = Output();
  EXPECT_NE(out.find("Histogram for X         NOBS =      10, Too low:     0, Too high:     0"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Bin  Value of X        Frequency     Cumulative Frequency"),
            std::string::npos);
  EXPECT_NE(out.find("  2       2              3 (0.3000)           7 (0.7000)"), std::string::npos)
      << out;
  // Without ;List the same request and no listing.
  h_.Run("HISTOGRAM;Rhs=x$");
  ASSERT_EQ(Plots().size(), 2u);
  EXPECT_EQ(Counts(Plots()[1]), Counts(r));
  EXPECT_EQ(h_.Dump().find("Histogram for", out.size()), std::string::npos);
  // Sample proportions and CHOICE labels.
  h_.Run("HISTOGRAM;Rhs=x;Pro;Labels=a,b,c,d,e,f$");
  ASSERT_EQ(Plots().size(), 3u) << h_.Dump();
  EXPECT_EQ(Plots()[2].layout, 12);
  EXPECT_EQ(Plots()[2].legend[2], "a");
  EXPECT_EQ(Plots()[2].legend[7], "f");
}

TEST_F(HistogramCommand, LastUpperLimitIsCountedAndAboveIsTooHigh) {
  Load({0.5, 1.5, 2.5, 3.0, 3.5});
  h_.Run("HISTOGRAM;Rhs=x;Limits=0,3;Int=3;List$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  EXPECT_EQ(Counts(Plots()[0]), (std::vector<double>{1, 1, 2}));
  EXPECT_NE(Output().find("Too low:     0, Too high:     1"), std::string::npos);
}

TEST_F(HistogramCommand, BinRulesAndTheirErrors) {
  std::vector<double> x, wide;
  for (int i = 0; i <= 100; ++i) x.push_back(i * 0.37);
  for (int i = 0; i <= 1000; i += 10) wide.push_back(i + 0.5);
  Load(x);
  h_.Run("HISTOGRAM;Rhs=x;Int=600$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  EXPECT_EQ(Plots()[0].points, 499);
  struct Case {
    std::string command;
    int code;
    std::string text;
  } cases[] = {
      {"HISTOGRAM;Rhs=x;Bin=0.5$", 361, "HISTOGRAM:Too many limits"},
      {"HISTOGRAM;Rhs=x;Width=0.1$", 361, "HISTOGRAM:Too many limits"},
      {"HISTOGRAM;Rhs=x;Limits=1,2,3;Int=5$", 361, "HISTOGRAM:Too many limits"},
      {"HISTOGRAM;Rhs=x;Limits=0,30,20$", 516, "HIST: Bad limits=  2 and  3:"},
      {"HISTOGRAM;Rhs=x;Limits=0,10;Wts=w$", 516, "negative frequency"},
      {"HISTOGRAM;Rhs=x,x;Kernel$", 751, "Only one variable can be plotted with HISTOGRAM;Kernel"},
      {"HISTOGRAM;Rhs=x;Kernel;Labels=a$", 751, "HISTOGRAM;Kernel must construct numerical"},
      {"HISTOGRAM;Rhs=x;Kernel;Int=5$", 751, "Bins are constructed internally for HISTOGRAM;"},
      {"HISTOGRAM;Rhs=x;Group=nothere$", 501, "GROUP=Name. Cannot identify the name."},
      {"HISTOGRAM;Rhs=x;Wts=w$", 361, "HISTOGRAM:Too many limits"},
      {"HISTOGRAM;Rhs=x;Vertical$", 890, "HISTOGRAM;Vertical is not available"},
  };
  std::vector<double> w(x.size(), 1.0);
  w[3] = -2.0;
  testing::LoadColumns({"X", "W", "G"}, {x, w, std::vector<double>(x.size(), 1.0)});
  for (const Case& c : cases) {
    const std::size_t before = Plots().size();
    h_.Run(c.command);
    EXPECT_TRUE(HasError(c.code, c.text)) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(Plots().size(), before) << c.command;
  }
  Load(wide);
  h_.Run("HISTOGRAM;Rhs=x;Limits=0,10$");
  EXPECT_TRUE(HasError(362, "HISTOGRAM:No values found")) << h_.Dump();
  // Ten values are too few for the kernel estimate: no plot.
  Load({1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5});
  const std::size_t before = Plots().size();
  h_.Run("HISTOGRAM;Rhs=x;Kernel$");
  EXPECT_TRUE(HasError(751, "Problem setting up data for KDE over histogram")) << h_.Dump();
  EXPECT_EQ(Plots().size(), before);
}

// The kernel curve over the bars against an R transcription (dlogis over the 250-point grid):
// the curve's abscissae as shares of the bins' span and its ordinates scaled to the panel,
// with 40 interval bins (whole-number data included: the kernel asks for intervals).
TEST_F(HistogramCommand, KernelCurveEqualsR) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/histogram_kernel_reference.txt");
  Read("histogram_faithful.csv");
  for (const std::string name : {"eruptions", "waiting"}) {
    const std::string var = name == "eruptions" ? "erupt" : "waiting";
    const std::size_t before = Plots().size();
    h_.Run("HISTOGRAM;Rhs=" + var + ";Kernel$");
    ASSERT_EQ(Plots().size(), before + 1) << h_.Dump();
    const CPlotRequest& r = Plots().back();
    EXPECT_EQ(r.curve, 1);
    EXPECT_EQ(r.layout, 0) << name;
    EXPECT_EQ(r.points, 40) << name;
    const auto& x = ref.at(name + ".x");
    const auto& y = ref.at(name + ".y");
    ASSERT_EQ(x.size(), std::size_t{kPlotCurvePoints});
    for (std::size_t j = 0; j < kPlotCurvePoints; ++j) {
      EXPECT_NEAR(r.curve_x[j], x[j], 1e-6) << name << " " << j;
      EXPECT_NEAR(r.curve_y[j], y[j], 1e-6) << name << " " << j;
    }
  }
}

TEST_F(HistogramCommand, LabelAndGroupChecks) {
  Load({0, 1, 2, 3, 0, 1, 2, 3, 3, 2}, {}, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4});
  struct Case {
    std::string command;
    std::string text;
  } cases[] = {
      {"HISTOGRAM;Rhs=x;Labels=a,b,c$", "You gave  3 tags for  4 CHOICES."},
      {"HISTOGRAM;Rhs=x;Choices=a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p$",
       "Can only use up to 15 CHOICE labels in HISTOGRAM."},
      {"HISTOGRAM;Rhs=x;Group=g$", "Histogram can only plot 5 groups at a time."},
      {"HISTOGRAM;Rhs=x,x,x,x,x$", "Histogram can only plot 4 variables at a time."},
  };
  for (const Case& c : cases) {
    h_.Run(c.command);
    EXPECT_TRUE(HasError(501, c.text)) << c.command << "\n" << h_.Dump();
  }
  EXPECT_TRUE(Plots().empty());
  Load({0, 1, 2, 3, 0, 1, 2, 3, 3, 2}, {}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2});
  h_.Run("HISTOGRAM;Rhs=x;Group=g;Labels=one$");
  EXPECT_TRUE(HasError(501, "You gave 1 ;LABELS for 2 groups.")) << h_.Dump();
}

// Whole numbers side by side: one row per group, or stacked rows that add up.
TEST_F(HistogramCommand, SideBySideGroupsAndStackedVariables) {
  Load({0, 1, 2, 3, 0, 1, 2, 3, 3, 2}, {}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2});
  h_.Run("HISTOGRAM;Rhs=x;Group=g$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  const CPlotRequest& r = Plots()[0];
  EXPECT_EQ(r.extra_count, 2);
  EXPECT_EQ(r.groups, 1);
  EXPECT_EQ(r.points, 4);
  EXPECT_EQ(Counts(r), (std::vector<double>{2, 0, 2, 1, 0, 2, 1, 2}));
  EXPECT_EQ(r.settings.histogram.set_names[0], "G=1");
  EXPECT_EQ(r.settings.histogram.set_names[1], "G=2");
  EXPECT_EQ(r.settings.histogram.group_variable, "G");
  EXPECT_EQ(r.legend[0], "Variable");
  h_.Run("HISTOGRAM;Rhs=x,g;Stack$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  const CPlotRequest& s = Plots()[1];
  EXPECT_EQ(s.extra_count, 1);
  EXPECT_EQ(s.groups, 2);
  EXPECT_EQ(Counts(s), (std::vector<double>{2, 2, 3, 3, 2, 7, 8, 3}));
  EXPECT_EQ(s.settings.histogram.set_names[1], "G");
  const std::vector<double> stacked = Counts(s);
  // ;Normal draws no curve over bars side by side; the counts are those without it.
  h_.Run("HISTOGRAM;Rhs=x,g;Stack;Normal$");
  ASSERT_EQ(Plots().size(), 3u) << h_.Dump();
  EXPECT_EQ(Plots()[2].curve, 0);
  EXPECT_EQ(Counts(Plots()[2]), stacked);
  // A value that is no whole number 0..40 gives the form up: ordinary bins by group.
  Load({0.5, 1, 2, 3, 0, 1, 2, 3, 3, 2}, {}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2});
  h_.Run("HISTOGRAM;Rhs=x;Group=g;Int=3$");
  ASSERT_EQ(Plots().size(), 4u) << h_.Dump();
  EXPECT_EQ(Plots()[3].layout, 0);
  EXPECT_EQ(Plots()[3].extra_count, 2);
  EXPECT_EQ(Counts(Plots()[3]), (std::vector<double>{2, 0, 3, 0, 2, 3}));
}

TEST_F(HistogramCommand, MatrixInputAndTitleFlag) {
  h_.Run("MATRIX;M=[1.5,2.5,3.5,4.5,5.5,6.5];F=[1,2,1,2,1,2]$");
  h_.Run("HISTOGRAM;Rhs=M;Int=3;Title=Six values$");
  ASSERT_EQ(Plots().size(), 1u) << h_.Dump();
  EXPECT_EQ(Counts(Plots()[0]), (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(Plots()[0].title, "Six values");
  EXPECT_EQ(Plots()[0].settings.histogram.flag, 1);
  const int number = Plots()[0].settings.histogram.number;
  h_.Run("HISTOGRAM;Rhs=M;Int=3;Wts=F$");
  ASSERT_EQ(Plots().size(), 2u) << h_.Dump();
  EXPECT_EQ(Counts(Plots()[1]), (std::vector<double>{3, 3, 3}));
  EXPECT_EQ(Plots()[1].settings.histogram.number, number + 1);
  h_.Run("MATRIX;G=[1,2]$\r\nHISTOGRAM;Rhs=M;Wts=G$");
  EXPECT_TRUE(HasError(501, ";WTS=matrix. Matrix is not same size as RHS matrix")) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// The replication commands' histogram of a scalar result: one histogram of BOOTSTRP, titled
// with the count, the method and the result's name.
TEST(HistogramOfReplications, JackknifeSendsOneHistogram) {
  testing::RegressHarness h;
  h.Run("READ;FILE=" + testing::RegressHarness::Fixture("datafiles/mtcars.csv") + "$\n");
  h.Run(
      "PROC\nREGRESS;Lhs=mpg;Rhs=one,wt,hp$\nENDPROC\n"
      "EXECUTE;Jackknife=RSQRD;Histogram$\n");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.kind, kHistogramPlotKind);
  EXPECT_EQ(r.title, "Histogram of  32 jackknife Replications for RSQRD");
  EXPECT_EQ(r.legend[0], "BOOTSTRP");
  double total = 0.0;
  for (const float v : r.values) total += v;
  EXPECT_EQ(total, 32.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
