// The horizontal axis of a plot over the observations of the current sample (PLOT, the plots
// of regression residuals and cusums): the position of each observation, the ends of the
// axis, the labelled intervals with their 8-character labels and the title. Without a DATES
// calendar the axis counts observations; with a yearly, quarterly or monthly calendar the
// labelled ticks fall on years.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct TimeAxisLayout {
  int n = 0;             // observations in the current sample
  std::vector<float> x;  // x[i - 1] = i
  float x_min = 0.0F, x_max = 0.0F;
  int intervals = 0;                // labelled intervals
  int minor = 0;                    // minor ticks inside a labelled interval
  std::vector<std::string> labels;  // intervals + 1 labels of 8 characters
  std::string title;                // 8 characters
  std::string second_title;         // 8 blanks
};

// Lays out the axis for the current sample under the calendar of the DATES command.
void LayOutTimeAxis(TimeAxisLayout& axis);

}  // namespace tbk
