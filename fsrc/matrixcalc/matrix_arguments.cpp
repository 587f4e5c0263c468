// MATRIX function arguments (see matrix_arguments.h).
//
//   call     -> NAME "(" argument {"," argument} ")"
//   argument -> ["-"] term          (the term evaluator's forms: a name, A', [A], A'B, ...)
//   MVNP/MVND "(" (namelist | matrix) "," matrix ")"
#include "fsrc/matrixcalc/matrix_arguments.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/calc_records.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Splits a function's argument text into signed items, has them evaluated into MatrixTable slots,
// and works out from the slots' dimensions whether the call is conformable and how large its
// result will be. Only dimensions are examined on this path; the elements are left to the function
// engine. The multivariate normal functions take a separate path, which looks up two names,
// prepares the covariance once and then computes one value per row or observation. Both paths
// report their outcome through the statement context's status, error code and result shape.
constexpr int kNoTerminator = 150;
constexpr int kNotInTable = 163;
constexpr int kNameNotFound = 167;
constexpr int kSameRows = 170;
constexpr int kNotSquare = 171;
constexpr int kNotSquareB = 172;
constexpr int kNotVectorOrSquare = 173;
constexpr int kNeedsTwo = 175;
constexpr int kFormNotConformable = 176;
constexpr int kSumDimensions = 177;
constexpr int kProductNotConformable = 178;
constexpr int kTransposeNotConformable = 179;
constexpr int kMiprNotSquare = 181;
constexpr int kProductNotSquare = 182;
constexpr int kMiprNotConformable = 183;
constexpr int kNotPositiveDefinite = 185;
constexpr int kTooLarge = 193;
constexpr int kCovarianceNotConformable = 255;

// The largest number of rows MVNP and MVND compute, and the largest covariance they copy.
constexpr int kMvnRowLimit = 22650;
// A square covariance within this many elements has order 70 at most, since 70 x 70 is 4900 and 71
// x 71 is 5041.
constexpr int kMvnCovarianceLimit = 5000;
// Serves as minus infinity for the lower integration limits.
constexpr double kMvnLowerLimit = -1e10;
constexpr double kDensityExponentLimit = 30.0;

// Dimensions are long long so that products can be compared with the result limit before anything
// is narrowed. The Kronecker product of two 300 x 300 matrices has 8.1e9 elements, more than a
// 32-bit int holds. A 1 x 1 matrix is both square and a vector.
struct Shape {
  long long rows = 0;
  long long cols = 0;
  bool square() const { return rows == cols; }
  bool vector() const { return rows == 1 || cols == 1; }
};

// k counts operands from 1, and the slot must already have been filled from the evaluated list.
Shape OperandShape(const MatrixOperandsRecord& o, int k) {
  const int slot = o.slots[At(k)];
  return {MatrixTable.rows[At(slot)], MatrixTable.columns[At(slot)]};
}

// Functions that are refused with 175 when fewer than two operands are given. This test must run
// before PlanResult, which substitutes the first operand for a missing second one. The number is a
// minimum: chains and sums accept more.
bool IsTwoOperandFunction(int code) {
  switch (code) {
    case FunctionCode("QFRM"):
    case FunctionCode("MSUM"):
    case FunctionCode("MDIF"):
    case FunctionCode("MPRD"):
    case FunctionCode("MTPR"):
    case FunctionCode("MTTP"):
    case FunctionCode("MIPR"):
    case FunctionCode("MPRI"):
    case FunctionCode("QFRI"):
    case FunctionCode("KRON"):
    case FunctionCode("DIRP"):
    case FunctionCode("QFII"):
    case FunctionCode("QFIM"):
    case FunctionCode("NVSM"):
    case FunctionCode("QROW"):
    case FunctionCode("IPRD"):
    case FunctionCode("MSUB"):
      return true;
    default:
      return false;
  }
}

// The arguments at the top level of args (commas inside brackets belong to their argument),
// each without its leading "-", whose sign goes to signs; empty arguments are dropped. The
// list returned ends with ")" for ExtractListItem.
std::string SignedList(std::string_view args, Table<double, kMaxMatrixOperands>& signs,
                       int& count) {
  // For "-A,[B,C],,D" the list becomes "A,[B,C],D)", the count 3 and the signs -1, 1, 1.
  std::string list;
  count = 0;
  std::size_t p = 0;
  // The bound includes args.size() so that a last pass can run at the end of the text; after a
  // trailing comma it finds an empty item and drops it.
  while (p <= args.size()) {
    std::size_t q = p;
    int depth = 0;
    for (; q < args.size(); ++q) {
      const char ch = args[q];
      if (ch == ',' && depth == 0) break;
      if (ch == '(' || ch == '[' || ch == '{') ++depth;
      // An unmatched closing bracket leaves the depth at 0, so later commas still separate
      // arguments. The kinds of bracket are not matched against each other.
      if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) --depth;
    }
    std::string_view item = args.substr(p, q - p);
    double sign = 1.0;
    // One minus sign is removed at most; anything after it, even a second minus, stays in the item
    // for the term evaluator.
    if (!item.empty() && item.front() == '-') {
      sign = -1.0;
      item.remove_prefix(1);
    }
    if (!item.empty()) {
      ++count;
      // Counting goes on past the table's capacity while storing stops, so the caller can see that
      // there were too many arguments and refuse them.
      if (count <= kMaxMatrixOperands) signs[At(count)] = sign;
      if (!list.empty()) list += ',';
      list += item;
    }
    p = q + 1;
  }
  return list + ")";
}

// The shape of the chain product A1 A2 ... Am: every pair conformable (178) and every
// partial product within the result limit (193).
int PlanChainProduct(const MatrixOperandsRecord& o, Shape& result) {
  // The row count stays that of the first operand and the column count moves along the chain: 2 x
  // 3, 3 x 4 and 4 x 5 give 2 x 4 and then 2 x 5.
  result = OperandShape(o, 1);
  for (int k = 2; k <= o.count; ++k) {
    const Shape next = OperandShape(o, k);
    if (result.cols != next.rows) return kProductNotConformable;
    result.cols = next.cols;
    // Tested at each step because an intermediate product can be larger than the final one: 1000 x
    // 1, 1 x 1000 and 1000 x 1 end as 1000 x 1 but pass through 1,000,000 elements.
    if (result.rows * result.cols > MatrixResultLimit) return kTooLarge;
  }
  return 0;
}

// Every further operand with the first one's dimensions (177).
int CheckEqualShapes(const MatrixOperandsRecord& o, const Shape& a) {
  // Starts at the second operand, so a single operand passes.
  for (int k = 2; k <= o.count; ++k) {
    const Shape b = OperandShape(o, k);
    if (b.rows != a.rows || b.cols != a.cols) return kSumDimensions;
  }
  return 0;
}

// The tests of the function and the planned shape of its result: 0 or the error.
int PlanResult(const MatrixOperandsRecord& o, int code, Shape& r) {
  // Each case sets r from the operand dimensions and returns the function's own error when they do
  // not fit. r may be set even when an error is returned, so it counts only with a return of 0.
  // The size of the result itself is checked by the caller; the limit tests in here concern
  // intermediate matrices.
  const Shape a = OperandShape(o, 1);
  // With one operand b repeats a, so a function that is not on the two-operand list, such as MDVC,
  // is planned as if its argument had been given twice.
  const Shape b = o.count >= 2 ? OperandShape(o, 2) : a;
  const long long R1 = a.rows, C1 = a.cols, R2 = b.rows, C2 = b.cols;
  switch (code) {
    case FunctionCode("INNR"):
      r = {C1, C1};
      return 0;
    case FunctionCode("OUTR"):
      r = {R1, R1};
      return 0;
    case FunctionCode("PROJ"):
      r = {R1, R1};
      return C1 * C1 > MatrixResultLimit ? kTooLarge : 0;  // the inner A'A
    case FunctionCode("GINV"):
    case FunctionCode("SINV"):
    case FunctionCode("G2NV"):
      r = {C1, C1};
      return a.square() ? 0 : kNotSquare;
    case FunctionCode("CVEC"):
    case FunctionCode("SQRT"):
    case FunctionCode("ISQR"):
    case FunctionCode("MPNV"):
    case FunctionCode("CHOL"):
      r = {R1, R1};
      return a.square() ? 0 : kNotSquare;
    case FunctionCode("CXRT"):
      r = {R1, 2};
      return a.square() ? 0 : kNotSquare;
    case FunctionCode("VECD"):
      r = {R1, 1};
      return a.square() ? 0 : kNotSquareB;
    // A vector of 5 elements, row or column, gives 5 x 5; a square matrix keeps its order.
    case FunctionCode("DIAG"): {
      const long long n = std::max(R1, C1);
      r = {n, n};
      return a.vector() || a.square() ? 0 : kNotVectorOrSquare;
    }
    case FunctionCode("VCTR"):
    case FunctionCode("RUNC"):
      r = {1, R1 * C1};
      return 0;
    case FunctionCode("STKR"):
    case FunctionCode("STKC"):
    case FunctionCode("VECM"):
      r = {R1 * C1, 1};
      return 0;
    // One element for each position of a triangle with its diagonal: a 3 x 3 matrix gives 6 rows.
    case FunctionCode("VECH"):
      r = {R1 * (R1 + 1) / 2, 1};
      return a.square() ? 0 : kNotSquareB;
    case FunctionCode("ORTH"):
      r = {R1, C1};
      return R1 >= C1 ? 0 : kNotSquare;
    // The second operand must be square with the order of the first one's rows: A of 10 x 3 needs
    // B of 10 x 10 and gives 3 x 3.
    case FunctionCode("QFRM"):
    case FunctionCode("QFRI"):
    case FunctionCode("QFII"):
    case FunctionCode("QFIM"):
      r = {C1, C1};
      return R2 == R1 && C2 == R1 ? 0 : kFormNotConformable;
    // Here the second operand matches the columns of the first, and there is one value per row: A
    // of 10 x 3 with B of 3 x 3 gives 10 x 1.
    case FunctionCode("QROW"):
      r = {R1, 1};
      return R2 == C1 && C2 == C1 ? 0 : kFormNotConformable;
    case FunctionCode("MSUM"):
    case FunctionCode("MDIF"):
    case FunctionCode("DIRP"):
      r = a;
      return CheckEqualShapes(o, a);
    case FunctionCode("NVSM"):
      r = a;
      if (const int e = CheckEqualShapes(o, a); e != 0) return e;
      return a.square() ? 0 : kNotSquare;
    case FunctionCode("MPRD"):
      return PlanChainProduct(o, r);
    // The factors need not be square, only their product: 3 x 5 times 5 x 3 is accepted.
    case FunctionCode("MPRI"):
    case FunctionCode("IPRD"):
      if (const int e = PlanChainProduct(o, r); e != 0) return e;
      return r.square() ? 0 : kProductNotSquare;
    case FunctionCode("MTPR"):
      r = {C1, C2};
      return R1 == R2 ? 0 : kTransposeNotConformable;
    // Both operands count as transposed, so the rows of the first must equal the columns of the
    // second: 4 x 2 with 3 x 4 gives 2 x 3.
    case FunctionCode("MTTP"):
      r = {C1, R2};
      return R1 == C2 ? 0 : kTransposeNotConformable;
    case FunctionCode("MIPR"):
      r = {R1, C2};
      if (!a.square()) return kMiprNotSquare;
      return R1 == R2 ? 0 : kMiprNotConformable;
    case FunctionCode("LOGD"):
    case FunctionCode("DTRM"):
      r = {1, 1};
      return a.square() ? 0 : kNotSquareB;
    case FunctionCode("NORM"):
    case FunctionCode("TRCE"):
    case FunctionCode("RANK"):
      r = {1, 1};
      return 0;
    case FunctionCode("LOGE"):
    case FunctionCode("EXPN"):
    case FunctionCode("DIRI"):
    case FunctionCode("ESQR"):
    case FunctionCode("SIGN"):
      r = a;
      return 0;
    case FunctionCode("KRON"):
      r = {R1 * R2, C1 * C2};
      return 0;
    case FunctionCode("ROOT"):
      // A 1 x 1 operand is taken here as a square matrix and never reaches the vector form.
      if (a.square()) {
        r = {R1, 1};
        return 0;
      }
      if (!a.vector() || R1 * C1 < 2) return kNotSquareB;
      r = {R1 * C1, 2};
      // The companion matrix of the polynomial is of the vector's order.
      return r.rows * r.rows > MatrixResultLimit ? kTooLarge : 0;
    case FunctionCode("MCOR"):
    case FunctionCode("MSDV"):
      r = {R1, R1};
      return a.square() ? 0 : kNeedsTwo;
    case FunctionCode("VSDV"):
      r = {R1, 1};
      return a.square() ? 0 : kNeedsTwo;
    case FunctionCode("MDVC"):
    case FunctionCode("MDCR"):
      r = {C1, C2};
      return R1 == R2 ? 0 : kSameRows;
    case FunctionCode("ROWS"):
    case FunctionCode("COLS"):
      r = {1, 1};
      return 0;
    case FunctionCode("MSUB"):
      // At most every row of A; the engine sets the rows it keeps.
      r = a;
      return R1 == R2 ? 0 : kCovarianceNotConformable;
    // A code without a case of its own gets the first operand's shape and no test.
    default:
      r = a;
      return 0;
  }
}

// x ~ N(0, S) below the limits x, or its density, for each row of a matrix or each
// observation of a namelist.
class MultivariateNormalCall {
 public:
  MultivariateNormalCall(MatrixStatement& st, bool probability)
      : st_(st), probability_(probability) {}

  // 0, an error for the caller to report, or kAlreadyReported.
  int Run(std::string_view args) {
    // Both arguments are looked up as plain names and are not evaluated as terms. The steps run in
    // a fixed order: the rows set n_ and K_, the covariance is checked against K_, and only then
    // may Prepare index it.
    const std::size_t comma = args.find(',');
    if (comma == std::string_view::npos) return kNoTerminator;
    const std::string_view first = args.substr(0, comma);
    const std::string_view second = args.substr(comma + 1);
    if (first.empty() || first.size() > static_cast<std::size_t>(EngineName::kLength))
      return kNameNotFound;
    // Namelists are searched before matrices, so a namelist is used in preference to a matrix of
    // the same name.
    namelist_ = FindMatrixNamelist(st_.context, EngineName(first));
    double* X = st_.buffers.work[0].base();
    if (namelist_ != 0) {
      n_ = DataAreaShape.SampleCount;
      K_ = NamelistTable.size[At(namelist_)];
    } else {
      const int slot = FindMatrix(EngineName(first));
      if (slot == 0) return kNameNotFound;
      if (!matrixcalc::FetchMatrixSlot(slot, X, n_, K_)) return matrixcalc::kAlreadyReported;
    }
    if (second.empty() || second.size() > static_cast<std::size_t>(EngineName::kLength))
      return kNameNotFound;
    const EngineName sname(second);
    // Looked up first so that an unknown name gives 167 to the caller, while a failure of the copy
    // below counts as already reported.
    if (FindMatrix(sname) == 0) return kNameNotFound;
    int srows = 0, scols = 0;
    // mode carries the capacity of S into the copy and its status out; anything but 0 afterwards
    // is a failure.
    int mode = kMvnCovarianceLimit;
    std::vector<double> S(kMvnCovarianceLimit);
    MoveNamedMatrix(sname, 0, S, srows, scols, mode);
    if (mode != 0) return matrixcalc::kAlreadyReported;
    // An empty sample or matrix is refused with the same code as one with too many rows.
    if (n_ < 1 || n_ > kMvnRowLimit) return kTooLarge;
    if (srows != K_ || scols != K_) return kCovarianceNotConformable;
    if (!Prepare(S)) return kNotPositiveDefinite;
    double* R = st_.result();
    std::vector<double> x(static_cast<std::size_t>(K_) + 1);
    if (namelist_ != 0) {
      const Table<int, kNamelistMembers>& members = NamelistTable.member[At(namelist_)];
      // The members' values are picked from the current observation into x[1] to x[K], the same
      // layout as a matrix row, so Value need not know where they came from.
      WalkSample(n_, [&](int t) {
        for (int j = 1; j <= K_; ++j) x[At(j)] = CurrentObservation[At(members[At(j)])];
        R[t] = Value(x.data());
      });
    } else {
      const Mat1<const double> rows(X, n_, K_);
      for (int t = 1; t <= n_; ++t) {
        for (int j = 1; j <= K_; ++j) x[At(j)] = rows(t, j);
        R[t] = Value(x.data());
      }
    }
    st_.SetResultShape(n_, 1);
    return 0;
  }

 private:
  // The packed covariance with the simulator's work room after it, and for the density the
  // inverse and log determinant of S; false when S is not positive definite (the
  // probability and the density are then undefined).
  bool Prepare(const std::vector<double>& S) {
    const int packed = K_ * (K_ + 1) / 2;
    // The triangle comes first, from element 1, followed by K*K + K elements of work room. For K =
    // 3 that is 6 + 12 elements, plus the unused element 0.
    V_.assign(static_cast<std::size_t>(packed + K_ * K_ + K_) + 1, 0.0);
    // S is zero-based and stored by rows, while the packed triangle is one-based; only the lower
    // half of S is read.
    for (int i = 1; i <= K_; ++i)
      for (int j = 1; j <= i; ++j)
        V_[static_cast<std::size_t>(PackedIndex(i, j))] =
            S[static_cast<std::size_t>((i - 1) * K_ + j - 1)];
    // The inverse gets its own array because the inversion works in place and V_ is still needed
    // for the probabilities. It has full K x K room since Value reads it as a full matrix.
    inverse_.assign(static_cast<std::size_t>(K_ * K_) + 1, 0.0);
    std::copy(V_.begin() + 1, V_.begin() + 1 + packed, inverse_.begin() + 1);
    std::vector<double> work(static_cast<std::size_t>(K_) + 1);
    int status = 0;
    // Run for the probability too, although only the density uses the inverse: its status is the
    // test for positive definiteness.
    InvertPackedSymmetricMatrix(logdet_, K_, inverse_.data(), work.data(), 1, 0, status);
    lower_.assign(static_cast<std::size_t>(K_) + 1, kMvnLowerLimit);
    return status == 0;
  }

  // x is one-based with K_ elements. The probability is simulated between lower_ and x with
  // MvnReplicationCount replications, so its precision depends on that setting.
  double Value(double* x) {
    if (probability_) {
      double p = 0.0;
      MultivariateNormalProbabilityWithGradient(p, MvnReplicationCount, K_, V_.data(),
                                                lower_.data(), x, 0);
      return p;
    }
    // The density exp(-(K ln 2 pi + ln det S + x'S^-1 x)/2), 0 when the exponent passes 30
    // in magnitude.
    const Mat1<const double> inverse(inverse_, K_, K_);
    double q = 0.0;
    for (int i = 1; i <= K_; ++i)
      for (int j = 1; j <= K_; ++j) q += x[i] * inverse(i, j) * x[j];
    // For K = 1, S = 1 and x = 0 the exponent is -0.919 and the density 0.399. At x = 8 the
    // exponent is about -32.9, so the value returned is 0.
    const double e = -0.5 * (K_ * std::log(2.0 * std::numbers::pi) + logdet_ + q);
    return std::fabs(e) <= kDensityExponentLimit ? std::exp(e) : 0.0;
  }

  // Held by reference, so the statement must outlive this object.
  MatrixStatement& st_;
  bool probability_;
  // 0 means that the rows come from a matrix.
  int namelist_ = 0;
  int n_ = 0;
  int K_ = 0;
  double logdet_ = 0.0;
  std::vector<double> V_, inverse_, lower_;
};

// Separates errors that the caller has still to report from those whose text is already out, so
// that none is printed twice.
void Fail(MatrixStatementContextRecord& c, int code) {
  c.MatrixErrorCode = code;
  c.MatrixStatus = code == matrixcalc::kAlreadyReported ? kMatrixReported : kMatrixFailed;
}

}  // namespace

// Status and error code are cleared first, then each check either ends the call through Fail or
// lets it go on; the result shape is written only when all have passed.
void LoadMatrixFunctionArguments(MatrixStatement& st, std::string_view term,
                                 MatrixOperandsRecord& operands) {
  MatrixStatementContextRecord& c = st.context;
  c.MatrixStatus = kMatrixOk;
  c.MatrixErrorCode = 0;
  const int code = c.MatrixFunctionCode;
  const std::string_view args = matrixcalc::FunctionArguments(term);
  // These two functions finish here and leave operands untouched.
  if (code == FunctionCode("MVNP") || code == FunctionCode("MVND")) {
    MultivariateNormalCall call(st, code == FunctionCode("MVNP"));
    if (const int e = call.Run(args); e != 0) Fail(c, e);
    return;
  }
  // Every sign starts at +1, so entries beyond the arguments read are defined too.
  operands.signs.fill(1.0);
  int listed = 0;
  const std::string list = SignedList(args, operands.signs, listed);
  int count = 0;
  std::vector<int> slots;
  int status = 0;
  // The list is evaluated only when the number of arguments is within the table, so an overlong
  // list creates no slots.
  if (listed >= 1 && listed <= kMaxMatrixOperands) ExtractListItem(st, list, count, slots, status);
  // A count that differs from the number of items would pair signs with the wrong operands, so it
  // is refused like an argument that failed to evaluate.
  if (listed < 1 || listed > kMaxMatrixOperands || status != 0 || count != listed) {
    ReportError(kNotInTable);
    Fail(c, matrixcalc::kAlreadyReported);
    return;
  }
  operands.count = count;
  // The slots vector counts from 0 and the operand table from 1.
  for (int k = 1; k <= count; ++k) operands.slots[At(k)] = slots[static_cast<std::size_t>(k - 1)];
  c.MatrixErrorCode = kNeedsTwo;
  if (IsTwoOperandFunction(code) && count < 2) {
    Fail(c, kNeedsTwo);
    return;
  }
  Shape r;
  if (const int e = PlanResult(operands, code, r); e != 0) {
    Fail(c, e);
    return;
  }
  // This must come before the conversions to int below, which could otherwise cut off a large
  // dimension.
  if (r.rows * r.cols > MatrixResultLimit) {
    Fail(c, kTooLarge);
    return;
  }
  c.ResultRows = static_cast<int>(r.rows);
  c.ResultColumns = static_cast<int>(r.cols);
}

}  // namespace tbk
