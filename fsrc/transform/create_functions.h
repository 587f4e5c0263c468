// The CREATE function evaluator: the value of one item of a compiled CREATE segment for the
// current row. It decodes up to three operands (constants, row counters, pair operands,
// variables with their centred and standardised forms, matrices, namelists and segment
// values), applies the item's companion code -- one of the 115 built-in functions, a lag or
// lead, or a matrix element -- and its sign, and returns a status for the row loop: 0 usable,
// -1 missing, 1..12 an error of that kind (value 0). It never writes output itself, except
// the MCV note when no panel is set up.
#pragma once

#include "fsrc/transform/create_translator.h"

namespace tbk {

// The run-time error kinds (named by EvaluationErrorKindName, create_command.h).
enum CreateErrorKind : int {
  kZeroDivide = 1,
  kNegativeToPower = 2,
  kOverflow = 3,
  kBoxCoxPower = 4,
  kLogMinus = 5,
  kExpOverflow = 6,
  kSqrtMinus = 7,
  kGammaNegative = 8,
  kGammaOverflow = 9,
  kProbabilityRange = 10,
  kBadFunctionParameter = 11,
  kBadValue = 12,
};

// Operand codes of EvaluateCreateFunction: kind * 10000 + index. Kinds 1 to 5 as the
// language defines them (1 constant of the pool, 2 matrix slot, 3 data variable -- index
// 1..900 the column, 1001..1900 centred, 2001..2900 standardised --, 4 namelist, 5 segment);
// the row counters and the pair operands have kinds of their own, so no pool number can be
// mistaken for them.
inline constexpr int kOperandConstant = 1;
inline constexpr int kOperandMatrix = 2;
inline constexpr int kOperandVariable = 3;
inline constexpr int kOperandNamelist = 4;
inline constexpr int kOperandSegment = 5;
inline constexpr int kOperandOrdinal = 6;  // SampleOrdinal
inline constexpr int kOperandRow = 7;      // CurrentRow
inline constexpr int kOperandPair = 8;     // index: the pool constant a * 1000 + b + 0.1

// What the evaluator keeps across the rows of one command (the NDX group counter, the MCV
// note switch) lives in create_functions.cpp: the command's row loop clears it before its
// first row and marks each new row, so that NDX moves its counters once per row.
void StartCreateEvaluatorRun();
void StartCreateEvaluatorRow();

// Where the evaluator reads a row's values: X(1..) of the observation and the values of the
// segments already worked out for the row. Unset (null), it reads CurrentObservation and the
// compiled command's segment values, as the row loop needs; the block evaluator points them, on
// each of its threads, at the row that thread works on.
struct CreateRowValuesRecord {
  const double* observation = nullptr;  // observation[k] is X(k)
  const double* segments = nullptr;     // segments[s] is the value of segment s
};
extern thread_local CreateRowValuesRecord CreateRowValues;

// True for a built-in function whose value depends on its operands' values alone (no row
// counter, date, group counter, rank, random draw, namelist, matrix or other row): the block
// evaluator may work it out for any row on any thread.
bool IsPlainCreateFunction(int code);

// The evaluators read the constants, argument lists and sample statistics of the command
// compiled (and, unless CreateRowValues points elsewhere, its segment values).

// value and status of function `code` (0 none, 1..150 a function, < 0 a lag, 151..500 a
// lead, > 1000 an element of matrix slot code - 1000) on the operands, with the sign applied.
int EvaluateCreateFunction(const CreateCodeRecord& compiled, int code, int sign, int operand1,
                           int operand2, int operand3, double& value);

// The value of one compiled item: maps the instruction's operand (and an argument list) to
// the operand codes above and calls EvaluateCreateFunction.
int EvaluateCreateItem(const CreateCodeRecord& compiled, int instruction, int companion,
                       double& value);

// An item decoded once for the rows of a command (PreparedCreateItem, create_translator.h):
// evaluating it for a row gives what EvaluateCreateItem gives.
void PrepareCreateItem(const CreateCodeRecord& compiled, int instruction, int companion,
                       PreparedCreateItem& item);
int EvaluatePreparedCreateItem(const CreateCodeRecord& compiled, const PreparedCreateItem& item,
                               double& value);

// row := the row L observations of the current sample before (L < 0) or after (L > 0) the
// current row; 0 when the walk leaves rows 1 .. ActiveRowCount. L = 0: the current row.
void FindLaggedRow(int L, int& row);

}  // namespace tbk
