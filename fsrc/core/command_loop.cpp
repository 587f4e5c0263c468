// The command loop (see command_loop.h): entry, loop head, per-command preparation, the
// dispatch by general verb number, the model branch, TIME/NOTIME/CLOSE and STOP handling.
#include "fsrc/core/command_loop.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/units.h"

namespace tbk {

CommandDispatchTableRecord CommandDispatchTable;
CommandLoopStateRecord CommandLoopState;
int CurrentCommandNumber = 0;

namespace {

// Models after which no routine runs (the pre-scan did the work, or nothing is to be done).
bool ModelRunsNoRoutine(int model) {
  for (int m : {0, kModelNamelist, kModelRoster, kModelSemiparametric, kModelComplementaryLogLog,
                kModelGrps})
    if (model == m) return true;
  return false;
}

// The verbs a replication run still serves (with DISP).
bool AllowedDuringReplication(std::string_view verb) {
  static constexpr std::string_view kAllowed[] = {
      "SAVE", "WRIT", "CREA", "CALC", "MATR", "DRAW", "INCL", "REJE", "WRIT", "PERI",
      "GOTO", "TAGS", "DOIF", "DOUN", "DOWH", "DOFO", "ENDD", "CLIS", "MODE", "STOP"};
  if (verb == "DISP") return true;
  for (std::string_view v : kAllowed)
    if (v == verb) return true;
  return false;
}

struct ClockReading {
  int hour, minute, second, hundredths;
  double Seconds() const { return (hour * 60.0 + minute) * 60.0 + second + hundredths * 0.01; }
};

ClockReading ReadClock() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms / 10)};
}

void TraceMessage(std::string_view text) {
  WriteTraceLine(text, static_cast<int>(text.size()), 3);
}

// TIME: the timer switch on and the clock time noted in the trace (12-hour clock).
void StartModelTimer() {
  CommandLoopState.ModelTimerSwitch = 1;
  const ClockReading c = ReadClock();
  const bool pm = c.hour > 11;
  int hour = pm ? c.hour - 12 : c.hour;
  if (pm && hour == 0) hour = 12;
  TraceMessage(recio::FormatLine(
      "('Execution timer for models set at ',I2.2,':',I2.2,':',I2.2,'.',I2.2,A1,'M.')",
      {hour, c.minute, c.second, c.hundredths, pm ? "P" : "A"}));
}

void ReportElapsedTime() {
  double d = ReadClock().Seconds() - CommandLoopState.timer_start;
  if (d < 0) d += 86400.0;
  const int hours = static_cast<int>(d / 3600);
  const int minutes = static_cast<int>((d - 3600.0 * hours) / 60);
  const double seconds = d - 3600.0 * hours - 60.0 * minutes;
  const std::string line = recio::FormatLine(
      "('Elapsed time:',I6,' hours,',I3,' minutes, ',F6.3,' seconds.')", {hours, minutes, seconds});
  TraceMessage(line);
  if (!IsImputationRunActive()) SendLineToOutputWindow(line);
}

// CLOSE;EXPORT closes the export file (none is kept in this version); any other CLOSE closes
// the output file and sends output to the standard output unit again.
void CloseCommand() {
  if (CommandBuffer[1] == 'E' && CommandBuffer[2] == 'X') return;
  if (OutputFileState.unit != kStandardOutputUnit && OutputFileState.unit > 0) {
    recio::CloseUnit(OutputFileState.unit);
    if (OutputSwitches.InputMode > 0) InputUnits.current = 0;
  }
  OutputFileState.unit = kStandardOutputUnit;
  OutputFileState.open = 0;
}

// The saved copy of a model command: a sub-command beginning ASC loses those four characters,
// and a ";" left just before the final "$" becomes "$".
std::string SavedCopyOfModelCommand() {
  const int end = CommandBuffer.EndPosition();
  std::string text(CommandBuffer.View(1, end > 0 ? end : kCommandBufferLength));
  for (std::size_t p = 0; p + 3 <= text.size();) {
    if ((p == 0 || text[p - 1] == ';') && text.compare(p, 3, "ASC") == 0)
      text.erase(p, 4);
    else
      ++p;
  }
  const std::size_t dollar = text.find('$');
  if (dollar != std::string::npos && dollar >= 1 && text[dollar - 1] == ';') {
    text[dollar - 1] = '$';
    text.resize(dollar);
  }
  return text;
}

// Restores the sample after a model under SKIP or a FOR[...] iteration.
void RunInternalInclude(std::string_view text) {
  const RestoreOnExit command_number(CurrentCommandNumber, kVerbInclude);
  CommandBuffer.Assign(text);
  CallGeneralRoutine(kVerbInclude);
}

bool HasSkipIndicator() {
  return FindVariable(EngineName(kSkipIndicatorName)) != 0;
}

// Under SKIP the indicator "sample" holds the sample a model gives back. Data that came in
// after SKIP without READ or SAMPLE (a LOAD after RESET, say) have none yet: it is made from
// the current sample before the model can change it. Without data there is nothing to keep.
void MakeSkipIndicatorWhenMissing() {
  if (CommandReaderState.skip_switch != 1 || DataAreaShape.VariableCount == 0 || HasSkipIndicator())
    return;
  const RestoreOnExit command(CommandBuffer);
  const RestoreOnExit command_number(CurrentCommandNumber, kVerbCreate);
  for (std::string_view text : {"FILL;sample=0$", "sample=1$"}) {
    CommandBuffer.Assign(text);
    CallGeneralRoutine(kVerbCreate);
  }
}

// A model whose search stopped without converging never leaves a clean exit status: a zero
// EXITCODE becomes 1 (the status of a search that failed or ran out of iterations). A model
// that ended on an error keeps the status it set.
void MarkUnconvergedExit() {
  if (OptimizerSettings.unconverged_stop > 0 && ResultScalar(kScalarExitcode) == 0.0)
    SetExitCode(ExitCode::kOptimizerStopped);
}

// One pass of a model command: the pre-scan, the model routine, the pre-scan's requests
// after it, the sample given back (the FOR[...] iteration's base sample, or the sample of a
// model under SKIP), the elapsed time and the exit status. False for SORT, after which
// nothing more is done.
bool RunModelPass(bool iterating) {
  CommandDispatchTableRecord& t = CommandDispatchTable;
  CommandLoopStateRecord& s = CommandLoopState;
  if (!iterating) MakeSkipIndicatorWhenMissing();
  CurrentModelCode = s.saved_model_number;
  if (t.write_names_into_command != nullptr &&
      !(CurrentModelCode == kModelPartialEffects || CurrentModelCode == kModelSimulate ||
        CurrentModelCode == kModelNamelist))
    t.write_names_into_command();
  ModelCommandRecord command;
  if (t.prescan_model != nullptr) t.prescan_model(command);
  s.SavedModelCommand = SavedCopyOfModelCommand();
  const int saved_suppression = OutputSwitches.OutputSuppressed;
  const int model = CurrentModelCode;
  // SORT: nothing after the pre-scan, also when the pre-scan refused it (model number 0).
  if (model == kModelSort || s.saved_model_number == kModelSort) return false;
  if (!ModelRunsNoRoutine(model)) {
    // A procedure run that asked for quiet models suppresses their output.
    if (ProcedureRunState.quiet_switch == 1) OutputSwitches.OutputSuppressed = 1;
    OptimizerSettings.unconverged_stop = 0;
    OptimizerSettings.model_output_suppressed = OutputSwitches.OutputSuppressed;
    CallModelRoutine(model, command);
    MarkUnconvergedExit();
  }
  if (t.after_model != nullptr) t.after_model(command);
  if (iterating)
    RunInternalInclude("NEW;LOOPSMP_=1$");
  else if (CommandReaderState.skip_switch == 1 && HasSkipIndicator())
    RunInternalInclude("NEW;sample=1$");
  OutputSwitches.OutputSuppressed = saved_suppression;
  if (model != kModelNamelist && s.ModelTimerSwitch == 1) ReportElapsedTime();
  if (model != -1)
    TraceMessage(recio::FormatLine("('Exit status for this model command is',F5.1,'.')",
                                   {ScalarTable.value[14]}));
  return true;
}

// The model branch: one pass, or one for each value of a FOR[...] iteration.
void RunModelBranch() {
  CommandDispatchTableRecord& t = CommandDispatchTable;
  CommandLoopStateRecord& s = CommandLoopState;
  if (s.ModelTimerSwitch == 1) s.timer_start = ReadClock().Seconds();
  s.saved_model_number = CurrentModelCode;
  bool iterating = false;
  const int passes = t.for_iteration_setup != nullptr ? t.for_iteration_setup(iterating) : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    if (!RunModelPass(iterating)) break;
    if (iterating && t.for_iteration_pass_end != nullptr) t.for_iteration_pass_end(pass);
  }
  if (iterating && t.for_iteration_finish != nullptr) t.for_iteration_finish();
}

// The engine deletes only the temporary command files its bridges write ("tbk..." names).
bool IsTemporaryCommandFile(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return base.starts_with("tbk");
}

// STOP (also at the end of the input or on a stop request): a running procedure ends at its
// STOP; otherwise the input unit is closed (the run's temporary command file deleted) and
// the run ends, or a nested input file returns to the command file. Returns true when
// ExecuteCommands is to return.
bool HandleStop() {
  const CommandDispatchTableRecord& t = CommandDispatchTable;
  if (ProcedureBuffer.current_command != 0 || OutputSwitches.InputMode != 1) {
    if (t.procedure_end != nullptr)
      t.procedure_end();
    else
      ProcedureBuffer.current_command = 0;
    if (StopFlag.load() != 1) return false;
    ProcedureBuffer.current_command = 0;  // a stop request ends the procedure with the run
  }
  if (ProcedureRunState.repetition_mode >= 0 && t.close_procedure_scope != nullptr)
    t.close_procedure_scope();
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.DebugMode = 0;
  const int unit = InputUnits.base;
  int status = recio::kOk;
  if (unit == kNestedInputUnit) {
    status = recio::CloseUnit(unit, recio::CloseMode::kKeep);
  } else if (unit != kStandardInputUnit) {
    const bool temporary = IsTemporaryCommandFile(recio::UnitPath(unit));
    status =
        recio::CloseUnit(unit, temporary ? recio::CloseMode::kDelete : recio::CloseMode::kKeep);
  }
  if (status != recio::kOk && status != recio::kNotOpen) return true;
  InputUnits.base = kStandardInputUnit;
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.DebugMode = 0;
  OutputSwitches.InputMode = 1;
  if (unit == kNestedInputUnit) {
    InputUnits.base = kCommandFileUnit;
    return false;
  }
  ImputationRunState.replication_mode = 0;
  return true;
}

// Variable-name slots above the data variables are blanked before every command.
void BlankUnusedVariableNames() {
  for (int k = DataAreaShape.VariableCount + 2; k <= kDefaultColumnsPerRow; ++k)
    VariableNameTable[static_cast<std::size_t>(k)] = EngineName();
}

// The dispatch on the general verb number: the verbs the loop serves itself, then the
// routines of the dispatch table. Returns true when the run ends.
bool Dispatch(int n) {
  CommandLoopStateRecord& s = CommandLoopState;
  switch (n) {
    case kVerbAnalyze:
    case kVerbBlank:
    case kVerbExtract:
      return false;
    case kVerbModel:
      RunModelBranch();
      return false;
    case kVerbStop:
      return HandleStop();
    case kVerbTime:
      StartModelTimer();
      return false;
    case kVerbNoTime:
      s.ModelTimerSwitch = 0;
      return false;
    case kVerbClose:
      if (CommandDispatchTable.general[kVerbClose] != nullptr)
        CallGeneralRoutine(kVerbClose);
      else
        CloseCommand();
      return false;
    case kVerbCalculate:
    case kVerbMatrix:
      s.ListTermSwitch = 0;
      CallGeneralRoutine(n);
      return false;
    case kVerbRead:
    case kVerbAppend:
      CallGeneralRoutine(n);
      HideProgressBar();
      return false;
    case kVerbImport:
      s.ImportExportSwitch = 1;
      CallGeneralRoutine(CommandDispatchTable.general[kVerbImport] != nullptr ? n : kVerbRead);
      HideProgressBar();
      return false;
    case kVerbExport:
      s.ImportExportSwitch = 1;
      CallGeneralRoutine(CommandDispatchTable.general[kVerbExport] != nullptr ? n : kVerbWrite);
      return false;
    case kVerbLocal:
      if (ProcedureBuffer.current_command != 0) CallGeneralRoutine(n);
      return false;
    default:
      CallGeneralRoutine(n);
      return false;
  }
}

void CallOrReportNotAvailable(CommandRoutine routine) {
  if (routine != nullptr) {
    routine();
  } else if (CommandDispatchTable.not_available != nullptr) {
    CommandDispatchTable.not_available();
  } else {
    ReportCommandNotAvailable();
  }
}

}  // namespace

void ReportCommandNotAvailable() {
  std::string name;
  if (CurrentCommandNumber == kVerbModel) {
    name = CommandLoopState.verb2 != "    " ? CommandLoopState.verb2
                                            : std::string(ModelVerbEntry(CurrentModelCode));
  } else {
    name = std::string(GeneralVerbEntry(CurrentCommandNumber));
  }
  // The verb as the user typed it (DSTAT, not DSTA), when the typed word is this verb.
  const std::string& typed = CommandReaderState.typed_word;
  if (!typed.empty() && PadVerb(typed.substr(0, 4)) == PadVerb(name)) name = typed;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) name = "This command";
  ReportFormNotAvailable(name);
}

void CallGeneralRoutine(int slot) {
  if (slot < 1 || slot > kGeneralVerbSlots) return;
  CallOrReportNotAvailable(CommandDispatchTable.general[static_cast<std::size_t>(slot)]);
}

bool RunModelCommandText(std::string_view typed, std::string_view text) {
  const std::string verb = ApplySecondVerbAlias(
      ApplyFirstVerbAlias(PadVerb(typed.substr(0, std::min<std::size_t>(4, typed.size())))));
  const VerbLookup found = LookUpReaderVerb(verb);
  if (!found.found || !found.model || verb == "MODE") return false;
  CommandLoopStateRecord& s = CommandLoopState;
  const RestoreOnExit loop_state(s);
  const RestoreOnExit model_code(CurrentModelCode);
  const RestoreOnExit command_number(CurrentCommandNumber, kVerbModel);
  const RestoreOnExit nonlinear(CommandReaderState.nonlinear_least_squares);
  const RestoreOnExit typed_word(CommandReaderState.typed_word, std::string(typed));
  const RestoreOnExit command(CommandBuffer);
  CurrentModelCode = RecodeModelNumber(found.model_number);
  if (found.model_number == kModelNonlinearLeastSquares)
    CommandReaderState.nonlinear_least_squares = kModelNonlinearLeastSquares;
  s.verb = "MODE";
  s.verb2 = verb;
  s.saved_model_number = CurrentModelCode;
  CommandBuffer.Assign(text);
  RunModelPass(false);
  return true;
}

void CallModelRoutine(int model, ModelCommandRecord& command) {
  ModelRoutine routine = nullptr;
  if (model >= 1 && model <= kModelVerbSlots)
    routine = CommandDispatchTable.model[static_cast<std::size_t>(model)];
  if (routine != nullptr)
    routine(command);
  else
    CallOrReportNotAvailable(nullptr);
}

namespace {

// Running out of memory ends the run with a numbered error instead of an abort: the command
// that ran out may have left its work half done, so no further command runs.
void ReportOutOfMemory() {
  int err = 0;
  ReportRegisteredError(kOutOfMemoryError, err);
  ProcedureBuffer.current_command = 0;
  OutputSwitches.InputMode = 2;
}

// One command: read, prepared and dispatched. Returns true when the run ends.
bool RunOneCommand() {
  CommandLoopStateRecord& s = CommandLoopState;
  if (CommandDispatchTable.locate_group_variables != nullptr)
    CommandDispatchTable.locate_group_variables();
  ReadNextCommand(s.verb, s.verb2);
  if (StopFlag.load() == 1) {
    s.stopped_by_user = 1;
    return HandleStop();
  }
  if (CommandDispatchTable.set_up_replications != nullptr &&
      CommandDispatchTable.set_up_replications(s.verb2, s.verb) != 0)
    return false;
  s.ListTermSwitch = 1;
  LagTermCodes.count = 0;
  BlankUnusedVariableNames();
  CurrentCommandNumber = FindGeneralVerb(s.verb);
  if (CurrentCommandNumber == 0) {
    int err = 0;
    ReportError(1, err);
    return false;
  }
  if (ImputationRunState.replication_mode == 1 && !AllowedDuringReplication(s.verb)) return false;
  if (CurrentCommandNumber < kVerbLocal || CurrentCommandNumber > kVerbNoTime)
    s.ImportExportSwitch = 0;
  return Dispatch(CurrentCommandNumber);
}

}  // namespace

void ExecuteCommands(bool keep_pending_stop) {
  CommandLoopStateRecord& s = CommandLoopState;
  if (!keep_pending_stop) StopFlag.store(0);
  s.stopped_by_user = 0;
  s.stopped_by_answer = 0;
  ReportCounts = ReportCountsRecord{};
  InputUnits.base = kCommandFileUnit;
  std::string message;
  if (recio::OpenUnit(kCommandFileUnit, CommandFileName, recio::FileStatus::kOld,
                      recio::FileForm::kFormatted, &message) != recio::kOk) {
    InputUnits.base = kStandardInputUnit;
    int err = 0;
    ReportError(24, err);
    return;
  }
  InputUnits.current = kCommandFileUnit;
  IndexCommandFileLines(CommandFileName);
  OutputSwitches.InputMode = 1;
  for (;;) {
    bool ended = false;
    try {
      ended = RunOneCommand();
    } catch (const std::bad_alloc&) {
      ReportOutOfMemory();
    } catch (const std::length_error&) {
      ReportOutOfMemory();
    }
    // Output lines are pushed to the output file after every command, so that a failed
    // write is reported with the command that made it.
    SettleOutputFile();
    if (ended) return;
  }
}

}  // namespace tbk
