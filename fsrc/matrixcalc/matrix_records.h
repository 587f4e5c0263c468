// The records through which the MATRIX processor and its evaluators exchange one term: the
// statement context (which function a term calls, where the term lies in CommandBuffer,
// the target of the statement, the dimensions of the result and the error to report), and
// the term's buffers: the result every evaluator leaves its term in and the four scratch
// buffers the evaluators share. One MATRIX command owns both (MatrixStatement) and hands them
// to the processor and to every evaluator of fsrc/matrixcalc.
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/matrixcalc/matrix_limits.h"

namespace tbk {

// Status words of an evaluator.
inline constexpr int kMatrixOk = 0;
inline constexpr int kMatrixFailed = 1;    // failed, or (from the term evaluator) not its form
inline constexpr int kMatrixReported = 2;  // failed, the error already reported

struct MatrixStatementContextRecord {
  int MatrixFunctionCode = 0;  // slot of MatrixFunctionNameTable the term calls; 0 none
  int TermStart = 0;           // the position just before the term's first character
  int TermEnd = 0;             // the position of the character that ends the term
  int MatrixErrorCode = 0;     // the error the processor reports when a step fails
  int MatrixStatus = 0;        // kMatrixOk, kMatrixFailed, kMatrixReported
  int ResultRows = 0;          // dimensions of the result in the term buffers' result
  int ResultColumns = 0;
  int TargetSlot = 0;           // MatrixTable slot of the statement's target matrix; 0 none
  int TargetIsNew = 0;          // 1 when the statement creates the target matrix
  int TargetStart = 0;          // MatrixWorkArea position of the target's elements; 0 none
  int TargetNamelist = 0;       // the namelist named as the target; 0 none
  int KeptNamelistCount = 0;    // NamelistTable's true count while a MATRIX command runs
  int DisplaySuppressed = 0;    // 1: an evaluator showed its own result
  int CommandRunning = 0;       // 1 while RunMatrixCommand runs (the kept count is in force)
  int GroupSizesRefreshed = 0;  // 1 once XTXP has refreshed the panel's group sizes
};

// The buffers of the current term, all of one size (kDefaultMatrixResultLimit elements): the
// result every evaluator leaves its term in, by rows (MatrixResultLimit elements at most), and
// four scratch buffers (operand rows, transposes, products, the middle of a moment form, the
// exponent matrix). The five tables (2 MB) are taken from the tables a finished statement gave
// back, and given back in turn, so a procedure that runs MATRIX thousands of times does not
// allocate and clear them each time; a statement starts with the elements the last one left.
struct MatrixTermBuffersRecord {
  MatrixTermBuffersRecord();
  ~MatrixTermBuffersRecord();
  MatrixTermBuffersRecord(const MatrixTermBuffersRecord&) = delete;
  MatrixTermBuffersRecord& operator=(const MatrixTermBuffersRecord&) = delete;

  DynamicTable<double> result;
  DynamicTable<double> work[4];
};

// One MATRIX command's statement state: its context and its term buffers. RunMatrixCommand
// owns one for the command's statements; a command run inside another (composed MATRIX text
// that a CALC function runs) has its own.
struct MatrixStatement {
  MatrixStatementContextRecord context;
  MatrixTermBuffersRecord buffers;

  // The result buffer, by rows from element 1.
  double* result() { return buffers.result.base(); }
  // The dimensions of the result the evaluator left in the result buffer.
  void SetResultShape(int rows, int columns) {
    context.ResultRows = rows;
    context.ResultColumns = columns;
  }
};

// The namelist count the MATRIX evaluators look namelists up with: the kept count while a
// MATRIX command runs (NamelistTable's own count then reads 0), the table's count otherwise.
int MatrixNamelistCount(const MatrixStatementContextRecord& c);
// The slot of a namelist among those MatrixNamelistCount covers, 0 when absent.
int FindMatrixNamelist(const MatrixStatementContextRecord& c, const EngineName& name);

// The MATRIX language's part of the workspace reset: the loop criteria C(1)..C(3) cleared.
void ResetMatrixCommandRecords();

}  // namespace tbk
