// The plotting commands' option table (see plot_options.h).
#include "fsrc/plotdata/plot_options.h"

#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

PlotOptionsRecord PlotOptions;

void ResetPlotOptions() {
  PlotOptions = PlotOptionsRecord{};
}

namespace {

// PLOT;Col=c...: with a box plot, the colour letter and the label text after it.
bool WithBoxPlot(const ModelOptionContext&) {
  return ModelCommandSwitches.Word(kBoxPlotSwitch) != 0;
}
OptionOutcome ColourAndLabel(ModelOptionContext& x, const ModelOptionRow&) {
  constexpr std::string_view kColours = "RGBYOPD";
  const std::size_t k = kColours.find(x.At(6));
  if (k != std::string_view::npos) PlotOptions.colour = static_cast<int>(k) + 1;
  std::string label;
  for (int p = x.Pos(7); p < x.seg.end && static_cast<int>(label.size()) < kPlotBoxLabelLength; ++p)
    label += CommandBuffer[p];
  label.resize(kPlotBoxLabelLength, ' ');
  PlotOptions.box_label = label;
  return OptionOutcome::kDone;
}

// ;Sym on PLOT and MPLOT: the symbols' form word.
OptionOutcome Symbols(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(3) = 1;
  return OptionOutcome::kDone;
}

// PLOT;Pos: needles, unless the key reads ;PosI...; the shared ;Pos then accepts the segment.
OptionOutcome Needles(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(3) != 'I') PlotOptions.needle = 1;
  return OptionOutcome::kShared;
}

// PLOT;Nosort: the word ;Keep= also sets, which the plot reads as "keep the data order".
OptionOutcome NoSort(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kRosSwitch) = 1;
  return OptionOutcome::kDone;
}

// ;Count=... on HISTOGRAM is read as ;Wts=..., two letters on.
OptionOutcome CountAsWeights(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 2;
  return OptionOutcome::kDone;
}

// HISTOGRAM's ;Kernel, ;Box, ;Con and ;Stack keep the words the pre-scan has always set for
// them (the probability name, the group word, the random-parameters switch and the variance
// switch): the scan's closing steps read those words for every model.
OptionOutcome KernelWord(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.prob() = 1;
  return OptionOutcome::kDone;
}
OptionOutcome BoxWord(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.group_word = 1;
  return OptionOutcome::kDone;
}
OptionOutcome IntervalsWord(ModelOptionContext&, const ModelOptionRow&) {
  RandomParametersSetup.rp_on = 1;
  return OptionOutcome::kDone;
}
OptionOutcome StackWord(ModelOptionContext&, const ModelOptionRow&) {
  ChoiceModelSwitches.hev = 1;
  return OptionOutcome::kDone;
}

// ;Grid: the grid's form word on PLOT and MPLOT; on HISTOGRAM the word the scan keeps for it.
OptionOutcome Grid(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.model == kModelHistogram)
    ModelVariableList.periods_word = 1;
  else
    ModelCommandSwitches.form(1) = 1;
  return OptionOutcome::kDone;
}

// HISTOGRAM;Output: the list switch, then the shared reading of ;Output.
OptionOutcome HistogramOutput(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kListSwitch) = 1;
  return OptionOutcome::kShared;
}

// HISTOGRAM;Width= and ;Bins=: the positions of their values in the form words.
OptionOutcome WidthPosition(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.form(4) = x.Pos(6);
  return OptionOutcome::kDone;
}
OptionOutcome BinsPosition(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.form(3) = x.Pos(4);
  return OptionOutcome::kDone;
}

// FPLOT;Pen=...: the span of the text.
OptionOutcome PenSpan(ModelOptionContext& x, const ModelOptionRow&) {
  PlotOptions.pen_position = x.Pos(4);
  PlotOptions.pen_end = x.seg.end;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& PlotOptionTable() {
  static const ModelOptionTable table = [] {
    constexpr OptionStage kLiteral = OptionStage::kLiteral;
    const std::vector<int> plot = {kModelPlot};
    const std::vector<int> histogram = {kModelHistogram};
    ModelOptionTable t;
    t.reset = &ResetPlotOptions;
    t.rows = {
        // ;Pro is a switch of HISTOGRAM, not the name of kept probabilities.
        {.key = "PRO",
         .stage = kLiteral,
         .models = histogram,
         .field = &PlotOptions.proportions,
         .read = &SetOptionField},
        {.key = "ROS",
         .stage = kLiteral,
         .models = histogram,
         .field = &PlotOptions.roster,
         .read = &SetOptionField},
        {.key = "COU",
         .stage = kLiteral,
         .models = histogram,
         .read = &CountAsWeights,
         .slot = FindSubcommandKey("WTS")},
        {.key = "MUL", .stage = kLiteral, .models = histogram, .read = &AcceptOption},
        {.key = "VER", .stage = kLiteral, .models = histogram, .read = &AcceptOption},
        {.key = "KER", .stage = kLiteral, .models = histogram, .read = &KernelWord},
        {.key = "COL",
         .stage = kLiteral,
         .models = histogram,
         .field = &PlotOptions.colour,
         .read = &SetOptionField},
        {.key = "CON", .stage = kLiteral, .models = histogram, .read = &IntervalsWord},
        {.key = "BOX", .stage = kLiteral, .models = histogram, .read = &BoxWord},
        {.key = "STA", .stage = kLiteral, .models = histogram, .read = &StackWord},
        // ;Roster on PLOT is read as ;List, ;Pen as ;Plot.
        {.key = "ROS", .stage = kLiteral, .models = plot, .slot = FindSubcommandKey("LIS")},
        {.key = "PEN", .stage = kLiteral, .models = plot, .slot = FindSubcommandKey("PLO")},
        {.key = "BUB",
         .stage = kLiteral,
         .models = plot,
         .field = &PlotOptions.bubble,
         .read = &SetOptionField},
        {.key = "COL",
         .stage = kLiteral,
         .models = plot,
         .read = &ColourAndLabel,
         .applies = &WithBoxPlot},
        {.key = "SYM", .stage = kLiteral, .models = {kModelPlot, kModelMplot}, .read = &Symbols},
        {.key = "POS", .stage = kLiteral, .models = plot, .read = &Needles, .shares_key = true},
        {.key = "NOS", .stage = kLiteral, .models = plot, .read = &NoSort},
        {.key = "LIN",
         .stage = kLiteral,
         .models = plot,
         .field = &PlotOptions.lines,
         .read = &SetOptionField},
        {.key = "PEN", .stage = kLiteral, .models = {kModelFplot}, .read = &PenSpan},
        {.key = "GRI", .models = {kModelPlot, kModelMplot, kModelHistogram}, .read = &Grid},
        {.key = "OUT", .models = histogram, .read = &HistogramOutput},
        {.key = "WID", .models = histogram, .read = &WidthPosition},
        {.key = "BIN", .models = histogram, .read = &BinsPosition},
        // ;Store on FPLOT: the plotted values are kept.
        {.key = "STO",
         .models = {kModelFplot},
         .field = &ModelVariableList.group_word,
         .read = &SetOptionField},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
