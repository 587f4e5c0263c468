// The labels and DO loops of a running procedure. When EXECUTE starts a procedure it indexes
// the procedure's LABEL commands and checks and tables its loops; while the procedure runs,
// GOTO and DOIF jump to a label and the DO commands and ENDDO step their loops, each by
// moving the procedure's next command (ProcedureBuffer.current_command, which already points
// after the command being served). Outside a running procedure these commands do nothing.
//   LABEL;n$                           n a number or a scalar (its value)
//   GOTO;n[;condition]$                jumps after LABEL;n when the condition holds
//   DOIF;n;condition$                  jumps after LABEL;n when it does not
//   DOUNTIL;label;condition$ ... ENDDO;label$
//   DOWHILE;label;condition$ ... ENDDO;label$
//   DOFOR;label;index=from,to[,step]$ ... ENDDO;label$
// Procedure commands are addressed by their number in ProcedureBuffer.
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kProcedureLabelLimit = 10;
inline constexpr int kDoLoopLimit = 10;

// The LABEL commands of the procedure: the first 10, by value and command number.
struct ProcedureLabelTableRecord {
  int count = 0;
  Table<int, kProcedureLabelLimit> value{};
  Table<int, kProcedureLabelLimit> command{};
};

enum DoLoopKind : int { kDoUntilLoop = 1, kDoWhileLoop = 2, kDoForLoop = 3 };

struct DoLoop {
  int start = 0;  // the DO... command
  int end = 0;    // its ENDDO
  int kind = 0;   // DoLoopKind
  EngineName label;
  int index_scalar = 0;  // ScalarTable slot of the DOFOR index
  // The ScalarTable slot of each bound given by a scalar name, 0 when given as a number.
  int from_slot = 0;
  int to_slot = 0;
  int step_slot = 0;
  int bound_flag = 0;  // not 0 when any bound is a scalar
  // The bounds as the table keeps them: the last value with its tolerance, step 1 when
  // omitted.
  double from = 0.0;
  double to = 0.0;
  double step = 1.0;
  // The last value and step in force since the loop was last entered.
  double run_to = 0.0;
  double run_step = 1.0;
};

struct DoLoopTableRecord {
  int count = 0;
  Table<DoLoop, kDoLoopLimit> loop;
};

// The LABEL commands of ProcedureBuffer indexed for GOTO and DOIF. status := 0 (labels that
// do not read are passed over).
void IndexProcedureLabels(int& status);
// The DO loops of ProcedureBuffer matched with their ENDDO and tabled; DOFOR's index and
// scalar bounds become scalars. status := 0, or 1 after a reported error (448, 449, 267 to
// 269, 647 to 651).
void CheckProcedureLoops(int& status);

// DOUNTIL, DOWHILE, DOFOR and ENDDO of the running procedure (CommandBuffer holds the
// command's text after the verb).
void StepDoLoop();
// GOTO (mode 0) and DOIF (mode 1) of the running procedure. Never reports.
void JumpToProcedureLabel(int mode);
// The GOTO and DOIF verbs: JumpToProcedureLabel with the mode of CurrentCommandNumber.
void RunJumpCommand();

// Every ScalarTable slot the procedure's loops and run keep (DOFOR indexes and bounds, the
// EXECUTE loop scalar, the scalar asked for after each run) follows the scalars when local
// scalars are inserted or removed: slots from `first` on move by `by`; with a negative `by`
// the slots first + by .. first - 1 are the ones removed and become 0.
void MoveProcedureScalarSlots(int first, int by);

// Both tables emptied (a workspace reset).
void ResetProcedureLabelTables();

}  // namespace tbk
