// DSTAT;Plot end to end: one normal quantile plot per variable, the quantiles R's
// (tests/oracle/plotdata/make_result_plots_oracle.R: mean + sd qnorm((r - 0.5) / m) on precip).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/estimation/results/plot_senders.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

std::vector<float> Column(const CPlotRequest& r, int k) {
  const auto n = static_cast<std::ptrdiff_t>(r.points);
  const auto first = r.values.begin() + k * n;
  return std::vector<float>(first, first + n);
}

TEST(NormalQuantilePlot, PrecipQuantilesAxesAndTextsAreRs) {
  const auto ref = testing::ReadReference("tests/oracle/plotdata/result_plots_reference.txt");
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/histogram_precip.csv") +
        "$\r\nDSTAT;Rhs=precip;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  ASSERT_EQ(r.points, 70);
  EXPECT_EQ(r.series, 2);
  EXPECT_EQ(r.layout, 1);
  EXPECT_EQ(r.grid_option, 1);
  EXPECT_EQ(r.pairing, 0);
  // The horizontal axis carries precip's sorted values, the vertical one the normal quantiles.
  EXPECT_EQ(r.x_name, "PRECIP");
  EXPECT_EQ(r.keyword, "Quantile");
  EXPECT_EQ(r.title, "Normal Quantile Plot");
  EXPECT_EQ(r.subtitle, "Plot of PRECIP  vs. quantiles of N(   34.8857,   13.7067)");
  // Drawn by the kernel plot's rules without a legend box.
  EXPECT_EQ(r.settings.kernel, 1);
  EXPECT_EQ(r.settings.no_legend_box2, 1);
  const std::vector<double>& sorted = ref.at("precip.sorted");
  const std::vector<double>& q = ref.at("precip.q");
  const std::vector<float> v = Column(r, 0), got = Column(r, 1), diagonal = Column(r, 2);
  for (std::size_t i = 0; i < 70; ++i) {
    EXPECT_EQ(v[i], static_cast<float>(sorted[i])) << i;
    EXPECT_EQ(diagonal[i], v[i]) << i;
    EXPECT_NEAR(got[i], q[i], 1e-5 * std::abs(q[i])) << i;
  }
  // Both axes hold the range from 5 percent below the smallest value (the vertical: below the
  // smaller of that and the lowest quantile) to 5 percent above the highest, in rounded
  // steps: 0 to 75 by 25.
  const float high = std::max(67.0F, static_cast<float>(q.back())) * 1.05F;
  const float low = std::min(6.65F, static_cast<float>(q.front()));
  EXPECT_LE(r.x_max, 75.0F);
  EXPECT_GE(r.x_max, high);
  EXPECT_LE(r.x_min, 7.0F - 0.35F);
  EXPECT_LE(r.y_min, low - 0.05F * std::abs(low));
  EXPECT_EQ(r.x_labels, (std::vector<std::string>{"0", "25", "50", "75"}));
  EXPECT_EQ(r.x_labels, r.y_labels);
}

TEST(NormalQuantilePlot, AVariableThatDoesNotVaryGetsNoPlot) {
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("plotdata/histogram_precip.csv") +
        "$\r\nCREATE;c=2$\r\nDSTAT;Rhs=c,precip;Plot;Title=Mine$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  EXPECT_EQ(h.bridge_.plots[0].x_name, "PRECIP");
  EXPECT_EQ(h.bridge_.plots[0].title, "Mine");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
