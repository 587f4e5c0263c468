// The choice family's option table (see choice_options.h).
#include "fsrc/choice/choice_options.h"

#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/prescan_records.h"

namespace tbk {

ChoiceOptionsRecord ChoiceOptions;

void ResetChoiceOptions() {
  ChoiceOptions = ChoiceOptionsRecord{};
}

namespace {

// ;Model=... on PROBIT. ;Model=AR is the arctangent form, estimated as LOGIT; the other
// letters give the shared form words, with E (4) read as 2 and GO as the G form (6).
OptionOutcome ProbitModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  auto letter = [&](int i) { return x.Pos(5 + i) < x.seg.end ? x.At(5 + i) : ' '; };
  if (letter(1) == 'A' && letter(2) == 'R') {
    ModelCommandSwitches.Word(kArctangentSwitch) = 1;
    ModelVariableList.extra_count = 0;
    CurrentModelCode = kModelLogit;
    return OptionOutcome::kDone;
  }
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  int& form3 = ModelCommandSwitches.form(3);
  if (form3 == 4) form3 = 2;
  if (letter(1) == 'G' && letter(2) == 'O') form3 = 6;
  return OptionOutcome::kDone;
}

// ;Lab=, ;Cho, ;Load on the binary models: the label text's span, the choice-based sampling
// form, the load form.
OptionOutcome LabelSpan(ModelOptionContext& x, const ModelOptionRow&) {
  ModelVariableList.periods_word = x.Pos(7);
  ModelVariableList.extra_count = x.seg.end;
  return OptionOutcome::kDone;
}

// ;Cor on the binary models: the correlation form word; the shared request goes on.
OptionOutcome CorrelationForm(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(2) = 1;
  return OptionOutcome::kShared;
}

// The ;Hfn= variables of a heteroscedastic model and ORDERED's ;HO1=/;HO2= thresholds.
void AddSideVariables(int model, std::vector<int>& out) {
  const ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (ChoiceModelSwitches.hev != 0)
    out.insert(out.end(), s.variance_function_variables.begin(),
               s.variance_function_variables.end());
  if (model == kModelOrderedProbit)
    out.insert(out.end(), s.threshold_variables.begin(), s.threshold_variables.end());
}

// PROBIT with instruments is fitted by BFGS.
void Close(int model) {
  if (model == kModelProbit && ModelVariableList.instrument_count > 0)
    OptimizerSettings.method = kMethodBfgs;
}

}  // namespace

const ModelOptionTable& ChoiceOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    const std::vector<int> probit = {kModelProbit};
    const std::vector<int> binary = {kModelProbit, kModelLogit};
    const std::vector<int> probit_ordered = {kModelProbit, kModelOrderedProbit};
    const std::vector<int> ordered = {kModelOrderedProbit};
    int* const form3 = &ModelCommandSwitches.form(3);
    int* const form4 = &ModelCommandSwitches.form(4);
    int* const form5 = &ModelCommandSwitches.form(5);
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "HOS",
         .stage = kLiteral,
         .models = binary,
         .field = &ChoiceOptions.hosmer_lemeshow,
         .read = &SetOptionField},
        {.key = "ROC",
         .stage = kLiteral,
         .models = binary,
         .field = &ChoiceOptions.roc,
         .read = &SetOptionField},
        {.key = "FIX",
         .stage = kLiteral,
         .models = probit_ordered,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        // Table keys.
        {.key = "LIM", .models = probit, .field = &ChoiceOptions.limit, .read = &ReadLimitsOption},
        {.key = "PER", .models = probit, .field = &ChoiceOptions.limit, .read = &ReadLimitsOption},
        {.key = "MOD", .models = probit, .read = &ProbitModelForm},
        {.key = "TRE", .models = probit, .read = &ReadTreatmentOption},
        {.key = "CHO", .models = probit, .field = form5, .read = &SetOptionField},
        {.key = "LAB", .models = binary, .read = &LabelSpan},
        {.key = "LOA",
         .models = binary,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = 2},
        {.key = "COR", .models = binary, .read = &CorrelationForm},
        {.key = "HET", .field = &ChoiceModelSwitches.hev, .read = &SetOptionFieldAndShare},
        {.key = "PRO", .read = &ReadProbabilityNameOption},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "BAS", .models = probit_ordered, .read = &AcceptOption},
        // The random-effects and zero-altered keys mean nothing to the binary probit.
        {.key = "RAN", .models = probit, .read = &AcceptOption},
        {.key = "ZAP", .models = probit_ordered, .read = &AcceptOption},
        {.key = "RCM", .models = probit_ordered, .read = &AcceptOption},
        {.key = "LOG", .models = ordered, .field = form3, .read = &SetOptionField},
        {.key = "RAN", .models = ordered, .field = form4, .read = &SetOptionField},
    };
    t.reset = &ResetChoiceOptions;
    t.newton_models = binary;
    t.fresh_type_models = {kModelProbit, kModelLogit, kModelOrderedProbit};
    t.panel_weight_models = binary;
    t.add_side_variables = &AddSideVariables;
    t.close = &Close;
    t.aliases = {{kModelComplementaryLogLog, kModelProbit, 2}, {kModelGompertz, kModelProbit, 6}};
    t.glim_distributions = {{"PROB", kModelProbit}};
    return t;
  }();
  return table;
}

}  // namespace tbk
