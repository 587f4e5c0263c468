// The time axis of plots over the sample: undated samples counted in 5 to 8 intervals, and
// yearly, quarterly and monthly calendars labelled by years.
#include "fsrc/estimation/results/time_axis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/transform/dates_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

struct Calendar {
  int frequency, first_year, first_period;
};

TimeAxisLayout Layout(RegressHarness& h, int rows, const char* sample, Calendar c) {
  std::vector<double> x(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) x[static_cast<std::size_t>(i)] = i;
  testing::LoadColumns({"X"}, {x});
  h.Run(std::string("SAMPLE;") + sample + "$");
  DateScheme = DateSchemeRecord{};
  DateScheme.frequency = c.frequency;
  DateScheme.first_year = c.first_year;
  DateScheme.first_period = c.first_period;
  TimeAxisLayout axis;
  LayOutTimeAxis(axis);
  DateScheme = DateSchemeRecord{};
  return axis;
}

std::string Joined(const std::vector<std::string>& labels) {
  std::string s;
  for (const auto& l : labels) s += l + "|";
  return s;
}

TEST(TimeAxis, LaysOutUndatedAndDatedSamples) {
  RegressHarness h;
  struct Case {
    const char* what;
    int rows;
    const char* sample;
    Calendar calendar;
    float x_min, x_max;
    int intervals, minor;
    const char* labels;
    const char* title;
  } cases[] = {
      // m = 100: five intervals of 20; 20 halved to 10 gives 9 minor ticks.
      {"n = 99",
       99,
       "1-99",
       {0, 1, 1},
       0.0F,
       100.0F,
       5,
       9,
       "       0|      20|      40|      60|      80|     100|",
       "Observ.#"},
      // 101 has none of the divisors; 102 = 6 x 17, 17 halved to 8.
      {"n = 100",
       100,
       "1-100",
       {0, 1, 1},
       0.0F,
       102.0F,
       6,
       7,
       "       0|      17|      34|      51|      68|      85|     102|",
       "Observ.#"},
      // 1990 Q1 to 1991 Q4: the axis starts a year early, at -3.
      {"quarterly",
       8,
       "1-8",
       {2, 1990, 1},
       -3.0F,
       8.0F,
       3,
       3,
       "    1989|    1990|    1991|    1992|",
       " Quarter"},
      // From 1990 Q3 (row 1 is 1990 Q1) to 1991 Q2.
      {"quarterly mid-year",
       10,
       "3-6",
       {2, 1990, 1},
       -1.0F,
       6.0F,
       2,
       3,
       "    1990|    1991|    1992|",
       " Quarter"},
      // January 2001 to March 2002: the first label is the first year.
      {"monthly",
       15,
       "1-15",
       {3, 2001, 1},
       1.0F,
       24.0F,
       2,
       11,
       "    2001|    2002|    2003|",
       " Month  "},
      // 12 years: a span of 13 becomes 14, seven intervals of two years, one more year.
      {"12 years",
       12,
       "1-12",
       {1, 1970, 1},
       0.0F,
       14.0F,
       7,
       3,
       "    1969|    1971|    1973|    1975|    1977|    1979|    1981|    1983|",
       "  Year  "},
  };
  for (const Case& c : cases) {
    const TimeAxisLayout a = Layout(h, c.rows, c.sample, c.calendar);
    EXPECT_EQ(a.x_min, c.x_min) << c.what;
    EXPECT_EQ(a.x_max, c.x_max) << c.what;
    EXPECT_EQ(a.intervals, c.intervals) << c.what;
    EXPECT_EQ(a.minor, c.minor) << c.what;
    EXPECT_EQ(Joined(a.labels), c.labels) << c.what;
    EXPECT_EQ(a.title, c.title) << c.what;
    EXPECT_EQ(a.second_title, "        ") << c.what;
    ASSERT_EQ(a.n, static_cast<int>(a.x.size())) << c.what;
    if (a.n > 0) {
      EXPECT_EQ(a.x.front(), 1.0F);
      EXPECT_EQ(a.x.back(), static_cast<float>(a.n));
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
