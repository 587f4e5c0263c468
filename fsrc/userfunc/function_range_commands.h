// The commands that evaluate a user function over a range of its parameters: FPLOT (the
// curve over one parameter), CPLOT (the contour plot over a grid of two), SOLVE (Newton
// iterations from the start value, then a scan of the range for sign changes and a finer scan
// of each bracket) and FINTEGRATE (the integral over the parameter by the trapezoid rule on a
// grid, by Monte Carlo over standard normal draws, or by Gauss-Laguerre or Gauss-Hermite
// quadrature). They share the range set-up (;Plot(label), ;Limits=lo,hi, ;Pts=n) and the
// evaluation loop, whose points and function values are held in single precision and can be
// kept as data variables (;Res=name the parameter values, ;Keep=name the function values).
// The function value at a parameter vector is its total over the current sample, or its
// single value when it names no data.
#pragma once

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// The command set-up: the start values are the parameters' values away from the range.
struct UserFunctionSetupRecord;

// FPLOT (contour false: the curve over one parameter) and CPLOT (contour true: the contour
// plot over a square grid of two parameters, ;Plot(label1,label2), ;Limits=lo,hi,lo2,hi2,
// ;Pts at most 300) after the command set-up. texts: the command's plot texts.
void RunFunctionPlot(const UserFunctionSetupRecord& s, bool contour, PlotRequestBlockRecord& texts);

// SOLVE after the command set-up; with ;Plot the function is drawn over the range (with the
// command's plot texts).
void RunSolveCommand(const UserFunctionSetupRecord& s, PlotRequestBlockRecord& texts);

// FINTEGRATE after the command set-up; the value goes to the result scalar INTEGRAL.
void RunFunctionIntegration(const UserFunctionSetupRecord& s);

}  // namespace tbk
