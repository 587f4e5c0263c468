// REGRESS;Plot (the residual plot) and REGRESS;CUS (the CUSUM tests) end to end: the requests
// the runner receives and the table. Residuals and recursive residuals are R's
// (tests/oracle/plotdata/make_result_plots_oracle.R: lm, rstandard, strucchange's recresid).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/linear/regression_plots.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// REGRESS commands run through a harness whose bridge collects the plot requests, and the tests
// compare the columns, titles and axis limits of those requests with R's values. A request holds
// its X column first and its series after it; Column cuts one out and ExpectSingle compares it in
// single precision. When one command asks for both kinds, the residual plot comes first, then the
// CUSUM, then the CUSUM of squares. The printed CUSUM table is parsed back from the output lines
// and checked against the same reference. Two tests skip the command language and call the
// plotting functions directly.
const std::map<std::string, std::vector<double>>& Ref() {
  static const auto ref =
      testing::ReadReference("tests/oracle/plotdata/result_plots_reference.txt");
  return ref;
}

// Column k (0 the X column) of a request's value array.
std::vector<float> Column(const CPlotRequest& r, int k) {
  // The columns lie one after another, each r.points long. With 50 points, k = 1 takes elements 50
  // to 99. The signed type suits iterator arithmetic.
  const auto n = static_cast<std::ptrdiff_t>(r.points);
  const auto first = r.values.begin() + k * n;
  return std::vector<float>(first, first + n);
}

// Single precision against R: relative 1e-5 (absolute near zero).
void ExpectSingle(const std::vector<float>& got, const std::vector<double>& want) {
  // Unequal sizes leave this helper at once, before want could be indexed past its end. The
  // tolerance is 1e-5 up to magnitude 1 and grows with the value beyond that: 4e-4 for a value of
  // 40.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::abs(want[i]))) << i;
}

std::string ReadCars() {
  // The command ends with a line break so that the next command can be appended directly.
  return "READ;FILE=" + RegressHarness::Fixture("plotdata/cars.csv") + "$\r\n";
}

TEST(ResidualPlot, CarsResidualsRawAndStandardizedAreRs) {
  struct Case {
    const char* options;
    const char* key;
    const char* subtitle;
  };
  for (const Case& c : {Case{";Plot", "cars.resid", "Unstandardized Residuals"},
                        Case{";Plot;Standardized", "cars.rstandard", "Standardized Residuals"}}) {
    SCOPED_TRACE(c.options);
    RegressHarness h;
    h.Run(ReadCars() + "REGRESS;Lhs=dist;Rhs=one,speed" + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // This must be an ASSERT: with no request, plots[0] below would not exist.
    ASSERT_EQ(h.bridge_.plots.size(), 1u);
    const CPlotRequest& r = h.bridge_.plots[0];
    EXPECT_EQ(r.points, 50);
    EXPECT_EQ(r.series, 1);
    EXPECT_EQ(r.layout, 0);
    EXPECT_EQ(r.grid_option, 1);
    EXPECT_EQ(r.extra_count, 1);
    EXPECT_EQ(r.keyword, "Residual");
    EXPECT_EQ(r.x_name, "Observ.#");
    EXPECT_EQ(r.title, "Residual Plot for Regression of DIST on X");
    EXPECT_EQ(r.subtitle, c.subtitle);
    EXPECT_EQ(r.settings.model_plot_word, 1);
    const std::vector<float> x = Column(r, 0);
    // Exact comparison is valid, since whole numbers this small have exact float values.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(x[static_cast<std::size_t>(i)], i + 1.0F);
    ExpectSingle(Column(r, 1), Ref().at(c.key));
    // The mean line.
    const std::vector<double>& e = Ref().at(c.key);
    // Raw residuals average zero when the model has a constant, but standardized ones in general
    // do not. The expected line is therefore computed from the reference instead of being set to
    // zero.
    double mean = 0.0;
    for (const double v : e) mean += v;
    EXPECT_NEAR(r.extra[0], mean / 50.0, 1e-5);
    // The axis limits must enclose every residual, or points would fall outside the plot.
    EXPECT_LE(r.y_min, *std::min_element(e.begin(), e.end()));
    EXPECT_GE(r.y_max, *std::max_element(e.begin(), e.end()));
  }
}

TEST(ResidualPlot, AgainstANamedVariableTheResidualsComeInOrderWithTheirValues) {
  RegressHarness h;
  h.Run(ReadCars() + "REGRESS;Lhs=dist;Rhs=one,speed;Plot(speed);Title=Mine$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.x_name, "SPEED");
  EXPECT_EQ(r.title, "Mine");
  const std::vector<float> x = Column(r, 0), e = Column(r, 1);
  EXPECT_TRUE(std::is_sorted(e.begin(), e.end()));
  // Each residual keeps its own speed: R's residuals paired with cars$speed, sorted alike.
  const std::vector<double>& want = Ref().at("cars.resid");
  std::vector<double> speed;
  for (int i = 1; i <= 50; ++i) speed.push_back(FetchDataCell(i, 1));
  // order becomes the permutation that sorts the reference residuals. Applying it to the speeds as
  // well gives the pairing expected in the request, and the stable sort keeps tied residuals in
  // observation order.
  std::vector<std::size_t> order(50);
  for (std::size_t i = 0; i < 50; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return want[a] < want[b]; });
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_NEAR(e[i], want[order[i]], 1e-4) << i;
    EXPECT_EQ(x[i], static_cast<float>(speed[order[i]])) << i;
  }
  // The speeds in cars run from 4 to 25, so the X axis has to reach both ends.
  EXPECT_LE(r.x_min, 4.0F);
  EXPECT_GE(r.x_max, 25.0F);
}

TEST(ResidualPlot, WithDatesTheResidualsAreJoinedAlongTheDateAxis) {
  RegressHarness h;
  h.Run(ReadCars() + "DATES;1901$\r\nREGRESS;Lhs=dist;Rhs=one,speed;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  // Layout is 1 here and 0 in the undated plot above; the dates also have to supply labels for the
  // X axis.
  EXPECT_EQ(h.bridge_.plots[0].layout, 1);
  EXPECT_FALSE(h.bridge_.plots[0].x_labels.empty());
}

TEST(ResidualPlot, MoreThan25000ObservationsAreRefused) {
  RegressHarness h(3 * 26000);
  std::vector<double> x, y;
  // 25001 is the first count over the limit. Adding i % 3 to y keeps the fit from being perfect,
  // so the size is the only reason to refuse.
  for (int i = 1; i <= 25001; ++i) {
    x.push_back(i % 7);
    y.push_back(i % 7 + (i % 3));
  }
  testing::LoadColumns({"X", "Y"}, {x, y});
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Plot$");
  EXPECT_TRUE(h.HasError(314, "Residual Plot. Too many to residuals to plot.")) << h.Dump();
  EXPECT_TRUE(h.bridge_.plots.empty());
}

TEST(ResidualPlot, APerfectFitHasTheFloorOfTheDeviation) {
  const std::vector<float> zeros(10, 0.0F);
  const ResidualSummary s = SummarizeResiduals(zeros);
  EXPECT_DOUBLE_EQ(s.mean, 0.0);
  // Identical residuals have a deviation of zero; 0.001 is returned in its place, so the result
  // stays positive.
  EXPECT_NEAR(s.sd, 0.001, 1e-12);
  const ResidualSummary t = SummarizeResiduals(std::vector<float>{1.0F, 3.0F});
  // The mean is 2 and both deviations are 1 in size, so sqrt(2 / 2) = 1. The divisor is n;
  // dividing by n - 1 would give 1.414.
  EXPECT_DOUBLE_EQ(t.sd, 1.0);
}

// Leverage 1 (or more, from a covariance that is not the fit's): the residual is divided by
// s alone; leverage h below 1 by s sqrt(1 - h).
TEST(ResidualPlot, LeverageOneIsStandardizedBySAlone) {
  for (const double c : {1.0, 2.0}) {
    SCOPED_TRACE(c);
    RegressHarness h;
    testing::LoadColumns({"X", "Y"}, {{1.0, 0.5, 0.5}, {3.0, 1.0, 1.0}});
    FittedRegression fit;
    // Variable 1 is the constant, so the loaded columns X and Y are variables 2 and 3. The vectors
    // of the fit count from 1: element 0 of reg, b and V is a filler.
    fit.y = 3;
    fit.reg = {0, 2};
    fit.K = 1;
    fit.b = {0.0, 0.0};
    fit.s = 2.0;
    fit.V = {0.0, 4.0 * c};  // s^2 (X'X)^-1 with (X'X)^-1 = c
    PlotRequestBlockRecord texts;
    PlotRegressionResiduals(fit, 1, true, texts);
    ASSERT_EQ(h.bridge_.plots.size(), 1u);
    const std::vector<float> e = Column(h.bridge_.plots[0], 1);
    // With b = 0 the residual is y itself. The first row has x = 1, hence leverage c, which is 1
    // or 2, and the result is 3 / 2 = 1.5 in both cases.
    EXPECT_FLOAT_EQ(e[0], 1.5F);
    // The second row has x = 0.5 and leverage 0.25 c. For c = 1, d = 0.75 and the value is 1 / (2
    // * 0.8660) = 0.5774; for c = 2, d = 0.5 and it is 0.7071.
    const double d = 1.0 - 0.25 * c;
    EXPECT_FLOAT_EQ(e[1], static_cast<float>(1.0 / (2.0 * std::sqrt(d))));
  }
}

std::string ReadNile() {
  return "READ;FILE=" + RegressHarness::Fixture("plotdata/nile.csv") + "$\r\n";
}

// The table's statistics in order: each entry "label, W, mark, S, mark" of 26 characters.
struct TableEntry {
  double w;
  bool w_mark;
  double s;
  bool s_mark;
};
std::vector<TableEntry> TableEntries(const RegressHarness& h) {
  std::vector<TableEntry> out;
  bool in_table = false;
  for (const std::string& line : h.Lines()) {
    // Lines before the table's heading are ignored. After it, each line long enough for an entry
    // is cut into cells, several to a line.
    if (line.find("Period    Cusum   CusumSq") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // Trailing blanks may be gone from the last entry of a line.
    for (std::size_t at = 0; at + 24 <= line.size(); at += 26) {
      std::string e = line.substr(at, 26);
      // S ends at character 23, so 24 characters are enough for an entry. Padding back to 26 makes
      // the mark at position 24 readable even when the blanks were trimmed.
      e.resize(26, ' ');
      // A blank cell ends the line; stod would throw on it.
      if (e.find_first_not_of(' ') == std::string::npos) break;
      out.push_back(
          {std::stod(e.substr(7, 9)), e[16] == '*', std::stod(e.substr(17, 7)), e[24] == '*'});
    }
  }
  return out;
}

TEST(Cusum, NileStatisticsAreThoseOfRecursiveResidualsWithTheirBoundsAndMarks) {
  struct Case {
    const char* rhs;
    const char* key;
    int m;
  };
  // m is the number of recursive residuals, the 100 observations less the regressors: 99 with the
  // constant alone, 98 with the trend.
  for (const Case& c : {Case{"one", "nile.one", 99}, Case{"one,year", "nile.trend", 98}}) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    h.Run(ReadNile() + "REGRESS;Lhs=flow;Rhs=" + c.rhs + ";CUS$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(h.bridge_.plots.size(), 2u);
    const std::string k = c.key;
    const std::vector<double>& W = Ref().at(k + ".W");
    const std::vector<double>& S = Ref().at(k + ".S");
    const double root = std::sqrt(static_cast<double>(c.m));
    const double c0 = CusumOfSquaresConstant(c.m);
    // Request 0 is the CUSUM, request 1 the CUSUM of squares. Each has three series: the
    // statistic, its upper line and its lower line.
    for (int p = 0; p < 2; ++p) {
      const CPlotRequest& r = h.bridge_.plots[static_cast<std::size_t>(p)];
      EXPECT_EQ(r.points, c.m);
      EXPECT_EQ(r.series, 3);
      EXPECT_EQ(r.layout, 1);
      EXPECT_EQ(r.pairing, 1);
      EXPECT_EQ(r.grid_option, 2);
      EXPECT_EQ(r.title,
                p == 0 ? "Cumulative Sum of Residuals" : "Cumulative Sum of Squared Residuals");
      EXPECT_EQ(r.keyword, p == 0 ? "Cusum" : "CusumSqd");
      EXPECT_EQ(r.settings.note, "Observation Number");
      ExpectSingle(Column(r, 1), p == 0 ? W : S);
      // The X column: the observations after the start sample.
      EXPECT_EQ(Column(r, 0).front(), static_cast<float>(101 - c.m));
      EXPECT_EQ(Column(r, 0).back(), 100.0F);
      const std::vector<float> hi = Column(r, 2), lo = Column(r, 3);
      if (p == 0) {
        // The CUSUM lines open outward from 0.948 sqrt(m) to three times that. For m = 99 the
        // upper one runs from about 9.43 to 28.30.
        EXPECT_FLOAT_EQ(hi.front(), static_cast<float>(0.948 * root));
        EXPECT_FLOAT_EQ(hi.back(), static_cast<float>(3 * 0.948 * root));
        EXPECT_FLOAT_EQ(lo.back(), static_cast<float>(-3 * 0.948 * root));
      } else {
        // The squares' lines are parallel, c0 above and below r/m. The upper one starts at 1/m +
        // c0 and the lower one ends at 1 - c0.
        EXPECT_FLOAT_EQ(hi.front(), static_cast<float>(1.0 / c.m + c0));
        EXPECT_FLOAT_EQ(lo.back(), static_cast<float>(1.0 - c0));
      }
      EXPECT_LE(r.y_min, lo.back());
      EXPECT_GE(r.y_max, hi.back());
    }
    // The table: the statistics to its decimals, "*" exactly where a value leaves its lines.
    const std::vector<TableEntry> t = TableEntries(h);
    // The loop indexes t up to m - 1, so the count has to be settled first.
    ASSERT_EQ(t.size(), static_cast<std::size_t>(c.m));
    int marks = 0;
    for (int r = 1; r <= c.m; ++r) {
      const TableEntry& e = t[static_cast<std::size_t>(r - 1)];
      const double w = W[static_cast<std::size_t>(r - 1)], s = S[static_cast<std::size_t>(r - 1)];
      // The tolerances are half a unit of the last printed place, three decimals for W and four
      // for S.
      EXPECT_NEAR(e.w, w, 0.0005) << r;
      EXPECT_NEAR(e.s, s, 0.00005) << r;
      // The same straight line as in the plot, taken at step r: r = 1 gives 0.948 root, and r = m
      // adds 1.896 root to reach 2.844 root, three times the start.
      const double bound = 0.948 * root + (r - 1) * 1.896 * root / (c.m - 1);
      EXPECT_EQ(e.w_mark, std::abs(w) > bound) << r;
      EXPECT_EQ(e.s_mark, std::abs(s - static_cast<double>(r) / c.m) > c0) << r;
      marks += e.w_mark ? 1 : 0;
    }
    // At least one mark has to occur here, so that the comparison of marks is not met by a table
    // without any.
    if (k == "nile.one") EXPECT_GT(marks, 0);  // the level falls after 1898
  }
}

TEST(Cusum, TheConstantOfTheSquaresLinesFollowsTheHalfSample) {
  // For m = 50 the cubic is taken at the log of 50 / 2 - 1 = 24 and gives about 0.216. The other
  // cases check the flat ends, 0.31 for small m and 0.11 for large m.
  const double L = std::log(24.0);
  struct Case {
    int m;
    double c0;
  };
  for (const Case& c : {Case{8, 0.31}, Case{21, 0.31}, Case{220, 0.11}, Case{204, 0.11},
                        Case{50, ((0.000616272 * L + 0.00560574) * L - 0.142897) * L + 0.594017}}) {
    EXPECT_DOUBLE_EQ(CusumOfSquaresConstant(c.m), c.c0) << c.m;
  }
  // Ten observations on two regressors: m = 8, its lines r/8 +/- 0.31.
  RegressHarness h;
  h.Run(ReadNile() + "SAMPLE;1-10$\r\nREGRESS;Lhs=flow;Rhs=one,year;CUS$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 2u);
  const CPlotRequest& r = h.bridge_.plots[1];
  ASSERT_EQ(r.points, 8);
  ExpectSingle(Column(r, 1), Ref().at("nile10.trend.S"));
  // The first upper value is 1/8 + 0.31 = 0.435.
  EXPECT_FLOAT_EQ(Column(r, 2)[0], 0.125F + 0.31F);
  ExpectSingle(Column(h.bridge_.plots[0], 1), Ref().at("nile10.trend.W"));
}

TEST(Cusum, ALargeSampleIsTestedOnItsFirst800AndLeftAsItWas) {
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/cusum_sim.csv") +
        "$\r\nREGRESS;Lhs=y;Rhs=one,x;All$\r\nREGRESS;Lhs=y;Rhs=one,x$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The second REGRESS asks for no plot, so both requests come from the first one, with ;All.
  ASSERT_EQ(h.bridge_.plots.size(), 2u);
  // 800 observations less 2 regressors leave 798 recursive residuals.
  EXPECT_EQ(h.bridge_.plots[0].points, 798);
  ExpectSingle(Column(h.bridge_.plots[0], 1), Ref().at("sim800.W"));
  ExpectSingle(Column(h.bridge_.plots[1], 1), Ref().at("sim800.S"));
  // The cut to 800 must not outlast the tests: the sample count is 1000 again, and the second
  // regression's NREG and B come from all the observations.
  EXPECT_EQ(DataAreaShape.SampleCount, 1000);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 1000.0);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& want = Ref().at("sim.b");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0], want[0], 1e-9);
  EXPECT_NEAR(b[1], want[1], 1e-9);
}

TEST(Cusum, TooFewOrVanishingRecursiveResidualsAreRefused) {
  struct Case {
    const char* commands;
    int code;
    const char* text;
  };
  // Three observations on two regressors leave one recursive residual, one short of the minimum.
  // In the second case y is an exact line in year, so the recursive residuals vanish and there is
  // no variation to scale the statistics by.
  for (const Case& c :
       {Case{"SAMPLE;1-3$\r\nREGRESS;Lhs=flow;Rhs=one,year;CUS$", 1121,
             "CUSUM test needs at least two recursive residuals."},
        Case{"CREATE;y=3+2*year$\r\nREGRESS;Lhs=y;Rhs=one,year;CUS$", 1122,
             "CUSUM test: the recursive residuals do not vary."},
        Case{"REGRESS;Lhs=flow;Rhs=one,year;Start=1,2$", 890, "REGRESS;Start is not available"}}) {
    SCOPED_TRACE(c.commands);
    RegressHarness h;
    h.Run(ReadNile() + c.commands);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_TRUE(h.bridge_.plots.empty());
  }
}

// After the restricted, AR(1) and nested random-effects fits the residual plot shows the
// residuals of the estimates the command stores (b(2) = 0 leaves flow minus its mean), and the
// CUSUM tests follow as after the ordinary fit.
TEST(ResultPlots, TheRestrictedAr1AndNestedFitsPlotTheirStoredEstimates) {
  // y and x name the variables from which the test rebuilds the fitted values; cusum_plots is the
  // number of requests expected after the residual plot.
  struct Case {
    const char* commands;
    const char* y;
    std::vector<const char*> x;
    int cusum_plots;
  };
  const Case cases[] = {
      {"REGRESS;Lhs=flow;Rhs=one,year;Cls:b(2)=0;Plot;CUS$", "FLOW", {"ONE", "YEAR"}, 2},
      {"REGRESS;Lhs=flow;Rhs=one,year;AR1;Plot;CUS$", "FLOW", {"ONE", "YEAR"}, 2},
      {"REGRESS;Lhs=yield;Rhs=one,nitro;Stratum=block;Cluster=plot;MLE;Plot$",
       "YIELD",
       {"ONE", "NITRO"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    RegressHarness h;
    if (std::string(c.y) == "YIELD")
      RegressHarness::LoadCsv("linear/oats.csv");
    else
      h.Run(ReadNile());
    // Output from loading the data is dropped, so the error and plot checks concern the command
    // alone.
    h.bridge_.Clear();
    h.Run(c.commands);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(h.bridge_.plots.size(), 1u + static_cast<std::size_t>(c.cusum_plots));
    const CPlotRequest& r = h.bridge_.plots[0];
    EXPECT_EQ(r.title, "Residual Plot for Regression of " + std::string(c.y) + " on X");
    const std::vector<double> b = RegressHarness::Matrix("B");
    const int y = FindVariable(EngineName(c.y));
    std::vector<int> x;
    for (const char* name : c.x) x.push_back(FindVariable(EngineName(name)));
    const std::vector<float> e = Column(r, 1);
    ASSERT_EQ(e.size(), static_cast<std::size_t>(DataAreaShape.SampleCount));
    double mean = 0.0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      double fitted = 0.0;
      for (std::size_t k = 0; k < x.size(); ++k)
        fitted += b[k] * (x[k] == 1 ? 1.0 : FetchDataCell(row, x[k] - 1));
      // The expected residual is rebuilt from the stored B and the data. Variable 1 is the
      // constant and has no data column, so variable v is read from column v - 1.
      const double want = FetchDataCell(row, y - 1) - fitted;
      EXPECT_NEAR(e[i], want, 1e-5 * std::max(1.0, std::abs(want))) << i;
      mean += FetchDataCell(row, y - 1) / static_cast<double>(e.size());
    }
    // With the slope held at zero, the least-squares constant is the mean of y.
    if (std::string(c.commands).find("Cls") != std::string::npos)
      EXPECT_NEAR(b[0], mean, 1e-9 * mean);
    // The stability tests are those of the recursive residuals of y on the regressors.
    if (c.cusum_plots > 0) {
      // The same reference serves both the restricted and the AR(1) case, because these statistics
      // do not use the stored estimates.
      ExpectSingle(Column(h.bridge_.plots[1], 1), Ref().at("nile.trend.W"));
      ExpectSingle(Column(h.bridge_.plots[2], 1), Ref().at("nile.trend.S"));
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
