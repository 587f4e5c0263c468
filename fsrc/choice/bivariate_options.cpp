// BIVARIATE PROBIT's option table (see bivariate_options.h).
#include "fsrc/choice/bivariate_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

// Builds the table that tells the shared option reader which sub-commands the bivariate probit and
// its two related models accept and how each one is read. Most rows point to shared readers; three
// keys go through FormKeys, which tells them apart by slot. These constants must therefore equal
// the slots under which those keys are matched, or the option would be accepted with nothing
// stored.
constexpr int kChoicesSlot = 31;
constexpr int kLoadSlot = 32;
constexpr int kLabelsSlot = 52;

// ;Labels=... (where the names start and where the segment ends), ;Choices (form word 5) and
// ;Load (NonlinearModelType 2).
OptionOutcome FormKeys(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.slot == kLabelsSlot) {
    // For this option the two fields carry text positions in the command, not numbers of periods
    // or variables.
    ModelVariableList.periods_word = x.Pos(7);
    ModelVariableList.extra_count = x.seg.end;
  }
  if (x.slot == kChoicesSlot) ModelCommandSwitches.form(5) = 1;
  // The FIX row targets the same field with -1, so the two options cannot both stay in force.
  if (x.slot == kLoadSlot) NonlinearModelType = 2;
  return OptionOutcome::kDone;
}

}  // namespace

// The table is built on the first call, when FindSubcommandKey is also run, and the returned
// reference stays valid for the rest of the program.
const ModelOptionTable& BivariateProbitOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "DEN", .stage = kLiteral, .slot = FindSubcommandKey("UTI")},
        {.key = "FIX",
         .stage = kLiteral,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        // Table keys.
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "LAB", .read = &FormKeys},
        {.key = "CHO", .read = &FormKeys},
        {.key = "LOA", .read = &FormKeys},
        {.key = "PRO", .read = &ReadProbabilityNameOption},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "NBT", .read = &ReadTiesOption},
    };
    t.fresh_type_models = {kModelBivariateProbit, kModelIncidentalTruncation,
                           kModelTetrachoricCorrelation};
    t.panel_weight_models = {kModelBivariateProbit};
    t.instrument_models = {kModelBivariateProbit, kModelIncidentalTruncation};
    // TCOR's two equations are a constant each.
    t.no_rhs_models = {kModelTetrachoricCorrelation};
    return t;
  }();
  return table;
}

}  // namespace tbk
