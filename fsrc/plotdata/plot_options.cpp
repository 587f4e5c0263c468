// The plotting commands' option table (see plot_options.h).
#include "fsrc/plotdata/plot_options.h"

#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

PlotOptionsRecord& FillPlotOptions(FamilyOptionSlot& command) {
  return command.Fill<PlotOptionsRecord>();
}

const PlotOptionsRecord& PlotOptionsOf(const FamilyOptionSlot& command) {
  static const PlotOptionsRecord defaults;
  const PlotOptionsRecord* read = command.Find<PlotOptionsRecord>();
  return read != nullptr ? *read : defaults;
}

namespace {

PlotOptionsRecord& Fill(const ModelOptionContext& x) {
  return FillPlotOptions(*x.seg.options);
}

// PLOT;Col=c...: with a box plot, the colour letter and the label text after it.
bool WithBoxPlot(const ModelOptionContext&) {
  return ModelCommandSwitches.Word(kBoxPlotSwitch) != 0;
}
OptionOutcome ColourAndLabel(ModelOptionContext& x, const ModelOptionRow&) {
  constexpr std::string_view kColours = "RGBYOPD";
  const std::size_t k = kColours.find(x.At(6));
  PlotOptionsRecord& o = Fill(x);
  if (k != std::string_view::npos) o.colour = static_cast<int>(k) + 1;
  std::string label;
  for (int p = x.Pos(7); p < x.seg.end && static_cast<int>(label.size()) < kPlotBoxLabelLength; ++p)
    label += CommandBuffer[p];
  label.resize(kPlotBoxLabelLength, ' ');
  o.box_label = label;
  return OptionOutcome::kDone;
}

// PLOT;Pos: needles, unless the key reads ;PosI...; the shared ;Pos then accepts the segment.
OptionOutcome Needles(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(3) != 'I') Fill(x).needle = 1;
  return OptionOutcome::kShared;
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
  ModelCommandSwitchesRecord::rp_on() = 1;
  return OptionOutcome::kDone;
}
OptionOutcome StackWord(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().hev = 1;
  return OptionOutcome::kDone;
}

// ;Grid: the grid on PLOT and MPLOT; on HISTOGRAM the word the scan keeps for it.
OptionOutcome Grid(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.model == kModelHistogram)
    ModelVariableList.periods_word = 1;
  else
    Fill(x).grid = 1;
  return OptionOutcome::kDone;
}

// HISTOGRAM;Output: the list switch, then the shared reading of ;Output.
OptionOutcome HistogramOutput(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kListSwitch) = 1;
  return OptionOutcome::kShared;
}

// HISTOGRAM;Width= and ;Bins=: the positions of their values.
OptionOutcome WidthPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).width_position = x.Pos(6);
  return OptionOutcome::kDone;
}
OptionOutcome BinsPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).bins_position = x.Pos(4);
  return OptionOutcome::kDone;
}

// FPLOT;Pen=...: the span of the text.
OptionOutcome PenSpan(ModelOptionContext& x, const ModelOptionRow&) {
  PlotOptionsRecord& o = Fill(x);
  o.pen_position = x.Pos(4);
  o.pen_end = x.seg.end;
  return OptionOutcome::kDone;
}

// HISTOGRAM;Wts=matrix: a matrix that no variable's name hides holds the weights; otherwise the
// shared weights variable.
OptionOutcome WeightMatrix(ModelOptionContext& x, const ModelOptionRow&) {
  EngineName name;
  int end = 0;
  int status = 0;
  ReadNameFromCommand(x.Pos(4), name, end, status);
  if (status == 0 && FindVariable(name.upper()) != 0) return OptionOutcome::kShared;
  const int matrix = FindMatrix(name.upper());
  if (matrix <= 0) return OptionOutcome::kShared;
  Fill(x).weight_matrix = matrix;
  return OptionOutcome::kDone;
}

// HISTOGRAM;Limits=... (and ;Per, ;Time, ;Lags): the position of the limits' text.
OptionOutcome LimitsPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).limits_position = x.Pos(7);
  return OptionOutcome::kDone;
}

// HISTOGRAM;Int=n: the shared count of intervals, kept in the record too.
OptionOutcome Intervals(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadNumericKeyOption(x, row);
  if (read == OptionOutcome::kDone) Fill(x).intervals = x.RandomParameters().draws_or_points;
  return read;
}

// ;Pds=, ;Pts=, ;Draws= on SPLOT and FPLOT: the count of points (error 99 when unreadable or
// negative); FPLOT keeps it in the periods word too.
OptionOutcome Points(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  const int pos = x.Pos(x.slot == FindSubcommandKey("DRA") ? 6 : 4);
  if (!ReadNumericKeyValue(pos, value, n) || n < 0) return x.Fail(99);
  Fill(x).points = n;
  if (x.model == kModelFplot) ModelVariableList.periods_word = n;
  return OptionOutcome::kDone;
}

// FPLOT;Fix=... and ;Lab=...: the texts' positions.
OptionOutcome FixedText(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).fixed_position = x.Pos(4);
  return OptionOutcome::kDone;
}
OptionOutcome LabelText(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).fplot_label_position = x.Pos(7);
  return OptionOutcome::kDone;
}

// ;Plot=... and ;Var=... on FPLOT: the plotted text.
OptionOutcome PlotText(ModelOptionContext& x, const ModelOptionRow&) {
  PlotOptionsRecord& o = Fill(x);
  o.plot_text_position = x.Pos(5);
  o.plot_text_end = x.seg.end - 2;
  return OptionOutcome::kDone;
}

// PLOT;Plot=...: the span of the text, kept in the periods and extra count words.
OptionOutcome PlotSpan(ModelOptionContext& x, const ModelOptionRow&) {
  ModelVariableList.periods_word = x.Pos(5);
  ModelVariableList.extra_count = x.seg.end - 1;
  return OptionOutcome::kDone;
}

// ;Lab=... on PLOT and HISTOGRAM (where the text starts, row.value letters on), and
// HISTOGRAM;Cho=....
OptionOutcome LabelPosition(ModelOptionContext& x, const ModelOptionRow& row) {
  Fill(x).label_position = x.Pos(row.value);
  return OptionOutcome::kDone;
}
OptionOutcome ChoicesPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).choices_position = x.Pos(9);
  return OptionOutcome::kDone;
}

// HISTOGRAM;Normal: the normal curve (2 with ;Normal(R...)); the shared ;Normal goes on.
OptionOutcome NormalCurve(ModelOptionContext& x, const ModelOptionRow&) {
  ModelVariableList.extra_count = (x.At(6) == '(' && x.At(7) == 'R') ? 2 : 1;
  return OptionOutcome::kShared;
}

// ;Endpoints=lo,hi on PLOT and MPLOT: the axis limits.
OptionOutcome AxisLimits(ModelOptionContext& x, const ModelOptionRow&) {
  PlotOptionsRecord& o = Fill(x);
  o.endpoints = ReadAxisLimitPair(x.seg, o.end_low, o.end_high) ? 1 : 0;
  return OptionOutcome::kDone;
}

// ;Regression on PLOT and MPLOT: the fitted line; ;Spikes= and ;Bars= go to the shared lists
// the box plots read too.
OptionOutcome PlotForms(ModelOptionContext& x, const ModelOptionRow& row) {
  if (x.slot != FindSubcommandKey("REG")) return ReadPlotFormsOption(x, row);
  Fill(x).regression = 1;
  return OptionOutcome::kDone;
}

// PPLOT runs as PLOT, marked as the probability plot; CPLOT as FPLOT with the contour's switch,
// which the user-function family's driver reads.
void ProbabilityPlotAlias(ModelCommandRecord& command) {
  command.family_options.Fill<PlotOptionsRecord>().probability_plot = 1;
}
void ContourAlias(ModelCommandRecord&) {
  ModelCommandSwitches.Word(kContourSwitch) = 1;
}

}  // namespace

const ModelOptionTable& PlotOptionTable() {
  static const ModelOptionTable table = [] {
    constexpr OptionStage kLiteral = OptionStage::kLiteral;
    const std::vector<int> plot = {kModelPlot};
    const std::vector<int> histogram = {kModelHistogram};
    const std::vector<int> fplot = {kModelFplot};
    const std::vector<int> plots = {kModelPlot, kModelMplot};
    const std::vector<int> points = {kModelSplot, kModelFplot};
    ModelOptionTable t;
    t.fresh_type_models = {kModelFplot};
    t.no_group_models = {kModelPlot, kModelHistogram, kModelFplot};
    t.missing_values_models = {kModelFplot};
    // MPLOT's lists name matrices; HISTOGRAM's ;Rhs= may.
    t.matrix_lhs_models = {kModelMplot};
    t.matrix_first_rhs_models = {kModelHistogram, kModelMplot};
    t.matrix_rhs_models = {kModelMplot};
    t.no_required_lists_models = {kModelFplot};
    t.no_lhs_models = {kModelPlot, kModelHistogram, kModelSplot};
    t.listing_models = {kModelPlot};
    t.negative_weight_models = {kModelHistogram};
    t.keeps_product_terms_models = {kModelHistogram, kModelMplot, kModelFplot, kModelSplot};
    t.aliases = {
        {.model = kModelProbabilityPlot, .becomes = kModelPlot, .set = &ProbabilityPlotAlias},
        {.model = kModelContourPlot, .becomes = kModelFplot, .set = &ContourAlias},
    };
    t.rows = {
        // ;Pro is a switch of HISTOGRAM, not the name of kept probabilities.
        {.key = "PRO",
         .stage = kLiteral,
         .models = histogram,
         .read = &SetRecordField<&PlotOptionsRecord::proportions>},
        {.key = "ROS",
         .stage = kLiteral,
         .models = histogram,
         .read = &SetRecordField<&PlotOptionsRecord::roster>},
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
         .read = &SetRecordField<&PlotOptionsRecord::colour>},
        {.key = "CON", .stage = kLiteral, .models = histogram, .read = &IntervalsWord},
        {.key = "BOX", .stage = kLiteral, .models = histogram, .read = &BoxWord},
        {.key = "STA", .stage = kLiteral, .models = histogram, .read = &StackWord},
        // ;Roster on PLOT is read as ;List, ;Pen as ;Plot.
        {.key = "ROS", .stage = kLiteral, .models = plot, .slot = FindSubcommandKey("LIS")},
        {.key = "PEN", .stage = kLiteral, .models = plot, .slot = FindSubcommandKey("PLO")},
        // (MPLOT takes ;Bubble and ends without a plot.)
        {.key = "BUB",
         .stage = kLiteral,
         .models = {kModelPlot, kModelMplot},
         .read = &SetRecordField<&PlotOptionsRecord::bubble>},
        {.key = "COL",
         .stage = kLiteral,
         .models = plot,
         .read = &ColourAndLabel,
         .applies = &WithBoxPlot},
        {.key = "SYM",
         .stage = kLiteral,
         .models = plots,
         .read = &SetRecordField<&PlotOptionsRecord::symbols>},
        // ;Centipede: the shared key sets a form word every model may read; the plots keep it.
        {.key = "CEN",
         .stage = kLiteral,
         .models = plots,
         .read = &SetRecordField<&PlotOptionsRecord::centipede>,
         .shares_key = true},
        {.key = "POS", .stage = kLiteral, .models = plot, .read = &Needles, .shares_key = true},
        {.key = "NOS",
         .stage = kLiteral,
         .models = plot,
         .read = &SetRecordField<&PlotOptionsRecord::no_sort>},
        {.key = "LIN",
         .stage = kLiteral,
         .models = plot,
         .read = &SetRecordField<&PlotOptionsRecord::lines>},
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
        {.key = "NOR",
         .stage = kLiteral,
         .models = histogram,
         .read = &NormalCurve,
         .shares_key = true},
        {.key = "WTS", .models = histogram, .read = &WeightMatrix},
        {.key = "LIM", .models = histogram, .read = &LimitsPosition},
        {.key = "PER", .models = histogram, .read = &LimitsPosition},
        {.key = "TIM", .models = histogram, .read = &LimitsPosition},
        {.key = "DAT", .models = histogram, .read = &LimitsPosition},
        {.key = "INT", .models = histogram, .read = &Intervals},
        {.key = "LAB", .models = histogram, .read = &LabelPosition, .value = 8},
        {.key = "CHO", .models = histogram, .read = &ChoicesPosition},
        {.key = "PDS", .models = points, .read = &Points},
        {.key = "PTS", .models = points, .read = &Points},
        {.key = "DRA", .models = points, .read = &Points},
        {.key = "DSP", .models = fplot, .read = &ReadPeriodsValueOption},
        {.key = "TAS", .models = fplot, .read = &ReadPeriodsValueOption},
        {.key = "FIX", .models = fplot, .read = &FixedText},
        {.key = "LAB", .models = fplot, .read = &LabelText},
        {.key = "PLO", .models = fplot, .read = &PlotText},
        {.key = "VAR", .models = fplot, .read = &PlotText},
        {.key = "PLO", .models = plot, .read = &PlotSpan},
        {.key = "LAB", .models = plot, .read = &LabelPosition, .value = 6},
        {.key = "END", .models = plots, .read = &AxisLimits},
        {.key = "REG", .models = plots, .read = &PlotForms},
        {.key = "SPI", .models = plots, .read = &PlotForms},
        {.key = "NES", .models = plots, .read = &PlotForms},
        {.key = "BAR", .models = plots, .read = &PlotForms},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
