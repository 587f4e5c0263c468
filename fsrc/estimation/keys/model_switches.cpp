// The sub-command key table of model commands and its handlers (see model_switches.h). The
// table is data; the dispatch finds the handler of a slot in a constant array after the
// remaps that fold one key into another on some models. Each handler writes only the words
// its key names, under the model conditions of that key.
// This file holds the key table, the resets, the helpers the handlers share, the dispatch and
// the readings the families' rows hand keys to; the handlers of the shared keys are in
// model_switches_handlers.cpp.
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
#include "fsrc/estimation/keys/model_switches_internal.h"
#include "fsrc/estimation/keys/outcome_probability_key.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/transform/panel_setup.h"
#include "platform/recio/format.h"

namespace tbk {

// The one record the handlers fill through S(). It holds a single command's switches at a time, so
// ResetModelCommandSwitches has to run before the next command's keys are read.
ModelCommandSwitchesRecord ModelCommandSwitches;

namespace {
// A key's place in this list is its slot number, and the handler table, the slot tests in the
// handlers and the error codes (81 + slot) all rest on it. LHS is slot 1, MOD 45 and BAR 98; a key
// put in the middle would shift all those after it, so a new key belongs at the end.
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
}  // namespace

std::string_view SubcommandKeyAt(int slot) {
  return slot >= 1 && slot <= kSubcommandKeySlots
             ? SubcommandKeyTable[static_cast<std::size_t>(slot)]
             : std::string_view();
}

// Three letters decide, and case counts: "MOD" gives slot 45 and "mod" slot 89. Shorter keys give
// 0, which is no slot.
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
  return ModelCommandSwitches.Word(kTwoLevelCount);
}
// The same word as two_level_count and fcn_position: writing one overwrites the others, so a
// command can hold only one of these meanings.
int& ModelCommandSwitchesRecord::matrix_count() {
  return ModelCommandSwitches.Word(kTwoLevelCount);
}
int& ModelCommandSwitchesRecord::fcn_position() {
  return ModelCommandSwitches.Word(kTwoLevelCount);
}
int& ModelCommandSwitchesRecord::rp_on() {
  return ModelCommandSwitches.Word(kRandomParametersOn);
}
// Shares its word with rp_on, so a value written as kernel points also reads as the
// random-parameter switch.
int& ModelCommandSwitchesRecord::kernel_points() {
  return ModelCommandSwitches.Word(kRandomParametersOn);
}
// Kept in OptimizerSettings, outside the word array, which is why the reset clears it by a line of
// its own.
int& ModelCommandSwitchesRecord::method_given() {
  return OptimizerSettings.iteration_word;
}
int& ModelCommandSwitchesRecord::output_level() {
  return OptimizerSettings.output_level;
}
int& ModelCommandSwitchesRecord::cros_output_position() {
  return OptimizerSettings.output_level;
}
// output_level, cros_output_position and kernel_code are three names of one optimiser word;
// whichever key is read last decides its value.
int& ModelCommandSwitchesRecord::kernel_code() {
  return OptimizerSettings.output_level;
}
int& ModelCommandSwitchesRecord::auxiliary_option() {
  return OptimizerSettings.auxiliary_option;
}

// The blanket fills come first and the non-zero defaults after them. A default set before its fill
// would be wiped out.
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
  s.extra_deletion.assign(kRhsStagingSlotsForSkip, 0);
  s.variance_function_variables.clear();
  s.gme_prior.fill(0.0);
  s.function_position.fill(0);
  s.function_end.fill(0);
  s.equation_start.fill(0);
  s.equation_rhs_start.fill(0);
  s.equation_count.fill(0);
  WarningMuteSwitch = 0;  // ;NoWarnings lasts for its own command
  std::fill(std::begin(s.lhs_label), std::end(s.lhs_label), ' ');
  // Exactly eight characters are copied, blank-padded and without a terminator, the same width
  // HandleExposure writes.
  std::copy_n("ONE     ", 8, s.weight_label);
  std::copy_n("ONE     ", 8, s.exposure_label);
  std::fill(std::begin(s.matrix_label), std::end(s.matrix_label), ' ');
  // Number and label of the exposure variable go together: variable 1 here with the label ONE
  // above. HandleExposure replaces both.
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
}

// ---------------------------------------------------------------- the ;ALG= letters

int MethodFromAlgorithmText(std::string_view v) {
  // Reads a blank past the end, so an empty or one-letter text needs no length test below.
  auto at = [&](std::size_t i) { return i < v.size() ? v[i] : ' '; };
  const char l1 = at(0);
  const char l2 = at(1);
  // A blank second letter matches whatever follows the first one.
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
  // Stays -1 when no rule fits: "B" alone has no rule of its own, while "BH" gives 5 and "BF" 7.
  int method = -1;
  // The loop does not stop at a match, because the two-letter rule for D stands after its
  // one-letter rule: "DF" ends with 3, but "DE" is first given 3 and then 13.
  for (const Rule& r : kRules)
    if (l1 == r.first && (r.second == ' ' || l2 == r.second)) method = r.method;
  return method;
}

namespace model_switches_internal {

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
// A blank outside the buffer lets the handlers look at fixed offsets past a short segment without
// a bounds test of their own.
char C(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}
bool LatentClass(const Seg& s) {
  return s.choice->latent_class != 0;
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
bool ReadNumber(int pos, double& value, int& ivalue, bool integer) {
  int e = 0;
  ParseNumericValue(pos, value, ivalue, integer ? 1 : 0, e);
  return e == 0;
}

// The variable list from pos to the segment end into `first`.. (at most `room` entries).
bool ReadList(int pos, const Seg& s, int mode, int first, int room, int& count) {
  // The list is parsed into a local table and copied only once it is known to be readable and to
  // fit, so a failure leaves the model list's entries as they were. The mode goes in through err,
  // which the parser then uses for its status.
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int err = mode;
  count = 0;
  ParseVariableList(pos, s.end - pos, VariableNameTable.base(), kVariableNameSlots, count, list,
                    err);
  if (err != 0) return false;
  if (count > room) return false;
  // Both lists count from 1: with first = 5 and three variables, entries 5, 6 and 7 are written.
  for (int i = 1; i <= count; ++i) L().Entry(first + i - 1) = list[static_cast<std::size_t>(i)];
  return true;
}

// The matrix slots named in the list at pos (quiet); false when one is not a matrix.
bool ReadMatrixList(int pos, const Seg& s, int first, int room, int& count) {
  // Entries are written as the names are found, unlike in ReadList: when the third name is no
  // matrix, the first two are already in the model list and count is 2.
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
    // A '[' ends the names; what follows it is not looked up as a matrix.
    if (C(q) == '[') break;
    p = q + 1;
  }
  // An empty list counts as a failure, so a caller can go on to try the text as variables.
  return count > 0;
}

// The variable number of the name at pos (up to a delimiter), 0 when it is none.
int VariableAt(int pos, int* end_out) {
  EngineName name;
  int end = 0;
  int status = 0;
  ReadNameFromCommand(pos, name, end, status);
  // Handed out before the status is tested, so the caller learns where the name ended even when
  // the result is 0.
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

}  // namespace model_switches_internal

namespace {
using namespace model_switches_internal;
}  // namespace

void ReadTiesValue(int slot, SubcommandSegment& s, int& code, int& err, int nbt_form,
                   bool quantile_list) {
  // Starts after the three-letter key and stops at the segment's end, so the key word may have any
  // length before its '='.
  int eq = s.start + 3;
  while (eq < s.end && C(eq) != '=') ++eq;
  double x = 0.0;
  int n = 0;
  const bool ok = eq < s.end && ReadNumber(eq + 1, x, n);
  // TIE (66) is accepted without a number, since it sets a switch below and does not use the
  // value. The other slots fail: NBT with 754, END and QNT with 309.
  if (!ok && slot != 66) {
    if (slot == 67)
      Fail(code, err, 754, ";NBT=value (bootstraps). Could not read value given.");
    else
      code = 309, err = 1;
    return;
  }
  // Truncates toward zero, in place of the integer the parser returned: 20.9 becomes 20. The
  // quantile below uses x itself.
  n = static_cast<int>(x);
  if (slot == 66) S().form(2) = 1;
  // The form word for the NBT count is the caller's choice: ReadTiesOption passes its row's value,
  // ReadQuantilesOption passes 1.
  if (slot == 67) S().form(nbt_form) = n;
  if (slot == 68) S().form(3) = n;
  if (slot == 69) {
    S().form(4) = 1;
    S().Real(kFirstQuantile) = x;
    // The same text is parsed again from its start, so the first quantile is in both places. If
    // the list cannot be read, the count word stays as it was and no error is raised.
    if (quantile_list) {
      int count = 0;
      int status = 0;
      ParseValueSpec(eq + 1, S().values, count, status);
      if (status == 0) S().value_list_count() = count;
    }
  }
}

namespace {

// The list is read as reals and each value is cut to an integer. An empty or unreadable list
// returns without an error and leaves the stored list and its count alone.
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
  // The test is made here and not in ReadPlotForms, because ReadPlotFormsOption calls that
  // function directly for the rows of a family, which need no box plot switch.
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
  // BAR is a list only when '=' is the fifth character, as in ";BARS=1,2". In other cases the key
  // just turns the bars on, and nothing after it is read.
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
  // Slot 74 fills the spike list; the other slots that get this far, 75 and 98, fill the bar list.
  auto& list = slot == 74 ? S().spike_list : S().bar_list;
  // Values beyond the list's size are dropped without a message, and the count stored below is the
  // shortened one.
  count = std::min(count, kSpikeListSize);
  for (int i = 1; i <= count; ++i)
    list[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
  S().Word(slot == 74 ? kSpikeCount : kBarCount) = count;
}

void HandleGrid(int, Seg& s, int& code, int& err);
// Declared ahead because some handlers send their segment on to another slot, while the dispatch
// itself needs the finished handler table further down.
void RunSlotHandler(int k, Seg& s, int& code, int& err);

// ;Treatment[=variable]: the treatment switch and variable.
void ReadTreatment(Seg& s, int& code, int& err) {
  // The switch is set and the old variable cleared before the name is looked at, so a plain
  // ;Treatment means the switch alone, with variable 0.
  S().Word(kTreatmentSwitch) = 1;
  S().Word(kTreatmentVariable) = 0;
  // Offset 9 is the place just after the nine letters of "TREATMENT", so a shortened key with '='
  // is taken as one without a variable.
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
  // Slots 87 and 92 leave a mark; the rest of the slots bound to this handler pass through with no
  // effect, which keeps them accepted on models that have no row for them.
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
// Stores where the name starts, or 1 when the key has no '='. The value 1 is a flag here, not a
// position.
void HandleIvl(int, Seg& s, int&, int&) {
  S().prob() = C(s.start + 3) == '=' ? s.start + 4 : 1;
}

// UTI, CPR, IVT, GRO, MAT.
void HandleNamePositions(int slot, Seg& s, int&, int&) {
  // UTI and GRO write the same group word, and IVT and MAT the same type word, so of each pair the
  // key read last counts. GRO also keeps its position in a word of its own, which a later UTI does
  // not overwrite.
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
  // The '=' has to follow the three letters directly; otherwise the key is passed over without an
  // error.
  if (C(eq) != '=') return;
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int count = 0;
  int e = -1;
  // Has to return at once: ExpandItems has set err with code 0, and its message is already out.
  // Setting a code here would report the failure twice.
  if (!ExpandItems(eq + 1, code, err)) return;
  // Must stay a named object. A temporary would be gone at the end of this line, before the list
  // is parsed.
  const RestoreOnExit allowed(VariableListSwitches.expansion_allowed, 1);
  VariableListSwitches.TermTableSwitch = 1;
  ParseVariableList(eq + 1, s.end - eq - 1, VariableNameTable.base(), kVariableNameSlots, count,
                    list, e);
  if (e != 0) {
    code = 41;
    err = 1;
    return;
  }
  // More than 75 variables is an error of its own (55), apart from an unreadable list (41).
  // Exactly 75 are accepted.
  if (count > 75) {
    code = 55;
    err = 1;
    return;
  }
  // HFN keeps the variables as well as their count; for HF1 and HF2 only the count is stored here.
  // The counts go to the command's own record, reached through the segment.
  if (slot == 108) {
    s.choice->covariance_heterogeneity = count;
    S().variance_function_variables.assign(list.begin(), list.begin() + count);
  }
  if (slot == 109) s.choice->hev_heterogeneity = count;
  if (slot == 110) s.choice->rp_heterogeneity = count;
}

void HandleSet(int, Seg&, int&, int&) {
  S().Word(kSetSwitch) = 1;
}

void HandleAttributes(int, Seg& s, int&, int&) {
  S().Word(kAttPosition) = s.start + 5;
  // When the text after the key begins with DA, the position moves six characters on. For a
  // segment starting at 20 it is 25, or 31 when characters 25 and 26 are "DA".
  if (CommandBuffer.View(s.start + 5, s.start + 6) == "DA") S().Word(kAttPosition) = s.start + 11;
}

void HandleQuadraturePoints(int slot, Seg& s, int&, int&) {
  double x = 0.0;
  int n = 0;
  const bool ok = ReadNumber(s.start + 4, x, n, true);
  // The two rules have different limits: 70 points are refused for LPT (68) but taken for HPT
  // (96).
  const int limit = slot == 120 ? 68 : 96;
  if (!ok || n <= 0 || n > limit) {
    // The error goes into a throwaway variable, so the message appears but the command continues
    // with the quadrature rule it had.
    int ignored = 0;
    ReportErrorText(744, "Invalid value given for quadrature nodes. Ignored.", ignored);
    return;
  }
  // This selects the rule itself and not a switch of the command: ResetModelCommandSwitches does
  // not set it back.
  SelectQuadratureRule(slot == 120 ? kQuadratureLaguerre : kQuadratureHermite, n);
  // Both names are eight characters long, the blank after "Hermite" included, to fill the A8
  // field.
  const std::string line = recio::FormatLine("('Points for ',A8,' quadrature reset to',I3)",
                                             {slot == 120 ? "Laguerre" : "Hermite ", n});
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
}

void HandleRandomParameters(int, Seg& s, int& code, int& err) {
  // Left alone when the command's random-parameter switch is already set. The word written is the
  // one kernel_points uses too.
  if (s.random_parameters->rp_switch == 0) ModelCommandSwitchesRecord::rp_on() = 1;
  // With ";RPL=list" the list is read as HF2 (slot 110). That slot has no shared reader of its
  // own, so the list is read by the HF2 row of the model's family, if it has one.
  if (C(s.start + 3) == '=') RunSlotHandler(110, s, code, err);
}

void HandleExposure(int slot, Seg& s, int& code, int& err) {
  const int v = VariableAt(s.start + 9);
  if (v == 0) {
    code = 81 + slot;
    err = 1;
    return;
  }
  // Number and label change together, and only after the name was found, so an unknown name (81 +
  // 128 = 209) leaves the earlier pair in place.
  S().Word(kExposureVariable) = v;
  EngineName name;
  GetVariableName(v, name);
  std::copy_n(name.padded().data(), 8, S().exposure_label);
}

// Keeps a position and a length, not an end: with the segment from 40 to 48, form word 2 is 45 and
// form word 3 is 3.
void HandleBase(int, Seg& s, int&, int&) {
  S().form(2) = s.start + 5;
  S().form(3) = s.end - (s.start + 5);
}

// The handler of each slot (0 unused).
constexpr std::array<Handler, kSubcommandKeySlots + 1> MakeHandlerTable() {
  std::array<Handler, kSubcommandKeySlots + 1> h{};
  // Each entry gets a handler first, because RunSlotHandler calls through the table without a null
  // test. A slot not named below therefore accepts its key and does nothing.
  for (auto& e : h) e = &HandleNothing;
  h[1] = &HandleLhs;
  // Slots that share a handler are told apart by the slot number the dispatch passes as its first
  // argument.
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
  // LAM (83) and THE (84) are missing here because HandleSubcommandKey turns them into slot 15
  // first; WAL (7) and COS (86) likewise become 36 and 17. THE keeps its slot when the model's
  // family has a row for it.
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
  // True also covers a row that failed: err is set then, and the shared handler must not run over
  // it. The row is looked up by the key of slot k, so after a remap LAM is found under LIM.
  if (ReadFamilyOption(OptionStage::kTable, SlotKey(k), k, s, code, err)) return;
  kHandlers[static_cast<std::size_t>(k)](k, s, code, err);
}

void HandleGrid(int, Seg& s, int& code, int& err) {
  // Lines the text up with the offsets of an OUT key: "OUTPUT=" has seven characters and "GRID="
  // five, so offset 7 from the moved start is the first character after "GRID=". The caller's
  // segment is changed and is not moved back.
  s.start -= 2;
  RunSlotHandler(10, s, code, err);
}

}  // namespace

// ---------------------------------------------------------------- ;Model=

namespace model_switches_internal {

void HandleModelDecoder(int, Seg& s, int&, int&) {
  const int v = s.start + 6;  // the first character after "MODEL="
  // A blank beyond the segment keeps the next sub-command's letters out of a short value such as
  // "MODEL=G".
  auto l = [&](int i) { return v + i - 1 < s.end ? C(v + i - 1) : ' '; };
  const char l1 = l(1);
  const char l2 = l(2);
  const char l3 = l(3);
  int& f3 = S().form(3);
  // The form is 1 unless a letter below says otherwise. The tests run in order and later ones
  // override earlier ones, so their order matters.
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
  // Has to come after the general G test, which gives "GO" the value 6; this line turns it into 5.
  // "GE" stays 12.
  if (l1 == 'G' && l2 == 'O') f3 = 5;
  if (l1 == 'P') f3 = 11;
  // "F(" stores the position after the parenthesis with a minus sign, which keeps it apart from
  // the positive form codes. With the segment at 50, v is 56, the '(' is at 57 and the word
  // becomes -58. Other F values give 7.
  if (l1 == 'F') f3 = l2 == '(' ? -(v + 2) : 7;
  (void)l3;
}

}  // namespace model_switches_internal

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
    // The '=' is expected right after the full key word, so its offset depends on the slot: for
    // RES at position 30 it is 33 and the name starts at 34; for GROUP it is 35 and 36.
    const int eq = s.start + kn.letters;
    if (C(eq) == '=') {
      S().keep_name_position(kn.index) = eq + 1;
    } else if (!(bare == 2 || (bare == 1 && eq == s.end))) {
      // With bare 1 the key must end the segment, so ";KEEP" passes but ";KEEPX" does not. A name
      // that may be missing leaves the position word untouched.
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
  // Set in advance, so a handler that only raises err reports its key's own code: 82 for LHS, 83
  // for RHS. It follows the slot as typed, even after the remaps below. Without err the code means
  // nothing.
  code = 81 + slot;
  int k = slot;
  // The family's own reading of the key as typed: the segment is read, or read as another key.
  int as_slot = 0;
  // Comes before the remaps and the keep-name test, so that a family can read a key such as ;Keep
  // without a name before error 739 is raised.
  if (ReadFamilyOption(OptionStage::kKey, SlotKey(k), k, s, code, err, &as_slot)) {
    // The new slot goes straight to its handler and skips the remaps and the name test. After a
    // failure nothing more is run.
    if (err == 0 && as_slot != 0) RunSlotHandler(as_slot, s, code, err);
    return;
  }
  // Remaps that move the key text.
  if (k == 134 && LatentClass(s)) {
    k = 62;
    s.start += 3;
  }
  // WAL is another name of TES, and from here on the family rows see it as TES.
  if (k == 7) k = 36;
  // THE is a value of its own on the models that read it, the limits key on the others.
  const bool numeric_theta =
      k == 84 && FindModelOptionRow(m, OptionStage::kTable, "THE") != nullptr;
  // Only the presence of a THE row is asked about, not its condition. If the row then declines the
  // segment, slot 84 has no shared reader and the key has no effect.
  if ((k == 83 || k == 84) && !numeric_theta) k = 15;
  // Keep names: the shared result names. A family whose models read these keys otherwise (or
  // also take them without a name) does so on its kKey rows.
  if (!ReadKeepName(k, s, 0, code, err)) return;
  // ;Cost sets the cost sign and works as ;Upper.
  if (k == 86) {
    // The sign has to be set here, because after the change to slot 17 the handler can no longer
    // tell ;Cost from ;Upper.
    S().Real(kCostSign) = -1.0;
    k = 17;
  }
  RunSlotHandler(k, s, code, err);
}

bool ReadNumericKeyValue(int pos, double& x, int& n) {
  x = 0.0;
  n = 0;
  // The real reading is tried only when the integer one fails, so "12" is settled by the first and
  // "4.6" by the second.
  const bool readable = ReadNumber(pos, x, n, true) || ReadNumber(pos, x, n);
  // Stored whether or not the number was readable, so the word is not a sign of success; the
  // return value is.
  S().Real(kNumericValue) = x;
  // Rounds to the nearest, halves away from zero: 4.6 gives 5 and 2.5 gives 3. ReadTiesValue cuts
  // the fraction off instead.
  if (readable) n = static_cast<int>(std::lround(x));
  return readable;
}

OptionOutcome ReadPanelPeriodsOption(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.Pos(4);
  double value = 0.0;
  int n = 0;
  const bool readable = ReadNumericKeyValue(pos, value, n);
  // An unreadable number is no failure yet: the flag and the position are passed on because the
  // text may be a variable's name.
  StorePanelPeriods(pos, readable, value, n, x.code, x.err);
  return x.err != 0 ? OptionOutcome::kFailed : OptionOutcome::kDone;
}

OptionOutcome ReadFunctionSpanOption(ModelOptionContext& x, const ModelOptionRow&) {
  // Start and end belong together and are both needed to find the text; the end is the position
  // after its last character. The start goes into the word matrix_count and two_level_count use
  // too.
  ModelCommandSwitchesRecord::fcn_position() = x.Pos(4);
  S().fcn_end() = x.seg.end;
  return OptionOutcome::kDone;
}

OptionOutcome ReadSecondInstrumentsOption(ModelOptionContext& x, const ModelOptionRow&) {
  // Passes slot 30 whatever slot the key was found in, so a family can give another key the
  // meaning of RH2.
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
  // Works on a copy, because the reader takes a segment it may change. The caller's start and end
  // stay put, but records reached through pointers in the segment are still the command's own.
  Seg s = segment;
  ReadSelectionLimits(s);
}

OptionOutcome ReadLimitsOption(ModelOptionContext& x, const ModelOptionRow& row) {
  // Null when the row has no double field; ReadLimits then gets no place to put a number.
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
  // With two values the second is dropped: ";Smooth=0.5,0.2" stores 0.5 and leaves the quadrature
  // code alone.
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
  // Done for HAZ before the kernel letter is looked at, so the form word is set even when the
  // segment is then left to the shared reading.
  if (x.slot == 80) S().form(5) = -1;
  constexpr std::string_view kKernels = "ENLUBCTP";
  // The letter's place in the list gives the code, counted from 1: E is 1, N is 2 and B is 5.
  // Reordering the letters would change the codes. A blank is not in the list, so a short key
  // falls through.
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
  // Read into a local first, so an unreadable value leaves the family's field as it was.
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
  // The count is handed over only after a successful read; a row without an int field drops it.
  if (int* const* f = std::get_if<int*>(&row.field)) **f = count;
  return OptionOutcome::kDone;
}

OptionOutcome ReadKeepNameOption(ModelOptionContext& x, const ModelOptionRow& row) {
  // The row's value is the rule for a missing name, and its default of 1 already accepts the bare
  // key. ReadFamilyOption then passes the row's slot on, and HandleSubcommandKey runs that slot's
  // handler.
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
  // Exactly two values make a pair; one or three do not. low and high then keep what the caller
  // had, while the count word is set to 0.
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
  // Tells whether the key was given at all, which the return value does not: a missing key also
  // returns true, with the list unchanged.
  if (present != nullptr) *present = pos != 0;
  // A key whose '=' does not follow its three letters counts as present but adds nothing to the
  // list.
  if (pos == 0 || CommandBuffer[pos + 3] != '=') return true;
  DynamicTable<int> parsed(kVariableListLimit + 60, 0);
  int count = 0;
  int e = -1;
  // The length leaves out the three letters and the '=': with pos 10 and end 20, the six
  // characters from 14 are parsed.
  ParseVariableList(pos + 4, end - pos - 4, VariableNameTable.base(), kVariableNameSlots, count,
                    parsed, e);
  if (e != 0) {
    // The error is reported here and err is local, so a caller has only the false result to stop
    // on.
    int err = 0;
    ReportError(41, err);
    return false;
  }
  // Adds to what the list already holds, so a caller that wants this key's variables alone has to
  // pass an empty list.
  for (int i = 1; i <= count; ++i) list.push_back(parsed[At(i)]);
  return true;
}

bool ReadVarianceList(std::vector<int>& list) {
  return ReadSubcommandVariableList("HFN", list);
}

}  // namespace tbk
