// The recording canvas: every call kept with the drawing state in force.
#include "gui/plots/recording_canvas.h"

#include <utility>

namespace tbk::plots {

// Records each drawing call as an entry holding its name, its integer arguments and a copy of the
// drawing state in force, without drawing anything. The drawing methods go through one helper that
// appends the entry, and some then fill in a colour or text on it. DescribeCall turns an entry
// into text, and Log joins those texts one per line.
CanvasCall& RecordingCanvas::Add(const char* op, std::vector<int> args) {
  CanvasCall& c = calls_.emplace_back();
  c.op = op;
  c.args = std::move(args);
  c.pen = pen_;
  c.brush = brush_;
  c.font = font_;
  c.h_align = h_align_;
  c.v_align = v_align_;
  c.text_colour = text_colour_;
  return c;
}

void RecordingCanvas::FillRect(int left, int top, int right, int bottom, Rgb colour) {
  // The reference returned by Add is used at once; a later Add may move the stored entries and
  // leave it dangling.
  Add("fill", {left, top, right, bottom}).fill_colour = colour;
}

void RecordingCanvas::LineTo(int x, int y) {
  // Recorded before the current point moves, because the entry needs the start of the line. A line
  // is kept even when its pen draws nothing.
  Add("line", {x_, y_, x, y});
  x_ = x;
  y_ = y;
}

void RecordingCanvas::Rectangle(int left, int top, int right, int bottom) {
  Add("rectangle", {left, top, right, bottom});
}

void RecordingCanvas::Ellipse(int left, int top, int right, int bottom) {
  Add("ellipse", {left, top, right, bottom});
}

void RecordingCanvas::Polygon(std::span<const CanvasPoint> points) {
  std::vector<int> args;
  for (const CanvasPoint& p : points) {
    args.push_back(p.x);
    args.push_back(p.y);
  }
  Add("polygon", std::move(args));
}

void RecordingCanvas::TextOut(int x, int y, std::string_view text) {
  Add("text", {x, y}).text = std::string(text);
}

namespace {

std::string Colour(Rgb c) {
  return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

const char* StyleName(PenStyle s) {
  switch (s) {
    case PenStyle::kSolid:
      return "solid";
    case PenStyle::kDash:
      return "dash";
    case PenStyle::kDot:
      return "dot";
    case PenStyle::kNone:
      return "none";
  }
  return "?";
}

}  // namespace

std::string DescribeCall(const CanvasCall& call) {
  std::string s = call.op;
  for (const int a : call.args) s += " " + std::to_string(a);
  // A fill carries its own colour, so pen and brush are left out.
  if (call.op == "fill") return s + " colour " + Colour(call.fill_colour);
  if (call.op == "text") {
    // Indexed by the enum values, so the order of the names must match the order of the
    // alignments.
    static const char* const kH[] = {"left", "centre", "right"};
    static const char* const kV[] = {"top", "baseline", "bottom"};
    return s + " \"" + call.text + "\" font " + std::to_string(call.font.height) + " " +
           std::to_string(call.font.weight) + " " + std::to_string(call.font.escapement) + " " +
           kH[static_cast<int>(call.h_align)] + " " + kV[static_cast<int>(call.v_align)] +
           " colour " + Colour(call.text_colour);
  }
  s += " pen " + std::to_string(call.pen.width) + " " + StyleName(call.pen.style) + " " +
       Colour(call.pen.colour);
  // A line has no interior, hence no brush is printed for it.
  if (call.op != "line") {
    static const char* const kKinds[] = {"solid", "hatched", "hollow"};
    s += " brush " + std::string(kKinds[static_cast<int>(call.brush.kind)]) + " " +
         Colour(call.brush.colour);
  }
  return s;
}

std::string RecordingCanvas::Log() const {
  std::string s;
  for (const CanvasCall& c : calls_) s += DescribeCall(c) + "\n";
  return s;
}

}  // namespace tbk::plots
