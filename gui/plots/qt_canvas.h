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

class QPainterCanvas : public PlotCanvas {
 public:
  QPainterCanvas(QPainter& painter, bool text_antialiasing);
  ~QPainterCanvas() override;

  void SelectPen(const CanvasPen& pen) override;
  void SelectBrush(const CanvasBrush& brush) override;
  void SelectFont(const CanvasFont& font) override;
  void SetTextColour(Rgb colour) override { text_colour_ = colour; }
  void SetTextAlign(HAlign h, VAlign v) override {
    h_align_ = h;
    v_align_ = v;
  }
  void FillRect(int left, int top, int right, int bottom, Rgb colour) override;
  void MoveTo(int x, int y) override {
    x_ = x;
    y_ = y;
  }
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void Ellipse(int left, int top, int right, int bottom) override;
  void Polygon(std::span<const CanvasPoint> points) override;
  void TextOut(int x, int y, std::string_view text) override;
  TextExtent MeasureText(const CanvasFont& font, std::string_view text) override;
  // Keeps what is drawn from now on in the list (nullptr: keeps nothing).
  void KeepRecord(std::vector<DrawnItem>* record) { record_ = record; }

 private:
  const QFont& FontFor(const CanvasFont& font);

  QPainter& painter_;
  bool text_antialiasing_;
  CanvasPen pen_;
  CanvasFont font_;
  Rgb text_colour_;
  HAlign h_align_ = HAlign::kLeft;
  VAlign v_align_ = VAlign::kTop;
  int x_ = 0;
  int y_ = 0;
  std::map<std::pair<int, int>, std::unique_ptr<QFont>> fonts_;  // by height and weight
  std::vector<DrawnItem>* record_ = nullptr;
  CanvasBrush brush_;
  void Keep(char kind, CanvasBox box, Rgb colour, std::string text = {});
};

}  // namespace tbk::plots
