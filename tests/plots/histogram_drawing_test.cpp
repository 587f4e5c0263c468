// The histogram drawn on the recording canvas: the axis staircase, the bin labels, the
// proportion labels and the title lines as one table, then the bars of sets side by side and
// stacked parts, the density curve and the box overlay, on an 800 x 600 target (plot area
// L 80, Tp 36, R 776, B 522; tick 8).
#include "gui/plots/histogram_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/plots/plot_drawing.h"
#include "gui/plots/recording_canvas.h"

namespace tbk::plots {
namespace TBK_TEST_FILE {

constexpr int kL = 80, kTp = 36, kR = 776, kB = 522, kT = 8;
constexpr Rgb kOverlayPen{251, 129, 109};

// A histogram of the given counts over integer bins numbered from `first`.
CPlotRequest Histogram(const std::vector<int>& counts, int first = 0, int layout = 1) {
  CPlotRequest r;
  r.kind = kHistogramPlotKind;
  r.points = static_cast<int>(counts.size());
  r.series = first;
  r.layout = layout;
  r.extra_count = 1;
  r.groups = 1;
  r.grid_option = 1;
  for (const int c : counts) r.values.push_back(static_cast<float>(c));
  r.legend = {"SCORE", " "};
  r.title = "Scores";
  r.caption = " ";
  return r;
}

RecordingCanvas DrawOn(CPlotRequest& r) {
  RecordingCanvas canvas;
  EXPECT_TRUE(Draw(r, canvas, CanvasRect{0, 0, 800, 600}));
  return canvas;
}

std::vector<CanvasCall> Texts(const RecordingCanvas& c) {
  std::vector<CanvasCall> out;
  for (const CanvasCall& call : c.calls())
    if (call.op == "text") out.push_back(call);
  return out;
}

const CanvasCall* FindText(const RecordingCanvas& c, const std::string& text) {
  for (const CanvasCall& call : c.calls())
    if (call.op == "text" && call.text == text) return &call;
  return nullptr;
}

// The rectangles drawn in a fill colour (bars and key squares).
std::vector<std::vector<int>> Bars(const RecordingCanvas& c, Rgb fill) {
  std::vector<std::vector<int>> out;
  for (const CanvasCall& call : c.calls())
    if (call.op == "rectangle" && call.brush.colour == fill) out.push_back(call.args);
  return out;
}

TEST(HistogramDrawing, AxisLabelsBinNumbersAndTitleLines) {
  struct Case {
    std::string name;
    std::function<CPlotRequest()> make;
    std::vector<std::string> drawn;      // texts that must be written
    std::vector<std::string> not_drawn;  // texts that must not
    int lines_above_panel;               // title lines: texts on a baseline above the panel
  };
  const std::vector<Case> cases = {
      {"largest count 13: axis to 16",
       [] {
         return Histogram({2, 13, 5});
       },
       {"0", "4", "8", "12", "16"},
       {"13", "20"},
       1},
      {"largest count 15: axis to 20",
       [] {
         return Histogram({15, 1});
       },
       {"5", "10", "15", "20"},
       {"16"},
       1},
      {"largest count 650: axis to 800",
       [] {
         return Histogram({650, 10});
       },
       {"200", "400", "600", "800"},
       {"715", "716"},
       1},
      {"26 bins: only the even bins numbered",
       [] { return Histogram(std::vector<int>(26, 1), 100); },
       {"100", "102", "124"},
       {"101", "123", "125"},
       1},
      {"25 bins: every bin numbered",
       [] { return Histogram(std::vector<int>(25, 1), 100); },
       {"100", "101", "124"},
       {"125"},
       1},
      {"proportions as %8.4f",
       [] {
         return Histogram({1, 2, 3, 4}, 0, 2);
       },  // axis 8 of 10 values
       {"  0.0000", "  0.2000", "  0.4000", "  0.6000", "  0.8000", "Sample Proportion"},
       {"Frequency", "8"},
       1},
      {"CHOICE labels under the bins",
       [] {
         CPlotRequest r = Histogram({30, 10}, 0, 11);
         r.legend.insert(r.legend.end(), {"Low", "High"});
         return r;
       },
       {"Low", "High", "Frequency", "SCORE"},
       {"1"},
       1},
      {"a caption of one blank: no second title line",
       [] {
         return Histogram({1, 2});
       },
       {"Scores"},
       {" "},
       1},
      {"a caption: the second title line",
       [] {
         CPlotRequest r = Histogram({1, 2});
         r.caption = "Second line";
         return r;
       },
       {"Scores", "Second line"},
       {},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlotRequest r = c.make();
    const RecordingCanvas canvas = DrawOn(r);
    for (const std::string& t : c.drawn) EXPECT_NE(FindText(canvas, t), nullptr) << t;
    for (const std::string& t : c.not_drawn) EXPECT_EQ(FindText(canvas, t), nullptr) << t;
    // Lines above the panel's top (which moves down when two title lines need the room).
    int panel_top = kTp;
    for (const CanvasCall& call : canvas.calls())
      if (call.op == "rectangle" && call.brush.colour == Rgb{255, 255, 255}) {
        panel_top = call.args[1];
        break;
      }
    int above = 0;
    for (const CanvasCall& t : Texts(canvas))
      if (t.v_align == VAlign::kBaseline && t.args[1] < panel_top) ++above;
    EXPECT_EQ(above, c.lines_above_panel) << canvas.Log();
  }
}

TEST(HistogramDrawing, TitleLinesSitAboveThePanel) {
  CPlotRequest one = Histogram({1, 2});
  EXPECT_EQ(FindText(DrawOn(one), "Scores")->args[1], kTp - kT);
  CPlotRequest two = Histogram({1, 2});
  two.caption = "Second line";
  // Two lines: measured so that the title's descent stands above the caption's ascent and
  // the caption's descent above the panel, which moves down when they need the room.
  const RecordingCanvas c = DrawOn(two);
  int panel_top = 0;
  for (const CanvasCall& call : c.calls())
    if (call.op == "rectangle" && call.brush.colour == Rgb{255, 255, 255}) {
      panel_top = call.args[1];
      break;
    }
  const CanvasCall* title = FindText(c, "Scores");
  const CanvasCall* caption = FindText(c, "Second line");
  const TextExtent te = MeasurePlotText(title->font, "Scores");
  const TextExtent ce = MeasurePlotText(caption->font, "Second line");
  EXPECT_GE(panel_top, kTp);
  EXPECT_LE(caption->args[1] + ce.descent, panel_top);
  EXPECT_LE(title->args[1] + te.descent, caption->args[1] - ce.ascent);
  EXPECT_GE(title->args[1] - te.ascent, 0);
}

TEST(HistogramDrawing, StaircaseAndItsEnds) {
  const struct {
    int largest;
    int axis;
  } cases[] = {{0, 4},    {3, 4},     {4, 8},     {13, 16},       {15, 20},
               {90, 100}, {550, 800}, {650, 800}, {22000, 25000}, {23000, 25304}};
  for (const auto& c : cases) EXPECT_EQ(HistogramAxisMaximum(c.largest), c.axis) << c.largest;
}

// Three bins, axis 0..20 (largest count 15); usable width 696 - 2 x 20 = 656, slot
// trunc(trunc(656 / 3 x 0.95) x 0.6) = 124 with fewer than 7 bars, bin 1 centred at
// 80 + 20 + 328 = 428.
TEST(HistogramDrawing, SetsSideBySideAndStackedParts) {
  const int slot = 124, left = 428 - slot / 2;
  auto top = [](double q) { return kB + static_cast<int>((kTp - kB) * q / 20.0); };

  CPlotRequest side = Histogram({1, 10, 2, 3, 15, 4});
  side.points = 3;
  side.extra_count = 2;
  side.settings.histogram.set_names = {"GEAR=3", "GEAR=4"};
  RecordingCanvas c = DrawOn(side);
  // Bin 1: set 1 on the left half of the slot, set 2 on the right half; two sets keep the
  // first fill.
  const auto first = Bars(c, Rgb{212, 206, 76});
  const auto second = Bars(c, Rgb{89, 89, 89});
  EXPECT_NE(
      std::find(first.begin(), first.end(), std::vector<int>{left, top(10), left + slot / 2, kB}),
      first.end());
  EXPECT_NE(std::find(second.begin(), second.end(),
                      std::vector<int>{left + slot / 2, top(15), left + slot, kB}),
            second.end());
  EXPECT_EQ(first.size(), 4U);  // three bars and the key square
  EXPECT_NE(FindText(c, "GEAR=4"), nullptr);
  EXPECT_EQ(FindText(c, "SCORE"), nullptr);  // the key names the sets instead

  // Three stacked parts, added up: each part from the top of the one before; an empty part
  // draws nothing; the first fill turns dark with more than two sets.
  CPlotRequest stacked = Histogram({1, 4, 2, 1, 9, 2, 3, 15, 2});
  stacked.points = 3;
  stacked.groups = 3;
  c = DrawOn(stacked);
  EXPECT_TRUE(Bars(c, Rgb{212, 206, 76}).empty());
  const auto middle = Bars(c, Rgb{89, 89, 89});
  EXPECT_NE(
      std::find(middle.begin(), middle.end(), std::vector<int>{left, top(9), left + slot, top(4)}),
      middle.end());
  const auto upper = Bars(c, Rgb{127, 127, 127});
  EXPECT_NE(
      std::find(upper.begin(), upper.end(), std::vector<int>{left, top(15), left + slot, top(9)}),
      upper.end());
  EXPECT_EQ(upper.size(), 3U);  // bins 0 and 1, and the key; bin 2 adds nothing on top

  // The box-colour mode 1 takes the bright fills: black first, whatever the number of sets.
  stacked.settings.box_colour_mode = 1;
  c = DrawOn(stacked);
  EXPECT_EQ(Bars(c, Rgb{0, 0, 0}).size(), 4U);
  EXPECT_EQ(Bars(c, Rgb{225, 81, 93}).size(), 2U);
}

// The right end of the panel as drawn: the white panel's rectangle.
int PanelRight(const RecordingCanvas& c) {
  for (const CanvasCall& call : c.calls())
    if (call.op == "rectangle" && call.brush.colour == Rgb{255, 255, 255}) return call.args[2];
  return 0;
}

// The last label is centred on the panel's right end, which stands early enough for the
// label to stay in the picture: short of 776 by half the label's width, less 2.
TEST(HistogramDrawing, IntervalLabelsAtTheQuartersOfThePanel) {
  CPlotRequest r = Histogram(std::vector<int>(40, 2), 0, 0);
  r.legend.insert(r.legend.end(), {"1.600", "2.500", "3.400", "4.300", "5.200"});
  const RecordingCanvas c = DrawOn(r);
  const int right = PanelRight(c);
  EXPECT_LT(right, kR);
  EXPECT_GT(right, kR - 60);
  const int quarter = (right - kL) / 4;
  for (int k = 0; k < 5; ++k) {
    const CanvasCall* t = FindText(c, r.legend[static_cast<std::size_t>(2 + k)]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->args, (std::vector<int>{kL + k * quarter, kB + 12}));
  }
  int ticks_below = 0;
  for (const CanvasCall& call : c.calls())
    if (call.op == "line" && call.args[1] == kB && call.args[3] == kB + kT) ++ticks_below;
  EXPECT_EQ(ticks_below, 5);
}

// The curve joins points 1 to 200 and leaves out its flat tails (a change below 0.001 where
// the curve is under 0.3 of the panel); point 0 is never used.
TEST(HistogramDrawing, DensityCurveWithoutItsFlatTails) {
  CPlotRequest r = Histogram(std::vector<int>(40, 2), 0, 0);
  r.curve = 1;
  for (int j = 0; j < kPlotCurvePoints; ++j) {
    r.curve_x[static_cast<std::size_t>(j)] = 0.005F * static_cast<float>(j);
    // Flat at 0.1 up to point 60, a rise to 0.5 at point 100, then flat at 0.5.
    const float y = j <= 60 ? 0.1F : j <= 100 ? 0.1F + 0.01F * static_cast<float>(j - 60) : 0.5F;
    r.curve_y[static_cast<std::size_t>(j)] = y;
  }
  r.curve_y[0] = 0.9F;  // would show as a spike if point 0 were joined
  const RecordingCanvas c = DrawOn(r);
  std::vector<std::vector<int>> segments;
  for (const CanvasCall& call : c.calls())
    if (call.op == "line" && call.pen == CanvasPen{2, PenStyle::kSolid, kOverlayPen})
      segments.push_back(call.args);
  // Segments 60..99 rise; 100..199 are flat but high.
  ASSERT_EQ(segments.size(), 140U);
  // The curve's abscissae are shares of the axis, from its first label (L) to its last
  // (L + 4 quarters), rounded to the pixel.
  const int axis = 4 * ((kR - kL) / 4);
  auto x = [&](int j) {
    return kL + static_cast<int>(static_cast<double>(0.005F * static_cast<float>(j)) * axis + 0.5);
  };
  auto y = [](float v) { return static_cast<int>(static_cast<double>(v) * (kTp - kB) + kB); };
  EXPECT_EQ(segments.front()[0], x(60));
  EXPECT_EQ(segments.front()[1], y(0.1F));
  EXPECT_EQ(segments.back()[2], x(200));
}

// Box values (fractions of the axis) placed on the interval axis, from its first label (L) to
// its last (L + 4 quarters), so that the box stands over the values it summarises.
TEST(HistogramDrawing, BoxOverlayFromTheRequestsValues) {
  CPlotRequest r = Histogram(std::vector<int>(10, 3), 0, 0);
  r.settings.histogram.box = 1;
  r.settings.histogram.box_values = {0.0F, 0.25F, 0.5F, 0.55F, 0.75F, 1.0F};
  const RecordingCanvas c = DrawOn(r);
  const int span = kR - kL - 20;
  const int axis = 4 * ((kR - kL) / 4);
  auto x = [&](double v) {
    return kL + static_cast<int>(static_cast<double>(static_cast<float>(v)) * axis + 0.5);
  };
  const int bh = static_cast<int>(0.05 * (kB - kTp)), d = static_cast<int>(0.005 * span);
  const auto overlay = Bars(c, Rgb{254, 235, 164});
  const std::vector<std::vector<int>> expected = {{x(0.25), kTp, x(0.75), kTp + bh},
                                                  {x(0.0), kTp, x(0.0) + 5, kTp + bh},
                                                  {x(1.0) - 5, kTp, x(1.0), kTp + bh},
                                                  {x(0.5) - d, kB, x(0.5) + d, kB + 2 * d}};
  EXPECT_EQ(overlay, expected);
  EXPECT_EQ(Bars(c, Rgb{251, 0, 0}),
            (std::vector<std::vector<int>>{{x(0.55) - d, kB - 2 * d, x(0.55) + d, kB}}));
  r.settings.histogram.box = 0;
  EXPECT_TRUE(Bars(DrawOn(r), Rgb{254, 235, 164}).empty());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::plots
