// The user-function models' option table (see userfunc_options.h).
#include "fsrc/userfunc/userfunc_options.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/table.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/outcome_probability_key.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

UserFunctionOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<UserFunctionOptionsRecord>();
}

// ;Derivatives=... on FUNCTION: where the derivatives' text starts.
OptionOutcome DerivativesPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).derivatives_position = x.Pos(12);
  return OptionOutcome::kDone;
}

bool FunctionOnly(const ModelOptionContext& x) {
  const auto* o = x.Filled<UserFunctionOptionsRecord>();
  return o != nullptr && o->function_only != 0;
}

// ;Covariance=... on WALD and PARTIALS: where the matrix name starts.
OptionOutcome CovariancePosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).covariance_position = x.Pos(11);
  return OptionOutcome::kDone;
}

// ;Function=... and ;Model=... on PARTIALS and DECOMPOSE: the one function's text, with the
// sign of ;Function (1) or ;Model (-1).
OptionOutcome FunctionText(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const bool function = x.At(0) == 'F';
  s.function_position[1] = x.Pos(function ? 9 : 6);
  s.function_end[1] = x.seg.end;
  s.Word(kFunctionCount) = 1;
  UserFunctionOptionsRecord& o = Fill(x);
  o.function_sign = function ? 1 : -1;
  o.function_value_count = 1;
  return OptionOutcome::kDone;
}

// ;Var=... on WALD: the functions' text. Its end stays in form word 5, which the pre-scan's
// panel checks read (with ;Cluster= it answers 745, as on a panel).
OptionOutcome FunctionsSpan(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).functions_position = x.Pos(4);
  ModelCommandSwitches.form(5) = x.seg.end;
  return OptionOutcome::kDone;
}

// ;Keep=values on WALD: the values of the list (none when unreadable); ;Keep=name and the
// bare key are the shared result name.
OptionOutcome KeepValues(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(4) != '=') return OptionOutcome::kShared;
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  int count = 0;
  int status = 0;
  ParseValueSpec(x.Pos(5), s.values, count, status);
  s.value_list_count() = status == 0 ? count : 0;
  return OptionOutcome::kDone;
}

// The result keys without "=" on WALD, PARTIALS and DECOMPOSE: the key alone, read by its slot
// without the shared =name (which it would refuse). row.value: the letters before the "=".
OptionOutcome BareResultKey(ModelOptionContext& x, const ModelOptionRow& row) {
  return x.At(row.value) == '=' ? OptionOutcome::kShared : OptionOutcome::kDone;
}

// ;Group=... on MINIMIZE is ;Pds=..., two letters on.
OptionOutcome GroupAsPeriods(ModelOptionContext& x, const ModelOptionRow&) {
  x.seg.start += 2;
  return OptionOutcome::kDone;
}

bool DrawsKey(int slot) {
  return slot == FindSubcommandKey("PTS") || slot == FindSubcommandKey("DRA");
}
int NumberPosition(const ModelOptionContext& x) {
  return x.Pos(x.slot == FindSubcommandKey("DRA") ? 6 : 4);
}

// ;Pts=n and ;Draws=n (n > 0) on WALD and PARTIALS: the simulation's draws. Otherwise the key
// is read as on the other models of the family (WALD) or by the shared reading (PARTIALS).
bool ReadDraws(ModelOptionContext& x) {
  if (!DrawsKey(x.slot)) return false;
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(NumberPosition(x), value, n) || n <= 0) return false;
  Fill(x).draws = n;
  return true;
}

// ;Pds=, ;Pts=, ;Draws= on MINIMIZE, NLSURE, GMM and WALD: the count of points (error 99 when
// unreadable or negative); on MINIMIZE ;Pds= is the panel's group size too.
OptionOutcome Points(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.model == kModelWald && ReadDraws(x)) return OptionOutcome::kDone;
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(NumberPosition(x), value, n) || n < 0) return x.Fail(99);
  Fill(x).points = n;
  if (x.model == kModelMinimize && x.slot == FindSubcommandKey("PDS")) PanelSetup.period_word = n;
  return OptionOutcome::kDone;
}

OptionOutcome PartialsDraws(ModelOptionContext& x, const ModelOptionRow&) {
  return ReadDraws(x) ? OptionOutcome::kDone : OptionOutcome::kShared;
}

// ;Pds=, ;Dsp=, ;Tas= on PARTIALS: a number (error 99), kept nowhere.
OptionOutcome NumberOnly(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  return OptionOutcome::kDone;
}

// DECOMPOSE;Theta=value: the weight, between 0 and 1.
OptionOutcome DecompositionWeight(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(6), value, n)) return x.Fail(99);
  if (!(value > 0.0 && value < 1.0))
    return x.Fail(756, "DECOMPOSE;Theta=value$ Value is not between 0 and 1.");
  Fill(x).decomposition_weight = value;
  return OptionOutcome::kDone;
}

// ;Fix=... and ;Lab=... (FUNCTION integration keeps no end of the labels).
OptionOutcome FixedText(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).fixed_position = x.Pos(4);
  return OptionOutcome::kDone;
}
OptionOutcome LabelText(ModelOptionContext& x, const ModelOptionRow&) {
  UserFunctionOptionsRecord& o = Fill(x);
  o.labels_position = x.Pos(7);
  if (x.model != kModelFunctionIntegration) o.labels_end = x.seg.end;
  return OptionOutcome::kDone;
}

// ;Plot=... (and ;Var=...) on FUNCTION integration and SOLVE: the plotted text.
OptionOutcome PlotText(ModelOptionContext& x, const ModelOptionRow&) {
  UserFunctionOptionsRecord& o = Fill(x);
  o.plot_position = x.Pos(5);
  o.plot_end = x.seg.end - 2;
  return OptionOutcome::kDone;
}

// SOLVE;Plot: the solution is plotted.
OptionOutcome SolvePlot(ModelOptionContext&, const ModelOptionRow&) {
  NonlinearModelType = 1;
  return OptionOutcome::kDone;
}

// PARTIALS;Plot, ;Plot(C...) or ;Plot(C).
OptionOutcome PartialsPlot(ModelOptionContext& x, const ModelOptionRow&) {
  int code = 1;
  if (x.At(4) == '(' && x.At(5) == 'C') code = x.At(6) == ')' ? 3 : 2;
  Fill(x).plot_code = code;
  return OptionOutcome::kDone;
}

// ;Prob(...) on PARTIALS: the outcome probabilities of a bivariate probit or a bivariate ordered
// probit (errors 785, 451).
OptionOutcome OutcomeProbabilities(ModelOptionContext& x, const ModelOptionRow&) {
  const int type = PartialsModelSetup.type;
  if (type != 4 && type != 471 && type != 47 && type != 7 && type != 77)
    return x.Fail(785, "Bivariate probit must precede this command.");
  int failed = 0;
  ParseOutcomeProbabilityKey(failed, x.Pos(5));
  if (failed != 0) return x.Fail(451);
  return OptionOutcome::kDone;
}

// ;Outcome=j (or * on a model of several outcomes) on PARTIALS and DECOMPOSE (error 785);
// ;Output=IC and ;Output=NO are the shared output requests.
OptionOutcome Outcome(ModelOptionContext& x, const ModelOptionRow&) {
  const char v = x.At(7);
  if ((v == 'I' && x.At(8) == 'C') || (v == 'N' && x.At(8) == 'O')) return OptionOutcome::kShared;
  const int t = PartialsModelSetup.type;
  if (x.At(8) == '*' && (t == 6 || t == 401 || (t >= 40 && t <= 45))) {
    Fill(x).outcome = -2;
    return OptionOutcome::kDone;
  }
  double value = 0.0;
  int n = 0;
  if (!x.ReadNumber(x.Pos(8), value, n) || value < 0.0)
    return x.Fail(785, ";Outcome=value in PARTIALS. Value is unreadable or < 0");
  Fill(x).outcome = static_cast<int>(value);
  return OptionOutcome::kDone;
}

// ;Sigma=... on NLSURE and GMM: the position of the matrix, kept in the periods word.
OptionOutcome SigmaPosition(ModelOptionContext& x, const ModelOptionRow&) {
  ModelVariableList.periods_word = x.Pos(6);
  return OptionOutcome::kDone;
}

// MINIMIZE;Par: the switch, then the names of ;Par=namelist.
OptionOutcome Parameters(ModelOptionContext& x, const ModelOptionRow& row) {
  Fill(x).parameters = 1;
  return ReadParameterNamesOption(x, row);
}

// ;DiD=post_t,post_c,pre_t on PARTIALS: three dummy variables, none of them ONE (error 451).
OptionOutcome DifferenceInDifferences(ModelOptionContext& x, const ModelOptionRow&) {
  int count = 0;
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int e = -1;
  ParseVariableList(x.Pos(4), x.seg.end - x.Pos(4), VariableNameTable.base(), kVariableNameSlots,
                    count, list, e);
  bool bad = e != 0 || count != 3;
  for (int i = 1; !bad && i <= 3; ++i) bad = list[static_cast<std::size_t>(i)] == 1;
  if (bad) return x.Fail(451, ";DiD = setup requires 3 dummy variables,post_t,post_c,pre_t");
  for (int i = 1; i <= 3; ++i)
    Fill(x).did[static_cast<std::size_t>(i - 1)] = list[static_cast<std::size_t>(i)];
  return OptionOutcome::kDone;
}

// ;RPM=sign on MINIMIZE: the optimisation's sign (a nonzero value's); the shared random
// parameters key goes on.
OptionOutcome OptimisationSign(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (x.ReadNumber(x.At(3) == '=' ? x.Pos(4) : x.Pos(3), value, n) && value != 0.0)
    x.RandomParameters().optimisation_sign = value < 0.0 ? -1 : 1;
  return OptionOutcome::kShared;
}

// PARTIALS;Sum(...): where the list starts; the bare key is the shared ;Sum.
OptionOutcome SummaryList(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(7) != '(') return OptionOutcome::kShared;
  ModelCommandSwitches.Word(kSumSwitch) = x.Pos(8);
  return OptionOutcome::kDone;
}

// PARTIALS;Cat=names: the labels of the categories.
OptionOutcome CategoryLabels(ModelOptionContext& x, const ModelOptionRow&) {
  std::vector<EngineName>& labels = Fill(x).category_labels;
  const int pos = x.AfterEquals();
  labels.clear();
  if (pos == 0) return OptionOutcome::kDone;
  DynamicTable<EngineName> names(kCategoryLabelSize, EngineName());
  int count = -kCategoryLabelSize;
  ReadNameList(pos, names, count);
  count = std::clamp(count, 0, kCategoryLabelSize);
  for (int i = 1; i <= count; ++i) labels.push_back(names[static_cast<std::size_t>(i)]);
  return OptionOutcome::kDone;
}

// The statistic PARTIALS computes after a model of that type: ;Prob, ;Post (;Post23), ;Infl,
// ;Misr, ;Join, ;PYNT, ;PYNM, ;PYGT, ;PYGM.
constexpr int kPartialsTypeStatistics = 399;
bool StatisticsType(const ModelOptionContext&) {
  return PartialsModelSetup.type == kPartialsTypeStatistics;
}
OptionOutcome Statistic(ModelOptionContext& x, const ModelOptionRow&) {
  const std::string_view word = CommandBuffer.View(x.seg.start, x.seg.start + 3);
  int code = 0;
  if (word == "PROB") code = 1;
  if (word == "POST") code = (x.At(4) == '2' && x.At(5) == '3') ? 6 : 2;
  if (word == "INFL") code = 3;
  if (word == "MISR") code = 4;
  if (word == "JOIN") code = 5;
  if (word == "PYNT") code = 7;
  if (word == "PYNM") code = 8;
  if (word == "PYGT") code = 9;
  if (word == "PYGM") code = 10;
  if (code != 0) Fill(x).statistic_code = code;
  return OptionOutcome::kDone;
}

// SIMULATE;Scenario...: where the scenario starts (PARTIALS without SIMULATE's switch keeps
// nothing).
OptionOutcome SimulationScenario(ModelOptionContext& x, const ModelOptionRow&) {
  const auto* o = x.Filled<UserFunctionOptionsRecord>();
  if (o != nullptr && o->simulate != 0) ModelCommandSwitches.Word(kScenarioPosition) = x.Pos(8);
  return OptionOutcome::kDone;
}

// WALD;FN*=...: the text of the function of all the parameters; else function n (up to 50).
OptionOutcome WaldFunction(ModelOptionContext& x, const ModelOptionRow& row) {
  if (x.At(2) != '*') return ReadFunctionTextOption(x, row);
  UserFunctionOptionsRecord& o = Fill(x);
  o.star_function_position = x.At(3) == '=' ? x.Pos(4) : x.Pos(3);
  o.star_function_end = x.seg.end;
  return OptionOutcome::kDone;
}

// MINIMIZE;Lhs= with nonlinear random parameters: the list's first entry is the parameters'
// variable, not a left-hand side.
OptionOutcome MinimizeLhs(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadLhsOption(x, row);
  if (read != OptionOutcome::kDone || x.RandomParameters().nonlinear_switch == 0) return read;
  ModelVariableList.extra_count = 1;
  ModelVariableList.lhs_count = 0;
  x.RandomParameters().nonlinear_switch = ModelVariableList.Entry(kLhsStagingFirst);
  return OptionOutcome::kDone;
}

// PARTIALS;Kernel: one level.
OptionOutcome OneLevel(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::two_level_count() = 1;
  return OptionOutcome::kDone;
}

// ;Par=... on WALD and PARTIALS is ;Start=..., five letters on; ;Partial... is the shared
// ;Margins.
OptionOutcome ParametersAsStart(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(3) == 'T' && x.At(4) == 'I' && x.At(5) == 'A') return OptionOutcome::kShared;
  x.seg.start += 5;
  return OptionOutcome::kDone;
}

// What the commands that run as MINIMIZE or PARTIALS set: FUNCTION's switch, MAXIMIZE's sign,
// the random parameters optimisation's sign (and the nonlinear form), SIMULATE's switch.
void FunctionOnlyAlias(ModelCommandRecord& command) {
  command.family_options.Fill<UserFunctionOptionsRecord>().function_only = 1;
}
void MaximizeAlias(ModelCommandRecord&) {
  ModelCommandSwitches.Real(kObjectiveSign) = -1.0;
}
void RandomMinimizeAlias(ModelCommandRecord& command) {
  command.random_parameters.optimisation_sign = 1;
  ModelCommandSwitches.Real(kObjectiveSign) = 1.0;
}
void RandomMaximizeAlias(ModelCommandRecord& command) {
  command.random_parameters.optimisation_sign = -1;
  ModelCommandSwitches.Real(kObjectiveSign) = -1.0;
}
void RandomNonlinearAlias(ModelCommandRecord& command) {
  RandomMinimizeAlias(command);
  command.random_parameters.nonlinear_switch = 1;
}
void SimulateAlias(ModelCommandRecord& command) {
  command.family_options.Fill<UserFunctionOptionsRecord>().simulate = 1;
}

// The groups of models the rows serve.
struct ServedModels {
  std::vector<int> minimize = {kModelMinimize};
  std::vector<int> wald = {kModelWald};
  std::vector<int> partials = {kModelPartialEffects};
  std::vector<int> wald_partials = {kModelWald, kModelPartialEffects};
  std::vector<int> partials_decompose = {kModelPartialEffects, kModelDecomposition};
  std::vector<int> results = {kModelWald, kModelPartialEffects, kModelDecomposition};
  std::vector<int> points = {kModelMinimize, kModelNonlinearSure, kModelGeneralizedMethodOfMoments,
                             kModelWald};
  std::vector<int> integration_solve = {kModelFunctionIntegration, kModelSolve};
  // The models whose ;Fix= and ;Lab= are texts of the user's functions.
  std::vector<int> functions = {kModelMinimize,
                                kModelWald,
                                kModelFunctionIntegration,
                                kModelNonlinearSure,
                                kModelGeneralizedMethodOfMoments,
                                kModelSolve};
};

// The literal keys, read before the shared ones.
std::vector<ModelOptionRow> LiteralRows() {
  using enum OptionStage;
  const ServedModels m;
  // PARTIALS' statistics of the outcome (;Pos... shares its letters with the shared plot text
  // key, which reads it where no statistic is due).
  auto statistic = [&m](std::string_view key, bool shares) {
    return ModelOptionRow{.key = key,
                          .stage = kLiteral,
                          .models = m.partials,
                          .read = &Statistic,
                          .applies = &StatisticsType,
                          .shares_key = shares};
  };
  // ;EQn= and ;FNn=: functions here, not the shared equations' lists, up to count of them.
  auto function_key = [](std::string_view key, std::vector<int> models, OptionReader read,
                         int count) {
    return ModelOptionRow{.key = key,
                          .stage = kLiteral,
                          .models = std::move(models),
                          .read = read,
                          .value = count,
                          .shares_key = true};
  };
  return {
      // Literal keys, before the shared ones.
      {.key = "NOS",
       .stage = kLiteral,
       .models = m.minimize,
       .read = &SetRecordField<&UserFunctionOptionsRecord::no_standard_errors>},
      {.key = "DER",
       .stage = kLiteral,
       .models = m.minimize,
       .read = &DerivativesPosition,
       .applies = &FunctionOnly},
      {.key = "AVE",
       .stage = kLiteral,
       .models = m.wald,
       .read = &SetRecordField<&UserFunctionOptionsRecord::average>},
      {.key = "K&R",
       .stage = kLiteral,
       .models = m.wald_partials,
       .field = &ModelCommandSwitchesRecord::rp_on(),
       .read = &SetOptionField},
      {.key = "COV", .stage = kLiteral, .models = m.wald_partials, .read = &CovariancePosition},
      {.key = "ADJ",
       .stage = kLiteral,
       .models = m.partials,
       .read = &AddToRecordField<&UserFunctionOptionsRecord::adjustment>},
      {.key = "DET",
       .stage = kLiteral,
       .models = m.partials,
       .read = &AddToRecordField<&UserFunctionOptionsRecord::adjustment>,
       .value = 2},
      {.key = "FUN", .stage = kLiteral, .models = m.partials_decompose, .read = &FunctionText},
      {.key = "MOD", .stage = kLiteral, .models = m.partials_decompose, .read = &FunctionText},
      {.key = "RPM",
       .stage = kLiteral,
       .models = m.minimize,
       .read = &OptimisationSign,
       .shares_key = true},
      {.key = "SUM",
       .stage = kLiteral,
       .models = m.partials,
       .read = &SummaryList,
       .shares_key = true},
      {.key = "2ST",
       .stage = kLiteral,
       .models = {kModelNonlinearSure},
       .read = &SetRecordFieldAndShare<&UserFunctionOptionsRecord::two_step>,
       .shares_key = true},
      {.key = "CAT", .stage = kLiteral, .models = m.partials, .read = &CategoryLabels},
      statistic("PRO", false),
      statistic("POS", true),
      statistic("INF", false),
      statistic("MIS", false),
      statistic("JOI", false),
      statistic("PYN", false),
      statistic("PYG", false),
      {.key = "SCE", .stage = kLiteral, .models = m.partials, .read = &SimulationScenario},
      {.key = "KER", .stage = kLiteral, .models = m.partials, .read = &OneLevel},
      {.key = "LIN",
       .stage = kLiteral,
       .models = m.partials,
       .read = &SetRecordField<&UserFunctionOptionsRecord::lines>},
      {.key = "PAR",
       .stage = kLiteral,
       .models = m.wald_partials,
       .read = &ParametersAsStart,
       .slot = FindSubcommandKey("STA"),
       .shares_key = true},
      // ;Dec...: read by DECOMPOSE itself.
      {.key = "DEC", .stage = kLiteral, .models = {kModelDecomposition}, .read = &AcceptOption},
      // ;Level=: read by the command itself.
      {.key = "LEV", .stage = kLiteral, .models = m.partials, .read = &AcceptOption},
      // Up to 50 on WALD and GMM, up to 20 on NLSURE and FUNCTION integration.
      function_key("EQ", m.wald, &WaldFunction, 50),
      function_key("FN", m.wald, &WaldFunction, 50),
      function_key("EQ", {kModelGeneralizedMethodOfMoments}, &ReadFunctionTextOption, 50),
      function_key("FN", {kModelGeneralizedMethodOfMoments}, &ReadFunctionTextOption, 50),
      function_key("EQ", {kModelNonlinearSure, kModelFunctionIntegration}, &ReadFunctionTextOption,
                   20),
      function_key("FN", {kModelNonlinearSure, kModelFunctionIntegration}, &ReadFunctionTextOption,
                   20),
      // ;Simulation on FUNCTION integration: the multinomial probit's simulator.
      {.key = "SIM",
       .stage = kLiteral,
       .models = {kModelFunctionIntegration},
       .field = &ChoiceModelSwitchesRecord::mnp,
       .read = &SetOptionField,
       .shares_key = true},
  };
}

// The key-table keys.
std::vector<ModelOptionRow> TableRows() {
  using enum OptionStage;
  const ServedModels m;
  // A result key alone, to its own key-table slot, writing value.
  auto result_key = [&m](std::string_view key, int value) {
    return ModelOptionRow{.key = key,
                          .stage = kKey,
                          .models = m.results,
                          .read = &BareResultKey,
                          .value = value,
                          .slot = FindSubcommandKey(key)};
  };
  return {
      {.key = "LHS", .models = m.minimize, .read = &MinimizeLhs},
      // Table keys.
      {.key = "HET",
       .models = m.minimize,
       .field = &ChoiceModelSwitchesRecord::hev,
       .read = &SetOptionField},
      // ;Cor on MINIMIZE: the family's switch, then the shared correlation request.
      {.key = "COR",
       .models = m.minimize,
       .read = &SetRecordFieldAndShare<&UserFunctionOptionsRecord::correlation>},
      // ;MLE on NLSURE: the maximum likelihood variant.
      {.key = "MLE",
       .models = {kModelNonlinearSure},
       .field = &ModelVariableList.variant_word,
       .read = &SetOptionField},
      {.key = "KEE", .models = m.wald, .read = &KeepValues},
      {.key = "VAR", .models = m.wald, .read = &FunctionsSpan},
      {.key = "CRO",
       .models = m.partials,
       .read = &SetRecordFieldAndShare<&UserFunctionOptionsRecord::crosstab>},
      // ;Store on MINIMIZE: the estimates are kept.
      {.key = "STO",
       .models = m.minimize,
       .field = &ModelVariableList.group_word,
       .read = &SetOptionField},
      {.key = "GRO",
       .stage = kKey,
       .models = m.minimize,
       .read = &GroupAsPeriods,
       .slot = FindSubcommandKey("PDS")},
      // The result keys alone on WALD, PARTIALS and DECOMPOSE.
      result_key("KEE", 4),
      result_key("RES", 3),
      result_key("PRO", 4),
      result_key("GRO", 5),
      result_key("CPR", 5),
      // The numeric keys.
      {.key = "PDS", .models = m.points, .read = &Points},
      {.key = "PTS", .models = m.points, .read = &Points},
      {.key = "DRA", .models = m.points, .read = &Points},
      {.key = "PTS", .models = m.partials, .read = &PartialsDraws},
      {.key = "DRA", .models = m.partials, .read = &PartialsDraws},
      {.key = "PDS", .models = m.partials, .read = &NumberOnly},
      {.key = "DSP", .models = m.partials, .read = &NumberOnly},
      {.key = "TAS", .models = m.partials, .read = &NumberOnly},
      {.key = "PDS", .models = m.integration_solve, .read = &ReadPeriodsValueOption},
      {.key = "DSP", .models = m.integration_solve, .read = &ReadPeriodsValueOption},
      {.key = "TAS", .models = m.integration_solve, .read = &ReadPeriodsValueOption},
      {.key = "THE", .models = m.wald, .read = &ReadNumericKeyOption},
      {.key = "THE", .models = {kModelDecomposition}, .read = &DecompositionWeight},
      // The limits list of a user function.
      {.key = "LIM", .models = m.minimize, .read = &ReadFunctionLimitsOption},
      {.key = "PER", .models = m.minimize, .read = &ReadFunctionLimitsOption},
      {.key = "TIM", .models = m.minimize, .read = &ReadFunctionLimitsOption},
      {.key = "DAT", .models = m.minimize, .read = &ReadFunctionLimitsOption},
      // The texts of fixed parameters, labels and plots.
      {.key = "FIX", .models = m.functions, .read = &FixedText},
      {.key = "LAB", .models = m.functions, .read = &LabelText},
      {.key = "PLO", .models = {kModelFunctionIntegration}, .read = &PlotText},
      {.key = "VAR", .models = m.integration_solve, .read = &PlotText},
      {.key = "PLO", .models = {kModelSolve}, .read = &SolvePlot},
      {.key = "PLO", .models = m.partials, .read = &PartialsPlot},
      {.key = "PRO", .models = m.partials, .read = &OutcomeProbabilities},
      {.key = "OUT", .models = m.partials_decompose, .read = &Outcome},
      {.key = "SIG",
       .models = {kModelNonlinearSure, kModelGeneralizedMethodOfMoments},
       .read = &SigmaPosition},
      {.key = "PAR", .models = m.minimize, .read = &Parameters},
      {.key = "SDV",
       .models = m.minimize,
       .read = &SetRecordPosition<&UserFunctionOptionsRecord::sdv_position>,
       .value = 4},
      {.key = "EFF",
       .models = m.partials,
       .read = &SetRecordPosition<&UserFunctionOptionsRecord::effects_position>,
       .value = 8},
      {.key = "SAV",
       .models = m.partials,
       .read = &SetRecordField<&UserFunctionOptionsRecord::save>},
      {.key = "SET",
       .models = m.partials,
       .read = &SetRecordPosition<&UserFunctionOptionsRecord::set_position>,
       .value = 4},
      {.key = "TRA",
       .models = m.partials,
       .read = &SetRecordField<&UserFunctionOptionsRecord::transform>},
      {.key = "DID", .models = m.partials, .read = &DifferenceInDifferences},
  };
}

}  // namespace

const ModelOptionTable& UserFunctionOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = LiteralRows();
    for (ModelOptionRow& row : TableRows()) t.rows.push_back(std::move(row));
    t.fresh_type_models = {kModelMinimize, kModelWald, kModelFunctionIntegration,
                           kModelNonlinearSure, kModelSolve};
    t.no_replication_models = {kModelWald};
    t.no_group_models = {kModelMinimize};
    // MINIMIZE's lists may name matrices (its ;Lhs= else variables).
    t.matrix_first_lhs_models = {kModelMinimize};
    t.matrix_rhs_models = {kModelMinimize};
    t.imputation_models = {kModelWald, kModelNonlinearSure};
    t.missing_values_models = {kModelMinimize,       kModelSolve,
                               kModelWald,           kModelFunctionIntegration,
                               kModelNonlinearSure,  kModelGeneralizedMethodOfMoments,
                               kModelPartialEffects, kModelDecomposition};
    // The commands of functions need no ;Lhs= or ;Rhs= (NLSURE's ;Lhs= only); PARTIALS and
    // DECOMPOSE read the last model's lists and outcome form, as the scan left them.
    t.no_required_lists_models = {kModelMinimize,
                                  kModelWald,
                                  kModelFunctionIntegration,
                                  kModelGeneralizedMethodOfMoments,
                                  kModelSolve,
                                  kModelPartialEffects,
                                  kModelDecomposition};
    t.no_rhs_models = {kModelNonlinearSure};
    t.partials_form_models = {kModelPartialEffects};
    t.last_list_models = {kModelPartialEffects, kModelDecomposition};
    t.unpacked_list_models = {kModelPartialEffects, kModelDecomposition};
    t.no_deletion_models = {kModelMinimize, kModelWald, kModelPartialEffects, kModelDecomposition};
    // SIMULATE;IF[...]$ alone simulates with the last model's settings.
    t.bare_sample_models = {kModelSimulate};
    t.keeps_product_terms_models = {kModelSimulate, kModelDecomposition,       kModelPartialEffects,
                                    kModelWald,     kModelFunctionIntegration, kModelSolve,
                                    kModelFunction};
    t.aliases = {
        {.model = kModelFunction, .becomes = kModelMinimize, .set = &FunctionOnlyAlias},
        {.model = kModelMaximize, .becomes = kModelMinimize, .set = &MaximizeAlias},
        {.model = kModelRandomParametersMinimize,
         .becomes = kModelMinimize,
         .set = &RandomMinimizeAlias},
        {.model = kModelRandomParametersMaximize,
         .becomes = kModelMinimize,
         .set = &RandomMaximizeAlias},
        {.model = kModelRandomParametersNonlinear,
         .becomes = kModelMinimize,
         .set = &RandomNonlinearAlias},
        {.model = kModelSimulate, .becomes = kModelPartialEffects, .set = &SimulateAlias},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
