// The drawing entry by kind and the titles of plots.
#include "gui/plots/plot_drawing.h"

#include "gui/plots/box_plot.h"
#include "gui/plots/histogram_drawing.h"
#include "gui/plots/series_plot.h"
#include "gui/plots/xy_plot.h"

namespace tbk::plots {

// Draw refuses a request unless this returns "". A kind let through here without its own branch in
// Draw would be drawn as an XY plot.
std::string UndrawnPlotForm(const CPlotRequest& request) {
  switch (request.kind) {
    case kHistogramPlotKind:
      return "";
    case kMatrixPlotKind:
    case kXyPlotKind:
      return "";
    default:
      return "plots of kind " + std::to_string(request.kind);
  }
}

bool Draw(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect) {
  // Histograms and scatter-plot matrices reset the legend options' first word, which the XY
  // plots drawn from the same settings then see.
  if (request.kind == kHistogramPlotKind || request.kind == kMatrixPlotKind)
    request.settings.line_options[0] = 0;
  // The reset above touches only kinds that pass this test, so a refused request comes back
  // unchanged.
  if (!UndrawnPlotForm(request).empty()) return false;
  if (request.kind == kMatrixPlotKind) {
    DrawSeriesPlot(request, canvas, rect);
    return true;
  }
  if (request.kind == kHistogramPlotKind) {
    DrawHistogram(request, canvas, rect);
    return true;
  }
  // Only kXyPlotKind gets this far; the special layout draws second, on the same canvas and
  // rectangle.
  DrawXYPlot(request, canvas, rect);
  DrawSpecialXYLayout(request, canvas, rect);
  return true;
}

PlotTitleFlags TitleFlagsOf(const CPlotRequest& request) {
  PlotTitleFlags f;
  f.histogram = request.kind == kHistogramPlotKind;
  // Only the value 1 sets the flag; any other nonzero word leaves it off.
  f.function_plot = request.settings.function_plot == 1;
  return f;
}

// Each match overwrites the title, so the order of the tests is the precedence: kernel 1 with
// kernel_number 2 gives "Kernel Density Estimate 2", but flags.function_plot with
// numbers.function_plot 3 then makes it "Function Plot 3".
std::string PlotWindowTitle(const CPlotRequest& request, const PlotTitleFlags& flags,
                            const PlotTitleNumbers& numbers) {
  auto titled = [](const char* text, int n) { return std::string(text) + std::to_string(n); };
  const PlotSettingsCopy& s = request.settings;
  std::string title = titled("Untitled Plot ", numbers.document);
  // This number comes from the request's settings, not from numbers; below 1 the untitled form
  // stays.
  if (s.kernel == 1 && s.kernel_number >= 1)
    title = titled("Kernel Density Estimate ", s.kernel_number);
  if (flags.histogram) title = titled("Histogram ", numbers.histogram);
  // Without the histogram test this later rule would replace a "Histogram" title.
  if (s.box_colour_mode != 0 && s.row_labels == 0 && !flags.histogram)
    title = titled("Box Plot ", numbers.box_plot);
  if (flags.function_plot) title = titled("Function Plot ", numbers.function_plot);
  if (flags.partial_effects) title = titled("Partial Effects Plot ", numbers.partial_effects);
  if (flags.simulation) title = titled("Simulation Plot ", numbers.simulation);
  return title;
}

}  // namespace tbk::plots
