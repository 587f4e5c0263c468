// The time axis of plots over the sample (see time_axis.h).
#include "fsrc/estimation/results/time_axis.h"

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The titles of yearly, quarterly and monthly axes: three titles of 8 characters.
constexpr const char* kDatedTitles = "  Year   Quarter Month  ";

std::string YearLabel(int year) {
  // Four blanks and a four-digit year make up the 8 characters each label must have.
  return recio::FormatLine("(4X,I4)", {year});
}

}  // namespace

// Chooses between counting observations and labelling years by the calendar's frequency; both
// branches push one more label than there are intervals.
void LayOutTimeAxis(TimeAxisLayout& axis) {
  const int n = DataAreaShape.SampleCount;
  // Starting from a fresh layout matters because labels are appended below; a reused axis would
  // otherwise keep its old ones.
  axis = TimeAxisLayout{};
  axis.n = n;
  axis.second_title = std::string(8, ' ');
  axis.x.resize(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) axis.x[static_cast<std::size_t>(i - 1)] = static_cast<float>(i);
  const DateSchemeRecord& d = DateScheme;
  const int frequency = d.frequency;

  if (frequency < 1 || frequency > 3) {
    // Undated: 5 to 8 intervals of q observations over 0 .. m, m the first of n + 1, n + 2, ...
    // that one of 5, 6, 7, 8 divides.
    int m = n + 1, u = 0;
    // Starting at n + 1 keeps the last observation inside the right end. With n = 100, 101 has no
    // divisor here and 102 gives u = 6, q = 17.
    for (;; ++m) {
      for (int divisor : {5, 6, 7, 8})
        if (m % divisor == 0) {
          u = divisor;
          break;
        }
      if (u != 0) break;
    }
    int q = m / u;
    axis.x_min = 0.0F;
    axis.x_max = static_cast<float>(m);
    axis.intervals = u;
    axis.labels.push_back("       0");
    for (int i = 1; i <= u; ++i) axis.labels.push_back(recio::FormatLine("(I8)", {i * q}));
    while (q > 12) q /= 2;
    // Halving q = 17 once gives 8, hence 7 minor ticks.
    axis.minor = q - 1;
    axis.title = "Observ.#";
    return;
  }

  // Dated: the year and period of the first and last observations of the sample.
  const int per_year = frequency == 1 ? 1 : frequency == 2 ? 4 : 12;
  int first_row = 1;
  WalkSample(1, [&](int) { first_row = DataAreaShape.CurrentRow; });
  auto year_period = [&](int row, int& year, int& period) {
    // Periods counted from 0 at period 1 of first_year: quarterly data starting in 1990 quarter 3
    // have index 5 at row 4, which is 1991 quarter 2.
    const int index = (d.first_period - 1) + (row - 1);
    year = d.first_year + index / per_year;
    period = index % per_year + 1;
  };
  int y0 = 0, p0 = 0, yN = 0, pN = 0;
  year_period(first_row, y0, p0);
  year_period(first_row + n - 1, yN, pN);
  float x_min = 0.0F, x_max = 0.0F;
  if (frequency == 1) {
    x_min = 0.0F;
    --y0;
    x_max = static_cast<float>(n + 1);
  } else if (frequency == 2) {
    // Observation 1 is period p0, so quarter 1 of its year lies at 2 - p0; a sample starting in
    // quarter 1 begins a year earlier, at 1 - 4 = -3.
    if (p0 > 1) {
      x_min = static_cast<float>(2 - p0);
    } else {
      x_min = -3.0F;
      --y0;
    }
    x_max = static_cast<float>(pN < 4 ? n + (4 - pN) : n);
  } else {
    x_min = static_cast<float>(2 - p0);
    x_max = static_cast<float>(pN < 12 ? n + (12 - pN) : n);
  }
  // Taking the year after the last keeps span at 1 or more, even for a sample within one year.
  ++yN;
  int span = yN - y0;
  axis.labels.push_back(YearLabel(y0));
  if (span <= 9) {
    axis.intervals = span;
    for (int i = 1; i <= span; ++i) axis.labels.push_back(YearLabel(y0 + i));
  } else {
    // A span of 11 has no divisor here, so it grows to 12 and gives 6 intervals of 2 years; x_max
    // moves a year's periods with each step.
    for (;;) {
      int g = 0;
      for (int divisor : {9, 8, 7, 6, 5, 4})
        if (span % divisor == 0) {
          g = divisor;
          break;
        }
      if (g != 0) {
        axis.intervals = g;
        for (int i = 1; i <= g; ++i) axis.labels.push_back(YearLabel(y0 + i * (span / g)));
        break;
      }
      ++span;
      x_max += static_cast<float>(per_year);
    }
  }
  axis.x_min = x_min;
  axis.x_max = x_max;
  axis.minor = frequency == 3 ? 11 : 3;
  axis.title = std::string(kDatedTitles).substr(static_cast<std::size_t>(frequency - 1) * 8, 8);
}

}  // namespace tbk
