// The user-function evaluator: runs the code of CompiledUserFunctions for the current
// observation (loaded by the caller through the observation loop) and a parameter vector b,
// and returns the value of the command's result function. It walks functions, simulation
// points, subexpressions and steps; FetchOperandByCode fetches one operand by its code and
// applies the step's one-argument function and sign. Simulation over quadrature nodes or
// random draws, and the accumulation of a function over the observations of a group, are done
// here too.
//
// The code is decoded once per compilation into flat step arrays (the record stays the truth:
// any change of it raises its generation and the copy is rebuilt at the next call), so a call
// unpacks nothing and allocates nothing. A subexpression whose operands are variables,
// constants, parameters, subexpression and function values joined by + - * / is marked then,
// and its walk leaves out the general dispatch (the same operations, the same value). The evaluator
// is not re-entrant: a call made while another is running fails at once.
//
// Parameter vectors are base pointers: b[1] is the first parameter (fsrc/core/table.h).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/userfunc/compiled_user_functions.h"

namespace tbk {

// The evaluation error kinds 1..12 (their 8-character texts are CREATE's
// EvaluationErrorKindName, fsrc/transform/create_command.h); kind 999 is a missing value.
enum EvaluationErrorKind : int {
  kZeroDivide = 1,
  kNegativeToPower,
  kOverflow,
  kBoxCoxPower,
  kLogMinus,
  kExpOverflow,
  kSqrMinus,
  kGammaNegative,
  kGammaOverflow,
  kProbabilityRange,
  kBadParameter,
  kBadValue,
  kMissingOperand = 999,
};
inline constexpr std::string_view kMissingOperandText = "MissingX";

// Simulation points an evaluation keeps per function.
inline constexpr int kSimulationPointLimit = 500;

// Group accumulation, set by the caller that walks the observations: the switch, the
// observation's position in its group and the group's size.
struct UserFunctionGroupRecord {
  int active = 0;
  int position = 0;
  int size = 0;
};
extern UserFunctionGroupRecord UserFunctionGroup;

// The step FetchOperandByCode fetches: its operand code, function code and sign.
struct UserFunctionFetchRecord {
  int operand = 0;
  int function = 0;
  int sign = 1;
};

// The failed evaluations of the current model command, which limit the "Cannot compute
// function" messages to five and one closing line. EvaluateUserFunction counts them; the
// model pre-scan starts them again at 0 (ResetUserFunctionErrorCounts, through its hook).
struct UserFunctionErrorCountsRecord {
  int evaluation_errors = 0;     // every failed evaluation of the command
  int missing_value_errors = 0;  // those that met a missing value
};
UserFunctionErrorCountsRecord UserFunctionErrorCounts();
void ResetUserFunctionErrorCounts();

// result := FunctionValue(ResultFunction) at the current observation and b(1..); err 0, or 1
// after a failed evaluation (reported as error 590 for the first five of a model command,
// then one closing line; a missing value under SKIP fails quietly). Under command kind 0 it
// evaluates functions 1..ResultFunction, under every other kind 1..FunctionCount.
void EvaluateUserFunction(double& result, const double* b, int& err);

// For a caller that loads CurrentObservation itself and reads FunctionValue: the functions of
// the command kind (as EvaluateUserFunction runs them) at the current observation and b; 0, or
// the error kind of the first function that failed. Nothing is reported or counted, and no
// stored model, simulation or group accumulation is consulted (the caller has none).
int EvaluateUserFunctionsQuietly(const double* b);

// value := the operand of UserFunctionFetch with its function and sign applied; err 0, or an
// error kind (1..12, 999) with value 0.
void FetchOperandByCode(double& value, const double* b, int& err);

// The central-difference steps of the user-function commands: order 1, 1e-4 |b|; order 2
// (second derivatives), 1e-5 |b|; at b = 0, 1e-6 and 1e-7.
double CentralDifferenceStep(double b, int order);

// d(1..n) := the derivatives of the result function at the current observation with respect
// to b(1..n), by central differences around b (b itself is not changed). Returns 0, or 1 when
// a value could not be computed (its derivative is then a quiet NaN).
int UserFunctionDerivatives(const double* b, int n, double* d);

// ---------------------------------------------------------------- blocks of rows

// The same code run over a block of rows at once: a vector of values per step, one loop per
// operation. Each row's value is the one EvaluateUserFunction gives for it, to the last bit
// (the same operations on the same operands in the same order); a row whose evaluation fails
// is marked with an error kind and nothing is reported or counted, so that the caller can
// replay that row through EvaluateUserFunction, in row order, and report it as the walk over
// the rows does. The block evaluation reads only the data area, the compiled code and the
// parameters, and writes only its work record: lanes of the worker pool run it side by side.

inline constexpr int kUserFunctionBlockRows = 256;

// What one lane works with (sized by the evaluation as it needs). The values of a step's
// operand, of a subexpression or of a function are found through the *_at pointers: in the
// work's own vectors, or, after a moved evaluation, in those of the evaluation it started from.
struct UserFunctionBlockWork {
  std::vector<double> subexpression;  // own values per subexpression slot, kUserFunctionBlockRows
  std::vector<double> operand;        // own values per step slot
  std::vector<const double*> subexpression_at, operand_at, function_at;
  std::vector<double> operand_value;  // per step slot whose operand_at is null: its one value
  std::vector<double> term;
  std::vector<double> chain;         // per step slot that starts a power chain: the chain's values
  std::vector<const double*> cells;  // the rows' cells in the data area
  bool whole = false;                // every row's cells are at hand
  const int* rows = nullptr;
  std::vector<int> kind;  // per row: 0, or an error kind where the row failed
  // What the last whole evaluation (or one again) was of, for EvaluateUserFunctionRowsAgain:
  // its rows, its parameters and the layout it was made in (-1: none to start from).
  std::vector<int> last_rows;
  std::vector<double> last_b;
  long long layout = -1;
  // The value of function f (1..) at row i of the block last evaluated.
  const double* Values(int f) const;
  const double* result = nullptr;  // Values of the result function
};

// On the engine's thread, before blocks are evaluated: decodes the code if it changed and
// tells whether the block evaluator can run the current command's functions: no simulation,
// no accumulation over a group, no stored model, no skipped function, every operand a
// variable copied straight from the data rows, a constant, a parameter, an earlier
// subexpression or an earlier function.
bool PrepareUserFunctionBlocks();

// Whether variable v (a slot of the observation vector, 1 the constant one) is read straight
// from the data rows, so that a block routine may read it from the data area.
bool UserFunctionBlockColumn(int v);

// The value of variable v (UserFunctionBlockColumn(v)) at a data row, as the observation loop
// loads it.
double UserFunctionBlockCell(int row, int v);

// Evaluates the functions at rows[0 .. n-1] (n <= kUserFunctionBlockRows) and b(1..): after
// it work.result[i] and work.kind[i] hold the result function's value and the failure mark of
// row i (0: computed), work.Values(f) each function's values. PrepareUserFunctionBlocks must
// have answered true since the code last changed.
void EvaluateUserFunctionRows(const int* rows, int n, const double* b, UserFunctionBlockWork& work);

// The same rows again at b, where base holds EvaluateUserFunctionRows's evaluation of them at
// parameters that differ from b in b(k) alone: only the steps that depend on b(k) are worked
// out again, the others are taken from base (the same values to the last bit, as the same
// operations on the same operands give them). A row that failed in base is marked failed in
// work too. base must stay as it is while work is read.
void EvaluateUserFunctionRowsMoved(const int* rows, int n, const double* b, int k,
                                   const UserFunctionBlockWork& base, UserFunctionBlockWork& work);

// The same rows as work's last evaluation by EvaluateUserFunctionRows (or by this), the data
// unchanged since, at b: only the steps that depend on a parameter whose value is not the one
// of that evaluation are worked out again, the others keep their values (the same values to
// the last bit). A simulation's draws of one individual differ in the random parameters alone.
// When a row failed in that evaluation, or the rows or the code differ, every step is worked
// out as EvaluateUserFunctionRows does.
void EvaluateUserFunctionRowsAgain(const int* rows, int n, const double* b,
                                   UserFunctionBlockWork& work);

// Rebuilds the decoded copy of the compiled code (the compiler calls it when it is done).
void DecodeCompiledUserFunctions();

// The evaluator's settings and work back to their start-up state.
void ResetUserFunctionEvaluation();

}  // namespace tbk
