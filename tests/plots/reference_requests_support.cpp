/*
 * Fills two XY plot requests with computed data, so a reference picture depends on no input file.
 * Both lay their values out column after column in one flat vector, X first. The axis limits and
 * label texts are set by hand and must be changed together with the data.
 */
#include "tests/plots/reference_requests_support.h"

#include <cmath>
#include <string>
#include <vector>

namespace tbk::plots {

CPlotRequest BandRequest(int style) {
  CPlotRequest r;
  r.kind = kXyPlotKind;
  r.points = 10;
  r.series = 3;
  r.layout = 1;
  r.grid_option = 4;
  // The column loop is outside, so the ten X values come first, then ten centres, ten lower and
  // ten upper bounds.
  for (int col = 0; col < 4; ++col) {
    for (int i = 0; i < 10; ++i) {
      const float centre = 2.0F + 0.5F * static_cast<float>(i) - 0.03F * static_cast<float>(i * i);
      const float half = 0.4F + 0.08F * static_cast<float>(i);
      const float v[] = {static_cast<float>(i + 1), centre, centre - half, centre + half};
      r.values.push_back(v[col]);
    }
  }
  r.x_min = 0.0F;
  r.x_max = 11.0F;
  r.y_min = 0.0F;
  r.y_max = 6.0F;
  r.x_label_last = 11;
  r.y_label_last = 6;
  for (int i = 0; i <= 11; ++i) r.x_labels.push_back(std::to_string(i));
  for (int i = 0; i <= 6; ++i) r.y_labels.push_back(std::to_string(i) + ".0");
  r.legend = {"Effect", "Lower", "Upper"};
  r.x_name = "DOSE";
  r.y_name = "EFFECT";
  r.keyword = "Partial";
  r.title_flag = 1;
  r.title = style == 1 ? "Confidence band" : "Error bars";
  r.settings.band_style = style;
  return r;
}

CPlotRequest ColourCellsRequest() {
  CPlotRequest r;
  r.kind = kXyPlotKind;
  r.layout = 5;
  std::vector<float> x, y, cls;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 9; ++j) {
      x.push_back(static_cast<float>(i));
      y.push_back(static_cast<float>(j));
      const double d = std::hypot(i - 5.5, j - 4.0);
      // The classes run from 2 to 20: cell (5, 4) has d = 0.5 and 1 + int(1.4) = 2, a corner has d
      // = 6.80 and 1 + int(19.04) = 20.
      cls.push_back(static_cast<float>(1 + static_cast<int>(d * 2.8)));
    }
  }
  r.points = static_cast<int>(x.size());
  r.series = 1;
  r.values = x;
  r.values.insert(r.values.end(), y.begin(), y.end());
  r.values.insert(r.values.end(), cls.begin(), cls.end());
  r.x_min = -1.0F;
  r.x_max = 12.0F;
  r.y_min = -1.0F;
  r.y_max = 9.0F;
  // The index of the last label, not the count: -1 to 12 makes 14 labels.
  r.x_label_last = 13;
  r.y_label_last = 10;
  for (int i = -1; i <= 12; ++i) r.x_labels.push_back(std::to_string(i));
  for (int i = -1; i <= 9; ++i) r.y_labels.push_back(std::to_string(i));
  for (int k = 0; k < 30; ++k) r.legend.push_back(std::to_string(k * 10));
  r.x_name = "X";
  r.y_name = "Y";
  r.title_flag = 1;
  r.title = "Colour cells";
  return r;
}

}  // namespace tbk::plots
