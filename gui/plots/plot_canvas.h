// The drawing surface of every plot picture. The plot drawing speaks in the terms of the old
// desktop drawing interface it was written for: integer device coordinates with y growing
// downwards, a selected pen (width, style, colour), a selected brush (solid, hatched or
// hollow) that fills closed shapes, a selected font given by its cell height in device units,
// its weight and its escapement (tenths of a degree, counter-clockwise), and texts anchored
// at a point by their left, centre or right and their top, baseline or bottom. Shapes take
// their bounding box with the right and bottom edges outside the shape; a line leaves out
// its end point. The back ends: QPainterCanvas (images, PDF pages, windows) and
// RecordingCanvas (a log of the calls, for tests).
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tbk::plots {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class PenStyle { kSolid, kDash, kDot, kNone };

// A pen of width 2 or more draws solid whatever its style, as the old interface drew it.
struct CanvasPen {
  int width = 1;
  PenStyle style = PenStyle::kSolid;
  Rgb colour;
  friend bool operator==(const CanvasPen&, const CanvasPen&) = default;
};

enum class BrushKind { kSolid, kHatched, kHollow };
enum class Hatch {
  kHorizontal,
  kVertical,
  kForwardDiagonal,
  kBackwardDiagonal,
  kCross,
  kDiagonalCross
};

struct CanvasBrush {
  BrushKind kind = BrushKind::kSolid;
  Rgb colour{255, 255, 255};
  Hatch hatch = Hatch::kHorizontal;
  friend bool operator==(const CanvasBrush&, const CanvasBrush&) = default;
};

// A font without a face name: the variable-pitch sans serif face at `height` device units of
// cell height (ascent plus descent). weight 400 normal, 700 bold.
struct CanvasFont {
  int height = 12;
  int weight = 400;
  int escapement = 0;     // tenths of a degree, counter-clockwise
  int pitch_family = 34;  // kept as given: 34 or 50 both give the same face
  int quality = 0;
  friend bool operator==(const CanvasFont&, const CanvasFont&) = default;
};

// A coordinate in device units: truncated, kept within a range no drawing needs to leave (a
// value that is not a number draws at 0).
inline int Trunc(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e8, 1.0e8));
}

// The i-th text of a request's list, or "" past its ends.
inline std::string Item(const std::vector<std::string>& list, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return "";
  return list[static_cast<std::size_t>(i)];
}

enum class HAlign { kLeft, kCentre, kRight };
enum class VAlign { kTop, kBaseline, kBottom };

struct CanvasPoint {
  int x = 0;
  int y = 0;
};

// The size of a text in a font: its advance and the font's ascent and descent.
struct TextExtent {
  int width = 0;
  int ascent = 0;
  int descent = 0;
  int height() const { return ascent + descent; }
};

// A box in device units, right and bottom outside it.
struct CanvasBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool Overlaps(const CanvasBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  bool Inside(const CanvasBox& o) const {
    return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
  }
};

// The box a text of that extent covers when it is anchored at (x, y) with the alignment and
// turned by the escapement (0, 900 reading upwards or 2700 reading downwards).
inline CanvasBox TextBoxAt(int x, int y, HAlign h, VAlign v, int escapement, TextExtent e) {
  int dx = 0;  // the text's start along its direction, from the anchor
  if (h == HAlign::kCentre) dx = -e.width / 2;
  if (h == HAlign::kRight) dx = -e.width;
  int base = 0;  // the baseline across the direction, from the anchor (down the glyphs)
  if (v == VAlign::kTop) base = e.ascent;
  if (v == VAlign::kBottom) base = -e.descent;
  const int angle = ((escapement % 3600) + 3600) % 3600;
  if (angle == 900) return {x + base - e.ascent, y - dx - e.width, x + base + e.descent, y - dx};
  if (angle == 2700) return {x - base - e.descent, y + dx, x - base + e.ascent, y + dx + e.width};
  return {x + dx, y + base - e.ascent, x + dx + e.width, y + base + e.descent};
}

// The text's extent in the font as the pictures draw it (the sans serif face sized so that
// ascent plus descent fill the font's height).
TextExtent MeasurePlotText(const CanvasFont& font, std::string_view text);

// What a canvas drew, kept when asked for (the picture tests read it): texts with the box
// they cover, rectangles with their brush, fills, lines and ellipses.
struct DrawnItem {
  char kind = 't';  // 't' text, 'r' rectangle, 'f' fill, 'l' line, 'e' ellipse
  CanvasBox box;    // a line: x1 y1 x2 y2 in left top right bottom
  Rgb colour;       // the brush (rectangles, ellipses), the fill or the pen (lines)
  int pen_width = 1;
  Rgb pen_colour;
  int escapement = 0;
  std::string text;
};

class PlotCanvas {
 public:
  virtual ~PlotCanvas() = default;
  virtual void SelectPen(const CanvasPen& pen) = 0;
  virtual void SelectBrush(const CanvasBrush& brush) = 0;
  virtual void SelectFont(const CanvasFont& font) = 0;
  virtual void SetTextColour(Rgb colour) = 0;
  virtual void SetTextAlign(HAlign h, VAlign v) = 0;
  // Fills (left, top)..(right, bottom), right and bottom excluded, with a colour; no outline.
  virtual void FillRect(int left, int top, int right, int bottom, Rgb colour) = 0;
  virtual void MoveTo(int x, int y) = 0;
  // A line from the current position to (x, y) with the pen, which then stands at (x, y).
  virtual void LineTo(int x, int y) = 0;
  // Closed shapes: outlined with the pen and filled with the brush.
  virtual void Rectangle(int left, int top, int right, int bottom) = 0;
  virtual void Ellipse(int left, int top, int right, int bottom) = 0;
  virtual void Polygon(std::span<const CanvasPoint> points) = 0;
  // The text anchored at (x, y) by the alignment, in the font and the text colour, on a
  // transparent background.
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  // The extent of a text in a font, as this canvas draws it.
  virtual TextExtent MeasureText(const CanvasFont& font, std::string_view text) {
    return MeasurePlotText(font, text);
  }

  // Conveniences over the calls above.
  void Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
  }
  // A circle of radius r centred at (x, y).
  void Circle(int x, int y, int r) { Ellipse(x - r, y - r, x + r, y + r); }
  // The text anchored at (x, y) in the font and the alignment.
  void Text(const CanvasFont& f, HAlign h, VAlign v, int x, int y, std::string_view text) {
    SelectFont(f);
    SetTextAlign(h, v);
    TextOut(x, y, text);
  }
};

// A canvas that keeps what the calls select (pen, brush, font, text colour and alignment) and
// the current position, for its drawing calls to read.
class StatefulCanvas : public PlotCanvas {
 public:
  void SelectPen(const CanvasPen& pen) override { pen_ = pen; }
  void SelectBrush(const CanvasBrush& brush) override { brush_ = brush; }
  void SelectFont(const CanvasFont& font) override { font_ = font; }
  void SetTextColour(Rgb colour) override { text_colour_ = colour; }
  void SetTextAlign(HAlign h, VAlign v) override {
    h_align_ = h;
    v_align_ = v;
  }
  void MoveTo(int x, int y) override {
    x_ = x;
    y_ = y;
  }

 protected:
  CanvasPen pen_;
  CanvasBrush brush_;
  CanvasFont font_;
  Rgb text_colour_;
  HAlign h_align_ = HAlign::kLeft;
  VAlign v_align_ = VAlign::kTop;
  int x_ = 0;
  int y_ = 0;
};

// The font made smaller, down to a height of 6, until every text fits the width and its
// height fits the height.
inline CanvasFont FitFont(PlotCanvas& c, CanvasFont f, const std::vector<std::string>& texts,
                          int width, int height = 1 << 30) {
  while (f.height > 6) {
    bool fits = true;
    for (const std::string& t : texts) {
      const TextExtent e = c.MeasureText(f, t);
      if (e.width > width || e.height() > height) fits = false;
    }
    if (fits) break;
    --f.height;
  }
  return f;
}

}  // namespace tbk::plots
