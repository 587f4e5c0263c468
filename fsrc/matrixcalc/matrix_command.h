// The MATRIX command: statements separated by ";" and ended by "$" that define, change,
// combine, show and delete named matrices. The processor splits each statement into terms at
// the top-level operators (+ & - ~ sums, * | @ products), has each term evaluated (the term
// evaluator, a MATRIX function, or its own term forms), combines the results, and stores the
// result under the target's name (or in a scalar), or shows it. It also carries the keyword
// statements (LIST, NOLIST, PEEK, NODISPLAY, PAUSE, RESET, DELETE), the conditional blocks
// IF[...] / [ELSE] / [ENDIF], the loop criteria C(1)..C(3) and the listings of results.
//
// Flow: the command loop calls RunMatrixCommand for the verb MATRIX with the statements in
// CommandBuffer; other routines may compose MATRIX text at the start of CommandBuffer and call
// it directly. Every error ends the command; the statements after it do not run.
#pragma once

namespace tbk {

struct MatrixStatement;

// The MATRIX command of the verb: its statements run with a statement state of their own.
void RunMatrixCommand();
// The MATRIX text in CommandBuffer run with the caller's statement state st (its context is
// started afresh; its buffers hold the last term's result afterwards).
void RunMatrixCommand(MatrixStatement& st);

}  // namespace tbk
