// The descriptive commands' option table (see descriptive_options.h).
#include "fsrc/descriptive/descriptive_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk {

DescriptiveOptionsRecord DescriptiveOptions;

void ResetDescriptiveOptions() {
  DescriptiveOptions = DescriptiveOptionsRecord{};
}

namespace {

// ;Box on DSTAT: the box-plot form (as BOXP gives it).
OptionOutcome BoxPlotForm(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(2) = 2;
  return OptionOutcome::kDone;
}

// ;Cor and ;Cov on DSTAT ask for the correlation (2) or covariance (1) matrix: the shared
// output request's level.
OptionOutcome OutputLevel(ModelOptionContext&, const ModelOptionRow& row) {
  ModelCommandSwitchesRecord::output_level() = row.value;
  return OptionOutcome::kDone;
}

// ;SEM, or ;SEM(T...).
OptionOutcome StandardErrorOfMean(ModelOptionContext& x, const ModelOptionRow&) {
  DescriptiveOptions.sem = (x.At(3) == '(' && x.At(4) == 'T') ? 2 : 1;
  return OptionOutcome::kDone;
}

// ;ConF...: the key's fourth letter is F (;Con alone is not DSTAT's).
bool FourthIsF(const ModelOptionContext& x) {
  return x.At(3) == 'F';
}

// ;Exact on CROSSTAB: the exact tests' form.
OptionOutcome ExactTests(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(5) = 1;
  return OptionOutcome::kDone;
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

}  // namespace

const ModelOptionTable& DescriptiveOptionTable() {
  static const ModelOptionTable table = [] {
    constexpr OptionStage kLiteral = OptionStage::kLiteral;
    // BOXP runs as DSTAT; its number is listed for a command read before the recode.
    const std::vector<int> dstat = {kModelDescriptiveStatistics, kModelBoxPlot};
    const std::vector<int> quantile = {kModelQuantileRegression, kModelQcre};
    ModelOptionTable t;
    t.reset = &ResetDescriptiveOptions;
    t.rows = {
        {.key = "BOX", .stage = kLiteral, .models = dstat, .read = &BoxPlotForm},
        {.key = "NOO",
         .stage = kLiteral,
         .models = dstat,
         .field = &DescriptiveOptions.no_output,
         .read = &SetOptionField},
        {.key = "COR", .stage = kLiteral, .models = dstat, .read = &OutputLevel, .value = 2},
        {.key = "COV", .stage = kLiteral, .models = dstat, .read = &OutputLevel, .value = 1},
        {.key = "SEM",
         .stage = kLiteral,
         .models = {kModelDescriptiveStatistics},
         .read = &StandardErrorOfMean},
        {.key = "CON",
         .stage = kLiteral,
         .models = {kModelDescriptiveStatistics},
         .field = &DescriptiveOptions.confidence,
         .read = &SetOptionField,
         .applies = &FourthIsF},
        {.key = "VAL",
         .stage = kLiteral,
         .models = {kModelDescriptiveStatistics},
         .field = &DescriptiveOptions.values,
         .read = &SetOptionField},
        {.key = "EXA", .stage = kLiteral, .models = {kModelCrosstab}, .read = &ExactTests},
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
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
