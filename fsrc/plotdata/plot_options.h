// The keys of the plotting commands (PLOT, MPLOT, SPLOT, HISTOGRAM, and FPLOT's plot keys) that
// the shared pre-scan does not read, and the record they fill. Dispatch registers
// PlotOptionTable() with the model numbers; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include <string>

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

inline constexpr int kPlotBoxLabelLength = 42;

struct PlotOptionsRecord {
  int proportions = 0;  // HISTOGRAM;Pro: integer-valued counts drawn as sample proportions
  int roster = 0;       // HISTOGRAM;Roster
  int colour = 0;       // HISTOGRAM;Col, PLOT;Col=c... with a box plot: 1 to 7 for R G B Y O P D
  std::string box_label = std::string(kPlotBoxLabelLength, ' ');  // PLOT;Col=...: the label
  int bubble = 0;                                                 // PLOT;Bubble
  int needle = 0;        // PLOT;Pos (not ;PosI...): the points drawn as needles
  int lines = 0;         // PLOT;Lines
  int pen_position = 0;  // FPLOT;Pen=...: where the text starts, and the segment's end
  int pen_end = 0;
  int weight_matrix = 0;  // HISTOGRAM;Wts=matrix: the matrix of the weights (its number)
  int points = 0;         // ;Pds=, ;Pts=, ;Draws= on SPLOT and FPLOT: the count of points
};
extern PlotOptionsRecord PlotOptions;

void ResetPlotOptions();

// The rows of the plotting keys (the table outlives the run).
const ModelOptionTable& PlotOptionTable();

}  // namespace tbk
