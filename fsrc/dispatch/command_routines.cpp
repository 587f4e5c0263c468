// The dispatch table of this version (see command_routines.h). The general verbs are listed
// by number with the routine that serves each; a verb whose subsystem is not built yet keeps
// the not-available default. Routines that take arguments, or where the loop chooses between
// two routines, get a small wrapper here.
#include "fsrc/dispatch/command_routines.h"

#include "fsrc/core/command_loop.h"

namespace tbk {

void CommandNotAvailable() {
  ReportCommandNotAvailable();
}

void InstallCommandRoutines() {
  CommandDispatchTableRecord& t = CommandDispatchTable;
  t = CommandDispatchTableRecord{};
  t.not_available = &CommandNotAvailable;
  // General verbs served in this version (by general verb number). The loop itself serves
  // MODE (12), STOP (15), the blank verb (18), EXTR (27), TIME (35), CLOSE (38) and
  // NOTIME (56); the reader serves ANAL (1) and its own verbs.
  //
  // Model routines (by model number): none yet.
  //
  // Hooks of the model branch, the FOR[...] iteration and the procedure-run control: none
  // yet; the loop runs a model command as one pass and ends a procedure at its STOP.
}

}  // namespace tbk
