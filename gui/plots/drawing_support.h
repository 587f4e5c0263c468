// The pens, brushes, fonts and colours the plot drawings share: every drawing outlines in
// black on a pale blue-grey panel with light grey grid lines, and a missing value is -999.
#pragma once

#include <algorithm>

#include "gui/plots/plot_canvas.h"

namespace tbk::plots {

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBackground{236, 242, 248};
inline constexpr Rgb kGridGrey{233, 231, 237};
inline constexpr float kMissing = -999.0F;

inline CanvasPen Pen(Rgb c, int width = 1, PenStyle style = PenStyle::kSolid) {
  return CanvasPen{width, style, c};
}
inline CanvasBrush Solid(Rgb c) {
  return CanvasBrush{BrushKind::kSolid, c, Hatch::kHorizontal};
}
// The pictures' font (Arial's pitch and family, 34) at a height of at least one unit.
inline CanvasFont Font(int height, int weight, int escapement = 0) {
  return CanvasFont{std::max(height, 1), weight, escapement, 34, 0};
}

}  // namespace tbk::plots
