// One plot as it leaves the engine: the request record that a sender fills on the engine's
// thread and hands over through the engine bridge (HandOverPlot), whose receiver owns it from
// then on. The record is complete: besides the values, axes and texts of the picture it
// carries a copy of every engine plot setting the drawing reads (pens, line and legend
// options, free text lines, the footer note, reference values, the list-plot texts, bubble
// sizes and labels), so that the window that shows it never reads the engine again and a
// plot drawn again later looks as it did when it was made.
// Filled by the senders of the estimation floor (fsrc/estimation/results/plot_senders.h).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tbk {

// The kinds of plot.
inline constexpr int kHistogramPlotKind = 1;
inline constexpr int kXyPlotKind = 2;
inline constexpr int kMatrixPlotKind = 3;

inline constexpr int kPlotSeriesCodeSlots = 100;
inline constexpr int kPlotExtraSlots = 7;
inline constexpr int kPlotCurvePoints = 201;
inline constexpr int kPlotPens = 6;
inline constexpr int kPlotBubbleSlots = 200;
inline constexpr int kPlotBoxColourSlots = 42;
inline constexpr int kPlotLegendKeySlots = 7;
inline constexpr int kPlotHistogramPanels = 4;
inline constexpr int kPlotLineOptionWords = 7;
inline constexpr int kPlotTextLines = 7;

// One pen of the pen table: width 1..4, style 1 solid, 2 dash, 3 dot, colour code (0 black,
// 1 red, 2 blue, 3 brown, 4 green, 5 purple, 6 turquoise, 7 mint, 99 the components below),
// defined 1 after a successful definition.
struct PlotPen {
  int width = 1;
  int style = 1;
  int colour = 0;
  int defined = 0;
  std::array<int, 3> rgb{};
};

inline constexpr int kHistogramSets = 5;
inline constexpr int kHistogramBoxValues = 6;
inline constexpr int kHistogramYLabels = 4;

// What a histogram's drawing takes from the engine besides the request's own fields: the
// histogram flag and counter of the window title, the key names of the sets of bars, the
// name of the grouped variable, custom Y labels and the box-plot overlay (lower whisker end,
// first quartile, median, mean, third quartile, upper whisker end, as fractions of the axis).
struct HistogramSettingsCopy {
  int flag = 0;                                       // 1 for a plot sent by HISTOGRAM
  int number = 0;                                     // the histogram counter
  std::string group_variable;                         // "" when the histogram has no groups
  std::array<std::string, kHistogramSets> set_names;  // 14 characters each
  int custom_y_labels = 0;                            // 1: y_labels replace the numbers
  std::array<std::string, kHistogramYLabels> y_labels;
  int box = 0;  // 1 draws the overlay
  std::array<float, kHistogramBoxValues> box_values{};
};

// The engine's plot settings as they stood when the plot was sent (the window's snapshot).
// Texts are trimmed of trailing blanks.
struct PlotSettingsCopy {
  int model_plot_word = 0;
  int kernel = 0;         // the kernel-density flag
  int kernel_number = 0;  // the kernel plot's number (title "Kernel Density Estimate %d")
  int no_x_caption = 0;   // 1 suppresses the X caption
  int legend_rule_e = 0;
  int no_legend_box = 0;
  int legend_rule_d = 0;
  int legend_rule_c = 0;
  int sim_or_partial = 0;
  std::array<int, kPlotBoxColourSlots> box_colour{};
  int function_plot = 0;
  int box_colour_mode = 0;  // 0 none, 1..7 one colour, -1 by position, -2 from box_colour
  int plot_sending = 0;
  int band_style = 0;
  int plot_series = 0;
  int centipede = 0;
  int row_labels = 0;  // the list plot of PLOT
  int no_legend_box2 = 0;
  int box_key_count = 0;
  std::array<std::string, kPlotHistogramPanels> panel_name;
  std::array<std::string, kPlotHistogramPanels> panel_title;
  int bubbles = 0;
  std::array<int, kPlotBubbleSlots> bubble_size{};
  std::array<std::string, kPlotBubbleSlots> bubble_label;
  std::array<int, kPlotLegendKeySlots> key_colour{};
  std::array<std::string, kPlotLegendKeySlots> box_key;
  int note_flag = 0;
  std::string note;  // the ;Footer= text shown as the note line
  // The line options: text-lines flag, legend position code, line switch, dots switch,
  // legend switch, border width, number of text lines.
  std::array<int, kPlotLineOptionWords> line_options{};
  // Line 1 the ;Legend= text, lines 2 to 7 the ;Text= lines.
  std::array<std::string, kPlotTextLines> text_options;
  // What the drawing used to read from the engine at drawing time.
  std::array<PlotPen, kPlotPens> pens;
  // The plot style words of PLOT: list-plot flag, lines switch, bars switch, centipede copy,
  // sending flag, series count copy, 45-degree switch.
  std::array<int, 7> style_words{};
  std::vector<float> reference_values;    // the reference values of a range plot
  std::vector<std::string> roster_texts;  // the texts of the last ROSTER list
  std::vector<std::string> box_names;     // the box names of the descriptive statistics
  HistogramSettingsCopy histogram;
};

// CPlotRequest: the fields in their order of storage. Lists of texts hold the items as sent
// (each trimmed of trailing blanks; the senders' rules say where leading blanks go).
struct CPlotRequest {
  std::string title;          // m_strTitle
  std::string subtitle;       // m_strSubtitle
  std::string y_title;        // m_strYTitle
  std::string caption;        // m_strCaption
  int kind = 0;               // m_nKind: 1 histogram, 2 XY plot, 3 matrix
  int series = 0;             // m_nSeries
  int layout = 0;             // m_nLayout
  int points = 0;             // m_nPoints
  int grid_option = 0;        // m_nGridOption
  int groups = 0;             // m_nGroups
  int pairing = 0;            // m_nPairing
  int subtitle_flag = 0;      // m_bSubtitle
  int title_flag = 0;         // m_bTitle
  int y_title_flag = 0;       // m_bYTitle
  int caption_flag = 0;       // m_bCaption
  std::vector<float> values;  // m_pValues
  std::array<int, kPlotSeriesCodeSlots> series_codes{};  // m_anSeriesCodes
  std::vector<std::string> legend;                       // m_astrLegend
  std::vector<std::string> text_a;                       // m_astrTextA
  std::vector<std::string> text_b;                       // m_astrTextB
  std::vector<std::string> axis_low;                     // m_astrAxisLow
  std::vector<std::string> axis_high;                    // m_astrAxisHigh
  std::vector<std::string> axis_mid;                     // m_astrAxisMid
  int extra_count = 0;                                   // m_nExtraCount
  std::array<float, kPlotExtraSlots> extra{};            // m_afExtra
  int extra_count_b = 0;                                 // m_nExtraCountB
  std::array<float, kPlotExtraSlots> extra_b{};          // m_afExtraB
  int curve = 0;                                         // m_nCurve
  std::array<float, kPlotCurvePoints> curve_x{};         // m_afCurveX
  std::array<float, kPlotCurvePoints> curve_y{};         // m_afCurveY
  int x_label_last = 0;                                  // m_nXLabelLast
  int y_label_last = 0;                                  // m_nYLabelLast
  int x_minor_ticks = 0;                                 // m_nXMinorTicks
  int y_minor_ticks = 0;                                 // m_nYMinorTicks
  float x_min = 0.0F;                                    // m_fXMin
  float y_min = 0.0F;                                    // m_fYMin
  float x_max = 0.0F;                                    // m_fXMax
  float y_max = 0.0F;                                    // m_fYMax
  std::string x_name;                                    // m_strXName
  std::string keyword;                                   // m_strKeyword
  std::string x_caption;                                 // m_strXCaption
  std::string y_name;                                    // m_strYName
  std::vector<std::string> x_labels;                     // m_astrXLabels
  std::vector<std::string> y_labels;                     // m_astrYLabels
  PlotSettingsCopy settings;  // the engine's plot settings at the time of sending
};

}  // namespace tbk
