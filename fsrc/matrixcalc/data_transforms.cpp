// The MATRIX data transforms of a namelist target (see data_moments.h): X = XDEV, XSTD,
// XORN, PCOM or PCOM(A), X = XMLT(A), XMLT(s), XMLT(v) and X = INDX(Y,A) rewrite the data of
// X's members observation by observation over the current sample.
//
// A row in which a member (or, for INDX, a member of Y) is missing enters no sums and is left
// missing in every member, so that the missing-value code is never rewritten as a number.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/data_moments.h"
#include "fsrc/matrixcalc/matrix_expression.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

constexpr int kXdev = FunctionCode("XDEV");
constexpr int kXstd = FunctionCode("XSTD");
constexpr int kXorn = FunctionCode("XORN");
constexpr int kPcom = FunctionCode("PCOM");

// These codes go back to the caller to report, except kBadOperand, which EvaluateOperand reports
// itself.
constexpr int kRowsDiffer = 144;
constexpr int kTableFull = 153;
constexpr int kColumnsDiffer = 166;
constexpr int kNoComma = 167;
constexpr int kOneInTarget = 168;
constexpr int kNamelistFirst = 189;
constexpr int kNoTarget = 194;
constexpr int kNotSquare = 196;
constexpr int kNoVariation = 197;
constexpr int kNonpositiveRoot = 198;
constexpr int kBadOperand = 583;
constexpr int kHighestTargetVariable = 920;
// Highest zero-based position at which the comma of INDX(Y,A) is accepted.
constexpr int kIndxCommaReach = 17;
// Absolute, not relative to the mean: a standard deviation at or below this counts as no
// variation.
constexpr double kScaleFloor = 1e-10;
constexpr double kMultiplierMissingTolerance = 1e-4;

double Value(int v) {
  return CurrentObservation[At(v)];
}

bool AnyMissing(const std::vector<int>& vars) {
  for (const int v : vars)
    if (IsMissingValue(Value(v))) return true;
  return false;
}

// Values are read by variable number but stored by data column, and variable v lies in column v -
// 1. Every store in these transforms makes the same shift.
void SetRowMissing(const std::vector<int>& vars) {
  for (const int v : vars) SetDataCellMissing(DataAreaShape.CurrentRow, v - 1);
}

// Evaluates text as a MATRIX term into values (by rows); error 583 is reported on failure.
bool EvaluateOperand(MatrixStatement& st, std::string_view text, std::vector<double>& values,
                     int& rows, int& cols) {
  int slot = 0;
  int status = 0;
  EvaluateMatrixExpression(st, text, slot, status);
  if (status != 0) {
    ReportErrorText(kBadOperand, "Problem with matrix. See previous diagnostic.");
    return false;
  }
  // The result is copied out of the matrix work area, where element k of the slot sits at start +
  // k, so the transforms hold their own operand while they walk the sample.
  rows = MatrixTable.rows[At(slot)];
  cols = MatrixTable.columns[At(slot)];
  values.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = GetMatrixWorkElement(MatrixTable.start[At(slot)] + static_cast<int>(k));
  return true;
}

// The eigenvalues (descending) and unit eigenvectors (row i of vectors belongs to value i)
// of the symmetric K x K matrix A (by rows).
void Eigen(const std::vector<double>& A, int K, std::vector<double>& values,
           std::vector<double>& vectors) {
  // The solver's arrays are used from index 1, hence the extra element. It takes the lower
  // triangle by rows: for K = 2, packed[1..3] holds a11, a21, a22. On return the first K elements
  // are read as the eigenvalues, so the input triangle is lost.
  std::vector<double> packed(Z(K) * Z(K + 1) / 2 + 2 * Z(K) + 1, 0.0);
  std::size_t p = 1;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j <= i; ++j) packed[p++] = A[Z(i * K + j)];
  std::vector<double> R(Z(K) * Z(K) + Z(K) + 1, 0.0);
  ComputeEigenJacobi(K, packed.data(), R.data());
  values.assign(packed.begin() + 1, packed.begin() + 1 + K);
  vectors.assign(R.begin() + 1, R.begin() + 1 + K * K);
}

// XDEV, XSTD, XORN and PCOM.
int Standardise(int code, std::string_view term, const std::vector<int>& x) {
  const int K = static_cast<int>(x.size());
  std::vector<double> sum(Z(K), 0.0);
  std::vector<double> cross(Z(K) * Z(K), 0.0);
  int rows = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (AnyMissing(x)) return;
    ++rows;
    for (int i = 0; i < K; ++i) {
      const double xi = Value(x[Z(i)]);
      sum[Z(i)] += xi;
      for (int j = 0; j < K; ++j) cross[Z(i * K + j)] += xi * Value(x[Z(j)]);
    }
  });
  // Both divisors are kept at 1 or more, so a sample with no complete row, or just one, causes no
  // division by zero. With no complete row the means are 0.
  const double n = std::max(rows, 1);
  const double m = std::max(n - 1.0, 1.0);
  std::vector<double> mean(Z(K));
  std::vector<double> scale(Z(K), 1.0);
  for (int i = 0; i < K; ++i) mean[Z(i)] = sum[Z(i)] / n;
  if (code != kPcom) {
    if (code != kXdev) {
      // Every scale is tested before the first cell is stored, so error 197 leaves the data of the
      // target as it was. The max with 0 keeps rounding in the subtraction from giving the square
      // root a negative argument.
      for (int i = 0; i < K; ++i) {
        const double ss = cross[Z(i * K + i)] - n * mean[Z(i)] * mean[Z(i)];
        scale[Z(i)] = std::sqrt(std::max(ss, 0.0) / m);
        if (std::fabs(scale[Z(i)]) <= kScaleFloor) return kNoVariation;
      }
    }
    // Turns the raw cross products into the moments of the transformed data: covariances for XDEV,
    // where the scales are 1, and correlations for XSTD and XORN. XORN needs the correlations for
    // its eigenvalues below.
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j)
        cross[Z(i * K + j)] =
            (cross[Z(i * K + j)] - n * mean[Z(i)] * mean[Z(j)]) / (scale[Z(i)] * scale[Z(j)] * m);
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      if (AnyMissing(x)) {
        SetRowMissing(x);
        return;
      }
      for (int i = 0; i < K; ++i)
        StoreDataCell(DataAreaShape.CurrentRow, x[Z(i)] - 1,
                      (Value(x[Z(i)]) - mean[Z(i)]) / scale[Z(i)]);
    });
    if (code == kXdev || code == kXstd) return 0;
  }
  std::vector<double> lambda;
  std::vector<double> v;
  Eigen(cross, K, lambda, v);
  if (code == kXorn) {
    // The rotation divides by the square root of each root, so a zero or negative root, as from
    // linearly dependent members, ends XORN here.
    for (const double l : lambda)
      if (l <= 0.0) return kNonpositiveRoot;
    // P is the symmetric inverse square root of the correlation matrix, the sum over the roots of
    // v v' / sqrt(root). With two members correlated 0.6 the roots are 1.6 and 0.4, the factors
    // 0.791 and 1.581, and P has 1.186 on the diagonal and -0.395 off it. The rotated members are
    // then uncorrelated with unit variance.
    std::vector<double> P(Z(K) * Z(K), 0.0);
    for (int e = 0; e < K; ++e) {
      const double f = 1.0 / std::sqrt(lambda[Z(e)]);
      for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) P[Z(i * K + j)] += f * v[Z(e * K + i)] * v[Z(e * K + j)];
    }
    std::vector<double> z(Z(K));
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      // Incomplete rows were already set missing by the standardising walk, so they can be passed
      // over.
      if (AnyMissing(x)) return;
      // The whole row is copied before its first store, because every new member depends on all
      // the old ones.
      for (int i = 0; i < K; ++i) z[Z(i)] = Value(x[Z(i)]);
      for (int i = 0; i < K; ++i) {
        double s = 0.0;
        for (int j = 0; j < K; ++j) s += P[Z(i * K + j)] * z[Z(j)];
        StoreDataCell(DataAreaShape.CurrentRow, x[Z(i)] - 1, s);
      }
    });
    return 0;
  }
  // PCOM: scores on the eigenvectors of the raw cross products.
  double total = 0.0;
  // Roots at or below 0 are left out of the total that the shares are taken from.
  for (const double l : lambda)
    if (l > 0.0) total += l;
  std::vector<double> z(Z(K));
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (AnyMissing(x)) {
      SetRowMissing(x);
      return;
    }
    for (int i = 0; i < K; ++i) z[Z(i)] = Value(x[Z(i)]);
    // Member e receives the score on eigenvector e, so the first member of the namelist holds the
    // component with the largest root.
    for (int e = 0; e < K; ++e) {
      double s = 0.0;
      for (int j = 0; j < K; ++j) s += v[Z(e * K + j)] * z[Z(j)];
      StoreDataCell(DataAreaShape.CurrentRow, x[Z(e)] - 1, s);
    }
  });
  // PCOM(A): the loadings, the shares and the eigenvalues into matrix A.
  const std::size_t open = term.find('(');
  if (open == std::string_view::npos) return 0;
  std::string name(term.substr(open + 1));
  while (!name.empty() && (name.back() == ')' || name.back() == '$' || name.back() == ' '))
    name.pop_back();
  if (name.empty() || name.size() > static_cast<std::size_t>(EngineName::kLength)) return 0;
  // A has one more row and column than there are members. Row i holds eigenvector i and then its
  // share of the total; the last row holds the eigenvalues and, in the corner, their total. Roots
  // 6 and 2 give shares 0.75 and 0.25 and the corner 8.
  const int size = K + 1;
  std::vector<double> L(Z(size) * Z(size), 0.0);
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) L[Z(i * size + j)] = v[Z(i * K + j)];
    L[Z(i * size + K)] = total > 0.0 ? lambda[Z(i)] / total : 0.0;
    L[Z(K * size + i)] = lambda[Z(i)];
  }
  L[Z(K * size + K)] = total;
  const EngineName target(name);
  // Replacing a matrix that already exists needs no new slot, so a full table stops only a new
  // name.
  if (FindMatrix(target) == 0 && MatrixTable.count >= kMatrixSlots) return kTableFull;
  int err = 0;
  StoreNamedMatrix(L, target, size, size, err);
  return err == 0 ? 0 : matrixcalc::kAlreadyReported;
}

// XMLT(arg): a variable, a number, or a matrix term (1 x 1 or K x K).
int Multiply(MatrixStatement& st, std::string_view term, const std::vector<int>& x) {
  const int K = static_cast<int>(x.size());
  const std::string arg(matrixcalc::FunctionArguments(term));
  int variable = 0;
  double s = 1.0;
  std::vector<double> A;
  // The argument is tried as a variable name, then as a number, and last as a matrix term. A
  // variable therefore hides a matrix of the same name.
  if (!arg.empty() && arg.size() <= static_cast<std::size_t>(EngineName::kLength))
    variable = FindVariable(EngineName(arg));
  if (variable == 0 && !matrixcalc::ReadTextValue(arg, s)) {
    int rows = 0;
    int cols = 0;
    if (!EvaluateOperand(st, arg, A, rows, cols)) return matrixcalc::kAlreadyReported;
    if (rows == 1 && cols == 1) {
      s = A[0];
      // An empty A is the sign for the walk below to multiply by the scalar s.
      A.clear();
    } else if (rows != K || cols != K) {
      return kNotSquare;
    }
  }
  // A missing multiplier variable makes the row missing too, but SetRowMissing is given x, the
  // members of the target, and not this longer list.
  std::vector<int> used = x;
  if (variable != 0) used.push_back(variable);
  std::vector<double> z(Z(K));
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    bool missing = false;
    for (const int u : used)
      missing = missing || std::fabs(Value(u) - MissingValueCode) < kMultiplierMissingTolerance;
    if (missing) {
      SetRowMissing(x);
      return;
    }
    for (int i = 0; i < K; ++i) z[Z(i)] = Value(x[Z(i)]);
    for (int k = 0; k < K; ++k) {
      double r = 0.0;
      if (!A.empty()) {
        // The row is multiplied from the left, z'A. With z = (1, 2) and A = (1, 2 / 3, 4) the
        // members become 1 + 6 = 7 and 2 + 8 = 10.
        for (int i = 0; i < K; ++i) r += z[Z(i)] * A[Z(i * K + k)];
      } else {
        r = (variable != 0 ? Value(variable) : s) * z[Z(k)];
      }
      StoreDataCell(DataAreaShape.CurrentRow, x[Z(k)] - 1, r);
    }
  });
  return 0;
}

// INDX(Y,A): the members of X become y'A.
int Index(MatrixStatement& st, std::string_view term, const std::vector<int>& x) {
  const int K = static_cast<int>(x.size());
  const std::string_view args = matrixcalc::FunctionArguments(term);
  // The split is at the first comma, so later commas stay in the text of A.
  const std::size_t comma = args.find(',');
  if (comma == std::string_view::npos || comma > kIndxCommaReach) return kNoComma;
  const std::string yname(args.substr(0, comma));
  const int list = yname.empty() || yname.size() > static_cast<std::size_t>(EngineName::kLength)
                       ? 0
                       : FindMatrixNamelist(st.context, EngineName(yname));
  if (list == 0) return kNamelistFirst;
  std::vector<int> y;
  for (int i = 1; i <= NamelistTable.size[At(list)]; ++i)
    y.push_back(NamelistTable.member[At(list)][At(i)]);
  std::vector<double> A;
  int rows = 0;
  int cols = 0;
  if (!EvaluateOperand(st, args.substr(comma + 1), A, rows, cols))
    return matrixcalc::kAlreadyReported;
  // A needs one row per member of Y and one column per member of X: three Y variables and two
  // targets take a 3 x 2 matrix. Both checks come before the walk, so a mismatch changes no data.
  if (cols != K) return kColumnsDiffer;
  if (rows != static_cast<int>(y.size())) return kRowsDiffer;
  std::vector<double> z(y.size());
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // Missing values already in X do not matter here, since its members are replaced and not read,
    // unless they also belong to Y.
    if (AnyMissing(y)) {
      SetRowMissing(x);
      return;
    }
    for (std::size_t i = 0; i < y.size(); ++i) z[i] = Value(y[i]);
    for (int k = 0; k < K; ++k) {
      double r = 0.0;
      for (int i = 0; i < rows; ++i) r += z[Z(i)] * A[Z(i * K + k)];
      StoreDataCell(DataAreaShape.CurrentRow, x[Z(k)] - 1, r);
    }
  });
  return 0;
}

}  // namespace

// Collects and checks the target's variable numbers, then hands them to the transform for code.
// Codes other than XMLT and INDX go to Standardise, which treats one it does not test for as XSTD
// up to the early return, so callers must pass a code listed in the header.
int TransformDataByMatrixFunction(MatrixStatement& st, std::string_view term, int code) {
  const int list = st.context.TargetNamelist;
  if (list == 0) return kNoTarget;
  std::vector<int> x;
  for (int i = 1; i <= NamelistTable.size[At(list)]; ++i) {
    const int v = NamelistTable.member[At(list)][At(i)];
    // Variable 1 would map to data column 0 and cannot be rewritten. With 10 variables in the data
    // area the numbers 2 to 11 pass.
    if (v == 1 || v > kHighestTargetVariable || v > DataAreaShape.VariableCount + 1)
      return kOneInTarget;
    x.push_back(v);
  }
  if (x.empty()) return kNoTarget;
  if (code == kFunctionXmlt) return Multiply(st, term, x);
  if (code == kFunctionIndx) return Index(st, term, x);
  return Standardise(code, term, x);
}

}  // namespace tbk
