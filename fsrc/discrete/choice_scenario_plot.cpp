// The [PLOT] scenario's output (see choice_scenario.h): the table of the simulated shares at
// each plot value and one line plot of the shares against the plot values.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/output.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Prints the shares of a plot sweep as a table and then sends them as one line plot, both from the
// same arrays: values[s] is the swept value and shares[s][a] the share of alternative a, counted
// from 1. Control runs straight through: table, copy into float columns, scales of the two axes,
// legend and titles, request. Nothing is kept between calls. This constant sets how many
// alternatives stand on a line; header and rows use it alike, so they fold at the same places.
constexpr int kPerLine = 5;

std::string AlternativeName(const ChoiceSetTablesRecord& t, int a) {
  return std::string(t.name[At(a)].padded()).substr(0, 8);
}

void PrintPlotTable(const ChoiceSetTablesRecord& t, const std::vector<double>& values,
                    const std::vector<std::vector<double>>& shares) {
  const int nalt = t.nalt;
  // The rule is as long as the widest line: 7 alternatives fold after 5 and give 11 + 50 = 61,
  // while 3 give 11 + 30 = 41.
  const int width = 11 + 10 * std::min(nalt, kPerLine);
  for (int from = 1; from <= nalt; from += kPerLine) {
    std::string header(11, ' ');
    for (int a = from; a < from + kPerLine && a <= nalt; ++a)
      header += AlternativeName(t, a) + (a + 1 < from + kPerLine && a < nalt ? "  " : "");
    WriteOutputLine(header);
  }
  const std::string rule(Z(width), '-');
  WriteOutputLine(rule);
  for (std::size_t s = 0; s < values.size(); ++s)
    for (int from = 1; from <= nalt; from += kPerLine) {
      // The plot value takes 9 + 4 = 13 characters, and a continuation line starts with 13 blanks,
      // so that its shares stand under those of the first line.
      std::string line =
          from == 1 ? recio::FormatLine("(F9.4)", {values[s]}) + "    " : std::string(13, ' ');
      for (int a = from; a < from + kPerLine && a <= nalt; ++a)
        line += recio::FormatLine("(F6.4)", {shares[s][Z(a)]}) + "    ";
      WriteOutputLine(line);
    }
  WriteOutputLine(rule);
}

// The share axis: 0 to 1, to 0.5 or to 0.4 by the largest share, in five intervals.
float ShareAxis(const std::vector<std::vector<double>>& shares, std::vector<std::string>& labels) {
  // Slot 0 of a step is not an alternative and is left out of the maximum. The comparisons below
  // are strict: a top share of exactly 0.5 still gets the 0.5 axis, 0.45 gets it too, and exactly
  // 0.4 gets the 0.4 axis.
  double top = 0.0;
  for (const auto& step : shares)
    for (std::size_t a = 1; a < step.size(); ++a) top = std::max(top, step[a]);
  if (top > 0.5) {
    labels = {"0", ".2", ".4", ".6", ".8", "1"};
    return 1.0F;
  }
  if (top > 0.4) {
    labels = {"0", ".1", ".2", ".3", ".4", ".5"};
    return 0.5F;
  }
  labels = {"0", ".08", ".16", ".24", ".32", ".40"};
  return 0.4F;
}

}  // namespace

// Needs at least one value, since the first and last are read without a test, and for each value a
// share vector with entries up to NALT.
void PlotSimulatedChoiceProbabilities(const ChoiceSetTablesRecord& t,
                                      const std::vector<double>& values,
                                      const std::vector<std::vector<double>>& shares, int attribute,
                                      const PlotRequestBlockRecord& texts) {
  PrintPlotTable(t, values, shares);
  const int nalt = t.nalt, n = static_cast<int>(values.size());
  // The X column, then one column of shares per alternative.
  std::vector<float> data(Z(n) * Z(nalt + 1), 0.0F);
  // Column a starts at a * n: with n = 4 values, the share of alternative 2 at step 1 goes to 2 *
  // 4 + 1 = 9. Column 0 holds the X values.
  for (int s = 0; s < n; ++s) {
    data[Z(s)] = static_cast<float>(values[Z(s)]);
    for (int a = 1; a <= nalt; ++a)
      data[Z(a) * Z(n) + Z(s)] = static_cast<float>(shares[Z(s)][Z(a)]);
  }
  // The first and last values serve as the X limits because the plot values are in ascending
  // order. The last two entries are the share axis, which starts at 0 and gets its top from
  // ShareAxis.
  std::array<float, 4> range{static_cast<float>(values.front()), static_cast<float>(values.back()),
                             0.0F, 0.0F};
  int widened = 0, x_intervals = 5, x_minor = 0;
  std::vector<std::string> x_labels, y_labels;
  std::string x_scale;
  ComputeAxisScale(std::span<const float>(data).first(Z(n)), widened, range[0], range[1],
                   x_intervals, x_minor, x_labels, x_scale);
  range[3] = ShareAxis(shares, y_labels);
  // Right-justifies the labels in 8 characters; the subtraction is unsigned, so a label must not
  // be longer than 8.
  for (std::string& label : y_labels) label = std::string(8 - label.size(), ' ') + label;
  const std::vector<int> control = {x_intervals, 5, 2, 2, nalt, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::string> legend;
  for (int a = 1; a <= nalt; ++a) legend.push_back(AlternativeName(t, a));
  // The title is the command's ;Title= when it gave one, else this plot's own.
  PlotRequestBlockRecord b = texts;
  // The default title goes into the copy b, which leaves the caller's texts as they were; its
  // presence mark is set along with it.
  if (b.title_flag() == 0) {
    b.text[kPlotTitle] = PlotField("Choice Probabilities Simulated Over Scenario", kPlotTextLength);
    b.present[kPlotTitle] = 1;
  }
  const std::string y_title =
      b.vaxis_flag() != 0 ? b.text[kPlotVerticalAxis] : std::string("Choice Probabilities");
  EngineName name;
  GetVariableName(attribute, name);
  SendPlotRequest(b, n, data, range, control, PlotField(std::string(name.padded())), x_scale,
                  PlotFields(x_labels), PlotField(""), PlotField(""), PlotFields(y_labels), 1,
                  PlotField(b.text[kPlotTitle], kPlotTextLength), b.subtitle_flag(),
                  PlotField(b.text[kPlotSubtitle], kPlotTextLength), PlotFields(legend),
                  PlotField(y_title, kPlotTextLength), 1);
}

}  // namespace tbk
