// The plots of a user function: the curve of FPLOT and SOLVE (the function over a range of one
// parameter) and the contour plot of CPLOT (the function over a square grid of two parameters,
// drawn as coloured cells in 25 classes with a key of their limits). The evaluation loops are
// those of function_range_commands.cpp; these routines scale the axes and send the requests.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// FPLOT's ;Pen=(colour,width,style): the pen of the curve. false after a reported error (591).
bool ReadFunctionPlotPen();

// The curve of n points (x, F) against the parameter named label: the axes scaled
// automatically, the title "Plot of User Defined Function" (or the command's ;Title=), and
// below it the ;Fcn= text (or "Function" / "User Defined Function" when it is long). texts:
// the command's plot texts, which take the plot's own title and subtitle where the command
// gave none.
void PlotUserFunction(std::string_view label, std::span<const float> x, std::span<const float> F,
                      PlotRequestBlockRecord& texts);

inline constexpr int kContourClasses = 25;
inline constexpr int kContourGridLimit = 300;
inline constexpr int kContourSmallestGrid = 5;

// The class limits L(1) < ... < L(26) of the sorted values (n * n of them, ascending) and the
// class code (1 for the largest values .. 25) of a value.
std::array<double, kContourClasses + 1> ContourClassLimits(std::span<const double> sorted);
int ContourClassCode(const std::array<double, kContourClasses + 1>& limits, double value);

// The contour plot of the n x n grid (cell (i, j) at grid[(i - 1) * n + j - 1], the function
// at x0 + (i - 1) dx, y0 + (j - 1) dy). Nothing during an imputation replication. A grid below
// 5 x 5 is refused (error 1123): its classes would have no limits. texts: the command's plot
// texts, which take the plot's own title where the command gave none, and its footer.
void PlotFunctionContour(double x0, double dx, double y0, double dy, int n,
                         std::span<const double> grid, std::string_view x_name,
                         std::string_view y_name, PlotRequestBlockRecord& texts);

}  // namespace tbk
