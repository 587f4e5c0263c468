// Axis scaling: the rules' cases as a table, and random series, whose axes must hold the data
// in 3 to 9 intervals and waste no more than the best axis any step of the table gives.
#include "fsrc/estimation/results/axis_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

// Checks ComputeAxisScale in two ways: against exact expected axes for chosen cases, and against
// an independent search for the least wasteful axis on 400 random series. Both go through Scale,
// which loads the in-out arguments into an Axis, makes the call and returns the same Axis with the
// results. The search in BestWaste repeats the table of steps, so a change to the steps allowed
// must be made there as well.
struct Axis {
  int widened = 0;
  float low = 0.0F, high = 0.0F;
  int intervals = 0;
  int minor = 0;
  std::vector<std::string> labels;
  std::string scale;
};

// With the defaults the limits come from the data; the table's cases with given limits pass mode
// 2.
Axis Scale(const std::vector<float>& values, int mode = 0, float low = 0.0F, float high = 0.0F) {
  Axis a;
  a.low = low;
  a.high = high;
  // The interval count doubles as an input: it carries the mode into the call and the number of
  // intervals out of it.
  a.intervals = mode;
  ComputeAxisScale(values, a.widened, a.low, a.high, a.intervals, a.minor, a.labels, a.scale);
  return a;
}

// A bar follows every label, so one comparison covers their number, order, decimals and leading
// blanks.
std::string Joined(const std::vector<std::string>& labels) {
  std::string s;
  for (const auto& l : labels) s += l + "|";
  return s;
}

TEST(AxisScale, FollowsTheRulesCaseByCase) {
  struct Case {
    const char* what;
    std::vector<float> values;
    int mode;
    // Limits passed in. In the 5 percent case 10.4*0.95 = 9.88 and 33.9*1.05 = 35.595 go in, and 5
    // and 40 come back, seven steps of 5.
    float low, high;
    // Expected to be 1 in the two constant series, whose axis must be opened around a single
    // value: 10 becomes 7.5 to 12.5.
    int widened;
    float want_low, want_high;
    int intervals;
    const char* labels;
    const char* scale;
  } cases[] = {
      {"constant 10 widened by a quarter",
       {10, 10, 10},
       0,
       0,
       0,
       1,
       7.5F,
       12.5F,
       5,
       "  7.5000|  8.5000|  9.5000| 10.5000| 11.5000| 12.5000|",
       "        "},
      {"0 to 1 by the power of ten",
       {0.0F, 0.3F, 1.0F},
       0,
       0,
       0,
       0,
       0.0F,
       1.0F,
       5,
       "    0.00|    0.20|    0.40|    0.60|    0.80|    1.00|",
       "        "},
      {"fixed limits 1 to 100 held by whole steps",
       {1, 50, 100},
       2,
       1,
       100,
       0,
       0.0F,
       100.0F,
       4,
       "       0|      25|      50|      75|     100|",
       "        "},
      {"fixed limits that fall on a step stay, the data inside (0, 1) too",
       {0.2F, 0.45F, 0.7F},
       2,
       0,
       5,
       0,
       0.0F,
       5.0F,
       5,
       "       0|       1|       2|       3|       4|       5|",
       "        "},
      {"limits widened by 5 percent from the data get a rounded axis",
       {10.4F, 33.9F},
       2,
       9.88F,
       35.595F,
       0,
       5.0F,
       40.0F,
       7,
       "       5|      10|      15|      20|      25|      30|      35|      40|",
       "        "},
      {"fixed limits -1.5 to 1.5 stay",
       {-1.2F, 1.4F},
       2,
       -1.5F,
       1.5F,
       0,
       -1.5F,
       1.5F,
       6,
       "   -1.50|   -1.00|   -0.50|    0.00|    0.50|    1.00|    1.50|",
       "        "},
      {"near 25,000 in whole steps: undivided",
       {24000, 25000, 26000},
       0,
       0,
       0,
       0,
       24000.0F,
       26000.0F,
       4,
       "   24000|   24500|   25000|   25500|   26000|",
       "        "},
      {"near 25,000 with decimals: divided by 10^4",
       {25000.0F, 25000.5F},
       0,
       0,
       0,
       0,
       25000.0F,
       25000.5F,
       5,
       "    2.50|    2.50|    2.50|    2.50|    2.50|    2.50|",
       "(x10^04)"},
      {"no valid value: 0 to 1",
       {-999.0F},
       0,
       0,
       0,
       0,
       0.0F,
       1.0F,
       4,
       "    0.00|    0.25|    0.50|    0.75|    1.00|",
       "        "},
      {"constant 0: -1 to 1",
       {0, 0},
       0,
       0,
       0,
       1,
       -1.0F,
       1.0F,
       4,
       "   -1.00|   -0.50|    0.00|    0.50|    1.00|",
       "        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Axis a = Scale(c.values, c.mode, c.low, c.high);
    EXPECT_EQ(a.widened, c.widened);
    EXPECT_FLOAT_EQ(a.low, c.want_low);
    EXPECT_FLOAT_EQ(a.high, c.want_high);
    EXPECT_EQ(a.intervals, c.intervals);
    // The same for every case, so it is not a column of the table.
    EXPECT_EQ(a.minor, 4);
    EXPECT_EQ(Joined(a.labels), c.labels);
    EXPECT_EQ(a.scale, c.scale);
  }
}

TEST(AxisScale, SkipsTheMissingCodeWithinItsTolerance) {
  // -999.00001 is the missing code in single precision; -999.1 is a value.
  EXPECT_FLOAT_EQ(Scale({-999.00001F, 5, 10}).low, 5.0F);
  // Floats near 999 are about 0.00006 apart, so -999.00001 rounds to -999 itself, while -999.1
  // remains distinct and must be covered by the axis.
  const Axis a = Scale({-999.1F, 5, 10});
  EXPECT_LE(a.low, -999.1F);
  EXPECT_GE(a.high, 10.0F);
}

// The least waste any row of the step table gives for data from min to max: axes of k = 3..9
// steps that start at the multiple of the step just below min, or at 0 when min is not
// negative.
double BestWaste(double min, double max) {
  const double steps[] = {0.001, 0.005, 0.025, 0.075, 0.05, 0.01, 0.25, 0.1, 0.5,  0.2,
                          1,     2,     5,     10,    25,   50,   100,  500, 1000, 5000};
  // Larger than any real waste; it is returned unchanged if no step gives an axis that holds the
  // data.
  double best = 1e20;
  for (const double s : steps) {
    // The small addition keeps a minimum that lies on a multiple from dropping a whole step:
    // 0.3/0.1 comes out just under 3 in binary and would otherwise floor to 2.
    std::vector<double> starts = {std::floor(min / s + 1e-9) * s};
    if (min >= 0) starts.push_back(0.0);
    for (const double start : starts)
      for (int k = 3; k <= 9; ++k) {
        const double end = start + k * s;
        // Rejects steps so coarse that the second mark already passes the maximum, and axes that
        // end short of it. For data from 0 to 1, step 1 fails the first test; step 0.25 fails the
        // second with 3 intervals and fits with 4.
        if (start + 2 * s > max || end < max) continue;
        // Waste is the empty length at both ends as a share of the data's range, so max must
        // exceed min. For 12 to 98, step 10 from 10 to 100 wastes (2 + 2)/86, about 0.047.
        best = std::min(best, (std::fabs(start - min) + std::fabs(end - max)) / (max - min));
      }
  }
  return best;
}

TEST(AxisScale, RandomSeriesGetTheLeastWastefulAxisThatHoldsThem) {
  // The fixed seed makes a failing series come up again on the next run.
  std::mt19937 gen(73);
  std::uniform_real_distribution<double> start(-500.0, 500.0);
  // Drawn evenly in logarithms, so ranges from 0.05 to 0.5 come up as often as those from 50 to
  // 500.
  std::uniform_real_distribution<double> log_range(std::log(0.05), std::log(2000.0));
  int tried = 0;
  while (tried < 400) {
    const double lo = start(gen);
    const double range = std::exp(log_range(gen));
    // A skipped draw does not count towards the 400. For example, 0.4 with a range of 0.5 stays
    // below 1 and is drawn again.
    if (std::fabs(lo) < 0.01 || (lo > 0 && lo + range < 1)) continue;  // the special rules
    std::uniform_real_distribution<double> inside(lo, lo + range);
    // Both ends are put in explicitly, so the series spans the drawn range whatever the 20 inner
    // points are.
    std::vector<float> values = {static_cast<float>(lo), static_cast<float>(lo + range)};
    for (int i = 0; i < 20; ++i) values.push_back(static_cast<float>(inside(gen)));
    ++tried;
    // The extremes are taken after conversion to float, because those are the values the axis has
    // to hold.
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    const Axis a = Scale(values);
    SCOPED_TRACE(std::to_string(*mn) + " .. " + std::to_string(*mx));
    EXPECT_GE(a.intervals, 3);
    EXPECT_LE(a.intervals, 9);
    EXPECT_LE(a.low, *mn);
    // The top may fall short by a ten-thousandth of the range, which leaves room for
    // single-precision rounding; the bottom gets no such allowance.
    EXPECT_GE(a.high, *mx - 1e-4 * range);
    // One label for each mark, both ends included: 5 intervals need 6 labels.
    ASSERT_EQ(static_cast<int>(a.labels.size()), a.intervals + 1);
    const double waste = (std::fabs(a.low - *mn) + std::fabs(a.high - *mx)) / (*mx - *mn);
    // The slack of 0.001 of the range absorbs the rounding of the limits to float, since BestWaste
    // works in double precision.
    EXPECT_LE(waste, BestWaste(*mn, *mx) + 1e-3);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
