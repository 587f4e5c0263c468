// The three senders of plots: each copies a plot the engine has prepared (values, axes,
// control words and texts, as the engine holds them: blank-padded fixed-length texts and
// lists of fixed-width items) into a new CPlotRequest, adds a copy of every engine plot
// setting the drawing reads (with the footer note of the plotting command's texts, which
// each sender is handed), and hands the record over through the engine bridge. The engine
// may change its arrays as soon as a sender returns.
//
// Also here, because the senders read them: the records of the plotting commands that the
// plot window shows -- PlotStyleWords (written by PLOT) and RosterLists (written by ROSTER) --
// and the records a plotting command hands a sender with its plot: PlotWindowRequest (the
// words the window's title and legends go by, PLOT's bubbles) and HistogramPlotWordsRecord.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/plot_request.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/results/plot_texts.h"

namespace tbk {

inline constexpr int kRosterItems = 50;
inline constexpr int kRosterTextLength = 80;

// PlotStyleWords: list-plot flag, lines switch, bars switch, centipede copy, sending flag,
// series count copy, 45-degree switch.
struct PlotStyleWordsRecord {
  int list_plot = 0;
  int lines = 0;
  int bars = 0;
  int centipede = 0;
  int sending = 0;
  int series_count = 0;
  int diagonal = 0;
};
extern PlotStyleWordsRecord PlotStyleWords;

// The bubbles of PLOT's bubble plot: their count, sizes and 8-character labels.
struct BubblePlotDataRecord {
  int count = 0;
  Table<int, kPlotBubbleSlots> size{};
  Table<std::string, kPlotBubbleSlots> label;
};

// RosterTexts and RosterValues: the list of the last ROSTER command, and its value switch.
struct RosterListsRecord {
  int text_count = 0;
  Table<std::string, kRosterItems> text;  // 80 characters each
  int value_count = 0;
  Table<double, kRosterItems> value{};
  int value_switch = 0;  // 1 when the list was given with ;VALU
};
extern RosterListsRecord RosterLists;

// The words of the model plots, kernel, box and function plots that the window goes by.
struct PlotWindowWordsRecord {
  int model_plot_word = 0;
  int kernel = 0;
  int kernel_number = 0;
  int no_x_caption = 0;
  int legend_rule_e = 0;
  int no_legend_box = 0;
  int legend_rule_d = 0;
  int legend_rule_c = 0;
  int simulation_plot = 0;
  int partial_effects_plot = 0;
  Table<int, kPlotBoxColourSlots> box_colour{};
  int function_plot = 0;
  int box_colour_mode = 0;
  int band_style = 0;
  int no_legend_box2 = 0;
  Table<std::string, kPlotHistogramPanels> panel_name;   // 8 characters
  Table<std::string, kPlotHistogramPanels> panel_title;  // 80 characters
  std::string box_names;                                 // 8-character items
  int box_name_count = 0;
};

// What a plotting command hands the XY sender beside its plot: the words its window goes by,
// PLOT's bubbles, and a box plot's legend key and reference values. The command fills its own
// for each plot; an ordinary plot sends the empty record.
struct PlotWindowRequest {
  PlotWindowWordsRecord window;
  BubblePlotDataRecord bubbles;
  LegendKeyEntriesRecord legend_key;
  PlotReferenceValuesRecord reference_values;
};

// The words of a HISTOGRAM plot that its window reads (filled by HISTOGRAM, plotdata, for each
// histogram it sends); the sender marks the request as a histogram and numbers the histograms
// of the run.
struct HistogramPlotWordsRecord {
  std::string group_variable;                    // 8 characters, blank without groups
  Table<std::string, kHistogramSets> set_names;  // 14 characters
  int custom_y_labels = 0;
  Table<std::string, kHistogramYLabels> y_labels;  // 8 characters
  int box = 0;
  Table<float, kHistogramBoxValues> box_values{};
};

// A text in a field of its width (cut, or padded with blanks), and a list of texts each in a
// field of 8: the form in which the senders take names, axis labels and legend items.
std::string PlotField(std::string text, std::size_t width = 8);
std::string PlotFields(const std::vector<std::string>& texts);

// Every record above, the pens, the line options and the histogram count to their state at
// start-up.
void ResetPlotWindowRecords();

// An XY plot (kind 2). texts: the plotting command's texts (the window's note is their footer
// copy; the plot's own texts come as arguments). npts points; values as the layout asks (X
// column then one column per series; each series with its own X column when the pairing word
// is -1; npts x 2 under layout 7), followed by the values of the first and second reference
// lists. range: X min, X max, Y min, Y max. control: the control array (label intervals, minor
// ticks, series, layout, option, pairing, the two reference counts, then the series codes: 6,
// or nser + 1 under layout 7). Texts are blank-padded; x_labels, y_labels and legend are runs
// of 8-character items. wide_legend: legend items longer than those fields (the strata of
// PLOT, "CYLCLASS=1"), which replace the first legend items. request: the command's window
// words and bubbles for this plot.
void SendPlotRequest(const PlotRequestBlockRecord& texts, int npts, std::span<const float> values,
                     std::span<const float, 4> range, std::span<const int> control,
                     std::string_view x_name, std::string_view x_caption, std::string_view x_labels,
                     std::string_view keyword, std::string_view y_name, std::string_view y_labels,
                     int title_flag, std::string_view title, int subtitle_flag,
                     std::string_view subtitle, std::string_view legend, std::string_view y_title,
                     int y_title_flag, const std::vector<std::string>& wide_legend = {},
                     const PlotWindowRequest& request = {});

// A scatter-plot matrix (kind 3) of nser (at most 7) variables of npts values each, stored
// variable after variable; texts: the plotting command's texts. names: seven 8-character
// names; text_a, text_b: 22 characters per variable; axis_labels: 36 characters per variable
// (three 12-character labels).
void SendSeriesPlotRequest(const PlotRequestBlockRecord& texts, int npts,
                           std::span<const float> values, int nser, std::span<const float> minimum,
                           std::span<const float> maximum, std::string_view names,
                           std::string_view title, int title_flag, std::string_view text_a,
                           std::string_view text_b, std::string_view axis_labels,
                           std::string_view caption, int caption_flag);

// A histogram (kind 1): groups x extra_count x points counts; eighteen 8-character bin labels;
// texts: the plotting command's texts; a density curve of 201 points when curve is above 0.
// bin_edges: the boundaries of interval bins as places on the axis (0 at the first axis label,
// 1 at the last), handed to the plot in its X labels so that the bars stand between the
// positions of their limits; empty for bins of single values. words: the histogram's words for
// its window.
void SendHistogramPlotRequest(const PlotRequestBlockRecord& texts, int extra_count, int series,
                              int points, std::span<const int> counts, std::string_view axis_text,
                              int layout, std::string_view bin_labels, std::string_view title,
                              int title_flag, std::string_view caption, int caption_flag, int curve,
                              std::span<const float> curve_x, std::span<const float> curve_y,
                              int grid_option, int groups, std::span<const float> bin_edges,
                              const HistogramPlotWordsRecord& words);

}  // namespace tbk
