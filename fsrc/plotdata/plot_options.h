// The keys of the plotting commands (PLOT, MPLOT, SPLOT, HISTOGRAM, and FPLOT's plot keys) that the
// shared pre-scan does not read, and the record they fill, which the command's record holds
// (ModelCommandRecord::family_options). Dispatch registers PlotOptionTable() with the model
// numbers; the pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include <string>

#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

inline constexpr int kPlotBoxLabelLength = 42;

// The plotting keys of one command, kept in the command's record.
struct PlotOptionsRecord final : FamilyOptionRecord {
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
  // PLOT and MPLOT: the drawing's forms.
  int grid = 0;        // ;Grid
  int regression = 0;  // ;Regression: the fitted straight line
  int symbols = 0;     // ;Symbols
  int centipede = 0;   // ;Centipede: the pairs of Y series joined
  int no_sort = 0;     // PLOT;Nosort: the points in the data order (as ;Keep= asks too)
  int endpoints = 0;   // ;Endpoints=lo,hi given as a pair: the X axis from end_low to end_high
  double end_low = 0.0;
  double end_high = 0.0;
  int probability_plot = 0;  // the command was given as PPLOT
  // Where the texts of the keys start in CommandBuffer (0: the key is absent).
  int label_position = 0;    // ;Lab= on PLOT and HISTOGRAM
  int width_position = 0;    // HISTOGRAM;Width=
  int bins_position = 0;     // HISTOGRAM;Bins=
  int limits_position = 0;   // HISTOGRAM;Limits= (and ;Per, ;Time, ;Dates)
  int choices_position = 0;  // HISTOGRAM;Choices=
  int intervals = 0;         // HISTOGRAM;Int=n: the count of intervals
  // FPLOT: where ;Fix= and ;Lab= start, and the span of ;Plot= (or ;Var=).
  int fixed_position = 0;
  int fplot_label_position = 0;
  int plot_text_position = 0;
  int plot_text_end = 0;
};

// The record the plotting keys of the command being read fill (a fresh one on the first key).
PlotOptionsRecord& FillPlotOptions(FamilyOptionSlot& command);
// The plotting keys the pre-scan read for the command (the defaults when it read none).
const PlotOptionsRecord& PlotOptionsOf(const FamilyOptionSlot& command);

// The rows of the plotting keys (the table outlives the run).
const ModelOptionTable& PlotOptionTable();

}  // namespace tbk
