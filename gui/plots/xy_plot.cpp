// The XY plot. DrawXYPlot runs in three stages: the frame, axes and texts; the series,
// markers and legends; the closing texts (45-degree line, Y caption, vertical title). The
// settings copy of the request stands for the engine's plot settings and the plot window's
// snapshot alike (the kernel flag, the footer note, the pens, the plot style words).
#include "gui/plots/xy_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gui/plots/drawing_support.h"

namespace tbk::plots {

namespace {

// Draws an XY plot from a request: values become device coordinates, and each series becomes
// lines, markers, needles, bands or bars according to the request's options. DrawXYPlot first
// fixes the sizes and fonts in one XY object that every stage reads, then draws the frame before
// anything that lies on it. The series stage derives its switches once, but the walk may change
// them, so series must be walked in order. Each series is walked point by point, with its last
// point handled separately, and the legends follow using the same pens and matching markers.
// Helpers that change the pen or brush for a detail are followed by a reselection of the series'
// own.
constexpr Rgb kRed{255, 7, 7};
constexpr Rgb kPureRed{255, 0, 0};
constexpr Rgb kBlue{85, 64, 212};
constexpr Rgb kDarkBlue{45, 23, 207};  // blue dashed and dotted
constexpr Rgb kBrown{156, 94, 103};
constexpr Rgb kGreen{78, 168, 95};
constexpr Rgb kDarkGreen{16, 110, 45};  // green dashed and dotted
constexpr Rgb kPurple{203, 61, 241};
constexpr Rgb kTurquoise{87, 220, 247};
constexpr Rgb kMint{152, 228, 148};
constexpr Rgb kOrange{248, 99, 8};
constexpr Rgb kTitleBand{212, 202, 209};
constexpr Rgb kBandColour{251, 202, 175};

// The colours of the pen table's colour codes (99: the pen's own components).
Rgb PenTableColour(const PlotPen& pen) {
  // The position in the table is the colour code, from 0 to 7. Any other code except 99 gives
  // black.
  static constexpr std::array<Rgb, 8> kCodes = {kBlack, kRed,    kBlue,      kBrown,
                                                kGreen, kPurple, kTurquoise, kMint};
  if (pen.colour == 99) return Rgb{pen.rgb[0], pen.rgb[1], pen.rgb[2]};
  if (pen.colour >= 0 && pen.colour < 8) return kCodes[static_cast<std::size_t>(pen.colour)];
  return kBlack;
}

PenStyle PenTableStyle(int style) {
  return style == 2 ? PenStyle::kDash : style == 3 ? PenStyle::kDot : PenStyle::kSolid;
}

// The dashed and dotted blue and green are darker than the solid ones.
Rgb StyledColour(Rgb c, PenStyle style) {
  // Colours are compared by value, so a pen with its own components equal to the blue or green
  // above is darkened too.
  if (style == PenStyle::kSolid) return c;
  if (c == kBlue) return kDarkBlue;
  if (c == kGreen) return kDarkGreen;
  return c;
}

using Fonts = XYPlotFonts;

// Everything the stages share.
struct XY : XYPlotArea {
  // Refers to the request's own settings and not to a copy. DrawUserLegendBox writes through it,
  // so its changes remain in the request after the drawing.
  PlotSettingsCopy& snap;
  CanvasRect target;
  int w = 0, h = 0;
  bool rows = false;                    // the labelled-rows layout (the list plot)
  std::vector<CanvasBox> point_labels;  // the labels of points drawn so far
};

// ---- frame, axes and texts ----

// The text of the fitted line, shown in the legend area.
std::string FittedLineText(const CPlotRequest& r) {
  // The word holds the two signs, intercept first. With the items Y, 1.5, 2.0, 0.9 and MINSPLUS
  // and the X name X, the text is "Y =-1.5+2.0*X+e, R squared = 0.9". An unknown word gives a
  // blank and a plus.
  const std::string tags = Item(r.legend, 4);
  const bool minus_intercept = tags == "MINSPLUS" || tags == "MINSMINS";
  const bool minus_slope = tags == "MINSMINS" || tags == "PLUSMINS";
  return Item(r.legend, 0) + " =" + (minus_intercept ? "-" : " ") + Item(r.legend, 1) +
         (minus_slope ? "-" : "+") + Item(r.legend, 2) + "*" + r.x_name +
         "+e, R squared = " + Item(r.legend, 3);
}

void DrawFrame(XY& g) {
  g.c.SetTextColour(kBlack);
  g.c.SelectPen(Pen(kBlack, 2));
  // The background covers the whole target, so it must precede everything else; the white area
  // then reaches 5 units beyond the plot on each side, where the axis lines run.
  g.c.FillRect(g.target.left, g.target.top, g.target.right, g.target.bottom, kBackground);
  g.c.FillRect(g.L() - 5, g.Tp() - 5, g.R() + 5, g.B() + 5, kWhite);
  g.c.Line(g.L() - 5, g.Tp() - 5, g.L() - 5, g.B() + 5);
  g.c.Line(g.L() - 5, g.B() + 5, g.R() + 5, g.B() + 5);
  if (g.rows) {
    g.c.Line(g.R() + 5, g.Tp() - 5, g.R() + 5, g.B() + 5);
    if (g.r.title_flag == 0) g.c.Line(g.L() - 5, g.Tp() - 5, g.R() + 5, g.Tp() - 5);
  }
}

// The title and the subtitle in the title band, measured so that the subtitle stands below
// the title's descent and both stay inside the band and the picture, at any size.
void DrawTitles(XY& g) {
  // Without a title the subtitle is left out as well.
  if (g.r.title_flag < 1) return;
  const int margin = g.Tp() - g.target.top;
  const bool sub = g.r.subtitle_flag >= 1;
  const double f = sub ? 0.8 : 0.6;
  // The band takes 80 percent of the top margin with a subtitle and 60 percent without: in a
  // margin of 60 it begins 53 or 41 units above the plot.
  const int band_top = Trunc(g.Tp() - f * margin - 5);
  g.c.FillRect(g.L() - 5, band_top, g.R() + 5, g.Tp() - 5, kTitleBand);
  const int centre = g.L() + (g.R() - g.L()) / 2;
  const TextExtent te = g.c.MeasureText(g.fonts.f2, g.r.title);
  int title_base = g.target.top + 5 * margin / 6 - (sub ? 20 : 5);
  if (sub) {
    const std::string text = g.r.keyword == "Function"
                                 ? "(Function Plotted for Values of " + g.r.x_name + ")"
                                 : g.r.subtitle;
    const TextExtent se = g.c.MeasureText(g.fonts.f7, text);
    // The subtitle's baseline is held high enough for its descent to stay above the band's lower
    // edge.
    const int sub_base = std::min(g.target.top + 5 * margin / 6 - 3, g.Tp() - 6 - se.descent);
    // The title is first raised clear of the subtitle, then lowered if it would leave the picture,
    // so the picture's edge wins. With margin 60, title ascent 14 and descent 4, subtitle ascent
    // 10 and descent 3, the title stays at 30 and the subtitle at 47.
    title_base = std::min(title_base, sub_base - se.ascent - te.descent - 2);
    title_base = std::max(title_base, g.target.top + te.ascent + 1);
    g.c.Text(g.fonts.f7, HAlign::kCentre, VAlign::kBaseline, centre,
             std::max(sub_base, title_base + te.descent + se.ascent + 1), text);
  }
  g.c.Text(g.fonts.f2, HAlign::kCentre, VAlign::kBaseline, centre,
           std::max(title_base, g.target.top + te.ascent + 1), g.r.title);
}

// The X axis's name and scale text: right of the axis when it fits there, else below the
// tick labels, ending at the axis's right end.
void DrawXCaption(XY& g) {
  if (g.r.grid_option == 2 || g.r.layout == 2 || g.rows || g.snap.no_x_caption != 0) return;
  std::string text = g.r.x_name + " " + g.r.x_caption;
  // Cuts trailing blanks. For a text of blanks alone the search returns npos, and adding one wraps
  // to 0, which empties the string.
  text.erase(text.find_last_not_of(' ') + 1);
  const TextExtent e = g.c.MeasureText(g.fonts.f7, text);
  // With the plot ending at 900, a caption 60 wide ends at 975 and fits a picture whose right edge
  // is 1000.
  if (g.R() + 15 + e.width <= g.target.right - 2) {
    g.c.Text(g.fonts.f7, HAlign::kLeft, VAlign::kTop, g.R() + 15, g.B() - 5, text);
    return;
  }
  const int labels_bottom = Trunc(g.B() + 1.5 * g.z.tick + 5) + g.fonts.f7.height;
  g.c.Text(g.fonts.f7, HAlign::kRight, VAlign::kTop, std::min(g.R() + 5, g.target.right - 2),
           labels_bottom + 2, text);
}

void DrawYAxis(XY& g) {
  if (g.rows) return;
  // The number of intervals, one less than the number of labels. At 0 the loop is skipped, so
  // nothing is divided by it, and only label 0 is drawn.
  const int n = g.r.y_label_last;
  const int T = g.z.tick;
  const int h8 = g.fonts.f8.height;
  const int label_x = Trunc(g.L() - 1.5 * T);
  const CanvasPen thin = Pen(kBlack);
  int previous = g.B();
  for (int i = 1; i <= n; ++i) {
    // Multiplying before dividing makes the last tick land exactly on the top of the plot, with no
    // rounding error adding up.
    const int y = g.B() + (g.Tp() - g.B()) * i / n;
    g.c.SelectPen(thin);
    g.c.Line(g.L() - 5, y, g.L() - T - 5, y);
    // Grid lines are drawn at inner ticks only, as the ends already lie on the plot's edges.
    if (g.r.grid_option >= 1 && i < n) {
      g.c.SelectPen(Pen(kGridGrey, 2, PenStyle::kDash));
      g.c.Line(g.L() - 4, y, g.R() + 5, y);
    }
    g.c.Text(g.fonts.f7, HAlign::kRight, VAlign::kTop, label_x, y - h8 / 2, Item(g.r.y_labels, i));
    const int k = g.r.y_minor_ticks;
    g.c.SelectPen(thin);
    for (int j = 1; j <= k; ++j) {
      // The minor ticks cut the interval since the previous major tick into one more part than
      // their number: 4 ticks in 100 units stand at 20, 40, 60 and 80.
      const int ym = previous + j * (y - previous) / (k + 1);
      g.c.Line(g.L() - 5, ym, g.L() - T / 2 - 5, ym);
    }
    previous = y;
  }
  g.c.SelectPen(thin);
  g.c.Line(g.L() - 5, g.B() - 1, g.L() - T - 5, g.B() - 1);
  g.c.Text(g.fonts.f7, HAlign::kRight, VAlign::kTop, label_x, g.B() - h8 / 2,
           Item(g.r.y_labels, 0));
}

void DrawHorizontalReferences(XY& g) {
  // A count of 10 or more carries a switch on top of the number, which DeriveSwitches reads: 12
  // means two lines here. Negative counts have other meanings elsewhere and draw no line.
  int count = g.r.extra_count >= 10 ? g.r.extra_count - 10 : g.r.extra_count;
  count = std::min(count, kPlotExtraSlots);
  g.c.SelectPen(Pen(kGridGrey, 2));
  for (int k = 0; k < count; ++k) {
    const int y = g.Y(g.r.extra[static_cast<std::size_t>(k)]) + 1;
    g.c.Line(g.L() - 5, y, g.R() + 5, y);
  }
}

void DrawXAxis(XY& g) {
  if (g.r.layout == 2) return;
  const int n = g.r.x_label_last;
  const int T = g.z.tick;
  const int label_y = Trunc(g.B() + 1.5 * T + 5);
  const CanvasPen thin = Pen(kBlack);
  int previous = g.L();
  for (int i = 1; i <= n; ++i) {
    // The last tick is moved one unit to the left. The minor ticks of the last interval are spaced
    // from that moved position.
    const int x = g.L() + (g.R() - g.L()) * i / n - (i == n ? 1 : 0);
    g.c.SelectPen(thin);
    g.c.Line(x, g.B() + 5, x, g.B() + T + 5);
    if (g.r.grid_option >= 1 && i < n) {
      g.c.SelectPen(Pen(kGridGrey, 2, PenStyle::kDash));
      g.c.Line(x, g.B() + 3, x, g.Tp() - 5);
    }
    g.c.Text(g.fonts.f7, HAlign::kCentre, VAlign::kTop, x, label_y, Item(g.r.x_labels, i));
    const int k = g.r.x_minor_ticks;
    g.c.SelectPen(thin);
    for (int j = 1; j <= k; ++j) {
      const int xm = previous + j * (x - previous) / (k + 1);
      g.c.Line(xm, g.B() + 5, xm, g.B() + T / 2 + 5);
    }
    previous = x;
  }
  g.c.SelectPen(thin);
  g.c.Line(g.L(), g.B() + 5, g.L(), g.B() + T + 5);
  g.c.Text(g.fonts.f7, HAlign::kCentre, VAlign::kTop, g.L(), label_y, Item(g.r.x_labels, 0));
}

void DrawVerticalReferences(XY& g) {
  // Limited to the slots of the array, whatever count the request gives.
  const int count = std::min(g.r.extra_count_b, kPlotExtraSlots);
  g.c.SelectPen(g.rows ? Pen(kBlack, 1, PenStyle::kDot) : Pen(kGridGrey, 2));
  for (int k = 0; k < count; ++k) {
    const int x = g.X(g.r.extra_b[static_cast<std::size_t>(k)]);
    g.c.Line(x, g.B() + 5, x, g.Tp() - 5);
  }
}

void DrawClosingTexts(XY& g) {
  // The diagonal from the lower left to the upper right corner; it comes after the series and so
  // lies over them.
  if (g.snap.style_words[6] == 1) {
    g.c.SelectPen(Pen(kRed, 2));
    g.c.Line(g.L(), g.B(), g.R(), g.Tp());
  }
  if (!g.rows) {
    const std::string caption =
        g.r.keyword == "P(y=3|x)" ? std::string("P(y=j|x)") : g.r.keyword + " " + g.r.y_name;
    const double z = g.Tp() + 0.6 * (g.target.top - g.Tp()) - 5;
    // The two blends together lift the caption by 24 percent of the top margin from 5 units above
    // the plot: for a margin of 50 that is about 17 units above the plot.
    g.c.Text(g.fonts.f7, HAlign::kRight, VAlign::kBaseline, g.L() - 10,
             Trunc(0.4 * z + 0.6 * (g.Tp() - 5)), caption);
  }
  if (g.r.y_title_flag >= 1) {
    const double f = g.rows ? 0.75 : 0.35;
    g.c.Text(g.fonts.f5, HAlign::kCentre, VAlign::kBaseline,
             Trunc(g.target.left + f * (g.L() - g.target.left)), g.Tp() + (g.B() - g.Tp()) / 2,
             g.r.y_title);
  }
}

// ---- series, markers and legends ----

// The switches the series stage derives from the request.
struct SeriesSwitches {
  int nser = 0;
  int layout = 0;  // changes during the walk (the fitted line turns it to 1)
  bool fit_pairs = false;
  bool choice = false;
  bool coded = false;
  bool kernel = false;
  int points = 0;
};

// The series that a series beyond the sixth draws as.
int BaseSeries(int k) {
  // Series count from 1 and repeat in sixes: 6 stays 6, 7 becomes 1 and 8 becomes 2.
  return (k - 1) % 6 + 1;
}

CanvasPen SeriesPen(const XY& g, const SeriesSwitches& s, int k) {
  const int b = BaseSeries(k);
  const PlotPen& table = g.snap.pens[static_cast<std::size_t>(b - 1)];
  // A pen defined in the settings overrides the built-in choice. Its width is not used here: the
  // pen stays at width 1, which keeps dashes possible, and DrawSegment thickens the line by
  // repeating it.
  if (table.defined != 0) {
    const PenStyle style = PenTableStyle(table.style);
    return Pen(StyledColour(PenTableColour(table), style), 1, style);
  }
  const CPlotRequest& r = g.r;
  switch (b) {
    case 1:
      if (s.choice) return Pen(kBlack, 2);
      if (r.grid_option == 2 || r.grid_option == 4) return Pen(kRed);
      if (r.layout == 1 && r.pairing == 1 && r.grid_option == 0) return Pen(kBlue);
      return Pen(kBlack);
    case 2:
      // With fitted pairs the even series are the fitted curves, and their pens depend on how many
      // pairs are shown.
      if (s.fit_pairs) return s.nser == 2 ? Pen(kRed, 2) : Pen(kBlack, 2);
      return Pen(kRed);
    case 3:
      if (s.choice) return Pen(kDarkBlue, 1, PenStyle::kDash);
      if (r.grid_option == 4) return Pen(kBlack);
      return Pen(kBlue);
    case 4:
      if (s.choice) return Pen(kPurple, 1, PenStyle::kDot);
      if (s.fit_pairs) return Pen(kRed);
      return Pen(kPurple);
    case 5:
      return Pen(kGreen);
    default:
      return s.fit_pairs ? Pen(kBrown) : Pen(kOrange);
  }
}

CanvasBrush SeriesBrush(int k) {
  switch (BaseSeries(k)) {
    case 2:
      return Solid(kPureRed);
    case 3:
      return Solid(kDarkBlue);
    case 4:
      return Solid(kPurple);
    case 5:
      return Hollow();
    default:
      return Solid(kBlack);
  }
}

// The columns of series k and its number of points.
struct SeriesColumns {
  int x = 0;
  int y = 0;
  int points = 0;
};

SeriesColumns ColumnsOf(const CPlotRequest& r, int k) {
  SeriesColumns c{0, k, r.points};
  // Here each series has its own X and Y column: series 1 uses columns 0 and 1, series 2 uses 2
  // and 3. Its own length is capped at the request's point count, which is the length of a column.
  if (r.pairing == -1) {
    c.x = 2 * k - 2;
    c.y = 2 * k - 1;
    c.points = std::min(r.series_codes[static_cast<std::size_t>((k - 1) % kPlotSeriesCodeSlots)],
                        r.points);
  } else if (r.grid_option == 4 && k <= 3) {
    // With this option the first two series are the bounds in columns 2 and 3, and the third is
    // column 1. The walk therefore reaches column 1 after the band has been drawn.
    c.y = k == 1 ? 2 : k == 2 ? 3 : 1;
  }
  return c;
}

// The value in column col at point i (-999 outside the array).
float Value(const CPlotRequest& r, int col, int i) {
  // Values are stored column after column: with 50 points, column 2 at point 3 is entry 103. The
  // wide type keeps the product from overflowing. Callers must keep i below the point count, since
  // a larger one would land in the next column.
  const long long at = static_cast<long long>(col) * r.points + i;
  if (i < 0 || at < 0 || at >= static_cast<long long>(r.values.size())) return kMissing;
  return r.values[static_cast<std::size_t>(at)];
}

bool Missing(float v) {
  return v == kMissing;
}

// Built from lines alone, so it takes the pen's colour and no brush: four sides, two diagonals and
// a cross.
void BoxedStar(PlotCanvas& c, int x, int y, int d) {
  c.Line(x - d, y - d, x + d, y - d);
  c.Line(x + d, y - d, x + d, y + d);
  c.Line(x + d, y + d, x - d, y + d);
  c.Line(x - d, y + d, x - d, y - d);
  c.Line(x - d, y - d, x + d, y + d);
  c.Line(x + d, y - d, x - d, y + d);
  c.Line(x, y - d, x, y + d);
  c.Line(x - d, y, x + d, y);
}

void Diamond(PlotCanvas& c, int x, int y, int d) {
  const CanvasPoint p[] = {{x, y - d}, {x + d, y}, {x, y + d}, {x - d, y}};
  c.Polygon(p);
}

struct MarkerSizes {
  int r = 0;
  int e = 0;
  int p = 0;
};

// The circle of series 1 (and 6 onward); in a bubble plot a hollow circle sized by the
// bubble and its label in red.
void CircleOrBubble(XY& g, int k, int i, int x, int y, const MarkerSizes& m) {
  // Only series 1 can have bubbles, and only for points that have a slot for size and label; the
  // others get the ordinary circle.
  if (k != 1 || g.snap.bubbles <= 1 || i >= kPlotBubbleSlots) {
    g.c.Circle(x, y, m.r + m.e);
    return;
  }
  g.c.SelectBrush(Hollow());
  g.c.Circle(x, y, m.r + g.snap.bubble_size[static_cast<std::size_t>(i)]);
  g.c.SetTextColour(kPureRed);
  // The label under the point as a rule; where it would cover a label drawn before, above,
  // right or left of the point, the first of those places that is free and inside the plot.
  const std::string& label = g.snap.bubble_label[static_cast<std::size_t>(i)];
  const TextExtent e = g.c.MeasureText(g.fonts.f7, label);
  const int gap = m.r + 2;
  // The order is the order of preference, and the first place is also the one used when none is
  // free.
  const struct {
    HAlign h;
    VAlign v;
    int x, y;
  } places[] = {{HAlign::kCentre, VAlign::kBottom, x - m.r + 2, y + m.r + 2},
                {HAlign::kCentre, VAlign::kBottom, x, y - gap - e.descent},
                {HAlign::kLeft, VAlign::kBaseline, x + gap, y + e.ascent / 2},
                {HAlign::kRight, VAlign::kBaseline, x - gap, y + e.ascent / 2},
                {HAlign::kCentre, VAlign::kTop, x, y + gap + e.descent}};
  const CanvasBox area{g.target.left, g.target.top, g.target.right, g.target.bottom};
  std::size_t chosen = 0;
  for (std::size_t p = 0; p < std::size(places); ++p) {
    // A place is free when its box lies inside the whole picture and touches none of the labels
    // placed before.
    const CanvasBox box = TextBoxAt(places[p].x, places[p].y, places[p].h, places[p].v, 0, e);
    bool free = box.Inside(area);
    for (const CanvasBox& other : g.point_labels) free = free && !box.Overlaps(other);
    if (free) {
      chosen = p;
      break;
    }
  }
  const auto& at = places[chosen];
  g.c.Text(g.fonts.f7, at.h, at.v, at.x, at.y, label);
  // Kept so that later points avoid this label, which makes the result depend on the order of the
  // points.
  g.point_labels.push_back(TextBoxAt(at.x, at.y, at.h, at.v, 0, e));
  // The walk goes on with the series' brush and later texts expect black, so both are put back.
  g.c.SetTextColour(kBlack);
  g.c.SelectBrush(SeriesBrush(k));
}

// The marker of series k at point i (x, y) during the walk.
void WalkMarker(XY& g, const SeriesSwitches& s, int k, int i, int npts, int x, int y,
                const MarkerSizes& m) {
  const CPlotRequest& r = g.r;
  const int b = BaseSeries(k);
  const bool circle_series = b == 1 || (k >= 6 && !s.fit_pairs);
  if (circle_series) {
    // In a plot with a fitted line the last two rows are the ends of that line and not
    // observations: of 52 rows, 0 to 49 are marked.
    if (r.grid_option == 2 || (r.pairing >= 1 && i >= npts - 2)) return;
    CircleOrBubble(g, k, i, x, y, m);
    return;
  }
  const int d = m.r + m.p + 1;
  // With fitted pairs series 5 takes the diamond that series 2 has otherwise, while the curves 2,
  // 4 and 6 match no case and stay unmarked.
  if ((b == 2 && !s.fit_pairs) || (b == 5 && s.fit_pairs)) {
    if (s.nser > 2 || s.kernel) {
      Diamond(g.c, x, y, d);
    } else {
      // The red circle needs its own pen and brush, so the series' pair is selected again for the
      // next segment.
      g.c.SelectPen(Pen(kRed));
      g.c.SelectBrush(Solid(kPureRed));
      g.c.Circle(x, y, m.r + m.e);
      g.c.SelectPen(SeriesPen(g, s, k));
      g.c.SelectBrush(SeriesBrush(k));
    }
  } else if (b == 3) {
    if (r.grid_option == 4) {
      g.c.SelectBrush(Solid(kBlack));
      g.c.Circle(x, y, m.r);
      g.c.SelectBrush(SeriesBrush(k));
    } else {
      const CanvasPoint p[] = {{x - d, y + d}, {x, y - d}, {x + d, y + d}};
      g.c.Polygon(p);
    }
  } else if (b == 4 && !s.fit_pairs) {
    g.c.Rectangle(x - d, y - d, x + d, y + d);
  } else if (b == 5 && !s.fit_pairs) {
    BoxedStar(g.c, x, y, m.r + m.p);
  }
}

// The marker of the last point of series k: the marker of every other point of the series,
// at the same size (the fitted line's end and the bound curves stay unmarked).
void LastPointMarker(XY& g, const SeriesSwitches& s, int k, int npts, int x, int y,
                     const MarkerSizes& m) {
  const CPlotRequest& r = g.r;
  const bool circle_series = BaseSeries(k) == 1 || k >= 6;
  if (circle_series) {
    if (s.fit_pairs && !(s.layout == -1 && s.coded)) return;
    if (r.grid_option == 2 || r.pairing >= 1) return;
  } else if (s.fit_pairs && (BaseSeries(k) == 2 || BaseSeries(k) == 5)) {
    return;
  }
  WalkMarker(g, s, k, npts - 1, npts, x, y, m);
  g.c.SelectPen(SeriesPen(g, s, k));
  g.c.SelectBrush(SeriesBrush(k));
}

// The confidence band of the plot option 4 between the curves of columns 3 and 2, for the
// step from point i to point j.
void BandStep(XY& g, int i, int j) {
  const int x1 = g.X(Value(g.r, 0, i)), x2 = g.X(Value(g.r, 0, j));
  const float a1 = Value(g.r, 3, i), a2 = Value(g.r, 3, j);
  const float b1 = Value(g.r, 2, i), b2 = Value(g.r, 2, j);
  if (Missing(a1) || Missing(a2) || Missing(b1) || Missing(b2)) return;
  g.c.SelectPen(Pen(kBandColour));
  g.c.SelectBrush(Solid(kBandColour));
  // The corners go forward along column 3 and back along column 2, so the outline of the step does
  // not cross itself while the two curves keep their order.
  const CanvasPoint p[] = {{x1, g.Y(a1)}, {x2, g.Y(a2)}, {x2, g.Y(b2)}, {x1, g.Y(b1)}};
  g.c.Polygon(p);
}

void ErrorBar(XY& g, int i) {
  const float lo = Value(g.r, 2, i), hi = Value(g.r, 3, i), xv = Value(g.r, 0, i);
  if (Missing(lo) || Missing(hi) || Missing(xv)) return;
  const int x = g.X(xv), y1 = g.Y(lo), y2 = g.Y(hi);
  g.c.SelectPen(Pen(kBlack, 2));
  g.c.Line(x, y1, x, y2);
  g.c.Line(x - 6, y1, x + 4, y1);
  g.c.Line(x - 6, y2, x + 4, y2);
  g.c.SelectBrush(Solid(kPureRed));
  // The dot marks the middle of the two bounds on the screen; the estimate's own column is not
  // read.
  g.c.Circle(x, Trunc((y1 + y2) * 0.5), 4);
}

// The shaded tails (or middle) of PLOT;Area for the step of series 1 from i to j.
void AreaStep(XY& g, float xv1, int x1, int y1, int x2, int y2) {
  const float b1 = g.r.extra[0], b2 = g.r.extra[1];
  // The order of the two limits picks the area. Limits -2 and 2 shade the tails, so -3 is shaded
  // and 0 is not; limits 2 and -2 shade the middle, so 0 is. Only the start of the step is tested,
  // and equal limits shade nothing.
  const bool shade = (b1 < b2 && !(xv1 > b1 && xv1 < b2)) || (b2 < b1 && xv1 >= b2 && xv1 <= b1);
  if (!shade) return;
  const int y0 = g.Y(0.0);
  g.c.SelectPen(Pen(kBlack));
  g.c.SelectBrush(Solid(kBlack));
  const CanvasPoint p[] = {{x1, y1}, {x2, y2}, {x2, y0}, {x1, y0}};
  g.c.Polygon(p);
}

void DrawSegment(XY& g, const SeriesSwitches& s, int k, int x1, int y1, int x2, int y2) {
  g.c.Line(x1, y1, x2, y2);
  // Thickness comes from repeating the line one unit lower. Every line is thus two units thick,
  // and table widths 3 and 4 add a third and a fourth.
  g.c.Line(x1, y1 + 1, x2, y2 + 1);
  const PlotPen& table = g.snap.pens[static_cast<std::size_t>(BaseSeries(k) - 1)];
  if (table.defined != 0 && table.width > 2) g.c.Line(x1, y1 + 2, x2, y2 + 2);
  if (table.defined != 0 && table.width == 4) g.c.Line(x1, y1 + 3, x2, y2 + 3);
  if (s.kernel) {
    if (s.nser > 1 && table.defined == 0) g.c.Line(x1, y1 + 1, x2, y2 + 1);
    if (s.nser > 2) g.c.Line(x1, y1 + 2, x2, y2 + 2);
  }
}

bool DrawsSegments(const XY& g, const SeriesSwitches& s, int k, int layout) {
  // With this option the first two series are bounds, shown as a band or bars and not as lines.
  if (g.r.grid_option == 4 && k <= 2) return false;
  if (layout == 1) return true;
  const int b = BaseSeries(k);
  if (s.fit_pairs && (b == 2 || b == 4 || b == 6)) return true;
  // Layouts from 12 up split the series: 12 joins series 2 onward and 13 joins series 3 onward.
  // The series before the split are marked at each point in WalkSeries.
  return layout >= 12 && k >= layout - 10;
}

// Walks series k: segments, band, needles, centipedes, area shading, bound curves, markers.
void WalkSeries(XY& g, SeriesSwitches& s, int k, bool& marking) {
  const CPlotRequest& r = g.r;
  const SeriesColumns col = ColumnsOf(r, k);
  const int npts = col.points;
  const CanvasPen pen = SeriesPen(g, s, k);
  const CanvasBrush brush = SeriesBrush(k);
  g.c.SelectPen(pen);
  g.c.SelectBrush(brush);
  // Evaluated anew at each use because the loop below can change the layout. Under grid option 3
  // the series after the first are always points.
  auto layout_now = [&] { return r.grid_option == 3 && k >= 2 ? 0 : s.layout; };
  const double f = s.kernel && npts > 100 ? 1.2 : 1.0;
  // Markers shrink as points grow in number: at 30 points the circle gets 2 extra units and the
  // other shapes 1; above 50 these are 1 and 0.
  const MarkerSizes walk_sizes{Trunc(g.z.marker * f), npts > 50 ? 1 : 2,
                               (npts > 50 || s.kernel) ? 0
                               : npts > 19             ? 1
                                                       : 2};
  if (layout_now() == 4) {
    // Points are taken two at a time as the ends of one bar, 0 with 1 and 2 with 3. An odd last
    // point has no partner and is left out.
    for (int i = 0; i + 1 < npts; i += 2) {
      const float xa = Value(r, col.x, i), ya = Value(r, col.y, i);
      const float xb = Value(r, col.x, i + 1), yb = Value(r, col.y, i + 1);
      if (Missing(xa) || Missing(ya) || Missing(xb) || Missing(yb)) continue;
      const int y1 = g.Y(ya), y2 = g.Y(yb);
      g.c.SelectPen(g.snap.centipede == 1 ? Pen(kBlack, 2) : pen);
      g.c.Line(g.X(xa), y1, g.X(xb), y2);
      g.c.SelectPen(pen);
      g.c.SelectBrush(Solid(kPureRed));
      g.c.Circle(g.X(xa), Trunc((y1 + y2) * 0.5), g.z.marker + 1);
    }
    g.c.SelectBrush(brush);
    return;
  }
  for (int i = 0; i <= npts - 2; ++i) {
    // The last two rows hold the fitted line, so the layout turns to joined lines just before the
    // segment between them. The switches are shared, so the change also holds for series walked
    // later.
    if (r.pairing >= 1 && s.layout != -1 && r.grid_option != 2 && i == npts - 2) s.layout = 1;
    const float xv = Value(r, col.x, i), yv = Value(r, col.y, i);
    if (Missing(xv) || Missing(yv)) continue;
    // Finds the next complete point, so a line bridges a gap: with rows 5 and 6 missing, row 4 is
    // joined to row 7. If no complete point follows, j reaches the count and only the marker part
    // below runs.
    int j = i + 1;
    while (j < npts && (Missing(Value(r, col.x, j)) || Missing(Value(r, col.y, j)))) ++j;
    const int x1 = g.X(xv), y1 = g.Y(yv);
    const int layout = layout_now();
    if (j < npts) {
      const int x2 = g.X(Value(r, col.x, j)), y2 = g.Y(Value(r, col.y, j));
      if (DrawsSegments(g, s, k, layout)) DrawSegment(g, s, k, x1, y1, x2, y2);
      // The band is laid while series 2 is walked, before series 3, whose line would otherwise be
      // covered.
      if (r.grid_option == 4 && k == 2 && g.snap.band_style == 1) {
        BandStep(g, i, j);
        g.c.SelectPen(pen);
        g.c.SelectBrush(brush);
      }
      if (r.extra_count == -2 && k == 1) {
        AreaStep(g, xv, x1, y1, x2, y2);
        g.c.SelectPen(pen);
        g.c.SelectBrush(brush);
      }
      if (r.grid_option == 2) {
        g.c.SelectPen(Pen(kBlack));
        // Columns 2 and 3 are the bounds. They share the X values of this series, and a missing
        // bound leaves a gap in its own curve only.
        for (const int bound : {2, 3}) {
          const float v1 = Value(r, bound, i), v2 = Value(r, bound, j);
          if (!Missing(v1) && !Missing(v2)) g.c.Line(x1, g.Y(v1), x2, g.Y(v2));
        }
        g.c.SelectPen(pen);
      }
    }
    // A needle from the point down to the bottom of the plot.
    if (layout == -1) g.c.Line(x1, y1, x1, g.B());
    if (r.grid_option == 4) marking = false;
    // The flag belongs to the caller and stays set for later points and series, except under grid
    // option 4, where the line above clears it at each point.
    if (layout == 0 || r.pairing + layout == 2 || s.coded) marking = true;
    const bool always = layout >= 12 && k < layout - 10;
    if ((marking && !s.kernel) || always) WalkMarker(g, s, k, i, npts, x1, y1, walk_sizes);
  }
  if (r.grid_option == 4 && k == 2 && g.snap.band_style == 2) {
    for (int i = 0; i < npts; ++i)
      if (!Missing(Value(r, 0, i))) ErrorBar(g, i);
    g.c.SelectPen(pen);
    g.c.SelectBrush(brush);
  }
  // The last point.
  if (npts < 1) return;
  // The loop ended one point earlier because it looks ahead for a segment's end, so the final
  // point still needs its needle and marker.
  const float xv = Value(r, col.x, npts - 1), yv = Value(r, col.y, npts - 1);
  if (Missing(xv) || Missing(yv)) return;
  const int x = g.X(xv), y = g.Y(yv);
  const int layout = layout_now();
  if (layout == -1) g.c.Line(x, y, x, g.B());
  // The series that layouts 12 and above mark at every point keep the marker of their last
  // point as well (left out, it would drop that point from the picture).
  const bool always = layout >= 12 && k < layout - 10;
  if (layout == 0 || layout == -1 || r.pairing + layout == 2 || s.coded || always)
    LastPointMarker(g, s, k, npts, x, y, walk_sizes);
}

// For these keywords a count of 10 or more is not taken as the marker switch. The comparison is
// exact, including case.
bool KeywordKeepsCodedCount(const std::string& keyword) {
  for (const char* k : {"Forecast", "Recvr_Op", "PropCrct", "IntgHzrd", "HazardFn", "Survival"})
    if (keyword == k) return true;
  return false;
}

SeriesSwitches DeriveSwitches(const XY& g) {
  const CPlotRequest& r = g.r;
  SeriesSwitches s;
  // Under option 2 the further columns are bounds of the single series and must not be walked as
  // series.
  s.nser = r.grid_option == 2 ? 1 : r.series;
  s.layout = r.layout;
  // Layout 6 is drawn as plain points with the switch for fitted pairs set, so later code never
  // sees the number 6.
  if (s.layout == 6) {
    s.layout = 0;
    s.fit_pairs = true;
  }
  s.choice = r.y_title == "Choice Probabilities";
  s.coded = r.extra_count >= 10 && !KeywordKeepsCodedCount(r.keyword) && r.grid_option != 2;
  s.kernel = g.snap.kernel != 0;
  s.points = r.points;
  return s;
}

// ---- the legend area ----

struct LegendArea {
  int top = 0, h = 0, bottom = 0, mid = 0;
};

int LegendRules(const PlotSettingsCopy& p) {
  // Callers compare the sum with 1, so the rule holds when exactly one of the flags is 1; two
  // flags together give 2 and do not count.
  return p.function_plot + p.legend_rule_c + p.legend_rule_d + p.legend_rule_e;
}

bool SinglePlotSent(const PlotSettingsCopy& p) {
  return p.plot_series * p.plot_sending == 1;
}

void DrawLegendBox(XY& g, const SeriesSwitches& s, const LegendArea& a) {
  const PlotSettingsCopy& p = g.snap;
  // Each term stands for a plot with another kind of legend, a note or no legend; a single one is
  // enough to leave out the box.
  const bool shown = g.r.pairing == 0 && g.r.grid_option != 2 && !(s.fit_pairs && s.nser == 2) &&
                     LegendRules(p) != 1 && p.no_legend_box != 1 && !SinglePlotSent(p) &&
                     p.kernel * s.nser != 1 && p.sim_or_partial != 1 && p.row_labels == 0 &&
                     p.style_words[6] == 0 && p.no_legend_box2 == 0 && p.line_options[0] == 0 &&
                     p.no_x_caption == 0;
  if (!shown) return;
  g.c.SelectPen(Pen(kBlack));
  g.c.SelectBrush(Solid(kWhite));
  g.c.Rectangle(g.L() - 5, a.top, g.R() + 5, a.bottom);
}

void DrawFitPairsLegend(XY& g, const SeriesSwitches& s, const LegendArea& a) {
  // Each pair is a series and its curve, so 4 series give two entries and 6 give three. A single
  // pair, or any other count, has no legend here.
  const int m = s.nser == 4 ? 2 : s.nser == 6 ? 3 : 1;
  if (m == 1) return;
  const int ew = (g.R() - g.L() + 10) / 3;
  const int q = Trunc(1.2 * g.z.marker);
  const int e = g.r.points > 50 ? 1 : 2;
  for (int j = 1; j <= m; ++j) {
    // The width is cut into thirds, and two entries are shifted by half a third to stand centred:
    // with thirds of 300 they start at 150 and 450 of 900.
    const int start = g.L() - 5 + (j - 1) * ew + (m == 2 ? Trunc(0.5 * ew) : 0);
    const int xm = start + Trunc(0.1 * ew);
    const CanvasPen pen = SeriesPen(g, s, j);
    g.c.SelectPen(pen);
    if (j == 1) {
      g.c.SelectBrush(Solid(kBlack));
      g.c.Circle(xm, a.mid, q + e);
    } else {
      g.c.SelectBrush(Solid(pen.colour));
      const CanvasPoint p[] = {{xm, a.mid - q}, {xm + q, a.mid + q}, {xm - q, a.mid + q}};
      g.c.Polygon(p);
    }
    const int x = xm + Trunc(0.05 * ew);
    const int stroke = Trunc(0.075 * ew);
    g.c.Line(x, a.mid, x + stroke, a.mid);
    g.c.Text(g.fonts.f3, HAlign::kLeft, VAlign::kBaseline, x + stroke + Trunc(0.05 * ew), a.mid + q,
             Item(g.r.legend, j - 1) + " with LOESS Fits");
  }
}

std::string LegendName(const std::string& item) {
  // Short codes are spelled out for the reader; every other name passes through unchanged.
  if (item == "Avg.P.E.") return "Average Partial Effect";
  if (item == "PE.Means") return "Partial Effects at Sample Means";
  if (item == "AvgFnctn") return "Average Simulated Function";
  if (item == "Fn.Means") return "Function Simulated at Sample Means";
  return item;
}

// The legend sample marker of series k centred at (x, y), half size q.
void LegendMarker(XY& g, const SeriesSwitches& s, int k, int x, int y, int q) {
  const int b = BaseSeries(k);
  g.c.SelectPen(SeriesPen(g, s, k));
  if (b == 1 || k >= 6) {
    g.c.SelectBrush(Solid(kBlack));
    if (g.snap.model_plot_word == 1 || (k == 1 && g.r.grid_option == 4)) {
      g.c.Circle(x, y, q);
    } else {
      g.c.Circle(x, y, q + 1);
      g.c.Line(x - q, y, x + q + 1, y);
    }
  } else if (b == 2) {
    g.c.SelectBrush(Solid(kPureRed));
    // The same rule as in WalkMarker, diamonds for more than two series or a kernel plot, so that
    // the legend shows the shape used in the plot.
    if (s.nser >= 3 || s.kernel)
      Diamond(g.c, x, y, q + 1);
    else
      g.c.Circle(x, y, q + 1);
  } else if (b == 3) {
    g.c.SelectBrush(Solid(kDarkBlue));
    const CanvasPoint p[] = {{x - q - 1, y + q + 1}, {x, y - q - 1}, {x + q + 1, y + q + 1}};
    g.c.Polygon(p);
  } else if (b == 4) {
    g.c.SelectBrush(Solid(kPurple));
    g.c.Rectangle(x - q - 1, y - q - 1, x + q + 1, y + q + 1);
  } else {
    BoxedStar(g.c, x, y, q + 1);
  }
}

void DrawLegendEntries(XY& g, const SeriesSwitches& s, const LegendArea& a) {
  const CPlotRequest& r = g.r;
  const PlotSettingsCopy& p = g.snap;
  const int span = g.R() - g.L() + 10;
  // Five entries share the width in fifths; any other number uses quarters, even when fewer than
  // four are shown.
  const int we = s.nser == 5 ? Trunc(0.2 * span) : Trunc(0.25 * span);
  const bool sim_stack = p.sim_or_partial == 1 && s.nser >= 2 && r.grid_option != 4;
  // Exactly one of the two reasons for stacking must hold; when both do, the entries stand side by
  // side.
  const bool stacked = (s.kernel != sim_stack) && (s.nser >= 2 || r.extra_count == -10);
  const int entries = s.nser - (p.style_words[6] == 1 ? 1 : 0);
  // Leaves out the line samples and the names, though markers have their own conditions further
  // down.
  const bool quiet =
      LegendRules(p) == 1 || (p.sim_or_partial != 0 && s.nser == 1) || SinglePlotSent(p);
  CanvasFont name_font = p.model_plot_word == 1 ? g.fonts.f7 : g.fonts.f3;
  // Side by side, each name ends before the next entry's marks: the font is made smaller when
  // a name would not.
  // One over the other, each name fits between the lines.
  std::vector<std::string> names;
  for (int k = 1; k <= entries; ++k) names.push_back(LegendName(Item(r.legend, k - 1)));
  // The room left after the sample and the gap to the next entry: a slot of 200 leaves 200 - 40 -
  // 10 - 20 - 2 = 128 for the name.
  if (!stacked && r.grid_option != 4)
    name_font = FitFont(g.c, name_font, names, we - Trunc(0.2 * we) - 10 - Trunc(0.1 * we) - 2);
  // The huge width means no limit across; only the distance between stacked lines, less one unit,
  // restricts the font.
  if (stacked && s.nser >= 2)
    name_font = FitFont(g.c, name_font, names, 1 << 30, Trunc(a.h * 0.4) - 1);
  for (int k = 1; k <= entries; ++k) {
    const int layout = r.grid_option == 3 && k >= 2 ? 0 : s.layout;
    // Under option 4 the second entry goes into the first slot, under the first entry, whose
    // sample and name are raised by 20 units.
    int x0 = g.L() - 5 + ((r.grid_option == 4 && k == 2) ? 0 : (k - 1) * we) + Trunc(0.1 * we);
    int line = a.mid;
    if (stacked) {
      int c = 0, d = 0;
      // Long stacked lists continue in a second column. With 4 series the third moves up by two
      // rows to the height of the first and to the right by 0.6 of a slot; with 5 or more the
      // fourth starts the new column.
      if (s.kernel && ((s.nser == 4 && k >= 3) || (s.nser >= 5 && k >= 4))) {
        c = s.nser == 4 ? 2 : 3;
        d = Trunc(0.6 * we);
      }
      line = a.top + Trunc((k - 1 - c) * a.h * 0.4) - 5;
      x0 = g.L() - 5 + Trunc(0.1 * we) + d;
    }
    const int sample = Trunc(0.18 * we);
    const bool segments = layout == 1 || (layout >= 12 && k >= layout - 10);
    g.c.SelectPen(SeriesPen(g, s, k));
    if (segments && (r.grid_option != 4 || k == 1) && !quiet) {
      const int y = line - (stacked ? 5 : 0) - (r.grid_option == 4 ? 20 : 0);
      g.c.Line(x0, y, x0 + sample, y);
      g.c.Line(x0, y + 1, x0 + sample, y + 1);
    }
    if (r.grid_option == 4 && k == 2) {
      if (p.band_style == 1) {
        g.c.SelectPen(Pen(kBlack));
        g.c.Line(x0, line - 3, x0 + sample, line - 3);
        g.c.Line(x0, line + 2, x0 + sample, line + 2);
        // The fill's lower edge is not included, so it covers just the four rows between the two
        // black lines.
        g.c.FillRect(x0, line - 2, x0 + sample, line + 2, kBandColour);
      } else if (p.band_style == 2) {
        g.c.SelectPen(Pen(kBlack, 2));
        g.c.Line(x0, line, x0 + sample, line);
        g.c.Line(x0, line - 4, x0, line + 4);
        g.c.Line(x0 + sample, line - 4, x0 + sample, line + 4);
        g.c.SelectBrush(Solid(kPureRed));
        g.c.Circle(x0 + sample / 2, line, 4);
      }
    }
    const bool marked =
        layout == 0 || s.coded || (layout >= 12 && k < layout - 10) || r.pairing == -1 || s.kernel;
    // A kernel plot appears in both conditions, and this one decides, so its legend shows no
    // markers.
    const bool no_markers =
        p.legend_rule_c == 1 || (r.pairing == -1 && layout == 1) || SinglePlotSent(p) || s.kernel;
    if (marked && !no_markers) {
      const int q = Trunc(1.2 * g.z.marker);
      const int g5 = Trunc(0.05 * we);
      const int y = line - ((p.model_plot_word == 1 || (s.kernel && s.nser >= 2)) ? 5 : 0);
      for (int copy = 0; copy < 4; ++copy) {
        // Points on a joined line show one marker on the sample; points alone show a row of four.
        if (layout == 1 && s.coded && copy != 2) continue;
        LegendMarker(g, s, k, x0 + copy * g5, y, q);
      }
    }
    std::string name = LegendName(Item(r.legend, k - 1));
    // The first two series are the two bounds of one interval, so the second entry names the
    // interval and the entries after it stay blank.
    if (r.grid_option == 4) name = k == 1 ? name : k == 2 ? "Confidence Interval" : "";
    const int name_y = (stacked && s.nser >= 2 ? line : a.top + Trunc(0.6 * a.h)) -
                       (r.grid_option == 4 && k == 1 ? 20 : 0);
    if (!quiet)
      g.c.Text(name_font, HAlign::kLeft, VAlign::kBaseline, x0 + Trunc(0.2 * we) + 10, name_y,
               name);
    if (s.kernel && k == 1)
      g.c.Text(g.fonts.f3, HAlign::kCentre, VAlign::kBaseline, g.L() + (g.R() - g.L()) / 2, name_y,
               p.note);
    if (r.pairing == -1 && !s.kernel) {
      // The X names of the pairs, one line each right of the plot below the X caption, in a
      // font small enough for the space there.
      std::vector<std::string> xs;
      // The legend list holds the names of all series first and the X names after them, hence the
      // offset by the number of series.
      for (int j = 1; j <= entries; ++j) xs.push_back(Item(r.legend, s.nser + j - 1));
      const CanvasFont f = FitFont(g.c, g.fonts.f7, xs, g.target.right - 2 - (g.R() + 7));
      int widest = 0;
      for (const std::string& x : xs) widest = std::max(widest, g.c.MeasureText(f, x).width);
      // Upwards from the axis, clear of the X caption below it and of the tick labels.
      const TextExtent e = g.c.MeasureText(f, "X");
      const int last = g.B() - 7 - e.descent;
      // The last name stands just above the axis and earlier ones are stacked upwards: with 3
      // entries and a height of 12, the first is 28 units higher. The left end moves in when the
      // widest name would pass the picture's edge.
      g.c.Text(f, HAlign::kLeft, VAlign::kBaseline,
               std::min(g.R() + 25, g.target.right - 2 - widest),
               last - (entries - k) * (e.height() + 2), Item(r.legend, s.nser + k - 1));
      name_font = g.fonts.f7;
    }
  }
}

void DrawLegendTexts(XY& g, const SeriesSwitches& s, const LegendArea& a) {
  const CPlotRequest& r = g.r;
  const PlotSettingsCopy& p = g.snap;
  const int centre = g.L() + (g.R() - g.L()) / 2;
  const int baseline = a.top + Trunc(0.7 * a.h);
  const bool note =
      (r.grid_option == 2 && !s.kernel && !SinglePlotSent(p)) || (p.note_flag == 1 && !s.kernel);
  if (note) g.c.Text(g.fonts.f3, HAlign::kCentre, VAlign::kBaseline, centre, baseline, p.note);
  // The fitted line's text uses the same baseline as the note, so it is left out when the note
  // flag is set.
  if (r.pairing >= 1 && r.grid_option != 2 && p.note_flag == 0)
    g.c.Text(g.fonts.f3, HAlign::kCentre, VAlign::kBaseline, centre, baseline, FittedLineText(r));
  if (r.pairing == 0 || r.pairing == -1) DrawLegendEntries(g, s, a);
}

// The user's legend box: a heading and up to six lines of ;Text=, each with a line or a dot
// in the colour of its series.
void DrawUserLegendBox(XY& g) {
  PlotSettingsCopy& p = g.snap;
  auto& o = p.line_options;
  // The box width is given in percent of the plot's width: 30 in a plot 600 wide makes 180.
  const int w = Trunc((g.R() - g.L()) * o[5] * 0.01);
  // A single dot as heading means no heading. The settings themselves are changed, so the heading
  // row is gone for later drawings of the request too.
  if (p.text_options[0] == ".") {
    p.text_options[0] = " ";
    o[4] = 0;
  }
  // Slot 0 of the texts is the heading, so one less than the number of slots can be lines. The
  // limit keeps the loop below inside the array.
  const int lines = std::clamp(o[6], 0, kPlotTextLines - 1);
  const int rows = lines + o[4];
  // Each row, the heading included, takes 5 percent of the plot's height: 5 rows in a plot 400
  // high make a box of 100.
  const int hb = Trunc((g.B() - g.Tp()) * rows * 0.05);
  int bx = g.L(), by = g.Tp();
  const int below = g.B() + Trunc(0.13 * (g.B() - g.Tp()));
  // The code picks the corner: 12 upper right, 21 lower left, 22 lower right, 1 below the plot at
  // the left, 2 below it at the right. Anything else keeps the upper left corner.
  switch (o[1]) {
    case 12:
      bx = g.R() - w;
      break;
    case 21:
      by = g.B() - hb;
      break;
    case 22:
      bx = g.R() - w;
      by = g.B() - hb;
      break;
    case 1:
      by = below;
      break;
    case 2:
      bx = g.R() - w;
      by = below;
      break;
    default:
      break;
  }
  g.c.SelectPen(Pen(kBlack));
  g.c.SelectBrush(Solid(kWhite));
  g.c.Rectangle(bx, by, bx + w, by + hb);
  // The test avoids dividing by zero when the box has neither heading nor lines. With 5 rows in
  // 100 units the step is 19, a little less than a full row.
  const int step = rows > 0 ? Trunc(hb / rows * 0.95) : 0;
  const int first = by + Trunc(0.025 * hb);
  // Room for the samples is reserved only when lines or dots are asked for; otherwise the texts
  // start at the left edge.
  const int sw = (o[2] == 1 || o[3] == 1) ? Trunc(0.2 * w) : 0;
  const int text_x = bx + Trunc(0.01 * w) + sw;
  int row = 0;
  if (o[4] == 1) {
    g.c.Text(g.fonts.f7, HAlign::kLeft, VAlign::kTop, bx + Trunc(0.01 * w) + 10, first,
             p.text_options[0]);
    row = 1;
  }
  static constexpr std::array<Rgb, 5> kColours = {kBlack, kRed, kBlue, kPurple, kGreen};
  static constexpr std::array<Rgb, 5> kFills = {kBlack, kPureRed, kDarkBlue, kPurple, kGreen};
  for (int k = 1; k <= lines; ++k, ++row) {
    const int line_top = first + row * step;
    g.c.Text(g.fonts.f7, HAlign::kLeft, VAlign::kTop, text_x, line_top,
             p.text_options[static_cast<std::size_t>(k)]);
    const PlotPen& table = p.pens[static_cast<std::size_t>(k - 1)];
    // The five built-in colours repeat, so a sixth line starts again with black unless its own pen
    // is defined.
    const std::size_t c = static_cast<std::size_t>((k - 1) % 5);
    const Rgb colour = table.defined != 0 ? PenTableColour(table) : kColours[c];
    const Rgb fill = table.defined != 0 ? colour : kFills[c];
    g.c.SelectPen(Pen(colour));
    g.c.SelectBrush(Solid(fill));
    const int y = line_top + Trunc(0.5 * step);
    const int length = Trunc(0.7 * sw);
    if (o[2] == 1) {
      g.c.Line(bx + 10, y, bx + 10 + length, y);
      g.c.Line(bx + 10, y + 1, bx + 10 + length, y + 1);
    }
    if (o[3] == 1) {
      const int x = bx + 10 + Trunc(0.5 * length);
      if (k <= 2) {
        g.c.Circle(x, y, 5);
      } else if (k == 3) {
        const CanvasPoint t[] = {{x - 5, y + 5}, {x, y - 5}, {x + 5, y + 5}};
        g.c.Polygon(t);
      } else if (k == 4) {
        g.c.Rectangle(x - 5, y - 5, x + 5, y + 5);
      } else {
        BoxedStar(g.c, x, y, 5);
      }
    }
  }
}

void DrawSeriesAndLegends(XY& g) {
  SeriesSwitches s = DeriveSwitches(g);
  // Lives outside the loop on purpose: once a series turns marking on, the next ones inherit it,
  // as they inherit a changed layout in the switches.
  bool marking = false;
  for (int k = 1; k <= s.nser; ++k) WalkSeries(g, s, k, marking);
  LegendArea a;
  // The legend area hangs below the plot in proportion to its height: for a plot 400 high it
  // starts 60 units below and is 36 high.
  a.top = g.B() + Trunc(0.15 * (g.B() - g.Tp()));
  a.h = Trunc(0.09 * (g.B() - g.Tp()));
  a.bottom = a.top + a.h;
  a.mid = Trunc((a.top + a.bottom) * 0.5);
  // The box has a white fill and must come before the entries that are written on it.
  DrawLegendBox(g, s, a);
  const int line_opt0 = g.snap.line_options[0];
  // At most one legend is drawn: fitted pairs, the ordinary entries and notes, or the user's own
  // box. Line option 0 chooses between the first two and the last.
  if (s.fit_pairs && line_opt0 == 0 && !g.rows) DrawFitPairsLegend(g, s, a);
  if (!s.fit_pairs && line_opt0 == 0 && !g.rows && g.snap.kernel * s.nser != 1)
    DrawLegendTexts(g, s, a);
  if (line_opt0 == 1 && !g.rows) DrawUserLegendBox(g);
}

}  // namespace

XYPlotFonts MakeXYPlotFonts(int w, int h) {
  auto font = [&](int k, int weight, int escapement, int pitch, int quality) {
    // The smaller side of the picture decides, so texts fit narrow and flat pictures alike: 800 by
    // 600 with a divisor of 25 gives 24. Tiny pictures end at height 1 and never at 0.
    int height = std::min(h / k, w / k);
    if (height < 2) height = 1;
    return CanvasFont{height, weight, escapement, pitch, quality};
  };
  return XYPlotFonts{font(25, 400, 0, 34, 0),   font(30, 700, 0, 34, 0),   font(30, 700, 0, 34, 0),
                     font(30, 700, 900, 34, 0), font(42, 700, 450, 34, 0), font(36, 700, 0, 50, 2),
                     font(38, 700, 0, 50, 2)};
}

int XYPlotX(const CPlotRequest& r, const XYPlotSizes& z, double v) {
  const double span = static_cast<double>(r.x_max) - r.x_min;
  // An axis without length puts every value at its left end and avoids a division by zero. Values
  // outside the axis are not clipped: they land beyond the ends.
  if (span == 0.0) return z.left;
  return Trunc((v - r.x_min) / span * (z.right - z.left) + z.left);
}

int XYPlotY(const CPlotRequest& r, const XYPlotSizes& z, double v) {
  const double span = static_cast<double>(r.y_max) - r.y_min;
  if (span == 0.0) return z.bottom;
  // The factor is negative because device coordinates grow downwards: on an axis from 0 to 10
  // between bottom 460 and top 60, the value 2.5 gives 360.
  return Trunc((v - r.y_min) / span * (z.top - z.bottom) + z.bottom);
}

XYPlotSizes ComputeXYPlotSizes(const CanvasRect& rect, int points, bool labelled_rows) {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  XYPlotSizes z;
  z.tick = std::max(h / 100, w / 100);
  z.marker_unit = std::max({1, h / 375, w / 375});
  // The marker is truncated at each step: a unit of 4 gives 6, which becomes 7 below 26 points and
  // 3 from 100 points on. It can reach 0 at a unit of 1, and the walk then adds its own extra
  // size.
  z.marker = Trunc(1.5 * z.marker_unit);
  if (points < 26)
    z.marker = Trunc(1.2 * z.marker);
  else if (points >= 100)
    z.marker = Trunc(0.5 * z.marker);
  z.left = rect.left + w / 7;
  z.top = rect.top + h / 10;
  // The right margin is narrow unless rows are labelled: a width of 1050 leaves 70 units, or 150
  // with labelled rows, the same as on the left.
  z.right = rect.right - (labelled_rows ? w / 7 : w / 15);
  z.bottom = rect.bottom - (labelled_rows ? h / 7 : h / 5);
  return z;
}

void DrawXYPlot(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect) {
  // The sizes and fonts are empty here and must be filled in below before the first drawing call
  // reads them.
  XY g{{request, canvas, XYPlotSizes{}, Fonts{}}, request.settings, rect, 0, 0, false, {}};
  g.w = rect.right - rect.left;
  g.h = rect.bottom - rect.top;
  // Set before the sizes are computed, since labelled rows change the right and bottom margins.
  g.rows = request.settings.row_labels == 1;
  g.z = ComputeXYPlotSizes(rect, request.points, g.rows);
  g.fonts = MakeXYPlotFonts(g.w, g.h);
  DrawFrame(g);
  DrawTitles(g);
  DrawXCaption(g);
  DrawYAxis(g);
  DrawHorizontalReferences(g);
  DrawXAxis(g);
  DrawVerticalReferences(g);
  // These layouts and the labelled rows get the frame, references and texts from this function,
  // but no series or legend.
  if (request.layout != 2 && request.layout != 5 && !g.rows) DrawSeriesAndLegends(g);
  DrawClosingTexts(g);
}

}  // namespace tbk::plots
