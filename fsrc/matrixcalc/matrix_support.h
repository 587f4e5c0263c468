// Small services the MATRIX processor and its evaluators share: reading values out of a
// piece of term text through the command scanners, placing temporaries after the named
// matrices, fetching a matrix by slot, inverting a general square matrix with a singularity
// test, walking the sample panel group by panel group, and the numbered errors whose text the
// caller composes. Not for use outside fsrc/matrixcalc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/table.h"
#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk::matrixcalc {

// An error already reported by a routine that was called (nothing more to report but the
// term's own follow-up).
inline constexpr int kAlreadyReported = -2;

// Reads text as one value (a number, N, PI, _MV_, a scalar, a matrix element or a 1 x 1
// matrix) with ParseNumericValue, lending it the start of CommandBuffer. False when text is
// none of these.
bool ReadTextValue(std::string_view text, double& value);

// Reads text as a list of values with ParseValueSpec, quietly; hide_matrices makes matrix
// names no values (the table counts as empty meanwhile). False when the list does not parse.
bool ReadTextValueList(std::string_view text, DynamicTable<double>& values, int& count,
                       bool hide_matrices);

// A namelist's members, or (when variable_too) a single variable, named by text. False when
// text names neither or the namelist is empty.
bool NamelistOrVariable(const MatrixStatementContextRecord& c, std::string_view text,
                        std::vector<int>& vars, bool variable_too);

// R (p x q, by rows) += X'Y over n rows (X n x p, Y n x q, by rows).
void AddCrossProducts(int n, int p, int q, const std::vector<double>& X,
                      const std::vector<double>& Y, std::vector<double>& R);

// R (p x q, by rows) += (X'e)(Y'e)' over n rows: the products of the residual-weighted sums.
void AddWeightedSumProducts(int n, int p, int q, const std::vector<double>& e,
                            const std::vector<double>& X, const std::vector<double>& Y,
                            std::vector<double>& R);

// Walks observations 1 .. count of the current sample in panel groups of sizes[0], sizes[1],
// ... in turn: row() for each observation (loaded), end_group() after the last observation
// of each group. The walk stops when the groups are used up (observations left over are not
// visited) or the sample ends (a group cut short is not ended).
template <typename Row, typename EndGroup>
void WalkPanelGroups(int count, const std::vector<int>& sizes, Row&& row, EndGroup&& end_group) {
  std::size_t group = 0;
  int left = sizes.empty() ? 0 : sizes[0];
  WalkSample(count, [&](int) {
    if (group >= sizes.size()) return false;
    row();
    if (--left == 0) {
      end_group();
      if (++group < sizes.size()) left = sizes[group];
    }
    return true;
  });
}

// The argument list of a call term NAME(...): the text after "NAME(" without the closing
// ")" or "$".
std::string_view FunctionArguments(std::string_view term);

// One past the last element of the named matrices and the temporaries after them.
long long EndOfMatrices();

// Appends rows x columns values (base pointer, values[1] the first) as a new temporary after
// the named matrices and the temporaries; slot receives its MatrixTable slot. Returns 0, or
// 153 when the table's 100 slots are used, or 233 when the work area has no room (nothing
// is written then).
int StoreTemporaryMatrix(const double* values, int rows, int columns, int& slot);

// Copies the matrix of slot (named or temporary) into buffer (base pointer with room for
// MatrixResultLimit elements). False after error 585 when it is larger.
bool FetchMatrixSlot(int slot, double* buffer, int& rows, int& columns);

// Inverts the n x n matrix A (by rows, base pointer) in place by full-pivot Gauss-Jordan
// elimination. False when it is singular: an exactly zero pivot, or a reciprocal condition
// number (1-norm) below n times the machine epsilon, so that a matrix singular but for
// rounding is refused instead of giving a meaningless inverse; A is then unusable.
bool InvertGeneralMatrix(double* A, int n);

// The rounding error of the eigenvalues of a symmetric matrix of order n whose eigenvalues
// reach largest in magnitude: an eigenvalue within it of zero is zero.
double EigenvalueRoundoff(double largest, int n);

// A = A' in place for a rows x columns matrix (base pointer); scratch holds rows*columns.
void TransposeInPlace(double* A, int rows, int columns, double* scratch);

// Reports error 890 for a form this version does not build: "<form> is not available in
// this version."
void ReportNotAvailable(std::string_view form);

}  // namespace tbk::matrixcalc
