// The curve and the contour plot of a user function (see function_plots.h).
#include "fsrc/userfunc/function_plots.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/userfunc/user_function_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Draws a user function as a curve over one variable or as a contour plot over a square grid. Both
// paths scale the two axes, fill in titles the command did not give, lay the data out as one array
// of consecutive blocks and pass everything to Send, which makes the plot request. The contour
// path first sorts the grid values into class limits and then sends a class code for each cell in
// place of its value. Neither plot is drawn while an imputation run is active.
constexpr int kPenError = 591;
constexpr int kSmallGridError = 1123;
constexpr std::string_view kCurveTitle = "Plot of User Defined Function";
constexpr std::string_view kContourTitle = "Contour Plot of User Defined Function";

// One axis of a plot: its limits, intervals, minor ticks, labels and scale text.
struct Axis {
  float low = 0.0F, high = 0.0F;
  int intervals = 0, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
};

// Automatic limits (mode 0), or the caller's low and high (mode 2).
Axis ScaleAxis(std::span<const float> values, int mode, float low = 0.0F, float high = 0.0F) {
  Axis a;
  a.low = low;
  a.high = high;
  // The field carries the mode into ComputeAxisScale and is read as the number of intervals
  // afterwards, so it must be set before the call.
  a.intervals = mode;
  int widened = 0;
  ComputeAxisScale(values, widened, a.low, a.high, a.intervals, a.minor, a.labels, a.scale);
  return a;
}

std::vector<int> ControlWords(const Axis& x, const Axis& y, int series, int layout) {
  return PlotControlWords(x.intervals, y.intervals, x.minor, y.minor, series, layout, 1);
}

// The title the command gave, else the plot's own.
void DefaultTitle(std::string_view title, PlotRequestBlockRecord& b) {
  // Tests the flag before setting it, so a title from the command is kept.
  if (b.title_flag() != 0) return;
  b.text[kPlotTitle] = PlotField(std::string(title), kPlotTextLength);
  b.present[kPlotTitle] = 1;
}

// The line below the curve's title: the function's text when it is short.
std::string FunctionLine() {
  int position = 0;
  std::string text;
  FindUserFunctionSubcommand("FCN", position, text);
  // Up to 30 characters are shown as they are; 31 to 80 give "Function", and anything longer gives
  // the longer phrase.
  if (text.size() <= 30) return text;
  return text.size() <= 80 ? "Function" : "User Defined Function";
}

void Send(const PlotRequestBlockRecord& b, int npts, const std::vector<float>& values,
          const Axis& x, const Axis& y, const std::vector<int>& control, std::string_view x_name,
          std::string_view y_name, std::string_view legend, const PlotWindowRequest& request = {}) {
  // The order is X low, X high, Y low, Y high, taken from the scaled axes and not from the data.
  const std::array<float, 4> range = {x.low, x.high, y.low, y.high};
  SendPlotRequest(b, npts, values, range, control, PlotField(std::string(x_name)), x.scale,
                  PlotFields(x.labels), PlotField(std::string(y_name)), y.scale,
                  PlotFields(y.labels), b.title_flag(), b.text[kPlotTitle], b.subtitle_flag(),
                  b.text[kPlotSubtitle], legend, b.text[kPlotVerticalAxis], b.vaxis_flag(), {},
                  request);
}

}  // namespace

bool ReadFunctionPlotPen() {
  int position = 0;
  std::string pens;
  // A command without pens is valid and leaves the pen definitions alone.
  if (!FindUserFunctionSubcommand("PEN", position, pens) || position == 0) return true;
  int err = 0;
  // The parser is given a complete definition, so the bare list is wrapped with a name in front
  // and the "$" terminator behind.
  ParsePenDefinitions("PEN1=" + pens + "$", err);
  if (err == 0) return true;
  ReportErrorText(kPenError, "Check PEN setup in FPLOT. Not properly specified");
  return false;
}

void PlotUserFunction(std::string_view label, std::span<const float> x, std::span<const float> F,
                      PlotRequestBlockRecord& b) {
  // With spans of unequal length only the leading pairs are plotted.
  const auto n = std::min(x.size(), F.size());
  if (n == 0 || IsImputationRunActive()) return;
  const Axis xa = ScaleAxis(x.first(n), 0);
  const Axis ya = ScaleAxis(F.first(n), 0);
  DefaultTitle(kCurveTitle, b);
  if (b.subtitle_flag() == 0) {
    b.text[kPlotSubtitle] = PlotField(FunctionLine(), kPlotTextLength);
    b.present[kPlotSubtitle] = 1;
  }
  std::vector<float> values(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
  // All X values come first and then all function values: 3 points give x1 x2 x3 F1 F2 F3. The
  // point count passed to Send is n, not the length of this array.
  values.insert(values.end(), F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n));
  PlotWindowRequest request;
  request.window.function_plot = 1;
  Send(b, static_cast<int>(n), values, xa, ya, ControlWords(xa, ya, 1, 1), label, "Function",
       PlotField("Function"), request);
}

// Expects values in ascending order. The inner limits are sample quantiles, so the classes hold
// roughly equal numbers of cells and not equal ranges of the function.
std::array<double, kContourClasses + 1> ContourClassLimits(std::span<const double> sorted) {
  std::array<double, kContourClasses + 1> L{};
  if (sorted.empty()) return L;
  const std::size_t m = sorted.size();
  const double low = sorted.front(), high = sorted.back();
  // The absolute value makes the margin point outward for negative values too: a lowest value of
  // -10 gives -10.5 and a highest of -2 gives -1.9.
  L[0] = low - 0.05 * std::fabs(low);
  L[kContourClasses] = high + 0.05 * std::fabs(high);
  // The (k s)-th smallest value, s = m / 24 (at least the first value for a small grid).
  const std::size_t s = m / 24;
  // With 100 values s is 4, so L[1] is the 4th smallest and L[24] the 96th. The clamp keeps the
  // position inside the data when s is 0.
  for (std::size_t k = 1; k <= 24; ++k) L[k] = sorted[std::clamp<std::size_t>(k * s, 1, m) - 1];
  return L;
}

int ContourClassCode(const std::array<double, kContourClasses + 1>& L, double value) {
  int code = 0;
  // The loop runs on after a match, so a value equal to an inner limit goes to the higher class.
  // Codes fall as values rise: the top class is 1 and the bottom one kContourClasses. A value
  // outside the limits, or NaN, keeps 0.
  for (int h = 1; h <= kContourClasses; ++h)
    if (L[static_cast<std::size_t>(h - 1)] <= value && value <= L[static_cast<std::size_t>(h)])
      code = kContourClasses + 1 - h;
  return code;
}

void PlotFunctionContour(double x0, double dx, double y0, double dy, int n,
                         std::span<const double> grid, std::string_view x_name,
                         std::string_view y_name, PlotRequestBlockRecord& b) {
  if (IsImputationRunActive()) return;
  // A negative n gives 0 cells here and is then refused by the smallest-grid test.
  const auto cells = static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(n);
  if (n < kContourSmallestGrid || grid.size() < cells) {
    ReportErrorText(kSmallGridError, "Contour plot needs a grid of at least 5 by 5 points.");
    return;
  }
  // Sorting is done on a copy because the grid's own order tells which cell a value belongs to.
  std::vector<double> sorted(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(cells));
  std::sort(sorted.begin(), sorted.end());
  const std::array<double, kContourClasses + 1> L = ContourClassLimits(sorted);

  // The axes: the grid's coordinates with a margin of 1.5 (X) and 3 (Y) percent.
  auto axis = [n](double origin, double step, double margin) {
    std::vector<float> at(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
      at[static_cast<std::size_t>(i - 1)] = static_cast<float>(origin + (i - 1) * step);
    const double last = origin + (n - 1) * step;
    // For origin 0, step 1 and n = 11 the last coordinate is 10, so the X pad is 0.15 and the axis
    // runs from -0.15 to 10.15.
    const double pad = margin * std::fabs(last - origin);
    return ScaleAxis(at, 2, static_cast<float>(origin - pad), static_cast<float>(last + pad));
  };
  const Axis xa = axis(x0, dx, 0.015);
  const Axis ya = axis(y0, dy, 0.03);

  // The value array: every cell's X, then its Y, then its class code.
  std::vector<float> values(3 * cells);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      // X changes slowest: for n = 5, i = 2 and j = 3 give k = 7. The caller's grid must be stored
      // in this same order.
      const auto k = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n) +
                     static_cast<std::size_t>(j - 1);
      values[k] = static_cast<float>(x0 + (i - 1) * dx);
      values[cells + k] = static_cast<float>(y0 + (j - 1) * dy);
      values[2 * cells + k] = static_cast<float>(ContourClassCode(L, grid[k]));
    }

  // The key: the limits from the largest down, the first four and then every second one, each
  // left-justified in 16 characters and sent as two legend items of 8.
  std::string legend;
  for (int d = 1; d <= kContourClasses + 1; ++d) {
    // Items 1, 2, 3, 4, 6, 8 and so on are kept; d = 1 is the upper limit of the top class.
    if (d > 4 && d % 2 == 1) continue;
    const double limit = L[static_cast<std::size_t>(kContourClasses + 1 - d)];
    // The blanks are removed before padding, which moves the number to the left and keeps each
    // item 16 characters wide.
    legend += PlotField(WithoutBlanks(recio::FormatLine("(F16.5)", {limit})), 16);
  }

  DefaultTitle(kContourTitle, b);
  b.text[kPlotFooter] = PlotField(std::string(kContourTitle), kPlotTextLength);
  b.present[kPlotFooter] = 1;
  b.footer_copy = b.text[kPlotFooter];
  b.footer_copy_present = 1;
  // The point count is the number of cells, a third of the array's length.
  Send(b, static_cast<int>(cells), values, xa, ya, ControlWords(xa, ya, 2, 5), x_name, y_name,
       legend);
}

}  // namespace tbk
