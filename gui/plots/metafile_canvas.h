// Placeable Windows metafiles: a resolution-free picture that other programs import. The
// metafile canvas turns the plot canvas's calls into standard metafile records: the mapping
// mode anisotropic with a window of 4000 x 3000 logical units, background mode transparent,
// pens, brushes and fonts (Arial, with their escapement) created when a drawing call first needs
// them and deleted when replaced, text colour and alignment, lines (runs of joined lines as
// polylines), polygons, rectangles, ellipses and texts. A filled rectangle is a rectangle
// drawn with a null pen and a solid brush, one unit larger on the right and bottom (a shape
// without an outline loses those edges). Finish() closes the picture with every object
// deleted and the end record, behind the 22-byte placeable header (4 x 3 inches at 1000
// units an inch) and the 18-byte metafile header.
//
// Needs no Qt: texts are written as the bytes they are (the drawing's texts are Latin-1).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"

namespace tbk::plots {

// The picture's logical size and its units per inch.
inline constexpr int kMetafileWidth = 4000;
inline constexpr int kMetafileHeight = 3000;
inline constexpr int kMetafileUnitsPerInch = 1000;

inline constexpr std::uint32_t kPlaceableMetafileKey = 0x9AC6CDD7u;
inline constexpr std::size_t kPlaceableHeaderSize = 22;
inline constexpr std::size_t kMetafileHeaderSize = 18;

// The checksum of a placeable header: the XOR of its first ten 16-bit words.
std::uint16_t PlaceableMetafileChecksum(std::span<const std::uint16_t, 10> words);

// The 22 bytes of the placeable header of a picture (0, 0)..(right, bottom) at inch units per
// inch, checksum included.
std::array<unsigned char, kPlaceableHeaderSize> PlaceableMetafileHeader(int right, int bottom,
                                                                        int inch);

// The metafile records' function numbers this writer uses.
enum MetafileFunction : std::uint16_t {
  kMetaEof = 0x0000,
  kMetaSetBkMode = 0x0102,
  kMetaSetMapMode = 0x0103,
  kMetaSetPolyFillMode = 0x0106,
  kMetaSelectObject = 0x012D,
  kMetaSetTextAlign = 0x012E,
  kMetaDeleteObject = 0x01F0,
  kMetaSetTextColor = 0x0209,
  kMetaSetWindowOrg = 0x020B,
  kMetaSetWindowExt = 0x020C,
  kMetaLineTo = 0x0213,
  kMetaMoveTo = 0x0214,
  kMetaCreatePenIndirect = 0x02FA,
  kMetaCreateFontIndirect = 0x02FB,
  kMetaCreateBrushIndirect = 0x02FC,
  kMetaPolygon = 0x0324,
  kMetaPolyline = 0x0325,
  kMetaEllipse = 0x0418,
  kMetaRectangle = 0x041B,
  kMetaTextOut = 0x0521,
};

class MetafileCanvas : public StatefulCanvas {
 public:
  MetafileCanvas();

  void FillRect(int left, int top, int right, int bottom, Rgb colour) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void Ellipse(int left, int top, int right, int bottom) override;
  void Polygon(std::span<const CanvasPoint> points) override;
  void TextOut(int x, int y, std::string_view text) override;

  // The whole file: placeable header, metafile header, records, every object deleted, the
  // end record. The canvas takes no further calls after it.
  std::vector<unsigned char> Finish();

 private:
  // An object of the picture as created (a pen, a brush or a font) and its slot in the
  // player's object table.
  struct Created {
    int slot = -1;
    CanvasPen pen;
    CanvasBrush brush;
    CanvasFont font;
  };

  void Record(std::uint16_t function, std::span<const std::uint16_t> params);
  void Record(std::uint16_t function, std::initializer_list<std::uint16_t> params) {
    Record(function, std::span<const std::uint16_t>(params.begin(), params.size()));
  }
  void FlushPath();
  void UsePen(const CanvasPen& pen);
  void UseBrush(const CanvasBrush& brush);
  void UseFont(const CanvasFont& font);
  void UseText();
  int CreateObject(std::uint16_t function, std::span<const std::uint16_t> params);
  // Creates fresh by function with params, selects it and deletes the object held before.
  void Replace(std::optional<Created>& held, Created fresh, std::uint16_t function,
               std::span<const std::uint16_t> params);
  void Shape(std::uint16_t function, int left, int top, int right, int bottom);

  std::vector<std::uint16_t> words_;  // the records, in 16-bit words
  std::uint32_t largest_record_ = 0;  // in words
  std::vector<bool> slots_;           // the object table: true while a slot holds an object
  std::optional<Created> pen_held_, brush_held_, font_held_;
  std::optional<Rgb> text_colour_held_;
  std::optional<std::uint16_t> align_held_;

  std::vector<CanvasPoint> path_;  // joined lines not written yet, from their start point
  CanvasPen path_pen_;             // the pen they are drawn with
};

// The request drawn into a 4000 x 3000 placeable metafile: the file's bytes.
std::vector<unsigned char> DrawPlotMetafile(CPlotRequest& request);

}  // namespace tbk::plots
