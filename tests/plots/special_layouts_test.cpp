// The box plots, coloured cells and labelled rows of the XY plot, and the scatter-plot
// matrix, drawn on the recording canvas from small requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/plots/box_plot.h"
#include "gui/plots/plot_drawing.h"
#include "gui/plots/recording_canvas.h"
#include "gui/plots/xy_plot.h"

namespace tbk::plots {
namespace TBK_TEST_FILE {

// Drawing and expected geometry both start from this rectangle; with different ones the pixel
// checks would not match.
constexpr CanvasRect kRect{0, 0, 800, 600};
constexpr Rgb kWhite{255, 255, 255};

// n boxes over 0..100, each of npts values: box v's data from 10 v up, the last five its box
// values (whisker ends at 5 and 95 outside its quartiles 30, 70 and median 50).
CPlotRequest BoxRequest(int n, int npts = 8) {
  // npts must be at least 5, because the five box values are added whatever npts is and r.points
  // would otherwise disagree with the length of r.values. The filler value 50 equals the median,
  // so no point lies outside the whiskers unless a test puts one there.
  CPlotRequest r;
  r.kind = kXyPlotKind;
  r.layout = 2;
  r.series = n;
  r.points = npts;
  for (int v = 1; v <= n; ++v) {
    for (int i = 0; i < npts - 5; ++i) r.values.push_back(50.0F);
    for (const float b : {5.0F, 30.0F, 50.0F, 70.0F, 95.0F}) r.values.push_back(b);
    r.settings.box_names.push_back("BOX" + std::to_string(v));
  }
  r.y_max = 100.0F;
  return r;
}

// The request is taken by reference because drawing can change it: two tests read line_options[0]
// back as 0 afterwards. The check is an EXPECT, as a gtest ASSERT can't be used in a function that
// returns a value.
RecordingCanvas DrawOn(CPlotRequest& r) {
  RecordingCanvas canvas;
  EXPECT_TRUE(Draw(r, canvas, kRect));
  return canvas;
}

// Returns copies in the order the calls were made. The copies let tests write CallsOf(DrawOn(r),
// ...) in a loop, where the temporary canvas is gone before the loop body runs.
std::vector<CanvasCall> CallsOf(const RecordingCanvas& c, const std::string& op) {
  std::vector<CanvasCall> out;
  for (const CanvasCall& call : c.calls())
    if (call.op == op) out.push_back(call);
  return out;
}

// The fill rectangles of the boxes, in drawing order (box n first).
std::vector<CanvasCall> BoxFills(const RecordingCanvas& c) {
  // Boxes are told from other rectangles by a solid brush of the pen's own colour and a pen of
  // width 1. The key's rectangles have a pen of width 2 and so stay out.
  std::vector<CanvasCall> out;
  for (const CanvasCall& call : CallsOf(c, "rectangle"))
    if (call.brush.kind == BrushKind::kSolid && call.brush.colour == call.pen.colour &&
        call.pen.width == 1)
      out.push_back(call);
  return out;
}

TEST(BoxPlotDrawing, WidthsByTheNumberOfBoxes) {
  // The 8 is the number of points a box, the default of BoxRequest; it has to follow that default
  // if it changes.
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 8, false);
  const int span = z.right - z.left;
  const struct {
    int boxes;
    double w1, w2, w3;
  } cases[] = {{5, 0.2, 0.1, 0.05}, {4, 0.25, 0.125, 0.0625}, {1, 1.0, 0.5, 0.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes);
    CPlotRequest r = BoxRequest(c.boxes);
    const std::vector<CanvasCall> fills = BoxFills(DrawOn(r));
    ASSERT_EQ(fills.size(), static_cast<std::size_t>(c.boxes));
    // Each product is cut to a whole pixel by itself, as the expected positions need. Cutting a
    // sum instead could move an edge by one pixel.
    const int D = static_cast<int>(span * c.w1), h = static_cast<int>(span * c.w3);
    for (int i = 1; i <= c.boxes; ++i) {
      // The last box is drawn first, so fill i - 1 belongs to box n - i + 1. With five boxes the
      // first fill is box 5, centred at 5 * 0.2 - 0.1 = 0.9 of the span and reaching 0.05 of the
      // span to each side.
      const int v = c.boxes - i + 1;
      const int x = z.left + v * D - static_cast<int>(span * c.w2);
      const std::vector<int>& a = fills[static_cast<std::size_t>(i - 1)].args;
      EXPECT_EQ(a[0], x - h) << "box " << v;
      EXPECT_EQ(a[2], x + h) << "box " << v;
      EXPECT_EQ(a[1], XYPlotY(r, z, 30.0)) << "box " << v;
      EXPECT_EQ(a[3], XYPlotY(r, z, 70.0)) << "box " << v;
    }
  }
}

TEST(BoxPlotDrawing, NamesSlantFromElevenBoxesAndOutsidePointsAreCircled) {
  // Ten and eleven are the two sides of the limit, twelve shows that the slant stays.
  for (const int n : {10, 11, 12}) {
    CPlotRequest r = BoxRequest(n);
    const RecordingCanvas c = DrawOn(r);
    int names = 0;
    for (const CanvasCall& t : CallsOf(c, "text")) {
      if (t.text.rfind("BOX", 0) != 0) continue;
      ++names;
      // The escapement is in tenths of a degree, so 450 is a slant of 45 degrees.
      EXPECT_EQ(t.font.escapement, n >= 11 ? 450 : 0) << n;
    }
    EXPECT_EQ(names, n);
  }
  // One box with points at 1 (below its low end 5), 50 (inside) and 99 (above 95).
  CPlotRequest r = BoxRequest(1, 8);
  // With 8 points a box, indexes 0 to 2 are data and 3 to 7 the box values. Index 1 keeps its 50,
  // the point that must not be circled.
  r.values[0] = 1.0F;
  r.values[2] = 99.0F;
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 8, false);
  std::vector<int> circled;
  // args[1] is the top of the circle, 4 pixels above its centre, so adding 4 gives the height of
  // the point itself. The heights are collected in drawing order, which is the order of the data.
  for (const CanvasCall& e : CallsOf(DrawOn(r), "ellipse")) circled.push_back(e.args[1] + 4);
  EXPECT_EQ(circled, (std::vector<int>{XYPlotY(r, z, 1.0), XYPlotY(r, z, 99.0)}));
  // A second reference list turns them off.
  r.extra_count_b = 1;
  EXPECT_TRUE(CallsOf(DrawOn(r), "ellipse").empty());
}

TEST(BoxPlotDrawing, ABoxWithoutValuesHasItsNameOnly) {
  CPlotRequest r = BoxRequest(2);
  // Box 2 owns indexes 8 to 15; all eight become -999, the mark of a missing value, its five box
  // values included.
  std::fill(r.values.begin() + 8, r.values.end(), -999.0F);
  const RecordingCanvas c = DrawOn(r);
  EXPECT_EQ(BoxFills(c).size(), 1u);
  int names = 0;
  for (const CanvasCall& t : CallsOf(c, "text")) names += t.text == "BOX2";
  EXPECT_EQ(names, 1);
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 8, false);
  // -999 lies far under the axis range of 0 to 100, and Y grows downwards on the canvas. A whisker
  // or median line drawn to it would end below this bound, which leaves room just for the axis and
  // its ticks.
  for (const CanvasCall& l : CallsOf(c, "line")) EXPECT_LE(l.args[3], z.bottom + 5 + z.tick);
}

TEST(BoxPlotDrawing, ColoursByPositionAndByCodeWrapPastTheirTables) {
  CPlotRequest r = BoxRequest(50);
  r.settings.box_colour_mode = -1;
  std::vector<CanvasCall> fills = BoxFills(DrawOn(r));
  ASSERT_EQ(fills.size(), 50u);
  // Index 50 - v undoes the drawing order, box 50 being first. The lambda holds fills by
  // reference, so after each new assignment to fills it reads the latest drawing.
  auto colour_of = [&](int v) { return fills[static_cast<std::size_t>(50 - v)].brush.colour; };
  EXPECT_EQ(colour_of(1), BoxColour(1));
  EXPECT_EQ(colour_of(2), BoxColour(5));
  // The position colours repeat after seven boxes: 8 - 7 = 1, 45 - 42 = 3 and 50 - 49 = 1.
  EXPECT_EQ(colour_of(8), colour_of(1));
  EXPECT_EQ(colour_of(45), colour_of(3));
  EXPECT_EQ(colour_of(50), colour_of(1));
  // Own codes: box 43 takes the first box's code again.
  for (std::size_t k = 0; k < r.settings.box_colour.size(); ++k)
    r.settings.box_colour[k] = static_cast<int>(k % 7) + 1;
  // The first code is made different from the pattern to show the wrap. Box 43 has k = 42, and 42
  // % 7 + 1 would be 1, so finding code 6 there proves that the first entry was used again.
  r.settings.box_colour[0] = 6;
  r.settings.box_colour_mode = -2;
  fills = BoxFills(DrawOn(r));
  EXPECT_EQ(colour_of(1), BoxColour(6));
  EXPECT_EQ(colour_of(43), BoxColour(6));
  EXPECT_EQ(colour_of(44), BoxColour(2));
  // Without a colour mode every box takes code 1.
  r.settings.box_colour_mode = 0;
  // The codes set above are still in the request, so this also shows that mode 0 ignores them.
  fills = BoxFills(DrawOn(r));
  EXPECT_EQ(colour_of(43), BoxColour(1));
}

TEST(BoxPlotDrawing, KeyGeometryForTwoToSevenEntries) {
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 8, false);
  const int W = z.right - z.left, plot_h = z.bottom - z.top;
  // width_factor is the number of entries in the first row, and each takes a fifth of the plot's
  // width. Five entries thus need a box three fifths wide and a second row.
  const struct {
    int entries, width_factor, rows;
  } cases[] = {{2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 3, 2}, {6, 3, 2}, {7, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    CPlotRequest r = BoxRequest(3);
    r.settings.box_key_count = c.entries;
    for (int k = 0; k < c.entries; ++k) {
      r.settings.key_colour[static_cast<std::size_t>(k)] = k + 1;
      r.settings.box_key[static_cast<std::size_t>(k)] = "Key" + std::to_string(k + 1);
    }
    const RecordingCanvas canvas = DrawOn(r);
    std::vector<CanvasCall> keys;
    for (const CanvasCall& call : CallsOf(canvas, "rectangle"))
      if (call.pen.width == 2) keys.push_back(call);
    // One rectangle more than there are entries: the white box around the key comes first, then
    // the entries in order, so entry k is keys[k].
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(c.entries + 1));
    const std::vector<int>& box = keys[0].args;
    EXPECT_EQ(keys[0].brush.colour, kWhite);
    const int kw = static_cast<int>(c.width_factor * W * 0.2);
    const int cx = z.left + static_cast<int>(0.5 * W);
    // Each half is cut towards zero by itself, so an odd kw loses a pixel: 5 gives -2 and +2, a
    // box 4 wide.
    EXPECT_EQ(box[0], cx + static_cast<int>(-0.5 * kw));
    EXPECT_EQ(box[2], cx + static_cast<int>(0.5 * kw));
    const int kt = static_cast<int>(z.bottom + 0.12 * plot_h);
    EXPECT_EQ(box[1], kt);
    // A row's height is cut to whole pixels before it is doubled. Two rows take 0.06 of the plot's
    // height each, a single row 0.08.
    EXPECT_EQ(box[3], c.rows == 1 ? kt + static_cast<int>(0.08 * plot_h)
                                  : kt + 2 * static_cast<int>(0.06 * plot_h));
    // The first entry of the second row stands under the first entry.
    if (c.rows == 2) {
      const auto& first = keys[1].args;
      // The first row holds keys[1] to keys[width_factor], so the next one opens the second row.
      // For five entries that is keys[4].
      const auto& under = keys[static_cast<std::size_t>(c.width_factor) + 1].args;
      EXPECT_EQ(under[0], first[0]);
      EXPECT_EQ(under[1] - first[1], static_cast<int>(0.5 * (box[3] - box[1])));
    }
    EXPECT_EQ(keys[2].brush.colour, BoxColour(2));
    int texts = 0;
    for (const CanvasCall& t : CallsOf(canvas, "text")) texts += t.text.rfind("Key", 0) == 0;
    EXPECT_EQ(texts, c.entries);
  }
  // A single entry draws no key.
  CPlotRequest r = BoxRequest(3);
  r.settings.box_key_count = 1;
  for (const CanvasCall& call : CallsOf(DrawOn(r), "rectangle")) EXPECT_NE(call.pen.width, 2);
}

TEST(BoxPlotDrawing, ReferenceValuesInsideThePlotAreDottedAndTurnOffTheLegendBox) {
  CPlotRequest r = BoxRequest(2);
  // The plot runs from 0 to 100, so 40 must give a line and 250 none.
  r.settings.reference_values = {40.0F, 250.0F};
  r.settings.line_options[0] = 1;
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 8, false);
  int dotted = 0;
  for (const CanvasCall& l : CallsOf(DrawOn(r), "line")) {
    if (l.pen.style != PenStyle::kDot) continue;
    ++dotted;
    // The dotted line lies one pixel below the height of its value.
    EXPECT_EQ(l.args[1], XYPlotY(r, z, 40.0) + 1);
  }
  EXPECT_EQ(dotted, 1);
  // The option was set to 1 above; drawing writes the 0 back into the caller's request.
  EXPECT_EQ(r.settings.line_options[0], 0);
}

// ---- coloured cells ----

TEST(ColourCells, ClassesShareTheirPensInPairsAndTheKeyNamesTheRanges) {
  CPlotRequest r;
  r.kind = kXyPlotKind;
  r.layout = 5;
  r.points = 4;
  r.series = 1;
  // X, Y and class of four points; class 30 has no pen.
  r.values = {1, 2, 3, 4, 1, 2, 3, 4, 4, 5, 1, 30};
  r.x_max = r.y_max = 5.0F;
  for (int k = 0; k < 30; ++k) r.legend.push_back(std::to_string(k));
  const RecordingCanvas c = DrawOn(r);
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 4, false);
  const Rgb pen4{248, 99, 8}, pen1{0, 0, 0};
  // Collects the colours of the vertical strokes of width 2 in pixel column x. Lines that start at
  // or below the bottom edge are left out, so that axis ticks aren't counted as parts of a cell.
  auto strokes_at = [&](int x) {
    std::vector<Rgb> colours;
    for (const CanvasCall& l : CallsOf(c, "line"))
      if (l.args[0] == x && l.args[2] == x && l.pen.width == 2 && l.args[1] < z.bottom)
        colours.push_back(l.pen.colour);
    return colours;
  };
  // A vector of exactly one colour is expected, so a column stroked twice would fail too. Classes
  // 4 and 5 must give the same pen, class 1 another.
  EXPECT_EQ(strokes_at(XYPlotX(r, z, 1.0)), std::vector<Rgb>{pen4});
  EXPECT_EQ(strokes_at(XYPlotX(r, z, 2.0)), std::vector<Rgb>{pen4});
  EXPECT_EQ(strokes_at(XYPlotX(r, z, 3.0)), std::vector<Rgb>{pen1});
  EXPECT_TRUE(strokes_at(XYPlotX(r, z, 4.0)).empty());
  // A cell spans 2 s + 3 strokes.
  const int s = z.marker;
  int cell = 0;
  // The loop visits x - s - 1 to x + s + 1, which is 2 s + 3 columns. The count can reach that
  // number only if no column in between is left without a stroke.
  for (int x = XYPlotX(r, z, 1.0) - s - 1; x <= XYPlotX(r, z, 1.0) + s + 1; ++x)
    cell += strokes_at(x).empty() ? 0 : 1;
  EXPECT_EQ(cell, 2 * s + 3);
  std::vector<std::string> key;
  for (const CanvasCall& t : CallsOf(c, "text"))
    if (t.text.rfind("  =  ", 0) == 0) key.push_back(t.text);
  // The 30 legend texts are named two to a line, which makes 15 lines: line k has texts 2 k and 2
  // k + 1.
  ASSERT_EQ(key.size(), 15u);
  EXPECT_EQ(key[0], "  =  0       1");
  EXPECT_EQ(key[14], "  =  28      29");
  EXPECT_EQ(r.settings.line_options[0], 0);
}

// ---- labelled rows ----

CPlotRequest RowsRequest(int npts) {
  // Point i has X = Y = i, so the expected place of a row follows from its number. With one point
  // the Y range runs from 1 to 1 and has no height, a case the test below draws on purpose.
  CPlotRequest r;
  r.kind = kXyPlotKind;
  r.points = npts;
  r.series = 1;
  for (int i = 0; i < npts; ++i) r.values.push_back(static_cast<float>(i + 1));
  for (int i = 0; i < npts; ++i) r.values.push_back(static_cast<float>(i + 1));
  for (int i = 0; i < npts; ++i) r.settings.roster_texts.push_back("Row " + std::to_string(i + 1));
  r.x_max = static_cast<float>(npts + 1);
  r.y_min = 1.0F;
  r.y_max = static_cast<float>(npts);
  r.settings.row_labels = 1;
  return r;
}

TEST(LabelledRows, FontSpacingLinesAndBars) {
  const XYPlotFonts fonts = MakeXYPlotFonts(800, 600);
  // 20 rows still use the large font and 21 the other one. A single row checks the spacing, where
  // there is no second row to divide by.
  const struct {
    int points;
    int font_height;
  } cases[] = {{20, fonts.f1.height}, {21, fonts.f7.height}, {1, fonts.f1.height}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    CPlotRequest r = RowsRequest(c.points);
    const RecordingCanvas canvas = DrawOn(r);
    const XYPlotSizes z = ComputeXYPlotSizes(kRect, c.points, true);
    std::vector<CanvasCall> labels;
    for (const CanvasCall& t : CallsOf(canvas, "text"))
      if (t.text.rfind("Row ", 0) == 0) labels.push_back(t);
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(c.points));
    const int first = static_cast<int>(1.1 * z.top);
    // The step is a whole number of pixels, so the remainder of the division is left under the
    // last label. For one row the divisor would be zero, hence the separate case.
    const int d = c.points > 1 ? (z.bottom - z.top) / (c.points - 1) : 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].font.height, c.font_height);
      EXPECT_EQ(labels[i].args,
                (std::vector<int>{z.right + 10, first + static_cast<int>(i) * d - 6}));
    }
    EXPECT_EQ(CallsOf(canvas, "ellipse").size(), static_cast<std::size_t>(c.points));
  }
  // Lines and bars: a guide line and a bar from the left edge for each row.
  CPlotRequest r = RowsRequest(3);
  r.settings.style_words[1] = 1;
  r.settings.style_words[2] = 1;
  // A positive mode is itself the colour code of the bars, which is how they are found among the
  // rectangles below.
  r.settings.box_colour_mode = 3;
  const RecordingCanvas canvas = DrawOn(r);
  const XYPlotSizes z = ComputeXYPlotSizes(kRect, 3, true);
  std::vector<CanvasCall> bars;
  for (const CanvasCall& b : CallsOf(canvas, "rectangle"))
    if (b.brush.colour == BoxColour(3)) bars.push_back(b);
  ASSERT_EQ(bars.size(), 3u);
  // Row 2 has X = 2, so its bar must end there; it starts 4 pixels left of the plot's edge.
  EXPECT_EQ(bars[1].args[0], z.left - 4);
  EXPECT_EQ(bars[1].args[2], XYPlotX(r, z, 2.0));
  int guides = 0;
  for (const CanvasCall& l : CallsOf(canvas, "line"))
    guides += l.args[0] == z.left - 2 && l.args[2] == z.right + 2;
  EXPECT_EQ(guides, 3);
  // The bars take the place of the circles drawn in the cases above.
  EXPECT_TRUE(CallsOf(canvas, "ellipse").empty());
}

// ---- the scatter-plot matrix ----

// n variables of four observations; variable 1 runs 0..10.
CPlotRequest MatrixRequest(int n) {
  CPlotRequest r;
  r.kind = kMatrixPlotKind;
  r.series = n;
  r.points = 4;
  for (int k = 0; k < n; ++k) {
    // The product comes before the division, so the fourth observation of variable 1 is exactly
    // 10. Variable k + 1 runs k, k + 0.5, k + 1, k + 1.5.
    for (int i = 0; i < 4; ++i) r.values.push_back(k == 0 ? 10.0F * i / 3.0F : k + i * 0.5F);
    // The values of a variable rise, so its first observation is its minimum and its fourth its
    // maximum. A change of the formula that breaks this order must set extra and extra_b another
    // way.
    r.extra[static_cast<std::size_t>(k)] = r.values[static_cast<std::size_t>(k * 4)];
    r.extra_b[static_cast<std::size_t>(k)] = r.values[static_cast<std::size_t>(k * 4 + 3)];
    r.legend.push_back("V" + std::to_string(k + 1));
    r.text_a.push_back("Mean    =" + std::to_string(k));
    r.text_b.push_back("Std.Dev.=" + std::to_string(k));
  }
  return r;
}

TEST(ScatterMatrix, ScalingMissingPointsAndTheTitleBand) {
  CPlotRequest r = MatrixRequest(2);
  RecordingCanvas c = DrawOn(r);
  // Cell (row 0, column 1) plots V1 across: its inner area, and V1 = 10 at 10 / 10.8 of it.
  const int cw = 400, ch = 300;
  const int il = cw + static_cast<int>(0.1 * cw), ir = cw + static_cast<int>(0.8 * cw);
  const int it = static_cast<int>(0.2 * ch), ib = static_cast<int>(0.8 * ch);
  std::vector<int> xs;
  // Taking circles to the right of cw leaves the right column, whose lower cell is on the diagonal
  // and has no points, so the four left are those of row 0.
  for (const CanvasCall& e : CallsOf(c, "ellipse"))
    if (e.args[0] > cw) xs.push_back((e.args[0] + e.args[2]) / 2);
  ASSERT_EQ(xs.size(), 4u);
  // 10 / 10.8 of the 280 pixels is 259.26, cut to 259, so the last point stands at 699.
  EXPECT_EQ(xs[3], il + static_cast<int>(10.0 / 10.8 * (ir - il)));
  EXPECT_EQ(xs[0], il);
  const std::vector<CanvasCall> frames = CallsOf(c, "rectangle");
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const CanvasCall& x) {
    return x.args == std::vector<int>{il, it, ir, ib + 1};
  }));
  // An observation missing in V3 leaves the cells of V3 only: 6 off-diagonal cells of 4
  // points but four cells with 3.
  r = MatrixRequest(3);
  r.values[4 * 2 + 1] = -999.0F;
  // The two cells of V1 against V2 keep 4 points each and the four cells with V3 have 3, together
  // 20.
  EXPECT_EQ(CallsOf(DrawOn(r), "ellipse").size(), 2u * 4u + 4u * 3u);
  // The diagonal names the variable with its two annotations.
  std::vector<std::string> diagonal;
  // c is still the drawing of two variables from the start of the test, though r has been replaced
  // since.
  for (const CanvasCall& t : CallsOf(c, "text"))
    if (t.font.height == 15 && t.font.weight == 700) diagonal.push_back(t.text);
  EXPECT_EQ(diagonal, (std::vector<std::string>{"V1", "Mean    =0", "Std.Dev.=0", "V2",
                                                "Mean    =1", "Std.Dev.=1"}));
  // The title band, twice as high with a caption; the matrix starts below it.
  const Rgb band{194, 187, 197};
  for (const int caption : {0, 1}) {
    r = MatrixRequest(2);
    r.subtitle_flag = 1;
    r.caption_flag = caption;
    r.title = "T";
    r.caption = "C";
    c = DrawOn(r);
    const auto fills = CallsOf(c, "fill");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].fill_colour, band);
    // The band ends at 36 without a caption and at 72 with one.
    EXPECT_EQ(fills[1].args[3], 36 * (1 + caption));
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::plots
