// The box-and-whisker plot of DSTAT (see range_plot.h).
#include "fsrc/descriptive/range_plot.h"

#include <algorithm>
#include <array>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"

namespace tbk {

namespace {

constexpr int kNoValuesWarning = 1301;
// Positions of the quartiles in a column's 19 results.
constexpr std::size_t kFirstQuartile = 6;
constexpr std::size_t kMedian = 9;
constexpr std::size_t kThirdQuartile = 12;
constexpr std::size_t kMinimum = 0;
constexpr std::size_t kMaximum = 18;

// The colours a box takes by its position when no colour is given.
constexpr std::array<int, 7> kPositionColours = {1, 5, 4, 2, 3, 7, 6};

std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

struct YRange {
  double low = 1.0e30, high = -1.0e30;
};

// The smallest minimum and the largest maximum, taking in a ;Limits=lo,hi pair of numbers.
YRange ValueRange(std::span<const QuantileColumn> columns) {
  YRange y;
  for (const QuantileColumn& c : columns) {
    if (c.count() == 0) continue;
    y.low = std::min(y.low, c.result[kMinimum]);
    y.high = std::max(y.high, c.result[kMaximum]);
  }
  const ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (s.limits_entries == 2 && s.limit_variable[1] == 1 && s.limit_variable[2] == 1) {
    y.low = std::min({y.low, s.limit_value[1], s.limit_value[2]});
    y.high = std::max({y.high, s.limit_value[1], s.limit_value[2]});
  }
  return y;
}

// The box names and colours the plot window reads with the plot.
PlotWindowWordsRecord BoxWords(std::span<const std::string> names, int boxes) {
  PlotWindowWordsRecord w;
  for (int k = 0; k < boxes; ++k)
    w.box_names += Padded(WithoutBlanks(names[static_cast<std::size_t>(k)]), 8);
  w.box_name_count = boxes;
  for (int k = 1; k <= kPlotBoxColourSlots; ++k)
    w.box_colour[static_cast<std::size_t>(k)] =
        kPositionColours[static_cast<std::size_t>(k - 1) % kPositionColours.size()];
  w.box_colour_mode = -1;
  return w;
}

}  // namespace

BoxWhiskers ComputeBoxWhiskers(const QuantileColumn& c) {
  const double median = c.result[kMedian];
  const double reach = 1.5 * (c.result[kThirdQuartile] - c.result[kFirstQuartile]);
  BoxWhiskers w{median, median};
  const auto above =
      std::find_if(c.values.begin(), c.values.end(), [&](float v) { return v > median - reach; });
  if (above != c.values.end()) w.low = *above;
  const auto below =
      std::find_if(c.values.rbegin(), c.values.rend(), [&](float v) { return v < median + reach; });
  if (below != c.values.rend()) w.high = *below;
  return w;
}

void PrepareRangePlotData(const PlotRequestBlockRecord& b, std::span<const QuantileColumn> all,
                          std::span<const std::string> names, std::string_view x_name) {
  PlotWindowRequest request;
  request.legend_key = ParseLegendColour();
  const auto boxes = std::min({all.size(), names.size(), std::size_t{kMaxPlottedBoxes}});
  if (boxes == 0) return;
  const std::span<const QuantileColumn> columns = all.first(boxes);
  std::size_t maxcount = 0;
  for (const QuantileColumn& c : columns) maxcount = std::max(maxcount, c.values.size());
  const YRange y = ValueRange(columns);
  if (y.low > y.high) {  // no variable has a valid value: nothing to draw, and the run is told
    ReportErrorText(kNoValuesWarning, "Box plot: no variable has a valid value. Nothing drawn.");
    return;
  }
  request.reference_values = ResetPlotRange();
  // Each box's block: its sorted values padded with its median, then the five box values.
  const std::size_t block = maxcount + 5;
  std::vector<float> values;
  values.reserve(block * boxes);
  for (const QuantileColumn& c : columns) {
    const BoxWhiskers w = ComputeBoxWhiskers(c);
    const auto median = static_cast<float>(c.result[kMedian]);
    values.insert(values.end(), c.values.begin(), c.values.end());
    values.insert(values.end(), maxcount - c.values.size(), median);
    for (const double v :
         {w.low, c.result[kFirstQuartile], c.result[kMedian], c.result[kThirdQuartile], w.high})
      values.push_back(static_cast<float>(v));
  }
  float low = static_cast<float>(y.low), high = static_cast<float>(y.high);
  int widened = 0, intervals = 2, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
  ComputeAxisScale(std::span<const float>(values).first(block), widened, low, high, intervals,
                   minor, labels, scale);
  std::vector<int> control =
      PlotControlWords(6, intervals, 4, minor, static_cast<int>(boxes), 2, 0);
  std::string y_labels, legend;
  for (const std::string& l : labels) y_labels += Padded(l, 8);
  for (std::size_t k = 0; k < boxes; ++k) legend += Padded(WithoutBlanks(names[k]), 8);
  request.window = BoxWords(names, static_cast<int>(boxes));
  const std::array<float, 4> range = {0.0F, 0.0F, low, high};
  SendPlotRequest(b, static_cast<int>(block), values, range, control, x_name, "", "", "Range",
                  scale, y_labels, b.title_flag(), b.text[kPlotTitle], b.subtitle_flag(),
                  b.text[kPlotSubtitle], legend, b.text[kPlotVerticalAxis], b.vaxis_flag(), {},
                  request);
}

}  // namespace tbk
