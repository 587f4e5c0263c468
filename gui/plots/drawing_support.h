// The pens, brushes, fonts and colours the plot drawings share, and their reading of a
// request's values by column: every drawing outlines in black on a pale blue-grey panel with
// light grey grid lines, and a missing value is -999.
#pragma once

#include <algorithm>

#include "fsrc/core/records/plot_request.h"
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
// A brush that fills nothing: closed shapes drawn as outlines.
inline CanvasBrush Hollow() {
  return CanvasBrush{BrushKind::kHollow, kWhite, Hatch::kHorizontal};
}
// The pictures' font (Arial's pitch and family, 34) at a height of at least one unit.
inline CanvasFont Font(int height, int weight, int escapement = 0) {
  return CanvasFont{std::max(height, 1), weight, escapement, 34, 0};
}

// Value i (0-based) of column col of the request's values, r.points values a column; fallback
// beyond the array.
inline float ColumnValue(const CPlotRequest& r, int col, int i, float fallback) {
  const auto at = static_cast<std::size_t>(col) * static_cast<std::size_t>(std::max(r.points, 0)) +
                  static_cast<std::size_t>(i);
  return at < r.values.size() ? r.values[at] : fallback;
}

}  // namespace tbk::plots
