// The XY plot drawn on the recording canvas: the sizes, the frame and axes, the walk over the
// series, the markers and the legends, each checked against the arithmetic of the drawing
// rules on small requests.
#include "gui/plots/xy_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/plots/plot_drawing.h"
#include "gui/plots/recording_canvas.h"

namespace tbk::plots {
namespace TBK_TEST_FILE {

constexpr Rgb kPureRed{255, 0, 0};
constexpr Rgb kRed{255, 7, 7};
constexpr Rgb kGridGrey{233, 231, 237};
constexpr Rgb kTitleBand{212, 202, 209};

// An XY plot of nser series over npts points: X = 0, 1, ...; series k has Y = k + i / npts.
// Axes 0..npts and 0..10, five labels on each axis.
CPlotRequest MakeRequest(int npts, int nser, int layout = 0) {
  CPlotRequest r;
  r.kind = kXyPlotKind;
  r.points = npts;
  r.series = nser;
  r.layout = layout;
  r.values.resize(static_cast<std::size_t>(npts) * (nser + 1));
  for (int i = 0; i < npts; ++i) {
    r.values[static_cast<std::size_t>(i)] = static_cast<float>(i);
    for (int k = 1; k <= nser; ++k)
      r.values[static_cast<std::size_t>(k * npts + i)] =
          static_cast<float>(k) + static_cast<float>(i) / static_cast<float>(npts);
  }
  r.x_min = 0.0F;
  r.x_max = static_cast<float>(npts);
  r.y_min = 0.0F;
  r.y_max = 10.0F;
  r.x_label_last = 4;
  r.y_label_last = 4;
  for (int i = 0; i <= 4; ++i) {
    r.x_labels.push_back("X" + std::to_string(i));
    r.y_labels.push_back("Y" + std::to_string(i));
  }
  for (int k = 1; k <= nser; ++k) r.legend.push_back("SERIES" + std::to_string(k));
  r.x_name = "X";
  r.y_name = "Y";
  return r;
}

RecordingCanvas DrawOn(CPlotRequest& r, int w = 800, int h = 600) {
  RecordingCanvas canvas;
  EXPECT_TRUE(Draw(r, canvas, CanvasRect{0, 0, w, h}));
  return canvas;
}

std::vector<CanvasCall> CallsOf(const RecordingCanvas& c, const std::string& op) {
  std::vector<CanvasCall> out;
  for (const CanvasCall& call : c.calls())
    if (call.op == op) out.push_back(call);
  return out;
}

const CanvasCall* FindText(const RecordingCanvas& c, const std::string& text) {
  for (const CanvasCall& call : c.calls())
    if (call.op == "text" && call.text == text) return &call;
  return nullptr;
}

bool HasLine(const RecordingCanvas& c, int x1, int y1, int x2, int y2) {
  for (const CanvasCall& call : c.calls())
    if (call.op == "line" && call.args == std::vector<int>{x1, y1, x2, y2}) return true;
  return false;
}

TEST(XYPlotSizes, TickMarkerAndPlotAreaFollowTheTarget) {
  const struct {
    int w, h, points;
    int tick, unit, marker;
  } cases[] = {
      {640, 480, 30, 6, 1, 1},      {640, 480, 20, 6, 1, 1},      {4000, 3000, 50, 40, 10, 15},
      {4000, 3000, 25, 40, 10, 18}, {4000, 3000, 26, 40, 10, 15}, {4000, 3000, 100, 40, 10, 7},
      {800, 600, 30, 8, 2, 3},
  };
  for (const auto& c : cases) {
    const XYPlotSizes z = ComputeXYPlotSizes(CanvasRect{0, 0, c.w, c.h}, c.points, false);
    EXPECT_EQ(z.tick, c.tick) << c.w << "x" << c.h;
    EXPECT_EQ(z.marker_unit, c.unit) << c.w << "x" << c.h;
    EXPECT_EQ(z.marker, c.marker) << c.w << "x" << c.h << " with " << c.points << " points";
  }
  // The plot area: W / 7 left, H / 10 top, W / 15 right, H / 5 bottom; labelled rows W / 7 and
  // H / 7 on the right and bottom.
  const XYPlotSizes z = ComputeXYPlotSizes(CanvasRect{0, 0, 640, 480}, 30, false);
  EXPECT_EQ(std::vector<int>({z.left, z.top, z.right, z.bottom}),
            std::vector<int>({91, 48, 598, 384}));
  const XYPlotSizes rows = ComputeXYPlotSizes(CanvasRect{0, 0, 640, 480}, 30, true);
  EXPECT_EQ(std::vector<int>({rows.right, rows.bottom}), std::vector<int>({549, 412}));

  // The frame stands 5 units outside the plot area, drawn with the thick black pen.
  CPlotRequest r = MakeRequest(30, 1);
  const RecordingCanvas c = DrawOn(r, 640, 480);
  ASSERT_TRUE(HasLine(c, 86, 43, 86, 389)) << c.Log();
  EXPECT_TRUE(HasLine(c, 86, 389, 603, 389));
  EXPECT_EQ(CallsOf(c, "line")[0].pen.width, 2);
}

TEST(XYPlotAxes, LabelsTicksAndGridLines) {
  // 800 x 600: L 114, Tp 60, R 747, B 480, T 8, F7 and F8 15 units high.
  CPlotRequest r = MakeRequest(30, 1);
  r.y_label_last = 0;
  r.grid_option = 1;
  RecordingCanvas c = DrawOn(r);
  // No Y label interval: only label 0, at the bottom, and the bottom tick.
  EXPECT_EQ(FindText(c, "Y1"), nullptr);
  const CanvasCall* y0 = FindText(c, "Y0");
  ASSERT_NE(y0, nullptr);
  EXPECT_EQ(y0->args, std::vector<int>({102, 480 - 15 / 2}));
  EXPECT_EQ(y0->h_align, HAlign::kRight);
  EXPECT_TRUE(HasLine(c, 109, 479, 101, 479));

  // Grid lines at the inner ticks only: 3 across and 3 up for four intervals each.
  r = MakeRequest(30, 1);
  r.grid_option = 1;
  c = DrawOn(r);
  int across = 0, up = 0;
  for (const CanvasCall& l : CallsOf(c, "line")) {
    if (l.pen.colour != kGridGrey || l.pen.style != PenStyle::kDash) continue;
    EXPECT_EQ(l.pen.width, 2);
    if (l.args[1] == l.args[3])
      ++across;
    else
      ++up;
  }
  EXPECT_EQ(across, 3);
  EXPECT_EQ(up, 3);
  // The inner X ticks fall at L + (R - L) i / n; the last one a unit short of the frame.
  EXPECT_TRUE(HasLine(c, 114 + 633 / 4, 485, 114 + 633 / 4, 493)) << c.Log();
  EXPECT_TRUE(HasLine(c, 746, 485, 746, 493));
  EXPECT_EQ(FindText(c, "X4")->args, std::vector<int>({746, 480 + 12 + 5}));
}

TEST(XYPlotTitles, BandAndTitleOnlyWithTheTitleFlag) {
  CPlotRequest r = MakeRequest(30, 1);
  r.title = "Heading";
  RecordingCanvas c = DrawOn(r);
  for (const CanvasCall& f : CallsOf(c, "fill")) EXPECT_NE(f.fill_colour, kTitleBand);
  EXPECT_EQ(FindText(c, "Heading"), nullptr);

  r.title_flag = 1;
  c = DrawOn(r);
  // M = 60: the band from Tp - 0.6 M - 5 to Tp - 5; the title on the baseline 5 M / 6 - 5.
  bool band = false;
  for (const CanvasCall& f : CallsOf(c, "fill"))
    if (f.fill_colour == kTitleBand) band = f.args == std::vector<int>({109, 19, 752, 55});
  EXPECT_TRUE(band) << c.Log();
  const CanvasCall* title = FindText(c, "Heading");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->args, std::vector<int>({114 + 633 / 2, 45}));
  EXPECT_EQ(title->font.weight, 700);
  EXPECT_EQ(title->v_align, VAlign::kBaseline);
}

TEST(XYPlotWalk, MissingPointsAreBridgedAndAnAllMissingSeriesDrawsNothing) {
  CPlotRequest r = MakeRequest(5, 2, 1);
  r.values[1 * 5 + 1] = -999.0F;  // series 1: points 1 and 2 missing
  r.values[1 * 5 + 2] = -999.0F;
  for (int i = 0; i < 5; ++i) r.values[static_cast<std::size_t>(2 * 5 + i)] = -999.0F;
  RecordingCanvas c = DrawOn(r);
  // x(i) = 114 + 633 i / 5; series 1 joins point 0 to point 3, twice one unit apart.
  const int y0 = static_cast<int>((1.0 - 0.0) / 10.0 * (60 - 480) + 480);
  const double v3 = 1.0F + 3.0F / 5.0F;
  const int y3 = static_cast<int>(v3 / 10.0 * (60 - 480) + 480);
  EXPECT_TRUE(HasLine(c, 114, y0, 114 + 633 * 3 / 5, y3)) << c.Log();
  EXPECT_TRUE(HasLine(c, 114, y0 + 1, 114 + 633 * 3 / 5, y3 + 1));
  for (const CanvasCall& l : CallsOf(c, "line"))  // the legend's stroke lies below the frame
    if (l.args[1] < 485) {
      EXPECT_NE(l.pen.colour, kRed) << DescribeCall(l);
    }
  for (const CanvasCall& e : CallsOf(c, "ellipse")) EXPECT_NE(e.pen.colour, kRed);
}

TEST(XYPlotMarkers, SeriesShapesBySeriesCount) {
  // Two series: series 2 marked with red circles; three: with diamonds.
  CPlotRequest r = MakeRequest(30, 2);
  RecordingCanvas c = DrawOn(r);
  int red_circles = 0;
  for (const CanvasCall& e : CallsOf(c, "ellipse"))  // in the plot area, not the legend's
    if (e.brush.colour == kPureRed && e.pen.colour == kRed && e.args[1] < 485) ++red_circles;
  EXPECT_EQ(red_circles, 30) << c.Log();  // every point, the last one too
  EXPECT_TRUE(CallsOf(c, "polygon").empty());

  r = MakeRequest(30, 3);
  c = DrawOn(r);
  int diamonds = 0;
  for (const CanvasCall& p : CallsOf(c, "polygon"))
    if (p.args.size() == 8 && p.brush.colour == kPureRed && p.args[1] < 485) ++diamonds;
  EXPECT_EQ(diamonds, 30);
}

TEST(XYPlotMarkers, SeriesMarkedUnderLinesKeepTheirLastPoint) {
  // Layout 12: series 1 as points, series 2 as lines; every point of series 1 is marked.
  CPlotRequest r = MakeRequest(8, 2, 12);
  RecordingCanvas c = DrawOn(r);
  int circles = 0;
  for (const CanvasCall& e : CallsOf(c, "ellipse"))
    if (e.brush.colour == Rgb{0, 0, 0} && e.args[1] < 485) ++circles;
  EXPECT_EQ(circles, 8) << c.Log();
}

TEST(XYPlotMarkers, TheFittedLineEndsStayUnmarked) {
  CPlotRequest r = MakeRequest(12, 1);
  r.pairing = 1;
  r.legend = {"Y", "1.0000", "2.0000", "0.5000", "MINSPLUS"};
  RecordingCanvas c = DrawOn(r);
  EXPECT_EQ(CallsOf(c, "ellipse").size(), 10u);
  // Only the last segment (the fitted line) is drawn, twice.
  int segments = 0;
  for (const CanvasCall& l : CallsOf(c, "line"))
    if (l.pen.colour == Rgb{0, 0, 0} && l.pen.width == 1 && l.args[0] == 114 + 633 * 10 / 12)
      ++segments;
  EXPECT_EQ(segments, 2) << c.Log();
  EXPECT_NE(FindText(c, "Y =-1.0000+2.0000*X+e, R squared = 0.5000"), nullptr);
}

TEST(XYPlotMarkers, TheLastPointHasTheMarkerOfTheOthers) {
  // 22 points, series 5 alone valid: every boxed star, the last one too, has the walk's half
  // size r + p = 4 (p = 1; r = s = 3 at 800 x 600).
  CPlotRequest r = MakeRequest(22, 5);
  for (int k = 1; k <= 4; ++k)
    for (int i = 0; i < 22; ++i) r.values[static_cast<std::size_t>(k * 22 + i)] = -999.0F;
  RecordingCanvas c = DrawOn(r);
  auto star_top = [&](int i, int d) {
    const int x = 114 + 633 * i / 22;
    const double v = 5.0F + static_cast<float>(i) / 22.0F;
    const int y = static_cast<int>(v / 10.0 * (60 - 480) + 480);
    return HasLine(c, x - d, y - d, x + d, y - d);
  };
  EXPECT_TRUE(star_top(0, 4)) << c.Log();
  EXPECT_TRUE(star_top(20, 4));
  EXPECT_TRUE(star_top(21, 4));
  EXPECT_FALSE(star_top(21, 5));
  // Two series of 60 points: series 2's points are red circles of one size, its last point
  // too (no diamond of strokes, no larger circle).
  r = MakeRequest(60, 2);
  c = DrawOn(r);
  std::vector<int> diameters;
  for (const CanvasCall& e : CallsOf(c, "ellipse"))
    if (e.brush.colour == kPureRed && e.args[1] < 485) diameters.push_back(e.args[2] - e.args[0]);
  ASSERT_EQ(diameters.size(), 60u) << c.Log();
  EXPECT_EQ(std::count(diameters.begin(), diameters.end(), diameters[0]), 60);
}

TEST(XYPlotPens, PenTableAndLegendNames) {
  CPlotRequest r = MakeRequest(10, 2, 1);
  r.settings.pens[0] = PlotPen{1, 3, 4, 1, {}};  // green, dotted
  r.legend = {"Avg.P.E.", "PE.Means"};
  RecordingCanvas c = DrawOn(r);
  int dotted = 0;
  for (const CanvasCall& l : CallsOf(c, "line"))
    if (l.pen.style == PenStyle::kDot && l.pen.colour == Rgb{16, 110, 45}) ++dotted;
  EXPECT_EQ(dotted, 9 * 2 + 2);  // nine segments twice, and the legend's stroke twice
  EXPECT_NE(FindText(c, "Average Partial Effect"), nullptr) << c.Log();
  EXPECT_NE(FindText(c, "Partial Effects at Sample Means"), nullptr);
  // The legend box under the plot: top B + 0.15 (B - Tp), height 0.09 (B - Tp).
  bool box = false;
  for (const CanvasCall& b : CallsOf(c, "rectangle"))
    box = box || b.args == std::vector<int>({109, 543, 752, 580});
  EXPECT_TRUE(box);
}

TEST(XYPlotLegend, UserLegendBoxPlacesByItsCode) {
  // 800 x 600: plot height B - Tp = 420, width R - L = 633.
  auto box_of = [](const std::string& heading, int heading_switch) {
    CPlotRequest r = MakeRequest(10, 1);
    r.settings.line_options = {1, 22, 1, 0, heading_switch, 30, 3};
    r.settings.text_options = {heading, "first", "second", "third", "", "", ""};
    RecordingCanvas c = DrawOn(r);
    std::vector<int> box;
    for (const CanvasCall& b : CallsOf(c, "rectangle"))
      if (b.brush.colour == Rgb{255, 255, 255}) box = b.args;
    EXPECT_NE(FindText(c, "third"), nullptr);
    return box;
  };
  // Three lines without heading: 0.15 of the plot height, at the bottom-right corner.
  const int w = static_cast<int>(633 * 30 * 0.01);
  EXPECT_EQ(box_of("", 0), std::vector<int>({747 - w, 480 - 63, 747, 480}));
  EXPECT_EQ(box_of("Key", 1), std::vector<int>({747 - w, 480 - 84, 747, 480}));
  EXPECT_EQ(box_of(".", 1), std::vector<int>({747 - w, 480 - 63, 747, 480}));
}

TEST(PlotTitles, RulesInTheirOrder) {
  CPlotRequest plain = MakeRequest(5, 1);
  PlotTitleNumbers n;
  n.document = 2;
  n.histogram = 3;
  n.box_plot = 4;
  n.function_plot = 5;
  EXPECT_EQ(PlotWindowTitle(plain, TitleFlagsOf(plain), n), "Untitled Plot 2");
  CPlotRequest kernel = plain;
  kernel.settings.kernel = 1;
  kernel.settings.kernel_number = 7;
  EXPECT_EQ(PlotWindowTitle(kernel, TitleFlagsOf(kernel), n), "Kernel Density Estimate 7");
  CPlotRequest histogram = kernel;  // a kernel estimate over a histogram
  histogram.kind = kHistogramPlotKind;
  EXPECT_EQ(PlotWindowTitle(histogram, TitleFlagsOf(histogram), n), "Histogram 3");
  CPlotRequest box = plain;
  box.settings.box_colour_mode = -1;
  EXPECT_EQ(PlotWindowTitle(box, TitleFlagsOf(box), n), "Box Plot 4");
  box.settings.row_labels = 1;
  EXPECT_EQ(PlotWindowTitle(box, TitleFlagsOf(box), n), "Untitled Plot 2");
  CPlotRequest function = box;
  function.settings.function_plot = 1;
  EXPECT_EQ(PlotWindowTitle(function, TitleFlagsOf(function), n), "Function Plot 5");
  PlotTitleFlags simulation = TitleFlagsOf(function);
  simulation.simulation = true;
  EXPECT_EQ(PlotWindowTitle(function, simulation, n), "Simulation Plot 1");
}

// Histograms and scatter-plot matrices reset the legend options' first word; a kind this
// version does not know draws nothing and is named.
TEST(PlotDraw, KindsResetTheLegendWordAndUnknownKindsDrawNothing) {
  for (const int kind : {kMatrixPlotKind, kHistogramPlotKind}) {
    CPlotRequest r = MakeRequest(5, 1);
    r.kind = kind;
    r.settings.line_options[0] = 1;
    RecordingCanvas c;
    (void)Draw(r, c, CanvasRect{0, 0, 800, 600});
    EXPECT_EQ(r.settings.line_options[0], 0) << kind;
    EXPECT_EQ(UndrawnPlotForm(r), "") << kind;
  }
  CPlotRequest unknown = MakeRequest(5, 1);
  unknown.kind = 9;
  RecordingCanvas c;
  EXPECT_FALSE(Draw(unknown, c, CanvasRect{0, 0, 800, 600}));
  EXPECT_TRUE(c.calls().empty());
  EXPECT_EQ(UndrawnPlotForm(unknown), "plots of kind 9");
  EXPECT_EQ(UndrawnPlotForm(MakeRequest(5, 1, 2)), "");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::plots
