// The information statistics box's row: the label padded or cut to its 20 columns, and a value
// that rounds to zero shown without its sign, whichever column it stands in.
#include "fsrc/estimation/results/information_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(InformationStatisticsRow, FitsTheLabelAndDropsTheSignOfZero) {
  const std::string plain = InformationStatisticsRow("LR Statistic vs. MC ", 0.0, 0.0, 0.0);
  ASSERT_EQ(plain.size(), 70U);
  EXPECT_EQ(plain.substr(0, 22), "| LR Statistic vs. MC ");
  EXPECT_EQ(plain.substr(68), " |");
  // A short label is padded on the right, a long one cut, as the wider label's row shows.
  EXPECT_EQ(InformationStatisticsRow("LR Statistic vs. MC", 0.0, 0.0, 0.0), plain);
  EXPECT_EQ(InformationStatisticsRow("LR Statistic vs. MC with more", 0.0, 0.0, 0.0).substr(0, 22),
            "| LR Statistic vs. MC ");
  struct Case {
    double model, constants, none;
  };
  for (const Case& c : std::vector<Case>{
           {-4e-6, 0.0, 0.0}, {0.0, -4e-6, 0.0}, {0.0, 0.0, -4e-6}, {-1e-300, -0.0, 4e-6}})
    EXPECT_EQ(InformationStatisticsRow("LR Statistic vs. MC ", c.model, c.constants, c.none), plain)
        << c.model << " " << c.constants << " " << c.none;
  // Past the rounding a negative value keeps its sign.
  EXPECT_NE(InformationStatisticsRow("LR Statistic vs. MC ", -6e-6, 0.0, 0.0).find('-', 22),
            std::string::npos);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
