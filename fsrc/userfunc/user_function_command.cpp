// The nonlinear command driver and FUNCTION (see user_function_command.h).
//
// The sub-commands are read here from the command text as the pre-scan left it: each
// sub-command is a segment between ";" and the next ";" (or the "$"), named by its first
// letters, its value after its "=". Reading the segments (rather than looking keys up
// anywhere in the text) keeps a function text such as (LABOR*A) from being taken for a key.
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/estimation/records/family_handovers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/group_functions.h"
#include "fsrc/userfunc/decomposition_command.h"
#include "fsrc/userfunc/function_range_commands.h"
#include "fsrc/userfunc/gmm_criterion.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "fsrc/userfunc/random_parameter_estimation.h"
#include "fsrc/userfunc/random_parameter_setup.h"
#include "fsrc/userfunc/system_estimation.h"
#include "fsrc/userfunc/user_function_compiler.h"
#include "fsrc/userfunc/user_function_estimation.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "fsrc/userfunc/userfunc_options.h"
#include "fsrc/userfunc/wald_functions.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Compared with OptimizerSettings.method in SetUpCommand, where it turns the command into a linear
// program before any function text is read.
constexpr int kLinearProgramMethod = 12;
// The count takes in the main function, so at most 49 named subfunctions can stand before it in
// one ;Fcn= text.
constexpr int kSubfunctionLimit = 50;

// The functions being set up live in one global record that the readers below fill in turn and
// later readers consult. The GMM check on the number of parameters, for example, uses the function
// count left by ReadNumberedFunctions, so the order of the readers in SetUpCommand matters.
CompiledUserFunctionsRecord& U() {
  return CompiledUserFunctions;
}

void NotAvailable(std::string_view what) {
  ReportFormNotAvailable(std::string(what));
}

// ---------------------------------------------------------------- the command text

// One sub-command: its first letter, the "$" or ";" that ends it, and the first character of
// its value (0 when no "=" follows its key word).
struct Segment {
  // Positions are 1-based in CommandBuffer, and end is the position of the closing mark itself.
  // For FIX=A starting at 10, value is 14 and end is 15.
  int start = 0;
  int end = 0;
  int value = 0;
  // With nothing after the "=", value equals end, and the test gives an empty view instead of a
  // reversed range. A caller that must tell a missing "=" from an empty value has to look at the
  // value field.
  std::string_view Value() const {
    return value > 0 && end > value ? CommandBuffer.View(value, end - 1) : std::string_view();
  }
};

// The sub-command whose name begins with key (matched on key's letters), the first one.
bool FindSegment(std::string_view key, Segment& seg, bool whole_word = false) {
  // The walk begins at position 1, so the verb itself is examined as the first segment.
  int start = 1;
  const int dollar = CommandBuffer.EndPosition();
  if (dollar == 0) return false;
  while (start < dollar) {
    int end = start;
    while (end < dollar && CommandBuffer[end] != ';') ++end;
    const std::string_view text = CommandBuffer.View(start, end - 1);
    // The first "=" splits name from value and later ones stay in the value, so FCN=U=A*X|U+B
    // keeps the definition of U intact.
    const std::size_t eq = text.find('=');
    const std::string_view word = text.substr(0, eq);
    // The prefix form accepts longer spellings, as LAB finds LABELS. It would also let FN1 find
    // FN10, which is why the numbered functions ask for the whole word.
    const bool match = whole_word ? word == key : text.substr(0, key.size()) == key;
    if (match) {
      seg.start = start;
      seg.end = end;
      seg.value = eq == std::string_view::npos ? 0 : start + static_cast<int>(eq) + 1;
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Also true for a key word without "=", so a caller that needs the value must use FindSegment and
// test seg.value.
bool HasSegment(std::string_view key) {
  Segment s;
  return FindSegment(key, s);
}

// ---------------------------------------------------------------- the commands

struct VerbIdentity {
  std::string_view name;
  int kind = 0;
  bool random_parameters = false;
};

VerbIdentity IdentifyVerb(int model, const UserFunctionOptionsRecord& o,
                          const RandomParametersSetupRecord& rp) {
  const ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  VerbIdentity v;
  switch (model) {
    case kModelMinimize:
      // The commands sharing this model code are told apart in a fixed order: FUNCTION wins over
      // the random-parameter sign, which wins over the NLSQ mark. What remains is named by the
      // sign of the objective, negative meaning MAXIMIZE.
      if (o.function_only == 1) {
        v.name = "FUNCTION";
      } else if (rp.optimisation_sign != 0) {
        v.random_parameters = true;
        v.name = rp.nonlinear_switch != 0 ? "RPNLSQ" : rp.optimisation_sign < 0 ? "RPMAX" : "RPMIN";
      } else if (CommandReaderState.nonlinear_least_squares == kModelNonlinearLeastSquares) {
        v.name = "NLSQ";
      } else {
        v.name = s.real[kObjectiveSign] < 0.0 ? "MAXIMIZE" : "MINIMIZE";
      }
      break;
    case kModelFplot:
      v.name = s.word[kContourSwitch] == 1 ? "CPLOT" : "FPLOT";
      break;
    case kModelSolve:
      v.name = "SOLVE";
      break;
    case kModelWald:
      v.name = "WALD";
      break;
    case kModelFunctionIntegration:
      v.name = "FINTEGRATE";
      break;
    case kModelNonlinearSure:
      v.name = "NLSURE";
      break;
    case kModelPartialEffects:
      v.name = o.simulate != 0 ? "SIMULATE" : "PARTIALS";
      v.kind = 5;
      return v;
    case kModelDecomposition:
      v.name = "DECOMPOSE";
      v.kind = 6;
      return v;
    default:
      v.name = "GMME";
      break;
  }
  // Each integer quotient adds one when its threshold is reached: codes below 36 give kind 0, 36
  // to 38 give 1, 39 to 41 give 2, 42 gives 3 and 43 to 71 give 4. SOLVE takes FPLOT's code first,
  // so the two share a kind. SetUpCommand chooses its readers by this number.
  const int c = model == kModelSolve ? kModelFplot : model;
  v.kind = c / 36 + c / 39 + c / 42 + c / 43;
  return v;
}

// RPMIN, RPMAX and RPNLSQ: the options these commands do not take. Returns false after the
// last failing check has been reported.
bool CheckRandomParameterOptions(const RandomParametersSetupRecord& rp) {
  struct Check {
    bool failed;
    int code;
    std::string_view text;
  };
  // The conditions are computed together while the table is built. LHS is refused only without the
  // nonlinear switch, because RPNLSQ passes through the same checks and may have a dependent
  // variable.
  const Check checks[] = {
      {ModelVariableList.lhs_count > 0 && rp.nonlinear_switch == 0, 802,
       "LHS=name   is not used with RPMAX/RPMIN"},
      {ModelVariableList.instrument_count > 0, 803, "INST=list  is not used with RPMAX/RPMIN"},
      {HasSegment("GL1") || HasSegment("GL2") || HasSegment("HR1") || HasSegment("HR2"), 805,
       "Quadrature is not used with RPMAX/RPMIN"},
      {HasSegment("STA"), 806, "Start values are given in ;Labels=..."},
      {!HasSegment("LAB"), 807, "RPMAX/RPMIN must provide ;LABELS=..."},
      {!HasSegment("FCN"), 808, "RPMAX/RPMIN must provide ;FCN=...   "},
      {HasSegment("DER"), 810, "No derivatives in RPMIN/RPMAX command or ;FCN=..."},
      {HasSegment("FIX"), 811, "Use label[value] to fix paramters"},
      {HasSegment("PLO"), 812, "RPMAX/RPMIN is not a SOLVE    command"},
  };
  // One message is given however many checks fail, and the later entry wins: a command lacking
  // both ;Labels and ;Fcn reports 808, not 807.
  const Check* last = nullptr;
  for (const Check& c : checks)
    if (c.failed) last = &c;
  if (last == nullptr) return true;
  ReportErrorText(last->code, last->text);
  return false;
}

// RPMIN, RPMAX, RPNLSQ: the ;Labels= items into the command's parameter map. Returns false
// after a reported error.
bool ReadRandomParameterSetup(RandomParameterMapRecord& map) {
  // The result is not tested because CheckRandomParameterOptions, which runs first, has already
  // required ;Labels.
  Segment lab;
  FindSegment("LAB", lab);
  std::vector<EngineName> het;
  Segment hfr;
  if (FindSegment("HFR", hfr) && hfr.value > 0) {
    const std::string_view list = hfr.Value();
    std::size_t from = 0;
    while (from < list.size()) {
      // A missing comma gives npos, which the minimum turns into the end of the list, so the last
      // name is handled like the others. Names are cut to eight characters, and a comma at the
      // very end adds no empty name.
      const std::size_t comma = std::min(list.find(',', from), list.size());
      het.push_back(EngineName(list.substr(from, std::min<std::size_t>(comma - from, 8))).upper());
      from = comma + 1;
    }
  }
  int parameter = 0;
  std::string reason;
  // On failure parameter and reason come back filled to say which label was refused and why, and
  // both go into the message.
  const int code = ReadRandomParameterLabels(lab.Value(), het, HasSegment("COR") ? 1 : 0, map,
                                             parameter, reason);
  if (code != 0) {
    ReportErrorText(code, RandomParameterSpecMessage(parameter, reason));
    return false;
  }
  return true;
}

// Integration over a random term of the MINIMIZE family: ;GL1=name or ;GL2=name (Laguerre
// quadrature), ;HR1=name or ;HR2=name (Hermite quadrature), ;SIM=name or ;SIM=R,name
// (simulation with R draws, 250 unless given); ;SDV=list scales the simulated terms. Sets the
// evaluator's simulation settings and the integration variable's name. Returns false after a
// reported error.
// The simulated variable's name as ;SIM= gives it (upper case), for the names of ;SDV's terms.
std::string SimulatedVariable;

bool ReadIntegrationSetup() {
  CompiledUserFunctionsRecord& c = U();
  UserFunctionSimulationRecord& sim = c.Simulation;
  // The settings are global and would otherwise carry over from an earlier command, so they are
  // reset before the first return, including the return for a command with no integration at all.
  sim.mode = kNoSimulation;
  c.IntegrationVariableName = EngineName();
  c.RandomTermCount = 0;
  SimulatedVariable.clear();
  struct Form {
    std::string_view key;
    int mode;
  };
  const Form forms[] = {{"GL1", kLaguerreNodes},
                        {"GL2", kLaguerreNodes},
                        {"HR1", kHermiteNodes},
                        {"HR2", kHermiteNodes},
                        {"SIM", kMonteCarlo}};
  Segment seg;
  int mode = kNoSimulation;
  // The first form with a value wins in table order, and seg then still holds that form's segment
  // for the code below.
  for (const Form& f : forms)
    if (FindSegment(f.key, seg) && seg.value > 0) {
      mode = f.mode;
      break;
    }
  if (mode == kNoSimulation) {
    if (HasSegment("SDV")) {
      ReportErrorText(573, ";SDV=list needs a simulated variable, ;SIM=name.");
      return false;
    }
    return true;
  }
  std::string_view text = seg.Value();
  int draws = 250;
  const std::size_t sep = text.find_first_of(",:");
  if (mode == kMonteCarlo && sep != std::string_view::npos) {
    // Six digits are the most accepted: 500 builds 5, 50, 500, while a seventh digit or any other
    // character makes r negative. Later digits cannot bring it back above zero, since ten times a
    // negative number plus at most 9 is still negative. An empty count stays 0 and is refused too.
    int r = 0;
    for (char ch : text.substr(0, sep))
      r = ch >= '0' && ch <= '9' && r < 100000 ? 10 * r + (ch - '0') : -1;
    if (r <= 0) {
      ReportError(208);
      return false;
    }
    draws = r;
    text = text.substr(sep + 1);
  }
  // The integration variable must be a new name, since the function text would otherwise be
  // ambiguous. It is compared with the workspace tables and then with the raw ;Labels text,
  // because the labels themselves are read only later in the set-up.
  const EngineName name(text.substr(0, std::min<std::size_t>(text.size(), 8)));
  std::string_view conflict;
  if (FindVariable(name) > 0) conflict = "variable";
  if (conflict.empty() && FindMatrix(name) > 0) conflict = "matrix";
  if (conflict.empty() && FindScalar(name) > 0) conflict = "scalar";
  if (conflict.empty()) {
    Segment lab;
    if (FindSegment("LAB", lab) && lab.value > 0) {
      const std::string_view list = lab.Value();
      std::size_t from = 0;
      // The bound includes the list's size so that an empty last item is still looked at. After
      // the last item from becomes size + 1, which ends the loop.
      while (from <= list.size() && conflict.empty()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        if (EngineName(list.substr(from, comma - from)).upper() == name.upper())
          conflict = "parameter";
        from = comma + 1;
      }
    }
  }
  if (text.empty() || !conflict.empty()) {
    ReportErrorText(573, "Variable name for quadrature equals a " +
                             std::string(conflict.empty() ? "variable" : conflict) + " name.");
    return false;
  }
  Segment sdv;
  if (FindSegment("SDV", sdv)) {
    // One term is counted for each 1 or * in the list; commas and the letter C do not count. The
    // list 1,*,C therefore describes two terms.
    int count = 0;
    for (char ch : sdv.Value())
      if (ch == '1' || ch == '*') ++count;
    if (count > kRandomTermLimit) {
      ReportErrorText(724, "Expected no more than 5 specifications in ;SDV=list of 1 or *s");
      return false;
    }
    if (mode != kMonteCarlo || count == 0) {
      ReportErrorText(573, ";SDV=list needs a simulated variable, ;SIM=name.");
      return false;
    }
    // Simulation with scale terms: the random terms name1..nameK, a unit scale ("1") or an
    // estimated one ("*") each, correlated with a following C.
    sim.mode = kRandomTerms;
    sim.draws = draws;
    // The flags are cleared before the second pass because it sets correlated only when it meets a
    // C. For 1,*,C the result is scaled[1] = 0, scaled[2] = 1 and correlated = 1.
    sim.correlated = 0;
    sim.scaled.fill(0);
    int k = 0;
    for (char ch : sdv.Value()) {
      if (ch == '1' || ch == '*') sim.scaled[At(++k)] = ch == '*' ? 1 : 0;
      if (ch == 'C' || ch == 'c') sim.correlated = 1;
    }
    SimulatedVariable = name.upper().str();
    // Seven characters of the name leave room for a one-digit term number within eight: EPS with
    // two terms gives EPS1 and EPS2. These names take the place of IntegrationVariableName, which
    // stays empty in this form.
    const std::string stem = SimulatedVariable.substr(0, 7);
    c.RandomTermCount = count;
    for (int t = 1; t <= count; ++t)
      c.RandomTermNames[At(t)] = EngineName(stem + std::to_string(t));
    return true;
  }
  sim.mode = mode;
  sim.draws = draws;
  c.IntegrationVariableName = name.upper();
  return true;
}

// ;SDV's scale and correlation parameters, after the labelled ones: "S_" with up to 5
// characters of the simulated variable's name and the term's number for each estimated scale
// (start 0.0001), then "c_(i,j)" for each pair i < j of correlated terms (start 0). Returns
// false after a reported error.
bool AppendRandomTermParameters(UserFunctionSetupRecord& s, std::string_view simulated) {
  CompiledUserFunctionsRecord& c = U();
  UserFunctionSimulationRecord& sim = c.Simulation;
  // The other forms of integration add no parameters, so the labelled ones are already complete.
  if (sim.mode != kRandomTerms) return true;
  const int K = c.RandomTermCount;
  int scales = 0;
  for (int k = 1; k <= K; ++k) scales += sim.scaled[At(k)];
  const int pairs = sim.correlated == 1 ? K * (K - 1) / 2 : 0;
  // With three labelled parameters and the list *,*,C there are two scales and 2 * 1 / 2 = 1 pair,
  // making six parameters. The limit is tested on this total before anything is written to the
  // label and start tables.
  const int P = c.ParameterCount + scales + pairs;
  if (P > kUserParameterLimit) {
    ReportError(215);
    return false;
  }
  int p = c.ParameterCount;
  // The prefix S_, five characters of the name and a one-digit number fill exactly the eight
  // characters of a name.
  const std::string stem(simulated.substr(0, std::min<std::size_t>(simulated.size(), 5)));
  for (int k = 1; k <= K; ++k) {
    if (sim.scaled[At(k)] == 0) continue;
    c.ParameterLabels[At(++p)] = EngineName("S_" + stem + std::to_string(k)).upper();
    s.start[At(p)] = 0.0001;
  }
  // The pairs run through the strict lower triangle by rows, with the smaller index printed first:
  // three terms give c_(1,2), c_(1,3), c_(2,3). The positions follow directly after the estimated
  // scales.
  for (int k = 2; k <= K && sim.correlated == 1; ++k)
    for (int m = 1; m < k; ++m) {
      c.ParameterLabels[At(++p)] = EngineName(recio::FormatLine("('c_(',I1,',',I1,')')", {m, k}));
      s.start[At(p)] = 0.0;
    }
  // The count is raised only now because p starts from the old value. ReadFixedParameters runs
  // afterwards and therefore sees the added parameters as well.
  c.ParameterCount = P;
  sim.parameter_count = P;
  sim.scale_count = scales;
  sim.extra_count = scales + pairs;
  return true;
}

// FUNCTION's ;Keep=name and ;Derivatives=namelist. Returns false after a reported error.
bool ReadFunctionTargets(UserFunctionSetupRecord& s) {
  Segment keep;
  if (!FindSegment("KEE", keep) || keep.Value().empty()) {
    ReportErrorText(572, "FUNCTION;... needs to include ;Keep=variable name.");
    return false;
  }
  std::string_view text = keep.Value();
  // Anything after a comma is ignored, so the name is the part before it.
  text = text.substr(0, std::min(text.find(','), text.size()));
  int v = text.size() <= 8 ? FindVariable(EngineName(text)) : 0;
  EngineName name(text);
  // Position 1 belongs to ONE, which may not be overwritten, so it is treated like a name not
  // found. The name is then read again from the command and checked as a new variable. If that
  // fails, error 403 is reported but the command goes on with YFIT as its target.
  if (v <= 1) {
    int end = 0;
    int status = 1;
    if (text.size() <= 8) ReadNameFromCommand(keep.value, name, end, status);
    int conflict = 0;
    int err = status;
    if (status == 0) CheckNameValidity(name, kVariableKind, conflict, err);
    if (err != 0) {
      ReportError(403);
      name = EngineName("YFIT");
    }
  }
  s.keep_name = name.upper();
  s.keep_position = keep.value;
  Segment der;
  if (FindSegment("DER", der)) {
    const int list = FindNamelist(EngineName(der.Value()));
    if (der.Value().empty() || der.Value().size() > 8 || list == 0) {
      ReportErrorText(572, ";Derivatives=namelist. Error in list name.");
      return false;
    }
    s.derivative_list = list;
  }
  return true;
}

// The subfunction name's kind word when it names something of the workspace, else empty.
std::string_view ReservedKind(const EngineName& name) {
  // The reserved words are tested before the tables. The kind words have eight characters to fit
  // the A8 field of the error message.
  if (name == EngineName("PI") || name == EngineName("N")) return "RsvdWord";
  if (FindVariable(name) > 0) return "Variable";
  if (FindScalar(name) > 0) return "ScalarNm";
  if (FindMatrix(name) > 0) return "MatrixNm";
  if (FindNamelist(name) > 0) return "Namelist";
  return {};
}

// The ;Fcn= text and its subfunctions into the function store. Returns false after an error.
bool ReadFunctionText(UserFunctionSetupRecord& s, const VerbIdentity& verb,
                      const UserFunctionSimulationRecord& sim) {
  CompiledUserFunctionsRecord& c = U();
  Segment fcn;
  FindSegment("FCN", fcn);
  const std::string_view text = fcn.Value();
  s.title = std::string(text.substr(0, 80));
  if (verb.name == "FPLOT" && text.size() > 30) s.title = "Function";
  int piece_start = fcn.value;
  int count = 0;
  // The loop runs one position past the text and treats it as ";", so the last piece is closed by
  // the same code whether the command continues or ends there. A "|" or ":" closes a subfunction
  // and the final ";" closes the main function.
  for (int p = fcn.value; p <= fcn.end; ++p) {
    const char ch = p < fcn.end ? CommandBuffer[p] : ';';
    if (ch != '|' && ch != ':' && ch != ';') continue;
    ++count;
    if (count > kSubfunctionLimit) {
      ReportErrorText(572, "Number of subfunctions must be less than 51.");
      return false;
    }
    int first = piece_start;
    const int last = p - 1;
    const bool main = ch == ';';
    c.FunctionName[At(count)] = EngineName();
    if (!main) {
      // The subfunction's name is what precedes the first "=" of its piece; a piece without one is
      // an error. The main function is exempt and keeps an empty name.
      int eq = first;
      while (eq <= last && CommandBuffer[eq] != '=') ++eq;
      if (eq > last) {
        ReportErrorText(572, "Expected subfunction name to appear in FCN=....");
        return false;
      }
      const std::string_view name_text = CommandBuffer.View(first, eq - 1);
      if (name_text.starts_with("_D(") && name_text.find('\'') != std::string_view::npos) {
        // A derivative group _D(...'namelist): named g1..g9.
        const std::size_t quote = name_text.find('\'');
        const std::size_t close = name_text.find(')', quote);
        const std::string_view list = name_text.substr(quote + 1, close - quote - 1);
        const int n = list.size() <= 8 ? FindNamelist(EngineName(list)) : 0;
        if (n == 0 || s.derivative_group_count >= kDerivativeGroupLimit) {
          ReportErrorText(572, "Expected subfunction name to appear in FCN=....");
          return false;
        }
        ++s.derivative_group_count;
        // The namelist's table position is kept so that ReadLabelsAndStartValues can match the
        // list's name to a parameter label, which is not possible before the labels have been
        // read.
        s.derivative_group_list[At(s.derivative_group_count)] = n;
        c.FunctionName[At(count)] = EngineName("G" + std::to_string(s.derivative_group_count));
      } else {
        const EngineName name(name_text);
        const std::string_view kind = ReservedKind(name);
        if (!kind.empty()) {
          ReportErrorText(572, recio::FormatLine("('Invalid subfunction name ',A8,' is a ',A8,'.')",
                                                 {std::string(name.padded()), std::string(kind)}));
          return false;
        }
        c.FunctionName[At(count)] = name.upper();
      }
      first = eq + 1;
    }
    const std::string_view expr = CommandBuffer.View(first, last);
    // Accumulation over a group's rows: random-parameter functions and panel functions.
    if (verb.random_parameters || HasSegment("PDS")) {
      // These prefixes set a mark and leave the text as it is, so the compiler receives the piece
      // with SUM(, GMN( or PRD( still in front.
      if (expr.starts_with("SUM(")) c.AccumulationKind[At(count)] = kAccumulateSum;
      if (expr.starts_with("GMN(")) c.AccumulationKind[At(count)] = kAccumulateMean;
      if (expr.starts_with("PRD(")) c.AccumulationKind[At(count)] = kAccumulateProduct;
    }
    if (expr.starts_with("NTG(") && sim.mode != kNoSimulation) {
      // Moving three characters drops the word and keeps its parenthesis: NTG(X*B) is compiled as
      // (X*B), with the averaging recorded in the flag. This depends on ReadIntegrationSetup
      // having set the mode already.
      first += 3;
      c.AveragedOverDraws[At(count)] = 1;
    }
    // The bounds are positions in the command text. They stay valid for CompileUserFunctions
    // because the source string it gets begins with a copy of that same text.
    c.TextFirst[At(count)] = first;
    c.TextLast[At(count)] = last;
    piece_start = p + 1;
  }
  if (verb.random_parameters && s.derivative_group_count > 0) {
    ReportErrorText(813, "No derivatives in RPMIN/RPMAX command or ;FCN=...");
    return false;
  }
  // The main function is the last piece, so its number equals the count.
  c.ResultFunction = count;
  c.FunctionCount = count;
  return true;
}

// WALD's range form ;FN*=[name=]text(j1:j2): one function text(j) for each j = j1..j2,
// appended to source (after the command), named name followed by j when a name is given.
// Returns false after error 785.
bool ReadFunctionRange(std::string& source, int& count) {
  CompiledUserFunctionsRecord& c = U();
  Segment seg;
  // A missing range is no error here; the caller decides whether any functions were found at all.
  if (!FindSegment("FN*", seg) || seg.value == 0) return true;
  std::string_view text = seg.Value();
  std::string name;
  if (const std::size_t eq = text.find('='); eq != std::string_view::npos && eq > 0 && eq <= 8) {
    name = std::string(text.substr(0, eq));
    text = text.substr(eq + 1);
  }
  const std::size_t open = text.rfind('(');
  const std::size_t colon = text.rfind(':');
  int j1 = 0, j2 = 0;
  // The form requires text before the last "(", something on both sides of the colon and a closing
  // ")". In B(1:3) the parenthesis is at 1, the colon at 3 and the length is 6, so colon + 2 = 5
  // still leaves room for one digit.
  bool good = !text.empty() && text.back() == ')' && open != std::string_view::npos &&
              colon != std::string_view::npos && open > 0 && colon > open + 1 &&
              colon + 2 < text.size();
  const auto whole = [](std::string_view digits, int& v) {
    if (digits.empty() || digits.size() > 4) return false;
    v = 0;
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return false;
      v = 10 * v + (ch - '0');
    }
    return true;
  };
  // The range must rise, so a single element such as B(2:2) is refused. The functions already read
  // from ;Fn1=, ;Fn2= and so on count toward the limit on slots.
  if (good)
    good = whole(text.substr(open + 1, colon - open - 1), j1) &&
           whole(text.substr(colon + 1, text.size() - colon - 2), j2) && j1 > 0 && j1 < j2 &&
           count + (j2 - j1 + 1) <= kUserFunctionSlots;
  if (!good) {
    ReportErrorText(785, "Error in construction FN*=label*vector(j1:j2)");
    return false;
  }
  const std::string stem(text.substr(0, open));
  for (int j = j1; j <= j2; ++j) {
    const std::string index = std::to_string(j);
    std::string piece;
    // The name is shortened to make room for its number: six characters before one digit, five
    // before two or more. F=B(1:3) yields the pieces F1=B( 1), F2=B( 2) and F3=B( 3), with a blank
    // before a one-digit index.
    if (!name.empty()) piece = name.substr(0, j >= 10 ? 5 : 6) + index + "=";
    piece += stem + "(" + (j < 10 ? " " : "") + index + ")";
    ++count;
    // The bounds are 1-based and leave out the ";" added after the piece. If source holds 40
    // characters, F1=B( 1) takes positions 41 to 48, the separator 49, and the next piece starts
    // at 50.
    c.TextFirst[At(count)] = static_cast<int>(source.size()) + 1;
    source += piece;
    c.TextLast[At(count)] = static_cast<int>(source.size());
    source += ";";
  }
  return true;
}

// WALD, NLSURE and GMME: the functions ;Fn1=, ;Fn2=, ... (and WALD's ;FN*= range, whose
// texts are appended to source). Returns false after an error.
bool ReadNumberedFunctions(std::string& source, int kind) {
  CompiledUserFunctionsRecord& c = U();
  int count = 0;
  // Reading stops at the first number that is absent or has no "=", so with ;Fn1= and ;Fn3= alone
  // only the first function is taken.
  for (int k = 1; k <= kUserFunctionSlots; ++k) {
    Segment seg;
    if (!FindSegment("FN" + std::to_string(k), seg, true) || seg.value == 0) break;
    ++count;
    c.TextFirst[At(count)] = seg.value;
    c.TextLast[At(count)] = seg.end - 1;
  }
  if (HasSegment("FN*")) {
    // Kind 2 is WALD. NLSURE and GMME also come through here but do not take a range.
    if (kind != 2) {
      NotAvailable("FN*= outside WALD");
      return false;
    }
    if (!ReadFunctionRange(source, count)) return false;
  }
  if (count == 0) {
    ReportError(427);
    return false;
  }
  c.FunctionCount = count;
  c.ResultFunction = count;
  return true;
}

// FUNCTION's ;Derivatives namelist: one member per parameter, neither ONE nor the ;Keep
// variable. Returns false after a reported error.
bool DerivativeListFits(const UserFunctionSetupRecord& s, int nparm) {
  const int list = s.derivative_list;
  if (list == 0) return true;
  // The members are paired with the parameters by position when the derivatives are reported, so
  // the sizes must be equal. This test also bounds the loop over members below.
  if (NamelistTable.size[At(list)] != nparm) {
    ReportErrorText(572, ";DERIVATIVES=namelist. Wrong # of names in list.");
    return false;
  }
  // The target variable may not exist yet, in which case the lookup gives no position above 1 and
  // the comparison with it is skipped.
  const int keep = FindVariable(s.keep_name);
  for (int i = 1; i <= nparm; ++i) {
    const int v = NamelistTable.member[At(list)][At(i)];
    if (v == 1 || (keep > 1 && v == keep)) {
      ReportErrorText(572, "Derivatives namelist contains ONE or name of KEEP var.");
      return false;
    }
  }
  return true;
}

// WALD without ;Labels, ;Fcn and ;Start: the parameters are B of the last model, with its
// labels and VARB as their covariance. Returns false after an error.
bool TakeLastModel(UserFunctionSetupRecord& s) {
  CompiledUserFunctionsRecord& c = U();
  const int slot_b = FindMatrix(EngineName("B"));
  const int slot_v = FindMatrix(EngineName("VARB"));
  const LabelList& labels = LabelListTable.list[At(kModelLabelList)];
  // The product of rows and columns lets B be a row or a column vector. VARB must be K x K and the
  // label list must have K entries, so that B, its covariance and its labels agree in size.
  const int K = slot_b > 0 ? MatrixTable.rows[At(slot_b)] * MatrixTable.columns[At(slot_b)] : 0;
  if (K < 1 || K > kUserParameterLimit || slot_v == 0 || MatrixTable.rows[At(slot_v)] != K ||
      MatrixTable.columns[At(slot_v)] != K || labels.size != K) {
    ReportError(208);
    return false;
  }
  c.ParameterCount = K;
  s.covariance.assign(static_cast<std::size_t>(K) * K, 0.0);
  // A two-index view of the storage just allocated; writing through it fills s.covariance itself.
  const Mat1<double> covariance(s.covariance.base(), K, K);
  for (int i = 1; i <= K; ++i) {
    c.ParameterLabels[At(i)] = labels.entry[At(i)].upper();
    // The elements are fetched one after another for B and by rows for VARB: with K = 3, element
    // (2,1) lies (2 - 1) * 3 + 1 - 1 = 3 places after the start.
    s.start[At(i)] = GetMatrixWorkElement(MatrixTable.start[At(slot_b)] + i - 1);
    for (int j = 1; j <= K; ++j)
      covariance(i, j) = GetMatrixWorkElement(MatrixTable.start[At(slot_v)] + (i - 1) * K + j - 1);
  }
  s.covariance_given = 1;
  return true;
}

// The labels, start values and their checks. Returns false after an error.
bool ReadLabelsAndStartValues(UserFunctionSetupRecord& s, int model) {
  CompiledUserFunctionsRecord& c = U();
  if (model == kModelWald && !HasSegment("LAB") && !HasSegment("FCN") && !HasSegment("STA"))
    return TakeLastModel(s);
  Segment lab;
  const bool labels = FindSegment("LAB", lab) && lab.value > 0;
  DynamicTable<EngineName> names;
  int nparm = 0;
  if (labels) {
    nparm = -1000;
    ReadNameList(lab.value, names, nparm);
  }
  // The derivative list is checked as soon as the number of parameters is known: here when labels
  // give it, and further down, once the start values are counted, when they do not.
  if (labels && !DerivativeListFits(s, nparm)) return false;
  Segment sta;
  DynamicTable<double> values(16, 0.0);
  int starts = 0;
  int status = -7;
  if (FindSegment("STA", sta) && sta.value > 0) ParseValueSpec(sta.value, values, starts, status);
  if (sta.value == 0 || status != 0 || starts == 0) {
    ReportError(208);
    return false;
  }
  // Without ;Labels the number of start values defines the number of parameters, and the names are
  // formed from B and a three-place number, as in "B  1" and "B 12".
  if (!labels) {
    nparm = starts;
    if (!DerivativeListFits(s, nparm)) return false;
  }
  if (nparm > kUserParameterLimit) {
    ReportError(215);
    return false;
  }
  // There must be at least as many moment equations as parameters: three functions cannot identify
  // four parameters. The functions have to be read before the labels for this count to be there.
  if (model == kModelGeneralizedMethodOfMoments && c.FunctionCount < nparm) {
    ReportErrorText(574, "GMM estimator unidentified: NPARM > # equations.");
    return false;
  }
  if (nparm != starts) {
    ReportError(242);
    return false;
  }
  c.ParameterCount = nparm;
  for (int i = 1; i <= nparm; ++i) {
    c.ParameterLabels[At(i)] =
        labels ? names[At(i)].upper() : EngineName(recio::FormatLine("('B',I3)", {i}));
    s.start[At(i)] = values[At(i)];
  }
  // A label may not name a data variable, a scalar (or N and PI) or a matrix. The fixed result
  // matrices B, VARB and SIGMA are no obstacle: a and b or sigma are the usual labels.
  for (int i = 1; i <= nparm; ++i) {
    const EngineName& name = c.ParameterLabels[At(i)];
    std::string_view kind;
    const int v = FindVariable(name);
    if (v > 1) kind = "variable";
    if (kind.empty() &&
        (FindScalar(name) > 0 || name == EngineName("N") || name == EngineName("PI")))
      kind = "scalar  ";
    if (kind.empty() && FindMatrix(name) > kFixedMatrixSlots - 1) kind = "matrix  ";
    if (!kind.empty()) {
      ReportErrorText(575, "Conflict: param. and " + std::string(kind) +
                               " have the same name: " + std::string(name.padded()));
      return false;
    }
  }
  // A derivative group whose namelist bears the name of a parameter label is tied to that
  // parameter. With no match the group's entry is left untouched. The groups were recorded by
  // ReadFunctionText, which must have run before.
  for (int g = 1; g <= s.derivative_group_count; ++g) {
    EngineName list_name;
    list_name = NamelistTable.name[At(s.derivative_group_list[At(g)])];
    for (int i = 1; i <= nparm; ++i)
      if (c.ParameterLabels[At(i)] == list_name) s.derivative_group_label[At(g)] = i;
  }
  return true;
}

// ;Fix, ;Fix=ALL or ;Fix=list of labels. Returns false after an error.
bool ReadFixedParameters(UserFunctionSetupRecord& s) {
  // K includes the scale and correlation parameters of ;SDV, which were appended before this call,
  // so ;Fix=ALL covers them too.
  const int K = U().ParameterCount;
  s.free_count = K;
  Segment fix;
  if (!FindSegment("FIX", fix)) return true;
  // A bare ;Fix fixes no parameter here and only records its mode; the free count stays K.
  if (fix.value == 0) {
    s.fix_mode = 2;
    return true;
  }
  const std::string_view text = fix.Value();
  if (text == "ALL") {
    s.fix_mode = 1;
    for (int i = 1; i <= K; ++i) s.fixed[At(i)] = 1;
    s.free_count = 0;
    return true;
  }
  int listed = 0;
  std::size_t from = 0;
  // The bound includes the text's size, so a list ending in a comma produces an empty last item,
  // which matches no label and ends in error 210.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    int label = 0;
    if (!item.empty() && item.size() <= 8)
      for (int i = 1; i <= K && label == 0; ++i)
        if (U().ParameterLabels[At(i)] == EngineName(item)) label = i;
    if (label == 0 || ++listed > kFixedParameterLimit) {
      ReportError(210);
      return false;
    }
    // A label named twice lowers the free count once: with K = 3, A,B,A goes from 3 to 2 to 1 and
    // stays there. The repeat still counts toward the limit on listed labels.
    if (s.fixed[At(label)] == 0) --s.free_count;
    s.fixed[At(label)] = 1;
    from = comma + 1;
  }
  // A list that happens to name all the parameters is recorded in the same mode as ;Fix=ALL;
  // otherwise the mode is that of a partial list.
  s.fix_mode = s.free_count == 0 ? 1 : 3;
  return true;
}

// ;Covariance= (WALD): a K x K matrix, NAME[list], or the packed or full values.
bool ReadGivenCovariance(UserFunctionSetupRecord& s) {
  Segment cov;
  if (!FindSegment("COVARIANCE", cov, true)) return true;
  const int K = U().ParameterCount;
  const std::string_view text = cov.Value();
  s.covariance.assign(static_cast<std::size_t>(K) * K, 0.0);
  const Mat1<double> covariance(s.covariance.base(), K, K);
  // Elements are addressed by rows using the matrix's own number of columns, which with NAME[list]
  // may be larger than K.
  auto element = [](int slot, int i, int j) {
    const int columns = MatrixTable.columns[At(slot)];
    return GetMatrixWorkElement(MatrixTable.start[At(slot)] + (i - 1) * columns + j - 1);
  };
  const std::size_t open = text.find('[');
  const std::string_view name_text = text.substr(0, open);
  const bool is_name = !name_text.empty() && name_text.size() <= 8 &&
                       ((name_text[0] >= 'A' && name_text[0] <= 'Z') || name_text[0] == '_');
  // A bracket makes the text a matrix reference whether or not the name is known, so that an
  // unknown one is reported as such. Without a bracket, an existing matrix is preferred to reading
  // the text as values.
  if (open != std::string_view::npos || (is_name && FindMatrix(EngineName(name_text)) > 0)) {
    const int slot = FindMatrix(EngineName(name_text));
    if (slot == 0) {
      ReportError(407);
      return false;
    }
    const int rows = MatrixTable.rows[At(slot)];
    const int columns = MatrixTable.columns[At(slot)];
    if (open == std::string_view::npos) {
      if (rows != K || columns != K) {
        ReportError(405);
        return false;
      }
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j) covariance(i, j) = element(slot, i, j);
    } else {
      const std::size_t close = text.find(']', open);
      if (close == std::string_view::npos) {
        ReportError(406);
        return false;
      }
      // The list picks the rows and columns of a larger matrix that belong to the parameters, in
      // their order. With K = 2 and VARB[2,4], covariance(1,2) becomes VARB(2,4) and
      // covariance(2,2) becomes VARB(4,4).
      std::vector<int> index;
      std::size_t from = open + 1;
      while (from < close) {
        const std::size_t comma = std::min(text.find(',', from), close);
        const std::string item(text.substr(from, comma - from));
        int i = 0;
        for (char ch : item) i = (ch >= '0' && ch <= '9' && i < 100000) ? 10 * i + (ch - '0') : -1;
        if (item.empty() || i < 1 || i > rows) {
          ReportError(405);
          return false;
        }
        index.push_back(i);
        from = comma + 1;
      }
      // There must be exactly one index for each parameter and the source must be square, because
      // the same list selects both its rows and its columns.
      if (rows != columns || rows < K || static_cast<int>(index.size()) != K) {
        ReportError(405);
        return false;
      }
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j)
          covariance(i, j) = element(slot, index[At(i) - 1], index[At(j) - 1]);
    }
  } else if (is_name && FindScalar(EngineName(name_text)) == 0 &&
             text.find(',') == std::string_view::npos) {
    // A lone word that is neither a matrix nor a scalar is reported as an unknown matrix. A
    // scalar's name goes on to the value reader below, where it can serve as the single value when
    // K is 1.
    ReportError(407);
    return false;
  } else {
    DynamicTable<double> values(16, 0.0);
    int count = 0;
    int status = -7;
    ParseValueSpec(cov.value, values, count, status);
    // For K = 3 the accepted counts are 6, the lower triangle by rows, and 9, the full matrix.
    if (status != 0 || (count != K * (K + 1) / 2 && count != K * K)) {
      ReportError(405);
      return false;
    }
    // Each value is written to both mirror positions. Three packed values with K = 2 fill (1,1),
    // then (2,1) with (1,2), then (2,2). In the full form the later row overwrites its mirror, so
    // the element below the diagonal is the one that stands.
    int p = 0;
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= (count == K * K ? K : i); ++j) {
        const double v = values[At(++p)];
        covariance(i, j) = v;
        covariance(j, i) = v;
      }
  }
  s.covariance_given = 1;
  return true;
}

// ---------------------------------------------------------------- FUNCTION

void RunFunctionEvaluation(const UserFunctionSetupRecord& s) {
  CompiledUserFunctionsRecord& c = U();
  const int K = c.ParameterCount;
  // Position 0 means no variable could be prepared for the results, and the command ends.
  const int keep = PrepareResultVariable(s.keep_name);
  if (keep == 0) return;
  UserCriterionSettingsRecord cs;
  cs.function_mode = 1;
  cs.keep_variable = keep;
  cs.derivative_list = s.derivative_list;
  cs.parameter_count = K;
  // ;Pds=: the function of each panel group (the groups were checked in the set-up).
  if (HasSegment("PDS")) cs.panel_periods = PanelSetup.period_word;
  // The parameters map onto themselves as if all were free, so ;Fix has no influence on FUNCTION.
  for (int i = 1; i <= K; ++i) {
    cs.start[At(i)] = s.start[At(i)];
    cs.free_parameter[At(i)] = i;
  }
  // The output record takes views of g and H, so both need storage. H gets room for K elements,
  // not K x K, which ties this call to function mode, where the total and the saved columns are
  // what is wanted.
  std::vector<double> g(static_cast<std::size_t>(K) + 2, 0.0);
  std::vector<double> H(static_cast<std::size_t>(K) + 2, 0.0);
  CriterionErrorCount = 0;
  UserCriterionResultsRecord results;
  UserCriterionRun run{cs, results};
  CriterionOutput out{.g = Vec1<double>(g.data(), K), .H = Vec1<double>(H.data(), K)};
  // The function is evaluated once, at the start values; no iterations follow.
  EvaluateModelCriterion(kUserFunctionCriterionCode, {}, Vec1<const double>(s.start.base(), K), out,
                         run);
  const double F = out.F;
  const int err = out.err;
  // Given before the test on err, so that the warning also appears when the evaluation failed.
  WarnBoundedData();
  if (err != 0) return;
  WriteOutputLine("");
  WriteOutputLine("==== [Evaluation of User Specified Function] ====");
  WriteOutputFormat("('Function values were saved in variable  ',A8)",
                    {std::string(s.keep_name.padded())});
  WriteOutputFormat("('Total function value = ',F12.6,' was saved in scalar LOGL')", {F});
  if (s.derivative_list == 0) return;
  const int list = s.derivative_list;
  WriteOutputFormat("('Derivatives were saved in variable list ',A8)",
                    {std::string(NamelistTable.name[At(list)].padded())});
  WriteOutputLine("     Parameter  Derivative");
  for (int k = 1; k <= K; ++k) {
    EngineName member;
    GetVariableName(NamelistTable.member[At(list)][At(k)], member);
    WriteOutputFormat("(I4,1X,A8,4X,A8)", {k, std::string(c.ParameterLabels[At(k)].padded()),
                                           std::string(member.padded())});
  }
}

// The set-up of every user-function command (the parts before the command's own computation).
// Returns false when the command ends here (reported, or nothing to do).
bool SetUpCommand(UserFunctionSetupRecord& s, const VerbIdentity& verb, const std::string& saved,
                  RandomParameterMapRecord& map) {
  // WALD's range appends its texts here and not to CommandBuffer, so the buffer can still be
  // searched for sub-commands while the set-up runs.
  std::string source = saved;  // the command, then any function texts built from it
  CompiledUserFunctionsRecord& c = U();
  const int kind = verb.kind;
  // The linear program needs no function text, so it is dealt with before the checks that demand
  // ;Fcn=. The command ends here either way, with the solver having done the work or with a
  // message that the form is not available.
  if ((kind == 0 || verb.name == "NLSQ") && OptimizerSettings.method == kLinearProgramMethod) {
    // MINIMIZE, MAXIMIZE and NLSQ solve a linear program of named matrices instead (NLSQ
    // minimises).
    if ((verb.name == "MINIMIZE" || verb.name == "MAXIMIZE" || verb.name == "NLSQ") &&
        FamilyHandovers.linear_model.solve_linear_program != nullptr)
      FamilyHandovers.linear_model.solve_linear_program();
    else
      NotAvailable(std::string(verb.name) + ";Alg=SI");
    return false;
  }
  if (verb.random_parameters) {
    if (!CheckRandomParameterOptions(s.random_parameters) || !ReadRandomParameterSetup(map))
      return false;
    // The function is compiled under the labels as listed; the criterion maps the full
    // parameter vector onto them.
    if (!ReadFunctionText(s, verb, c.Simulation)) return false;
    const RandomParameterMapRecord& m = map;
    // The compiler needs the labels in place, so they are copied from the map before it is called.
    // This path returns without the steps below, as the labels and start values came from
    // ReadRandomParameterSetup.
    c.ParameterCount = m.listed;
    for (int k = 1; k <= m.listed; ++k) {
      c.ParameterLabels[At(k)] = m.listed_label[At(k)];
      s.start[At(k)] = m.listed_start[At(k)];
    }
    c.NoDataSwitch = 1;
    return CompileUserFunctions(source, 1) == 0;
  }
  // The targets come first because ReadLabelsAndStartValues later compares the ;Derivatives list
  // with the number of parameters and with the ;Keep name.
  if (s.function_only == 1 && !ReadFunctionTargets(s)) return false;
  if (verb.name == "NLSQ" && ModelVariableList.lhs_count == 0 &&
      ModelVariableList.instrument_count == 0) {
    ReportErrorText(451, "NLSQ must include ;INST if it does not include ;LHS");
    return false;
  }
  Segment fcn;
  // All three parts are needed: the key word, its "=" and at least one character of text.
  const bool has_fcn = FindSegment("FCN", fcn) && fcn.value > 0 && fcn.end > fcn.value;
  if (kind == 0 && !has_fcn) {
    ReportErrorText(571, "MINIMIZE/MAXIMIZE needs function definition with ;FCN=...");
    return false;
  }
  // This has to precede ReadFunctionText, which recognizes NTG( only when a mode is set, and
  // AppendRandomTermParameters, which works from the terms recorded here.
  if (kind == 0 && !ReadIntegrationSetup()) return false;
  // NLSQ with instruments reads ;Pds=n as the GMM estimator's lag order (as ;Lags=n): 0 for the
  // White weighting, n for Newey-West, as the command dialog writes them.
  if (kind == 0 && HasSegment("PDS") && !(verb.name == "NLSQ" && HasSegment("INS"))) {
    if (verb.name != "MINIMIZE" && verb.name != "MAXIMIZE" && verb.name != "FUNCTION") {
      NotAvailable(std::string(verb.name) + ";Pds");
      return false;
    }
    int groups = 0, group_size = 0, err = 0;
    CheckPanelGroupSizes(groups, group_size, err);
    if (err != 0) return false;
  }
  // Kind 1 is plotting and solving, for which nothing is done while output is suppressed. The
  // command ends without a message.
  if (OutputSwitches.OutputSuppressed == 1 && kind == 1) return false;
  int ignored = 0;
  SetScalarByName(EngineName("OPT_EXIT"), 5.0, ignored);
  if (ModelVariableList.lhs_count > 0) {
    EngineName lhs;
    GetVariableName(ModelVariableList.Entry(1), lhs);
    s.lhs_name = lhs.str();
  } else if (kind == 4) {
    // NLSURE and GMME may have no dependent variable; their functions are then reported against
    // zero.
    s.lhs_name = "Zero";
  }
  // Functions of a range (SOLVE, FINTEGRATE) are evaluated once when they name no data.
  c.NoDataSwitch =
      (kind == 0 && ModelVariableList.lhs_count == 0) || kind == 1 || kind == 3 ? 1 : 0;
  if (kind == 2 || kind == 4) {
    if (!ReadNumberedFunctions(source, kind)) return false;
    // With dependent variables there must be one equation for each, counted after the functions
    // have been read.
    if (kind == 4 && ModelVariableList.lhs_count > 0 &&
        ModelVariableList.lhs_count != c.FunctionCount) {
      ReportError(426);
      return false;
    }
  } else {
    if (!has_fcn) {
      ReportErrorText(571, "MINIMIZE/MAXIMIZE needs function definition with ;FCN=...");
      return false;
    }
    if (!ReadFunctionText(s, verb, c.Simulation)) return false;
  }
  if (!ReadLabelsAndStartValues(s, s.model)) return false;
  // The appended parameters follow the labelled ones, whose number and start values must therefore
  // be final, and they must exist before ;Fix is read so that they can be fixed by name.
  if (kind == 0 && !AppendRandomTermParameters(s, SimulatedVariable)) return false;
  if (!ReadFixedParameters(s)) return false;
  if (kind == 2 && !ReadGivenCovariance(s)) return false;
  // The range commands compile one function here, while the others pass the full count of pieces
  // or numbered functions.
  const int count = (kind == 1 || kind == 3) ? 1 : c.FunctionCount;
  return CompileUserFunctions(source, count) == 0;
}

}  // namespace

// The bounds are found in CommandBuffer but applied to saved, so both must hold the same text when
// this is called. The function is marked as depending on the data, and it has no subfunctions.
bool CompilePartialsFunction(const std::string& saved) {
  CompiledUserFunctionsRecord& c = U();
  Segment fcn;
  if (!FindSegment("FUN", fcn) || fcn.value == 0 || fcn.end <= fcn.value) {
    ReportErrorText(571, "PARTIALS;Function=... needs the function after the =.");
    return false;
  }
  c.TextFirst[At(1)] = fcn.value;
  c.TextLast[At(1)] = fcn.end - 1;
  c.ResultFunction = 1;
  c.FunctionCount = 1;
  c.NoDataSwitch = 0;
  return CompileUserFunctions(saved, 1) == 0;
}

// ParameterCount must already be set, as it gives the size the matrix has to have. Without
// ;Covariance= the result is still true, and the caller's table is replaced by that of a fresh
// set-up record.
bool ReadUserFunctionCovariance(DynamicTable<double>& covariance) {
  UserFunctionSetupRecord s;
  if (!ReadGivenCovariance(s)) return false;
  covariance = std::move(s.covariance);
  return true;
}

// True means the key word was found, not that it has a value: for a bare key word value_position
// is 0 and value is empty.
bool FindUserFunctionSubcommand(std::string_view key, int& value_position, std::string& value) {
  Segment seg;
  if (!FindSegment(key, seg)) return false;
  value_position = seg.value;
  value = std::string(seg.Value());
  return true;
}

// Gives the whole segment, key word and "=" included but without its closing mark.
bool FindUserFunctionSubcommandText(std::string_view key, std::string& text) {
  Segment seg;
  if (!FindSegment(key, seg)) return false;
  text = std::string(CommandBuffer.View(seg.start, seg.end - 1));
  return true;
}

int ReadGmmLagOrder(std::string_view value) {
  // Up to three digits are read. Once a bad character or a fourth digit has made the value
  // negative it stays so, and the final maximum turns it into 0: 12 gives 12, while 1000 and 4X
  // give 0.
  int lags = 0;
  for (char ch : value)
    lags = ch >= '0' && ch <= '9' && lags >= 0 && lags < 100 ? 10 * lags + (ch - '0') : -1;
  return std::max(lags, 0);
}

void RunUserFunctionCommand(ModelCommandRecord& command) {
  // What the set-up reads from the command, for the command's own computation.
  UserFunctionSetupRecord s;
  // Every exit leaves no parameters and the command text as it came.
  struct ExitGuard {
    // Runs on the early returns as well, so later code cannot mistake this command's parameters
    // for its own.
    ~ExitGuard() { CompiledUserFunctions.ParameterCount = 0; }
  } exit_guard;
  const RestoreOnExit command_text(CommandBuffer);
  s.model = CurrentModelCode;
  const UserFunctionOptionsRecord keys = command.family_options.Read<UserFunctionOptionsRecord>();
  s.function_only = keys.function_only == 1 ? 1 : 0;
  s.no_standard_errors = keys.no_standard_errors == 1 ? 1 : 0;
  s.random_parameters = command.random_parameters;
  const VerbIdentity verb = IdentifyVerb(s.model, keys, s.random_parameters);
  const bool plot_or_solve = s.model == kModelFplot || s.model == kModelSolve;
  // These forms estimate no model, so during an imputation run there is nothing from them to
  // combine, and they are passed over without a message.
  if (IsImputationRunOn() &&
      (s.function_only == 1 || plot_or_solve || s.model == kModelFunctionIntegration ||
       (verb.kind == 0 && OptimizerSettings.method == kLinearProgramMethod)))
    return;
  // An active imputation run silences the command; otherwise the present setting is kept. The
  // previous value returns at every exit.
  const RestoreOnExit suppressed(OutputSwitches.OutputSuppressed,
                                 IsImputationRunActive() ? 1 : OutputSwitches.OutputSuppressed);
  const int dollar = CommandBuffer.EndPosition();
  // The copy includes the closing "$", which FindSegment needs to find its way once the text is
  // put back into the buffer.
  const std::string saved(CommandBuffer.View(1, dollar > 0 ? dollar : kCommandBufferLength));
  if (s.model == kModelSolve) {
    // SOLVE continues under FPLOT's code for the routines that read CurrentModelCode. What
    // distinguishes it from here on is s.solve, together with s.model, which keeps the original
    // code.
    s.solve = 1;
    CurrentModelCode = kModelFplot;
  }
  ClearCompiledUserFunctions();
  CompiledUserFunctions.CommandKind = verb.kind;
  // These two commands read their own sub-commands from saved and leave before the common set-up.
  if (verb.kind == 5) {
    RunPartialEffectsCommand(saved, command.plot_texts, keys);
    return;
  }
  if (verb.kind == 6) {
    RunDecomposeCommand(saved);
    return;
  }
  // The user-function estimators fix their parameters through ;Fix= and label[value]; the
  // restriction lists of the other estimators are refused rather than passed over.
  const bool estimates =
      (verb.kind == 0 && s.function_only == 0) || verb.name == "GMME" || verb.name == "NLSURE";
  for (const auto& [key, name] : {std::pair{"RST", "Rst"}, {"CML", "Cml"}})
    if (estimates && HasSegment(key)) {
      NotAvailable(std::string(verb.name) + ";" + name);
      return;
    }
  // RPMIN, RPMAX, RPNLSQ: the parameter map the set-up reads and the estimator uses.
  RandomParameterMapRecord map;
  // The set-up has already reported any error, or has completed the command itself, so there is
  // nothing more to say on false.
  if (!SetUpCommand(s, verb, saved, map)) return;
  // The readers in the set-up work on the shared buffer, so the text is put back before the
  // command's own computation looks up further sub-commands in it.
  CommandBuffer.Assign(saved);
  if (s.function_only == 1) {
    RunFunctionEvaluation(s);
    return;
  }
  if (verb.random_parameters) {
    EstimateRandomParameterFunction(map, s.random_parameters);
    return;
  }
  if (verb.kind == 0) {
    EstimateUserFunctionModel(s, verb.name == "NLSQ");
    return;
  }
  if (verb.name == "WALD") {
    ComputeWaldFunctions(s);
    return;
  }
  // Tested by the flag, since SOLVE and the plots share kind 1 and would otherwise both reach the
  // plotting call at the end.
  if (s.solve == 1) {
    RunSolveCommand(s, command.plot_texts);
    return;
  }
  if (verb.name == "FINTEGRATE") {
    RunFunctionIntegration(s);
    return;
  }
  if (verb.name == "GMME") {
    EstimateMomentModel(s);
    return;
  }
  if (verb.name == "NLSURE") {
    EstimateNonlinearSystem(s);
    return;
  }
  // What is left is kind 1 without the solve flag: FPLOT, or CPLOT when the contour switch was on.
  RunFunctionPlot(s, verb.name == "CPLOT", command.plot_texts);
}

}  // namespace tbk
