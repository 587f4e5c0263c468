// EXECUTE's set-up (see execute_command.h). The options are read one at a time, each from its
// position to the next ";" or "$", and recognised by their leading letters in a fixed order
// (the first match wins). ;Sample and the tag subsamples make several options meaningless;
// those are passed over without a word. The final settings then fix the number of runs.
//   options -> option {";" option} "$"
//   option  -> N=n | Sam...[=list] | See...=v | Rep... | Start=matrix | :name=list
//            | While cond | Until cond | T(j)=v | Ignore | Debu... | Nlo... | Panel
//            | Pds=item | Group=item | Clus... | Query[=scalar] | Up... | Nl... | Silent
//            | Proc=name[(arguments)] | Boot...[=name] | Jack...[=name] | Draw...=K
//            | Hist... | Label...=list | Bias... | scalar=F[,L[,D]] | scalar=F(D)L
#include "fsrc/transform/execute_command.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/conditions.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/procedure_labels.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kExecuteTextError = 851;  // the texts of EXECUTE's own messages
constexpr int kScalarQueryError = 71;
constexpr int kNoProcedureError = 76;
constexpr int kSpecificationError = 79;
constexpr int kCountError = 80;
constexpr int kExitCriterionError = 87;
constexpr int kReservedScalarError = 118;
constexpr int kLoopEmptyError = 266;
constexpr int kLoopStepError = 267;
constexpr int kLoopLengthError = 268;
constexpr int kLoopScalarRoomError = 269;
constexpr int kProcedureNameError = 423;
constexpr int kPanelItemError = 452;
constexpr int kFirstTryError = 656;
constexpr int kDrawsError = 657;
constexpr int kListNameError = 820;

constexpr int kConditionSlot = 1;
constexpr int kLoopLimit = 32767;          // runs of a scalar loop, and of ;While and ;Until
constexpr int kDrawLimit = 100000;         // ;Draws=K
constexpr int kDefaultDrawLimit = 15000;   // draws taken from the sample size
constexpr int kDefaultBootstrapRuns = 51;  // 50 replications and the final pass
constexpr int kLastReservedScalar = 14;    // result scalars 1..14 are the model's (RHO excepted)
constexpr int kRhoScalar = 5;
constexpr int kListNameLength = 7;  // :name=list

constexpr int kDefaultImputations = 5;
constexpr std::string_view kImputeFirstText =
    "EXEC;Impute... must be preceded by IMPUTE command(s).";
constexpr std::string_view kImputationCountText = "Multiple imputation requires M > 1.";
constexpr std::string_view kSeedText = "Invalid value given for seed in EXEC command";
constexpr std::string_view kSampleLimitText = "Maximum repetitions for EXEC;Sample is 100,000.";
constexpr std::string_view kSampleRangeText = "Invalid setup in EXEC;Sample=i1,i2$";
constexpr std::string_view kSampleNeverText = "Variable in EXEC;Sample=variable is never = to 1.";
constexpr std::string_view kSampleSetupText = "Cannot understand setup in EXECUTE;Sample=...";
constexpr std::string_view kPanelMissingText = "EXEC;Panel needs the panel set up by SETPANEL.";
constexpr std::string_view kClusterMissingText = "EXEC;Cluster needs the panel set up by SETPANEL.";
constexpr std::string_view kPdsItemText = "PDS=Number or variable. Could not identify item.";
constexpr std::string_view kClusterPanelText =
    "Cmnd has both ;Cluster and ;Panel (Pds). Can only use one.";
constexpr std::string_view kFirstTryText =
    "EXEC;WHILE or UNTIL... Condition fails on the first try.";
constexpr std::string_view kDrawsText = "Invalid value (K > 0 to 100000) given for ;DRAWS=N";
constexpr std::string_view kListNameText = "EXEC;:name=list..., name > 7 chars or no = sign found.";
constexpr std::string_view kListInvalidNameText =
    "EXEC;:name=list. The name cannot be used for the list.";
constexpr std::string_view kListUnknownText =
    "EXEC;:name=list. An unknown name appears in the list.";
constexpr std::string_view kListRoomText = "You have already defined 25 namelists. No room left.";

// What the options said, as far as the final settings need it.
struct ExecuteOptions {
  bool subsamples = false;  // EXEC;FOR[[tagset]=list]: many options are passed over
  bool sample = false;      // ;Sample stands somewhere in the command
  bool prepare_only = false;
  bool silent = false;
  bool procedure = false;  // ;Proc= chose a procedure
  bool cluster = false;
  bool panel_or_pds = false;
  bool condition = false;    // ;While or ;Until
  bool count_given = false;  // N=n
  bool imputation = false;   // EXEC;Impute: the imputation passes
};

// One option: CommandBuffer(first..last), ended at `end` by ";" or "$".
struct Option {
  int first = 0;
  int last = 0;
  int end = 0;
  std::string text;  // first..last
  int equals = 0;    // position of the last "=" inside the option, 0 when none

  bool StartsWith(std::string_view s) const { return text.starts_with(s); }
  // The text after the "=" (empty when none).
  std::string Value() const {
    return equals == 0 ? std::string() : text.substr(static_cast<std::size_t>(equals - first + 1));
  }
};

Option ReadOption(int pos) {
  Option o;
  o.first = pos;
  int p = pos;
  while (p <= kCommandBufferLength && CommandBuffer[p] != ';' && CommandBuffer[p] != '$') ++p;
  o.end = std::min(p, kCommandBufferLength);
  o.last = p - 1;
  o.text = std::string(CommandBuffer.View(o.first, o.last));
  for (int q = o.last; q >= o.first; --q)
    if (CommandBuffer[q] == '=') {
      o.equals = q;
      break;
    }
  return o;
}

// The value at pos as an integer; false when unreadable.
bool ReadInteger(int pos, int& value) {
  double v = 0.0;
  int err = 1;
  ParseNumericValue(pos, v, value, 1, err);
  return err == 0;
}

bool ReadValue(int pos, double& value) {
  int ivalue = 0;
  int err = 1;
  ParseNumericValue(pos, value, ivalue, 0, err);
  return err == 0;
}

// Runs a CREATE command of the engine's own, the command text kept around it.
void RunInternalCreate(const std::string& text) {
  const RestoreOnExit command(CommandBuffer);
  std::string squeezed;
  for (char c : text)
    if (c != ' ') squeezed += c;
  CommandBuffer.Assign(squeezed);
  RunCreateCommand();
}

void RunInternalSample(std::string_view text) {
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(text);
  RunSampleCommand();
}

// ---------------------------------------------------------------- ;Sample

// The rows of the current sample (in the order of the observation loop) for which keep(row)
// holds, at most the list limit; false after error 851.
template <typename Keep>
bool CollectSampleRows(Keep&& keep) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  std::vector<int> rows;
  bool too_many = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!keep()) return true;
    if (static_cast<int>(rows.size()) == kProcedureSampleListLimit) {
      too_many = true;
      return false;
    }
    rows.push_back(DataAreaShape.CurrentRow);
    return true;
  });
  if (too_many) {
    ReportErrorText(kExecuteTextError, kSampleLimitText);
    return false;
  }
  run.sample_list.assign(rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) run.sample_list[i + 1] = rows[i];
  return true;
}

// ;Sample, ;Sample=Cur..., ;Sample=All..., ;Sample=i1,i2 or ;Sample=variable.
bool ReadSampleList(const Option& o) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  const std::string value = o.Value();
  bool ok = true;
  if (o.equals == 0 || value.starts_with("CUR")) {
    ok = CollectSampleRows([] { return true; });
  } else if (value.starts_with("ALL")) {
    RunInternalSample("A$");
    ok = CollectSampleRows([] { return true; });
  } else if (const int v = value.size() <= 8 ? FindVariable(EngineName(value)) : 0; v > 1) {
    ok = CollectSampleRows([v] {
      return static_cast<int>(CurrentObservation[static_cast<std::size_t>(v)] + 0.1) == 1;
    });
    if (ok && run.sample_list.size() == 0) {
      ReportErrorText(kExecuteTextError, kSampleNeverText);
      ok = false;
    }
  } else {
    DynamicTable<double> values(3);
    int count = 0;
    int status = -7;
    ParseValueSpec(o.equals + 1, values, count, status);
    if (status != 0 || count != 2) {
      ReportErrorText(kExecuteTextError, kSampleSetupText);
      return false;
    }
    const int i1 = static_cast<int>(values[1] + 0.1);
    const int i2 = static_cast<int>(values[2] + 0.1);
    // The rows must hold data: the last is the last row filled.
    if (i1 < 1 || i1 > i2 || i2 > DataAreaShape.DataRowMark - 1) {
      ReportErrorText(kExecuteTextError, kSampleRangeText);
      return false;
    }
    if (i2 - i1 + 1 > kProcedureSampleListLimit) {
      ReportErrorText(kExecuteTextError, kSampleLimitText);
      return false;
    }
    run.sample_list.assign(static_cast<std::size_t>(i2 - i1 + 1), 0);
    for (int r = i1; r <= i2; ++r) run.sample_list[At(r - i1 + 1)] = r;
  }
  if (!ok) return false;
  run.remaining_repetitions = static_cast<int>(run.sample_list.size());
  run.sample_list_position = 1;
  return true;
}

// ---------------------------------------------------------------- single options

// :name=list: the variables of the list become the procedure's namelist (the 25th); one run
// for each.
bool ReadProcedureNamelist(const Option& o) {
  int eq = 0;
  for (int k = 2; k <= std::min(static_cast<int>(o.text.size()), kListNameLength + 2); ++k)
    if (o.text[static_cast<std::size_t>(k - 1)] == '=') {
      eq = k;
      break;
    }
  if (eq < 3) {
    ReportErrorText(kListNameError, kListNameText);
    return false;
  }
  const EngineName name(o.text.substr(1, static_cast<std::size_t>(eq - 2)));
  int conflict = 0;
  int err = 0;
  CheckNameValidity(name, kVariableKind, conflict, err);
  if (err == 0) CheckNameValidity(name, kNamelistKind, conflict, err);
  if (err != 0) {
    ReportErrorText(kListNameError, kListInvalidNameText);
    return false;
  }
  if (NamelistTable.count >= kNamelistSlots) {
    ReportErrorText(kListNameError, kListRoomText);
    return false;
  }
  DynamicTable<int> list(kVariableNameSlots);
  int count = 0;
  err = kListModeQuiet;
  const int from = o.first + eq;
  ParseVariableList(from, o.end - from, VariableNameTable.base(), DataAreaShape.VariableCount + 1,
                    count, list, err);
  if (err != 0 || count < 1 || count > kNamelistMembers) {
    ReportErrorText(kListNameError, kListUnknownText);
    return false;
  }
  const auto slot = At(kNamelistSlots);
  NamelistTable.name[slot] = name;
  NamelistTable.size[slot] = count;
  for (int i = 1; i <= count; ++i) NamelistTable.member[slot][At(i)] = list[At(i)];
  ProcedureRunState.remaining_repetitions = count;
  ProcedureRunState.loop_index_scalar = 0;
  return true;
}

// While condition / Until condition: compiled and tried once.
bool ReadRunCondition(const Option& o, bool until) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  run.repetition_mode = until ? kRepeatUntil : kRepeatWhile;
  run.condition_text = std::string(CommandBuffer.View(o.first + 5, o.end));
  int status = 0;
  CompileCondition(kConditionSlot, o.first + 5, o.last, status);
  if (status != 0) return false;
  int holds = 0;
  EvaluateCondition(kConditionSlot, holds);
  if ((holds == 1) == until) {
    ReportErrorText(kFirstTryError, kFirstTryText);
    return false;
  }
  return true;
}

// T(j)=value: exit criterion j, met when its current value falls below the threshold.
bool ReadExitCriterion(const Option& o) {
  const char c = o.text.size() > 2 ? o.text[2] : ' ';
  const int j = c - '0';
  double value = 0.0;
  const bool shaped = o.text.size() > 5 && o.text[3] == ')' && o.text[4] == '=';
  if (j < 1 || j > kExitCriteria || !shaped || !ReadValue(o.first + 5, value) || value <= 0.0) {
    ReportError(kExitCriterionError);
    return false;
  }
  ProcedureRunState.exit_switch[At(j)] = 1;
  ProcedureRunState.threshold[At(j)] = value;
  return true;
}

// Panel (and Cluster): replications draw whole groups of the panel set up by SETPANEL.
bool ReadPanel(std::string_view missing_text = kPanelMissingText) {
  const PanelDefinitionRecord& panel = PanelDefinition;
  if (panel.defined != 1 || panel.group_name.blank() || panel.size_name.blank()) {
    ReportErrorText(kExecuteTextError, missing_text);
    return false;
  }
  BootstrapAccumulator.group_flag = 1;
  RunInternalCreate(recio::FormatLine("(A8,'=GROUPSIZE(',A8,')$')",
                                      {panel.size_name.padded(), panel.group_name.padded()}));
  BootstrapAccumulator.periods = -FindVariable(panel.size_name);
  return true;
}

// Pds=item or Group=item: a fixed group size n, or the variable that identifies the groups.
bool ReadGroupItem(const Option& o) {
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  const std::string item = o.Value();
  const int v = item.size() <= 8 && !item.empty() ? FindVariable(EngineName(item)) : 0;
  int n = 0;
  if (v > 1) {
    RunInternalCreate(recio::FormatLine("(A8,'=GROUPNMBR(',A8,')$')",
                                        {std::string_view("_boot_it"), EngineName(item).padded()}));
    boot.periods = -v;
  } else if (o.equals != 0 && ReadInteger(o.equals + 1, n) && n >= 1) {
    boot.periods = n;
    boot.groups = DataAreaShape.SampleCount / n;
  } else {
    ReportErrorText(kPanelItemError, kPdsItemText);
    return false;
  }
  boot.group_flag = 1;
  return true;
}

// Query or Query=scalar: the user is asked after each run (for the scalar's next value).
bool ReadQuery(const Option& o) {
  ProcedureRunState.repetition_mode = kRepeatAsk;
  if (o.text.size() < 6 || o.text[5] != '=') return true;
  const int slot = FindScalar(EngineName(o.text.substr(6)));
  if (slot == 0) {
    ReportError(kScalarQueryError);
    return false;
  }
  if (slot <= kLastReservedScalar) {
    ReportError(kReservedScalarError);
    return false;
  }
  ProcedureRunState.repetition_mode = slot;
  return true;
}

// Boot...[=name], Jack...[=name]: the estimation framework replicates the procedure's model.
bool ReadReplication(const Option& o, bool jackknife) {
  if (CommandDispatchTable.run_bootstrap_or_jackknife == nullptr) {
    ReportFormNotAvailable(jackknife ? "EXECUTE;Jackknife" : "EXECUTE;Bootstrap");
    return false;
  }
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  boot.replication_index = 1;  // marks the replication until the final settings
  if (jackknife) boot.jackknife = 1;
  const std::string name = o.Value();
  boot.result_name = EngineName(name.empty() ? std::string_view("B") : std::string_view(name));
  if (boot.draw_size == 0) boot.draw_size = std::min(DataAreaShape.SampleCount, kDefaultDrawLimit);
  return true;
}

bool ReadDraws(const Option& o) {
  int k = 0;
  if (o.equals == 0 || !ReadInteger(o.equals + 1, k) || k < 1 || k > kDrawLimit) {
    ReportErrorText(kDrawsError, kDrawsText);
    return false;
  }
  BootstrapAccumulator.draw_size = k;
  return true;
}

void ReadLabels(const Option& o) {
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  if (o.equals == 0) return;
  DynamicTable<EngineName> names;
  int count = -kBootstrapLabels;
  ReadNameList(o.equals + 1, names, count);
  boot.label_count = count;
  for (int i = 1; i <= count; ++i) boot.labels[At(i)] = names[At(i)];
}

void ReadStartValues(const Option& o) {
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  const std::string name = o.Value();
  if (name.empty() || name.size() > 8 || FindMatrix(EngineName(name)) == 0) return;
  int rows = 0;
  int columns = 0;
  int limit = kBootstrapStartValues;
  MoveNamedMatrix(EngineName(name), 0,
                  std::span<double>(boot.start_values.begin(), boot.start_values.end()), rows,
                  columns, limit);
  if (limit == 0) boot.start_count = rows * columns;
}

bool ReadSeed(const Option& o) {
  double seed = 0.0;
  if (o.equals == 0 || !ReadValue(o.equals + 1, seed) || seed < 0.0) {
    ReportErrorText(kExecuteTextError, kSeedText);
    return false;
  }
  SetRandomSeed(seed);
  return true;
}

// Impute or Imputation=list: the labels of the models whose estimates are combined.
bool ReadImputationLabels(const Option& o) {
  if (o.equals == 0) return true;
  DynamicTable<EngineName> names;
  int count = -kImputationLabels;
  ReadNameList(o.equals + 1, names, count);
  for (int i = 1; i <= std::min(count, kImputationLabels); ++i)
    ImputationRunState.labels[At(i)] = names[At(i)];
  return true;
}

// ---------------------------------------------------------------- ;Proc=

// Proc=name or Proc=name(arguments): the stored procedure to run.
bool ReadProcedureChoice(const Option& o, ExecuteOptions& opts) {
  if (ProcedureLibrary.count == 0) {
    ReportError(kProcedureNameError);
    return false;
  }
  std::string text = o.text.substr(5);
  const std::size_t open = text.find('(');
  const std::string name = text.substr(0, std::min(open, text.size()));
  if (name.size() > 8) return false;  // an over-long name runs nothing, without a message
  if (!text.empty() && text.back() == ')') text.back() = '}';
  const int slot = ProcedureLibrary.Find(EngineName(name));
  const bool has_open = open != std::string::npos;
  const bool has_close = !text.empty() && text.back() == '}';
  if (slot == 0 || has_open != has_close || name.find(')') != std::string::npos) {
    ReportError(kProcedureNameError);
    return false;
  }
  const ProcedureLibraryEntry& entry = ProcedureLibrary.procedure[At(slot)];
  if (has_open != (entry.parameter_count > 0)) {
    ReportError(kProcedureNameError);
    return false;
  }
  if (has_open) {
    int status = 0;
    SubstituteProcedureArguments(slot, std::string_view(text).substr(open + 1), status);
    if (status != 0) return false;
  } else {
    ProcedureBufferRecord& pb = ProcedureBuffer;
    pb.text.assign(kProcedureTextLength, ' ');
    pb.text.replace(0, entry.text.size(), entry.text);
    pb.start = entry.start;
    pb.end = entry.end;
    pb.line_number = entry.line_number;
    pb.next_slot = entry.slots;
  }
  opts.procedure = true;
  return true;
}

// ---------------------------------------------------------------- scalar loops

// scalar=F, scalar=F,L[,D] or scalar=F(D)L: the scalar takes F and is stepped by D after each
// run, one run for each value up to L.
bool ReadScalarLoop(const Option& o) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  const EngineName name(o.text.substr(0, static_cast<std::size_t>(o.equals - o.first)));
  DynamicTable<double> values(4);
  int count = 0;
  int status = 0;
  ParseValueSpec(o.equals + 1, values, count, status);
  if (status != 0) return false;
  if (count < 1 || count > 3) {
    ReportError(kSpecificationError);
    return false;
  }
  const std::string value = o.Value();
  const std::size_t paren = value.find('(');
  if (count == 3 && paren != std::string::npos && value.find(')', paren) != std::string::npos)
    std::swap(values[2], values[3]);
  const double f = values[1];
  run.loop_step = 1.0;
  if (count == 1) {
    run.remaining_repetitions = 1;
  } else {
    const double l = values[2];
    const double d = count == 3 ? values[3] : 1.0;
    if ((d > 0.0 && f >= l) || (d < 0.0 && f <= l) || std::fabs(d) < 1e-5) {
      ReportError(kLoopStepError);
      return false;
    }
    const double r = std::fabs(l - f) / std::fabs(d) + 1.0;
    if (r >= kLoopLimit) {
      ReportError(kLoopLengthError);
      return false;
    }
    run.remaining_repetitions = static_cast<int>(r + 0.5);
    if (run.remaining_repetitions == 0) {
      ReportError(kLoopEmptyError);
      return false;
    }
    run.loop_step = d;
  }
  int slot = FindScalar(name);
  if (slot != 0 && slot <= kLastReservedScalar && slot != kRhoScalar) {
    ReportError(kReservedScalarError);
    return false;
  }
  if (slot == 0) {
    int conflict = 0;
    int err = 0;
    CheckNameValidity(name, kScalarKind, conflict, err);
    if (err != 0) return false;
    SetScalarByName(name, f, err);
    if (err != 0) {
      ReportError(kLoopScalarRoomError);
      return false;
    }
    slot = FindScalar(name);
  }
  ScalarTable.value[At(slot)] = f;
  run.loop_index_scalar = slot;
  run.current_value.fill(0.0);
  return true;
}

// ---------------------------------------------------------------- the option table

// Reads one option; false when the command fails.
bool ReadOneOption(const Option& o, ExecuteOptions& opts) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  const bool sub = opts.subsamples;
  const bool sample_or_sub = opts.sample || opts.subsamples;
  if (o.StartsWith("N=")) {
    if (sample_or_sub) return true;
    int n = 0;
    if (!ReadInteger(o.first + 2, n) || n < 1) {
      ReportError(kCountError);
      return false;
    }
    run.remaining_repetitions = n;
    run.loop_index_scalar = 0;
    opts.count_given = true;
    return true;
  }
  if (o.StartsWith("SAM")) return sub || ReadSampleList(o);
  if (o.StartsWith("SEE")) return ReadSeed(o);
  // The report flag stays set only when Rep... is the last option after N=, Sam... and See...
  ImputationRunState.progress_switch = 0;
  if (o.StartsWith("REP")) {
    if (!sub) ImputationRunState.progress_switch = 1;
    return true;
  }
  if (o.StartsWith("START=")) {
    ReadStartValues(o);
    return true;
  }
  if (o.StartsWith(":")) return sample_or_sub || ReadProcedureNamelist(o);
  if (o.StartsWith("WHILE") || o.StartsWith("UNTIL")) {
    if (sample_or_sub) return true;
    opts.condition = true;
    return ReadRunCondition(o, o.StartsWith("UNTIL"));
  }
  if (o.StartsWith("T(")) return sample_or_sub || ReadExitCriterion(o);
  if (o.StartsWith("IGNORE")) {
    run.go_on = 1;
    return true;
  }
  if (o.StartsWith("DEBU")) {
    if (!sub) OutputSwitches.DebugMode = 1;
    return true;
  }
  if (o.StartsWith("NLO")) return true;
  if (o.StartsWith("PANEL")) {
    if (sub) return true;
    opts.panel_or_pds = true;
    return ReadPanel();
  }
  if (o.StartsWith("PDS=") || o.StartsWith("GROUP=")) {
    if (sub) return true;
    if (o.StartsWith("PDS=")) opts.panel_or_pds = true;
    return ReadGroupItem(o);
  }
  if (o.StartsWith("CLUS")) {
    // The clusters are the groups of the panel set-up: each replication draws whole ones.
    if (sub) return true;
    opts.cluster = true;
    BootstrapAccumulator.cluster_flag = 1;
    return ReadPanel(kClusterMissingText);
  }
  if (o.text.size() >= 5 && o.StartsWith("QUE") && o.text[4] == 'Y')
    return sample_or_sub || ReadQuery(o);
  if ((o.StartsWith("UP") || o.StartsWith("NL")) && o.equals == 0) {
    opts.prepare_only = true;
    return true;
  }
  if (o.StartsWith("SI") && o.text.size() == 6 && o.equals == 0) {
    OutputSwitches.OutputSuppressed = 1;
    opts.silent = true;
    return true;
  }
  if (o.StartsWith("PROC=")) return ReadProcedureChoice(o, opts);
  if (opts.imputation && o.StartsWith("IMP")) return ReadImputationLabels(o);
  if (o.StartsWith("BOOT") || o.StartsWith("JACK"))
    return sample_or_sub || ReadReplication(o, o.StartsWith("JACK"));
  if (o.StartsWith("DRAW")) return sample_or_sub || ReadDraws(o);
  if (o.StartsWith("HIST")) {
    if (!sample_or_sub) BootstrapAccumulator.histogram = 1;
    return true;
  }
  if (o.StartsWith("LABEL")) {
    if (!sample_or_sub) ReadLabels(o);
    return true;
  }
  if (o.StartsWith("BIAS")) {
    if (!sample_or_sub) BootstrapAccumulator.bias = 1;
    return true;
  }
  if (o.equals != 0) return sample_or_sub || ReadScalarLoop(o);
  ReportError(kSpecificationError);
  return false;
}

// ---------------------------------------------------------------- subsample prefix

// EXEC;FOR[[tagset]=list]...: the FOR[ and its "]" are removed; a first option that ends with
// "]" or "}" gets "=*" (every tag value). pos := where the ordinary options start (after the
// subsample option; at its "$" when it is the only one), 1 when there is none. False after
// a failure.
bool ReadSubsamplePrefix(ExecuteOptions& opts, int& pos) {
  pos = 1;
  std::string text(CommandBuffer.View(1, std::max(CommandBuffer.EndPosition(), 1)));
  std::size_t stop = text.find_first_of(";$");
  if (stop == std::string::npos) stop = text.size();
  if (text.starts_with("FOR[") && stop >= 1 && text[stop - 1] == ']') {
    text.erase(stop - 1, 1);
    text.erase(0, 4);
    stop -= 5;
    if (stop >= 1 && (text[stop - 1] == ']' || text[stop - 1] == '}')) text.insert(stop, "=*");
    CommandBuffer.Assign(text);
  }
  const char first = text.empty() ? ' ' : text[0];
  const std::size_t match = text.find(first == '{' ? '}' : ']');
  if ((first != '[' && first != '{') || match == std::string::npos || match < 1 || match > 7)
    return true;
  int status = 0;
  SetUpSubsampleExecution(status);
  if (status != 0) {
    int err = 0;
    ReportError(kExecuteTextError, err);
    return false;
  }
  opts.subsamples = true;
  pos = static_cast<int>(text.find_first_of(";$")) + 1;
  if (CommandBuffer[pos] == ';') ++pos;
  return true;
}

// ---------------------------------------------------------------- final settings

// Every failure leaves nothing to run.
void ClearRun() {
  ProcedureBuffer.current_command = 0;
  ProcedureRunState.remaining_repetitions = 0;
  ProcedureRunState.loop_index_scalar = 0;
  ProcedureRunState.sample_list_position = 0;
  ProcedureRunState.subsample_count = 0;
  TraceState.repetition_counter = 0;
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.ErrorBoxesOff = 0;
  OutputSwitches.DebugMode = 0;
}

// The replication words: the number of passes (the replications and the final pass), the
// draws per replication, the jackknife's counter variable.
void SettleReplication() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  run.repetition_mode = kRepeatCounted;
  run.loop_index_scalar = 0;
  OutputSwitches.DebugMode = 0;
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.ErrorBoxesOff = 0;
  if (boot.jackknife == 1) {
    boot.draw_size = DataAreaShape.SampleCount - 1;
    run.remaining_repetitions = DataAreaShape.SampleCount;
    RunInternalCreate("jacknife=TRN(1,1)$");
  }
  if (boot.group_flag == 1) boot.draw_size = boot.groups > 0 ? boot.groups : PanelSetup.group_count;
  run.remaining_repetitions += 1;
  if (run.remaining_repetitions <= 2) run.remaining_repetitions = kDefaultBootstrapRuns;
  boot.number_of_runs = run.remaining_repetitions;
  boot.replication_index = 0;
}

// The settings after the last option. False when the command fails (or runs nothing).
bool SettleRun(ExecuteOptions& opts) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  if (opts.prepare_only && opts.procedure) {
    // The procedure is ready in ProcedureBuffer; nothing runs.
    if (boot.jackknife == 0) boot.bias = 0;
    ClearRun();
    run.repetition_mode = kRepeatCounted;
    run.exit_switch.fill(0);
    return false;
  }
  if (opts.cluster && opts.panel_or_pds) {
    ReportErrorText(kPanelItemError, kClusterPanelText);
    return false;
  }
  if (ProcedureBuffer.next_slot <= 1) {
    ReportError(kNoProcedureError);
    return false;
  }
  if (opts.silent && run.repetition_mode >= kRepeatCutShort) run.repetition_mode = kRepeatCounted;
  if (opts.condition) run.remaining_repetitions = kLoopLimit;
  const bool replication = boot.replication_index == 1;
  if (!replication) boot.group_flag = 0;
  if (replication) SettleReplication();
  int status = 0;
  IndexProcedureLabels(status);
  if (status == 0) CheckProcedureLoops(status);
  if (status != 0) return false;
  const std::string line = recio::FormatLine(
      "('This begins',I5,' repetitions. The first is shown.')", {run.remaining_repetitions});
  WriteTraceLine(line, static_cast<int>(line.size()), 3);
  TraceState.repetition_counter = 1;
  run.run_log_base = TraceState.run_log_line;
  return true;
}

// The imputation passes: M = N (5 when not given) imputed data sets, one run more (the
// combination is printed at the last). False after a refusal.
bool SettleImputation(const ExecuteOptions& opts) {
  ProcedureRunStateRecord& run = ProcedureRunState;
  const int m = opts.count_given ? run.remaining_repetitions : kDefaultImputations;
  if (m < 2) {
    ReportErrorText(kExecuteTextError, kImputationCountText);
    return false;
  }
  run.remaining_repetitions = m + 1;
  run.repetition_mode = kRepeatCounted;
  run.loop_index_scalar = 0;
  ImputationRunState.replication_mode = 1;
  ImputationRunState.label_index = 0;
  if (ImputationRunState.labels[1].blank()) ImputationRunState.labels[1] = EngineName("MODEL_01");
  return true;
}

// The text starts IMP or holds ";IM" before its "$": the imputation passes.
bool AsksForImputation() {
  if (CommandBuffer.View(1, 3) == "IMP") return true;
  for (int p = 2; p <= 1000 && CommandBuffer[p] != '$'; ++p)
    if (CommandBuffer[p] == ';' && CommandBuffer[p + 1] == 'I' && CommandBuffer[p + 2] == 'M')
      return true;
  return false;
}

}  // namespace

void SetUpProcedureExecution() {
  // EXECUTE inside a running procedure is ignored: it must not change the settings of the
  // run in progress (its replication words, ;Ignore).
  if (ProcedureBuffer.current_command != 0) return;
  ImputationRunState.replication_mode = 0;
  for (EngineName& label : ImputationRunState.labels) label = EngineName();
  const bool imputation = AsksForImputation();
  if (imputation) {
    // The imputation passes need the estimation framework's imputation steps and equations.
    if (CommandDispatchTable.imputation_step == nullptr) {
      ReportFormNotAvailable("EXECUTE;Impute");
      ClearRun();
      return;
    }
    if (CommandDispatchTable.imputation_step(ImputationStep::kCountEquations) == 0) {
      ReportErrorText(kExecuteTextError, kImputeFirstText);
      ClearRun();
      return;
    }
  }
  BootstrapAccumulatorRecord& boot = BootstrapAccumulator;
  boot.draw_size = 0;
  boot.jackknife = 0;
  boot.bias = 0;
  boot.histogram = 0;
  boot.group_flag = 0;
  boot.cluster_flag = 0;
  boot.number_of_runs = 0;
  boot.replication_index = 0;
  boot.start_count = 0;
  boot.result_name = EngineName("B");

  ResetProcedureRunState();
  ProcedureRunState.remaining_repetitions = 1;
  OutputSwitches.DebugMode = 0;
  ExecuteOptions opts;
  opts.imputation = imputation;
  int pos = 1;
  bool ok = true;
  if (CommandBuffer[1] != '$') {
    // ;N= is passed over when ;Sample stands anywhere in the command.
    int found = 0;
    int end = 0;
    FindSubcommand("SAMP", found, end);
    opts.sample = found > 0;
    ok = ReadSubsamplePrefix(opts, pos);
  }
  while (ok && pos <= kCommandBufferLength && CommandBuffer[pos] != '$') {
    const Option o = ReadOption(pos);
    ok = ReadOneOption(o, opts);
    if (CommandBuffer[o.end] != ';') break;
    pos = o.end + 1;
  }
  if (ok && imputation) ok = SettleImputation(opts);
  if (!ok || !SettleRun(opts)) {
    ImputationRunState.replication_mode = 0;
    ClearRun();
    return;
  }
  ProcedureBuffer.current_command = 1;
}

}  // namespace tbk
