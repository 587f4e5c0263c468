// The command loop: ExecuteCommands runs one command stream from the bridge's temporary
// command file (unit 8) to its final STOP, reading each command with ReadNextCommand and
// calling the routine that serves its verb. The routines are reached through
// CommandDispatchTable, one entry per general verb number and one per model number, which the
// dispatch layer above the subsystems fills (fsrc/dispatch); the loop itself includes no
// subsystem header. The steps that belong to subsystems above the core (the model pre-scan,
// the FOR[...] iteration of model commands, the FOR[...] prefix, the bootstrap block, the
// procedure-run control) are hooks of the same table.
#pragma once

#include <string>

#include "fsrc/core/records/model_command.h"
#include "fsrc/core/table.h"
#include "fsrc/core/verb_tables.h"

namespace tbk {

// A command routine: reads its command from CommandBuffer and the shared records, reports
// its own errors and returns.
using CommandRoutine = void (*)();
// A model routine, and the pre-scan's steps around it: each is handed the model command's own
// record (fsrc/core/records/model_command.h), which lasts for one pass of the command.
using ModelRoutine = void (*)(ModelCommandRecord& command);

// The routines the loop calls. A null entry means "not available in this version": the loop
// then calls not_available (the dispatch layer's default), or reports it itself while no
// dispatch table has been installed.
// The moments of EXECUTE;Impute at which the imputation framework acts.
enum class ImputationStep {
  kCountEquations,  // returns the number of imputation equations
  kRecordMissing,   // the start of the run: the missing cells recorded
  kNewDraws,        // before each pass: new draws into them
  kRestoreMissing,  // the end of the run: the cells missing again
};

struct CommandDispatchTableRecord {
  Table<CommandRoutine, kGeneralVerbSlots> general{};  // by general verb number
  Table<ModelRoutine, kModelVerbSlots> model{};        // by model number
  CommandRoutine not_available = nullptr;  // reads CommandLoopState for the verb it names

  // The model branch: the pre-scan before the model routine (PrescanModelCommand), and its
  // requests after it (the sample-marker variable and the model sample given back).
  ModelRoutine prescan_model = nullptr;
  ModelRoutine after_model = nullptr;
  // Before the pre-scan of every model command but PARTIALS, SIMULATE and NAMELIST: the
  // dummy variables the last model command's lists made are deleted (WriteNamesIntoCommand).
  CommandRoutine write_names_into_command = nullptr;
  // The FOR[...] iteration of model commands. The set-up reads a FOR[...] part of the command
  // (iterating := true when there is one), reports the passes and prepares the first; it
  // returns the number of passes: 1 without FOR[...], 0 after a reported error (no model
  // runs). pass_end follows each pass (the base sample already given back) and prepares the
  // next; finish follows the last (the homogeneity test, the base sample given back).
  int (*for_iteration_setup)(bool& iterating) = nullptr;
  void (*for_iteration_pass_end)(int pass) = nullptr;
  CommandRoutine for_iteration_finish = nullptr;

  // The loop head: the group columns of the FOR[...] prefix, located before every command.
  CommandRoutine locate_group_variables = nullptr;
  // The pre-pass on every command read: a bootstrap block ({BOOTSTRAP...} before the "$")
  // becomes a one-command procedure and the EXECUTE command that replicates it (verb2 is the
  // typed model verb; verb becomes EXEC). Returns 1 after a reported error: the command is
  // given up.
  int (*set_up_replications)(const std::string& verb2, std::string& verb) = nullptr;

  // Procedure-run control: the decision at a running procedure's closing STOP (run it again,
  // with which sample, or end it), and the close of the procedure scope at the end of a
  // command file. Without them a procedure ends at its STOP.
  CommandRoutine procedure_end = nullptr;
  CommandRoutine close_procedure_scope = nullptr;

  // The estimation framework's collection of a bootstrap or jackknife run, after each run of
  // the procedure. While none is installed EXECUTE refuses ;Bootstrap and ;Jackknife.
  CommandRoutine run_bootstrap_or_jackknife = nullptr;
  // The estimation framework's multiple-imputation steps of EXECUTE;Impute (ImputationStep
  // below; the count of equations is the only one that returns a value). While none is
  // installed EXECUTE refuses ;Impute.
  int (*imputation_step)(ImputationStep step) = nullptr;
};
extern CommandDispatchTableRecord CommandDispatchTable;

// The loop's state, lasting across commands and runs.
struct CommandLoopStateRecord {
  std::string verb = "    ";   // as ReadNextCommand returned it
  std::string verb2 = "    ";  // the typed model verb
  int ModelTimerSwitch = 0;    // 1 after TIME, 0 after NOTIME
  double timer_start = 0.0;    // seconds since midnight at the start of a model command
  int saved_model_number = 0;
  std::string SavedModelCommand;  // the last model command as the pre-scan left it
  int ImportExportSwitch = 0;     // 1 while IMPORT/EXPORT is served by READ/WRITE
  int ListTermSwitch = 1;         // 0 for CALC and MATRIX
  int stopped_by_user = 0;        // 1 when the last run ended on StopFlag
  int stopped_by_answer = 0;      // 1 when a question's answer (DEBUG's) ended the last run
};
extern CommandLoopStateRecord CommandLoopState;

// The general verb number of the command being served (12 = MODE).
extern int CurrentCommandNumber;

// The numbered error of a command whose routine is not in this version.
inline constexpr int kNotAvailableError = 890;
// Memory ran out during a command: the run ends.
inline constexpr int kOutOfMemoryError = 862;
// Reports kNotAvailableError naming the current command's verb (the model verb for models).
void ReportCommandNotAvailable();

// Runs the command file CommandFileName from its first command to STOP, then closes and
// deletes it (unit 8). Returns when the stream ends, at STOP, or when StopFlag is raised.
// A stop request left from before the run is dropped, unless keep_pending_stop: a runner that
// takes stop requests while it prepares the run (Ctrl-C during its start) passes true, and a
// request already made then ends the run before its first command.
void ExecuteCommands(bool keep_pending_stop = false);

// Calls the routine of general verb number `slot` (or the not-available default).
void CallGeneralRoutine(int slot);
// Calls the routine of model number `model` with the command's record (or the not-available
// default).
void CallModelRoutine(int model, ModelCommandRecord& command);

// Runs one model command as the loop runs a model command that was read: pre-scan, model
// routine and the requests after it. verb: the model verb as typed (its first four letters
// count); text: the sub-commands as the reader leaves them in the command buffer (upper case,
// no blanks, ";" between them, the closing "$"). The loop's words, the current model and
// command numbers and the command buffer are those of the calling command again on return.
// False (nothing run) when verb is no model verb. Used by commands that estimate a model on
// samples of their own (DECOMPOSE).
bool RunModelCommandText(std::string_view verb, std::string_view text);

}  // namespace tbk
