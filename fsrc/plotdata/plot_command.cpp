// PLOT and MPLOT (see plot_command.h).
#include "fsrc/plotdata/plot_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/estimation/results/time_axis.h"
#include "fsrc/plotdata/plot_names.h"
#include "fsrc/plotdata/plot_options.h"
#include "fsrc/plotdata/series_plots.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kPlotError = 517;
constexpr int kStrataError = 518;
constexpr int kConformError = 178;
constexpr int kPenError = 591;
// SplitStrata, Gather and CheckMultiplePlot work with small series counts, and ReadPlotPens writes
// the series number with I1, a single digit. Raising this limit means changing the text in
// CheckMultiplePlot, which spells out 5.
constexpr int kMaxSeries = 5;
// SetUpBubbles fills entries 1 to this limit of the size and label arrays and repeats the number
// 200 in its error text, so the three must change together.
constexpr int kBubbleLimit = 200;
constexpr float kTiny = 1.0e-35F;

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}
ModelVariableListRecord& L() {
  return ModelVariableList;
}

bool Missing(double v) {
  return IsMissingValue(v);
}

std::string MatrixName8(int slot) {
  EngineName n;
  GetMatrixName(slot, n);
  return Name8(n);
}
// Brings a text to exactly 8 characters: shorter ones gain blanks, longer ones are cut. Send
// relies on this when it joins labels without separators.
std::string Pad8(std::string s) {
  s.resize(8, ' ');
  return s;
}

// The options of the command as the pre-scan left them.
struct PlotRequest {
  bool mplot = false;
  int x_count = 0;  // ;Lhs variables (or matrices)
  int y_count = 0;  // ;Rhs
  int rh2_count = 0;
  int strata = 0;  // the stratifying variable, 0 when none
  bool bubble = false;
  bool fill = false;
  bool needle = false;
  bool symbols = false;
  bool regress = false;
  bool grid = false;
  bool centipede = false;
  bool nosort = false;
  bool diagonal = false;
  bool limits = false;  // ;Limits=lo,hi, two plain numbers
  double limit_low = 0.0, limit_high = 0.0;
  bool endpoints = false;
  double end_low = 0.0, end_high = 0.0;
  bool area = false;  // ARE=lo,hi: a horizontal band
  // Both lists count from 0, while the shared lists they are copied from count from 1.
  std::vector<double> bars, spikes;
  BubblePlotDataRecord bubbles;  // the bubble plot's sizes and labels (SetUpBubbles)
};

// Copies the shared switch records into one PlotRequest. Nothing is checked here against the data;
// endpoints and limits that do not cover the data are dropped later, in the scaling steps.
PlotRequest ReadOptions(const FamilyOptionSlot& options) {
  PlotRequest o;
  o.mplot = CurrentModelCode == kModelMplot;
  o.x_count = L().lhs_count;
  o.y_count = L().rhs_count;
  o.rh2_count = L().instrument_count;
  // A group word of 1 or less means no stratification, so the rest of the code only has to test
  // for 0.
  o.strata = L().group_word > 1 ? L().group_word : 0;
  const PlotOptionsRecord& keys = PlotOptionsOf(options);
  o.bubble = keys.bubble != 0;
  o.fill = S().fill_switch() == 1;
  o.needle = keys.needle != 0;
  o.symbols = keys.symbols != 0;
  o.regress = keys.regression != 0;
  o.grid = keys.grid != 0;
  o.centipede = keys.centipede != 0;
  // ;Keep= (a shared result-name key) keeps the data order too.
  o.nosort = keys.no_sort != 0 || S().Word(kRosSwitch) != 0;
  o.diagonal = S().Word(kDiagonalLineSwitch) != 0;
  // The limits count only when two entries were given and both are marked 1; otherwise the Y axis
  // is scaled from the data.
  o.limits = S().limits_entries == 2 && S().limit_variable[1] == 1 && S().limit_variable[2] == 1;
  o.limit_low = S().limit_value[1];
  o.limit_high = S().limit_value[2];
  o.endpoints = keys.endpoints != 0;
  o.end_low = keys.end_low;
  o.end_high = keys.end_high;
  const int bars = S().Word(kBarCount);
  // A count of -2 marks a band by itself, while a plain 2 is a band only if ARE stands in the
  // command. The loop below takes the absolute value, so -2 still delivers two values.
  o.area = bars == -2 || (bars == 2 && FindShortSubcommand("ARE"));
  for (int i = 1; i <= std::abs(bars) && i <= kSpikeListSize; ++i)
    o.bars.push_back(S().bar_list[static_cast<std::size_t>(i)]);
  for (int i = 1; i <= S().Word(kSpikeCount) && i <= kSpikeListSize; ++i)
    o.spikes.push_back(S().spike_list[static_cast<std::size_t>(i)]);
  return o;
}

// ---------------------------------------------------------------- bubbles, multiple plots

// The position right after the word of the ;Labels option (where its '=' would stand), 0 when
// the command has none.
int LabelsOptionEnd() {
  int pos = 0, end = 0;
  FindSubcommand("LAB", pos, end);
  // A position of 0 means the option was not found, and the caller takes 0 as "no labels".
  if (pos == 0) return 0;
  while (pos < end && std::isalpha(static_cast<unsigned char>(CommandBuffer[pos])) != 0) ++pos;
  return pos;
}

// The bubble plot's checks and data; false after an error.
bool SetUpBubbles(PlotRequest& o) {
  o.centipede = false;
  o.fill = false;
  o.rh2_count = 0;
  o.symbols = false;
  // The tests are not exclusive: each failing one overwrites the message, so the last failing test
  // is the one reported.
  std::string message;
  const int n = DataAreaShape.SampleCount;
  if (n > kBubbleLimit) message = "Bubble plot limit is 200 points.";
  if (o.y_count > 1) message = "Bubble plot can plot only one Rhs variable.";
  if (o.x_count > 1) message = "Bubble plot can only plot one Lhs variable.";
  if (o.strata != 0) message = "Bubble plot cannot plot with stratification.";
  if (!message.empty()) {
    ReportErrorText(kPlotError, message);
    return false;
  }
  BubblePlotDataRecord& b = o.bubbles;
  // Defaults for all 200 entries: size 15 and the observation's number as its label, for example "
  // 7" padded to 8 characters. Entry 0 is not used.
  for (int k = 1; k <= kBubbleLimit; ++k) {
    b.size[static_cast<std::size_t>(k)] = 15;
    b.label[static_cast<std::size_t>(k)] = Pad8(recio::FormatLine("(i3)", {k}));
  }
  const int w = L().weight_variable;
  if (w > 1) {
    std::vector<double> v;
    WalkSample(n, [&](int) { v.push_back(CurrentObservation[At(w)]); });
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    // An empty sample gives iterators that must not be read, hence the test before taking the
    // difference.
    const double range = v.empty() ? 0.0 : *hi - *lo;
    // Sizes run in steps of 3 from 5 at the smallest weight to 35 at the largest. With weights
    // from 0 to 50, a weight of 25 gives 3 * 5 + 5 = 20. When all weights are equal the range is
    // 0, the loop does not run and the default 15 stays.
    for (std::size_t k = 0; range > 0.0 && k < v.size() && k < kBubbleLimit; ++k)
      b.size[k + 1] = 3 * static_cast<int>(std::trunc(10.0 * (v[k] - *lo) / range)) + 5;
  }
  if (const int after = LabelsOptionEnd(); after != 0) {
    std::vector<EngineName> labels(kBubbleLimit);
    int count = 0;
    int err = 0;
    SetUpObservationLabels(after, labels, count, kBubbleLimit, err);
    // Too few labels give a warning and the plot goes on. Observations beyond the count keep their
    // numbers as labels, and after an error all of them do.
    if (err != 0 || count < n) WriteOutputLine("warning about labels");
    for (int k = 0; err == 0 && k < count; ++k)
      b.label[static_cast<std::size_t>(k + 1)] = Name8(labels[static_cast<std::size_t>(k)]);
  }
  b.count = n;
  return true;
}

// The checks of a plot of several X against several Y variables; true when it may be made.
bool CheckMultiplePlot(const PlotRequest& o) {
  // As in SetUpBubbles, a later failing test replaces an earlier message, so unequal Lhs and Rhs
  // counts win over everything else.
  std::string message;
  if (o.centipede) message = "Cannot produce centipede plot with > 1 LHS variable";
  if (CurrentModelCode != kModelPlot)
    message = "Multiple plots is only available with PLOT command";
  if (FindShortSubcommand("LIM") || FindShortSubcommand("END"))
    message = "Limits and Endpoints must be determined internally.";
  if (o.nosort) message = "data must be sorted (internally) for multiple plots.";
  if (o.regress) message = ";Regression is not available with multiple plots";
  if (o.strata != 0) message = "Cannot stratify data with multiple plots.";
  if (o.x_count > kMaxSeries || o.y_count > kMaxSeries)
    message = "Multiple plots is limited to 5 LHS and RHS variables.";
  if (o.x_count != o.y_count) message = "Multiple plot needs same number of RHS and LHS vars.";
  if (!message.empty()) {
    ReportErrorText(kPlotError, message);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- data

struct PlotData {
  bool has_x = false;
  // This name stays when there is no Lhs variable and then appears in the "No variation" message.
  std::string x_name = "Date    ";
  std::vector<double> x;
  std::vector<std::vector<double>> y;
  std::vector<std::string> names;  // series names, 8 characters
  std::vector<int> series_variable;
  std::vector<int> stratum;
  int lines_from = 0;  // the series before the ;Rh2 series
};

// Reads X, the series and the stratum codes in a single walk over the sample, which keeps the
// columns in step. The series variables must already be chosen, since they fix the number of
// columns.
void GatherSample(const PlotRequest& o, PlotData& d) {
  const int x = d.has_x ? L().Entry(1) : 0;
  const auto nser = d.series_variable.size();
  d.y.assign(nser, {});
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    // Adding a half before truncating rounds the code to the nearest whole number for codes of
    // zero and up: 2.6 becomes 3 and 2.4 becomes 2.
    if (o.strata != 0)
      d.stratum.push_back(static_cast<int>(std::trunc(CurrentObservation[At(o.strata)] + 0.5)));
    // Without an X variable the walk's own count serves as X. A centipede plot takes the data row
    // instead, because ScaleX turns these values back into rows to find their period labels.
    double xv = static_cast<double>(k);
    if (x != 0) xv = CurrentObservation[At(x)];
    if (x == 0 && o.centipede) xv = static_cast<double>(DataAreaShape.CurrentRow);
    d.x.push_back(xv);
    for (std::size_t s = 0; s < nser; ++s)
      d.y[s].push_back(CurrentObservation[At(d.series_variable[s])]);
  });
}

// MPLOT: the elements of the ;Lhs matrix and of each ;Rhs matrix; false after error 178.
bool GatherMatrices(PlotData& d) {
  const int xs = L().Entry(1);
  const int n = MatrixTable.rows[static_cast<std::size_t>(xs)] *
                MatrixTable.columns[static_cast<std::size_t>(xs)];
  auto elements = [](int slot) {
    std::vector<double> v;
    const int count = MatrixTable.rows[static_cast<std::size_t>(slot)] *
                      MatrixTable.columns[static_cast<std::size_t>(slot)];
    for (int i = 0; i < count; ++i)
      v.push_back(GetMatrixWorkElement(MatrixTable.start[static_cast<std::size_t>(slot)] + i));
    return v;
  };
  d.x_name = MatrixName8(xs);
  d.x = elements(xs);
  d.y.clear();
  for (const int slot : d.series_variable) {
    std::vector<double> v = elements(slot);
    // Only the element counts are compared: a 2 by 3 matrix can be plotted against a 6 by 1
    // matrix, the elements pairing up in storage order.
    if (static_cast<int>(v.size()) != n) {
      int err = 0;
      ReportError(kConformError, err);
      return false;
    }
    d.y.push_back(std::move(v));
  }
  return true;
}

struct Extremes {
  // The start values are reversed on purpose. A column with nothing but missing values keeps max
  // below min, so the test max <= min in Gather catches it together with constant columns.
  double min = 1.0e30, max = -1.0e30;
  void Add(double v) {
    if (Missing(v)) return;
    min = std::min(min, v);
    max = std::max(max, v);
  }
};

// ---------------------------------------------------------------- the plot being built

struct PlotBuild {
  int npts = 0;
  int nser = 0;
  std::vector<float> x;
  std::vector<std::vector<float>> y;
  std::array<float, 4> range{};  // X min, X max, Y min, Y max
  Table<int, kPlotControlWords> control{};
  std::string x_scale = std::string(8, ' '), y_scale = std::string(8, ' ');
  std::string x_name, y_caption;
  std::vector<std::string> x_labels, y_labels, legend;
  std::vector<float> first_refs, second_refs;
  std::vector<std::string> wide_legend;  // the legend's items in full (the strata)
};

// Packs the build into one run of values in a fixed order: X, each Y column, the first reference
// values, then the second ones. With 3 points, 2 series and 1 bar that is 3 + 6 + 1 = 10 values;
// the counts in control tell the reference values apart.
void Send(const PlotBuild& p, const PlotRequestBlockRecord& b,
          const BubblePlotDataRecord& bubbles = {}) {
  std::vector<float> values(p.x.begin(), p.x.end());
  for (const auto& col : p.y) values.insert(values.end(), col.begin(), col.end());
  values.insert(values.end(), p.first_refs.begin(), p.first_refs.end());
  values.insert(values.end(), p.second_refs.begin(), p.second_refs.end());
  std::string xl, yl, legend;
  // Each label takes exactly 8 characters, so its place in the joined text follows from its index.
  for (const auto& s : p.x_labels) xl += Pad8(s);
  for (const auto& s : p.y_labels) yl += Pad8(s);
  for (const auto& s : p.legend) legend += Pad8(s);
  std::vector<int> control(p.control.begin(), p.control.end());
  SendPlotRequest(b, p.npts, values, p.range, control, p.x_name, p.x_scale, xl, p.y_caption,
                  p.y_scale, yl, b.title_flag(), b.text[kPlotTitle], b.subtitle_flag(),
                  b.text[kPlotSubtitle], legend, b.text[kPlotVerticalAxis], b.vaxis_flag(),
                  p.wide_legend, {.window = {}, .bubbles = bubbles});
}

// The fitted straight line through the points of one series: two points at X min and X max
// and the legend items of the line.
void AddFittedLine(const PlotData& d, double xmin, double xmax, PlotBuild& p) {
  double n = 0.0, sx = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    if (Missing(d.x[i]) || Missing(d.y[0][i])) continue;
    n += 1.0;
    sx += d.x[i];
    sy += d.y[0][i];
  }
  const double mx = n > 0.0 ? sx / n : 0.0, my = n > 0.0 ? sy / n : 0.0;
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    if (Missing(d.x[i]) || Missing(d.y[0][i])) continue;
    sxx += (d.x[i] - mx) * (d.x[i] - mx);
    syy += (d.y[0][i] - my) * (d.y[0][i] - my);
    sxy += (d.x[i] - mx) * (d.y[0][i] - my);
  }
  const double b = sxx > 0.0 ? sxy / sxx : 0.0;
  const double a = my - b * mx;
  const double r2 = sxx * syy > 0.0 ? sxy * sxy / (sxx * syy) : 0.0;
  // The line is appended as two more points of the same series, so npts grows by 2 and SortByX has
  // to be told to leave these last two alone.
  p.x.push_back(static_cast<float>(xmin));
  p.x.push_back(static_cast<float>(xmax));
  p.y[0].push_back(static_cast<float>(a + b * xmin));
  p.y[0].push_back(static_cast<float>(a + b * xmax));
  p.npts += 2;
  p.legend.resize(1);
  // The legend carries the absolute values of a and b and then r2; the signs travel in a separate
  // item of two four-letter words, intercept first, such as "PLUSMINS" for a positive intercept
  // and a negative slope.
  for (const double v : {std::fabs(a), std::fabs(b), r2})
    p.legend.push_back(recio::FormatLine("(F8.4)", {v}));
  p.legend.push_back(
      recio::FormatLine("(2a4)", {a < 0.0 ? "MINS" : "PLUS", b < 0.0 ? "MINS" : "PLUS"}));
}

// Axis scaling into the build: X when for_x, else Y.
void Scale(std::span<const float> v, int mode, float low, float high, bool for_x, PlotBuild& p) {
  // One variable serves both ways: it carries the mode into the call and the number of intervals
  // out of it.
  int widened = 0, intervals = mode, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
  ComputeAxisScale(v, widened, low, high, intervals, minor, labels, scale);
  p.range[for_x ? 0 : 2] = low;
  p.range[for_x ? 1 : 3] = high;
  p.control[for_x ? kXIntervals : kYIntervals] = intervals;
  p.control[for_x ? kXMinorTicks : kYMinorTicks] = minor;
  (for_x ? p.x_labels : p.y_labels) = labels;
  (for_x ? p.x_scale : p.y_scale) = scale;
}

// The X axis (step 10 of the plot).
void ScaleX(const PlotRequest& o, const PlotData& d, const Extremes& xe, PlotBuild& p) {
  if (d.has_x || o.centipede) {
    int mode = 0;
    float low = 0.0F, high = 0.0F;
    // The user's endpoints are used only when they enclose the data, with 1e-9 allowed for
    // rounding; otherwise they are silently ignored and the scale is found from the data.
    if (o.endpoints && o.end_low <= xe.min + 1e-9 && o.end_high >= xe.max - 1e-9) {
      mode = 2;
      low = static_cast<float>(o.end_low);
      high = static_cast<float>(o.end_high);
    }
    const double first = d.x.empty() ? 0.0 : d.x.front(), last = d.x.empty() ? 0.0 : d.x.back();
    // Leaves one row free at each end so that the first and last bars do not lie on the frame;
    // rows 10 to 20 give an axis from 9 to 21. This replaces any endpoints taken above.
    if (!d.has_x) {
      mode = 2;
      low = static_cast<float>(first - 1.0);
      high = static_cast<float>(last + 1.0);
    }
    // Centre may already have put "(Cntrd.)" here, and Scale overwrites the text, so it is saved
    // and put back.
    const std::string scale = p.x_scale;
    Scale(p.x, mode, low, high, true, p);
    if (scale != std::string(8, ' ')) p.x_scale = scale;
    p.x_name = d.x_name;
    if (d.has_x) return;
    const int intervals = p.control[kXIntervals];
    // The step is cut to whole rows because labels exist only for rows. With rows 10 to 20 and 5
    // intervals the step is 2 and the labels are those of rows 10, 12, up to 20.
    const int step = intervals > 0 ? static_cast<int>(std::trunc((last - first) / intervals)) : 0;
    const DateSchemeRecord& ds = DateScheme;
    for (int i = 0; i <= intervals; ++i) {
      std::string label8, label16;
      const int row = static_cast<int>(std::trunc(first)) + i * step;
      FormatPeriodLabel(ds.frequency, ds.first_year, ds.first_period, row,
                        ObservationLabelTable.Label(row), label8, label16);
      p.x_labels[static_cast<std::size_t>(i)] = label8;
    }
    return;
  }
  TimeAxisLayout axis;
  LayOutTimeAxis(axis);
  // The layout's positions replace the running counts as X values. The shorter of the two lengths
  // bounds the loop, so points beyond the layout keep their own values.
  for (std::size_t i = 0; i < axis.x.size() && i < p.x.size(); ++i) p.x[i] = axis.x[i];
  p.range[0] = axis.x_min;
  p.range[1] = axis.x_max;
  p.control[kXIntervals] = axis.intervals;
  p.control[kXMinorTicks] = axis.minor;
  p.x_labels = axis.labels;
  p.x_name = axis.title;
  p.x_scale = axis.second_title;
}

// Strata: series 1 to 4 by the stratum code; false after error 518.
bool SplitStrata(const PlotRequest& o, const PlotData& d, PlotBuild& p) {
  // The series as given: a centipede plot's two series count as two.
  if (d.y.size() > 1 || o.mplot || !d.has_x) {
    ReportErrorText(kStrataError, "Stratified plot must use PLOT for 1 RHS & 1 LHS variable.");
    return false;
  }
  p.control[kLayoutCode] = 0;
  p.control[kPairingWord] = 0;
  const auto n = d.stratum.size();
  // The length is that of the stratum codes, which leaves out the two points of a fitted line; the
  // pairing word and the legend are reset to match.
  p.npts = static_cast<int>(n);
  p.x.resize(n);
  std::vector<std::vector<float>> cols(4,
                                       std::vector<float>(n, static_cast<float>(MissingValueCode)));
  int top = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const int code = d.stratum[i];
    // Codes outside 2 to 4 go to the first column, but only codes 1 to 4 raise the number of
    // series. Codes 1, 3 and 7 give three series: the first holds the observations coded 1 and 7,
    // and the second holds only missing values.
    const int to = code >= 2 && code <= 4 ? code : 1;
    cols[static_cast<std::size_t>(to - 1)][i] = p.y[0][i];
    if (code >= 1 && code <= 4) top = std::max(top, code);
  }
  cols.resize(static_cast<std::size_t>(top));
  p.y = cols;
  p.nser = top;
  p.control[kSeriesCount] = top;
  p.legend.clear();
  const std::string name = PaddedVariableName(o.strata);
  // The 8-character items name the strata by six letters of the variable; the legend shows
  // its whole name.
  p.wide_legend.clear();
  for (int i = 1; i <= top; ++i) {
    p.legend.push_back(recio::FormatLine("(A6,'=',I1)", {name, i}));
    // The name is cut after its last non-blank character; for an all-blank name the search result
    // plus 1 wraps to 0 and gives an empty text.
    std::string whole = name.substr(0, name.find_last_not_of(' ') + 1) + "=" + std::to_string(i);
    p.wide_legend.push_back(whole);
  }
  return true;
}

// Pens: PEN(name)=(colour,width,style)/...; false after error 591.
bool ReadPlotPens(const PlotData& d) {
  int pos = 0, end = 0;
  FindSubcommand("PEN(", pos, end);
  if (pos == 0) FindSubcommand("PLO(", pos, end);
  if (pos == 0) return true;
  int start = pos;
  while (start < end) {
    int stop = start;
    while (stop < end && CommandBuffer[stop] != '/') ++stop;
    const std::string item(CommandBuffer.View(start, stop - 1));
    const std::size_t close = item.find(')');
    if (item.size() < 5 || close == std::string::npos || close < 4) {
      ReportErrorText(kPenError, "Check PEN setup in PLOT. Not properly specified");
      return false;
    }
    // The name begins after the four characters "PEN(" and is cut at 8. In "PEN(GDP)=(a,b,c)" the
    // bracket closes at position 7, so the name is the 3 characters from position 4.
    const std::string name = item.substr(4, std::min<std::size_t>(close - 4, 8));
    const int v = FindVariable(EngineName(name));
    if (v <= 1) {
      ReportErrorText(kPenError, "Variable in PEN(name) is not in names table for data");
      return false;
    }
    const auto k = std::find(d.series_variable.begin(), d.series_variable.end(), v);
    if (k == d.series_variable.end()) {
      ReportErrorText(kPenError, "Variable in PEN(name) is not one of the RHS variables");
      return false;
    }
    // The search starts at the closing bracket of the name, so it finds the bracket that opens the
    // pen's values and not the one before the name.
    const std::size_t open = item.find('(', close);
    const std::string colour = open == std::string::npos ? std::string() : item.substr(open);
    // Pens are numbered from 1 in the order of the series. If GDP is the second series, the text
    // passed on is "PEN2=(a,b,c)$".
    const int number = static_cast<int>(k - d.series_variable.begin()) + 1;
    int err = 0;
    ParsePenDefinitions(recio::FormatLine("('PEN',I1,'=',A)", {number, colour}) + "$", err);
    if (err != 0) {
      ReportErrorText(kPenError, "Error in PEN setup. See earlier error");
      return false;
    }
    start = stop + 1;
  }
  return true;
}

// The first rows observations of every column reordered by ascending X (ties keep their
// order). The fitted line's two points stay last, where the drawing looks for them, and each
// observation keeps its stratum code.
void SortByX(std::size_t rows, PlotBuild& p, std::vector<int>& stratum) {
  rows = std::min(rows, p.x.size());
  const auto first = p.x.begin();
  if (std::is_sorted(first, first + static_cast<std::ptrdiff_t>(rows))) return;
  // Sorting a list of positions lets one order be applied to X, every Y column and the strata. X
  // values 3, 1, 2 give the order 1, 2, 0.
  std::vector<std::size_t> order(rows);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p.x[a] < p.x[b]; });
  auto permute = [&](auto& v) {
    // A vector shorter than the sorted part is left as it is; this is how the empty stratum list
    // of an unstratified plot passes through.
    if (v.size() < rows) return;
    const auto held = v;
    for (std::size_t i = 0; i < rows; ++i) v[i] = held[order[i]];
  };
  permute(p.x);
  for (auto& col : p.y) permute(col);
  permute(stratum);
}

// Lifts nonzero values closer to zero than 1e-35 to that size and keeps their sign; exact zeros
// stay zero.
void TinyValues(std::vector<float>& v) {
  for (float& f : v) {
    if (f > 0.0F && f < kTiny) f = kTiny;
    if (f < 0.0F && f > -kTiny) f = -kTiny;
  }
}

// ---------------------------------------------------------------- the list plot

void MakeListPlot(const PlotRequest& o, const PlotRequestBlockRecord& texts) {
  const RosterListsRecord& r = RosterLists;
  const int n = r.value_count;
  PlotBuild p;
  Extremes e;
  for (int k = 1; k <= n; ++k) {
    p.x.push_back(static_cast<float>(r.value[static_cast<std::size_t>(k)]));
    e.Add(r.value[static_cast<std::size_t>(k)]);
  }
  // The spread must exceed a fixed 0.1, whatever the size of the values. The count is tested too,
  // since an empty list leaves the extremes at their start values.
  if (n < 1 || e.max - e.min <= 0.1) {
    ReportErrorText(kPlotError, "Insufficient variation in roster variable.Cannot plot");
    return;
  }
  p.npts = n;
  p.nser = 1;
  p.y.emplace_back();
  for (int k = 1; k <= n; ++k) p.y[0].push_back(static_cast<float>(k));
  int mode = 0;
  float low = 0.0F, high = 0.0F;
  if (o.endpoints && o.end_low <= e.min && o.end_high >= e.max) {
    mode = 2;
    low = static_cast<float>(o.end_low);
    high = static_cast<float>(o.end_high);
  }
  Scale(p.x, mode, low, high, true, p);
  p.x_scale = std::string(8, ' ');
  p.range[2] = 1.0F;
  p.range[3] = static_cast<float>(n);
  p.control[kYIntervals] = 4;
  p.control[kYMinorTicks] = 1;
  // Four intervals need five labels, spaced evenly from 1 to n; for n = 101 they read 1, 26, 51,
  // 76 and 101.
  for (int i = 0; i <= 4; ++i)
    p.y_labels.push_back(recio::FormatLine("(F8.2)", {1.0 + i * (n - 1) / 4.0}));
  p.control[kSeriesCount] = 1;
  if (!o.spikes.empty()) {
    p.second_refs.push_back(static_cast<float>(o.spikes[0]));
    p.control[kSecondReferenceCount] = 1;
  }
  p.x_name = "SomeThng";
  p.y_caption = "OthrThng";
  p.legend = {"OthrThng"};
  PlotStyleWords.lines = PlotLineOptions.line_switch;
  // The rows are bars when this command asks for them, not when an earlier plot did.
  PlotStyleWords.bars = S().Word(kBarsSwitch);
  // Set only around Send, because the style words are shared and a later plot would otherwise be
  // taken for a list plot.
  PlotStyleWords.list_plot = 1;
  Send(p, texts);
  PlotStyleWords.list_plot = 0;
}

// ---------------------------------------------------------------- the XY plot

// Steps 4 to 8: the series, the data, their extremes and the checks; false after an error.
bool Gather(PlotRequest& o, PlotData& d, Extremes& xe, std::vector<Extremes>& ye,
            PlotRequestBlockRecord& texts) {
  d.has_x = o.x_count >= 1;
  if (o.y_count + o.rh2_count > 1) {
    texts.footer_copy_present = 0;
    texts.footer_copy = std::string(kPlotTextLength, ' ');
  }
  if (!d.has_x) o.diagonal = false;  // no X variable: no 45-degree line
  // The variable list holds Lhs, then Rhs, then Rh2 entries, counted from 1. With one Lhs variable
  // the series begin at entry 2, without one at entry 1.
  const int first_y = o.x_count + 1;
  // Series beyond the fifth are dropped without a message: 4 Rhs and 3 Rh2 variables give the 4
  // Rhs series and only the first Rh2 series.
  for (int k = 0;
       k < o.y_count + o.rh2_count && static_cast<int>(d.series_variable.size()) < kMaxSeries; ++k)
    d.series_variable.push_back(L().Entry(first_y + k));
  d.lines_from = std::min(o.y_count, kMaxSeries);
  const int nser = static_cast<int>(d.series_variable.size());
  if (nser != 2) o.centipede = false;
  if (nser != 1) o.regress = false;
  if (o.mplot) {
    if (!GatherMatrices(d)) return false;
    for (const int s : d.series_variable) d.names.push_back(MatrixName8(s));
  } else {
    if (d.has_x) d.x_name = PaddedVariableName(L().Entry(1));
    GatherSample(o, d);
    for (const int s : d.series_variable) d.names.push_back(PaddedVariableName(s));
  }
  if (d.has_x) {
    for (const double v : d.x) xe.Add(v);
  } else if (!d.x.empty()) {
    // Without an X variable the values rise with the sample, so the first and last are the
    // extremes.
    xe.min = d.x.front();
    xe.max = d.x.back();
  }
  if (xe.max <= xe.min) {
    ReportErrorText(kPlotError, "Cannot plot. No variation in " + d.x_name);
    return false;
  }
  ye.assign(static_cast<std::size_t>(nser), Extremes{});
  for (std::size_t s = 0; s < d.y.size(); ++s) {
    for (const double v : d.y[s]) ye[s].Add(v);
    if (ye[s].max <= ye[s].min) {
      ReportErrorText(kPlotError, "Cannot plot. No variation in " + d.names[s]);
      return false;
    }
  }
  return true;
}

// Step 7: nearly constant columns centred; the scale texts of the axes say so.
void Centre(PlotData& d, Extremes& xe, std::vector<Extremes>& ye, PlotBuild& p) {
  auto centre = [](std::vector<double>& col, Extremes& e) {
    double mean = 0.0;
    int centred = 0;
    // The column is copied to start at index 1, leaving element 0 unused, which is how
    // ColumnMeanSkippingMissing is given its data here.
    std::vector<double> base(col.size() + 1);
    std::copy(col.begin(), col.end(), base.begin() + 1);
    ColumnMeanSkippingMissing(base.data(), static_cast<int>(col.size()), mean, centred);
    if (centred != 1) return false;
    std::copy(base.begin() + 1, base.end(), col.begin());
    // The extremes move with the column, otherwise the fitted line and the axis limits would still
    // refer to the uncentred values.
    e.min -= mean;
    e.max -= mean;
    return true;
  };
  auto warn = [](const std::string& name) {
    WriteTraceText(
        recio::FormatLine("('Warning: Centered ',A8,' to avoid loss of precision')", {name}));
  };
  if (centre(d.x, xe)) {
    warn(d.x_name);
    p.x_scale = "(Cntrd.)";
  }
  for (std::size_t s = 0; s < d.y.size(); ++s) {
    // The call comes first in the condition so that each series is centred; only the first one
    // also brings a warning and the scale text.
    if (!centre(d.y[s], ye[s]) || s != 0) continue;
    warn(d.names[0]);
    p.y_scale = "(Cntrd.)";
  }
}

// Steps 11 and 12: the Y axis, the control words and the reference values.
void ScaleYAndControl(const PlotRequest& o, const PlotData& d, const std::vector<Extremes>& ye,
                      const PlotRequestBlockRecord& texts, PlotBuild& p) {
  Extremes all;
  for (const auto& e : ye) {
    all.Add(e.min);
    all.Add(e.max);
  }
  int mode = 0;
  float low = 0.0F, high = 0.0F;
  // Scale is given the first series only, so with several series the limits must come from the
  // extremes of all. Each is moved by 5 percent of its own size: -10 and 100 become -10.5 and 105.
  // A centipede plot has both series in one column by now and does not need this.
  if (p.nser > 1) {
    mode = 2;
    low = static_cast<float>(all.min - 0.05 * std::fabs(all.min));
    high = static_cast<float>(all.max + 0.05 * std::fabs(all.max));
  }
  // ;Limits replaces the limits found above, but only if it encloses all the data; otherwise it is
  // ignored.
  if (o.limits && o.limit_low <= all.min && o.limit_high >= all.max) {
    mode = 2;
    low = static_cast<float>(o.limit_low);
    high = static_cast<float>(o.limit_high);
  }
  const std::string scale = p.y_scale;
  Scale(p.y[0], mode, low, high, false, p);
  if (scale != std::string(8, ' ')) p.y_scale = scale;
  const std::string& yname = texts.y_axis_label;
  // The label text "Variable" counts as no label given, and a single series then shows its own
  // name.
  p.y_caption = (p.nser > 1 || yname != "Variable") ? yname : d.names[0];
  // The order of these tests is their priority, the last one that applies winning. Two Rhs
  // variables followed by Rh2 variables give 2 + 11 = 13, which tells the drawing how many series
  // come before the Rh2 ones.
  int layout = 0;
  if (!d.has_x) layout = 1;
  if (o.bubble) layout = 0;
  if (o.fill) layout = 1;
  if (o.needle) layout = -1;
  if (o.centipede) layout = 4;
  if (o.rh2_count > 0 && d.lines_from < p.nser) layout = d.lines_from + 11;
  p.control[kSeriesCount] = p.nser;
  p.control[kLayoutCode] = layout;
  p.control[kOptionWord] = o.grid ? 1 : 0;
  p.control[kPairingWord] = o.regress ? 1 : 0;
  int first = 0;
  // A band sends its two values without checking them against the axis and is marked by the count
  // -2. Single bars are sent only if they lie strictly inside the Y range.
  if (o.area && o.bars.size() >= 2) {
    p.first_refs = {static_cast<float>(o.bars[0]), static_cast<float>(o.bars[1])};
    first = -2;
  } else {
    for (const double v : o.bars)
      if (v > p.range[2] && v < p.range[3]) p.first_refs.push_back(static_cast<float>(v));
    first = static_cast<int>(p.first_refs.size());
  }
  for (const double v : o.spikes)
    if (v > p.range[0] && v < p.range[1]) p.second_refs.push_back(static_cast<float>(v));
  // Symbols on a filled or needle plot are signalled by adding 10 to the bar count, so 3 bars
  // become 13. A band is left out because its -2 is itself a code.
  if ((o.fill || o.needle) && o.symbols && first != -2) first += 10;
  p.control[kFirstReferenceCount] = first;
  p.control[kSecondReferenceCount] = static_cast<int>(p.second_refs.size());
}

// The order matters: centring before the copy to float, the fitted line before the scaling so that
// the Y axis covers its ends, sorting before the strata are split so that codes and rows still
// match.
void MakeXyPlot(PlotRequest& o, PlotRequestBlockRecord& texts) {
  PlotData d;
  Extremes xe;
  std::vector<Extremes> ye;
  if (!Gather(o, d, xe, ye, texts)) return;
  PlotBuild p;
  Centre(d, xe, ye, p);
  p.nser = static_cast<int>(d.y.size());
  const std::size_t n = d.x.size();
  // Each observation becomes two neighbouring points with the same X: X = 4 with values 1 and 5
  // gives (4,1) and (4,5). The two series thus become one with twice the points.
  if (o.centipede) {
    for (std::size_t i = 0; i < n; ++i) {
      p.x.insert(p.x.end(), 2, static_cast<float>(d.x[i]));
    }
    p.y.assign(1, {});
    for (std::size_t i = 0; i < n; ++i) {
      p.y[0].push_back(static_cast<float>(d.y[0][i]));
      p.y[0].push_back(static_cast<float>(d.y[1][i]));
    }
    p.nser = 1;
  } else {
    for (const double v : d.x) p.x.push_back(static_cast<float>(v));
    for (const auto& col : d.y) p.y.emplace_back(col.begin(), col.end());
  }
  p.npts = static_cast<int>(p.x.size());
  p.legend = d.names;
  if (o.regress) AddFittedLine(d, xe.min, xe.max, p);
  ScaleX(o, d, xe, p);
  ScaleYAndControl(o, d, ye, texts, p);
  // With a regression the legend already holds the line's coefficients from AddFittedLine and must
  // not be reset.
  if (!o.regress) p.legend = d.names;
  // Only plots with fills or Rh2 lines need ascending X; the others keep the data order. With a
  // regression the last two points belong to the fitted line and are left out of the sort.
  if ((o.fill || o.rh2_count > 0) && d.has_x && !o.nosort)
    SortByX(o.regress ? static_cast<std::size_t>(p.npts) - 2 : static_cast<std::size_t>(p.npts), p,
            d.stratum);
  TinyValues(p.x);
  for (auto& col : p.y) TinyValues(col);
  if (o.strata != 0 && !SplitStrata(o, d, p)) return;
  // Pen numbers follow the variables in d, not the columns made by SplitStrata.
  if (!ReadPlotPens(d)) return;
  PlotStyleWords.lines = PlotLineOptions.line_switch;
  PlotStyleWords.bars = S().Word(kBarsSwitch);
  PlotStyleWords.diagonal = o.diagonal ? 1 : 0;
  PlotStyleWords.sending = 1;
  PlotStyleWords.series_count = p.nser;
  PlotStyleWords.centipede = o.centipede ? 1 : 0;
  Send(p, texts, o.bubbles);
  // The style words are shared between plots, so the two that describe only this sending are
  // cleared again; the others are set afresh before each Send.
  PlotStyleWords.sending = 0;
  PlotStyleWords.centipede = 0;
}

}  // namespace

// Chooses the routine by model code and options: SPLOT first, then the list plot, then several X
// variables, and the single XY plot for the rest. During an imputation run the command does
// nothing.
void RunPlotCommand(ModelCommandRecord& command) {
  if (IsImputationRunActive()) return;
  if (CurrentModelCode == kModelSplot) {
    // SPLOT accepts a shorter list of subcommands than PLOT and MPLOT, so it is checked and
    // finished before the options below are read.
    if (RefuseUnbuiltSubcommand("SPLOT;", {"RHS", "TIT", "SUB", "YAX", "VAX", "LEG", "SOU", "TEX",
                                           "FOO", "POS", "LIN", "DOT", "BOR"}))
      return;
    PlotVariablesWithMoments(command.plot_texts);
    return;
  }
  PlotStyleWords.list_plot = 0;
  if (RefuseUnbuiltSubcommand(
          "PLOT;",
          {"LHS", "RHS", "RH2", "STR", "GRP", "BUB", "WTS", "LAB", "REG", "GRI", "FIL", "SYM",
           "NOS", "LIM", "END", "BAR", "ARE", "SPI", "LIS", "ROS", "CEN", "POS", "45D", "PEN",
           "PLO", "TIT", "YAX", "VAX", "SUB", "LEG", "SOU", "TEX", "FOO", "LIN", "DOT", "BOR"}))
    return;
  // A copy that SetUpBubbles and Gather may change; the shared switches themselves stay as the
  // pre-scan left them.
  PlotRequest o = ReadOptions(command.family_options);
  if (S().Word(kListSwitch) != 0) {
    MakeListPlot(o, command.plot_texts);
    return;
  }
  if (o.bubble) {
    if (o.mplot) return;  // matrices have no bubbles: the command ends without a plot
    if (!SetUpBubbles(o)) return;
  }
  // Several X variables with one Y series would plot the first X alone: checked as a plot
  // of several X against several Y, whose counts must agree.
  if (o.x_count > 1) {
    if (!CheckMultiplePlot(o)) return;
    if (o.area) {
      ReportFormNotAvailable("PLOT;Area with several Lhs variables");
      return;
    }
    // Needles take priority over fill here, as in ScaleYAndControl.
    PlotMultipleScatter({.layout = o.needle ? -1 : (o.fill ? 1 : 0),
                         .grid = o.grid,
                         .symbols = o.symbols,
                         .bars = o.bars,
                         .spikes = o.spikes},
                        command.plot_texts);
    return;
  }
  MakeXyPlot(o, command.plot_texts);
}

}  // namespace tbk
