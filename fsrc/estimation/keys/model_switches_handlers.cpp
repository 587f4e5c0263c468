// The handlers of the shared keys of model commands (lists, sample and weights, output and
// covariance requests, the optimiser's settings, limits, panels and draws) that the key
// table of model_switches.cpp dispatches to.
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

namespace tbk::model_switches_internal {

constexpr int kNegativeIterationsWarning = 1286;

// ---------------------------------------------------------------- handlers

void HandleNothing(int, Seg&, int&, int&) {}

namespace {

// True when the current model's table lists it in `models`.
bool Listed(std::vector<int> ModelOptionTable::*models) {
  return ModelTableLists(Model(), models);
}

}  // namespace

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
      s.random_parameters->nonlinear_switch == 0)
    L().extra_count = count + 1;
  EngineName label;
  GetVariableName(L().Entry(kLhsStagingFirst), label);
  std::copy_n(label.padded().data(), 8, S().lhs_label);
}

void HandleRhs(int slot, Seg& s, int& code, int& err) {
  if (s.choice->asc != 0) return;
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
  ModelCommandSwitchesRecord::rp_on() = 1;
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

namespace {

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

}  // namespace

// LIM, PER, TIM and the literal LAG (slot 127). A model that keeps a single number of its own
// (number_sink) takes the first number of the list there, and the list ends at it; a model that
// reads cut points (cut_points) also keeps every entry, up to 100, in the cut-point list. The
// list of a user function's model (function_list) keeps a matrix as one entry, its number, and
// takes no variable in ;Per= (error 99).
void ReadLimits(int slot, Seg& s, int& code, int& err, double* number_sink, bool cut_points,
                bool function_list) {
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
  if (slot == 133 || (slot == 62 && !LatentClass(s))) s.random_parameters->draws_or_points = n;
  if (periods) PanelSetup.period_word = n;
  if (slot == 62 && LatentClass(s)) {
    s.random_parameters->latent_class_count = n;
    s.random_parameters->pts_value = n;
    s.choice->points = n;
  }
  if (slot == 133) {
    s.choice->points = n;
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
    s.random_parameters->draws_or_points = n;
    if (slot == 133) {
      S().Word(kSimulationDrawCount) = n;
      s.choice->points = n;
    }
    if (In(slot, {62, 134})) s.random_parameters->latent_class_count = n;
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

}  // namespace tbk::model_switches_internal
