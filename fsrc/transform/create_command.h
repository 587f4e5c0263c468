// The CREATE command: makes and changes variables. RunCreateCommand recognises, in a fixed
// order, the forms that rewrite or replace the command (title, [BY(...)] aggregates,
// GROUPS(...), a command-level IF[...], a bare name list, implicit products, [LAG]=, the
// whole-command functions), compiles every sub-command name = expression (with single-cell
// assignments, FILL, IF(...), (ELSE) and (ENDIF) blocks) completely before any row is
// touched, then runs the row loop over the current sample, logging run-time errors by kind.
// Engine routines also write CREATE text into CommandBuffer and call RunCreateCommand.
#pragma once

#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kEvaluationErrorKinds = 12;
inline constexpr int kCreateErrorsListed = 5;
inline constexpr int kCellAssignmentLimit = 100;

// The name of run-time error kind 1..12, 8 characters, shared with the evaluator of
// user-written functions.
std::string_view EvaluationErrorKindName(int kind);

// The run-time errors of one CREATE command's row loop: the count, the first five (target
// name, sub-command, row, kind) and a counter per kind.
struct CreateErrorLogRecord {
  int count = 0;
  Table<EngineName, kCreateErrorsListed> name;
  Table<int, kCreateErrorsListed> subcommand{};
  Table<int, kCreateErrorsListed> row{};
  Table<int, kCreateErrorsListed> kind{};
  Table<int, kEvaluationErrorKinds> per_kind{};
};

struct CreateCodeRecord;  // create_translator.h

// The value a lagged or leading operand takes when its row lies outside the data; lasts
// across commands (RESET: MissingValueCode; CREATE;[LAG]=value$ changes it).
extern double LagFillValue;

// Runs the CREATE command in CommandBuffer (the sub-command text, upper case, no blanks,
// ended by "$").
void RunCreateCommand();

// The same with the caller's records, for a caller that looks at them after the command:
// compiled receives the sub-commands as compiled (its counters cleared when compilation
// starts; its sample statistics filled when the command names a function that reads them)
// and log the run-time errors (cleared when the row loop starts; a command that ends before
// its rows leaves it as it was).
void RunCreateCommand(CreateCodeRecord& compiled, CreateErrorLogRecord& log);

// The reset of CREATE's lasting word: LagFillValue := MissingValueCode.
void ResetCreateRecords();

}  // namespace tbk
