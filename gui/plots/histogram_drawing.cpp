// The histogram drawing: the panel and its texts, the group key, the Y axis, the bins and
// their labels, the bars, the density curve and the box-plot overlay, in that order.
#include "gui/plots/histogram_drawing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gui/plots/drawing_support.h"

namespace tbk::plots {

namespace {

constexpr Rgb kOverlayFill{254, 235, 164};
constexpr Rgb kOverlayPen{251, 129, 109};
constexpr Rgb kMeanMark{251, 0, 0};

// The fills of the sets of bars; the second column with the box-colour mode 1.
constexpr std::array<Rgb, kHistogramSets> kSetFill = {
    Rgb{212, 206, 76}, Rgb{89, 89, 89}, Rgb{127, 127, 127}, Rgb{166, 166, 166}, Rgb{217, 217, 217}};
constexpr std::array<Rgb, kHistogramSets> kSetFillBright = {
    Rgb{0, 0, 0}, Rgb{225, 81, 93}, Rgb{59, 209, 105}, Rgb{79, 129, 189}, Rgb{229, 219, 9}};
constexpr Rgb kFirstOfMany{13, 13, 13};

// Bars narrower than this are outlined in their own colour, so that a black outline does not
// cover a narrow bar.
constexpr int kBlackOutlineWidth = 6;

// The staircase of axis maxima.
constexpr std::array<long long, 36> kAxisSteps = {
    4,    8,    12,   16,   20,   32,   40,    60,    100,   120,   160,   200,
    240,  300,  400,  500,  600,  800,  1000,  1200,  1400,  1600,  1800,  2000,
    2400, 3000, 4000, 5000, 6000, 8000, 10000, 12000, 12500, 16000, 20000, 25000};

// The histogram's texts are bold.
CanvasFont BoldFont(int height, int escapement = 0) {
  return Font(height, 700, escapement);
}

bool Blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// Everything the stages share.
struct Hist {
  const CPlotRequest& r;
  PlotCanvas& c;
  int w = 0, h = 0;
  int L = 0, Tp = 0, R = 0, B = 0;
  int T = 0;             // tick length
  CanvasFont title{};    // k = 30
  CanvasFont upward{};   // k = 30, reading upwards
  CanvasFont names{};    // k = 35: names, key, Y and bin labels
  CanvasFont caption{};  // H / 38, W / 35
  int bins = 0;
  int sets = 1;   // side by side
  int parts = 1;  // stacked
  long long axis_max = 4;
  double total = 0.0;  // the sum of the counts
  int margin = 0;      // g
  int usable = 0;      // U
  int slot = 0;        // s

  int Groups() const { return sets * parts; }
  double Count(int part, int set, int bin) const {
    const std::size_t k = (static_cast<std::size_t>(part) * static_cast<std::size_t>(sets) +
                           static_cast<std::size_t>(set)) *
                              static_cast<std::size_t>(bins) +
                          static_cast<std::size_t>(bin);
    return k < r.values.size() ? static_cast<double>(r.values[k]) : 0.0;
  }
  int CountY(double q) const {
    return B + Trunc(static_cast<double>(Tp - B) * q / static_cast<double>(axis_max));
  }
  int BinCentre(int i) const { return Trunc((i + 0.5) * usable / bins + L + margin); }
  bool Intervals() const { return r.layout <= 0; }
  // The interval axis: its five labels stand at L + k quarter, k = 0..4.
  int Quarter() const { return Trunc(0.25 * (R - L)); }
  int AxisX(double share) const { return L + Trunc(share * 4 * Quarter() + 0.5); }
  // The axis position of boundary k of interval bins.
  // The record's X labels, when it has one for each boundary, give their places on the axis
  // (shares from 0 to 1); otherwise the bins share the axis equally.
  int EdgeX(int k) const {
    if (static_cast<int>(r.x_labels.size()) == bins + 1)
      return AxisX(std::atof(r.x_labels[static_cast<std::size_t>(k)].c_str()));
    return L + k * 4 * Quarter() / bins;
  }
  // Where a share of the axis stands: the interval axis, or from the first bin's centre to
  // the last's for whole numbers.
  int ShareX(double share) const {
    if (Intervals()) return AxisX(share);
    const int first = BinCentre(0);
    return first + Trunc(share * (BinCentre(bins - 1) - first));
  }
};

Hist Setup(const CPlotRequest& r, PlotCanvas& c, const CanvasRect& rect) {
  Hist g{r, c};
  g.w = rect.right - rect.left;
  g.h = rect.bottom - rect.top;
  g.L = rect.left + Trunc(0.1 * g.w);
  g.R = rect.right - Trunc(0.03 * g.w);
  g.Tp = rect.top + Trunc(0.06 * g.h);
  g.B = rect.bottom - Trunc(0.13 * g.h);
  g.T = std::max(g.h / 100, g.w / 100);
  g.title = BoldFont(std::min(g.h / 30, g.w / 30));
  g.upward = BoldFont(std::min(g.h / 30, g.w / 30), 900);
  g.names = BoldFont(std::min(g.h / 35, g.w / 35));
  g.caption = BoldFont(std::min(g.h / 38, g.w / 35));
  // The last axis label of interval bins is centred on the panel's right end: the panel ends
  // early enough for the label to stay inside the picture.
  if (r.layout <= 0) {
    const int half = (c.MeasureText(g.names, Item(r.legend, 6)).width + 1) / 2;
    g.R = std::min(g.R, rect.right - 2 - half);
  }
  g.bins = std::max(r.points, 1);
  g.sets = std::clamp(r.extra_count, 1, kHistogramSets);
  g.parts = std::clamp(r.groups, 1, kHistogramSets);
  long long largest = 0;
  for (const float v : r.values) {
    largest = std::max(largest, static_cast<long long>(std::clamp(v, 0.0F, 2.0e9F)));
    g.total += v;
  }
  g.axis_max = HistogramAxisMaximum(static_cast<int>(largest));
  g.margin = Trunc(0.03 * (g.R - g.L));
  g.usable = g.R - g.L - 2 * g.margin;
  g.slot = Trunc(static_cast<double>(g.usable) / g.bins * 0.95);
  if (static_cast<long long>(g.bins) * g.sets < 7) g.slot = Trunc(g.slot * 0.6);
  return g;
}

// The fill of set k (0-based) among all the sets of the plot.
Rgb SetFill(const Hist& g, int k) {
  const std::size_t i = static_cast<std::size_t>(std::clamp(k, 0, kHistogramSets - 1));
  if (g.r.settings.box_colour_mode == 1) return kSetFillBright[i];
  if (i == 0 && g.Groups() > 2) return kFirstOfMany;
  return kSetFill[i];
}

// A bar or key square in the set's fill, outlined thick.
void SetBar(Hist& g, int k, int left, int top, int right, int bottom) {
  const Rgb fill = SetFill(g, k);
  g.c.SelectPen(Pen(right - left >= kBlackOutlineWidth ? kBlack : fill, 2));
  g.c.SelectBrush(Solid(fill));
  g.c.Rectangle(left, top, right, bottom);
}

void DrawPanel(Hist& g) {
  g.c.SelectPen(Pen(kBlack));
  g.c.SelectBrush(Solid(kWhite));
  g.c.Rectangle(g.L, g.Tp, g.R, g.B + 1);
  g.c.SelectPen(Pen(kGridGrey));
  g.c.Line(g.L, g.Tp, g.R, g.Tp);
  g.c.FillRect(g.R - 1, g.Tp, g.R + 1, g.B + 1, kBackground);
}

// The title, the caption as a second line, the vertical axis text and the names below.
std::string YLabel(const Hist& g, int i);

void DrawTexts(Hist& g) {
  const CPlotRequest& r = g.r;
  const int centre = g.L + (g.R - g.L) / 2;
  const int lines = Blank(r.caption) ? 1 : 2;
  // The caption's baseline stays above the panel and the title's descent above the caption;
  // the title's top stays in the picture.
  const TextExtent te = g.c.MeasureText(g.title, r.title);
  int title_base = g.Tp - lines * g.T;
  if (lines == 2) {
    const TextExtent ce = g.c.MeasureText(g.caption, r.caption);
    const int caption_base = std::min(Trunc(g.Tp - 0.5 * g.T), g.Tp - 1 - ce.descent);
    title_base = std::min(title_base, caption_base - ce.ascent - te.descent - 1);
    g.c.Text(g.caption, HAlign::kCentre, VAlign::kBaseline, centre, caption_base, r.caption);
  }
  if (!Blank(r.title))
    g.c.Text(g.title, HAlign::kCentre, VAlign::kBaseline, centre,
             std::max(title_base, te.ascent + 1), r.title);
  // Left of the Y labels (right aligned at L - 1.5 T) and inside the picture.
  int widest = 0;
  for (int i = 0; i <= 4; ++i) {
    std::string label = YLabel(g, i);
    label.erase(0, std::min(label.find_first_not_of(' '), label.size()));
    widest = std::max(widest, g.c.MeasureText(g.names, label).width);
  }
  const TextExtent at = g.c.MeasureText(g.upward, "Frequency");
  const int x = std::max(std::min(g.L - 6 * g.T, Trunc(g.L - 1.5 * g.T) - widest - 4 - at.descent),
                         at.ascent + 2);
  const int y = g.Tp + (g.B - g.Tp) / 2;
  const std::string axis = Item(r.legend, 1);
  if (!Blank(axis)) g.c.Text(g.upward, HAlign::kCentre, VAlign::kBaseline, x, y, axis);
  const bool proportions = r.layout == 2 || r.layout == 12 || r.layout == -1;
  g.c.Text(g.upward, HAlign::kCentre, VAlign::kBaseline, x, y,
           proportions ? "Sample Proportion" : "Frequency");
  const std::string& grouped = r.settings.histogram.group_variable;
  if (!Blank(grouped))
    g.c.Text(g.names, HAlign::kCentre, VAlign::kTop, g.L, g.B + 5 * g.T, grouped);
  // The variable's name below the bin labels.
  const int labels_bottom = Trunc(g.B + 1.5 * g.T) + g.c.MeasureText(g.names, "0").height();
  if (g.Groups() == 1)
    g.c.Text(g.names, HAlign::kCentre, VAlign::kTop, centre,
             std::max(g.B + 10 + Trunc(2.5 * g.T), labels_bottom + 2), Item(r.legend, 0));
}

void DrawGroupKey(Hist& g) {
  const int n = g.Groups();
  if (n <= 1) return;
  const int W = g.R - g.L;
  const int ph = g.B - g.Tp;
  const int kl = Trunc((g.L + g.R) / 2 - 0.075 * n * W);
  const int kr = kl + Trunc(0.15 * n * W);
  const int kt = Trunc(g.B + 0.1 * ph);
  const int kb = kt + Trunc(0.05 * ph);
  g.c.SelectPen(Pen(kBlack));
  g.c.SelectBrush(Solid(kWhite));
  g.c.Rectangle(kl, kt, kr, kb);
  const int kh = kb - kt;
  const int sw = (kr - kl) / n;
  const int bar_top = Trunc(kt + 0.33 * kh);
  for (int k = 1; k <= std::min(n, kHistogramSets); ++k) {
    const int x = Trunc(kl + 0.05 * sw) + (k - 1) * sw;
    SetBar(g, k - 1, x, bar_top, Trunc(x + 0.35 * sw), Trunc(kt + 0.66 * kh));
    g.c.Text(g.names, HAlign::kCentre, VAlign::kTop, Trunc(x + 0.55 * sw) + 10,
             Trunc(bar_top - 0.1 * kh) - 1,
             g.r.settings.histogram.set_names[static_cast<std::size_t>(k - 1)]);
  }
}

std::string YLabel(const Hist& g, int i) {
  const HistogramSettingsCopy& hs = g.r.settings.histogram;
  if (hs.custom_y_labels == 1)
    return i == 0 ? std::string("       0") : hs.y_labels[static_cast<std::size_t>(i - 1)];
  char text[48];
  const int layout = g.r.layout;
  if (layout == 2 || layout == 12 || layout == -1) {
    const double share =
        g.total > 0.0 ? static_cast<double>(i) * g.axis_max * 0.25 * g.Groups() / g.total : 0.0;
    std::snprintf(text, sizeof text, "%8.4f", share);
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(i * g.axis_max / 4));
  }
  return text;
}

// The panel starts far enough right for the vertical axis text to stand left of the widest
// Y label, both inside the picture; the bins follow the panel.
void FitLeftMargin(Hist& g, const CanvasRect& rect) {
  int widest = 0;
  for (int i = 0; i <= 4; ++i) {
    std::string label = YLabel(g, i);
    label.erase(0, std::min(label.find_first_not_of(' '), label.size()));
    widest = std::max(widest, g.c.MeasureText(g.names, label).width);
  }
  // The title and the caption above the panel, one over the other.
  if (!Blank(g.r.title) && !Blank(g.r.caption)) {
    const int needed_top = rect.top + 3 + g.c.MeasureText(g.title, g.r.title).height() +
                           g.c.MeasureText(g.caption, g.r.caption).height() + g.T / 2 + 1;
    g.Tp = std::max(g.Tp, needed_top);
  }
  const TextExtent axis = g.c.MeasureText(g.upward, "Frequency");
  const int needed = rect.left + 2 + axis.height() + 4 + widest + Trunc(1.5 * g.T);
  if (g.L >= needed) return;
  g.L = needed;
  g.margin = Trunc(0.03 * (g.R - g.L));
  g.usable = g.R - g.L - 2 * g.margin;
  g.slot = Trunc(static_cast<double>(g.usable) / g.bins * 0.95);
  if (static_cast<long long>(g.bins) * g.sets < 7) g.slot = Trunc(g.slot * 0.6);
}

void DrawYAxis(Hist& g) {
  std::array<int, 5> y{};
  for (int i = 0; i <= 4; ++i) y[static_cast<std::size_t>(i)] = g.B + (g.Tp - g.B) * i / 4;
  const int label_x = Trunc(g.L - 1.5 * g.T);
  for (int i = 0; i <= 4; ++i) {
    const int yi = y[static_cast<std::size_t>(i)];
    g.c.Text(g.names, HAlign::kRight, VAlign::kTop, label_x, yi - g.caption.height / 2,
             YLabel(g, i));
    g.c.SelectPen(Pen(kBlack));
    g.c.Line(g.L - g.T, yi, g.L, yi);
    if (i == 4) continue;
    const int next = y[static_cast<std::size_t>(i + 1)];
    for (int j = 1; j <= 4; ++j) {
      const int ym = yi + (next - yi) * j / 5;
      g.c.Line(g.L - g.T / 2, ym, g.L, ym);
    }
  }
  if (g.r.grid_option != 1) return;
  g.c.SelectPen(Pen(kGridGrey, 2));
  for (int i = 1; i <= 3; ++i)
    g.c.Line(g.L, y[static_cast<std::size_t>(i)], g.R, y[static_cast<std::size_t>(i)]);
}

// Whether bin i of n is labelled: all up to 25 bins, fewer the more bins there are.
bool BinLabelled(int n, int i) {
  if (n < 26) return true;
  if (n < 100) return i % 2 == 0;
  if (n == 200) return i % 4 == 0 || i % 10 == 0;
  if (n < 200) return i % 4 == 0;
  if (n < 400) return i % 10 == 0;
  if (n < 500) return i % 20 == 0;
  return false;
}

// Ticks and labels of integer bins, or the five labels of interval bins.
void DrawBinAxis(Hist& g) {
  const CPlotRequest& r = g.r;
  g.c.SelectPen(Pen(kBlack));
  if (g.Intervals()) {
    for (int k = 0; k <= 4; ++k) {
      const int x = g.L + k * g.Quarter();
      g.c.Line(x, g.B, x, g.B + g.T);
      g.c.Text(g.names, HAlign::kCentre, VAlign::kTop, x, Trunc(g.B + 1.5 * g.T),
               Item(r.legend, 2 + k));
    }
    return;
  }
  const int label_y = Trunc(g.B + 1.1 * g.T);
  for (int i = 0; i < g.bins; ++i) {
    const int x = g.BinCentre(i);
    g.c.Line(x, g.B, x, g.B + g.T);
    if (!BinLabelled(g.bins, i)) continue;
    const std::string label = r.layout < 11 ? std::to_string(static_cast<long long>(r.series) + i)
                                            : Item(r.legend, 2 + i);
    g.c.Text(g.names, HAlign::kCentre, VAlign::kTop, x, label_y, label);
  }
}

// The sets of a bin side by side, each made of its stacked parts: across the bin from the axis
// position of its lower limit to that of its upper limit for intervals, across a slot centred
// on the bin's tick for whole numbers.
void DrawBars(Hist& g) {
  for (int i = 0; i < g.bins; ++i) {
    int left = g.BinCentre(i) - g.slot / 2;
    int right = left + 2 * (g.slot / 2);
    if (g.Intervals()) {
      left = g.EdgeX(i);
      right = g.EdgeX(i + 1);
    }
    for (int j = 0; j < g.sets; ++j) {
      const int bl = left + j * (right - left) / g.sets;
      const int br = left + (j + 1) * (right - left) / g.sets;
      double below = 0.0;
      for (int p = 0; p < g.parts; ++p) {
        const double q = g.Count(p, j, i);
        if (q > below) SetBar(g, p * g.sets + j, bl, g.CountY(q), br, g.CountY(below));
        below = std::max(below, q);
      }
    }
  }
}

// Points 1 to 200 of the curve joined, the flat tails left out.
void DrawCurve(Hist& g) {
  const CPlotRequest& r = g.r;
  if (r.curve <= 0) return;
  g.c.SelectPen(Pen(kOverlayPen, 2));
  auto px = [&](int j) { return g.ShareX(r.curve_x[static_cast<std::size_t>(j)]); };
  auto py = [&](int j) {
    return Trunc(r.curve_y[static_cast<std::size_t>(j)] * static_cast<double>(g.Tp - g.B) + g.B);
  };
  for (int j = 1; j < kPlotCurvePoints - 1; ++j) {
    const double y0 = r.curve_y[static_cast<std::size_t>(j)];
    const double change = r.curve_y[static_cast<std::size_t>(j + 1)] - y0;
    if (change > -0.001 && change < 0.001 && y0 < 0.3) continue;
    g.c.Line(px(j), py(j), px(j + 1), py(j + 1));
  }
}

// The horizontal box plot along the top of the panel and the median and mean marks on the
// axis.
void DrawBoxOverlay(Hist& g) {
  const HistogramSettingsCopy& hs = g.r.settings.histogram;
  if (hs.box != 1) return;
  const int span = g.R - g.L - g.margin;
  auto x = [&](int k) { return g.ShareX(hs.box_values[static_cast<std::size_t>(k)]); };
  const int lower = x(0), q1 = x(1), median = x(2), mean = x(3), q3 = x(4), upper = x(5);
  const int bh = Trunc(0.05 * (g.B - g.Tp));
  const int half = Trunc(0.5 * bh);
  const int d = Trunc(0.005 * span);
  const CanvasPen overlay = Pen(kOverlayPen);
  g.c.SelectPen(overlay);
  g.c.SelectBrush(Solid(kOverlayFill));
  g.c.Rectangle(q1, g.Tp, q3, g.Tp + bh);
  g.c.Rectangle(lower, g.Tp, lower + 5, g.Tp + bh);
  g.c.Rectangle(upper - 5, g.Tp, upper, g.Tp + bh);
  g.c.SelectPen(Pen(kBlack));
  g.c.Line(lower, g.Tp + half, upper, g.Tp + half);
  g.c.Line(median, g.Tp, median, g.Tp + bh);
  g.c.SelectPen(overlay);
  g.c.Rectangle(median - d, g.B, median + d, g.B + 2 * d);
  g.c.SelectPen(Pen(kBlack));
  g.c.Line(median - d - 1, g.B, median + d + 1, g.B);
  g.c.SelectPen(overlay);
  g.c.SelectBrush(Solid(kMeanMark));
  g.c.Rectangle(mean - d, g.B - 2 * d, mean + d, g.B);
}

}  // namespace

int HistogramAxisMaximum(int largest_count) {
  long long v = static_cast<long long>(1.1 * std::max(largest_count, 0));
  v = (v / 4 + 1) * 4;
  for (const long long step : kAxisSteps)
    if (step >= v) return static_cast<int>(step);
  return static_cast<int>(std::min<long long>(v, 2147483644LL));
}

void DrawHistogram(const CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect) {
  canvas.FillRect(rect.left, rect.top, rect.right, rect.bottom, kBackground);
  canvas.SetTextColour(kBlack);
  Hist g = Setup(request, canvas, rect);
  FitLeftMargin(g, rect);
  DrawPanel(g);
  DrawTexts(g);
  DrawGroupKey(g);
  DrawYAxis(g);
  DrawBinAxis(g);
  DrawBars(g);
  DrawCurve(g);
  DrawBoxOverlay(g);
}

}  // namespace tbk::plots
