// The count family's option table (see count_options.h).
#include "fsrc/count/count_options.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {

namespace {

CountOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<CountOptionsRecord>();
}

constexpr int kHoldSlot = 19;
constexpr int kCorrelationSlot = 33;
constexpr int kRandomSlot = 58;
constexpr int kZeroAlteredSlot = 93;
// The held-equation code of a count model's ;Hold (the selection equation that follows).
constexpr int kHeldCountEquation = 88;

// MLE, UPP, COR, MSE: the likelihood forms (with ;Cor the correlation form); the shared
// reading goes on. HOL also keeps the held-equation code and reads ;Hold(IMR=name).
OptionOutcome LikelihoodForm(ModelOptionContext& x, const ModelOptionRow& row) {
  if (x.model == kModelPoisson) Fill(x).likelihood_form = 1;
  if (x.slot == kCorrelationSlot) Fill(x).correlation_form = 1;
  if (x.slot != kHoldSlot) return OptionOutcome::kShared;
  ModelCommandSwitches.Word(kHeldEquationCode) = kHeldCountEquation;
  return ReadHeldImrNameOption(x, row);
}

// ;Pts=n: the draws or points, and the random-parameters word that counts them.
OptionOutcome Points(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadNumericKeyOption(x, row);
  if (read == OptionOutcome::kDone)
    ModelCommandSwitchesRecord::rp_on() = x.RandomParameters().draws_or_points;
  return read;
}

// ;DSP=value: the start value of the dispersion, positive.
OptionOutcome Dispersion(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  ModelCommandSwitches.form(5) = 1;
  if (value <= 0.0)
    return x.Fail(756, "DSP=value (Negbin) or ;THETA=value (Box-Cox). Not positive.");
  Fill(x).dispersion_start = value;
  return OptionOutcome::kDone;
}

// LOG, RAN, ZAP, RCM: the zero-altered forms; "=N" anywhere in the segment asks for the normal
// splitting.
OptionOutcome ZeroAltered(ModelOptionContext& x, const ModelOptionRow&) {
  CountOptionsRecord& o = Fill(x);
  if (x.slot == kZeroAlteredSlot || x.slot == kRandomSlot) o.zero_altered = 1;
  if (x.slot == 16) o.logistic_inflation = 1;
  for (int p = x.seg.start; p + 1 < x.seg.end; ++p)
    if (CommandBuffer[p] == '=' && CommandBuffer[p + 1] == 'N') o.zero_altered = 2;
  return OptionOutcome::kDone;
}

// ;Fix=...: the position of the fixed-effects text.
OptionOutcome FixedPosition(ModelOptionContext& x, const ModelOptionRow&) {
  NonlinearModelType = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;Sel[=0/0]: the selection form with the limits it marks.
OptionOutcome Selection(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).selection = 1;
  ReadSelectionLimitFlags(x.seg);
  return OptionOutcome::kDone;
}

OptionOutcome Endogeneity(ModelOptionContext& x, const ModelOptionRow&) {
  CountOptionsRecord& o = Fill(x);
  o.endogeneity = 1;
  o.exogeneity = 1;
  return OptionOutcome::kDone;
}

// ;HC1 to ;HC3.
OptionOutcome RobustForm(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).robust_form = x.At(2) - '0';
  return OptionOutcome::kDone;
}
bool HcDigit(const ModelOptionContext& x) {
  return x.At(2) >= '1' && x.At(2) <= '3';
}

// The hurdle form is read on the model forms up to 3.
bool HurdleForm(const ModelOptionContext&) {
  return ModelCommandSwitches.form(3) <= 3;
}

// ;Model=...: the shared letters, then the count forms: GP (2), GPP (13), GP1 (131), GP2
// (132), PG (6), NG (12), X (14), NBX (14), NBE (15); NB1 and NBP keep the NB form.
OptionOutcome CountModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  const int v = x.Pos(6);  // the first character after "MODEL="
  auto letter = [&](int i) { return v + i - 1 < x.seg.end ? CommandBuffer[v + i - 1] : ' '; };
  const std::string_view three = CommandBuffer.View(v, std::min(v + 2, x.seg.end - 1));
  const char l1 = letter(1);
  const char l2 = letter(2);
  int& f3 = ModelCommandSwitches.form(3);
  if (x.model == kModelPoisson) {
    if ((l1 == 'G' || l1 == 'K') && l2 == 'P') {
      f3 = 2;
      if (three == "GPP") f3 = 13;
      if (three == "GP1") f3 = 131;
      if (three == "GP2") f3 = 132;
    }
    if (l1 == 'P' && l2 == 'G') f3 = 6;
    if ((l1 == 'N' || l1 == '3' || l1 == 'I') && l2 == 'G') f3 = 12;
    if (l1 == 'X') f3 = 14;
  }
  if (three == "NB1" || three == "NBP") Fill(x).nb_form = three == "NB1" ? 1 : -1;
  if (three == "NBX") f3 = 14;
  if (three == "NBE") f3 = 15;
  return OptionOutcome::kDone;
}

// POISSON's ;Hfn= variables, its exposure and ;EPA= variables.
void AddSideVariables(int model, const ModelCommandRecord&, std::vector<int>& out) {
  if (model != kModelPoisson) return;
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  out.insert(out.end(), s.variance_function_variables.begin(), s.variance_function_variables.end());
  out.push_back(s.Word(kExposureVariable));
  out.push_back(s.Word(kEpaVariable));
}

// POISSON with a mixing distribution carries its heterogeneity itself: ;Het gives way to the
// mixing form.
void Close(int model, ModelCommandRecord& command) {
  FamilyOptionSlot& options = command.family_options;
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const CountOptionsRecord* o = options.Find<CountOptionsRecord>();
  if (model == kModelPoisson && o != nullptr && o->mixing_form != 0 &&
      command.choice_switches.hev == 1) {
    command.choice_switches.hev = 0;
    s.form(4) = 1;
  }
}

}  // namespace

const ModelOptionTable& CountOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    const std::vector<int> poisson = {kModelPoisson};
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "HUR",
         .stage = kLiteral,
         .models = poisson,
         .read = &SetRecordField<&CountOptionsRecord::hurdle>,
         .applies = &HurdleForm},
        {.key = "CLO",
         .stage = kLiteral,
         .models = poisson,
         .read = &SetRecordField<&CountOptionsRecord::mixing_form>,
         .value = 2},
        // ;Normal: the normal mixing form; the shared ;Normal goes on.
        {.key = "NOR",
         .stage = kLiteral,
         .models = poisson,
         .read = &SetRecordFieldAndShare<&CountOptionsRecord::mixing_form>,
         .shares_key = true},
        {.key = "HC",
         .stage = kLiteral,
         .models = poisson,
         .read = &RobustForm,
         .applies = &HcDigit},
        {.key = "EXO", .stage = kLiteral, .read = &Endogeneity},
        // ;IncTrunc: incidental truncation after a held probit.
        {.key = "INC",
         .stage = kLiteral,
         .models = poisson,
         .read = &SetRecordField<&CountOptionsRecord::incidental_truncation>},
        // Table keys.
        {.key = "PRO", .models = poisson, .read = &ReadProbabilityNameOption},
        {.key = "MAX", .models = poisson, .read = &ReadIterationsOrDefaultOption},
        {.key = "MXI", .models = poisson, .read = &ReadIterationsOrDefaultOption},
        {.key = "ITE", .models = poisson, .read = &ReadIterationsOrDefaultOption},
        {.key = "GAM", .models = poisson, .read = &ReadIterationsOrDefaultOption},
        {.key = "TAU", .models = poisson, .read = &ReadIterationsOrDefaultOption},
        {.key = "HET",
         .models = poisson,
         .field = &ChoiceModelSwitchesRecord::hev,
         .read = &SetOptionFieldAndShare},
        {.key = "MLE", .models = poisson, .read = &LikelihoodForm},
        {.key = "UPP", .models = poisson, .read = &LikelihoodForm},
        {.key = "COR", .models = poisson, .read = &LikelihoodForm},
        {.key = "MSE", .models = poisson, .read = &LikelihoodForm},
        {.key = "HOL", .read = &LikelihoodForm},
        {.key = "PDS", .models = poisson, .read = &ReadPanelPeriodsOption},
        {.key = "PTS", .models = poisson, .read = &Points},
        {.key = "DSP", .read = &Dispersion},
        {.key = "LOG", .models = poisson, .read = &ZeroAltered},
        {.key = "RAN", .read = &ZeroAltered},
        {.key = "ZAP", .read = &ZeroAltered},
        {.key = "RCM", .read = &ZeroAltered},
        {.key = "FIX", .field = &NonlinearModelType, .read = &FixedPosition},
        {.key = "SEL", .models = poisson, .read = &Selection},
        {.key = "TRU",
         .models = poisson,
         .read = &SetRecordFieldAndShare<&CountOptionsRecord::truncation>},
        {.key = "FCN", .models = poisson, .read = &ReadFunctionSpanOption},
        {.key = "END", .read = &SetRecordField<&CountOptionsRecord::endogeneity>},
        {.key = "TRE", .models = poisson, .read = &ReadTreatmentOption},
        {.key = "MEA", .field = &NonlinearModelType, .read = &SetOptionFieldAndShare},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "MOD", .read = &CountModelForm},
    };
    t.fresh_type_models = {kModelPoisson, kModelNegativeBinomial};
    t.add_side_variables = &AddSideVariables;
    t.close = &Close;
    t.instrument_models = {kModelInstrumentalPoisson, kModelInstrumentalNegbin};
    t.aliases = {{kModelNegativeBinomial, kModelPoisson, 3},
                 {kModelGammaRegression, kModelPoisson, 6}};
    t.glim_distributions = {{"POIS", kModelPoisson}, {"NEGB", kModelNegativeBinomial},
                            {"NB1 ", kModelPoisson}, {"NB2 ", kModelPoisson},
                            {"NBP ", kModelPoisson}, {"POLY", kModelPoisson},
                            {"GP  ", kModelPoisson}, {"PGAM", kModelPoisson}};
    return t;
  }();
  return table;
}

const ModelOptionTable& GammaOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        {.key = "RAN", .read = &AcceptOption},
        {.key = "ZAP", .read = &AcceptOption},
        {.key = "RCM", .read = &AcceptOption},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
