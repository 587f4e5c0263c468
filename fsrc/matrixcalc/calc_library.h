// The CALC function library's own helpers, shared by its files: the arguments as variables,
// the values of the current sample, and the common failure reports. The function families
// live in calc_functions.cpp (numbers, one- and two-variable statistics), calc_data_functions
// (regression summaries, present values, ranks, counts), calc_tests.cpp (the statistical tests
// and their reports), calc_matrix_scalars.cpp (matrix scalars and the multivariate normal)
// and calc_tables.cpp (the printed probability tables).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/transform/for_subsample.h"

namespace tbk {

// What a nested run of MATRIX or CALC text borrows from the command that asked for it: the
// command text (the nested text is written over its start), the command number, the FOR[...]
// subsample and the output switch, which the nested command clears when it ends. All are put
// back when the guard goes out of scope.
class CallerCommandState {
 public:
  CallerCommandState() = default;
  explicit CallerCommandState(int command) : command_(CurrentCommandNumber, command) {}
  CallerCommandState(const CallerCommandState&) = delete;
  CallerCommandState& operator=(const CallerCommandState&) = delete;

 private:
  RestoreOnExit<CommandBufferRecord> buffer_{CommandBuffer};
  RestoreOnExit<int> command_{CurrentCommandNumber};
  RestoreOnExit<ForSubsampleStateRecord> subsample_{ForSubsampleState};
  RestoreOnExit<int> suppressed_{OutputSwitches.OutputSuppressed};
};

// value := the scalar result of the MATRIX function (RANK, TRCE, DTRM, NORM, ...) of argument,
// run as NOLIST;function(argument)$ for the verb CALC with the command text and the caller's
// MATRIX statement kept. false when the MATRIX run reported an error.
bool RunMatrixScalar(std::string_view function, std::string_view argument, double& value);

// S := a(4) + the sum over t = 0..T-1 of x_t / (1 + a(1))^t, T = a(3) rounded: x_t the fixed
// payment a(2) when v is ONE (1), else the value of variable v in the t-th observation of
// the sample. The sum ends after the first term whose weight has fallen to 1e-7. a is a base
// pointer (a[1] first).
void ComputeDiscountedSeriesSum(const double* a, int v, double& s);

}  // namespace tbk

namespace tbk {
struct CalcArgumentListRecord;  // calc_command.h
}  // namespace tbk

namespace tbk::calclib {

// The variable slot of argument i (a variable or a one-member namelist); 0 when it is no
// variable, -1 for a namelist of several members.
int VariableOfArgument(const CalcArgumentListRecord& args, int i);
// The valid values (or every value with keep_missing) of variable slot v over the current
// sample, rows outside an active FOR[...] subsample skipped.
std::vector<double> SampleValues(int v, bool keep_missing = false);
// Observations of the current sample, or of the FOR[...] subsample when one is active.
int SampleSize();
// Error 890 for a function not built yet; returns the failure status 1.
int NotAvailable(int code);
// Error 471 "Cannot compute XXX; parameter n is <word>".
void ParameterFailure(int code, int position, const std::string& word);
// Error code with the function's own text in the message buffer; returns 1.
int Fail(int code, const std::string& text);
// Fewer than n arguments: error 125 (the functions that read past the third check this).
bool HasArguments(const CalcArgumentListRecord& args, int n);

// The families beyond calc_functions.cpp: each returns 0 on success, 1 after a reported
// failure, and -1 when the code is not one of its own.
int DataFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                 double& r);
int TestFunction(const CalcArgumentListRecord& args, int code, double p1, double p2, double p3,
                 double& r);
int MatrixScalarFunction(const CalcArgumentListRecord& args, int code, double p1, double p2,
                         double p3, double& r);
int TableFunction(int code, double p1, double p2, double p3, double& r);

}  // namespace tbk::calclib
