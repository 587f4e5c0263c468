// SELECTION's option table (see selection_options.h).
#include "fsrc/limited/selection_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// MLE, UPP, HOL, COR, MSE: form word 1; the shared reading (the correlation request, the held
// equation) goes on.
OptionOutcome LikelihoodForm(ModelOptionContext&, const ModelOptionRow&) {
  S().form(1) = 1;
  return OptionOutcome::kShared;
}

// LIM, PER, TIM (and LAG, which arrives as DAT): the limits are not read on SELECTION; the
// variant word marks that they were given.
OptionOutcome LimitsGiven(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.variant_word = 1;
  return OptionOutcome::kDone;
}

// ;Rho=value: the start value of rho, counted (error 99 when unreadable, 646 outside (-1,+1)).
OptionOutcome Rho(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  if (!(value > -1.0 && value < 1.0))
    return x.Fail(646, "Starting value for RHO must be in (-1,+1).");
  ++S().sele_rho_word();
  return OptionOutcome::kDone;
}

constexpr int kLabelsSlot = 52;

// ;Choices=... and ;Labels=...: where the names start (form words 5 and 1), and for ;Labels the
// end of the segment (form word 2).
OptionOutcome Names(ModelOptionContext& x, const ModelOptionRow&) {
  S().form(5) = x.Pos(7);
  S().form(1) = x.Pos(8);
  if (x.slot == kLabelsSlot) S().form(2) = x.seg.end;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& SelectionOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "FIX",
         .stage = kLiteral,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        // Table keys.
        {.key = "MLE", .read = &LikelihoodForm},
        {.key = "UPP", .read = &LikelihoodForm},
        {.key = "HOL", .read = &LikelihoodForm},
        {.key = "COR", .read = &LikelihoodForm},
        {.key = "MSE", .read = &LikelihoodForm},
        {.key = "LIM", .read = &LimitsGiven},
        {.key = "PER", .read = &LimitsGiven},
        {.key = "TIM", .read = &LimitsGiven},
        {.key = "DAT", .read = &LimitsGiven},
        {.key = "RHO", .read = &Rho},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "CHO", .read = &Names},
        {.key = "LAB", .read = &Names},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "NBT", .read = &ReadTiesOption},
        {.key = "TAS", .read = &ReadPeriodsValueOption},
        {.key = "DSP", .read = &ReadPeriodsValueOption},
    };
    t.fresh_type_models = {kModelSelection};
    return t;
  }();
  return table;
}

}  // namespace tbk
