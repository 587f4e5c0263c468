// The engine's settings of the next plot besides the command's own texts (a model command's
// PlotRequestBlockRecord, fsrc/core/records/plot_request_block.h, which the pre-scan fills
// with the routines below): the six pens (PenTable), the legend and line options with the free
// text lines (PlotLineOptions, PlotTextLines). The model pre-scan resets them before every
// model command and fills them from the command's options; a plotting routine then adds what
// it computed and calls a sender (plot_senders.h), which copies them into the request. PENS
// changes the pens between commands. The coloured key of a box plot and the reference values
// of a range plot are read here too, into records the box plot hands the sender with its plot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/plot_request.h"
#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/core/table.h"

namespace tbk {

// Positions of the control array of an XY plot (PlotControlArray; 1-based).
enum PlotControlWord : int {
  kXIntervals = 1,
  kYIntervals = 2,
  kXMinorTicks = 3,
  kYMinorTicks = 4,
  kSeriesCount = 5,
  kLayoutCode = 6,
  kOptionWord = 7,
  kPairingWord = 8,
  kFirstReferenceCount = 9,
  kSecondReferenceCount = 10,
  kFirstSeriesCode = 11,  // .. 16
};

// The control array of a plot (positions 1..kPlotControlWords at 0..15): the axes' intervals
// and minor ticks, the series count, the layout code and the option word; the other words 0.
inline std::vector<int> PlotControlWords(int x_intervals, int y_intervals, int x_minor, int y_minor,
                                         int series, int layout, int option) {
  std::vector<int> control(kPlotControlWords, 0);
  control[kXIntervals - 1] = x_intervals;
  control[kYIntervals - 1] = y_intervals;
  control[kXMinorTicks - 1] = x_minor;
  control[kYMinorTicks - 1] = y_minor;
  control[kSeriesCount - 1] = series;
  control[kLayoutCode - 1] = layout;
  control[kOptionWord - 1] = option;
  return control;
}

// The control array of an XY plot: PlotControlWords with layout code 1.
inline std::vector<int> XYPlotControl(int x_intervals, int y_intervals, int x_minor, int y_minor,
                                      int series, int option) {
  return PlotControlWords(x_intervals, y_intervals, x_minor, y_minor, series, 1, option);
}

// PenTable: pens 1..6, and the pens every model command starts from: the standard pens, or
// those PENS defined last (PENS;RESET gives back the standard pens).
struct PenTableRecord {
  Table<PlotPen, kPlotPens> pen;
  Table<PlotPen, kPlotPens> standing;
};
extern PenTableRecord PenTable;

// PlotLineOptions and PlotTextLines.
struct PlotLineOptionsRecord {
  int text_lines_flag = 0;  // 1 after ;Text= was read
  int legend_position = 0;  // 1, 2, 11, 12, 21 or 22
  int line_switch = 0;
  int dots_switch = 0;
  int legend_switch = 0;
  int border_width = 0;
  int text_line_count = 0;  // 0..6
  // Line 1 the ;Legend= text, lines 2 to 7 the ;Text= lines; 80 characters each.
  Table<std::string, kPlotTextLines> line;
};
extern PlotLineOptionsRecord PlotLineOptions;

// The coloured key of a box plot (;Legend=). Colour letters R 1, G 2, B 3, Y 4, O 5,
// P 6, D 7.
struct LegendKeyEntriesRecord {
  int count = 0;  // 0..7
  int first_colour = 0;
  Table<int, kPlotLegendKeySlots> colour{};
  Table<std::string, kPlotLegendKeySlots> text;  // 20 characters each
};

// Up to five values of ;Bars= for a range plot.
struct PlotReferenceValuesRecord {
  int count = 0;
  Table<float, 5> value{};
};

// Before each model command: the command's texts as a new record has them (text flags and
// texts blank, "Variable" as the Y axis name, the footer note and the control array cleared),
// and the line options and text lines cleared.
void ResetTitleStrings(PlotRequestBlockRecord& texts);
// The line options and text lines cleared (also at RESET).
void ResetPlotLineOptions();
// Every pen back to the pen the command starts from: the one PENS defined last, else the
// standard pen p (width 1, style 1, colour p - 1, not defined; its colour components stay).
void ResetPenDefinitions();
// The pens of PENS: the current pens become those every model command starts from.
void KeepPensAsStanding();
// The standard pens, for the pens now and for every model command (PENS;RESET, RESET).
void RestoreStandardPens();
// Checks the text options of the current command (keys Title, Yaxis, Vaxis, Subtitle,
// Legend, Source, Text, Footer, in this order): each must have its '=' right after a word of
// 4, 5, 6 or 8 letters. At the first that has none, two guidance lines are written and
// error := 1 (the pre-scan then reports 701). Otherwise the texts are read into the command's
// texts: ;Title=, ;Subtitle=, ;Source=, ;Footer=, ;Vaxis= (at most 80 characters, with \name
// substitution) and ;Yaxis= (8 characters).
void ParsePlotTextOption(PlotRequestBlockRecord& texts, int& error);
// Reads one pen definition PENk=(colour,width,style) from the start of text, or RES (the
// standard pens). err := 0 on success; 1 after error 591 was reported (the pen unchanged).
void ParsePenDefinitions(std::string_view text, int& err);
// Reads ;Position, ;Line, ;Dots, ;Border, ;Legend and ;Text of the current command.
void ParsePlotLineOptions();
// The legend key of ;Legend=c[text]/c[text]/... of the current command (error 791; the key
// read up to the error stands).
LegendKeyEntriesRecord ParseLegendColour();
// The reference values of the ;Bars= list (1 to 5 values); the ;Limits= range pair of the
// command is dropped unless it is a proper pair and the range plot asked for it.
PlotReferenceValuesRecord ResetPlotRange();

}  // namespace tbk
