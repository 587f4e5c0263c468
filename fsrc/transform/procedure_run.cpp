// The procedure-run control (see procedure_run.h). The decision at a procedure's STOP:
//   ;While / ;Until   the condition is compiled again and tried: run again or end
//   counted runs      one run less; the next ;Sample row or tag subsample; the replication
//                     collected; an error ends the runs unless ;Ignore; none left: the end
//   every run left    the scalar asked for (;Query=scalar), the loop scalar stepped, the
//                     exit criteria tested, the user asked (;Query)
// and then the procedure runs again from its first command, the run-log line put back.
#include "fsrc/transform/procedure_run.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/engine_dialog.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/conditions.h"
#include "fsrc/transform/execute_command.h"
#include "fsrc/transform/procedure_locals.h"
#include "fsrc/transform/reject_include.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"
#include "res/dialogs.h"

namespace tbk {

namespace {

constexpr int kSkippingError = 498;
constexpr int kConditionBoundWarning = 1304;
constexpr int kConditionSlot = 1;

constexpr std::string_view kMaximumRepetitionsText = "Maximum repetitions of PROC";
constexpr std::string_view kCancelText = "Exit procedure (Cancel) requested.";
constexpr std::string_view kInvalidNumberText = "Invalid number given. Exiting procedure.";

// An imputation run's pass begins: new draws into the missing cells, the pass counter one
// lower.
void BeginImputationPass() {
  if (ImputationRunState.replication_mode != 1) return;
  if (CommandDispatchTable.imputation_step != nullptr)
    CommandDispatchTable.imputation_step(ImputationStep::kNewDraws);
  --ImputationRunState.pass_counter;
}

// An imputation run ends: the imputed cells are missing again.
void EndImputationRun() {
  if (ImputationRunState.replication_mode != 1) return;
  ReportImputationProgress(ImputationProgress::kCompleted);
  ImputationRunState.replication_mode = 0;
  if (CommandDispatchTable.imputation_step != nullptr)
    CommandDispatchTable.imputation_step(ImputationStep::kRestoreMissing);
  ImputationRunState.label_index = 0;
  ImputationRunState.current_data_set = 0;
}

void RunInternalSample(std::string_view text) {
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(text);
  RunSampleCommand();
}

// The current ;Sample row as the sample: SAMPLE;row$.
void ApplySampleItem() {
  const ProcedureRunStateRecord& run = ProcedureRunState;
  const int row = run.sample_list[At(run.sample_list_position)];
  RunInternalSample(std::to_string(row) + "$");
}

// The current tag subsample as the sample: INCLUDE;NEW;[tagset]=value$ (braces for the rows
// with GROUPSET = 1), announced in the output.
void ApplySubsample() {
  const ProcedureRunStateRecord& run = ProcedureRunState;
  std::string name(ObservationTagTable.set[At(run.tag_selector)].name.padded());
  if (run.tag_braces == 1)
    for (char& c : name) c = c == '[' ? '{' : c == ']' ? '}' : c;
  const EngineName value = run.subsample_values[At(run.subsample_index)];
  std::string command = recio::FormatLine("('NEW;',A8,'=',A8,'$')", {name, value.padded()});
  std::erase(command, ' ');
  {
    const RestoreOnExit command_text(CommandBuffer);
    const RestoreOnExit command_number(CurrentCommandNumber, kVerbInclude);
    CommandBuffer.Assign(command);
    RunRejectOrIncludeCommand();
  }
  WriteOutputFormat("('===>>> Execute Procedure with sample ',A8,' = ',A8,' <<<===')",
                    {name, value.padded()});
}

// The full sample back after runs over ;Sample rows or tag subsamples.
void EndSampleList() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  if (run.sample_list_position == 0 && run.subsample_count == 0) return;
  RunInternalSample("A$");
  run.sample_list_position = 0;
  run.subsample_count = 0;
}

// The procedure ends: nothing of the run stays in force.
void EndProcedure() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  ProcedureBuffer.current_command = 0;
  EndSampleList();
  DeleteLocalObjects();
  run.exit_switch.fill(0);
  run.run_log_base = 0;
  run.quiet_switch = 0;
  BootstrapAccumulator.replication_index = 0;
  BootstrapAccumulator.number_of_runs = 0;
  TraceState.repetition_counter = 0;
  run.loop_index_scalar = 0;
  run.remaining_repetitions = 0;
  run.started = 0;
  run.error_flag = 0;
  OutputSwitches.OutputSuppressed = run.saved_output_suppression;
  OutputSwitches.DebugMode = 0;
  EndImputationRun();
  HideProgressBar();
  run.repetition_mode = kRepeatCounted;
}

// The procedure ends with a message: in the trace and, between blank lines, in the window.
void EndWithMessage(std::string_view message) {
  TraceState.repetition_counter = 0;
  OutputSwitches.OutputSuppressed = ProcedureRunState.saved_output_suppression;
  WriteTraceLine(message, static_cast<int>(message.size()), 3);
  SendLineToOutputWindow("");
  SendLineToOutputWindow(message);
  SendLineToOutputWindow("");
  EndProcedure();
}

// The procedure runs again from its first command.
void Repeat() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  ProcedureBuffer.current_command = 1;
  run.error_flag = 0;
  ++TraceState.repetition_counter;
  TraceState.run_log_line = run.run_log_base;
  if (ImputationRunState.replication_mode == 1)
    ReportImputationProgress(ImputationProgress::kPassDone);
  BeginImputationPass();
  StepProgressBar();
  ++run.started;
}

// The ;While or ;Until condition tried again; false when it does not compile.
bool RunConditionHolds(bool& holds) {
  const std::string& text = ProcedureRunState.condition_text;
  CommandBuffer.Assign(text);
  int status = 0;
  CompileCondition(kConditionSlot, 1, static_cast<int>(text.size()) - 1, status);
  if (status != 0) return false;
  int flag = 0;
  EvaluateCondition(kConditionSlot, flag);
  holds = flag == 1;
  return true;
}

// A counted run is over: the next run's sample, the replication collected, an error that ends
// the runs. Returns true when runs remain.
bool CountRun() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  --run.remaining_repetitions;
  if (run.remaining_repetitions > 0) {
    if (run.sample_list_position > 0) {
      ++run.sample_list_position;
      ApplySampleItem();
    }
    if (run.subsample_count > 0) {
      ++run.subsample_index;
      ApplySubsample();
    }
  } else {
    EndSampleList();
  }
  if (CommandDispatchTable.run_bootstrap_or_jackknife != nullptr)
    CommandDispatchTable.run_bootstrap_or_jackknife();
  if (run.error_flag == 1 && run.go_on == 0) {
    int err = 0;
    ReportErrorText(kSkippingError,
                    recio::FormatLine("('Skipping',I4,' repetitions after error flag set.')",
                                      {run.remaining_repetitions}),
                    err);
    HideProgressBar();
    run.remaining_repetitions = 0;
    EndSampleList();
    run.started = 0;
    OutputSwitches.OutputSuppressed = 0;
  }
  run.error_flag = 0;
  if (run.remaining_repetitions > 0) return true;
  HideProgressBar();
  EndImputationRun();
  OutputSwitches.OutputSuppressed = 0;
  return false;
}

// ;Query=scalar: the dialog asks for the scalar's value for the next run. Returns false when
// the dialog cannot be shown (the run goes on as without it); ended := true when the
// procedure has ended.
bool AskScalarValue(int slot, bool& ended) {
  ended = false;
  EngineDialog dialog(res::kDialogProcedureScalar);
  if (!dialog.ready()) return false;
  dialog.SetText(res::kTextProcedureScalarName, ScalarTable.name[At(slot)].padded());
  dialog.SetText(res::kEditProcedureScalarValue,
                 recio::FormatLine("(F10.5,2X)", {ScalarTable.value[At(slot)]}));
  ended = true;
  if (dialog.RunModal() != res::kIdOk) {
    EndWithMessage(kCancelText);
    return true;
  }
  const std::string text = dialog.Text(res::kEditProcedureScalarValue);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) {
    EndWithMessage(kInvalidNumberText);
    return true;
  }
  ScalarTable.value[At(slot)] = value;
  ended = false;
  return true;
}

// ;Query: the exit criteria shown, and the question.
bool UserWantsAnotherRun() {
  const ProcedureRunStateRecord& run = ProcedureRunState;
  const std::string rule = "+-----------------------------------+";
  SendLineToOutputWindow(rule);
  SendLineToOutputWindow("|Test values for exit from procedure|");
  SendLineToOutputWindow("|# Current Value    Threshold Value |");
  for (int j = 1; j <= kExitCriteria; ++j)
    SendLineToOutputWindow(recio::FormatLine("('|',I1,F12.5,6X,F12.5,'    |')",
                                             {j, run.current_value[At(j)], run.threshold[At(j)]}));
  SendLineToOutputWindow(rule);
  char answer = 'N';
  AskYesNo("Do you want to run the procedure again?", answer);
  return answer == 'Y';
}

// Every run left: the scalar asked for or stepped, the exit criteria, the question.
void DecideAnotherRun() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  if (run.repetition_mode > kRepeatScalarModeFloor) {
    bool ended = false;
    if (AskScalarValue(run.repetition_mode, ended)) {
      if (!ended) Repeat();
      return;
    }
    // Without a dialog to ask with (a batch run) nobody can end the runs: they are counted.
    if (!CountRun()) {
      EndWithMessage(kMaximumRepetitionsText);
      return;
    }
  }
  if (run.loop_index_scalar > 0) ScalarTable.value[At(run.loop_index_scalar)] += run.loop_step;
  for (int j = 1; j <= kExitCriteria; ++j)
    if (run.exit_switch[At(j)] == 1 && run.current_value[At(j)] < run.threshold[At(j)]) {
      EndWithMessage(recio::FormatLine("('Exit criterion',I2,' met.',6X)", {j}));
      return;
    }
  if (run.repetition_mode == kRepeatAsk && !UserWantsAnotherRun()) {
    EndProcedure();
    return;
  }
  Repeat();
}

}  // namespace

void RunExecuteCommand() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  const bool running = ProcedureBuffer.current_command != 0;
  const int suppressed = OutputSwitches.OutputSuppressed;
  SetUpProcedureExecution();
  if (running || ProcedureBuffer.current_command == 0) return;
  run.saved_output_suppression = suppressed;
  ImputationRunState.current_data_set = 0;
  if (ImputationRunState.replication_mode == 1) {
    ImputationRunState.number_of_passes = run.remaining_repetitions;
    ImputationRunState.pass_counter = run.remaining_repetitions;
    if (CommandDispatchTable.imputation_step != nullptr)
      CommandDispatchTable.imputation_step(ImputationStep::kRecordMissing);
    ReportImputationProgress(ImputationProgress::kBegin);
    BeginImputationPass();
  }
  run.error_flag = 0;
  if (run.remaining_repetitions > 1) StartProgressBar(run.remaining_repetitions);
  if (run.sample_list_position > 0) ApplySampleItem();
  if (run.subsample_count > 0) {
    run.subsample_index = 1;
    ApplySubsample();
  }
  run.started = 1;
}

void EndProcedureRun() {
  ProcedureRunStateRecord& run = ProcedureRunState;
  if (ProcedureBuffer.current_command == 0) return;
  if (StopFlag.load() == 1) {
    EndProcedure();
    return;
  }
  const int mode = run.repetition_mode;
  if (mode == kRepeatWhile || mode == kRepeatUntil) {
    bool holds = false;
    run.error_flag = 0;
    if (!RunConditionHolds(holds) || holds != (mode == kRepeatWhile)) {
      EndProcedure();
      return;
    }
    // The count set for a condition keeps a condition that never changes from running for
    // ever.
    if (--run.remaining_repetitions <= 0) {
      int err = 0;
      ReportErrorText(kConditionBoundWarning,
                      mode == kRepeatWhile
                          ? "EXEC;While: 32,767 runs made and the condition still holds."
                          : "EXEC;Until: 32,767 runs made and the condition never held.",
                      err);
      EndWithMessage(kMaximumRepetitionsText);
      return;
    }
    Repeat();
    return;
  }
  if (mode <= kRepeatCounted && !CountRun()) {
    EndWithMessage(kMaximumRepetitionsText);
    return;
  }
  DecideAnotherRun();
}

void CloseProcedureScope() {
  TraceState.repetition_counter = 0;
  ProcedureBuffer.current_command = 0;
  DeleteLocalObjects();
  ResetProcedureRunState();
  BootstrapAccumulator.replication_index = 0;
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.DebugMode = 0;
}

}  // namespace tbk
