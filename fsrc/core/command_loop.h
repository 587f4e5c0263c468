// The command loop: ExecuteCommands runs one command stream from the bridge's temporary
// command file (unit 8) to its final STOP, reading each command with ReadNextCommand and
// calling the routine that serves its verb. The routines are reached through
// CommandDispatchTable, one entry per general verb number and one per model number, which the
// dispatch layer above the subsystems fills (fsrc/dispatch); the loop itself includes no
// subsystem header. The few steps that belong to subsystems not yet in place (the FOR[...]
// iteration of model commands, procedure-run control, the model pre-scan) are hooks of the
// same table.
#pragma once

#include <string>

#include "fsrc/core/table.h"
#include "fsrc/core/verb_tables.h"

namespace tbk {

// A command routine: reads its command from CommandBuffer and the shared records, reports
// its own errors and returns.
using CommandRoutine = void (*)();

// The routines the loop calls. A null entry means "not available in this version": the loop
// then calls not_available (the dispatch layer's default), or reports it itself while no
// dispatch table has been installed.
struct CommandDispatchTableRecord {
  Table<CommandRoutine, kGeneralVerbSlots> general{};  // by general verb number
  Table<CommandRoutine, kModelVerbSlots> model{};      // by model number
  CommandRoutine not_available = nullptr;  // reads CommandLoopState for the verb it names

  // Hooks of the model branch.
  CommandRoutine write_names_into_command = nullptr;  // rewrites name-list forms
  CommandRoutine prescan_model = nullptr;             // PrescanModelCommand
  // 1 while the running procedure asks for quiet models: their output is suppressed.
  int (*quiet_model_output)() = nullptr;
  // True (once) when the model routine asked to run the saved command again as model 45.
  bool (*model_rerun_requested)() = nullptr;
  // The pre-scan's requests after a model: the sample-marker variable and the model sample.
  CommandRoutine after_model = nullptr;
  // FOR[...] iteration of model commands: set-up returns the number of passes (1 when the
  // command has no FOR[ prefix); pass_end runs after each pass, finish after the last.
  int (*for_iteration_setup)() = nullptr;
  void (*for_iteration_pass_end)(int pass) = nullptr;
  CommandRoutine for_iteration_finish = nullptr;

  // Hooks of the loop head.
  CommandRoutine loop_head = nullptr;  // the imputation pass and the observation-tag variable
  CommandRoutine locate_group_variables = nullptr;  // FOR[...] prefix of CALC and MATRIX
  void (*set_up_replications)(const std::string& verb2, const std::string& verb) = nullptr;

  // Procedure-run control: the decision at a running procedure's closing STOP (or when the
  // input ends inside one), and the close of a procedure scope at the end of a command file.
  // Without them a procedure simply ends at its STOP.
  CommandRoutine procedure_end = nullptr;
  CommandRoutine close_procedure_scope = nullptr;
  // A "no" to DEBUG's question: the remaining repetitions are cut to 1 (from_procedure: the
  // command came from the running procedure, whose repetition mode becomes -1).
  void (*cut_procedure_repetitions)(bool from_procedure) = nullptr;
};
extern CommandDispatchTableRecord CommandDispatchTable;

// The loop's state, lasting across commands and runs.
struct CommandLoopStateRecord {
  std::string verb = "    ";   // as ReadNextCommand returned it
  std::string verb2 = "    ";  // the typed model verb
  int ModelTimerSwitch = 0;    // 1 after TIME, 0 after NOTIME
  double timer_start = 0.0;    // seconds since midnight at the start of a model command
  int saved_model_number = 0;
  std::string SavedModelCommand;  // the processed model command, for a re-run
  int ImportExportSwitch = 0;     // 1 while IMPORT/EXPORT is served by READ/WRITE
  int ListTermSwitch = 1;         // 0 for CALC and MATRIX
  int stopped_by_user = 0;        // 1 when the last run ended on StopFlag
  int rerun_pending = 0;          // 1: serve the saved model command again (model 45)
};
extern CommandLoopStateRecord CommandLoopState;

// The general verb number of the command being served (12 = MODE).
extern int CurrentCommandNumber;

// The numbered error of a command whose routine is not in this version.
inline constexpr int kNotAvailableError = 890;
// Reports kNotAvailableError naming the current command's verb (the model verb for models).
void ReportCommandNotAvailable();

// Runs the command file CommandFileName from its first command to STOP, then closes and
// deletes it (unit 8). Returns when the stream ends, at STOP, or when StopFlag is raised.
void ExecuteCommands();

// Calls the routine of general verb number `slot` (or the not-available default).
void CallGeneralRoutine(int slot);
// Calls the routine of model number `model` (or the not-available default).
void CallModelRoutine(int model);

}  // namespace tbk
