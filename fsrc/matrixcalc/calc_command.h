// The CALC command: named scalars computed from expressions of numbers, scalars, matrices'
// elements and about 160 functions (distributions and their table values, sample statistics
// of the data, ...). One command carries statements separated by ";" and ended by "$"; each
// computes one number and stores it in a scalar (or a 1 x 1 matrix) and in "*Result*".
//
// Flow: RunCalcCommand splits the statement at its parenthesised groups, evaluates them
// innermost first with EvaluateCalcExpression (each group's value then stands in the text as a
// lower-case letter), which hands the arguments of a named function to EvaluateCalcFunction.
#pragma once

#include <span>

#include <string>
#include <string_view>

#include "fsrc/core/table.h"
#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// The function names by code (slot); slots 165..198 are blank. Only the first matching slot is
// reachable by name, so the later duplicates (84 SGN, 112 RNK, 113 TRC, 130 ATH) and slot 18
// (lower case) are kept but never called.
inline constexpr int kCalcFunctionSlots = 200;

// The arguments of one function call, which the expression evaluator builds and hands to
// the function. kind 0: a number; 1..900: the variable in that slot;
// 900 + k: matrix slot k; -j: namelist j; 1000: a scalar given to TST.
inline constexpr int kCalcArgumentLimit = 100;
struct CalcArgumentListRecord {
  int count = 0;
  Table<int, kCalcArgumentLimit> kind{};
  Table<double, kCalcArgumentLimit> value{};
};

// The code of a function name (its first matching slot, 107 read as 30), 0 when none.
int FindCalcFunction(std::string_view name);

// Computes function code from the call's arguments. status 0 on success; otherwise the error
// has been reported.
void EvaluateCalcFunction(const CalcArgumentListRecord& args, int code, double& result,
                          int& status);

// Evaluates one stretch of CALC text without parentheses (groups already replaced by their
// letters, whose values are in values[0..25]): a comma-separated argument list. code 0 gives
// the value of the last argument; otherwise the function of that code (negative: a subscripted
// variable or matrix) is applied to the arguments. status 1 after a reported failure.
void EvaluateCalcExpression(const std::string& text, int code, const double* values, int groups,
                            double& result, int& status);

// What CALC reaches in a family it may not include, installed by dispatch: the fit measures
// box of a binary choice model for an observed 0/1 variable and a variable of fitted
// probabilities (variable slots), for FIT. While it is empty FIT answers 890.
// The Poe et al. test of POE(x1, x2 [, 1]) (the descriptive commands): alpha from the two
// samples, paired or by full convolution, printed when listing. While it is empty POE answers
// 890.
struct CalcFunctionHooksRecord {
  void (*binary_fit_measures)(int observed, int fitted) = nullptr;
  double (*difference_of_distributions)(std::span<const double> x1, std::span<const double> x2,
                                        bool paired, bool listing) = nullptr;
  // ADF(variable, type, lags): the test's status (0 done, 2..5 its failures), result 0.
  int (*augmented_dickey_fuller)(int variable, int type, int lags, double& result) = nullptr;
};
extern CalcFunctionHooksRecord CalcFunctionHooks;

// The driver for the CALC text in CommandBuffer.
void RunCalcCommand();

// True while the running CALC command lists its results (LIST or PEEK).
bool CalcListingOn();

// Runs CALC statements (text without the "$") for a {calc} term or list item of the MATRIX
// statement whose context is statement: the namelists the MATRIX command hides while it runs
// are visible to them, and the
// caller's command text, FOR[...] subsample and output switch are as before afterwards.
// value := "*Result*"; false when CALC failed (it has reported why).
bool RunCalcText(const MatrixStatementContextRecord& statement, std::string_view text,
                 double& value);

// The per-command state the sample functions reuse: cleared at the start of each command.
void ClearCalcSampleSums();

}  // namespace tbk
