// The MATRIX function engine (see matrix_engine.h). Operand 1 is copied into the first work
// buffer and operand 2 into the second; further operands are copied one at a time into the
// second as they are used. Every result is built in the term's result buffer, which starts at
// zero.
// Symmetric decompositions read the lower triangle of their matrix.
#include "fsrc/matrixcalc/matrix_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_arguments.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

using matrixcalc::kAlreadyReported;

constexpr int kComplexRoots = 50;
constexpr int kInnerSingular = 119;
constexpr int kFormSingular = 121;
constexpr int kSingular = 185;
constexpr int kNonpositiveRoot = 186;
constexpr int kMiprSingular = 187;
constexpr int kMpriSingular = 188;
constexpr int kNoRowsSelected = 255;  // MSUB: B selects no row of A

constexpr double kRankFloor = 1e-12;           // RANK counts the eigenvalues of A'A above it
constexpr double kMoorePenroseFloor = 1e-7;    // MPNV drops eigenvalues of no larger magnitude
constexpr double kReciprocalRootFloor = 1e-7;  // ROOT of a vector inverts z with |z|^2 above it
constexpr double kExpLowest = -102.0;          // EXPN gives 0 at or below
constexpr double kExpHighest = 88.0;           // and above

// A matrix by rows, v[1] the first element.
struct Operand {
  double* v = nullptr;
  int rows = 0;
  int cols = 0;
  double& at(int i, int j) const { return Mat1<double>(v, rows, cols)(i, j); }
  long long size() const { return static_cast<long long>(rows) * cols; }
};

// Scratch storage with v[1] the first element.
struct Work {
  std::vector<double> data;
  explicit Work(long long n) : data(static_cast<std::size_t>(std::max(n, 0LL)) + 1, 0.0) {}
  double* v() { return data.data(); }
};

// The eigenvalues (descending) and unit eigenvectors of the symmetric n x n matrix whose lower
// triangle A holds (by rows, n x n), from the Jacobi routine: vector(k, i) is element i of
// the eigenvector of value(k).
class SymmetricEigen {
 public:
  SymmetricEigen(const double* A, int n)
      : n_(n), packed_(2LL * n + n * (n + 1LL) / 2), R_(n * (n + 1LL)) {
    double* P = packed_.v();
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) P[PackedIndex(i, j)] = A[(i - 1LL) * n + j];
    ComputeEigenJacobi(n, P, R_.v());
  }
  double value(int k) const { return packed_.data[static_cast<std::size_t>(k)]; }
  double vector(int k, int i) const {
    return R_.data[static_cast<std::size_t>((k - 1LL) * n_ + i)];
  }
  // True when some eigenvalue is negative beyond the rounding of the decomposition.
  bool HasNegative() const {
    double big = 0.0;
    for (int k = 1; k <= n_; ++k) big = std::max(big, std::fabs(value(k)));
    return value(n_) < -matrixcalc::EigenvalueRoundoff(big, n_);
  }
  // C (n x n) = sum over k of f(value k) v_k v_k', over the k that keep says.
  template <typename F, typename Keep>
  void Compose(double* C, F f, Keep keep) const {
    for (long long k = 1; k <= static_cast<long long>(n_) * n_; ++k) C[k] = 0.0;
    for (int k = 1; k <= n_; ++k) {
      if (!keep(value(k))) continue;
      const double w = f(value(k));
      for (int i = 1; i <= n_; ++i)
        for (int j = 1; j <= n_; ++j) C[(i - 1LL) * n_ + j] += w * vector(k, i) * vector(k, j);
    }
  }

 private:
  int n_;
  Work packed_;
  Work R_;
};

// The determinant of the n x n A (destroyed) by elimination with full pivoting: the product
// of the pivots with the sign of the interchanges; 0 at the first zero pivot.
double Determinant(double* A, int n) {
  auto a = [A, n](int i, int j) -> double& { return A[(i - 1LL) * n + j]; };
  double det = 1.0;
  for (int s = 1; s <= n; ++s) {
    int pr = s, pc = s;
    for (int i = s; i <= n; ++i)
      for (int j = s; j <= n; ++j)
        if (std::fabs(a(i, j)) > std::fabs(a(pr, pc))) {
          pr = i;
          pc = j;
        }
    const double pivot = a(pr, pc);
    if (pivot == 0.0) return 0.0;
    if (pr != s) {
      for (int j = 1; j <= n; ++j) std::swap(a(pr, j), a(s, j));
      det = -det;
    }
    if (pc != s) {
      for (int i = 1; i <= n; ++i) std::swap(a(i, pc), a(i, s));
      det = -det;
    }
    det *= pivot;
    for (int i = s + 1; i <= n; ++i) {
      const double f = a(i, s) / pivot;
      for (int j = s + 1; j <= n; ++j) a(i, j) -= f * a(s, j);
    }
  }
  return det;
}

// The eigenvalues of the general n x n A (by rows, destroyed) into wr, wi (descending
// modulus); false when the QR iterations failed.
bool GeneralEigenvalues(double* A, int n, std::vector<double>& wr, std::vector<double>& wi) {
  wr.assign(static_cast<std::size_t>(n) + 1, 0.0);
  wi.assign(static_cast<std::size_t>(n) + 1, 0.0);
  int ierr = 0;
  ComputeGeneralEigenvalues(A, n, n, wr.data(), wi.data(), ierr);
  return ierr == 0;
}

// R := A (x) B, the Kronecker product ((rows A rows B) x (cols A cols B), by rows, R[1] the
// first element).
void KroneckerProduct(const Operand& a, const Operand& b, double* R) {
  const int R1 = a.rows, C1 = a.cols, R2 = b.rows, C2 = b.cols;
  for (int i1 = 1; i1 <= R1; ++i1)
    for (int j1 = 1; j1 <= C1; ++j1)
      for (int i2 = 1; i2 <= R2; ++i2)
        for (int j2 = 1; j2 <= C2; ++j2)
          R[((i1 - 1LL) * R2 + i2 - 1) * C1 * C2 + (j1 - 1LL) * C2 + j2] =
              a.at(i1, j1) * b.at(i2, j2);
}

class FunctionEngine {
 public:
  FunctionEngine(MatrixStatement& st, const MatrixOperandsRecord& operands)
      : o_(operands),
        c_(st.context),
        R_(st.result()),
        a_{st.buffers.work[0].base()},
        b_{st.buffers.work[1].base()} {}

  // 0, the error for the caller to report, or kAlreadyReported.
  int Run();

 private:
  bool UsesSigns(int code) const {
    return code == FunctionCode("MSUM") || code == FunctionCode("MDIF") ||
           code == FunctionCode("NVSM");
  }
  // Copies operand k into op's storage, negated when it carries a minus sign and the
  // function does not add signed operands itself.
  bool Fetch(int k, Operand& op) {
    if (!matrixcalc::FetchMatrixSlot(o_.slots[At(k)], op.v, op.rows, op.cols)) return false;
    if (!signed_sum_ && o_.signs[At(k)] < 0.0)
      for (long long i = 1; i <= op.size(); ++i) op.v[i] = -op.v[i];
    return true;
  }
  double Sign(int k) const { return o_.signs[At(k)]; }

  int Products(int code);
  int Inverses(int code);
  int QuadraticForms(int code);
  int EigenFunctions(int code);
  int GeneralRoots(int code);
  int Summaries(int code);
  int Moments(int code);
  int Elementwise(int code);
  int Rearrangements(int code);

  const MatrixOperandsRecord& o_;
  MatrixStatementContextRecord& c_;
  double* R_;
  Operand a_;
  Operand b_;
  bool signed_sum_ = false;
};

int FunctionEngine::Run() {
  const int code = c_.MatrixFunctionCode;
  for (int k = 1; k <= MatrixResultLimit; ++k) R_[k] = 0.0;
  signed_sum_ = UsesSigns(code);
  if (!Fetch(1, a_)) return kAlreadyReported;
  b_ = {b_.v, a_.rows, a_.cols};
  if (o_.count >= 2) {
    if (!Fetch(2, b_)) return kAlreadyReported;
  } else {
    std::copy(a_.v + 1, a_.v + 1 + a_.size(), b_.v + 1);
  }
  switch (code) {
    case FunctionCode("INNR"):
    case FunctionCode("OUTR"):
    case FunctionCode("MSUM"):
    case FunctionCode("MDIF"):
    case FunctionCode("NVSM"):
    case FunctionCode("MPRD"):
    case FunctionCode("IPRD"):
    case FunctionCode("MPRI"):
    case FunctionCode("MTPR"):
    case FunctionCode("MTTP"):
    case FunctionCode("MIPR"):
    case FunctionCode("KRON"):
    case FunctionCode("DIRP"):
      return Products(code);
    case FunctionCode("PROJ"):
    case FunctionCode("GINV"):
    case FunctionCode("SINV"):
    case FunctionCode("G2NV"):
    case FunctionCode("CHOL"):
      return Inverses(code);
    case FunctionCode("QFRM"):
    case FunctionCode("QFRI"):
    case FunctionCode("QFII"):
    case FunctionCode("QFIM"):
    case FunctionCode("QROW"):
      return QuadraticForms(code);
    case FunctionCode("CVEC"):
    case FunctionCode("SQRT"):
    case FunctionCode("ISQR"):
    case FunctionCode("ORTH"):
    case FunctionCode("MPNV"):
    case FunctionCode("LOGD"):
    case FunctionCode("RANK"):
      return EigenFunctions(code);
    case FunctionCode("ROOT"):
    case FunctionCode("CXRT"):
      return GeneralRoots(code);
    case FunctionCode("DTRM"):
    case FunctionCode("NORM"):
    case FunctionCode("TRCE"):
      return Summaries(code);
    case FunctionCode("MCOR"):
    case FunctionCode("VSDV"):
    case FunctionCode("MSDV"):
    case FunctionCode("MDVC"):
    case FunctionCode("MDCR"):
      return Moments(code);
    case FunctionCode("LOGE"):
    case FunctionCode("EXPN"):
    case FunctionCode("DIRI"):
    case FunctionCode("ESQR"):
    case FunctionCode("SIGN"):
      return Elementwise(code);
    default:
      return Rearrangements(code);
  }
}

// Sums, products and the Kronecker product.
int FunctionEngine::Products(int code) {
  const int R1 = a_.rows, C1 = a_.cols, R2 = b_.rows, C2 = b_.cols;
  switch (code) {
    case FunctionCode("INNR"):
      MultiplyTransposedMatrix(a_.v, a_.v, R_, R1, C1, C1);
      return 0;
    case FunctionCode("OUTR"): {
      Work t(a_.size());
      TransposeMatrix(a_.v, t.v(), R1, C1);
      MultiplyMatrices(a_.v, t.v(), R_, R1, C1, R1);
      return 0;
    }
    case FunctionCode("MSUM"):
    case FunctionCode("MDIF"):
    case FunctionCode("NVSM"): {
      // MDIF subtracts the later operands from the first; MSUM and NVSM add them all.
      const double later = code == FunctionCode("MDIF") ? -1.0 : 1.0;
      CombineMatrices(R_, Sign(1), a_.v, later * Sign(2), b_.v, R1, C1);
      for (int k = 3; k <= o_.count; ++k) {
        if (!Fetch(k, b_)) return kAlreadyReported;
        CombineMatrices(R_, 1.0, R_, later * Sign(k), b_.v, R1, C1);
      }
      if (code == FunctionCode("NVSM") && !matrixcalc::InvertGeneralMatrix(R_, R1))
        return kSingular;
      return 0;
    }
    case FunctionCode("DIRP"):
      for (long long i = 1; i <= a_.size(); ++i) R_[i] = a_.v[i] * b_.v[i];
      for (int k = 3; k <= o_.count; ++k) {
        if (!Fetch(k, b_)) return kAlreadyReported;
        for (long long i = 1; i <= a_.size(); ++i) R_[i] *= b_.v[i];
      }
      return 0;
    case FunctionCode("MPRD"):
    case FunctionCode("IPRD"):
    case FunctionCode("MPRI"): {
      // The running product stays in the first buffer; each factor passes through the second.
      int rows = R1, cols = C2;
      MultiplyMatrices(a_.v, b_.v, R_, R1, C1, C2);
      for (int k = 3; k <= o_.count; ++k) {
        std::copy(R_ + 1, R_ + 1 + static_cast<long long>(rows) * cols, a_.v + 1);
        if (!Fetch(k, b_)) return kAlreadyReported;
        MultiplyMatrices(a_.v, b_.v, R_, rows, cols, b_.cols);
        cols = b_.cols;
      }
      if (code == FunctionCode("MPRD")) return 0;
      if (!matrixcalc::InvertGeneralMatrix(R_, rows))
        return code == FunctionCode("MPRI") ? kMpriSingular : kSingular;
      return 0;
    }
    case FunctionCode("MTPR"):
      MultiplyTransposedMatrix(a_.v, b_.v, R_, R1, C1, C2);
      return 0;
    case FunctionCode("MTTP"): {
      // A1'A2' = (A2 A1)'.
      Work p(static_cast<long long>(R2) * C1);
      MultiplyMatrices(b_.v, a_.v, p.v(), R2, C2, C1);
      TransposeMatrix(p.v(), R_, R2, C1);
      return 0;
    }
    case FunctionCode("MIPR"):
      if (!matrixcalc::InvertGeneralMatrix(a_.v, R1)) return kMiprSingular;
      MultiplyMatrices(a_.v, b_.v, R_, R1, R1, C2);
      return 0;
    default:  // KRON
      KroneckerProduct(a_, b_, R_);
      return 0;
  }
}

// Inverses, the projection and the Cholesky factor.
int FunctionEngine::Inverses(int code) {
  const int R1 = a_.rows, C1 = a_.cols;
  switch (code) {
    case FunctionCode("PROJ"): {
      // A (A'A)^- A' with the sweep's generalised inverse.
      Work g(static_cast<long long>(C1) * C1), ag(a_.size()), t(a_.size());
      MultiplyTransposedMatrix(a_.v, a_.v, g.v(), R1, C1, C1);
      SweepInvertSymmetric(g.v(), C1);
      MultiplyMatrices(a_.v, g.v(), ag.v(), R1, C1, C1);
      TransposeMatrix(a_.v, t.v(), R1, C1);
      MultiplyMatrices(ag.v(), t.v(), R_, R1, C1, R1);
      return 0;
    }
    case FunctionCode("GINV"):
      std::copy(a_.v + 1, a_.v + 1 + a_.size(), R_ + 1);
      return matrixcalc::InvertGeneralMatrix(R_, R1) ? 0 : kSingular;
    case FunctionCode("SINV"): {
      Work work(R1);
      std::copy(a_.v + 1, a_.v + 1 + a_.size(), R_ + 1);
      double logdet = 0.0;
      int status = 0;
      InvertPackedSymmetricMatrix(logdet, R1, R_, work.v(), 2, kSingular, status);
      return status == 0 ? 0 : kAlreadyReported;
    }
    case FunctionCode("G2NV"):
      std::copy(a_.v + 1, a_.v + 1 + a_.size(), R_ + 1);
      SweepInvertSymmetric(R_, R1);
      return 0;
    default: {  // CHOL
      Work packed(R1 * (R1 + 1LL) / 2), d(R1);
      for (int i = 1; i <= R1; ++i)
        for (int j = 1; j <= i; ++j) packed.v()[PackedIndex(i, j)] = a_.at(i, j);
      int status = 0;
      LdlDecomposePacked(packed.v(), d.v(), R_, R1, status);
      return status == 0 ? 0 : kNonpositiveRoot;
    }
  }
}

// A1' B A1 with B = A2 or its inverse, the inverse of that form, and the row forms of QROW.
int FunctionEngine::QuadraticForms(int code) {
  const int R1 = a_.rows, C1 = a_.cols;
  if (code == FunctionCode("QROW")) {
    for (int i = 1; i <= R1; ++i) {
      double q = 0.0;
      for (int k = 1; k <= C1; ++k)
        for (int l = 1; l <= C1; ++l) q += a_.at(i, k) * b_.at(k, l) * a_.at(i, l);
      R_[i] = q;
    }
    return 0;
  }
  double logdet = 0.0;
  int status = 0;
  Work work(std::max(R1, C1));
  if (code == FunctionCode("QFRI") || code == FunctionCode("QFII")) {
    InvertPackedSymmetricMatrix(logdet, R1, b_.v, work.v(), 2, 0, status);
    if (status != 0) return kInnerSingular;
  }
  Work d(a_.size());
  TransposeMatrix(a_.v, d.v(), R1, C1);
  AccumulatePackedQuadraticForm(R_, d.v(), b_.v, C1, R1, 0, 0);
  if (code == FunctionCode("QFII") || code == FunctionCode("QFIM")) {
    InvertPackedSymmetricMatrix(logdet, C1, R_, work.v(), 2, 0, status);
    if (status != 0) return kFormSingular;
  }
  return 0;
}

// The functions of the symmetric eigen-decomposition.
int FunctionEngine::EigenFunctions(int code) {
  const int R1 = a_.rows, C1 = a_.cols;
  switch (code) {
    case FunctionCode("CVEC"): {
      const SymmetricEigen e(a_.v, R1);
      for (int i = 1; i <= R1; ++i)
        for (int k = 1; k <= R1; ++k) R_[(i - 1LL) * R1 + k] = e.vector(k, i);
      return 0;
    }
    case FunctionCode("SQRT"):
    case FunctionCode("ISQR"): {
      const SymmetricEigen e(a_.v, R1);
      if (e.value(R1) <= 0.0) return kNonpositiveRoot;
      const bool inverse = code == FunctionCode("ISQR");
      e.Compose(
          R_, [inverse](double l) { return inverse ? 1.0 / std::sqrt(l) : std::sqrt(l); },
          [](double) { return true; });
      return 0;
    }
    case FunctionCode("ORTH"): {
      // A (A'A)^(-1/2), the inverse root held packed.
      Work g(static_cast<long long>(C1) * C1);
      MultiplyTransposedMatrix(a_.v, a_.v, g.v(), R1, C1, C1);
      const SymmetricEigen e(g.v(), C1);
      if (e.value(C1) <= 0.0) return kNonpositiveRoot;
      e.Compose(
          g.v(), [](double l) { return 1.0 / std::sqrt(l); }, [](double) { return true; });
      PackSymmetricMatrix(g.v(), C1);
      MultiplyByPackedSymmetric(R_, a_.v, g.v(), R1, C1);
      return 0;
    }
    case FunctionCode("MPNV"): {
      const SymmetricEigen e(a_.v, R1);
      e.Compose(
          R_, [](double l) { return 1.0 / l; },
          [](double l) { return std::fabs(l) > kMoorePenroseFloor; });
      return 0;
    }
    default: {  // LOGD, RANK: the eigenvalues of the Gram matrix of the shorter side
      const int n = std::min(R1, C1);
      Work g(static_cast<long long>(n) * n);
      if (C1 <= R1) {
        MultiplyTransposedMatrix(a_.v, a_.v, g.v(), R1, C1, C1);
      } else {
        Work t(a_.size());
        TransposeMatrix(a_.v, t.v(), R1, C1);
        MultiplyMatrices(a_.v, t.v(), g.v(), R1, C1, R1);
      }
      const SymmetricEigen e(g.v(), n);
      if (code == FunctionCode("RANK")) {
        int rank = 0;
        for (int k = 1; k <= n; ++k) rank += e.value(k) > kRankFloor ? 1 : 0;
        R_[1] = rank;
        return 0;
      }
      // ln |det A| = the sum of half the logs of the eigenvalues of A'A, over those that
      // are positive beyond the rounding of the decomposition (a singular A has zeros).
      const double floor = matrixcalc::EigenvalueRoundoff(e.value(1), n);
      double sum = 0.0;
      for (int k = 1; k <= n; ++k)
        if (e.value(k) > floor) sum += 0.5 * std::log(e.value(k));
      R_[1] = sum;
      return 0;
    }
  }
}

// ROOT (the eigenvalues of a symmetric matrix, or the roots of a polynomial) and CXRT.
int FunctionEngine::GeneralRoots(int code) {
  const int R1 = a_.rows, C1 = a_.cols;
  if (code == FunctionCode("ROOT") && R1 == C1) {
    const SymmetricEigen e(a_.v, R1);
    for (int k = 1; k <= R1; ++k) R_[k] = e.value(k);
    return 0;
  }
  std::vector<double> wr, wi;
  if (code == FunctionCode("CXRT")) {
    if (!GeneralEigenvalues(a_.v, R1, wr, wi)) return kComplexRoots;
    for (int k = 1; k <= R1; ++k) {
      R_[2 * k - 1] = wr[static_cast<std::size_t>(k)];
      R_[2 * k] = wi[static_cast<std::size_t>(k)];
    }
    return 0;
  }
  // The roots of 1 - c1 x - ... - ck x^k: the reciprocals of the eigenvalues of the
  // companion matrix (first row c, ones below the diagonal).
  const int k = R1 * C1;
  Work m(static_cast<long long>(k) * k);
  for (int j = 1; j <= k; ++j) m.v()[j] = a_.v[j];
  for (int i = 2; i <= k; ++i) m.v()[(i - 1LL) * k + i - 1] = 1.0;
  if (!GeneralEigenvalues(m.v(), k, wr, wi)) return kComplexRoots;
  for (int r = 1; r <= k; ++r) {
    double re = wr[static_cast<std::size_t>(r)], im = wi[static_cast<std::size_t>(r)];
    const double mod2 = re * re + im * im;
    if (mod2 > kReciprocalRootFloor) {
      re /= mod2;
      im = im == 0.0 ? 0.0 : -im / mod2;  // a real root keeps a plain zero
    }
    R_[2 * r - 1] = re;
    R_[2 * r] = im;
  }
  c_.ResultRows = k;
  c_.ResultColumns = 2;
  return 0;
}

int FunctionEngine::Summaries(int code) {
  const int R1 = a_.rows, C1 = a_.cols;
  if (code == FunctionCode("DTRM")) {
    R_[1] = Determinant(a_.v, R1);
  } else if (code == FunctionCode("NORM")) {
    double sum = 0.0;
    for (long long i = 1; i <= a_.size(); ++i) sum += a_.v[i] * a_.v[i];
    R_[1] = std::sqrt(sum);
  } else {  // TRCE: the elements (i, i) that exist
    double sum = 0.0;
    for (int i = 1; i <= std::min(R1, C1); ++i) sum += a_.at(i, i);
    R_[1] = sum;
  }
  return 0;
}

// Standard deviations and correlations of a covariance matrix, and the covariances and
// correlations of the columns of A1 with those of A2 over their rows.
int FunctionEngine::Moments(int code) {
  const int R1 = a_.rows, C1 = a_.cols, C2 = b_.cols;
  if (code == FunctionCode("MDVC") || code == FunctionCode("MDCR")) {
    const double f = 1.0 / R1;
    auto covariance = [&](const Operand& x, int i, const Operand& y, int j) {
      double sxy = 0.0, sx = 0.0, sy = 0.0;
      for (int t = 1; t <= R1; ++t) {
        sxy += x.at(t, i) * y.at(t, j);
        sx += x.at(t, i);
        sy += y.at(t, j);
      }
      return f * sxy - f * f * sx * sy;
    };
    for (int i = 1; i <= C1; ++i)
      for (int j = 1; j <= C2; ++j) {
        double v = covariance(a_, i, b_, j);
        if (code == FunctionCode("MDCR")) {
          const double vi = covariance(a_, i, a_, i), vj = covariance(b_, j, b_, j);
          v = vi > 0.0 && vj > 0.0 ? v / std::sqrt(vi * vj) : 0.0;
        }
        R_[(i - 1LL) * C2 + j] = v;
      }
    return 0;
  }
  if (SymmetricEigen(a_.v, R1).HasNegative()) return kNonpositiveRoot;
  std::vector<double> s(static_cast<std::size_t>(R1) + 1);
  for (int i = 1; i <= R1; ++i)
    s[static_cast<std::size_t>(i)] = std::sqrt(std::max(a_.at(i, i), 0.0));
  for (int i = 1; i <= R1; ++i) {
    const double si = s[static_cast<std::size_t>(i)];
    if (code == FunctionCode("VSDV")) {
      R_[i] = si;
    } else if (code == FunctionCode("MSDV")) {
      R_[(i - 1LL) * R1 + i] = si;
    } else {
      for (int j = 1; j <= R1; ++j) {
        const double sj = s[static_cast<std::size_t>(j)];
        R_[(i - 1LL) * R1 + j] = si > 0.0 && sj > 0.0 ? a_.at(i, j) / (si * sj) : 0.0;
      }
    }
  }
  return 0;
}

int FunctionEngine::Elementwise(int code) {
  for (long long i = 1; i <= a_.size(); ++i) {
    const double x = a_.v[i];
    double y = 0.0;
    switch (code) {
      case FunctionCode("LOGE"):
        y = x > 0.0 ? std::log(x) : 0.0;
        break;
      case FunctionCode("EXPN"):
        y = x > kExpLowest && x <= kExpHighest ? std::exp(x) : 0.0;
        break;
      case FunctionCode("DIRI"):
        y = x != 0.0 ? 1.0 / x : 0.0;
        break;
      case FunctionCode("ESQR"):
        y = x > 0.0 ? std::sqrt(x) : 0.0;
        break;
      default:  // SIGN
        y = x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
        break;
    }
    R_[i] = y;
  }
  return 0;
}

// VECD, DIAG, VCTR (and RUNR), RUNC, STKR, STKC, VECM and VECH.
int FunctionEngine::Rearrangements(int code) {
  const int R1 = a_.rows, C1 = a_.cols;
  switch (code) {
    case FunctionCode("VECD"):
      for (int i = 1; i <= R1; ++i) R_[i] = a_.at(i, i);
      return 0;
    case FunctionCode("DIAG"): {
      const int n = std::max(R1, C1);
      const bool vector = R1 == 1 || C1 == 1;
      for (int i = 1; i <= n; ++i) R_[(i - 1LL) * n + i] = vector ? a_.v[i] : a_.at(i, i);
      return 0;
    }
    case FunctionCode("RUNC"):
    case FunctionCode("STKC"):
    case FunctionCode("VECM"): {
      long long k = 0;
      for (int j = 1; j <= C1; ++j)
        for (int i = 1; i <= R1; ++i) R_[++k] = a_.at(i, j);
      return 0;
    }
    case FunctionCode("VECH"): {
      long long k = 0;
      for (int i = 1; i <= R1; ++i)
        for (int j = 1; j <= i; ++j) R_[++k] = a_.at(i, j);
      return 0;
    }
    case FunctionCode("ROWS"):
      R_[1] = R1;
      return 0;
    case FunctionCode("COLS"):
      R_[1] = C1;
      return 0;
    case FunctionCode("MSUB"): {
      // The rows of A whose entry in the first column of B is not zero, in order; none
      // selected is refused as B not matching A.
      int kept = 0;
      for (int i = 1; i <= R1; ++i) {
        if (b_.at(i, 1) == 0.0) continue;
        ++kept;
        for (int j = 1; j <= C1; ++j) R_[(kept - 1LL) * C1 + j] = a_.at(i, j);
      }
      if (kept == 0) return kNoRowsSelected;
      c_.ResultRows = kept;
      c_.ResultColumns = C1;
      return 0;
    }
    default:  // VCTR, STKR: the elements in storage order
      std::copy(a_.v + 1, a_.v + 1 + a_.size(), R_ + 1);
      return 0;
  }
}

}  // namespace

void EvaluateMatrixFunction(MatrixStatement& st, const MatrixOperandsRecord& operands) {
  MatrixStatementContextRecord& c = st.context;
  FunctionEngine engine(st, operands);
  const int e = engine.Run();
  c.MatrixStatus = e == 0 ? kMatrixOk : (e == kAlreadyReported ? kMatrixReported : kMatrixFailed);
  c.MatrixErrorCode = e == kAlreadyReported ? 0 : e;
}

}  // namespace tbk
