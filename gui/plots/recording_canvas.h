// A canvas that draws nothing and keeps a log of every call with its integer arguments and
// the pen, brush, font, alignment and text colour in force, so that tests can read what a
// drawing did.
#pragma once

#include <string>
#include <vector>

#include "gui/plots/plot_canvas.h"

namespace tbk::plots {

struct CanvasCall {
  std::string op;         // "fill", "moveto", "line", "rectangle", "ellipse", "polygon", "text"
  std::vector<int> args;  // fill: l t r b; line: x1 y1 x2 y2; shapes: box; polygon: x y ...
  std::string text;       // the text of "text"
  Rgb fill_colour;        // the colour of "fill"
  CanvasPen pen;
  CanvasBrush brush;
  CanvasFont font;
  HAlign h_align = HAlign::kLeft;
  VAlign v_align = VAlign::kTop;
  Rgb text_colour;
};

class RecordingCanvas : public StatefulCanvas {
 public:
  void FillRect(int left, int top, int right, int bottom, Rgb colour) override;
  void LineTo(int x, int y) override;
  void Rectangle(int left, int top, int right, int bottom) override;
  void Ellipse(int left, int top, int right, int bottom) override;
  void Polygon(std::span<const CanvasPoint> points) override;
  void TextOut(int x, int y, std::string_view text) override;

  const std::vector<CanvasCall>& calls() const { return calls_; }
  // One line per call ("line 10 20 30 20 pen 1 solid 0 0 0"), for failure messages.
  std::string Log() const;

 private:
  CanvasCall& Add(const char* op, std::vector<int> args);
  std::vector<CanvasCall> calls_;
};

std::string DescribeCall(const CanvasCall& call);

}  // namespace tbk::plots
