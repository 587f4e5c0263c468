// The choice family's option table (see choice_options.h).
#include "fsrc/choice/choice_options.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

const ChoiceOptionsRecord& ChoiceOptionsOf(const FamilyOptionSlot& command) {
  static const ChoiceOptionsRecord defaults;
  const ChoiceOptionsRecord* read = command.Find<ChoiceOptionsRecord>();
  return read != nullptr ? *read : defaults;
}

ChoiceOptionsRecord ChoiceKeysOf(const ModelCommandRecord& command) {
  ChoiceOptionsRecord keys = ChoiceOptionsOf(command.family_options);
  keys.het = command.choice_switches.hev;
  return keys;
}

namespace {

using C = ChoiceOptionsRecord;

C& Fill(const ModelOptionContext& x) {
  return x.Fill<C>();
}

constexpr int kMaxThresholdNames = 75;

// ORDERED;DFE=variable: the variable of the degrees of freedom (error 451).
OptionOutcome DegreesOfFreedom(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.AfterEquals();
  const int v = pos == 0 ? 0 : VariableNamedAt(pos);
  if (v == 0) return x.Fail(451, "Did not find variable in ;EPA or ;DFE=variable");
  Fill(x).dfe_variable = v;
  return OptionOutcome::kDone;
}

// ORDERED;HO1=list and ;HO2=list: the thresholds' heterogeneity list (errors 41, 55).
OptionOutcome ThresholdHeterogeneity(ModelOptionContext& x, const ModelOptionRow&) {
  C& o = Fill(x);
  o.threshold_form = x.At(2) == '1' ? 1 : 2;
  const int pos = x.AfterEquals();
  if (pos == 0) return OptionOutcome::kDone;
  if (pos >= x.seg.end) return x.Fail(41);
  DynamicTable<int> list(kVariableNameSlots + 1, 0);
  int count = 0;
  int e = kListModeQuiet;
  ParseVariableList(pos, x.seg.end - pos, VariableNameTable.base(), kVariableNameSlots, count, list,
                    e);
  if (e != 0) return x.Fail(41);
  if (count > kMaxThresholdNames) return x.Fail(55);
  o.threshold_count = count;
  o.threshold_variables.clear();
  for (int i = 1; i <= count; ++i)
    o.threshold_variables.push_back(list[static_cast<std::size_t>(i)]);
  return OptionOutcome::kDone;
}

// ORDERED;INF...: where the text after the key starts (the threshold heterogeneity word).
OptionOutcome ThresholdText(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).threshold_form = x.Pos(4);
  return OptionOutcome::kDone;
}

OptionOutcome RobustForm(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).robust = 1;
  ModelCommandSwitches.Word(kRobustSwitch) = 1;
  if (x.model == kModelLogit) ModelCommandSwitches.Word(kClusterSwitch) = 1;
  return OptionOutcome::kDone;
}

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

// ;Cho on LOGIT is read as ;Lab one letter on.
OptionOutcome ChoiceAsLabels(ModelOptionContext& x, const ModelOptionRow& row) {
  x.seg.start += 1;
  return LabelSpan(x, row);
}

// ;Fix=... on LOGIT: the position of the fixed-effects text.
OptionOutcome FixedPosition(ModelOptionContext& x, const ModelOptionRow&) {
  NonlinearModelType = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;Tre... on LOGIT: where its text starts.
OptionOutcome TreatmentPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).treatment_position = x.Pos(5);
  return OptionOutcome::kDone;
}

// ;Model=... on LOGIT: S is form 2, any other letter form 1 (a PROBIT;Model=Arctangent that
// became LOGIT keeps its form).
OptionOutcome LogitModelForm(ModelOptionContext& x, const ModelOptionRow&) {
  const char l1 = x.Pos(6) < x.seg.end ? x.At(6) : ' ';
  if (ModelCommandSwitches.Word(kArctangentSwitch) == 0)
    ModelCommandSwitches.form(2) = l1 == 'S' ? 2 : 1;
  return OptionOutcome::kDone;
}

// ;Model=... on ORDERED: the shared letters, with A the third form.
OptionOutcome OrderedModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  if (x.Pos(6) < x.seg.end && x.At(6) == 'A') ModelCommandSwitches.form(3) = 3;
  return OptionOutcome::kDone;
}

// ;Tie, ;Nbt, ;End, ;Qnt on ORDERED: the position of the limits text.
OptionOutcome LimitPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).limit_position = x.Pos(10);
  return OptionOutcome::kDone;
}

// ;RhoRY=value, ;RhoRM=value on ORDERED: starting values inside (-1, 1); any other ;Rho is
// refused (error 99).
OptionOutcome OrderedRho(ModelOptionContext& x, const ModelOptionRow&) {
  const bool r = x.At(3) == 'R';
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(r ? 6 : 4), value, n)) return x.Fail(99);
  const char which = x.At(4);
  if (!r || (which != 'Y' && which != 'M') || !(value >= -0.999 && value <= 0.999))
    return x.Fail(99);
  C& o = Fill(x);
  (which == 'Y' ? o.rho_ry_given : o.rho_rm_given) = 1;
  (which == 'Y' ? o.rho_ry_start : o.rho_rm_start) = value;
  return OptionOutcome::kDone;
}

// ;Full on ORDERED: the full table of marginal effects, in the shared word the effects display
// of the estimation floor and the listing of predictions read.
OptionOutcome FullEffects(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kFullSwitch1) = 1;
  return OptionOutcome::kDone;
}

// ;Limit=value (LIM, PER) on PROBIT: the shared limits list, its number the prediction limit.
OptionOutcome PredictionLimit(ModelOptionContext& x, const ModelOptionRow& row) {
  ModelOptionRow own = row;
  own.field = &Fill(x).limit;
  return ReadLimitsOption(x, own);
}

// ;Odd on LOGIT: the group word 1.
OptionOutcome OddsRatios(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.group_word = 1;
  return OptionOutcome::kDone;
}

// ;Cor on the binary models: the correlation form word; the shared request goes on.
OptionOutcome CorrelationForm(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(2) = 1;
  return OptionOutcome::kShared;
}

// The ;Hfn= variables of a heteroscedastic model and ORDERED's ;HO1=/;HO2= thresholds, as the
// scan has just read them into the slot it fills.
void AddSideVariables(int model, const ModelCommandRecord& command, std::vector<int>& out) {
  const FamilyOptionSlot& options = command.family_options;
  const ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (command.choice_switches.hev != 0)
    out.insert(out.end(), s.variance_function_variables.begin(),
               s.variance_function_variables.end());
  if (model == kModelOrderedProbit) {
    const std::vector<int>& thresholds = ChoiceOptionsOf(options).threshold_variables;
    out.insert(out.end(), thresholds.begin(), thresholds.end());
  }
}

// PROBIT with instruments is fitted by BFGS.
void Close(int model, ModelCommandRecord&) {
  if (model == kModelProbit && ModelVariableList.instrument_count > 0)
    OptimizerSettings.method = kMethodBfgs;
}

// The forms of LOGIT and ORDERED that the pre-scan's aliases name: BURR and SEQL set form
// word 2, ARCT its switch, IVOP (ORDERED with instruments) its two switches.
void SetBurr(ModelCommandRecord&) {
  ModelCommandSwitches.form(2) = 1;
}

void SetSequentialLogit(ModelCommandRecord&) {
  ModelCommandSwitches.form(2) = 2;
}

void SetArctangent(ModelCommandRecord&) {
  ModelCommandSwitches.Word(kArctangentSwitch) = 1;
}

void SetInstrumentalOrdered(ModelCommandRecord&) {
  ModelCommandSwitches.Word(kInstrumentalOrderedSwitch1) = 1;
  ModelCommandSwitches.Word(kInstrumentalOrderedSwitch2) = 1;
}

}  // namespace

bool ReadChoiceRegressors(std::string_view verb, int lhs, std::vector<int>& reg) {
  ModelVariableListRecord& L = ModelVariableList;
  const int K = L.rhs_count;
  reg.clear();
  if (K < 1) {
    ReportFormNotAvailable(std::string(verb) + ";Rhs (empty)");
    return false;
  }
  reg.assign(static_cast<std::size_t>(K + 1), 0);
  for (int i = 1; i <= K; ++i) reg[static_cast<std::size_t>(i)] = L.Entry(lhs + i);
  return true;
}

const ModelOptionTable& ChoiceOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    const std::vector<int> probit = {kModelProbit};
    const std::vector<int> binary = {kModelProbit, kModelLogit};
    const std::vector<int> probit_ordered = {kModelProbit, kModelOrderedProbit};
    const std::vector<int> ordered = {kModelOrderedProbit};
    const std::vector<int> logit = {kModelLogit};
    int* const form3 = &ModelCommandSwitches.form(3);
    int* const form4 = &ModelCommandSwitches.form(4);
    int* const form5 = &ModelCommandSwitches.form(5);
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "HOS",
         .stage = kLiteral,
         .models = binary,
         .read = &SetRecordField<&C::hosmer_lemeshow>},
        {.key = "ROC", .stage = kLiteral, .models = binary, .read = &SetRecordField<&C::roc>},
        {.key = "FIX",
         .stage = kLiteral,
         .models = probit_ordered,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        {.key = "ODD", .stage = kLiteral, .models = logit, .read = &OddsRatios},
        // LOGIT;GME alone: three support points.
        {.key = "GME", .stage = kLiteral, .models = logit, .read = &ReadGmeOption, .value = 3},
        // ;Robust: form word 1 with the robust switch (and on LOGIT the cluster switch), in place
        // of the shared extra count.
        {.key = "ROB", .stage = kLiteral, .read = &RobustForm, .shares_key = true},
        {.key = "DFE",
         .stage = kLiteral,
         .models = ordered,
         .read = &DegreesOfFreedom,
         .shares_key = true},
        {.key = "HO1", .stage = kLiteral, .models = ordered, .read = &ThresholdHeterogeneity},
        {.key = "HO2", .stage = kLiteral, .models = ordered, .read = &ThresholdHeterogeneity},
        {.key = "INF", .stage = kLiteral, .models = ordered, .read = &ThresholdText},
        // LOGIT;Rem is a random-parameters request (;Rpm), not the shared position.
        {.key = "REM", .stage = kLiteral, .models = logit, .shares_key = true, .becomes = "RPM"},
        // ;Level on LOGIT is read as ;Limits.
        {.key = "LEV", .stage = kLiteral, .models = logit, .slot = 15},
        {.key = "BRA", .stage = kLiteral, .models = ordered, .read = &SetRecordField<&C::bra>},
        {.key = "REN", .stage = kLiteral, .models = ordered, .read = &SetRecordField<&C::ren>},
        {.key = "QMZ", .stage = kLiteral, .models = ordered, .read = &SetRecordField<&C::qmz>},
        {.key = "RTM", .stage = kLiteral, .models = ordered, .read = &SetRecordField<&C::rtm>},
        {.key = "RVM", .stage = kLiteral, .models = ordered, .read = &SetRecordField<&C::rvm>},
        {.key = "FUL", .stage = kLiteral, .models = ordered, .read = &FullEffects},
        // ;ZIO: two limits.
        {.key = "ZIO",
         .stage = kLiteral,
         .models = ordered,
         .field = &ModelCommandSwitches.limits_count(),
         .read = &SetOptionField,
         .value = 2},
        // Table keys.
        {.key = "FIX", .models = logit, .field = &NonlinearModelType, .read = &FixedPosition},
        {.key = "SEL", .models = logit, .read = &SetRecordField<&C::selection>},
        {.key = "MOD", .models = logit, .read = &LogitModelForm},
        {.key = "TRE", .models = logit, .read = &TreatmentPosition},
        // ;Scale: the scale count; the shared position of the text goes on.
        {.key = "SCA", .models = logit, .read = &SetRecordFieldAndShare<&C::scale>},
        {.key = "CHO", .models = logit, .read = &ChoiceAsLabels},
        {.key = "COR", .models = ordered, .read = &SetRecordFieldAndShare<&C::correlation>},
        {.key = "CRO", .models = ordered, .read = &SetRecordFieldAndShare<&C::crosstab>},
        {.key = "MOD", .models = ordered, .read = &OrderedModelForm},
        {.key = "RHO", .models = ordered, .read = &OrderedRho},
        {.key = "TIE", .models = ordered, .read = &LimitPosition},
        {.key = "NBT", .models = ordered, .read = &LimitPosition},
        {.key = "END", .models = ordered, .read = &LimitPosition},
        {.key = "QNT", .models = ordered, .read = &LimitPosition},
        {.key = "LIM", .models = probit, .read = &PredictionLimit},
        {.key = "PER", .models = probit, .read = &PredictionLimit},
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
        {.key = "HET", .field = &ChoiceModelSwitchesRecord::hev, .read = &SetOptionFieldAndShare},
        {.key = "PRO", .read = &ReadProbabilityNameOption},
        // LOGIT;Prob alone names the probability variables after the dependent variable.
        {.key = "PRO",
         .stage = kKey,
         .models = {kModelLogit},
         .read = &ReadKeepNameOption,
         .slot = FindSubcommandKey("PRO")},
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
    t.newton_models = binary;
    t.fresh_type_models = {kModelProbit, kModelLogit, kModelOrderedProbit};
    t.panel_weight_models = binary;
    t.add_side_variables = &AddSideVariables;
    t.close = &Close;
    t.aliases = {{kModelComplementaryLogLog, kModelProbit, 2},
                 {kModelGompertz, kModelProbit, 6},
                 {kModelInstrumentalOrderedProbit, kModelOrderedProbit, 0, &SetInstrumentalOrdered},
                 {kModelBurr, kModelLogit, 0, &SetBurr},
                 {kModelSequentialLogit, kModelLogit, 0, &SetSequentialLogit},
                 {kModelArctangent, kModelLogit, 0, &SetArctangent},
                 {kModelOrderedLogit, kModelOrderedProbit, 1}};
    t.lhs_without_extra_count_models = {kModelLogit};
    t.glim_distributions = {{"PROB", kModelProbit},   {"LOGI", kModelLogit},
                            {"GOMP", kModelGompertz}, {"CLOG", kModelComplementaryLogLog},
                            {"BURR", kModelBurr},     {"ARCT", kModelArctangent}};
    t.no_group_models = {kModelLogit};
    // The panel models keep the groups of the sample before a listwise deletion.
    t.regroups_after_deletion_models = {kModelProbit, kModelOrderedProbit, kModelLogit};
    return t;
  }();
  return table;
}

}  // namespace tbk
