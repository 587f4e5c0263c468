// Shared services of the MATRIX evaluators (see matrix_support.h).
#include "fsrc/matrixcalc/matrix_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/core/command_text_loan.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/matrix_temporaries.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/views.h"

namespace tbk::matrixcalc {

namespace {

// Gives the MATRIX evaluators their common text readers, matrix storage and dense arithmetic. Text
// is read by lending it to the command buffer and running the command scanners over it.
// Temporaries take the slots right after the named matrices and their elements follow in the work
// area, so MatrixTable.count and TemporaryMatrixCount together fix the next free slot and, through
// EndOfMatrices, the next free element. Matrices passed by pointer count from element 1, the
// vectors of the two product routines from 0.
constexpr int kTableFull = 153;
constexpr int kNoRoom = 233;

long long Elements(int slot) {
  // Widened before the multiplication, so that large dimensions do not overflow int.
  return static_cast<long long>(MatrixTable.rows[At(slot)]) * MatrixTable.columns[At(slot)];
}

// The 1-norm (largest column sum of magnitudes) of an n x n matrix by rows.
double OneNorm(const double* A, int n) {
  const Mat1<const double> a(A, n, n);
  double norm = 0.0;
  for (int j = 1; j <= n; ++j) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += std::fabs(a(i, j));
    norm = std::max(norm, sum);
  }
  return norm;
}

}  // namespace

bool ReadTextValue(std::string_view text, double& value) {
  if (text.empty() || text.size() >= static_cast<std::size_t>(kCommandBufferLength)) return false;
  // The loan must outlive the parse, which reads from position 1 of the command buffer and not
  // from text.
  CommandTextLoan loan(text);
  int ivalue = 0;
  int err = 1;
  ParseNumericValue(1, value, ivalue, 0, err);
  return err == 0;
}

bool ReadTextValueList(std::string_view text, DynamicTable<double>& values, int& count,
                       bool hide_matrices) {
  if (text.empty() || text.size() >= static_cast<std::size_t>(kCommandBufferLength)) return false;
  CommandTextLoan loan(text);
  // The count is restored on leaving, whether or not the parse succeeds; without hide_matrices it
  // is just set to itself.
  RestoreOnExit<int> hidden(MatrixTable.count, hide_matrices ? 0 : MatrixTable.count);
  int status = -7;  // quiet: a list that does not parse is simply not this form
  count = 0;
  ParseValueSpec(1, values, count, status);
  return status == 0 && count > 0;
}

std::string_view FunctionArguments(std::string_view term) {
  // Five characters are a four-letter name and its parenthesis. One closing character is removed
  // at most, so DSTA(A(1,2)) gives A(1,2) with its own parenthesis intact.
  std::string_view args = term.size() > 5 ? term.substr(5) : std::string_view();
  if (!args.empty() && (args.back() == '$' || args.back() == ')')) args.remove_suffix(1);
  return args;
}

long long EndOfMatrices() {
  const int last = std::min(MatrixTable.count + TemporaryMatrixCount, kMatrixSlots);
  // Relies on the matrices lying in slot order, the last slot ending highest. A last matrix of 2 x
  // 3 starting at 101 gives 107.
  return MatrixTable.start[At(last)] + Elements(last);
}

int StoreTemporaryMatrix(const double* values, int rows, int columns, int& slot) {
  slot = 0;
  const int k = MatrixTable.count + TemporaryMatrixCount + 1;
  if (k > kMatrixSlots) return kTableFull;
  const long long size = static_cast<long long>(rows) * columns;
  const long long start = EndOfMatrices();
  // The last element written is start + size - 1: ten elements from 991 end at 1000 and just fit
  // an area of 1000.
  if (start + size - 1 > kMatrixWorkAreaSize) return kNoRoom;
  MatrixTable.name[At(k)] = EngineName();
  MatrixTable.start[At(k)] = static_cast<int>(start);
  MatrixTable.rows[At(k)] = rows;
  MatrixTable.columns[At(k)] = columns;
  for (long long i = 1; i <= size; ++i)
    MatrixWorkArea[static_cast<std::size_t>(start + i - 1)] = values[i];
  // Counted only after both tests and the copy, so a refused matrix leaves the table and the count
  // unchanged.
  ++TemporaryMatrixCount;
  slot = k;
  return 0;
}

bool FetchMatrixSlot(int slot, double* buffer, int& rows, int& columns) {
  // mode carries the capacity in and the outcome back, 0 for success. The name is left blank
  // because the slot selects the matrix; temporaries have no name.
  int mode = MatrixResultLimit;
  MoveNamedMatrix(EngineName(), slot,
                  std::span<double>(buffer + 1, static_cast<std::size_t>(MatrixResultLimit)), rows,
                  columns, mode);
  return mode == 0;
}

bool InvertGeneralMatrix(double* A, int n) {
  if (n < 1) return false;
  // Taken before the elimination, which overwrites A with its inverse.
  const double norm = OneNorm(A, n);
  std::vector<double> W(static_cast<std::size_t>(2 * n + 1));
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, A, W.data(), det, status);
  if (status != 0) return false;
  const double rcond = 1.0 / (norm * OneNorm(A, n));
  // The diagonal matrix (1, 1e-16) has no zero pivot, but its norm is 1 and that of its inverse
  // 1e16, so rcond is 1e-16, below 2 times 2.2e-16, and it is refused.
  return rcond >= n * std::numeric_limits<double>::epsilon();
}

double EigenvalueRoundoff(double largest, int n) {
  // Order 3 with a largest eigenvalue of 1000 gives about 6.7e-11.
  return 100.0 * std::max(n, 1) * std::numeric_limits<double>::epsilon() * std::fabs(largest);
}

void TransposeInPlace(double* A, int rows, int columns, double* scratch) {
  const long long size = static_cast<long long>(rows) * columns;
  // The copy comes first, since writing the transpose straight into A would overwrite elements not
  // yet read.
  for (long long k = 1; k <= size; ++k) scratch[k] = A[k];
  const Mat1<const double> from(scratch, rows, columns);
  const Mat1<double> to(A, columns, rows);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j) to(j, i) = from(i, j);
}

void ReportNotAvailable(std::string_view form) {
  ReportFormNotAvailable(std::string(form));
}

bool NamelistOrVariable(const MatrixStatementContextRecord& c, std::string_view text,
                        std::vector<int>& vars, bool variable_too) {
  if (text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)) return false;
  const EngineName name(text);
  // A namelist takes precedence over a variable of the same name, and an empty one ends the search
  // with false instead of falling back to the variable.
  if (const int k = FindMatrixNamelist(c, name); k != 0) {
    vars.clear();
    for (int i = 1; i <= NamelistTable.size[At(k)]; ++i)
      vars.push_back(NamelistTable.member[At(k)][At(i)]);
    return !vars.empty();
  }
  if (!variable_too) return false;
  const int v = FindVariable(name);
  if (v == 0) return false;
  vars.assign(1, v);
  return true;
}

void AddCrossProducts(int n, int p, int q, const std::vector<double>& X,
                      const std::vector<double>& Y, std::vector<double>& R) {
  // R is added to and not cleared, so a caller can accumulate over several calls but must size and
  // zero it beforehand.
  for (int t = 0; t < n; ++t)
    for (int i = 0; i < p; ++i) {
      const double x = X[static_cast<std::size_t>(t * p + i)];
      for (int j = 0; j < q; ++j)
        R[static_cast<std::size_t>(i * q + j)] += x * Y[static_cast<std::size_t>(t * q + j)];
    }
}

void AddWeightedSumProducts(int n, int p, int q, const std::vector<double>& e,
                            const std::vector<double>& X, const std::vector<double>& Y,
                            std::vector<double>& R) {
  // The sums start from zero on each call, so one call covers one group. Weighted values 1 and 2
  // in a column add 3 * 3 = 9 to R, where summing row by row would add 1 + 4 = 5.
  std::vector<double> ex(static_cast<std::size_t>(p), 0.0);
  std::vector<double> ey(static_cast<std::size_t>(q), 0.0);
  for (int t = 0; t < n; ++t) {
    const double w = e[static_cast<std::size_t>(t)];
    for (int i = 0; i < p; ++i)
      ex[static_cast<std::size_t>(i)] += w * X[static_cast<std::size_t>(t * p + i)];
    for (int j = 0; j < q; ++j)
      ey[static_cast<std::size_t>(j)] += w * Y[static_cast<std::size_t>(t * q + j)];
  }
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < q; ++j)
      R[static_cast<std::size_t>(i * q + j)] +=
          ex[static_cast<std::size_t>(i)] * ey[static_cast<std::size_t>(j)];
}

}  // namespace tbk::matrixcalc
