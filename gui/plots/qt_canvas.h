// The canvas on a QPainter: one drawing serves image files (QImage), PDF pages (QPdfWriter),
// printers and windows. Lines and shapes are drawn without antialiasing, as the plot's
// integer geometry asks; text antialiasing is a switch (pictures compared pixel for pixel
// turn it off). Fonts without a face name are DejaVu Sans, sized so that ascent plus descent
// fill the font's height in device units.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gui/plots/plot_canvas.h"

class QPainter;
class QFont;

namespace tbk::plots {

// The pictures' fonts by height and weight, each made once.
using FontCache = std::map<std::pair<int, int>, std::unique_ptr<QFont>>;

class QPainterCanvas : public StatefulCanvas {
 public:
  QPainterCanvas(QPainter& painter, bool text_antialiasing);
  ~QPainterCanvas() override;

  void SelectPen(const CanvasPen& pen) override;
  void SelectBrush(const CanvasBrush& brush) override;
  void FillRect(int left, int top, int right, int bottom, Rgb colour) override;
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void Ellipse(int left, int top, int right, int bottom) override;
  void Polygon(std::span<const CanvasPoint> points) override;
  TextExtent MeasureText(const CanvasFont& font, std::string_view text) override;
  void TextOut(int x, int y, std::string_view text) override;
  // Keeps what is drawn from now on in the list (nullptr: keeps nothing).
  void KeepRecord(std::vector<DrawnItem>* record) { record_ = record; }

 private:
  const QFont& FontFor(const CanvasFont& font);

  QPainter& painter_;
  bool text_antialiasing_;
  FontCache fonts_;
  std::vector<DrawnItem>* record_ = nullptr;
  void Keep(char kind, CanvasBox box, Rgb colour, std::string text = {});
};

}  // namespace tbk::plots
