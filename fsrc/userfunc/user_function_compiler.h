// The user-function compiler: turns the text of the functions of a nonlinear command into the
// code of CompiledUserFunctions (compiled_user_functions.h). It works in two layers. The
// function compiler loop takes one function at a time, copies its text to the front of
// CommandBuffer, removes its brackets from the innermost outwards and hands every bracket-free
// piece to TranslateUserFunction, which compiles exactly one subexpression per call and
// replaces the piece by its two-letter internal name. The text that remains when no bracket is
// left is the function's last subexpression.
//
// Grammar of one subexpression (no brackets; the internal names aa, ab, ... stand for them):
//   subexpression -> step { step }        each step ends at its operator; ";" ends the piece
//   step          -> { "+" | "-" } [ prefix ] operand operator
//   prefix        -> LOG EXP ... ERC (before an internal name) | SUM GMN PRD
//   operand       -> number | scalar | variable | internal name | label | function name
//                    | DOT[ [label,] list ] | A'B | A'[M[\n\]]B
//   three-value   -> BVN|BVD|BDS|GMP ( arg , arg , arg ) | MIN|MAX ( arg , arg )
#pragma once

#include <string_view>

namespace tbk {

// What the compiler leaves for its caller after a failed translation: the error code the
// caller reports after the translator's own lines (69, or 297 for a badly sized form).
struct UserFunctionCompilerStateRecord {
  int caller_code = 69;
};

// Compiles the bracket-free subexpression CommandBuffer(pos..end) of function
// CompiledUserFunctions.CurrentFunction, whose SubexpressionCount the caller has already
// raised: sets its SubexpressionSteps, adds its steps to StepCount and may add constants,
// three-value functions and bilinear forms. Returns 0 on success and 1 after its messages.
// For the argument list of a three-value function it returns with pos = 0, telling the caller
// to drop the function's name from the text. The character after end is left as it was.
int TranslateUserFunction(int& pos, int& end);

// The function compiler loop: compiles functions 1..count, function f from the text
// command(TextFirst(f)..TextLast(f)) of the command as it stood when the set-up began (the
// loop overwrites CommandBuffer with each function's text). Returns 0, or 1 after the errors
// have been reported (ParameterCount is then 0). Fills the evaluator's decoded copy at the end.
int CompileUserFunctions(std::string_view command, int count);

}  // namespace tbk
