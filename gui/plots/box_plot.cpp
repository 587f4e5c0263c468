// The special layouts of the XY plot (see box_plot.h). Sizes are fractions of the plot area
// of the XY plot; integer divisions and conversions to integers truncate.
#include "gui/plots/box_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gui/plots/drawing_support.h"
#include "gui/plots/xy_plot.h"

namespace tbk::plots {

namespace {

constexpr Rgb kLightGrey{211, 211, 211};

constexpr std::array<Rgb, 7> kBoxColours = {
    Rgb{217, 149, 148}, Rgb{146, 208, 80},  Rgb{0, 176, 240}, Rgb{218, 209, 32},
    Rgb{255, 192, 0},   Rgb{178, 161, 199}, Rgb{0, 67, 200}};

// The pens of the colour classes; pen 15 serves only the key.
constexpr std::array<Rgb, 15> kCellPens = {
    Rgb{0, 0, 0},      Rgb{255, 0, 0},    Rgb{248, 70, 8},   Rgb{248, 99, 8},
    Rgb{241, 193, 15}, Rgb{225, 250, 34}, Rgb{202, 233, 89}, Rgb{153, 229, 101},
    Rgb{30, 158, 64},  Rgb{80, 153, 242}, Rgb{19, 16, 182},  Rgb{214, 155, 237},
    Rgb{122, 29, 159}, Rgb{160, 62, 125}, Rgb{255, 255, 255}};

constexpr std::array<int, 7> kPositionCodes = {1, 5, 4, 2, 3, 7, 6};

// What the layouts share: the plot area, and the values of the request by column.
struct Layout : XYPlotArea {
  // Value i (0-based) of column col of the value array (0 beyond it).
  float Value(int col, int i) const { return ColumnValue(r, col, i, 0.0F); }
};

// ---- box plots ----

void DrawReferenceValues(Layout& g) {
  g.c.SelectPen(Pen(kBlack, 1, PenStyle::kDot));
  const auto& refs = g.r.settings.reference_values;
  for (std::size_t k = 0; k < refs.size() && k < 5; ++k) {
    const int y = g.Y(refs[k]) + 1;
    if (y < g.Tp() || y > g.B()) continue;
    g.c.Line(g.L() - 5, y, g.R() + 5, y);
  }
  g.r.settings.line_options[0] = 0;
}

struct BoxWidths {
  double w1 = 0.2, w2 = 0.1, w3 = 0.05;
};

BoxWidths WidthsFor(int n) {
  BoxWidths w;
  if (n != 5 && n >= 1) {
    w.w1 = 1.0 / n;
    w.w2 = w.w1 / 2.0;
    w.w3 = w.w2 / 2.0;
  }
  return w;
}

// Box v (1-based) centred at x: its name, fill, outside points, whisker and lines.
void DrawOneBox(Layout& g, int v, int x, int h) {
  const int n = g.r.series;
  const int T = g.z.tick;
  g.c.SelectPen(Pen(kBlack, 2));
  g.c.Line(x, g.B() + 5, x, g.B() + T + 5);
  const std::string name = Item(g.r.settings.box_names, v - 1);
  const int name_y = Trunc(g.B() + 1.5 * T + 2);
  g.c.SetTextColour(kBlack);
  if (n >= 11)
    g.c.Text(g.fonts.f6, HAlign::kCentre, VAlign::kTop, x - 7, name_y, name);
  else
    g.c.Text(g.fonts.f8, HAlign::kCentre, VAlign::kTop, x + 10, name_y, name);
  const int npts = g.r.points;
  // A variable without valid values has its name only.
  if (npts < 5 || g.Value(v - 1, npts - 3) == kMissing) return;
  std::array<int, 5> y{};
  for (int k = 0; k < 5; ++k) y[static_cast<std::size_t>(k)] = g.Y(g.Value(v - 1, npts - 5 + k));
  const Rgb colour = BoxColour(BoxColourCode(g.r.settings, v));
  g.c.SelectPen(Pen(colour));
  g.c.SelectBrush(Solid(colour));
  g.c.Rectangle(x - h, y[1], x + h, y[3]);
  if (g.r.extra_count_b == 0) {
    for (int i = 0; i < npts - 5; ++i) {
      const int yi = g.Y(g.Value(v - 1, i));
      if (yi < y[4] - 3 || yi > y[0] + 3) g.c.Circle(x, yi, 4);
    }
  }
  g.c.SelectPen(Pen(kBlack, 2));
  g.c.Line(x, y[4], x, y[0]);
  for (int k = 0; k < 5; ++k)
    g.c.Line(k == 3 ? x - h - 1 : x - h, y[static_cast<std::size_t>(k)], x + h,
             y[static_cast<std::size_t>(k)]);
  g.c.Line(x - h, y[1], x - h, y[3]);
  g.c.Line(x + h, y[1], x + h, y[3]);
}

void DrawBoxKey(Layout& g) {
  const PlotSettingsCopy& s = g.r.settings;
  const int c = std::min(s.box_key_count, kPlotLegendKeySlots);
  if (c < 2) return;
  const int W = g.R() - g.L();
  const int t = c == 2 ? 2 : (c == 4 || c == 7) ? 4 : 3;
  const int rows = c < 5 ? 1 : 2;
  const int kw = Trunc(t * W * 0.2);
  const int cx = g.L() + Trunc(0.5 * W);
  const int left = cx + Trunc(-0.5 * kw);
  const int kt = Trunc(g.B() + 0.12 * (g.B() - g.Tp()));
  const int kb =
      rows == 1 ? kt + Trunc(0.08 * (g.B() - g.Tp())) : kt + 2 * Trunc(0.06 * (g.B() - g.Tp()));
  g.c.SelectPen(Pen(kBlack, 2));
  g.c.SelectBrush(Solid(kWhite));
  g.c.Rectangle(left, kt, cx + Trunc(0.5 * kw), kb);
  const int first_x = left + Trunc(0.03 * W);
  int x = first_x;
  int yk = kt + Trunc(0.25 * (kb - kt));
  if (rows == 2) yk += Trunc(0.15 * (kt - kb));
  const int side = Trunc(0.05 * W);
  const int tall = Trunc((kb - kt) / rows * 0.5);
  g.c.SetTextColour(kBlack);
  // Each name ends before the next entry's mark: the font is made smaller when it would not.
  std::vector<std::string> names;
  for (int k = 1; k <= c; ++k) names.push_back(s.box_key[static_cast<std::size_t>(k - 1)]);
  const int gap = std::max(2, Trunc(0.01 * W));
  const CanvasFont font =
      FitFont(g.c, g.fonts.f7, names, Trunc(0.2 * W) - side - 2 * gap, (kb - kt) / rows);
  for (int k = 1; k <= c; ++k) {
    g.c.SelectBrush(Solid(BoxColour(s.key_colour[static_cast<std::size_t>(k - 1)])));
    g.c.Rectangle(x, yk, x + side, yk + tall);
    g.c.Text(font, HAlign::kLeft, VAlign::kBaseline, x + side + gap, yk + tall - 3,
             s.box_key[static_cast<std::size_t>(k - 1)]);
    x += Trunc(0.2 * W);
    if (rows == 2 && k == t) {
      x = first_x;
      yk += Trunc(0.5 * (kb - kt));
    }
  }
}

void DrawBoxPlots(Layout& g) {
  DrawReferenceValues(g);
  const int n = g.r.series;
  const BoxWidths w = WidthsFor(n);
  const int span = g.R() - g.L();
  const int D = Trunc(span * w.w1);
  const int h = Trunc(span * w.w3);
  for (int i = 1; i <= n; ++i) {
    const int v = n - i + 1;
    DrawOneBox(g, v, g.L() + v * D - Trunc(span * w.w2), h);
  }
  DrawBoxKey(g);
}

// ---- coloured cells ----

// The pen (1..14) of a colour class: classes 1 to 3 their own, then one pen to each pair of
// classes (4 and 5 pen 4, ..., 24 and 25 pen 14); 0 for a class outside 1..25.
int CellPen(int cls) {
  if (cls < 1 || cls > 25) return 0;
  return cls <= 3 ? cls : (cls - 4) / 2 + 4;
}

void Strokes(Layout& g, int x1, int x2, int y1, int y2) {
  for (int x = x1; x <= x2; ++x) g.c.Line(x, y1, x, y2);
}

void DrawCellKey(Layout& g) {
  g.c.SelectFont(g.fonts.f7);
  const int kt = Trunc(g.B() + 0.15 * (g.B() - g.Tp()));
  const int kb = kt + Trunc(0.11 * (g.B() - g.Tp()));
  g.c.SelectPen(Pen(kBlack));
  g.c.SelectBrush(Solid(kWhite));
  g.c.Rectangle(g.L(), kt, g.R(), kb);
  const int rh = (kb - kt) / 3;
  const int cw = Trunc(0.2 * (g.R() - g.L()));
  g.c.SetTextColour(kBlack);
  // Each class's range stands right of its colour and ends before the next class's colour;
  // the font is made smaller when a range would not fit.
  std::vector<std::string> texts;
  for (int j = 1; j <= 15; ++j) {
    std::string text = Item(g.r.legend, 2 * j - 2);
    text.resize(8, ' ');
    texts.push_back("  =  " + text + Item(g.r.legend, 2 * j - 1));
  }
  const CanvasFont font = FitFont(g.c, g.fonts.f7, texts, cw - cw / 3 - 6, rh);
  for (int j = 1; j <= 15; ++j) {
    const int row = (j - 1) / 5, col = (j - 1) % 5;
    const int x = g.L() + 1 + col * cw;
    g.c.SelectPen(Pen(kCellPens[static_cast<std::size_t>(j - 1)], 2));
    Strokes(g, x, x + cw / 3, kt + (row + 1) * rh, kt + row * rh);
    g.c.SelectPen(Pen(kBlack));
    g.c.Text(font, HAlign::kLeft, VAlign::kBaseline, x + cw / 3 + 3, kt + (row + 1) * rh - 1,
             texts[static_cast<std::size_t>(j - 1)]);
  }
}

void DrawColourCells(Layout& g) {
  g.r.settings.line_options[0] = 0;
  const int s = g.z.marker;
  for (int k = 0; k < g.r.points; ++k) {
    const int pen = CellPen(static_cast<int>(std::trunc(g.Value(2, k))));
    if (pen == 0) continue;
    const int x = g.X(g.Value(0, k)), y = g.Y(g.Value(1, k));
    g.c.SelectPen(Pen(kCellPens[static_cast<std::size_t>(pen - 1)], 2));
    Strokes(g, x - s - 1, x + s + 1, y - s - 1, y + s + 1);
  }
  DrawCellKey(g);
}

// ---- labelled rows ----

void DrawLabelledRows(Layout& g) {
  const PlotSettingsCopy& s = g.r.settings;
  const int npts = g.r.points;
  // A single row has no spacing: it stands at the first row's place.
  const int d = npts > 1 ? (g.B() - g.Tp()) / (npts - 1) : 0;
  const CanvasFont& font = npts < 21 ? g.fonts.f1 : g.fonts.f7;
  const bool lines = s.style_words[1] == 1, bars = s.style_words[2] == 1;
  const Rgb colour = BoxColour(std::max(s.box_colour_mode, 1));
  g.c.SetTextColour(kBlack);
  int y = Trunc(1.1 * g.Tp());
  for (int i = 1; i <= npts; ++i, y += d) {
    g.c.Text(font, HAlign::kLeft, VAlign::kTop, g.R() + 10, y - 6, Item(s.roster_texts, i - 1));
    if (lines) {
      g.c.SelectPen(Pen(kBlack));
      g.c.Line(g.R() + 6, y, g.R() + 8, y);
      g.c.SelectPen(Pen(kLightGrey));
      g.c.Line(g.L() - 2, y, g.R() + 2, y);
    }
    const int x = g.X(g.Value(0, i - 1));
    g.c.SelectPen(Pen(colour));
    g.c.SelectBrush(Solid(colour));
    if (bars)
      g.c.Rectangle(g.L() - 4, y - 3, x, y + 3);
    else
      g.c.Circle(x, y, 4);
  }
}

}  // namespace

Rgb BoxColour(int code) {
  if (code < 1 || code > 7) code = 1;
  return kBoxColours[static_cast<std::size_t>(code - 1)];
}

int BoxColourCode(const PlotSettingsCopy& s, int v) {
  const auto at = static_cast<std::size_t>(std::max(v, 1) - 1);
  if (s.box_colour_mode == -1) return kPositionCodes[at % kPositionCodes.size()];
  if (s.box_colour_mode == -2) return s.box_colour[at % s.box_colour.size()];
  return 1;
}

bool IsSpecialXYLayout(const CPlotRequest& r) {
  return r.kind == kXyPlotKind && (r.settings.row_labels == 1 || r.layout == 2 || r.layout == 5);
}

void DrawSpecialXYLayout(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect) {
  if (!IsSpecialXYLayout(request)) return;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const bool rows = request.settings.row_labels == 1;
  Layout g{
      {request, canvas, ComputeXYPlotSizes(rect, request.points, rows), MakeXYPlotFonts(w, h)}};
  if (rows)
    DrawLabelledRows(g);
  else if (request.layout == 2)
    DrawBoxPlots(g);
  else
    DrawColourCells(g);
}

}  // namespace tbk::plots
