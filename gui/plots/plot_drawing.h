// Drawing a plot request: the entry by kind that every target uses (image and PDF files now,
// the plot windows, printing and the clipboard later), and the title a plot window or a
// picture file goes by.
//
// Everything is scaled from the target rectangle, so one routine serves any size; the
// drawing reads only the request (its settings copy stands for the engine's plot settings
// at the time the plot was made). Drawing changes the request's own settings copy where the
// plot window's snapshot is changed by drawing (the legend options' first and fifth words).
#pragma once

#include <string>

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"

namespace tbk::plots {

// The target rectangle of a drawing in device units, right and bottom outside it.
using CanvasRect = CanvasBox;

// What of the request cannot be drawn in this version ("" when all of it can): plots of an
// unknown kind.
std::string UndrawnPlotForm(const CPlotRequest& request);

// Draws the request into the rectangle by its kind; returns false when nothing was drawn
// (the kind or layout is not drawn in this version, see UndrawnPlotForm).
bool Draw(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect);

// The numbers of the plots of each kind that a plot window's title counts with: the plot
// document's counter (1 for the first plot of the run, growing with every plot) and the
// engine's numbers of the histograms, box plots, function, partial-effects and simulation
// plots.
struct PlotTitleNumbers {
  int document = 1;
  int histogram = 1;
  int box_plot = 1;
  int function_plot = 1;
  int partial_effects = 1;
  int simulation = 1;
};

// The flags of the request's settings that the title rules read besides its kind.
struct PlotTitleFlags {
  bool histogram = false;
  bool function_plot = false;
  bool partial_effects = false;
  bool simulation = false;
};

// The title: "Untitled Plot %d", or by the later rules "Kernel Density Estimate %d",
// "Histogram %d", "Box Plot %d", "Function Plot %d", "Partial Effects Plot %d",
// "Simulation Plot %d" (each later rule overrides the earlier).
std::string PlotWindowTitle(const CPlotRequest& request, const PlotTitleFlags& flags,
                            const PlotTitleNumbers& numbers);

// The flags as far as the request tells them: the histogram flag from the kind, the
// function-plot flag from the settings copy; a settings word that sums the partial-effects
// and simulation flags tells neither which, so both stay off.
PlotTitleFlags TitleFlagsOf(const CPlotRequest& request);

}  // namespace tbk::plots
