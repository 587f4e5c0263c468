// The exponent step of a MATRIX term:
//
//   power -> base "^" exponent   matrix power (square base; an integer power by repeated
//                                products, the inverse first for a negative one; any other
//                                power through the eigenvalues of the symmetric base)
//          | base "!" exponent   each element raised to the exponent
//
// The exponent is a named matrix (element by element against the base, or a 1 x 1 base
// raised to each of its elements) or a number or scalar.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/matrixcalc/matrix_term_steps.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"

namespace tbk::matrixcalc {

namespace {

constexpr int kSingular = 438;
constexpr int kPowerNotSquare = 716;
constexpr int kPowerDimensions = 717;
constexpr int kExponentTooLarge = 718;
constexpr int kNegativePowerNotPd = 719;
constexpr int kNegativeRoot = 720;
constexpr int kRootOverflow = 721;
constexpr int kNegativeValue = 722;
constexpr int kValueOverflow = 723;
constexpr int kUnresolvedExponent = 568;
constexpr double kLargestExponent = 100.0;
constexpr double kIntegerTolerance = 1e-7;

double* Buffer(MatrixTermBuffersRecord& buffers, int k) {
  return buffers.work[k].base();
}

int Fail(int code, const char* text) {
  SetMessage(text);
  return code;
}

// x^p element by element; 722 for a negative x with a fractional p, 723 on overflow.
int GuardedElement(double x, double p, double& out) {
  int status = 0;
  out = GuardedPower(x, p, status);
  if (status == 1) return Fail(kNegativeValue, "Raising negative value to noninteger power.");
  if (status == 2) return Fail(kValueOverflow, "Raising large value to power causes overflow.");
  return 0;
}

// R (n x n) := R^k for an integer k >= 1, by k - 1 products with the base.
void IntegerPower(MatrixTermBuffersRecord& buffers, double* R, int n, int k) {
  const long long size = static_cast<long long>(n) * n;
  double* base = Buffer(buffers, 1);
  double* product = Buffer(buffers, 2);
  std::copy_n(R + 1, size, base + 1);
  const Mat1<const double> r(R, n, n), b(base, n, n);
  const Mat1<double> out(product, n, n);
  for (int step = 1; step < k; ++step) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double sum = 0.0;
        for (int m = 1; m <= n; ++m) sum += r(i, m) * b(m, j);
        out(i, j) = sum;
      }
    std::copy_n(product + 1, size, R + 1);
  }
}

// R (n x n, taken as symmetric from its lower triangle) := the sum of lambda^p v v' over its
// eigenpairs.
int EigenPower(MatrixTermBuffersRecord& buffers, double* R, int n, double p) {
  double* packed = Buffer(buffers, 1);
  double* V = Buffer(buffers, 2);
  const Mat1<double> r(R, n, n);
  const PackedSym<double> lower(packed, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) lower(i, j) = r(i, j);
  ComputeEigenJacobi(n, packed, V);
  // A root within rounding of zero is zero: a singular matrix has no negative power, and a
  // semidefinite one keeps its fractional powers, whichever sign the rounding left the root.
  double largest = 0.0;
  for (int k = 1; k <= n; ++k) largest = std::max(largest, std::fabs(packed[k]));
  const double rounding = n * std::numeric_limits<double>::epsilon() * largest;
  for (int k = 1; k <= n; ++k)
    if (std::fabs(packed[k]) <= rounding) packed[k] = 0.0;
  std::vector<double> powered(static_cast<std::size_t>(n) + 1);
  if (p < 0.0)
    for (int k = 1; k <= n; ++k)
      if (!(packed[k] > 0.0))
        return Fail(kNegativePowerNotPd, "Cannot raise non PD matrix to negative power");
  for (int k = 1; k <= n; ++k) {
    int status = 0;
    powered[Z(k)] = GuardedPower(packed[k], p, status);
    if (status == 1) return Fail(kNegativeRoot, "Raising negative root to noninteger power.");
    if (status == 2) return Fail(kRootOverflow, "Raising large root to power causes overflow.");
  }
  const Mat1<const double> v(V, n, n);  // eigenvector k in row k
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += powered[Z(k)] * v(k, i) * v(k, j);
      r(i, j) = sum;
      r(j, i) = sum;
    }
  return 0;
}

// The matrix power R^p of the square R (n x n).
int MatrixPower(MatrixTermBuffersRecord& buffers, double* R, int n, double p) {
  if (std::fabs(p) > kLargestExponent)
    return Fail(kExponentTooLarge, "Matrix^power. Exponent is too large, > 10.");
  if (std::fabs(std::trunc(p) - p) >= kIntegerTolerance) return EigenPower(buffers, R, n, p);
  int k = static_cast<int>(std::trunc(p));
  if (k == 0) {
    const Mat1<double> r(R, n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) r(i, j) = i == j ? 1.0 : 0.0;
    return 0;
  }
  if (k < 0) {
    if (!InvertGeneralMatrix(R, n)) return kSingular;
    k = -k;
  }
  IntegerPower(buffers, R, n, k);
  return 0;
}

}  // namespace

int ApplyMatrixExponent(MatrixTermBuffersRecord& buffers, std::string_view exponent,
                        bool elementwise, int& rows, int& columns) {
  double* R = Buffer(buffers, 0);
  double* E = Buffer(buffers, 3);
  int erows = 1;
  int ecols = 1;
  const int slot =
      exponent.size() <= static_cast<std::size_t>(EngineName::kLength) && !exponent.empty()
          ? FindMatrix(EngineName(exponent))
          : 0;
  if (slot != 0) {
    if (!FetchMatrixSlot(slot, E, erows, ecols)) return kAlreadyReported;
  } else if (!ReadTextValue(exponent, E[1])) {
    return Fail(kUnresolvedExponent, "Cannot resolve exponent in matrix power.");
  }
  const long long base_size = static_cast<long long>(rows) * columns;
  const long long exponent_size = static_cast<long long>(erows) * ecols;
  if (exponent_size == 1) {
    if (base_size == 1 || !elementwise) {
      if (rows != columns) return Fail(kPowerNotSquare, "In MATRIX ^ power, MATRIX is not square.");
      return MatrixPower(buffers, R, rows, E[1]);
    }
    for (long long k = 1; k <= base_size; ++k)
      if (const int code = GuardedElement(R[k], E[1], R[k]); code != 0) return code;
    return 0;
  }
  if (base_size == 1) {
    const double x = R[1];
    for (long long k = 1; k <= exponent_size; ++k)
      if (const int code = GuardedElement(x, E[k], R[k]); code != 0) return code;
    rows = erows;
    columns = ecols;
    return 0;
  }
  if (rows != erows || columns != ecols)
    return Fail(kPowerDimensions, "MATRIX^matrix power. Not same dimensions.");
  for (long long k = 1; k <= base_size; ++k)
    if (const int code = GuardedElement(R[k], E[k], R[k]); code != 0) return code;
  return 0;
}

}  // namespace tbk::matrixcalc
