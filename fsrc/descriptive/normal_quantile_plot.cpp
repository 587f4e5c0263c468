// The normal quantile plot of DSTAT (see normal_quantile_plot.h).
#include "fsrc/descriptive/normal_quantile_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kLeastDeviation = 1e-5;
constexpr int kNormalDistribution = 1;
constexpr float kMargin = 0.05F;

// One axis scaled to the limits given (mode 2: the axis takes them).
struct FixedAxis {
  float low = 0.0F, high = 0.0F;
  int intervals = 2, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
};

void ScaleFixed(std::span<const float> values, FixedAxis& a) {
  int widened = 0;
  a.intervals = 2;
  ComputeAxisScale(values, widened, a.low, a.high, a.intervals, a.minor, a.labels, a.scale);
}

void SendQuantilePlot(std::span<const float> v, const std::string& name, double mean, double sd,
                      const PlotRequestBlockRecord& b) {
  const auto m = v.size();
  std::vector<float> q(m);
  for (std::size_t r = 1; r <= m; ++r) {
    double z = 0.0;
    InverseCdfBySearch(0, 0, kNormalDistribution, z,
                       (static_cast<double>(r) - 0.5) / static_cast<double>(m));
    q[r - 1] = static_cast<float>(mean + sd * z);
  }
  // The limits, in single precision.
  const float vmin = v.front(), vmax = v.back();
  const float qmin = *std::min_element(q.begin(), q.end());
  const float qmax = *std::max_element(q.begin(), q.end());
  float high = std::max(vmax, qmax);
  high += kMargin * std::abs(high);
  FixedAxis x, y;
  x.low = vmin - kMargin * std::abs(vmin);
  x.high = high;
  const float low = std::min(x.low, qmin);
  y.low = low - kMargin * std::abs(low);
  y.high = high;
  ScaleFixed(v, x);
  ScaleFixed(q, y);
  std::vector<int> control = XYPlotControl(x.intervals, y.intervals, x.minor, y.minor, 2, 1);
  std::vector<float> values(v.begin(), v.end());
  values.insert(values.end(), q.begin(), q.end());
  values.insert(values.end(), v.begin(), v.end());
  // The command's title and subtitle, else this plot's own (a subtitle is not carried to the
  // next variable).
  std::string title = b.text[kPlotTitle], subtitle = b.text[kPlotSubtitle];
  if (b.title_flag() == 0) title = PlotField("Normal Quantile Plot", kPlotTextLength);
  if (b.subtitle_flag() == 0)
    subtitle =
        PlotField(recio::FormatLine("('Plot of ',A8,'vs. quantiles of N(',F10.4,',',F10.4,')')",
                                    {PlotField(name), mean, sd}),
                  kPlotTextLength);
  const std::array<float, 4> range = {x.low, x.high, y.low, y.high};
  // The window draws it by the kernel plot's rules, without a legend box and without the
  // kernel plot's title (no kernel number).
  PlotWindowRequest request;
  request.window.kernel = 1;
  request.window.no_legend_box2 = 1;
  // The horizontal axis carries the variable's sorted values, the vertical axis the normal
  // quantiles: each is titled by what it carries.
  SendPlotRequest(b, static_cast<int>(m), values, range, control, PlotField(name), x.scale,
                  PlotFields(x.labels), "Quantile", y.scale, PlotFields(y.labels), 1, title, 1,
                  subtitle, PlotFields({"Quantile", name}), b.text[kPlotVerticalAxis],
                  b.vaxis_flag(), {}, request);
}

}  // namespace

void PlotNormalQuantiles(std::span<const QuantileColumn> columns,
                         std::span<const std::string> names, std::span<const double> means,
                         std::span<const double> sds, std::span<const double> counts,
                         const PlotRequestBlockRecord& texts) {
  const std::size_t nv = std::min({columns.size(), names.size(), means.size(), sds.size(),
                                   counts.size(), std::size_t{kMaxQuantilePlots}});
  for (std::size_t i = 0; i < nv; ++i) {
    if (sds[i] < kLeastDeviation) continue;
    const auto m = std::min(columns[i].values.size(),
                            static_cast<std::size_t>(std::max(0.0, std::trunc(counts[i]))));
    if (m == 0) continue;
    SendQuantilePlot(std::span<const float>(columns[i].values).first(m), names[i], means[i], sds[i],
                     texts);
  }
}

}  // namespace tbk
