// DSTAT's box-and-whisker plot (;BoxPlots and BOXP) end to end: the request the runner
// receives. The boxes of airquality are R's (tests/oracle/plotdata/make_plotdata_oracle.R);
// the quartiles are those LASTQNTL keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// Box v's block (1-based) of the request's value array.
std::vector<float> Block(const CPlotRequest& r, int v) {
  const auto n = static_cast<std::size_t>(r.points);
  const auto first = r.values.begin() + static_cast<std::ptrdiff_t>((v - 1) * n);
  return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(n));
}

TEST(BoxPlot, AirqualityBoxesAreRsWithTheQuartilesOfLastqntl) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/plotdata_reference.txt");
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/airquality.csv") + "$\r\n" +
        "DSTAT;Rhs=Ozone,Wind,Temp;BoxPlots$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Percentiles")) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.layout, 2);
  EXPECT_EQ(r.series, 3);
  EXPECT_EQ(r.points, 153 + 5);
  EXPECT_EQ(r.keyword, "Range");
  EXPECT_EQ(r.settings.box_names, (std::vector<std::string>{"OZONE", "WIND", "TEMP"}));
  EXPECT_EQ(r.settings.box_colour_mode, -1);
  const std::vector<double> q = RegressHarness::Matrix("LASTQNTL");
  ASSERT_EQ(q.size(), 19u * 3u);
  const char* names[] = {"Ozone", "Wind", "Temp"};
  for (int v = 1; v <= 3; ++v) {
    SCOPED_TRACE(names[v - 1]);
    const std::vector<double>& box = ref.at(std::string("air.box.") + names[v - 1]);
    const std::vector<float> b = Block(r, v);
    const auto count = static_cast<std::size_t>(box[0]);
    EXPECT_TRUE(std::is_sorted(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(count)));
    EXPECT_EQ(b[0], static_cast<float>(box[6]));
    EXPECT_EQ(b[count - 1], static_cast<float>(box[7]));
    for (std::size_t i = count; i < 153; ++i) EXPECT_EQ(b[i], static_cast<float>(box[3])) << i;
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(b[153 + k], static_cast<float>(box[1 + k])) << k;
    const auto col = static_cast<std::size_t>(v - 1);
    EXPECT_EQ(b[154], static_cast<float>(q[6 * 3 + col]));   // the 25th percentile row
    EXPECT_EQ(b[156], static_cast<float>(q[12 * 3 + col]));  // the 75th
  }
  // Ozone's points above its upper whisker end are R's.
  const std::vector<float> ozone = Block(r, 1);
  std::vector<double> outside;
  for (std::size_t i = 0; i < 116; ++i)
    if (ozone[i] > ozone[157]) outside.push_back(ozone[i]);
  EXPECT_EQ(outside, ref.at("air.outside.Ozone"));
  // The axis holds the smallest minimum (1) to the largest maximum (168) in rounded steps.
  EXPECT_EQ(r.y_min, 0.0F);
  EXPECT_EQ(r.y_max, 175.0F);
}

// Twelve boxes, one per USJudgeRatings column, each R's.
TEST(BoxPlot, TwelveUsJudgeRatingsBoxesAreRs) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/plotdata_reference.txt");
  RegressHarness h;
  const char* names[] = {"CONT", "INTG", "DMNR", "DILG", "CFMG", "DECI",
                         "PREP", "FAMI", "ORAL", "WRIT", "PHYS", "RTEN"};
  std::string list;
  for (const char* n : names) list += std::string(list.empty() ? "" : ",") + n;
  h.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/usjudge.csv") + "$\r\n" +
        "BOXP;Rhs=" + list + "$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  const CPlotRequest& r = h.bridge_.plots[0];
  ASSERT_EQ(r.series, 12);
  ASSERT_EQ(r.points, 43 + 5);
  for (int v = 1; v <= 12; ++v) {
    SCOPED_TRACE(names[v - 1]);
    EXPECT_EQ(r.settings.box_names[static_cast<std::size_t>(v - 1)], names[v - 1]);
    const std::vector<double>& box = ref.at(std::string("uj.box.") + names[v - 1]);
    const std::vector<float> b = Block(r, v);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(b[43 + k], static_cast<float>(box[1 + k])) << k;
  }
}

// Three columns of 10, 20 and 15 valid values (the missing code below them).
void LoadUnevenColumns() {
  constexpr double m = -999.0;
  std::vector<std::vector<double>> c(3);
  for (int i = 0; i < 20; ++i) {
    c[0].push_back(i < 10 ? 10.0 + i * 8.0 : m);  // 10 .. 82
    c[1].push_back(i < 19 ? 20.0 + i : 1000.0);   // 20 .. 38 and an outlier
    c[2].push_back(i < 15 ? 90.0 - i * 5.0 : m);  // 90 down to 20
  }
  testing::LoadColumns({"A", "B", "C"}, c);
}

TEST(BoxPlot, BlocksArePaddedWithTheMedianAndOutliersAreNoWhiskerEnds) {
  RegressHarness h;
  LoadUnevenColumns();
  h.Run("DSTAT;Rhs=a,b,c;BoxPlots$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.points, 25);
  const std::vector<float> a = Block(r, 1);
  const float median_a = a[22];
  EXPECT_EQ(median_a, 46.0F);  // (42 + 50) / 2 of ten values
  for (int i = 10; i < 20; ++i) EXPECT_EQ(a[static_cast<std::size_t>(i)], median_a) << i;
  // b: quartiles 24.5 and 34.5 about the median 29.5 of 20 values: fences 14.5 and 44.5.
  const std::vector<float> b = Block(r, 2);
  EXPECT_EQ(b[19], 1000.0F);
  EXPECT_EQ(b[20], 20.0F);
  EXPECT_EQ(b[24], 38.0F);
  EXPECT_EQ(r.y_max, 1500.0F);  // 1000 held in rounded steps of 500
  EXPECT_EQ(Block(r, 3)[20], 20.0F);
}

TEST(BoxPlot, LimitsWidenTheAxisAndBoxpOptionsApply) {
  RegressHarness h;
  LoadUnevenColumns();
  h.Run("DSTAT;Rhs=a,c;BoxPlots;Limits=0,100$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  EXPECT_EQ(h.bridge_.plots[0].y_min, 0.0F);
  EXPECT_EQ(h.bridge_.plots[0].y_max, 100.0F);
  // BOXP: no tables, the user's names, title and reference values.
  h.bridge_.Clear();
  h.Run("BOXP;Rhs=a,c;Labels=First,Second;Title=Two boxes;Bars=50;Legend=R[Low]/G[High]$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_FALSE(h.Has("Variable|")) << h.Dump();
  EXPECT_FALSE(h.Has("Percentiles")) << h.Dump();
  EXPECT_EQ(r.settings.box_names, (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_EQ(r.title, "Two boxes");
  EXPECT_EQ(r.settings.reference_values, std::vector<float>{50.0F});
  EXPECT_EQ(r.settings.box_key_count, 2);
  EXPECT_EQ(r.settings.box_key[1], "High");
}

TEST(BoxPlot, MatrixColumnsEmptyVariablesAndOptionsOfNoBoxPlot) {
  RegressHarness h;
  h.Run("MATRIX;M=[1,5/2,6/3,7/4,9/5,12]$\r\nDSTAT;Rhs=M;BoxPlots$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  EXPECT_EQ(h.bridge_.plots[0].settings.box_names, (std::vector<std::string>{"M:1", "M:2"}));
  EXPECT_EQ(Block(h.bridge_.plots[0], 2)[2], 7.0F);
  h.bridge_.Clear();
  h.Run("DSTAT;Rhs=M;Title=Boxes$");
  EXPECT_TRUE(h.HasError(890, "DSTAT;Title is not available")) << h.Dump();
  EXPECT_TRUE(h.bridge_.plots.empty());
  // A variable without valid values keeps its place; with nothing valid there is no plot.
  h.bridge_.Clear();
  testing::LoadColumns({"X", "E"}, {{1, 2, 3, 4, 5}, {-999, -999, -999, -999, -999}});
  h.Run("DSTAT;Rhs=x,e;BoxPlots$\r\nDSTAT;Rhs=e;BoxPlots$");
  ASSERT_EQ(h.bridge_.plots.size(), 1u) << h.Dump();
  EXPECT_EQ(h.bridge_.plots[0].series, 2);
  EXPECT_EQ(Block(h.bridge_.plots[0], 2)[2], -999.0F);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
