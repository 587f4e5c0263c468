// PLOT with several (X, Y) pairs and SPLOT end to end: command text to the plot request the
// runner receives. SPLOT's annotations and axis labels are R's (tests/oracle/plotdata/
// make_plotdata_oracle.R).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/estimation/results/axis_scale.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// The quoted texts of the "key "a" "b" ..." lines of a reference file.
std::map<std::string, std::vector<std::string>> ReadTextReference(const std::string& file) {
  std::map<std::string, std::vector<std::string>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.find('"') == std::string::npos) continue;
    const std::string key = line.substr(0, line.find(' '));
    for (std::size_t open = line.find('"'); open != std::string::npos;) {
      const std::size_t close = line.find('"', open + 1);
      ref[key].push_back(line.substr(open + 1, close - open - 1));
      open = line.find('"', close + 1);
    }
  }
  return ref;
}

// The axis ComputeAxisScale gives over the two ends of a range.
struct Axis {
  float low = 0.0F, high = 0.0F;
  int intervals = 0;
};
Axis AxisOver(float min, float max) {
  const std::vector<float> ends = {min, max};
  Axis a;
  int widened = 0, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
  ComputeAxisScale(ends, widened, a.low, a.high, a.intervals, minor, labels, scale);
  return a;
}

// Three pairs over 30 rows: (x1, y1) valid in 10 rows, (x2, y2) in 25, (x3, y3) in 12 (the
// missing code elsewhere, in X or in Y); x2 runs downwards so that its pair must be sorted.
void LoadThreePairs() {
  constexpr double m = -999.0;
  std::vector<std::vector<double>> c(6);
  for (int i = 0; i < 30; ++i) {
    c[0].push_back(i < 10 ? i : m);
    c[1].push_back(i < 12 ? 2.0 * i : 1.0);  // rows 10, 11 lose their X
    c[2].push_back(i < 25 ? 100.0 - i : m);
    c[3].push_back(i < 25 ? i * 0.5 : m);
    c[4].push_back(-5.0 + i);
    c[5].push_back(i < 12 ? i * i : m);
  }
  testing::LoadColumns({"X1", "Y1", "X2", "Y2", "X3", "Y3"}, c);
}

TEST(MultipleScatter, PairsKeepTheirOwnCountsSortedByXWithBothAxesOverAllPairs) {
  RegressHarness h;
  LoadThreePairs();
  h.Run("PLOT;Lhs=x1,x2,x3;Rhs=y1,y2,y3;Bars=1000,2000;Spikes=-50$");
  // The pre-scan's warning of the missing values is all.
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.points, 25);
  EXPECT_EQ(r.series, 3);
  EXPECT_EQ(r.pairing, -1);
  EXPECT_EQ(r.layout, 0);
  const std::array<int, 6> codes = {10, 25, 12, 0, 0, 0};
  for (std::size_t k = 0; k < codes.size(); ++k) EXPECT_EQ(r.series_codes[k], codes[k]) << k;
  EXPECT_EQ(r.legend, (std::vector<std::string>{"X1", "X2", "X3", "Y1", "Y2", "Y3"}));
  EXPECT_EQ(r.title, "Multiple Scatter Plots");
  EXPECT_EQ(r.title_flag, 1);
  EXPECT_EQ(r.x_name, "Range(x)");
  EXPECT_EQ(r.keyword, "Variable");
  // Pair 2 (columns 2 and 3) in ascending X: x2 = 76..100 with y2 = 12..0.
  ASSERT_GE(r.values.size(), 6u * 25u);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(r.values[static_cast<std::size_t>(50 + i)], 76.0F + static_cast<float>(i));
    EXPECT_EQ(r.values[static_cast<std::size_t>(75 + i)], 0.5F * static_cast<float>(24 - i));
  }
  // Pair 1 fills 10 of its 25 places.
  EXPECT_EQ(r.values[9], 9.0F);
  EXPECT_EQ(r.values[25 + 9], 18.0F);
  // The axes: X over -5 .. 100 (x3 from -5, x2 up to 100), Y over 0 .. 121.
  const Axis x = AxisOver(-5.0F, 100.0F), y = AxisOver(0.0F, 121.0F);
  EXPECT_EQ(r.x_min, x.low);
  EXPECT_EQ(r.x_max, x.high);
  EXPECT_EQ(r.x_label_last, x.intervals);
  EXPECT_EQ(r.y_min, y.low);
  EXPECT_EQ(r.y_max, y.high);
  EXPECT_EQ(r.y_label_last, y.intervals);
  // Reference values are passed though outside both axes.
  EXPECT_EQ(r.extra_count, 2);
  EXPECT_EQ(r.extra[0], 1000.0F);
  EXPECT_EQ(r.extra[1], 2000.0F);
  EXPECT_EQ(r.extra_count_b, 1);
  EXPECT_EQ(r.extra_b[0], -50.0F);
}

TEST(MultipleScatter, FillSymbolsAndNeedlesSetTheLayoutAndCounts) {
  RegressHarness h;
  LoadThreePairs();
  const struct {
    const char* options;
    int layout, first_count;
  } cases[] = {
      {";Fill;Symbols;Bars=3", 1, 11},
      {";Fill;Bars=3", 1, 1},
      {";Posts;Symbols;Bars=3", -1, 1},
      {";Grid", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    h.bridge_.Clear();
    h.Run(std::string("PLOT;Lhs=x1,x2;Rhs=y1,y2") + c.options + "$");
    ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
    EXPECT_EQ(h.bridge_.plots[0].layout, c.layout);
    EXPECT_EQ(h.bridge_.plots[0].extra_count, c.first_count);
  }
  EXPECT_EQ(h.bridge_.plots[0].grid_option, 1);
}

TEST(MultipleScatter, AConstantPairEndsTheCommand) {
  RegressHarness h;
  LoadThreePairs();
  h.Run("CREATE;k=4$\r\nPLOT;Lhs=x1,x2;Rhs=y1,k$");
  EXPECT_TRUE(h.HasError(517, "Cannot plot. No variation K")) << h.Dump();
  EXPECT_TRUE(h.bridge_.plots.empty());
}

TEST(MultipleScatter, TwentyThousandPointsPerPairArePlotted) {
  constexpr int n = 20000;
  RegressHarness h(static_cast<std::int64_t>(n) * 8);
  const std::string file = ::testing::TempDir() + "tbk_pairs.csv";
  {
    std::ofstream out(file);
    out << "XA,YA,XB,YB\n";
    for (int i = 0; i < n; ++i)
      out << n - i << ',' << i % 97 << ',' << i * 0.25 << ',' << i % 13 << '\n';
  }
  h.Run("READ;FILE=" + file + "$");
  std::remove(file.c_str());
  h.Run("PLOT;Lhs=xa,xb;Rhs=ya,yb$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.points, n);
  EXPECT_EQ(r.series_codes[0], n);
  EXPECT_EQ(r.series_codes[1], n);
  EXPECT_EQ(r.values[0], 1.0F);
  EXPECT_EQ(r.values[n - 1], static_cast<float>(n));
  EXPECT_EQ(r.values[3 * n - 1], (n - 1) * 0.25F);
}

TEST(Splot, MtcarsShowsTheFirstSevenWithRsMomentsAndAxisLabels) {
  const auto ref = ReadTextReference("tests/oracle/plotdata/plotdata_reference.txt");
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/mtcars.csv") + "$\r\n" +
        "SPLOT;Rhs=mpg,cyl,disp,hp,drat,wt,qsec,vs,am;Title=Cars;Subtitle=Seven of nine$");
  ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
  EXPECT_TRUE(h.HasError(1300, "SPLOT shows at most 7 variables: the first 7 are used."));
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.kind, kMatrixPlotKind);
  EXPECT_EQ(r.series, 7);
  EXPECT_EQ(r.points, 32);
  EXPECT_EQ(r.title, "Cars");
  EXPECT_EQ(r.subtitle_flag, 1);
  EXPECT_EQ(r.caption, "Seven of nine");
  EXPECT_EQ(r.caption_flag, 1);
  const std::vector<std::string> names = {"MPG", "CYL", "DISP", "HP", "DRAT", "WT", "QSEC"};
  EXPECT_EQ(r.legend, names);
  EXPECT_EQ(r.text_a, ref.at("mtcars.splot.mean"));
  EXPECT_EQ(r.text_b, ref.at("mtcars.splot.sd"));
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string lower = names[k];
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto& labels = ref.at("mtcars.splot.axis." + lower);
    EXPECT_EQ(r.axis_low[k], labels[0]) << names[k];
    EXPECT_EQ(r.axis_mid[k], labels[1]) << names[k];
    EXPECT_EQ(r.axis_high[k], labels[2]) << names[k];
  }
  // The minimum and maximum of mpg, and its column in sample order.
  EXPECT_EQ(r.extra[0], 10.4F);
  EXPECT_EQ(r.extra_b[0], 33.9F);
  EXPECT_EQ(r.values[0], 21.0F);
  EXPECT_EQ(r.values[32], 6.0F);  // cyl of the first car
}

TEST(Splot, MissingValuesStayInTheColumnsAndTooFewValidValuesEndIt) {
  RegressHarness h;
  constexpr double m = -999.0;
  testing::LoadColumns({"A", "B", "C"}, {{1, 2, m, 4, 5}, {3, m, 1, 7, 2}, {m, m, m, 1, 2}});
  h.Run("SPLOT;Rhs=a,b$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.values[2], -999.0F);
  EXPECT_EQ(r.values[6], -999.0F);
  EXPECT_EQ(r.text_a[0], "Mean    =     3.000000");
  EXPECT_EQ(r.axis_mid[1], "4.00");
  h.bridge_.Clear();
  h.Run("SPLOT;Rhs=a,c$");
  EXPECT_TRUE(h.HasError(776, "Missing data reduce sample to 2 or less. No plot!")) << h.Dump();
  EXPECT_TRUE(h.bridge_.plots.empty());
  h.bridge_.Clear();
  h.Run("SPLOT;Lhs=c;Rhs=a,b$");
  EXPECT_TRUE(h.HasError(890, "SPLOT;Lhs is not available")) << h.Dump();
}

// The list plot draws bars when its own command says ;Bars, whatever the plot before it said.
TEST(ListPlot, TheBarsSwitchIsTheCommandsOwn) {
  RegressHarness h;
  testing::LoadColumns({"X", "Y"}, {{1, 2, 3}, {2, 5, 4}});
  h.Run("ROSTER;VALU;List=Low = 1\\High = 9\\Mid = 5$");
  const struct {
    const char* command;
    int bars;
  } cases[] = {
      {"PLOT;List;Bars$", 1},
      {"PLOT;Lhs=x;Rhs=y;Bars$\r\nPLOT;List$", 0},
      {"PLOT;List;Legend=Values;Line;Bars$", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    h.bridge_.Clear();
    h.Run(c.command);
    ASSERT_FALSE(h.bridge_.plots.empty()) << h.Dump();
    EXPECT_EQ(h.bridge_.plots.back().settings.row_labels, 1);
    EXPECT_EQ(h.bridge_.plots.back().settings.style_words[2], c.bars);
  }
  EXPECT_EQ(h.bridge_.plots.back().settings.style_words[1], 1);  // ;Legend with ;Line
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
