// The descriptive commands' option table (see descriptive_options.h).
#include "fsrc/descriptive/descriptive_options.h"

#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

DescriptiveOptionsRecord& FillDescriptiveOptions(FamilyOptionSlot& command) {
  return command.Fill<DescriptiveOptionsRecord>();
}

const DescriptiveOptionsRecord& DescriptiveOptionsOf(const FamilyOptionSlot& command) {
  static const DescriptiveOptionsRecord defaults;
  const DescriptiveOptionsRecord* read = command.Find<DescriptiveOptionsRecord>();
  return read != nullptr ? *read : defaults;
}

namespace {

DescriptiveOptionsRecord& Fill(const ModelOptionContext& x) {
  return FillDescriptiveOptions(*x.seg.options);
}

// ;Cor and ;Cov on DSTAT ask for the correlation (2) or covariance (1) matrix: the shared
// output request's level.
OptionOutcome OutputLevel(ModelOptionContext&, const ModelOptionRow& row) {
  ModelCommandSwitchesRecord::output_level() = row.value;
  return OptionOutcome::kDone;
}

// ;SEM, or ;SEM(T...).
OptionOutcome StandardErrorOfMean(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).sem = (x.At(3) == '(' && x.At(4) == 'T') ? 2 : 1;
  return OptionOutcome::kDone;
}

// ;ConF...: the key's fourth letter is F (;Con alone is not DSTAT's).
bool FourthIsF(const ModelOptionContext& x) {
  return x.At(3) == 'F';
}

// CROSSTAB takes the position after the key's seventh letter of ;Output= (and of ;Het, ;Smooth
// and ;Hazard, which share its reading) as the start of its output request; ;Hazard first sets
// the shared form word every model's ;Hazard sets.
OptionOutcome CrosstabOutputPosition(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.slot == FindSubcommandKey("HAZ")) ModelCommandSwitches.form(5) = -1;
  ModelCommandSwitchesRecord::cros_output_position() = x.Pos(7);
  return OptionOutcome::kDone;
}

// CROSSTAB;Store=...: the position of the name after the key's sixth letter.
OptionOutcome CrosstabStorePosition(ModelOptionContext& x, const ModelOptionRow&) {
  ModelVariableList.group_word = x.Pos(6);
  return OptionOutcome::kDone;
}

// ;Quantile=... on QREG and QCREG is read as ;QNT=..., five letters on.
OptionOutcome QuantileAsQnt(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 5;
  return OptionOutcome::kDone;
}

// ;Fix=... and ;Lab=... on CROSSTAB and FREQ (;Lab= on DSTAT and MEANS too): where the texts
// start, and where the labels end.
OptionOutcome FixedText(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).fixed_position = x.Pos(4);
  return OptionOutcome::kDone;
}
OptionOutcome LabelText(ModelOptionContext& x, const ModelOptionRow&) {
  DescriptiveOptionsRecord& o = Fill(x);
  o.label_position = x.Pos(7);
  if (x.model != kModelDescriptiveStatistics) o.label_end = x.seg.end;
  return OptionOutcome::kDone;
}

// DSTAT;Normal: the normal distribution's intervals; the shared ;Normal goes on.
OptionOutcome NormalIntervals(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::rp_on() = 1;
  return OptionOutcome::kShared;
}

// DSTAT;AR1 (and ;AC1, the same request): the autocorrelations; ;AR1 goes on to the shared
// switch, ;AC1 sets that switch here.
OptionOutcome Autocorrelations(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).autocorrelations = 1;
  if (x.At(1) == 'R') return OptionOutcome::kShared;
  ModelCommandSwitches.Word(kAr1Switch) = 1;
  return OptionOutcome::kDone;
}

// CORR, QUAN and BOXP run as DSTAT: the correlation matrix's level (the shared output level,
// which ;Output= sets too) and the verb; the quantiles' verb and form; the box plots, with the
// DSTAT switch the panel regression reads and the box plot's switch the shared plot keys read.
void CorrelationAlias(ModelCommandRecord& command) {
  ModelCommandSwitchesRecord::output_level() = 2;
  command.family_options.Fill<DescriptiveOptionsRecord>().correlation_verb = 1;
}
void QuantileAlias(ModelCommandRecord& command) {
  DescriptiveOptionsRecord& o = command.family_options.Fill<DescriptiveOptionsRecord>();
  o.quantile_verb = 1;
  o.quantile_form = 1;
}
void BoxPlotAlias(ModelCommandRecord& command) {
  ModelCommandSwitches.Word(kDstatSwitch) = 2;
  command.family_options.Fill<DescriptiveOptionsRecord>().box_plots = 1;
  ModelCommandSwitches.Word(kBoxPlotSwitch) = 1;
}

// DSTAT;Rhs=list;Panel describes the list as the LHS of a regression on ONE: ;Rhs= becomes
// ;Lhs=, ;RHS=ONE is added and the model is REGRESS (not for the aliases of DSTAT).
void DescribeAsPanelRegression(bool aliased) {
  if (CurrentModelCode != kModelDescriptiveStatistics) return;
  int pos = 0;
  int end = 0;
  FindSubcommand("PANE", pos, end);
  int rhs = 0;
  int rhs_end = 0;
  FindSubcommand("RHS", rhs, rhs_end);
  if (pos == 0 || rhs == 0 || aliased) return;
  CommandBuffer[rhs] = 'L';
  const int dollar = CommandBuffer.EndPosition();
  std::string text(CommandBuffer.View(1, dollar - 1));
  CommandBuffer.Assign(text + ";RHS=ONE$");
  CurrentModelCode = kModelLinearRegression;
}

// DSTAT (and its panel form) runs with the DSTAT switch, 1 unless its alias set it.
void MarkDescriptive(int model) {
  if (model != kModelDescriptiveStatistics) return;
  if (ModelCommandSwitches.Word(kDstatSwitch) == 0) ModelCommandSwitches.Word(kDstatSwitch) = 1;
}

}  // namespace

const ModelOptionTable& DescriptiveOptionTable() {
  static const ModelOptionTable table = [] {
    constexpr OptionStage kLiteral = OptionStage::kLiteral;
    // BOXP runs as DSTAT; its number is listed for a command read before the recode.
    const std::vector<int> dstat = {kModelDescriptiveStatistics, kModelBoxPlot};
    const std::vector<int> quantile = {kModelQuantileRegression, kModelQcre};
    const std::vector<int> crosstab_freq = {kModelCrosstab, kModelFrequencies};
    ModelOptionTable t;
    t.fresh_type_models = {kModelDescriptiveStatistics, kModelCrosstab, kModelMeans};
    t.no_replication_models = {kModelQcre};
    // CROSSTAB's ;Lhs= may name matrices; DSTAT's ;Rhs= may too, and is a long list.
    t.matrix_first_lhs_models = {kModelCrosstab};
    t.matrix_first_rhs_models = {kModelDescriptiveStatistics};
    t.long_rhs_models = {kModelDescriptiveStatistics};
    t.missing_values_models = {kModelDescriptiveStatistics, kModelMeans, kModelFrequencies,
                               kModelCrosstab};
    t.no_rhs_models = {kModelCrosstab};
    t.no_lhs_models = {kModelDescriptiveStatistics, kModelFrequencies, kModelMeans};
    // DSTAT and MEANS describe the lists as the scan staged them; DSTAT takes negative weights
    // and deletes nothing under SKIP (it counts the missing values apart).
    t.unpacked_list_models = {kModelDescriptiveStatistics, kModelMeans};
    t.no_deletion_models = {kModelDescriptiveStatistics};
    t.negative_weight_models = {kModelDescriptiveStatistics};
    t.keeps_product_terms_models = {kModelDescriptiveStatistics, kModelCrosstab};
    t.after_aliases = &DescribeAsPanelRegression;
    t.after_resets = &MarkDescriptive;
    t.aliases = {
        {.model = kModelCorrelation,
         .becomes = kModelDescriptiveStatistics,
         .set = &CorrelationAlias},
        {.model = kModelQuantiles, .becomes = kModelDescriptiveStatistics, .set = &QuantileAlias},
        {.model = kModelBoxPlot, .becomes = kModelDescriptiveStatistics, .set = &BoxPlotAlias},
    };
    t.rows = {
        {.key = "BOX",
         .stage = kLiteral,
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::box_plots>},
        {.key = "NOO",
         .stage = kLiteral,
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::no_output>},
        {.key = "COR", .stage = kLiteral, .models = dstat, .read = &OutputLevel, .value = 2},
        {.key = "COV", .stage = kLiteral, .models = dstat, .read = &OutputLevel, .value = 1},
        {.key = "SEM",
         .stage = kLiteral,
         .models = {kModelDescriptiveStatistics},
         .read = &StandardErrorOfMean},
        {.key = "CON",
         .stage = kLiteral,
         .models = {kModelDescriptiveStatistics},
         .read = &SetRecordField<&DescriptiveOptionsRecord::confidence>,
         .applies = &FourthIsF},
        {.key = "VAL",
         .stage = kLiteral,
         .models = {kModelDescriptiveStatistics},
         .read = &SetRecordField<&DescriptiveOptionsRecord::values>},
        {.key = "EXA",
         .stage = kLiteral,
         .models = {kModelCrosstab},
         .read = &SetRecordField<&DescriptiveOptionsRecord::exact_tests>},
        {.key = "OUT", .models = {kModelCrosstab}, .read = &CrosstabOutputPosition},
        {.key = "HET", .models = {kModelCrosstab}, .read = &CrosstabOutputPosition},
        {.key = "SMO", .models = {kModelCrosstab}, .read = &CrosstabOutputPosition},
        {.key = "HAZ", .models = {kModelCrosstab}, .read = &CrosstabOutputPosition},
        {.key = "STO", .models = {kModelCrosstab}, .read = &CrosstabStorePosition},
        {.key = "QUA",
         .stage = kLiteral,
         .models = quantile,
         .read = &QuantileAsQnt,
         .slot = FindSubcommandKey("QNT")},
        {.key = "NOR",
         .stage = kLiteral,
         .models = dstat,
         .read = &NormalIntervals,
         .shares_key = true},
        {.key = "AR1",
         .stage = kLiteral,
         .models = dstat,
         .read = &Autocorrelations,
         .shares_key = true},
        {.key = "AC1", .stage = kLiteral, .models = dstat, .read = &Autocorrelations},
        // The quantile regressions' numbers: ties, bootstraps, end points, the quantiles.
        {.key = "TIE", .models = quantile, .read = &ReadTiesOption},
        {.key = "NBT", .models = quantile, .read = &ReadTiesOption},
        {.key = "END", .models = quantile, .read = &ReadTiesOption},
        {.key = "QNT", .models = quantile, .read = &ReadQuantilesOption},
        {.key = "FIX", .models = crosstab_freq, .read = &FixedText},
        {.key = "LAB", .models = crosstab_freq, .read = &LabelText},
        {.key = "LAB", .models = {kModelDescriptiveStatistics, kModelMeans}, .read = &LabelText},
        {.key = "AR1",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::autocorrelations>},
        {.key = "FIX", .models = dstat, .read = &SetRecordField<&DescriptiveOptionsRecord::fixed>},
        {.key = "NOC",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::no_constant>},
        {.key = "PLO", .models = dstat, .read = &SetRecordField<&DescriptiveOptionsRecord::plot>},
        {.key = "CHO", .models = dstat, .read = &AcceptOption},
        {.key = "LOA", .models = dstat, .read = &AcceptOption},
        {.key = "TRU",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::quantile_form>},
        {.key = "QUA",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::quantile_form>},
        {.key = "TOB",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::quantile_form>},
        {.key = "CON",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::quantile_form>},
        {.key = "SEQ",
         .models = dstat,
         .read = &SetRecordField<&DescriptiveOptionsRecord::quantile_form>},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
