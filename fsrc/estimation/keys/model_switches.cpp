// The sub-command key table of model commands and its handlers (see model_switches.h). The
// table is data; the dispatch finds the handler of a slot in a constant array after the
// remaps that fold one key into another on some models. Each handler writes only the words
// its key names, under the model conditions of that key.
#include "fsrc/estimation/keys/model_switches.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/outcome_probability_key.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/transform/panel_setup.h"
#include "platform/recio/format.h"

namespace tbk {

ModelCommandSwitchesRecord ModelCommandSwitches;

const Table<std::string_view, kSubcommandKeySlots> SubcommandKeyTable = [] {
  constexpr std::string_view kKeys[kSubcommandKeysUsed] = {
      "LHS ", "RHS ", "INS ", "WTS ", "LIS ", "KEE ", "WAL ", "ALG ", "MAX ", "OUT ", "MLE ",
      "STA ", "ALL ", "SEP ", "LIM ", "LOG ", "UPP ", "PDS ", "HOL ", "FIL ", "PRI ", "STO ",
      "WID ", "AR1 ", "BIN ", "PLO ", "HET ", "CLS ", "RH1 ", "RH2 ", "CHO ", "LOA ", "COR ",
      "FIX ", "DFR ", "TES ", "IAS ", "RES ", "SEL ", "TLG ", "TLF ", "TLB ", "SHO ", "PAN ",
      "MOD ", "STR ", "TVC ", "RHO ", "INT ", "COU ", "HAT ", "LAB ", "PAT ", "SIG ", "DES ",
      "PAR ", "TRU ", "RAN ", "FCN ", "SAV ", "MSE ", "PTS ", "CUS ", "SMO ", "IND ", "TIE ",
      "NBT ", "END ", "QNT ", "PER ", "DFC ", "VAR ", "REG ", "SPI ", "NES ", "GRI ", "NOF ",
      "QUA ", "TOB ", "HAZ ", "TIM ", "TIT ", "LAM ", "THE ", "DSP ", "COS ", "RST ", "TRE ",
      "mod ", "IVS ", "EFF ", "MEA ", "ZAP ", "CON ", "JAC ", "TAB ", "MAR ", "BAR ", "PRO ",
      "IVB ", "IVL ", "RCM ", "SEQ ", "UTI ", "CPR ", "CRO ", "SCA ", "HFN ", "HF1 ", "HF2 ",
      "MXI ", "SET ", "ATT ", "IVT ", "GL1 ", "GL2 ", "HR1 ", "HR2 ", "NOC ", "LPT ", "HPT ",
      "GRO ", "RPL ", "MNP ", "SDV ", "DIF ", "DAT ", "EXP ", "SDE ", "ITE ", "GAM ", "TAU ",
      "DRA ", "NCL ", "DID ", "TRA ", "DOG ", "MAT ", "BAS ", "MDE ", "TAS "};
  Table<std::string_view, kSubcommandKeySlots> t;
  for (int k = 1; k <= kSubcommandKeySlots; ++k)
    t[static_cast<std::size_t>(k)] = k <= kSubcommandKeysUsed ? kKeys[k - 1] : "    ";
  return t;
}();

int FindSubcommandKey(std::string_view key) {
  if (key.size() < 3) return 0;
  for (int k = 1; k <= kSubcommandKeySlots; ++k) {
    const std::string_view entry = SubcommandKeyTable[static_cast<std::size_t>(k)];
    if (entry == "    ") continue;  // unused slots match nothing
    if (entry.substr(0, 3) == key.substr(0, 3)) return k;
  }
  return 0;
}

// ---------------------------------------------------------------- shared words

int& ModelCommandSwitchesRecord::two_level_count() {
  return RandomParametersSetup.two_level_count;
}
int& ModelCommandSwitchesRecord::matrix_count() {
  return RandomParametersSetup.two_level_count;
}
int& ModelCommandSwitchesRecord::fcn_position() {
  return RandomParametersSetup.two_level_count;
}
int& ModelCommandSwitchesRecord::rp_on() {
  return RandomParametersSetup.rp_on;
}
int& ModelCommandSwitchesRecord::kernel_points() {
  return RandomParametersSetup.rp_on;
}
int& ModelCommandSwitchesRecord::method_given() {
  return OptimizerSettings.iteration_word;
}
int& ModelCommandSwitchesRecord::output_level() {
  return OptimizerSettings.output_level;
}
int& ModelCommandSwitchesRecord::cros_output_position() {
  return OptimizerSettings.output_level;
}
int& ModelCommandSwitchesRecord::kernel_code() {
  return OptimizerSettings.output_level;
}
int& ModelCommandSwitchesRecord::auxiliary_option() {
  return OptimizerSettings.auxiliary_option;
}

void ResetModelCommandSwitches() {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  s.word.fill(0);
  s.real.fill(0.0);
  s.limits_entries = 0;
  s.cut_point_entries = 0;
  s.limit_value.fill(0.0);
  s.limit_variable.fill(0);
  s.values.assign(kValueListSize, 0.0);
  s.values[1] = 1.0;  // the first entry of the value list
  s.variance_list.fill(0);
  s.spike_list.fill(0.0);
  s.bar_list.fill(0.0);
  s.axis_limits.fill(0.0);
  s.latent_class_parameter.fill(0);
  s.category_label.assign(kCategoryLabelSize, EngineName());
  s.class_probability_list.fill(0);
  s.wtp_list.fill(0);
  s.extra_deletion.assign(kRhsStagingSlotsForSkip, 0);
  s.variance_function_variables.clear();
  s.threshold_variables.clear();
  s.gme_prior.fill(0.0);
  s.function_position.fill(0);
  s.function_end.fill(0);
  s.equation_start.fill(0);
  s.equation_rhs_start.fill(0);
  s.equation_count.fill(0);
  for (auto& row : s.mimic_row) row.fill(0);
  s.mimic_count.fill(0);
  s.Word(kPartialsStatisticCode) = 1;
  WarningMuteSwitch = 0;  // ;NoWarnings lasts for its own command
  std::fill(std::begin(s.lhs_label), std::end(s.lhs_label), ' ');
  std::copy_n("ONE     ", 8, s.weight_label);
  std::copy_n("ONE     ", 8, s.exposure_label);
  std::fill(std::begin(s.matrix_label), std::end(s.matrix_label), ' ');
  s.Word(kExposureVariable) = 1;
  s.Real(kSortSign) = 1.0;
  s.Real(kObjectiveSign) = 1.0;
  s.Real(kCostSign) = 1.0;
  s.Real(kSecondFrontierSmoothing) = 1.0;
  s.Real(kSpectralWindow) = 1.0;
  s.Real(kFirstSmoothing) = 1e10;
  s.Real(kWeightScaleSaved) = 1.0;
  OptimizerSettings.iteration_limit_override = -1;
  OptimizerSettings.mxi_value = 10;
  OptimizerSettings.iteration_word = 0;
  OptimizerSettings.auxiliary_option = 0;
  ResetModelOptionRecords();
}

// ---------------------------------------------------------------- the ;ALG= letters

int MethodFromAlgorithmText(std::string_view v) {
  auto at = [&](std::size_t i) { return i < v.size() ? v[i] : ' '; };
  const char l1 = at(0);
  const char l2 = at(1);
  struct Rule {
    char first;
    char second;  // ' ': the first letter alone decides
    int method;
  };
  // Tested in order; each later match overrides.
  static constexpr Rule kRules[] = {
      {'G', ' ', 1},  {'C', ' ', 2},  {'D', ' ', 3},  {'D', 'E', 13}, {'M', ' ', 4},
      {'N', ' ', 4},  {'B', 'H', 5},  {'S', 'T', 6},  {'B', 'F', 7},  {'A', ' ', 8},
      {'L', 'U', 10}, {'L', 'A', 11}, {'S', 'I', 12},
  };
  int method = -1;
  for (const Rule& r : kRules)
    if (l1 == r.first && (r.second == ' ' || l2 == r.second)) method = r.method;
  return method;
}

namespace {

constexpr int kNegativeIterationsWarning = 1286;

using Seg = SubcommandSegment;
ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}
ModelVariableListRecord& L() {
  return ModelVariableList;
}
int Model() {
  return CurrentModelCode;
}
bool In(int m, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), m) != set.end();
}
char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}
bool LatentClass() {
  return RandomParametersSetup.latent_class != 0;
}
// The three letters of slot k's key.
std::string_view SlotKey(int k) {
  return SubcommandKeyTable[static_cast<std::size_t>(k)].substr(0, 3);
}

// A failure with a text of its own (codes above 450).
void Fail(int& code, int& err, int c, std::string_view text) {
  code = c;
  SetMessage(text);
  err = 1;
}

// The number at pos; ok false when unreadable.
bool ReadNumber(int pos, double& value, int& ivalue, bool integer = false) {
  int e = 0;
  ParseNumericValue(pos, value, ivalue, integer ? 1 : 0, e);
  return e == 0;
}

// The variable list from pos to the segment end into `first`.. (at most `room` entries).
bool ReadList(int pos, const Seg& s, int mode, int first, int room, int& count) {
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int err = mode;
  count = 0;
  ParseVariableList(pos, s.end - pos, VariableNameTable.base(), kVariableNameSlots, count, list,
                    err);
  if (err != 0) return false;
  if (count > room) return false;
  for (int i = 1; i <= count; ++i) L().Entry(first + i - 1) = list[static_cast<std::size_t>(i)];
  return true;
}

// The matrix slots named in the list at pos (quiet); false when one is not a matrix.
bool ReadMatrixList(int pos, const Seg& s, int first, int room, int& count) {
  DynamicTable<EngineName> names(kVariableListLimit, EngineName());
  count = 0;
  int p = pos;
  while (p < s.end) {
    int q = p;
    while (q < s.end && C(q) != ',' && C(q) != '[') ++q;
    const int slot = FindMatrix(EngineName(CommandBuffer.View(p, q - 1)));
    if (slot == 0 || count >= room) return false;
    L().Entry(first + count) = slot;
    ++count;
    if (C(q) == '[') break;
    p = q + 1;
  }
  return count > 0;
}

// The variable number of the name at pos (up to a delimiter), 0 when it is none.
int VariableAt(int pos, int* end_out = nullptr) {
  EngineName name;
  int end = 0;
  int status = 0;
  ReadNameFromCommand(pos, name, end, status);
  if (end_out != nullptr) *end_out = end;
  if (status != 0) return 0;
  return FindVariable(name.upper());
}

// The dummy variables of the list's EXPAND(name) and #name items (ExpandCategoryTerms, which
// reports its own errors: code 0). True when the list may be read, with the items allowed.
bool ExpandItems(int pos, int& code, int& err) {
  int e = 0;
  ExpandCategoryTerms(pos, e);
  if (e == 0) return true;
  code = 0;
  err = 1;
  return false;
}

// ---------------------------------------------------------------- handlers

using Handler = void (*)(int slot, Seg& s, int& code, int& err);

void HandleNothing(int, Seg&, int&, int&) {}

// True when the current model's table lists it in `models`.
bool Listed(std::vector<int> ModelOptionTable::*models) {
  return ModelTableLists(Model(), models);
}

// ;Lhs and ;Rhs are the shared list keys: the families' lists only choose how a model's list is
// read (a matrix list, a long list), which every later stage of the scan depends on.
void HandleLhs(int, Seg& s, int& code, int& err) {
  const int pos = s.start + 4;
  int count = 0;
  bool ok = false;
  if (Listed(&ModelOptionTable::matrix_lhs_models)) {
    ok = ReadMatrixList(pos, s, kLhsStagingFirst, kLhsStagingSlots, count);
  } else {
    if (Listed(&ModelOptionTable::matrix_first_lhs_models))
      ok = ReadMatrixList(pos, s, kLhsStagingFirst, kLhsStagingSlots, count);
    if (!ok) {
      VariableListSwitches.TermTableSwitch = 1;
      ok = ReadList(pos, s, 0, kLhsStagingFirst, kLhsStagingSlots, count);
    }
  }
  if (!ok) {
    code = 82;
    err = 1;
    return;
  }
  L().lhs_count = count;
  // The shared panel forms keep no room after the list either: the pre-scan's recode reads them.
  if (!Listed(&ModelOptionTable::shared_panel_models) &&
      !Listed(&ModelOptionTable::lhs_without_extra_count_models) &&
      RandomParametersSetup.nonlinear_switch == 0)
    L().extra_count = count + 1;
  EngineName label;
  GetVariableName(L().Entry(kLhsStagingFirst), label);
  std::copy_n(label.padded().data(), 8, S().lhs_label);
}

void HandleRhs(int slot, Seg& s, int& code, int& err) {
  if (ChoiceModelSwitches.asc != 0) return;
  const int pos = s.start + 4;
  int count = 0;
  bool ok = false;
  // A list that starts with a data variable is a variable list, even when a matrix has that
  // name (the commands read it so).
  if (Listed(&ModelOptionTable::matrix_first_rhs_models) && C(pos) != '*' && VariableAt(pos) == 0) {
    ok = ReadMatrixList(pos, s, kRhsStagingFirst, kRhsStagingSlots, count);
    if (ok) {
      int bracket = 0;
      for (int p = pos; p < s.end; ++p)
        if (C(p) == '[') bracket = p;
      int n = 1;
      if (bracket != 0) {
        double v = 0.0;
        ReadNumber(bracket + 1, v, n, true);
        count = 1;
      }
      ModelCommandSwitchesRecord::matrix_count() = std::max(n, 1);
      std::fill(std::begin(S().matrix_label), std::end(S().matrix_label), ' ');
      L().rhs_count = count;
      return;
    }
  }
  int mode = 0;
  const bool long_list = Listed(&ModelOptionTable::long_rhs_models);
  if (Listed(&ModelOptionTable::attribute_rhs_models)) mode = kListModeLog;
  if (long_list && slot == 2) mode = kListModeLong;
  if (Listed(&ModelOptionTable::matrix_rhs_models)) {
    ok = ReadMatrixList(pos, s, kRhsStagingFirst, kRhsStagingSlots, count);
  } else {
    // The choice models' attribute lists take no EXPAND items; every other list may.
    const bool expand = mode != kListModeLog && !(long_list && slot != 2);
    if (expand && !ExpandItems(pos, code, err)) return;
    const RestoreOnExit allowed(VariableListSwitches.expansion_allowed, expand ? 1 : 0);
    VariableListSwitches.TermTableSwitch = 1;
    ok = ReadList(pos, s, mode, kRhsStagingFirst, kRhsStagingSlots, count);
  }
  if (!ok) {
    code = slot == 2 ? 83 : 110;
    err = 1;
    return;
  }
  L().rhs_count = count;
}

// ;Inst= (and ;Rh2=): the instruments; false after errors 84 or 111.
bool ReadInstruments(int slot, Seg& s, int& code, int& err, int& count) {
  const int pos = s.start + (slot == 3 ? 5 : 4);
  count = 0;
  if (!ExpandItems(pos, code, err)) return false;
  const RestoreOnExit allowed(VariableListSwitches.expansion_allowed, 1);
  VariableListSwitches.TermTableSwitch = 1;
  if (!ReadList(pos, s, 0, kInstStagingFirst, kInstStagingSlots, count)) {
    code = slot == 3 ? 84 : 111;
    err = 1;
    return false;
  }
  return true;
}

void HandleInstruments(int slot, Seg& s, int& code, int& err) {
  int count = 0;
  if (ReadInstruments(slot, s, code, err, count)) L().instrument_count = count;
}

void HandleWeightsOrGroup(int slot, Seg& s, int& code, int& err) {
  const int pos = s.start + (slot == 4 ? 4 : (C(s.start + 3) == '=' ? 4 : 0));
  int value_pos = pos;
  if (slot != 4) {  // ;Sep=, ;Str=, ;Stratum=: the value after the '='
    value_pos = 0;
    for (int p = s.start; p < s.end; ++p)
      if (C(p) == '=') {
        value_pos = p + 1;
        break;
      }
  }
  int end = 0;
  int v = value_pos > 0 ? VariableAt(value_pos, &end) : 0;
  if (v == 0) {
    code = slot == 4 ? 85 : 251;
    err = 1;
    return;
  }
  if (slot == 4) {
    L().weight_variable = v;
    L().weight_scale = v == 1 ? 1.0 : 0.0;
    if (C(end) == ',' && C(end + 1) == 'N') {
      L().weight_scale = 1.0;
      S().Word(kNoScalingFlag) = 1;
    }
    return;
  }
  L().group_word = v;
  S().Word(kGroupsizeRequest) = 0;
}

void HandleList(int, Seg&, int&, int&) {
  S().Word(kListSwitch) = 1;
}

void HandleKeepOrProb(int, Seg& s, int&, int&) {
  const bool eq = C(s.start + 4) == '=';
  S().keep() = eq ? s.start + 5 : 1;
  S().Word(kRosSwitch) = 1;
}

// ;Alg=...: method (when >= 0), then ;Alg=GRID(...) and the method-given flag.
void ReadAlgorithm(int method, Seg& s, int& code, int& err) {
  const int pos = s.start + 4;
  if (method >= 0) OptimizerSettings.method = method;
  if (OptimizerSettings.method == 1 && CommandBuffer.View(pos, pos + 4) == "GRID(") {
    int count = 0;
    int status = 0;
    ParseValueSpec(pos + 5, S().values, count, status);
    if (status != 0) {
      code = 89;
      err = 1;
      return;
    }
    S().value_list_count() = count;
  }
  ModelCommandSwitchesRecord::method_given() = 1;
}

void HandleAlgorithm(int, Seg& s, int& code, int& err) {
  const int pos = s.start + 4;
  ReadAlgorithm(MethodFromAlgorithmText(CommandBuffer.View(pos, s.end - 1)), s, code, err);
}

// MAX, MXI, ITE, GAM, TAU. unreadable_default: an unreadable value sets 50 iterations (and the
// periods word) instead of failing.
void ReadIterations(int slot, Seg& s, int& code, int& err, bool unreadable_default) {
  int pos = s.start + 6;
  if (slot == 130) pos = s.start + 10;
  if (slot == 131) pos = s.start + (C(s.start + 6) == '[' ? 7 : 6);
  if (slot == 132) pos = s.start + (C(s.start + 4) == '[' ? 5 : 4);
  double v = 0.0;
  int n = 0;
  if (!ReadNumber(pos, v, n, true)) {
    if (unreadable_default) {
      OptimizerSettings.iteration_limit_override = 50;
      L().periods_word = 1;
      return;
    }
    code = 81 + slot;
    err = 1;
    return;
  }
  if (slot == 111) {
    OptimizerSettings.mxi_value = std::max(n, 1);
  } else if (slot == 130) {
    S().Word(kIterationsWord) = n;
  } else {
    // A negative limit would read as "not given": the run is told that the default holds.
    if (n < 0) {
      int warned = 0;
      ReportErrorText(kNegativeIterationsWarning,
                      "A negative ;Maxit= is not used: the default limit holds.", warned);
    }
    OptimizerSettings.iteration_limit_override = n;
  }
}

void HandleIterations(int slot, Seg& s, int& code, int& err) {
  ReadIterations(slot, s, code, err, false);
}

// ;Smooth=value (and ;Band=, which arrives here as SMO): the value follows the "=".
bool ReadSmoothing(const Seg& s, double& x, int& code, int& err) {
  int pos = s.start + 7;
  for (int p = s.start; p < s.end; ++p)
    if (C(p) == '=') {
      pos = p + 1;
      break;
    }
  int n = 0;
  if (!ReadNumber(pos, x, n)) {
    code = 308;
    err = 1;
    return false;
  }
  return true;
}

void HandleOutputGroup(int slot, Seg& s, int& code, int& err) {
  if (slot == 80) S().form(5) = -1;
  const char v = C(s.start + 7);
  if (slot == 10 && ((v == 'I' && C(s.start + 8) == 'C') || (v == 'N' && C(s.start + 8) == 'O'))) {
    S().Word(kInformationCriteriaSwitch) = v == 'I' ? 1 : 0;
    return;
  }
  if (slot == 64) {
    // The models that keep the value read it by their families' rows.
    double x = 0.0;
    ReadSmoothing(s, x, code, err);
    return;
  }
  if (slot == 10) {
    double x = 0.0;
    int n = 0;
    if (!ReadNumber(s.start + 7, x, n, true)) {
      code = 91;
      err = 1;
      return;
    }
    if (n < 0 || n > 5) n = 3;
    ModelCommandSwitchesRecord::output_level() = n;
  }
}

void ReadHeldImrName(Seg& s, int& code, int& err);

// MLE, UPP, HOL, COR, MSE.
// The families whose models take them as a form word of their own set it by their rows first.
void HandleMleGroup(int slot, Seg& s, int& code, int& err) {
  const bool cor = slot == 33;
  if (cor) {
    S().Word(kCorrelationPosition) = s.start + 4;
    S().Word(kCorrelationRequested) = 1;
  }
  if (slot != 19) return;
  S().form(4) = 1;
  S().Word(kHeldEquationCode) = 0;
  ReadHeldImrName(s, code, err);
}

// ;Hold(IMR=name): the "(" follows the key's word (HOL or HOLD).
void ReadHeldImrName(Seg& s, int& code, int& err) {
  int open = s.start + 3;
  while (open < s.end && std::isalpha(static_cast<unsigned char>(C(open))) != 0) ++open;
  if (open >= s.end || C(open) != '(') return;
  if (CommandBuffer.View(open + 1, open + 4) != "IMR=") {
    code = 100;
    err = 1;
    return;
  }
  const int pos = open + 5;
  int close = 0;
  for (int p = pos; p < std::min(s.end, pos + 18); ++p)
    if (C(p) == ')') {
      close = p;
      break;
    }
  if (close == 0) {
    code = 100;
    err = 1;
    return;
  }
  const EngineName name(CommandBuffer.View(pos, close - 1));
  if (name == EngineName("ONE")) return;
  int v = FindVariable(name);
  if (v == 0) {
    int bad = -99;  // -99: no message of its own
    CheckNameSyntax(name, bad);
    if (bad != 0) {
      Fail(code, err, 757, "Could not construct appropriate name for IMR variable");
      return;
    }
    DataAreaShapeRecord& shape = DataAreaShape;
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      Fail(code, err, 757, "No room to create IMR variable. Data area is full.");
      return;
    }
    ++shape.VariableCount;
    v = shape.VariableCount + 1;
    SetVariableName(v, name);
  }
  ModelCommandSwitchesRecord::two_level_count() = v - 1;
  RandomParametersSetup.rp_on = 1;
  const int rows =
      DataAreaShape.DataRowMark > 1 ? DataAreaShape.DataRowMark - 1 : DataAreaShape.ActiveRowCount;
  for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, v - 1);
}

// STA, SHO, PAN.
void HandleStartGroup(int slot, Seg& s, int&, int&) {
  if (slot == 44) {
    if (PanelDefinition.defined != 0) S().Word(kGroupsizeRequest) = 1;
    // ;Panel is shared: on the shared panel forms it asks for the pre-scan's panel recode.
    if (Listed(&ModelOptionTable::shared_panel_models)) S().panel_switch() = 1;
    return;
  }
  if (slot == 43 && S().Word(kInstrumentalOrderedSwitch2) != 0) {
    S().Word(kShowSwitch) = 1;
    return;
  }
  S().start_position() = s.start + 6;
}

void HandleAllOrCusum(int, Seg&, int&, int&) {
  L().variant_word = -1;
}

// Every cell of matrix mat through append, as a limit (a cut point where the model reads its
// limits as cut points); false when they do not all fit (code 240) or append refuses one.
template <typename Append>
bool AppendMatrixCells(int mat, bool grouped, Append& append, int& code, int& err) {
  const int cells = MatrixTable.rows[static_cast<std::size_t>(mat)] *
                    MatrixTable.columns[static_cast<std::size_t>(mat)];
  const int limit = grouped ? kCutPointListSize : kLimitsListSize;
  if ((grouped ? S().cut_point_entries : S().limits_entries) + cells > limit) {
    code = 240;
    err = 1;
    return false;
  }
  const int start = MatrixTable.start[static_cast<std::size_t>(mat)];
  for (int i = 0; i < cells; ++i)
    if (!append(GetMatrixWorkElement(start + i), 1)) return false;
  return true;
}

// LIM, PER, TIM and the literal LAG (slot 127). A model that keeps a single number of its own
// (number_sink) takes the first number of the list there, and the list ends at it; a model that
// reads cut points (cut_points) also keeps every entry, up to 100, in the cut-point list. The
// list of a user function's model (function_list) keeps a matrix as one entry, its number, and
// takes no variable in ;Per= (error 99).
void ReadLimits(int slot, Seg& s, int& code, int& err, double* number_sink, bool cut_points = false,
                bool function_list = false) {
  code = 96;
  int pos = s.start + (C(s.start + 5) == '=' ? 6 : 7);
  if (slot == 81) {
    S().Word(kTimeSwitch) = 1;
    if (C(s.start + 4) != '=') return;
    pos = s.start + 5;
  }
  if (slot == 127) {
    double x = 0.0;
    int n = 0;
    if (!ReadNumber(s.start + 5, x, n)) {
      Fail(code, err, 753, ";LAGS=value for LSDV estimator. Could not read value.");
      return;
    }
    S().lsdv_lag_count() = static_cast<int>(x);
    return;
  }
  int p = pos;
  while (p < s.end) {
    int q = p;
    while (q < s.end && C(q) != ',') ++q;
    const std::string_view item = CommandBuffer.View(p, q - 1);
    if (slot == 81) {
      const int v = FindVariable(EngineName(item));
      if (v == 0) {
        Fail(code, err, 751, "TIME=variable. Variable given not recognized.");
        return;
      }
      S().Word(kTimeVariable) = v;
      return;
    }
    auto append = [&](double value, int variable) -> bool {
      const bool grou = cut_points;
      if (S().limits_entries >= kLimitsListSize && !(grou && S().cut_point_entries < 100)) {
        code = 276;
        err = 1;
        return false;
      }
      if (S().limits_entries < kLimitsListSize) {
        ++S().limits_entries;
        S().limit_value[static_cast<std::size_t>(S().limits_entries)] = value;
        S().limit_variable[static_cast<std::size_t>(S().limits_entries)] = variable;
      }
      if (grou) {
        ++S().cut_point_entries;
        S().cut_value[static_cast<std::size_t>(S().cut_point_entries)] = value;
        S().cut_variable[static_cast<std::size_t>(S().cut_point_entries)] = variable;
      }
      return true;
    };
    const int mat = item.empty() ? 0 : FindMatrix(EngineName(item));
    double x = 0.0;
    int n = 0;
    if (mat > 0) {
      if (function_list) {
        if (!append(mat, 1)) return;
      } else if (!AppendMatrixCells(mat, cut_points, append, code, err)) {
        return;
      }
    } else if (!item.empty() && ReadNumber(p, x, n)) {
      if (number_sink != nullptr) {
        *number_sink = x;
        return;
      }
      if (!append(x, 1)) return;
    } else {
      if (slot == 70 && function_list) {
        code = 99;
        err = 1;
        return;
      }
      const int v = FindVariable(EngineName(item));
      if (v == 0) {
        Fail(code, err, 752, "LIMIT=variable or value. Name not recognized or bad value.");
        return;
      }
      if (!append(1.0, v)) return;
    }
    p = q + 1;
  }
  S().limits_count() = S().limits_entries;
}

void HandleLimits(int slot, Seg& s, int& code, int& err) {
  ReadLimits(slot, s, code, err, nullptr);
}

// ;Pds=T or ;Pds=variable (the group sizes): the panel's periods word, and on the regressions
// the model's own. pos, readable, x and n as ReadNumericKeyValue left them.
void StorePanelPeriods(int pos, bool readable, double x, int n, int& code, int& err) {
  int value = n;
  // A number is the group size T, at least one and within the 32-bit range. A negative one
  // would otherwise pass for the count variable form, whose word is minus a variable slot.
  if (readable && !(x >= 0.5 && x < 2147483647.5)) {
    code = 99;
    err = 1;
    return;
  }
  if (!readable) {
    const int v = VariableAt(pos);
    if (v == 0) {
      Fail(code, err, 742, "Cannot identify specification given for ;PDS=....");
      return;
    }
    value = -v;
  }
  PanelSetup.period_word = value;
  // The shared panel forms keep the periods word the pre-scan's panel recode reads.
  if (Listed(&ModelOptionTable::shared_panel_models)) L().periods_word = value;
}

// ;Pds=, ;Pts= and ;Draws= (;Tas= as ;Pds= on the choice models, its value two letters on) on
// the choice models that draw random parameters or classes: the points or draws, and the
// panel's group sizes (a number, or the variable that holds them).
void ReadChoiceDraws(int slot, Seg& s, int& code, int& err) {
  const bool periods = slot == 18 || slot == 141;
  const int pos = s.start + (In(slot, {133, 141}) ? 6 : 4);
  double x = 0.0;
  int n = 0;
  const bool readable = ReadNumericKeyValue(pos, x, n);
  if (periods && !readable) {
    const int v = VariableAt(pos);
    if (v == 0) {
      Fail(code, err, 742, "Cannot identify specification given for ;PDS=....");
      return;
    }
    PanelSetup.period_word = -v;
    return;
  }
  if (!readable || n < 1) {
    Fail(code, err, 756, ";Pts, ;Draws or ;pds must specify a value greater than zero.");
    return;
  }
  if (slot == 133 || (slot == 62 && !LatentClass())) RandomParametersSetup.draws_or_points = n;
  if (periods) PanelSetup.period_word = n;
  if (slot == 62 && LatentClass()) {
    RandomParametersSetup.latent_class_count = n;
    RandomParametersSetup.pts_value = n;
    ChoiceModelSwitches.points = n;
  }
  if (slot == 133) {
    ChoiceModelSwitches.points = n;
    S().Word(kSimulationDrawCount) = n;
  }
}

// PDS, RHO, INT, PTS, DSP, DRA, NCL, TAS, and THE where a family's row hands it on. The families
// whose models read these keys in their own way do so by their rows.
void HandleNumeric(int slot, Seg& s, int& code, int& err) {
  int pos = s.start + 4;
  if (In(slot, {84, 133})) pos += 2;
  if (slot == 134) pos += 3;
  double x = 0.0;
  int n = 0;
  const bool readable = ReadNumericKeyValue(pos, x, n);
  if (In(slot, {48, 49, 62, 84, 85, 133, 134}) && !readable) {
    code = 99;
    err = 1;
    return;
  }
  // ;Pds= on the shared panel forms is the shared panel key: the pre-scan's panel recode reads
  // it (the families whose models keep the group sizes so read them by their rows).
  const bool shared_panel = Listed(&ModelOptionTable::shared_panel_models);
  if (slot == 18 && shared_panel) {
    StorePanelPeriods(pos, readable, x, n, code, err);
    return;
  }
  if (In(slot, {49, 62, 133, 134})) {
    if (n < 1) {
      Fail(code, err, 756, ";PTS or ;INT must specify a value greater than zero.");
      return;
    }
    RandomParametersSetup.draws_or_points = n;
    if (slot == 133) {
      S().Word(kSimulationDrawCount) = n;
      ChoiceModelSwitches.points = n;
    }
    if (In(slot, {62, 134})) RandomParametersSetup.latent_class_count = n;
    return;
  }
  if (slot == 48) {
    // REGRESS, 2SLS and SELECTION read their own ;Rho (their families' option tables).
    Fail(code, err, 755, ";RHO=value is only for REGRESS and 2SLS");
    return;
  }
  if (!readable) {
    code = 99;
    err = 1;
    return;
  }
  // The shared panel forms keep the value as the panel's periods word, which the panel recode
  // reads (the other families that keep it there do so by their rows).
  if (shared_panel)
    L().periods_word = n;
  else
    S().form(1) = n;
}

// LOG, RAN, ZAP, RCM (the families whose models read them otherwise do so by their rows).
void HandleLogGroup(int slot, Seg&, int& code, int& err) {
  if (slot == 16) {
    Fail(code, err, 756, ";LOGIT is only for SURV, ORDERED or POISSON/Negbin");
    return;
  }
  S().form(3) = 1;
}

void HandleFill(int, Seg&, int&, int&) {
  S().fill_switch() = 1;
  S().Word(kFillSwitch2) = 1;
}
void HandlePrint(int, Seg&, int&, int&) {
  S().print_switch() = 1;
}

void HandleWidthGroup(int, Seg&, int&, int&) {
  S().second_list_switch() = 1;
  S().Word(kClusterDfSwitch) = 1;
}

// ;Fix=... and ;Lab=...: the position of the fixed parameters' text (form word 3), and the
// labels' text with its end (form words 1 and 2), where a family's rows read them so.
void ReadFormSpan(int slot, Seg& s) {
  if (slot == 34) {
    S().form(3) = s.start + 4;
    return;
  }
  S().form(1) = s.start + 7;
  S().form(2) = s.end;
}

// AR1, CHO, LOA, FIX, LAB, NOC. The families whose models read these keys in their own way do
// so by their rows (REGRESS, 2SLS and TSCS in the linear family's table).
void HandleFormGroup(int slot, Seg& s, int&, int&) {
  const bool fix = slot == 34;
  const bool lab = slot == 52;
  const bool cho = slot == 31;
  if (cho || lab) {
    S().form(1) = s.start + 8;
    if (lab) S().form(2) = s.end;
    return;
  }
  if (fix) {
    S().form(2) = s.start + 5;
    S().form(3) = s.end;
    return;
  }
  SimulationDrawSettings.drawType = 1;
}

// CLS, TES, TIT, GL1, GL2, HR1, HR2.
void HandleRestrictions(int slot, Seg& s, int&, int&) {
  if (slot == 82) {
    const int from = s.start + 6;
    S().Word(kTitleStart) = from;
    S().Word(kTitleEnd) = std::min(s.end - 1, from + 79);
    return;
  }
  // CLS 1 and TES 2, GL1 to HR2 1 to 4; the text starts after the key and its ':'.
  const int kind = slot <= 36 ? 1 + slot / 36 : slot - 114;
  S().Word(kRestrictionPosition) = s.start + kind + 3;
  // The restrictions are shared: the models that list it keep ;Cls: (kind 1) apart from ;Test:.
  S().Word(kRestrictionKind) =
      (slot <= 36 && !Listed(&ModelOptionTable::restriction_kind_models)) ? 2 : kind;
  ModelCommandSwitchesRecord::auxiliary_option() = s.end;
  if (CommandBuffer.View(s.start + 4, s.start + 7) == ":(PR") {
    S().Word(kProbabilityTestSwitch) = 1;
    S().Word(kRestrictionKind) = 0;
    S().Word(kRestrictionPosition) = 0;
    ModelCommandSwitchesRecord::auxiliary_option() = 0;
  }
}

void HandleIas(int, Seg& s, int&, int&) {
  S().ias_position() = s.start + 4;
  S().form(5) = s.start + 4;
}

void HandleResult(int, Seg& s, int&, int&) {
  const int at = s.start + 3;
  S().res() = C(at) == '=' ? at + 1 : 1;
}

void ReadSelectionLimits(Seg& s);

void HandleSelection(int, Seg& s, int&, int&) {
  S().limits_count() = 1;
  S().axis_limit_count() = 1;
  ReadSelectionLimits(s);
}

// The ;Sel=0/0 flags: a 0 after the '=' marks the first limit a variable, and a 0 two places
// on the second.
void ReadSelectionLimits(Seg& s) {
  for (int p = s.start; p < s.end; ++p)
    if (C(p) == '=') {
      if (C(p + 1) == '0') S().limit_variable[1] = 1;
      if (C(p + 3) == '0') S().limit_variable[2] = 1;
      break;
    }
}

void HandleTolerance(int slot, Seg& s, int& code, int& err) {
  double value = 0.0;
  if (C(s.start + 3) == '=') {
    int n = 0;
    if (!ReadNumber(s.start + 4, value, n)) {
      code = 307;
      err = 1;
      return;
    }
    S().form(1) = static_cast<int>(value);
  }
  if (slot == 40) OptimizerSettings.gradient_tolerance = value;
  if (slot == 41) OptimizerSettings.function_tolerance = value;
  if (slot == 42) OptimizerSettings.parameter_tolerance = value;
}

void HandleModelDecoder(int slot, Seg& s, int& code, int& err);

void HandleCount(int, Seg&, int&, int&) {
  ModelCommandSwitchesRecord::auxiliary_option() = 1;
}

void HandlePath(int, Seg&, int& code, int& err) {
  // REGRESS and SURE keep their ;Pattern= in the linear family's record; the discrete choice
  // models and BLPL take the key with its "=" by their rows and keep nothing of it.
  code = 212;
  err = 1;
}

void HandleSigma(int, Seg& s, int& code, int& err) {
  // NLSURE, GMM and CLASSIFY keep the position by their rows.
  EngineName name;
  int end = 0;
  int st = 0;
  ReadNameFromCommand(s.start + 6, name, end, st);
  const int mat = st == 0 ? FindMatrix(name.upper()) : 0;
  if (mat == 0) {
    code = 250;
    err = 1;
    return;
  }
  L().group_word = mat;
  S().Word(kGroupsizeRequest) = 0;
}

void HandleDescribe(int, Seg&, int&, int&) {
  S().Real(kSortSign) = -1.0;
  S().Word(kDescribeSwitch) = 1;
}

// ;Par=namelist: the variables that keep the latent class parameters (error 803).
void ReadParameterNames(Seg& s, int& code, int& err);

// The families whose models take ;Par as a switch of their own read it by their rows, and then
// the names.
void HandleParameters(int, Seg& s, int& code, int& err) {
  S().Word(kParPosition) = s.start + 7;
  ReadParameterNames(s, code, err);
}

void ReadParameterNames(Seg& s, int& code, int& err) {
  if (C(s.start + 3) != '=') return;
  const int pos = s.start + 4;
  int stop = pos;
  while (stop < s.end && stop < pos + 9 && C(stop) != '(') ++stop;
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int count = 0;
  int e = -1;
  // The names end at "(" (the latent class labels follow) or at the segment's end.
  std::string names;
  for (int i = pos; i < stop; ++i) names += C(i);
  names += ',';
  ParseVariableList(names, VariableNameTable.base(), kVariableNameSlots, count, list, e);
  if (e != 0) {
    Fail(code, err, 803, "Unable to identify name in ;PAR=namelist");
    return;
  }
  for (int i = 1; i <= count; ++i)
    if (list[static_cast<std::size_t>(i)] == 1) {
      int ignored = 0;
      ReportErrorText(803, "Cannot save LC parameters in ONE. Use a new variable.", ignored);
      S().Word(kLatentClassParameterCount) = 0;
      return;
    }
  count = std::min(count, kLatentClassParameterSize);
  for (int i = 1; i <= count; ++i)
    S().latent_class_parameter[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i)] - 1;
  S().Word(kLatentClassParameterCount) = count;
}

// TRU, QUA, TOB, CON, SEQ (DSTAT and SPECTRAL read them by their rows).
void HandleQuadratureGroup(int slot, Seg&, int&, int&) {
  S().form(2) = slot == 103 ? 2 : 1;
}

// The families that keep ;Fcn= as the function's span read it by their own rows.
void HandleFunction(int, Seg& s, int&, int&) {
  S().form(4) = s.start + 4;
  S().form(5) = s.end;
}

void HandleSave(int, Seg&, int&, int&) {
  S().Word(kSaveSwitch) = 1;
}

}  // namespace

void ReadTiesValue(int slot, SubcommandSegment& s, int& code, int& err, int nbt_form,
                   bool quantile_list) {
  int eq = s.start + 3;
  while (eq < s.end && C(eq) != '=') ++eq;
  double x = 0.0;
  int n = 0;
  const bool ok = eq < s.end && ReadNumber(eq + 1, x, n);
  if (!ok && slot != 66) {
    if (slot == 67)
      Fail(code, err, 754, ";NBT=value (bootstraps). Could not read value given.");
    else
      code = 309, err = 1;
    return;
  }
  n = static_cast<int>(x);
  if (slot == 66) S().form(2) = 1;
  if (slot == 67) S().form(nbt_form) = n;
  if (slot == 68) S().form(3) = n;
  if (slot == 69) {
    S().form(4) = 1;
    S().Real(kFirstQuantile) = x;
    if (quantile_list) {
      int count = 0;
      int status = 0;
      ParseValueSpec(eq + 1, S().values, count, status);
      if (status == 0) S().value_list_count() = count;
    }
  }
}

namespace {

void HandleVariance(int, Seg& s, int&, int&) {
  DynamicTable<double> values(kValueListSize, 0.0);
  int count = 0;
  int status = -7;
  ParseValueSpec(s.start + 4, values, count, status);
  if (status != 0 || count < 1 || count > kValueListSize) return;
  for (int i = 1; i <= count; ++i)
    S().variance_list[static_cast<std::size_t>(i)] =
        static_cast<int>(values[static_cast<std::size_t>(i)]);
  S().Word(kVarianceCount) = count;
}

void ReadPlotForms(int slot, Seg& s, int& code, int& err);

// REG, SPI, NES, BAR: the plots' forms, read by the rows of the plotting commands and taken
// here with a box plot only.
void HandlePlotForms(int slot, Seg& s, int& code, int& err) {
  if (S().Word(kBoxPlotSwitch) == 0) {
    Fail(code, err, 750, ";REG/SPIKES/BARS/GRID/NOFILL/BARS only for PLOT and MPLOT");
    return;
  }
  ReadPlotForms(slot, s, code, err);
}

void ReadPlotForms(int slot, Seg& s, int& code, int& err) {
  if (slot == 73) {
    S().form(2) = 1;
    return;
  }
  if (slot == 98 && C(s.start + 4) != '=') {
    S().Word(kBarsSwitch) = 1;
    return;
  }
  int eq = s.start + 3;
  while (eq < s.end && C(eq) != '=') ++eq;
  DynamicTable<double> values(kValueListSize, 0.0);
  int count = 0;
  int status = -7;
  ParseValueSpec(eq + 1, values, count, status);
  if (status != 0) {
    Fail(code, err, 757, ";Spikes or ;Bars=list. Could not read list of values.");
    return;
  }
  auto& list = slot == 74 ? S().spike_list : S().bar_list;
  count = std::min(count, kSpikeListSize);
  for (int i = 1; i <= count; ++i)
    list[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
  S().Word(slot == 74 ? kSpikeCount : kBarCount) = count;
}

void HandleGrid(int, Seg& s, int& code, int& err);
void RunSlotHandler(int k, Seg& s, int& code, int& err);

// ;Treatment[=variable]: the treatment switch and variable.
void ReadTreatment(Seg& s, int& code, int& err) {
  S().Word(kTreatmentSwitch) = 1;
  S().Word(kTreatmentVariable) = 0;
  if (C(s.start + 9) == '=') {
    const int v = VariableAt(s.start + 10);
    if (v == 0) {
      Fail(code, err, 757, "Could not locate Treatement variable");
      return;
    }
    S().Word(kTreatmentVariable) = v;
  }
}

// RST, TRE, mod, IVS, EFF, MEA, MNP, SDV, DIF, SDE. The families whose models keep these keys'
// positions (the discrete choice models, PARTIALS, MINIMIZE, and REGRESS and 2SLS) read them by
// their rows.
void HandlePositionsGroup(int slot, Seg& s, int&, int&) {
  if (slot == 87) {
    S().Word(kRstPosition) = s.start + 4;
  } else if (slot == 92) {
    S().Word(kMeaSwitch) = 1;
  }
}

void HandleJacobian(int, Seg& s, int&, int&) {
  S().form(2) = s.start + 9;
}
void HandleTable(int, Seg& s, int&, int&) {
  S().Word(kTablePosition) = s.start;
}
void HandleMarkets(int, Seg& s, int&, int&) {
  S().Word(kMarketsPosition) = s.start + 6;
}
void HandleIvl(int, Seg& s, int&, int&) {
  S().prob() = C(s.start + 3) == '=' ? s.start + 4 : 1;
}

// UTI, CPR, IVT, GRO, MAT.
void HandleNamePositions(int slot, Seg& s, int&, int&) {
  switch (slot) {
    case 104:
      S().group() = s.start + 8;
      break;
    case 122:
      S().group() = s.start + 6;
      S().Word(kSavedGroupPosition) = S().group();
      break;
    case 105:
      S().cprob() = s.start + 6;
      break;
    case 114:
      S().iv_type() = s.start + 4;
      break;
    case 138:
      S().iv_type() = s.start + 6;
      break;
    default:
      break;
  }
}

void HandleScale(int, Seg& s, int&, int&) {
  S().Word(kScalePosition) = s.start + 6;
}

// The list of HFN, HF1, HF2 (and RPL): the variance, heteroscedasticity or random-parameter
// heterogeneity variables.
void ReadHeterogeneityList(int slot, Seg& s, int& code, int& err) {
  int eq = s.start + 3;
  if (C(eq) != '=') return;
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int count = 0;
  int e = -1;
  if (!ExpandItems(eq + 1, code, err)) return;
  const RestoreOnExit allowed(VariableListSwitches.expansion_allowed, 1);
  VariableListSwitches.TermTableSwitch = 1;
  ParseVariableList(eq + 1, s.end - eq - 1, VariableNameTable.base(), kVariableNameSlots, count,
                    list, e);
  if (e != 0) {
    code = 41;
    err = 1;
    return;
  }
  if (count > 75) {
    code = 55;
    err = 1;
    return;
  }
  if (slot == 108) {
    ChoiceModelSwitches.covariance_heterogeneity = count;
    S().variance_function_variables.assign(list.begin(), list.begin() + count);
  }
  if (slot == 109) ChoiceModelSwitches.hev_heterogeneity = count;
  if (slot == 110) ChoiceModelSwitches.rp_heterogeneity = count;
}

void HandleSet(int, Seg&, int&, int&) {
  S().Word(kSetSwitch) = 1;
}

void HandleAttributes(int, Seg& s, int&, int&) {
  S().Word(kAttPosition) = s.start + 5;
  if (CommandBuffer.View(s.start + 5, s.start + 6) == "DA") S().Word(kAttPosition) = s.start + 11;
}

void HandleQuadraturePoints(int slot, Seg& s, int&, int&) {
  double x = 0.0;
  int n = 0;
  const bool ok = ReadNumber(s.start + 4, x, n, true);
  const int limit = slot == 120 ? 68 : 96;
  if (!ok || n <= 0 || n > limit) {
    int ignored = 0;
    ReportErrorText(744, "Invalid value given for quadrature nodes. Ignored.", ignored);
    return;
  }
  SelectQuadratureRule(slot == 120 ? kQuadratureLaguerre : kQuadratureHermite, n);
  const std::string line = recio::FormatLine("('Points for ',A8,' quadrature reset to',I3)",
                                             {slot == 120 ? "Laguerre" : "Hermite ", n});
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
}

void HandleRandomParameters(int, Seg& s, int& code, int& err) {
  if (RandomParametersSetup.rp_switch == 0) RandomParametersSetup.rp_on = 1;
  if (C(s.start + 3) == '=') RunSlotHandler(110, s, code, err);
}

void HandleExposure(int slot, Seg& s, int& code, int& err) {
  const int v = VariableAt(s.start + 9);
  if (v == 0) {
    code = 81 + slot;
    err = 1;
    return;
  }
  S().Word(kExposureVariable) = v;
  EngineName name;
  GetVariableName(v, name);
  std::copy_n(name.padded().data(), 8, S().exposure_label);
}

void HandleBase(int, Seg& s, int&, int&) {
  S().form(2) = s.start + 5;
  S().form(3) = s.end - (s.start + 5);
}

// The handler of each slot (0 unused).
constexpr std::array<Handler, kSubcommandKeySlots + 1> MakeHandlerTable() {
  std::array<Handler, kSubcommandKeySlots + 1> h{};
  for (auto& e : h) e = &HandleNothing;
  h[1] = &HandleLhs;
  h[2] = h[29] = &HandleRhs;
  h[3] = h[30] = &HandleInstruments;
  h[4] = h[14] = h[46] = &HandleWeightsOrGroup;
  h[5] = &HandleList;
  h[6] = h[99] = &HandleKeepOrProb;
  h[8] = &HandleAlgorithm;
  h[9] = h[111] = h[130] = h[131] = h[132] = &HandleIterations;
  h[10] = h[27] = h[64] = h[80] = &HandleOutputGroup;
  h[11] = h[17] = h[19] = h[33] = h[61] = &HandleMleGroup;
  h[12] = h[43] = h[44] = &HandleStartGroup;
  h[13] = h[63] = &HandleAllOrCusum;
  h[15] = h[70] = h[81] = h[127] = &HandleLimits;
  h[18] = h[48] = h[49] = h[62] = h[85] = h[133] = h[134] = h[141] = &HandleNumeric;
  h[16] = h[58] = h[93] = h[102] = &HandleLogGroup;
  h[20] = &HandleFill;
  h[21] = &HandlePrint;
  h[23] = h[25] = h[71] = &HandleWidthGroup;
  h[24] = h[31] = h[32] = h[34] = h[52] = h[119] = &HandleFormGroup;
  // PLO: the families whose models plot read ;Plot by their rows.
  h[28] = h[36] = h[82] = h[115] = h[116] = h[117] = h[118] = &HandleRestrictions;
  h[37] = &HandleIas;
  h[38] = h[65] = h[100] = &HandleResult;
  h[39] = &HandleSelection;
  h[40] = h[41] = h[42] = &HandleTolerance;
  h[45] = &HandleModelDecoder;
  h[50] = &HandleCount;
  h[53] = &HandlePath;
  h[54] = &HandleSigma;
  h[55] = h[106] = &HandleDescribe;
  h[56] = &HandleParameters;
  h[57] = h[78] = h[79] = h[94] = h[103] = &HandleQuadratureGroup;
  h[59] = &HandleFunction;
  h[60] = &HandleSave;
  // TIE, NBT, END, QNT: the families whose models take them as numbers (or ;Endpoints as a
  // plot's limits) read them by their rows; other models take them with no effect.
  h[72] = &HandleVariance;
  h[73] = h[74] = h[75] = h[98] = &HandlePlotForms;
  h[76] = &HandleGrid;
  h[87] = h[88] = h[89] = h[90] = h[91] = h[92] = &HandlePositionsGroup;
  h[124] = h[125] = h[126] = h[129] = &HandlePositionsGroup;
  h[95] = &HandleJacobian;
  h[96] = &HandleTable;
  h[97] = &HandleMarkets;
  h[101] = &HandleIvl;
  h[104] = h[105] = h[114] = h[122] = h[138] = &HandleNamePositions;
  h[107] = &HandleScale;
  // HFN, HF1, HF2 are read by the rows of the families whose models have variance functions.
  h[112] = &HandleSet;
  h[113] = &HandleAttributes;
  h[120] = h[121] = &HandleQuadraturePoints;
  h[123] = &HandleRandomParameters;
  h[128] = &HandleExposure;
  h[139] = &HandleBase;
  return h;
}
constexpr std::array<Handler, kSubcommandKeySlots + 1> kHandlers = MakeHandlerTable();

// The handler of slot k: the current model's family row for the slot's key first, then (unless
// the row read the whole segment) the shared handler.
void RunSlotHandler(int k, Seg& s, int& code, int& err) {
  if (ReadFamilyOption(OptionStage::kTable, SlotKey(k), k, s, code, err)) return;
  kHandlers[static_cast<std::size_t>(k)](k, s, code, err);
}

void HandleGrid(int, Seg& s, int& code, int& err) {
  s.start -= 2;
  RunSlotHandler(10, s, code, err);
}

// ---------------------------------------------------------------- ;Model=

void HandleModelDecoder(int, Seg& s, int&, int&) {
  const int v = s.start + 6;  // the first character after "MODEL="
  auto l = [&](int i) { return v + i - 1 < s.end ? C(v + i - 1) : ' '; };
  const char l1 = l(1);
  const char l2 = l(2);
  const char l3 = l(3);
  int& f3 = S().form(3);
  f3 = 1;
  if (l1 == 'W' || l1 == '2') f3 = 2;
  if (l1 == 'C') f3 = 2;
  if (l1 == 'N' || l1 == '3') f3 = 3;
  if (l1 == 'I') f3 = 3;
  if (l1 == 'E' || l1 == '4') f3 = 4;
  if (l1 == 'J') f3 = 5;
  if (l1 == 'G' || l1 == 'K') f3 = l2 == 'E' ? 12 : 6;
  if (l1 == 'B') f3 = l2 == 'I' ? 7 : 8;
  if (l1 == 'R') f3 = 14;
  if (l1 == 'S') f3 = l2 == 'C' ? 10 : 9;
  if (l1 == 'G' && l2 == 'O') f3 = 5;
  if (l1 == 'P') f3 = 11;
  if (l1 == 'F') f3 = l2 == '(' ? -(v + 2) : 7;
  (void)l3;
}

}  // namespace

// ---------------------------------------------------------------- the dispatch

namespace {

// Keep names: where the =name of KEEP, RES, PROB, GROUP and CPROB (slot k) starts. bare 0: the
// name is required (error 739); 1: the key alone is taken too (the default names); 2: the name
// may be missing. true when k is no keep name's slot.
bool ReadKeepName(int k, Seg& s, int bare, int& code, int& err) {
  struct KeepName {
    int slot;
    int letters;
    int index;
  };
  static constexpr KeepName kKeepNames[] = {
      {38, 3, 1}, {6, 4, 2}, {99, 4, 3}, {122, 5, 4}, {105, 5, 5}};
  for (const KeepName& kn : kKeepNames) {
    if (k != kn.slot) continue;
    const int eq = s.start + kn.letters;
    if (C(eq) == '=') {
      S().keep_name_position(kn.index) = eq + 1;
    } else if (!(bare == 2 || (bare == 1 && eq == s.end))) {
      Fail(code, err, 739, ";KEEP/RES/PROB/GROUP/CPROB, expected =name not found");
      return false;
    }
  }
  return true;
}

}  // namespace

void HandleSubcommandKey(int slot, SubcommandSegment& s, int& code, int& err) {
  const int m = Model();
  err = 0;
  code = 81 + slot;
  int k = slot;
  // The family's own reading of the key as typed: the segment is read, or read as another key.
  int as_slot = 0;
  if (ReadFamilyOption(OptionStage::kKey, SlotKey(k), k, s, code, err, &as_slot)) {
    if (err == 0 && as_slot != 0) RunSlotHandler(as_slot, s, code, err);
    return;
  }
  // Remaps that move the key text.
  if (k == 134 && LatentClass()) {
    k = 62;
    s.start += 3;
  }
  if (k == 7) k = 36;
  // THE is a value of its own on the models that read it, the limits key on the others.
  const bool numeric_theta =
      k == 84 && FindModelOptionRow(m, OptionStage::kTable, "THE") != nullptr;
  if ((k == 83 || k == 84) && !numeric_theta) k = 15;
  // Keep names: the shared result names. A family whose models read these keys otherwise (or
  // also take them without a name) does so on its kKey rows.
  if (!ReadKeepName(k, s, 0, code, err)) return;
  // ;Cost sets the cost sign and works as ;Upper.
  if (k == 86) {
    S().Real(kCostSign) = -1.0;
    k = 17;
  }
  RunSlotHandler(k, s, code, err);
}

bool ReadNumericKeyValue(int pos, double& x, int& n) {
  x = 0.0;
  n = 0;
  const bool readable = ReadNumber(pos, x, n, true) || ReadNumber(pos, x, n);
  S().Real(kNumericValue) = x;
  if (readable) n = static_cast<int>(std::lround(x));
  return readable;
}

OptionOutcome ReadPanelPeriodsOption(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.Pos(4);
  double value = 0.0;
  int n = 0;
  const bool readable = ReadNumericKeyValue(pos, value, n);
  StorePanelPeriods(pos, readable, value, n, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadFunctionSpanOption(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::fcn_position() = x.Pos(4);
  S().fcn_end() = x.seg.end;
  return OptionOutcome::kDone;
}

OptionOutcome ReadSecondInstrumentsOption(ModelOptionContext& x, const ModelOptionRow&) {
  HandleInstruments(30, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadIterationsOrDefaultOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadIterations(x.slot, x.seg, x.code, x.err, true);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadHeldImrNameOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadHeldImrName(x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadNumericKeyOption(ModelOptionContext& x, const ModelOptionRow&) {
  HandleNumeric(x.slot, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

void ReadSelectionLimitFlags(const SubcommandSegment& segment) {
  Seg s = segment;
  ReadSelectionLimits(s);
}

OptionOutcome ReadLimitsOption(ModelOptionContext& x, const ModelOptionRow& row) {
  double* const* sink = std::get_if<double*>(&row.field);
  ReadLimits(x.slot, x.seg, x.code, x.err, sink != nullptr ? *sink : nullptr);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadCutPointsOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadLimits(x.slot, x.seg, x.code, x.err, nullptr, true);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadChoiceDrawsOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadChoiceDraws(x.slot, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadTiesOption(ModelOptionContext& x, const ModelOptionRow& row) {
  ReadTiesValue(x.slot, x.seg, x.code, x.err, row.value);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadSmoothingValuesOption(ModelOptionContext& x, const ModelOptionRow&) {
  const int eq = x.AfterEquals();
  const int pos = eq != 0 ? eq : x.Pos(7);
  int count = 0;
  int status = 0;
  DynamicTable<double> values(10, 0.0);
  ParseValueSpec(pos, values, count, status);
  if (status != 0 || count < 1) return x.Fail(308);
  S().Real(kFirstSmoothing) = values[1];
  if (count >= 3) {
    S().Real(kSecondSmoothing) = values[2];
    S().Real(kThirdSmoothing) = values[3];
    S().Word(kQuadratureCode) = 2;
  }
  return OptionOutcome::kDone;
}

OptionOutcome ReadQuantilesOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadTiesValue(x.slot, x.seg, x.code, x.err, 1, true);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadKernelCodeOption(ModelOptionContext& x, const ModelOptionRow& row) {
  if (x.slot == 80) S().form(5) = -1;
  constexpr std::string_view kKernels = "ENLUBCTP";
  const std::size_t k = kKernels.find(x.At(7));
  if (k != std::string_view::npos) {
    ModelCommandSwitchesRecord::kernel_code() = static_cast<int>(k) + 1;
    return OptionOutcome::kDone;
  }
  if (x.slot == 64 && std::holds_alternative<double*>(row.field))
    return ReadSmoothingOption(x, row);
  return OptionOutcome::kShared;
}

bool ReadSmoothingValue(ModelOptionContext& x, double& value) {
  return ReadSmoothing(x.seg, value, x.code, x.err);
}

OptionOutcome ReadSmoothingOption(ModelOptionContext& x, const ModelOptionRow& row) {
  double value = 0.0;
  if (!ReadSmoothingValue(x, value)) return OptionOutcome::kFailed;
  if (double* const* d = std::get_if<double*>(&row.field)) **d = value;
  return OptionOutcome::kDone;
}

OptionOutcome ReadAlgorithmOption(ModelOptionContext& x, int method) {
  ReadAlgorithm(method, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadLongResultNameOption(ModelOptionContext& x, const ModelOptionRow&) {
  S().res() = x.At(5) == '=' ? x.Pos(6) : 1;
  return OptionOutcome::kDone;
}

OptionOutcome ReadFormSpanOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadFormSpan(x.slot, x.seg);
  return OptionOutcome::kDone;
}

OptionOutcome ReadInstrumentsOption(ModelOptionContext& x, const ModelOptionRow& row) {
  int count = 0;
  if (!ReadInstruments(x.slot, x.seg, x.code, x.err, count)) return OptionOutcome::kFailed;
  if (int* const* f = std::get_if<int*>(&row.field)) **f = count;
  return OptionOutcome::kDone;
}

OptionOutcome ReadKeepNameOption(ModelOptionContext& x, const ModelOptionRow& row) {
  return ReadKeepName(x.slot, x.seg, row.value, x.code, x.err) ? OptionOutcome::kDone
                                                               : OptionOutcome::kFailed;
}

int VariableNamedAt(int pos) {
  return VariableAt(pos);
}

OptionOutcome ReadPeriodsValueOption(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  L().periods_word = n;
  return OptionOutcome::kDone;
}

OptionOutcome ReadGroupVariableOption(ModelOptionContext& x, const ModelOptionRow&) {
  HandleWeightsOrGroup(x.slot, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadParameterNamesOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadParameterNames(x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadPlotFormsOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadPlotForms(x.slot, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

bool ReadAxisLimitPair(const SubcommandSegment& s, double& low, double& high) {
  DynamicTable<double> values(10, 0.0);
  int count = 0;
  int status = -7;
  ParseValueSpec(s.start + 10, values, count, status);
  const bool pair = status == 0 && count == 2;
  if (pair) {
    low = values[1];
    high = values[2];
  }
  S().axis_limit_count() = pair ? 2 : 0;
  return pair;
}

OptionOutcome ReadFunctionLimitsOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadLimits(x.slot, x.seg, x.code, x.err, nullptr, false, true);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadHeterogeneityOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadHeterogeneityList(x.slot, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadTreatmentOption(ModelOptionContext& x, const ModelOptionRow&) {
  ReadTreatment(x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadLhsOption(ModelOptionContext& x, const ModelOptionRow&) {
  HandleLhs(1, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadProbabilityNameOption(ModelOptionContext& x, const ModelOptionRow&) {
  S().prob() = x.At(4) == '=' ? x.Pos(5) : 1;
  return OptionOutcome::kDone;
}

OptionOutcome ReadModelFormOption(ModelOptionContext& x, const ModelOptionRow&) {
  HandleModelDecoder(45, x.seg, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

bool ReadSubcommandVariableList(std::string_view key, std::vector<int>& list, bool* present) {
  int pos = 0, end = 0;
  FindSubcommand(key, pos, end);
  if (present != nullptr) *present = pos != 0;
  if (pos == 0 || CommandBuffer[pos + 3] != '=') return true;
  DynamicTable<int> parsed(kVariableListLimit + 60, 0);
  int count = 0;
  int e = -1;
  ParseVariableList(pos + 4, end - pos - 4, VariableNameTable.base(), kVariableNameSlots, count,
                    parsed, e);
  if (e != 0) {
    int err = 0;
    ReportError(41, err);
    return false;
  }
  for (int i = 1; i <= count; ++i) list.push_back(parsed[At(i)]);
  return true;
}

bool ReadVarianceList(std::vector<int>& list) {
  return ReadSubcommandVariableList("HFN", list);
}

}  // namespace tbk
