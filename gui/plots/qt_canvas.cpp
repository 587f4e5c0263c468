// The QPainter back end of the plot canvas.
#include "gui/plots/qt_canvas.h"

#include "gui/plots/plot_image.h"

#include <QtGui/QBrush>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPolygon>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace tbk::plots {

namespace {

// Turns canvas calls into QPainter calls and, when a record is set, keeps a list of what was
// drawn. The Select methods store the pen and brush in the inherited state as well as in the
// painter, because the drawing methods later read that state to decide what to draw and what to
// record. Text goes through a font cache keyed by height and weight, and its alignment and
// rotation are worked out here from font metrics. The same font choice serves measuring, so
// measured and drawn text agree when antialiasing is the same.
QColor ToQColor(Rgb c) {
  return QColor(c.red, c.green, c.blue);
}

// A box given by its corners, right and bottom outside it, in the order the caller gave.
QRect BoxOf(int left, int top, int right, int bottom) {
  // Swapped corners are put in order first, so the size is never negative: left 30, top 10, right
  // 10, bottom 20 gives x 10, y 10, width 20, height 10, which covers columns 10 to 29.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return QRect(left, top, right - left, bottom - top);
}

// Qt's pattern of each hatch, in the order of Hatch.
Qt::BrushStyle HatchStyle(Hatch h) {
  static constexpr Qt::BrushStyle kPatterns[] = {Qt::HorPattern,   Qt::VerPattern,
                                                 Qt::FDiagPattern, Qt::BDiagPattern,
                                                 Qt::CrossPattern, Qt::DiagCrossPattern};
  // A value outside the table falls back to the horizontal pattern instead of reading past its
  // end.
  const auto index = static_cast<std::size_t>(h);
  return index < std::size(kPatterns) ? kPatterns[index] : Qt::HorPattern;
}

TextExtent ExtentIn(const QFont& font, std::string_view text) {
  const QFontMetrics metrics(font);
  // Latin-1 turns each byte into one character, so byte positions in the text are also positions
  // in the QString.
  const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return {static_cast<int>(metrics.horizontalAdvance(s)), metrics.ascent(), metrics.descent()};
}

// The font of the cache for a canvas font: the sans serif face at the largest pixel size whose
// ascent plus descent fit the height (without antialiasing when asked).
const QFont& CachedFont(FontCache& cache, const CanvasFont& font, bool text_antialiasing) {
  const int height = std::max(1, font.height);
  // All weights collapse to two, so the cache holds at most two fonts per height: 599 is normal,
  // 600 is bold.
  const int weight = font.weight >= 600 ? 700 : 400;
  // The key does not hold the antialiasing choice, so one cache must be used with one setting
  // throughout. The fonts live behind pointers in a map, so a returned reference stays good when
  // later fonts are added.
  auto& slot = cache[{height, weight}];
  if (slot) return *slot;
  auto f = std::make_unique<QFont>(QStringLiteral("DejaVu Sans"));
  f->setStyleHint(QFont::SansSerif);
  f->setWeight(weight == 700 ? QFont::Bold : QFont::Normal);
  f->setHintingPreference(QFont::PreferFullHinting);
  if (!text_antialiasing) f->setStyleStrategy(QFont::NoAntialias);
  // The height is the cell's (ascent plus descent): the largest pixel size that fits it.
  int pixels = height;
  // Counts down from the full height and stops at the first size that fits. If 12 pixels measured
  // 15 for a height of 12, 11 is tried next; size 1 is accepted without measuring.
  for (; pixels > 1; --pixels) {
    f->setPixelSize(pixels);
    const QFontMetrics metrics(*f);
    if (metrics.ascent() + metrics.descent() <= height) break;
  }
  f->setPixelSize(std::max(1, pixels));
  slot = std::move(f);
  return *slot;
}

}  // namespace

QPainterCanvas::QPainterCanvas(QPainter& painter, bool text_antialiasing)
    : painter_(painter), text_antialiasing_(text_antialiasing) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, text_antialiasing);
  painter_.setBackgroundMode(Qt::TransparentMode);
  // Pushes the inherited pen and a default brush into the painter, so that painter and stored
  // state agree before the first call.
  SelectPen(pen_);
  SelectBrush(CanvasBrush{});
}

QPainterCanvas::~QPainterCanvas() = default;

void QPainterCanvas::SelectPen(const CanvasPen& pen) {
  pen_ = pen;
  // The pen was stored before this return, since LineTo looks at its style to know that nothing is
  // to be drawn.
  if (pen.style == PenStyle::kNone) {
    painter_.setPen(Qt::NoPen);
    return;
  }
  const int width = std::max(1, pen.width);
  QPen q(ToQColor(pen.colour));
  q.setWidth(width);
  // A one-unit line leaves out its end point; wider pens are round, as the old interface drew
  // them, and dashes and dots are kept only at width 1.
  q.setCapStyle(width == 1 ? Qt::FlatCap : Qt::RoundCap);
  q.setJoinStyle(Qt::RoundJoin);
  // Qt counts dash lengths in pen widths; at width 1 this means 18 units drawn and 6 left out.
  if (width == 1 && pen.style == PenStyle::kDash) q.setDashPattern({18.0, 6.0});
  if (width == 1 && pen.style == PenStyle::kDot) q.setDashPattern({3.0, 3.0});
  painter_.setPen(q);
}

void QPainterCanvas::SelectBrush(const CanvasBrush& brush) {
  brush_ = brush;
  switch (brush.kind) {
    case BrushKind::kSolid:
      painter_.setBrush(QBrush(ToQColor(brush.colour)));
      break;
    case BrushKind::kHatched:
      painter_.setBrush(QBrush(ToQColor(brush.colour), HatchStyle(brush.hatch)));
      break;
    case BrushKind::kHollow:
      painter_.setBrush(Qt::NoBrush);
      break;
  }
}

const QFont& QPainterCanvas::FontFor(const CanvasFont& font) {
  return CachedFont(fonts_, font, text_antialiasing_);
}

// Notes one drawn item together with the pen and text angle in force. A pen of style kNone is
// recorded with width 0; otherwise the width is raised to at least 1, as SelectPen does.
void QPainterCanvas::Keep(char kind, CanvasBox box, Rgb colour, std::string text) {
  if (record_ == nullptr) return;
  DrawnItem item;
  item.kind = kind;
  item.box = box;
  item.colour = colour;
  item.pen_width = pen_.style == PenStyle::kNone ? 0 : std::max(1, pen_.width);
  item.pen_colour = pen_.colour;
  item.escapement = font_.escapement;
  item.text = std::move(text);
  record_->push_back(std::move(item));
}

void QPainterCanvas::FillRect(int left, int top, int right, int bottom, Rgb colour) {
  painter_.fillRect(BoxOf(left, top, right, bottom), ToQColor(colour));
  Keep('f', {left, top, right, bottom}, colour);
}

void QPainterCanvas::LineTo(int x, int y) {
  if (pen_.style != PenStyle::kNone) painter_.drawLine(x_, y_, x, y);
  if (pen_.style != PenStyle::kNone) Keep('l', {x_, y_, x, y}, pen_.colour);
  // The current point moves even when the pen draws nothing, so a chain of lines continues from
  // the right place after the pen changes.
  x_ = x;
  y_ = y;
}

void QPainterCanvas::Rectangle(int left, int top, int right, int bottom) {
  const QRect box = BoxOf(left, top, right, bottom);
  if (box.width() < 1 || box.height() < 1) return;
  // Qt's outline with a thin pen reaches one unit past the given size. Taking one off keeps it
  // inside the box: corners 10 and 20 draw columns 10 to 19. The record still gets the full box.
  painter_.drawRect(box.adjusted(0, 0, -1, -1));
  Keep('r', {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()},
       brush_.kind == BrushKind::kHollow ? Rgb{-1, -1, -1} : brush_.colour);
}

void QPainterCanvas::Ellipse(int left, int top, int right, int bottom) {
  const QRect box = BoxOf(left, top, right, bottom);
  if (box.width() < 1 || box.height() < 1) return;
  painter_.drawEllipse(box.adjusted(0, 0, -1, -1));
  Keep('e', {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()},
       brush_.colour);
}

void QPainterCanvas::Polygon(std::span<const CanvasPoint> points) {
  QPolygon polygon;
  polygon.reserve(static_cast<int>(points.size()));
  for (const CanvasPoint& p : points) polygon << QPoint(p.x, p.y);
  // Qt joins the last point to the first. Where the outline crosses itself, the odd-even rule
  // decides which parts are filled. Polygons do not go into the record.
  painter_.drawPolygon(polygon, Qt::OddEvenFill);
}

void QPainterCanvas::TextOut(int x, int y, std::string_view text) {
  if (text.empty()) return;
  const QFont& font = FontFor(font_);
  const QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetrics metrics(font);
  int dx = 0;
  // Qt draws text from its left end on the baseline, so the other alignments become offsets: a
  // centred text 41 wide starts 20 to the left, and top alignment moves the baseline down by the
  // ascent.
  if (h_align_ == HAlign::kCentre) dx = -metrics.horizontalAdvance(s) / 2;
  if (h_align_ == HAlign::kRight) dx = -metrics.horizontalAdvance(s);
  int dy = 0;
  if (v_align_ == VAlign::kTop) dy = metrics.ascent();
  if (v_align_ == VAlign::kBottom) dy = -metrics.descent();
  // The font, text pen and rotation apply to this text alone; restoring brings back the selected
  // pen for the shapes that follow.
  painter_.save();
  painter_.setFont(font);
  painter_.setPen(ToQColor(text_colour_));
  painter_.translate(x, y);
  // The escapement is in tenths of a degree counterclockwise while Qt turns clockwise, so 900
  // becomes -90 and the text reads upwards. The offsets are applied after the turn and therefore
  // run along the text.
  if (font_.escapement != 0) painter_.rotate(-font_.escapement / 10.0);
  painter_.drawText(dx, dy, s);
  painter_.restore();
  if (record_ != nullptr && text.find_first_not_of(' ') != std::string_view::npos) {
    // The box of the ink: leading and trailing blanks are left out.
    const TextExtent e{static_cast<int>(metrics.horizontalAdvance(s)), metrics.ascent(),
                       metrics.descent()};
    CanvasBox box = TextBoxAt(x, y, h_align_, v_align_, font_.escapement, e);
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    const int lead = metrics.horizontalAdvance(s.left(static_cast<qsizetype>(first)));
    const int trail = metrics.horizontalAdvance(s.mid(static_cast<qsizetype>(last + 1)));
    // Brings any angle into 0 to 3599, so -900 is handled as 2700.
    const int angle = ((font_.escapement % 3600) + 3600) % 3600;
    // Text at 900 starts at the bottom of its box, so its leading blanks come off the bottom; at
    // 2700 it starts at the top. Any other angle is trimmed at left and right.
    if (angle == 900) {
      box.bottom -= lead;
      box.top += trail;
    } else if (angle == 2700) {
      box.top += lead;
      box.bottom -= trail;
    } else {
      box.left += lead;
      box.right -= trail;
    }
    Keep('t', box, text_colour_, std::string(text.substr(first, last + 1 - first)));
  }
}

TextExtent QPainterCanvas::MeasureText(const CanvasFont& font, std::string_view text) {
  return ExtentIn(FontFor(font), text);
}

TextExtent MeasurePlotText(const CanvasFont& font, std::string_view text) {
  // One painter-free canvas's fonts serve every measurement made outside a drawing.
  EnsurePictureApplication();
  // The cache lasts until the program ends. It must be filled only after the application object
  // exists, as Qt's font metrics depend on it.
  static FontCache fonts;
  return ExtentIn(CachedFont(fonts, font, /*text_antialiasing=*/true), text);
}

}  // namespace tbk::plots
