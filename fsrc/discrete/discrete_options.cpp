// The discrete choice models' option table (see discrete_options.h).
#include "fsrc/discrete/discrete_options.h"

#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

const DiscreteOptionsRecord& DiscreteOptionsOf(const FamilyOptionSlot& command) {
  static const DiscreteOptionsRecord defaults;
  const DiscreteOptionsRecord* read = command.Find<DiscreteOptionsRecord>();
  return read != nullptr ? *read : defaults;
}

namespace {

using D = DiscreteOptionsRecord;

D& Fill(const ModelOptionContext& x) {
  return x.Fill<D>();
}

// ;Gamma=value and ;Tau=value: the starting value of the form's parameter, held fixed when
// given in brackets (;Gamma=[value], ;Tau[value]).
OptionOutcome FormParameterStart(ModelOptionContext& x, const ModelOptionRow&) {
  const bool gamma = x.slot == 131;
  int offset = gamma ? 6 : 4;
  if (x.At(offset) == '[') ++offset;
  double value = 0.0;
  int n = 0;
  if (!x.ReadNumber(x.Pos(offset), value, n)) return x.Fail(81 + x.slot);
  const int sign = x.At(offset - 1) == '[' ? -1 : 1;
  ChoiceModelSwitchesRecord& c = x.ChoiceSwitches();
  (gamma ? c.gamma_start : c.tau_start) = value;
  (gamma ? c.gamma_sign : c.tau_sign) = sign;
  return OptionOutcome::kDone;
}

// ;Sep=variable on VOSKAR: the groups' variable, which is also the choice sets' separator.
OptionOutcome Separator(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadGroupVariableOption(x, row);
  if (read == OptionOutcome::kDone) x.ChoiceSwitches().separator = ModelVariableList.group_word;
  return read;
}

bool NonlinearForm(const ModelOptionContext& x) {
  return x.ChoiceSwitches().nlrp != 0;
}

// The int field := the position `row.value` letters into the segment.
OptionOutcome PositionField(ModelOptionContext& x, const ModelOptionRow& row) {
  if (const auto* f = std::get_if<int ChoiceModelSwitchesRecord::*>(&row.field))
    x.ChoiceSwitches().** f = x.Pos(row.value);
  return OptionOutcome::kDone;
}

// A literal key that keeps in the record's field the position `letters` letters into its
// segment.
template <auto field>
ModelOptionRow LiteralPosition(std::string_view key, int letters) {
  return {.key = key,
          .stage = OptionStage::kLiteral,
          .read = &SetRecordPosition<field>,
          .value = letters};
}

// ;Start= on the nonlinear form: the second start's position, then the shared one.
OptionOutcome SecondStart(ModelOptionContext& x, const ModelOptionRow& row) {
  SetRecordPosition<&D::second_start_position>(x, row);
  return OptionOutcome::kShared;
}

// ;Loa=...: the loadings' text, 11 letters on, kept as minus its position.
OptionOutcome Loadings(ModelOptionContext& x, const ModelOptionRow&) {
  NonlinearModelType = -x.Pos(11);
  return OptionOutcome::kDone;
}

// ;Nest=...: the nests' text.
OptionOutcome Nests(ModelOptionContext& x, const ModelOptionRow&) {
  NonlinearModelType = x.Pos(6);
  return OptionOutcome::kDone;
}

// ;Model=, ;IVS and ;Eff: where the segment starts.
OptionOutcome ModelPosition(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().model_position = x.seg.start;
  return OptionOutcome::kDone;
}

// ;Cor=...: the correlations' text, kept for both of its readers.
OptionOutcome Correlations(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().correlation_position[1] = x.Pos(4);
  x.ChoiceSwitches().correlation_position[2] = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;Pattern= is taken with its "=" and nothing of it is kept; without it, the shared refusal.
OptionOutcome Pattern(ModelOptionContext& x, const ModelOptionRow&) {
  return x.At(7) == '=' ? OptionOutcome::kDone : OptionOutcome::kShared;
}

// ;Describe adds 1 and ;Cross 10 to the describe code; the shared reading goes on.
OptionOutcome DescribeCode(ModelOptionContext&, const ModelOptionRow& row) {
  ModelCommandSwitches.describe_code() += row.value;
  return OptionOutcome::kShared;
}

// ;Means (1) and ;Dif (2) name the first result; the shared ;Means goes on.
OptionOutcome FirstResult(ModelOptionContext&, const ModelOptionRow& row) {
  ModelCommandSwitches.keep_name_position(1) = row.value;
  return row.value == 1 ? OptionOutcome::kShared : OptionOutcome::kDone;
}

// ;Par: the switch, then the names of ;Par=namelist.
OptionOutcome Parameters(ModelOptionContext& x, const ModelOptionRow& row) {
  Fill(x).parameters = 1;
  return ReadParameterNamesOption(x, row);
}

// ;NClass=n without latent classes: the shared reading, and the count is the ;Pts value too.
OptionOutcome ClassCount(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadNumericKeyOption(x, row);
  if (read == OptionOutcome::kDone)
    x.RandomParameters().pts_value = x.RandomParameters().latent_class_count;
  return read;
}

// ;Group= on VOSKAR keeps the group position as it stands, the only reading of the key there.
OptionOutcome SavedGroup(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kSavedGroupPosition) = ModelCommandSwitches.group();
  return OptionOutcome::kDone;
}

// ;Scenario...: where the scenarios' text starts (eight characters on); ;Sce(variable)... also
// names the scenario's variable (a name of up to eight letters).
OptionOutcome ScenarioVariable(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kScenarioPosition) = x.Pos(8);
  if (x.At(3) != '(') return OptionOutcome::kDone;
  int close = x.Pos(4);
  while (close < x.seg.end && CommandBuffer[close] != ')') ++close;
  const std::string_view name = CommandBuffer.View(x.Pos(4), close - 1);
  if (!name.empty() && name.size() <= 8) Fill(x).scenario_variable = FindVariable(EngineName(name));
  return OptionOutcome::kDone;
}

// ;PR0=...: the quadrature's text.
OptionOutcome QuadraturePosition(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kQuadratureCode) = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;PMN=variable on VOSKAR is ;Sep=variable, one letter on.
OptionOutcome SeparatorAlias(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 1;
  return OptionOutcome::kDone;
}

// ;UMax=value: the bound on the choice utilities (error 756 when unreadable).
OptionOutcome UtilityStart(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  const int pos = x.AfterEquals();
  if (pos == 0 || !x.ReadNumber(pos, value, n))
    return x.Fail(756, ";UMAX=value. Could not read the value.");
  Fill(x).utility_bound = value;
  // The bound on every utility the choice kernels exponentiate: kept (until DEFAULTS or a reset
  // set it again) only when it lies in 20 to 600; otherwise the bound in force stays.
  if (value >= 20.0 && value <= 600.0) OptimizerSettings.largest_utility = value;
  return OptionOutcome::kDone;
}

// ;ASC: the alternative specific constants, the right-hand side's one entry ONE.
OptionOutcome AlternativeConstants(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().asc = 1;
  ModelVariableList.rhs_count = 1;
  ModelVariableList.Entry(kRhsStagingFirst) = 1;
  return OptionOutcome::kDone;
}

// ;USE: on VOSKAR the hybrid choice switch, on DISCRETE CHOICE the segment's position; ;USET
// (the fourth letter T) is the start values the choice model reads itself.
OptionOutcome HybridChoice(ModelOptionContext& x, const ModelOptionRow& row) {
  return x.At(3) == 'T' ? OptionOutcome::kDone : SetOptionField(x, row);
}
OptionOutcome UsePosition(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(3) != 'T') Fill(x).use_position = x.seg.start;
  return OptionOutcome::kDone;
}

// ;Calibrate: fitted by BFGS.
OptionOutcome Calibrate(ModelOptionContext& x, const ModelOptionRow&) {
  OptimizerSettings.method = kMethodBfgs;
  Fill(x).calibration = 1;
  return OptionOutcome::kDone;
}

// ;AR1 and ;REM: the text's position after "=", or 1 for the key alone (in place of the shared
// reading of the key).
int PositionOrOne(const ModelOptionContext& x) {
  return x.At(3) == '=' ? x.Pos(4) : 1;
}
OptionOutcome Ar1(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kAr1Switch) = PositionOrOne(x);
  return OptionOutcome::kDone;
}
OptionOutcome RemPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).rem_position = PositionOrOne(x);
  return OptionOutcome::kDone;
}

// ;RCR=...: its text's position, and the REM position 1 unless ;REM gave one.
OptionOutcome RandomCoefficients(ModelOptionContext& x, const ModelOptionRow&) {
  D& o = Fill(x);
  o.rcr_position = x.Pos(4);
  if (o.rem_position == 0) o.rem_position = 1;
  return OptionOutcome::kDone;
}

// ;RU1, ;RU2, ;RU3: the random utility form.
OptionOutcome RandomUtility(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).random_utility_form = x.At(2) - '0';
  return OptionOutcome::kDone;
}

char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}

// ;EXPR?=T... or =M...: the export form 1 (tables) or 2, else 3.
bool ExportFormGiven(const ModelOptionContext& x) {
  return x.At(4) == 'R' && x.At(6) == '=';
}
OptionOutcome ExportForm(ModelOptionContext& x, const ModelOptionRow&) {
  const char c = x.At(7);
  Fill(x).export_form = c == 'T' ? 1 : c == 'M' ? 2 : 3;
  return OptionOutcome::kDone;
}

// ;RRM: the random regret form.
OptionOutcome Regret(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().regret = 1;
  return OptionOutcome::kDone;
}

// ;Bestworst: the best-worst form (form word 3).
OptionOutcome BestWorst(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().best_worst = 1;
  x.ChoiceSwitches().ranked_data = 1;
  ModelCommandSwitches.form(3) = 1;
  return OptionOutcome::kDone;
}

// ;Ranks: the choice column holds ranks (the ranks switch, form word 3).
OptionOutcome Ranks(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().ranked_data = 1;
  ModelCommandSwitches.form(3) = 1;
  return OptionOutcome::kDone;
}

// ;Sequence=BW or =WB: the order of the best-worst choices; without BW first, form word 2 is 2.
OptionOutcome SequenceOrder(ModelOptionContext& x, const ModelOptionRow&) {
  ChoiceModelSwitchesRecord& c = x.ChoiceSwitches();
  const int pos = x.AfterEquals();
  if (pos != 0 && C(pos) == 'B' && C(pos + 1) == 'W') c.first_order = 1;
  if (pos != 0 && C(pos) == 'W' && C(pos + 1) == 'B') c.second_order = 1;
  if (c.first_order == 0) ModelCommandSwitches.form(2) = 2;
  return OptionOutcome::kDone;
}

// ;Step=1 or 2: the stage of the two-step nested logit (1 the conditional logit of the
// alternatives within the chosen branch, 2 the branch level with the inclusive values).
OptionOutcome TwoStepStage(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.AfterEquals();
  double v = 0.0;
  int n = 0;
  if (pos == 0 || !x.ReadNumber(pos, v, n) || (v != 1.0 && v != 2.0))
    return x.Fail(756, ";STEP=value must be 1 (choices within branches) or 2 (second step).");
  x.ChoiceSwitches().stop_after_mnl = static_cast<int>(v);
  return OptionOutcome::kDone;
}

// ;Regret=n: the regret form, a positive integer (error 756).
bool StartsRegret(const ModelOptionContext& x) {
  return CommandBuffer.View(x.seg.start, x.seg.start + 6) == "REGRET=";
}
OptionOutcome RegretForm(ModelOptionContext& x, const ModelOptionRow&) {
  double v = 0.0;
  int n = 0;
  if (!x.ReadNumber(x.Pos(7), v, n) || v < 1.0 || v != std::floor(v))
    return x.Fail(756, ";REGRET=value must be a positive integer.");
  Fill(x).regret_form = static_cast<int>(v);
  return OptionOutcome::kDone;
}

// ;Kernel=... and ;ECM=...: where the error components' text starts.
OptionOutcome ErrorComponents(ModelOptionContext& x, const ModelOptionRow& row) {
  x.ChoiceSwitches().error_components = x.Pos(row.value);
  return OptionOutcome::kDone;
}

// ;WTP=... (the position of its text) or ;WTP(list)...: the list of up to 30 names and the
// position after its ")" (error 803).
OptionOutcome WillingnessToPay(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(3) != '(') {
    Fill(x).wtp_position = x.At(3) == '=' ? x.Pos(4) : x.Pos(3);
    return OptionOutcome::kDone;
  }
  int close = x.Pos(4);
  while (close < x.seg.end && C(close) != ')') ++close;
  DynamicTable<int> list(kVariableNameSlots + 1, 0);
  int count = 0;
  {
    // The list ends at its ")": read it from a copy that stops there.
    const RestoreOnExit mark(CommandBuffer[close], '$');
    const int pos = x.Pos(4);
    int e = kListModeQuiet;
    if (pos < close)
      ParseVariableList(pos, close - pos, VariableNameTable.base(), kVariableNameSlots, count, list,
                        e);
    if (pos >= close || e != 0 || count > kShortListSize)
      return x.Fail(803, "Unable to identify name in ;WTP(list)");
  }
  D& o = Fill(x);
  for (int i = 1; i <= count; ++i)
    o.wtp_list[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i)];
  o.wtp_count = count;
  o.wtp_position = close + 1;
  return OptionOutcome::kDone;
}

// ;RUM with the regret form set: the first heterogeneity list.
bool RegretSet(const ModelOptionContext& x) {
  return x.ChoiceSwitches().regret != 0;
}

// ;GMX, ;BCL (then read as ;RPL) and ;SMNL: the generalized mixed, Box-Cox and scaled forms,
// which run as VOSKAR.
OptionOutcome GeneralizedMixed(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().generalized_mixed = 1;
  CurrentModelCode = kModelVoskar;
  return OptionOutcome::kDone;
}
OptionOutcome ScaledMultinomial(ModelOptionContext& x, const ModelOptionRow&) {
  ChoiceModelSwitchesRecord& c = x.ChoiceSwitches();
  c.generalized_mixed = 1;
  ModelCommandSwitchesRecord::rp_on() = 1;
  if (c.nlrp == 0)
    c.scale_word = 1;
  else
    c.second_scale_word = 1;
  CurrentModelCode = kModelVoskar;
  return OptionOutcome::kDone;
}
OptionOutcome BoxCox(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().box_cox = 1;
  CurrentModelCode = kModelVoskar;
  return OptionOutcome::kDone;
}

// ;Cluster=n or =variable: the number of choice situations in each cluster, or the variable
// whose values identify the clusters (errors 756, 742); ;Cluster alone is the shared switch.
bool ClusterGiven(const ModelOptionContext& x) {
  return x.AfterEquals() != 0;
}
OptionOutcome ClusterSize(ModelOptionContext& x, const ModelOptionRow&) {
  const int eq = x.AfterEquals();
  double v = 0.0;
  int n = 0;
  if (!x.ReadNumber(eq, v, n)) {
    const int var = VariableNamedAt(eq);
    if (var == 0) return x.Fail(742, "Cannot identify specification given for ;PDS=....");
    ModelCommandSwitches.Word(kClusterSpec) = -var;
    return OptionOutcome::kDone;
  }
  if (v < 1.0) return x.Fail(756, ";Pts, ;Draws or ;pds must specify a value greater than zero.");
  ModelCommandSwitches.Word(kClusterSpec) = static_cast<int>(std::lround(v));
  return OptionOutcome::kDone;
}

// With latent classes a class count left at 2 takes a larger ;Pts value.
void Close(int, ModelCommandRecord& command) {
  RandomParametersSetupRecord& rp = command.random_parameters;
  if (command.choice_switches.latent_class != 0 && rp.latent_class_count == 2 &&
      rp.pts_value > rp.latent_class_count)
    rp.latent_class_count = rp.pts_value;
}

// The literal keys, read before the shared ones.
std::vector<ModelOptionRow> LiteralRows() {
  using enum OptionStage;
  const std::vector<int> voskar = {kModelVoskar};
  return {
      // Literal keys, before the shared ones.
      {.key = "CHE", .stage = kLiteral, .read = &SetRecordField<&D::check>},
      {.key = "MCS", .stage = kLiteral, .read = &SetRecordField<&D::mcs>},
      {.key = "FUL", .stage = kLiteral, .read = &SetRecordField<&D::full>},
      {.key = "PRL", .stage = kLiteral, .read = &SetRecordField<&D::prl>},
      {.key = "SCV", .stage = kLiteral, .read = &SetRecordField<&D::scv>},
      // ;Center on VOSKAR is its own switch, in place of the shared form word.
      {.key = "CEN",
       .stage = kLiteral,
       .models = {kModelVoskar},
       .read = &SetRecordField<&D::centring>,
       .shares_key = true},
      {.key = "SCE", .stage = kLiteral, .read = &ScenarioVariable},
      LiteralPosition<&D::kr_position>("K&R", 4),
      {.key = "PR0", .stage = kLiteral, .read = &QuadraturePosition},
      // ;USET:... (start values, read by the choice model) is not ;USE.
      {.key = "USE",
       .stage = kLiteral,
       .models = voskar,
       .field = &ChoiceModelSwitchesRecord::hybrid_choice,
       .read = &HybridChoice},
      {.key = "USE", .stage = kLiteral, .models = {kModelDiscreteChoice}, .read = &UsePosition},
      {.key = "PMN",
       .stage = kLiteral,
       .models = voskar,
       .read = &SeparatorAlias,
       .slot = FindSubcommandKey("SEP")},
      // ;HFT= is ;HF1=, ;PWT= is ;DIF=, ;Freq is ;Count, ;PRB is ;IVT, and ;HFR=, ;HFE=,
      // ;SIM= are ;Loadings=.
      {.key = "HFT", .stage = kLiteral, .read = &AcceptOption, .slot = FindSubcommandKey("HF1")},
      {.key = "PWT", .stage = kLiteral, .read = &AcceptOption, .slot = FindSubcommandKey("DIF")},
      {.key = "FRE", .stage = kLiteral, .read = &AcceptOption, .slot = FindSubcommandKey("COU")},
      {.key = "PRB", .stage = kLiteral, .read = &AcceptOption, .slot = FindSubcommandKey("IVT")},
      {.key = "HFR",
       .stage = kLiteral,
       .read = &AcceptOption,
       .slot = FindSubcommandKey("LOA"),
       .shares_key = true},
      {.key = "HFE", .stage = kLiteral, .read = &AcceptOption, .slot = FindSubcommandKey("LOA")},
      {.key = "SIM",
       .stage = kLiteral,
       .read = &AcceptOption,
       .slot = FindSubcommandKey("LOA"),
       .shares_key = true},
      {.key = "UMA", .stage = kLiteral, .read = &UtilityStart},
      {.key = "ARC",
       .stage = kLiteral,
       .field = &ModelCommandSwitches.keep_name_position(1),
       .read = &SetOptionField},
      {.key = "ASC", .stage = kLiteral, .read = &AlternativeConstants},
      {.key = "CAL", .stage = kLiteral, .read = &Calibrate},
      {.key = "AR1", .stage = kLiteral, .read = &Ar1, .shares_key = true},
      {.key = "REM", .stage = kLiteral, .read = &RemPosition, .shares_key = true},
      {.key = "RCR", .stage = kLiteral, .read = &RandomCoefficients},
      {.key = "EQC",
       .stage = kLiteral,
       .read = &SetRecordPosition<&D::eqc_position>,
       .value = 4,
       .shares_key = true},
      {.key = "RU1", .stage = kLiteral, .read = &RandomUtility},
      {.key = "RU2", .stage = kLiteral, .read = &RandomUtility},
      {.key = "RU3", .stage = kLiteral, .read = &RandomUtility},
      // ;IIA=list: the IIA test's list, read by the choice model.
      {.key = "IIA", .stage = kLiteral, .read = &AcceptOption},
      // ;Names=list: the attribute names of one-line data, read by the choice model.
      {.key = "NAM", .stage = kLiteral, .read = &AcceptOption},
      {.key = "SHA",
       .stage = kLiteral,
       .field = &ModelCommandSwitchesRecord::auxiliary_option(),
       .read = &SetOptionField,
       .value = -1},
      LiteralPosition<&D::rpa_position>("RPA", 6),
      LiteralPosition<&D::size_position>("SIZ", 5),
      LiteralPosition<&D::merged_position>("MER", 10),
      LiteralPosition<&D::fitted_position>("FIT", 8),
      LiteralPosition<&D::actual_position>("ACT", 8),
      LiteralPosition<&D::position_888>("888", 3),
      {.key = "RRM", .stage = kLiteral, .read = &Regret},
      // ;Robust: the choice models' own robust covariance, not the shared switch.
      {.key = "ROB",
       .stage = kLiteral,
       .field = &ChoiceModelSwitchesRecord::robust,
       .read = &SetOptionField,
       .shares_key = true},
      // ;ExpR...=T/M/...: the export form (the shared ;Expr... otherwise).
      {.key = "EXP",
       .stage = kLiteral,
       .read = &ExportForm,
       .applies = &ExportFormGiven,
       .shares_key = true},
      {.key = "BES", .stage = kLiteral, .read = &BestWorst},
      {.key = "RAN", .stage = kLiteral, .read = &Ranks},
      {.key = "SEQ", .stage = kLiteral, .read = &SequenceOrder},
      {.key = "STE", .stage = kLiteral, .read = &TwoStepStage},
      {.key = "REG", .stage = kLiteral, .read = &RegretForm, .applies = &StartsRegret},
      {.key = "KER", .stage = kLiteral, .read = &ErrorComponents, .value = 7},
      {.key = "ECM", .stage = kLiteral, .read = &ErrorComponents, .value = 4},
      {.key = "WTP", .stage = kLiteral, .read = &WillingnessToPay},
      {.key = "RUM",
       .stage = kLiteral,
       .models = {kModelDiscreteChoice},
       .applies = &RegretSet,
       .becomes = "HF1"},
      {.key = "GMX",
       .stage = kLiteral,
       .read = &GeneralizedMixed,
       .slot = FindSubcommandKey("RPL")},
      {.key = "SMN", .stage = kLiteral, .read = &ScaledMultinomial},
      {.key = "GME", .stage = kLiteral, .read = &ReadGmeOption},
      {.key = "BCL", .stage = kLiteral, .read = &BoxCox, .slot = FindSubcommandKey("RPL")},
      {.key = "CLU",
       .stage = kLiteral,
       .read = &ClusterSize,
       .applies = &ClusterGiven,
       .shares_key = true},
      // ;EQn= and ;FNn= on the nonlinear form: its functions (up to 50), not the shared
      // equations' lists. After ;EQC, which these rows would take first.
      {.key = "EQ",
       .stage = kLiteral,
       .models = voskar,
       .read = &ReadFunctionTextOption,
       .applies = &NonlinearForm,
       .value = 50,
       .shares_key = true},
      {.key = "FN",
       .stage = kLiteral,
       .models = voskar,
       .read = &ReadFunctionTextOption,
       .applies = &NonlinearForm,
       .value = 50,
       .shares_key = true},
      // ;Bootstrap: no bootstrap replications of the choice models (the key is taken, unread).
      {.key = "BOO", .stage = kLiteral, .read = &AcceptOption},
  };
}

// The key-table keys.
std::vector<ModelOptionRow> TableRows() {
  using enum OptionStage;
  const std::vector<int> voskar = {kModelVoskar};
  return {
      // Table keys.
      {.key = "HET", .field = &ChoiceModelSwitchesRecord::hev, .read = &SetOptionField},
      {.key = "GAM", .read = &FormParameterStart},
      {.key = "TAU", .read = &FormParameterStart},
      {.key = "SHO", .read = &SetRecordField<&D::show>},
      {.key = "FCN", .read = &ReadFunctionSpanOption},
      {.key = "HFN", .read = &ReadHeterogeneityOption},
      {.key = "HF1", .read = &ReadHeterogeneityOption},
      {.key = "HF2", .read = &ReadHeterogeneityOption},
      {.key = "SEP", .models = voskar, .read = &Separator},
      {.key = "STA", .models = voskar, .read = &SecondStart, .applies = &NonlinearForm, .value = 6},
      {.key = "LAB",
       .models = voskar,
       .read = &SetRecordPosition<&D::label_position>,
       .applies = &NonlinearForm,
       .value = 7},
      {.key = "NES", .models = {kModelDiscreteChoice}, .read = &Nests},
      {.key = "FIX",
       .field = &ChoiceModelSwitchesRecord::fixed_position,
       .read = &PositionField,
       .value = 4},
      {.key = "LOA", .read = &Loadings},
      {.key = "AR1", .read = &AcceptOption},
      {.key = "NOC", .read = &SetRecordField<&D::no_constant>},
      {.key = "HAT",
       .field = &ChoiceModelSwitchesRecord::hat_position,
       .read = &PositionField,
       .value = 4},
      {.key = "PAT", .read = &Pattern},
      {.key = "DES", .read = &DescribeCode, .value = 1},
      {.key = "CRO", .read = &DescribeCode, .value = 10},
      {.key = "PAR", .read = &Parameters},
      {.key = "COR", .read = &Correlations},
      {.key = "MOD", .read = &ModelPosition},
      {.key = "IVS", .read = &ModelPosition},
      {.key = "EFF", .read = &ModelPosition},
      {.key = "TRE",
       .field = &ChoiceModelSwitchesRecord::tre_position,
       .read = &PositionField,
       .value = 5},
      {.key = "MEA", .read = &FirstResult, .value = 1},
      {.key = "DIF", .read = &FirstResult, .value = 2},
      {.key = "MNP", .field = &ChoiceModelSwitchesRecord::mnp, .read = &SetOptionField},
      {.key = "SDV",
       .field = &ChoiceModelSwitchesRecord::sdv_position,
       .read = &PositionField,
       .value = 4},
      {.key = "SDE",
       .field = &ChoiceModelSwitchesRecord::sde_position,
       .read = &PositionField,
       .value = 4},
      // The draws, points and panel sizes of the random parameters and latent classes.
      {.key = "PDS", .read = &ReadChoiceDrawsOption},
      {.key = "PTS", .read = &ReadChoiceDrawsOption},
      {.key = "DRA", .read = &ReadChoiceDrawsOption},
      {.key = "TAS", .read = &ReadChoiceDrawsOption},
      {.key = "NCL", .read = &ClassCount},
      {.key = "DSP", .read = &ReadPeriodsValueOption},
      // VOSKAR reads the result keys without the shared =name.
      {.key = "KEE",
       .stage = kKey,
       .models = voskar,
       .read = &AcceptOption,
       .slot = FindSubcommandKey("KEE")},
      {.key = "RES",
       .stage = kKey,
       .models = voskar,
       .read = &AcceptOption,
       .slot = FindSubcommandKey("RES")},
      {.key = "PRO",
       .stage = kKey,
       .models = voskar,
       .read = &AcceptOption,
       .slot = FindSubcommandKey("PRO")},
      {.key = "CPR",
       .stage = kKey,
       .models = voskar,
       .read = &AcceptOption,
       .slot = FindSubcommandKey("CPR")},
      {.key = "GRO", .stage = kKey, .models = voskar, .read = &SavedGroup},
  };
}

// The choice-model verbs on the first segment, before any key is read: each sets the words of
// its form; random regret, dogit and best-worst logit run as DISCRETE CHOICE, the rest of the
// family as VOSKAR, with a fresh NonlinearModelType.
void RewriteChoiceModel(ModelCommandRecord& command) {
  int& m = CurrentModelCode;
  ChoiceModelSwitchesRecord& c = command.choice_switches;
  RandomParametersSetupRecord& rp = command.random_parameters;
  auto latent = [&] {
    c.latent_class = 1;
    c.latent_class_count = 1;
    rp.rp_switch = 1;
    ModelCommandSwitchesRecord::rp_on() = 1;
    rp.class_flags[1] = 1;
    ModelCommandSwitchesRecord::two_level_count() = 2;
  };
  switch (m) {
    case kModelBestWorstMultinomialLogit:
    case kModelBestWorstRandomParameters:
      c.best_worst = 1;
      c.ranked_data = 1;
      ModelCommandSwitches.form(3) = 1;
      break;
    case kModelRandomParametersRandomRegret:
      c.regret = 1;
      ModelCommandSwitchesRecord::rp_on() = 1;
      break;
    case kModelLatentClassRandomRegret:
      c.regret = 1;
      m = kModelLatentClassLogit;
      latent();
      break;
    case kModelHeteroscedasticLogit:
      c.hev = 1;
      break;
    case kModelGeneralizedNestedLogit:
      c.gnl = 1;
      rp.rp_switch = 1;
      ModelCommandSwitchesRecord::rp_on() = 1;
      ModelCommandSwitchesRecord::two_level_count() = 2;
      rp.class_flags[1] = 1;
      break;
    case kModelHybridChoiceLogit:
      c.hybrid = 1;
      m = kModelRandomParametersLogit;
      ModelCommandSwitchesRecord::rp_on() = 1;
      break;
    case kModelRandomParametersLogit:
      ModelCommandSwitchesRecord::rp_on() = 1;
      break;
    case kModelLatentClassLogit:
      latent();
      break;
    case kModelLatentClassRandomParameters:
      latent();
      c.latent_class_rp = 1;
      break;
    case kModelScaledLatentClassLogit:
      latent();
      c.scaled_latent_class = 1;
      break;
    case kModelMultinomialProbit:
      c.mnp = 1;
      break;
    case kModelErrorComponentsLogit:
      c.error_components = 1;
      break;
    case kModelGeneralizedMixedLogit:
    case kModelScaledMultinomialLogit:
      c.generalized_mixed = 1;
      if (m == kModelScaledMultinomialLogit) c.scale_word = 1;
      ModelCommandSwitchesRecord::rp_on() = 1;
      break;
    case kModelBoxCoxLogit:
      c.box_cox = 1;
      break;
    case kModelNonlinearRandomParameters:
      c.nlrp = 1;
      ModelCommandSwitchesRecord::rp_on() = 1;
      break;
    case kModelRandomRegretLogit:
      c.regret = 1;
      break;
    case kModelDogit:
      break;
    case kModelRandomEffectsMultinomialLogit:
      c.re_mnl = 1;
      ModelCommandSwitchesRecord::rp_on() = 1;
      ModelCommandSwitchesRecord::two_level_count() = 1;
      break;
    default:
      return;
  }
  const bool discrete =
      m == kModelRandomRegretLogit || m == kModelDogit || m == kModelBestWorstMultinomialLogit;
  m = discrete ? kModelDiscreteChoice : kModelVoskar;
  NonlinearModelType = 0;
}

// NLRP starts with a finer gradient tolerance.
void StartNonlinearRandomParameters(int model) {
  if (model == kModelNonlinearRandomParameters) OptimizerSettings.gradient_tolerance = 0.0001;
}

}  // namespace

const ModelOptionTable& DiscreteOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = LiteralRows();
    for (ModelOptionRow& row : TableRows()) t.rows.push_back(std::move(row));
    // The choice-model verbs start as their family: with Newton's method and a fresh
    // NonlinearModelType (as typed, before the rewrite; FEMNL among them).
    const std::vector<int> family = {kModelDiscreteChoice,
                                     kModelVoskar,
                                     kModelHeteroscedasticLogit,
                                     kModelGeneralizedNestedLogit,
                                     kModelRandomParametersLogit,
                                     kModelLatentClassLogit,
                                     kModelMultinomialProbit,
                                     kModelErrorComponentsLogit,
                                     kModelGeneralizedMixedLogit,
                                     kModelBoxCoxLogit,
                                     kModelScaledMultinomialLogit,
                                     kModelLatentClassRandomParameters,
                                     kModelNonlinearRandomParameters,
                                     kModelRandomRegretLogit,
                                     kModelScaledLatentClassLogit,
                                     kModelFixedEffectsMultinomialLogit,
                                     kModelHybridChoiceLogit};
    t.newton_models = family;
    t.fresh_type_models = family;
    t.missing_values_models = {kModelDiscreteChoice, kModelVoskar};
    t.attribute_rhs_models = {kModelDiscreteChoice, kModelVoskar};
    t.close = &Close;
    t.start = &StartNonlinearRandomParameters;
    t.rewrite_model = &RewriteChoiceModel;
    t.no_rhs_models = {kModelDiscreteChoice, kModelVoskar, kModelVoco};
    t.panel_cluster_models = {kModelDiscreteChoice, kModelVoskar};
    // A fixed cluster size counts choice situations: the driver checks the design once it knows
    // the rows of a situation.
    t.own_cluster_design_models = {kModelDiscreteChoice, kModelVoskar};
    t.no_deletion_models = {kModelDiscreteChoice, kModelVoskar};
    return t;
  }();
  return table;
}

}  // namespace tbk
