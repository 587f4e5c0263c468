// The scatter-plot matrix (see series_plot.h). Coordinates are device units with y growing
// downwards; conversions to integers truncate.
#include "gui/plots/series_plot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gui/plots/drawing_support.h"

namespace tbk::plots {

namespace {

// Draws an n by n matrix of scatter plots, one cell for each pair of variables. DrawSeriesPlot
// fills a Matrix with the geometry, sizes and fonts, and the helpers read everything from there.
// The title band comes before the cells because it moves the matrix down and shortens it. Each
// cell then works out its edges and draws either the variable's texts, on the diagonal, or a frame
// with points. The outer border is drawn last, over the cells' lines.
constexpr Rgb kPointBlue{18, 139, 182};
constexpr Rgb kMatrixTitleBand{194, 187, 197};

// One cell's inner area, where the points go.
struct Inner {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Matrix {
  const CPlotRequest& r;
  PlotCanvas& c;
  int n = 1;
  int left = 0, top = 0, width = 0, height = 0;  // the matrix, below the title band
  int tick = 2, unit = 1;
  CanvasFont m1{}, m2{}, m3{};

  // Variable k's axis: a to b.
  double AxisLow(int k) const {
    // The margin uses the magnitude, so it widens the axis for either sign: a minimum of 10 gives
    // 9.2 and one of -10 gives -10.8. A minimum of 0 gets no margin.
    const float v = r.extra[static_cast<std::size_t>(k)];
    return v - 0.08 * std::fabs(v);
  }
  double AxisHigh(int k) const {
    const float v = r.extra_b[static_cast<std::size_t>(k)];
    return v + 0.08 * std::fabs(v);
  }
  float Value(int k, int i) const { return ColumnValue(r, k, i, kMissing); }
};

// The fraction of variable k's axis at which v lies (0 when the axis has no length).
double Fraction(const Matrix& m, int k, double v) {
  const double a = m.AxisLow(k), b = m.AxisHigh(k);
  // With a minimum of 10 and a maximum of 50 the axis runs from 9.2 to 54, so a value of 31.6 lies
  // at about 0.5. The test avoids dividing by zero when both ends coincide.
  return b != a ? (v - a) / (b - a) : 0.0;
}

void DrawTitleBand(Matrix& m, const CanvasRect& rect, int W, int H) {
  if (m.r.subtitle_flag == 0) return;
  // The band takes 6 percent of the height and doubles when there is a caption: 36 or 72 units at
  // a height of 600.
  const int hb = Trunc(0.06 * H) * (1 + (m.r.caption_flag == 1 ? 1 : 0));
  m.c.FillRect(rect.left, rect.top, rect.right, rect.top + hb, kMatrixTitleBand);
  m.c.SetTextColour(kBlack);
  const int centre = rect.left + W / 2;
  // With a caption the title starts higher, since the caption begins at half the band.
  const double at = m.r.caption_flag == 1 ? 0.15 : 0.3;
  m.c.Text(Font(std::min(W / 30, H / 30), 700), HAlign::kCentre, VAlign::kTop, centre,
           rect.top + Trunc(at * hb), m.r.title);
  if (m.r.caption_flag == 1)
    m.c.Text(Font(std::min(W / 33, H / 33), 700), HAlign::kCentre, VAlign::kTop, centre,
             rect.top + hb / 2, m.r.caption);
  // Later cell edges are computed from these two; without a title they keep the full rectangle.
  m.top = rect.top + hb;
  m.height = H - hb;
}

// The variable's name, "Mean =" and "Std.Dev.=" lines; the font is made smaller when a line
// would run past the cell's right edge or into the line below.
void DrawDiagonalCell(Matrix& m, int j, const Inner& in, int cell_right) {
  const int x = Trunc(in.left + 0.25 * in.width());
  const struct {
    double at;
    std::string text;
  } lines[] = {{0.3, Item(m.r.legend, j)}, {0.5, Item(m.r.text_a, j)}, {0.7, Item(m.r.text_b, j)}};
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.text);
  // The lines start at 0.3, 0.5 and 0.7 of the inner height, so 0.2 of it is the most one line may
  // take. One font is chosen for all three.
  const CanvasFont f = FitFont(m.c, m.m1, texts, cell_right - 3 - x, Trunc(0.2 * in.height()));
  for (const auto& l : lines)
    m.c.Text(f, HAlign::kLeft, VAlign::kTop, x, Trunc(in.top + l.at * in.height()), l.text);
}

// The axis labels, frame, ticks and names of a cell that plots variable r against j.
void DrawCellFrame(Matrix& m, int r, int j, int cell_top, int cell_right, const Inner& in) {
  // Places the labels 40 percent of the way from the plot area to the cell's edge: between 180 and
  // 200 that is 188.
  const int label_x = Trunc(0.4 * cell_right + 0.6 * in.right);
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, label_x, in.top, Item(m.r.axis_high, j));
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, label_x, Trunc(0.6 * in.top + 0.4 * in.bottom),
           Item(m.r.axis_mid, j));
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, label_x, Trunc(in.bottom - 0.15 * in.height()),
           Item(m.r.axis_low, j));
  const int label_y = Trunc(in.bottom + 0.05 * in.height());
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, in.left, label_y, Item(m.r.axis_low, r));
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, in.left + Trunc(0.5 * in.width()), label_y,
           Item(m.r.axis_mid, r));
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, in.right, label_y, Item(m.r.axis_high, r));
  m.c.SelectPen(Pen(kBlack));
  m.c.SelectBrush(Solid(kWhite));
  // A rectangle's bottom lies outside it, so one is added to take in the row at the axis. The
  // white fill must come before the points.
  m.c.Rectangle(in.left, in.top, in.right, in.bottom + 1);
  for (int k = 1; k <= 9; ++k) {
    const int x = Trunc(in.left + 0.1 * k * in.width());
    m.c.Line(x, in.bottom, x, in.bottom + m.tick);
    const int y = Trunc(in.top + 0.1 * k * in.height());
    m.c.Line(in.right, y, in.right + m.tick, y);
  }
  m.c.Text(m.m2, HAlign::kCentre, VAlign::kTop, in.left + in.width() / 2,
           Trunc(0.6 * cell_top + 0.4 * in.top), Item(m.r.legend, r));
  m.c.Text(m.m3, HAlign::kCentre, VAlign::kBaseline, Trunc(in.left - 1.5 * m.tick),
           in.top + in.height() / 2, Item(m.r.legend, j));
}

// Every observation valid in both variables, as a point-blue circle.
void DrawCellPoints(Matrix& m, int r, int j, const Inner& in) {
  m.c.SelectPen(Pen(kPointBlue));
  m.c.SelectBrush(Solid(kPointBlue));
  for (int i = 0; i < m.r.points; ++i) {
    const float x = m.Value(r, i), y = m.Value(j, i);
    // A point needs both coordinates; one missing value drops it from this cell only.
    if (x == kMissing || y == kMissing) continue;
    // The vertical factor is negative, so larger values go up: with the bottom at 180 and the top
    // at 60, a fraction of 0.5 gives 120.
    m.c.Circle(in.left + Trunc(Fraction(m, r, x) * in.width()),
               in.bottom + Trunc(Fraction(m, j, y) * (in.top - in.bottom)), 2 * m.unit);
  }
}

void DrawCell(Matrix& m, int r, int j) {
  // Multiplying before dividing lets neighbouring cells share an edge and the last one end exactly
  // at the matrix edge: width 1000 and 3 cells give 0, 333, 666 and 1000.
  const int cell_left = m.left + j * m.width / m.n, cell_right = m.left + (j + 1) * m.width / m.n;
  const int cell_top = m.top + r * m.height / m.n, cell_bottom = m.top + (r + 1) * m.height / m.n;
  const int cw = cell_right - cell_left, ch = cell_bottom - cell_top;
  // The points use 10 to 80 percent of the cell across and 20 to 80 percent down; the rest holds
  // labels and names.
  const Inner in{cell_left + Trunc(0.1 * cw), cell_top + Trunc(0.2 * ch),
                 cell_left + Trunc(0.8 * cw), cell_top + Trunc(0.8 * ch)};
  m.c.SetTextColour(kBlack);
  if (r == j) {
    DrawDiagonalCell(m, j, in, cell_right);
  } else {
    DrawCellFrame(m, r, j, cell_top, cell_right, in);
    DrawCellPoints(m, r, j, in);
  }
  m.c.SelectPen(Pen(kBlack, 2));
  // Both rules span the whole matrix and follow the cell's contents, so they are drawn again for
  // each cell along them.
  m.c.Line(m.left, cell_bottom, m.left + m.width, cell_bottom);
  m.c.Line(cell_left, m.top, cell_left, m.top + m.height);
}

}  // namespace

void DrawSeriesPlot(const CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect) {
  const int W = rect.right - rect.left, H = rect.bottom - rect.top;
  Matrix m{request, canvas};
  // At least one cell, so the divisions below are defined, and no more than the arrays of minimums
  // and maximums have slots for.
  m.n = std::clamp(request.series, 1, kPlotExtraSlots);
  m.left = rect.left;
  m.top = rect.top;
  m.width = W;
  m.height = H;
  const int cw = W / m.n, ch = H / m.n;
  m.tick = std::max({2, cw / 100, ch / 100});
  m.unit = std::max({1, cw / 300, ch / 300});
  m.m1 = Font(std::min(W / 40, H / 40), 700);
  m.m2 = Font(10, 400);
  m.m3 = Font(std::min(W / 48, H / 48), 400, 900);
  canvas.FillRect(rect.left, rect.top, rect.right, rect.bottom, kBackground);
  DrawTitleBand(m, rect, W, H);
  for (int j = 0; j < m.n; ++j)
    for (int r = 0; r < m.n; ++r) DrawCell(m, r, j);
  canvas.SelectPen(Pen(kGridGrey, 2));
  // Without a fill the border leaves the finished cells visible.
  canvas.SelectBrush(Hollow());
  canvas.Rectangle(rect.left + 1, m.top + 1, rect.right - 1, rect.bottom - 1);
}

}  // namespace tbk::plots
