// The metafile back end of the plot canvas and the placeable file around its records.
#include "gui/plots/metafile_canvas.h"

#include <algorithm>
#include <limits>

#include "gui/plots/bitmap_file.h"
#include "gui/plots/plot_drawing.h"

namespace tbk::plots {

namespace {

// Constants of the metafile records.
constexpr std::uint16_t kMapModeAnisotropic = 8;
constexpr std::uint16_t kBackgroundTransparent = 1;
constexpr std::uint16_t kPolyFillAlternate = 1;
constexpr std::uint16_t kPenSolid = 0, kPenDash = 1, kPenDot = 2, kPenNull = 5;
constexpr std::uint16_t kBrushSolid = 0, kBrushHollow = 1, kBrushHatched = 2;
// Some values contain others: centre (6) includes the bit of right (2), and baseline (24) includes
// that of bottom (8). UseText therefore adds at most one value for each direction, and 0 stands
// for left and top.
constexpr std::uint16_t kAlignRight = 2, kAlignCentre = 6;
constexpr std::uint16_t kAlignBottom = 8, kAlignBaseline = 24;
constexpr std::uint16_t kFaceNameBytes = 32;
// The largest count of points one record holds.
constexpr std::size_t kMostPoints = std::numeric_limits<std::uint16_t>::max();

// A number as a record holds it: a signed 16-bit word (coordinates beyond it are clamped).
std::uint16_t Word(int v) {
  // The clamp comes before the narrowing, so 40000 becomes 32767 at the edge instead of wrapping
  // round to -25536 on the other side.
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
}
std::uint16_t Coord(int v) {
  return Word(v);
}

// A colour reference (0x00BBGGRR) as two words, low first.
std::array<std::uint16_t, 2> ColourWords(Rgb c) {
  // Each channel is held to 0..255 so that it cannot spill into its neighbour. Red 251, green 129
  // and blue 109 give the words 0x81FB and 0x006D.
  const auto byte = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 255)); };
  return {static_cast<std::uint16_t>(byte(c.red) | (byte(c.green) << 8)), byte(c.blue)};
}

}  // namespace

// The exclusive or of the ten words that precede the checksum in the placeable header.
std::uint16_t PlaceableMetafileChecksum(std::span<const std::uint16_t, 10> words) {
  std::uint16_t sum = 0;
  for (const std::uint16_t w : words) sum ^= w;
  return sum;
}

// The checksum follows as the eleventh word, so kPlaceableHeaderSize has to cover eleven words:
// the copy into the array does not check its bounds.
std::array<unsigned char, kPlaceableHeaderSize> PlaceableMetafileHeader(int right, int bottom,
                                                                        int inch) {
  const std::array<std::uint16_t, 10> words = {
      static_cast<std::uint16_t>(kPlaceableMetafileKey & 0xFFFF),
      static_cast<std::uint16_t>(kPlaceableMetafileKey >> 16),
      0,  // handle
      0,  // left
      0,  // top
      Word(right),
      Word(bottom),
      static_cast<std::uint16_t>(inch),
      0,  // reserved, two words
      0};
  std::vector<unsigned char> bytes;
  for (const std::uint16_t w : words) PutWord(bytes, w);
  PutWord(bytes, PlaceableMetafileChecksum(words));
  std::array<unsigned char, kPlaceableHeaderSize> header{};
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return header;
}

// These records come before any drawing. The anisotropic mode must precede the window extent,
// which the fixed mapping modes ignore, and a transparent background keeps text and the gaps of
// dashed lines from painting over what lies below.
MetafileCanvas::MetafileCanvas() {
  Record(kMetaSetMapMode, {kMapModeAnisotropic});
  Record(kMetaSetWindowOrg, {0, 0});  // y, x
  Record(kMetaSetWindowExt, {Word(kMetafileHeight), Word(kMetafileWidth)});
  Record(kMetaSetBkMode, {kBackgroundTransparent});
  Record(kMetaSetPolyFillMode, {kPolyFillAlternate});
}

// The size counts 16-bit words, including the three of size and function: a move with two
// parameters takes 5. It is split into two words, low first, because a long polyline exceeds 65535
// words. The largest size is kept for the header that Finish writes.
void MetafileCanvas::Record(std::uint16_t function, std::span<const std::uint16_t> params) {
  const std::uint32_t size = 3 + static_cast<std::uint32_t>(params.size());
  words_.push_back(static_cast<std::uint16_t>(size & 0xFFFF));
  words_.push_back(static_cast<std::uint16_t>(size >> 16));
  words_.push_back(function);
  words_.insert(words_.end(), params.begin(), params.end());
  largest_record_ = std::max(largest_record_, size);
}

// A creation record carries no index, so slots_ mirrors the player's object table to predict where
// the object lands. An entry is freed but not removed, so the length of slots_ is the most objects
// alive at once.
int MetafileCanvas::CreateObject(std::uint16_t function, std::span<const std::uint16_t> params) {
  Record(function, params);
  // The player puts a new object in the lowest free slot of its table.
  const auto free_slot = std::find(slots_.begin(), slots_.end(), false);
  // Taken before push_back, which may invalidate the iterator. With no free slot the distance
  // equals the old length, the index of the entry about to be added.
  const int slot = static_cast<int>(free_slot - slots_.begin());
  if (free_slot == slots_.end())
    slots_.push_back(true);
  else
    *free_slot = true;
  return slot;
}

// The new object is selected before the old one is deleted, because an object still in use must
// not be deleted. Old and new thus briefly hold two slots: with pen A in slot 0 and a brush in 1,
// pen B takes 2 and frees 0, and pen C then takes 0. Three kinds of object need at most four
// slots.
void MetafileCanvas::Replace(std::optional<Created>& held, Created fresh, std::uint16_t function,
                             std::span<const std::uint16_t> params) {
  fresh.slot = CreateObject(function, params);
  Record(kMetaSelectObject, {static_cast<std::uint16_t>(fresh.slot)});
  if (held) {
    Record(kMetaDeleteObject, {static_cast<std::uint16_t>(held->slot)});
    slots_[static_cast<std::size_t>(held->slot)] = false;
  }
  held = fresh;
}

// Called when something is drawn, so a pen that was selected but not used leaves no record, and an
// unchanged pen is not created again.
void MetafileCanvas::UsePen(const CanvasPen& pen) {
  if (pen_held_ && pen_held_->pen == pen) return;
  std::uint16_t style = kPenSolid;
  if (pen.style == PenStyle::kDash) style = kPenDash;
  if (pen.style == PenStyle::kDot) style = kPenDot;
  if (pen.style == PenStyle::kNone) style = kPenNull;
  const auto colour = ColourWords(pen.colour);
  // The width is stored as a point, x then y; only x counts, hence the 0 after it.
  const std::uint16_t params[] = {style, Word(std::max(1, pen.width)), 0, colour[0], colour[1]};
  Created fresh;
  fresh.pen = pen;
  Replace(pen_held_, fresh, kMetaCreatePenIndirect, params);
}

void MetafileCanvas::UseBrush(const CanvasBrush& brush) {
  if (brush_held_ && brush_held_->brush == brush) return;
  std::uint16_t style = kBrushSolid;
  if (brush.kind == BrushKind::kHatched) style = kBrushHatched;
  if (brush.kind == BrushKind::kHollow) style = kBrushHollow;
  const auto colour = ColourWords(brush.colour);
  // The enumerator's number goes into the record unchanged, so the values of Hatch must agree with
  // the record's hatch numbers.
  const std::uint16_t hatch = static_cast<std::uint16_t>(brush.hatch);
  const std::uint16_t params[] = {style, colour[0], colour[1], hatch};
  Created fresh;
  fresh.brush = brush;
  Replace(brush_held_, fresh, kMetaCreateBrushIndirect, params);
}

void MetafileCanvas::UseFont(const CanvasFont& font) {
  if (font_held_ && font_held_->font == font) return;
  // The 16-bit font record: height, width, escapement, orientation, weight, then the bytes
  // italic, underline, strike-out, character set, output and clipping precision, quality,
  // pitch and family, and the face name: Arial, the variable-pitch sans serif face every
  // importer knows (without a name some pick a serif face).
  std::vector<std::uint16_t> params = {Word(font.height), 0, Word(font.escapement),
                                       Word(font.escapement), Word(font.weight)};
  params.push_back(0);  // not italic, not underlined
  params.push_back(0);  // no strike-out, the ANSI character set
  params.push_back(0);  // default precisions
  // Quality is the low byte and pitch and family the high one: quality 0 with 34 gives 0x2200.
  params.push_back(
      static_cast<std::uint16_t>((font.quality & 0xFF) | ((font.pitch_family & 0xFF) << 8)));
  std::array<unsigned char, kFaceNameBytes> face{};
  const char name[] = "Arial";
  // The copy includes the terminating zero, and the rest of the field is already zero. The loop
  // below packs two bytes to a word, low first, so "Ar" becomes 0x7241.
  std::copy(std::begin(name), std::end(name), face.begin());
  for (std::size_t i = 0; i < face.size(); i += 2)
    params.push_back(static_cast<std::uint16_t>(face[i] | (face[i + 1] << 8)));
  Created fresh;
  fresh.font = font;
  Replace(font_held_, fresh, kMetaCreateFontIndirect, params);
}

// Colour and alignment are written only when they differ from the last ones recorded; the first
// text writes both, since nothing is held yet. Centred text on its baseline gives 6 | 24 = 30.
void MetafileCanvas::UseText() {
  if (!text_colour_held_ || !(*text_colour_held_ == text_colour_)) {
    const auto colour = ColourWords(text_colour_);
    Record(kMetaSetTextColor, {colour[0], colour[1]});
    text_colour_held_ = text_colour_;
  }
  std::uint16_t align = 0;
  if (h_align_ == HAlign::kRight) align |= kAlignRight;
  if (h_align_ == HAlign::kCentre) align |= kAlignCentre;
  if (v_align_ == VAlign::kBottom) align |= kAlignBottom;
  if (v_align_ == VAlign::kBaseline) align |= kAlignBaseline;
  if (!align_held_ || *align_held_ != align) {
    Record(kMetaSetTextAlign, {align});
    align_held_ = align;
  }
  UseFont(font_);
}

// Writes the pending line, with the pen it was collected under rather than the current one. The
// other drawing methods call this first, so that records keep the order of the calls.
void MetafileCanvas::FlushPath() {
  if (path_.size() < 2) {
    path_.clear();
    return;
  }
  UsePen(path_pen_);
  if (path_.size() == 2) {
    // Move and line records take y before x, while the points of polylines and polygons are stored
    // x first.
    Record(kMetaMoveTo, {Coord(path_[0].y), Coord(path_[0].x)});
    Record(kMetaLineTo, {Coord(path_[1].y), Coord(path_[1].x)});
    path_.clear();
    return;
  }
  // Runs longer than a record holds go on from the last point of the previous record.
  for (std::size_t start = 0; start + 1 < path_.size(); start += kMostPoints - 1) {
    // A path of 70000 points gives one record of 65535 points and a second of 4466 starting at
    // index 65534, so the two share a point and the line has no gap.
    const std::size_t n = std::min(kMostPoints, path_.size() - start);
    std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(n)};
    for (std::size_t i = start; i < start + n; ++i) {
      params.push_back(Coord(path_[i].x));
      params.push_back(Coord(path_[i].y));
    }
    Record(kMetaPolyline, params);
  }
  path_.clear();
}

void MetafileCanvas::MoveTo(int x, int y) {
  FlushPath();
  x_ = x;
  y_ = y;
}

void MetafileCanvas::LineTo(int x, int y) {
  if (pen_.style != PenStyle::kNone) {
    // A change of pen ends the pending path. The next one starts at the current position, so the
    // line stays joined across the change.
    if (!path_.empty() && !(path_pen_ == pen_)) FlushPath();
    if (path_.empty()) path_.push_back({x_, y_});
    path_pen_ = pen_;
    path_.push_back({x, y});
  }
  x_ = x;
  y_ = y;
}

void MetafileCanvas::Shape(std::uint16_t function, int left, int top, int right, int bottom) {
  // The record lists its parameters in reverse: bottom, right, top, left.
  Record(function, {Coord(bottom), Coord(right), Coord(top), Coord(left)});
}

void MetafileCanvas::FillRect(int left, int top, int right, int bottom, Rgb colour) {
  FlushPath();
  // The edges are put in order first, so that the extra unit added below falls on the right and
  // bottom sides.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right == left || bottom == top) return;
  UsePen(CanvasPen{1, PenStyle::kNone, Rgb{}});
  UseBrush(CanvasBrush{BrushKind::kSolid, colour, Hatch::kHorizontal});
  // Without an outline the player leaves out the last column and row, so a fill from 10 to 20 is
  // recorded with 21 as its right edge. The pen and brush used here do not touch pen_ and brush_,
  // which the next shape selects again.
  Shape(kMetaRectangle, left, top, right + 1, bottom + 1);
}

void MetafileCanvas::Rectangle(int left, int top, int right, int bottom) {
  FlushPath();
  UsePen(pen_);
  UseBrush(brush_);
  Shape(kMetaRectangle, left, top, right, bottom);
}

void MetafileCanvas::Ellipse(int left, int top, int right, int bottom) {
  FlushPath();
  UsePen(pen_);
  UseBrush(brush_);
  Shape(kMetaEllipse, left, top, right, bottom);
}

void MetafileCanvas::Polygon(std::span<const CanvasPoint> points) {
  FlushPath();
  if (points.size() < 2) return;
  UsePen(pen_);
  UseBrush(brush_);
  // Points beyond the limit are dropped. Unlike a path, a polygon cannot be split over records,
  // since the player closes each one back to its first point.
  const std::size_t n = std::min(points.size(), kMostPoints);
  std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    params.push_back(Coord(points[i].x));
    params.push_back(Coord(points[i].y));
  }
  Record(kMetaPolygon, params);
}

void MetafileCanvas::TextOut(int x, int y, std::string_view text) {
  FlushPath();
  if (text.empty()) return;
  UseText();
  // The count is that of the bytes, without the padding that fills the last word of an odd text:
  // "abc" is stored as 3, 0x6261, 0x0063, then y and x.
  const std::size_t n = std::min(text.size(), kMostPoints - 1);
  std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(n)};
  for (std::size_t i = 0; i < n; i += 2) {
    const auto low = static_cast<unsigned char>(text[i]);
    const auto high = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    params.push_back(static_cast<std::uint16_t>(low | (high << 8)));
  }
  params.push_back(Coord(y));
  params.push_back(Coord(x));
  Record(kMetaTextOut, params);
}

// The pending path and the deletions must come before the end record, and the header is composed
// last because its sizes depend on the finished records.
std::vector<unsigned char> MetafileCanvas::Finish() {
  FlushPath();
  // Every object goes: the player's table ends empty.
  for (std::optional<Created>* held : {&pen_held_, &brush_held_, &font_held_}) {
    if (!*held) continue;
    Record(kMetaDeleteObject, {static_cast<std::uint16_t>((*held)->slot)});
    slots_[static_cast<std::size_t>((*held)->slot)] = false;
    held->reset();
  }
  Record(kMetaEof, std::span<const std::uint16_t>());
  std::vector<unsigned char> out;
  out.reserve(kPlaceableHeaderSize + kMetafileHeaderSize + 2 * words_.size());
  const auto placeable =
      PlaceableMetafileHeader(kMetafileWidth, kMetafileHeight, kMetafileUnitsPerInch);
  out.insert(out.end(), placeable.begin(), placeable.end());
  PutWord(out, 1);       // a metafile in memory, as the platform hands its bits
  PutWord(out, 9);       // header size in words
  PutWord(out, 0x0300);  // version
  // The size is in words and covers the metafile header and the records, but not the placeable
  // header in front of them.
  PutLong(out, static_cast<std::uint32_t>(kMetafileHeaderSize / 2 + words_.size()));
  // The deletions above only clear flags, so this is still the peak number of objects, which the
  // player needs to size its table.
  PutWord(out, static_cast<std::uint16_t>(slots_.size()));
  PutLong(out, largest_record_);
  PutWord(out, 0);  // no parameters
  for (const std::uint16_t w : words_) PutWord(out, w);
  // The opening records come from the constructor alone and are gone now, so a canvas serves for
  // one picture.
  words_.clear();
  return out;
}

std::vector<unsigned char> DrawPlotMetafile(CPlotRequest& request) {
  MetafileCanvas canvas;
  // The target rectangle equals the window extent set by the constructor and the bounds in the
  // placeable header, so drawing coordinates go into the records unscaled.
  Draw(request, canvas, CanvasRect{0, 0, kMetafileWidth, kMetafileHeight});
  return canvas.Finish();
}

}  // namespace tbk::plots
