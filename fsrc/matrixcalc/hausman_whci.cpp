// The Hausman test and the simultaneous interval draws (see hausman_whci.h).
#include "fsrc/matrixcalc/hausman_whci.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using matrixcalc::kAlreadyReported;

// Both functions work on matrices held in MatrixTable, copied into local one-based arrays so that
// the table entries stay as they are. The Hausman part takes four slots, rejects a covariance
// difference with a clearly negative root, and prints the statistic through the page buffer. The
// interval part reads its own argument text, factors and inverts the covariance, and keeps random
// draws that fall inside a chi-squared bound, writing them by rows to the statement's result
// buffer. Shapes are checked before any arithmetic, and a failed check reports its text at once
// and returns kAlreadyReported.
constexpr int kHausmanError = 451;
constexpr int kWhciError = 701;
constexpr int kWhciListWidth = 50;
constexpr double kAlphaLowest = 0.01;
constexpr double kAlphaHighest = 0.25;
constexpr int kChiSquaredSearch = 2;  // InverseCdfBySearch's chi-squared type

// Reports the text here and returns the code that tells the caller not to report again, so a check
// can fail in a single return statement.
int Refuse(int code, std::string_view text) {
  ReportErrorText(code, text);
  return kAlreadyReported;
}

// A matrix of the table copied out by rows (v[1] the first element).
struct Copy {
  std::vector<double> v;
  int rows = 0;
  int cols = 0;
  EngineName name;
  // The array is sized for the largest matrix the table allows, because the dimensions are known
  // only after the fetch. Element 0 is unused padding for the one-based indexing.
  bool Load(int slot) {
    v.assign(static_cast<std::size_t>(MatrixResultLimit) + 1, 0.0);
    name = MatrixTable.name[At(slot)];
    return matrixcalc::FetchMatrixSlot(slot, v.data(), rows, cols);
  }
  // The product is formed in long long so that two int dimensions cannot overflow it.
  long long size() const { return static_cast<long long>(rows) * cols; }
};

}  // namespace

// Forms H = d' D^- d from the differences of the two estimators and refers it to a chi-squared
// distribution with K degrees of freedom. With K = 1, b1 = 1, b2 = 1.5, v1 = 0.04 and v2 = 0.05, d
// is 0.5, D is 0.01 and H is 0.25 / 0.01 = 25.
int HausmanTestFunction(std::span<const int, 4> slots) {
  Copy b1, v1, b2, v2;
  if (!b1.Load(slots[0]) || !v1.Load(slots[1]) || !b2.Load(slots[2]) || !v2.Load(slots[3]))
    return kAlreadyReported;
  // Either orientation of a vector will do: its longer side is K, and its elements are read in
  // sequence.
  const int K = std::max(b1.rows, b1.cols);
  if (std::min(b1.rows, b1.cols) != 1 || std::min(b2.rows, b2.cols) != 1)
    return Refuse(kHausmanError, "HSMN(b1,v1,b2,v2) b1 and b2 must be vectors");
  // The size test on b2 comes after the vector test, so size K means exactly K coefficients, as a
  // row or as a column.
  if (v1.rows != K || v1.cols != K || v2.rows != K || v2.cols != K || b2.size() != K)
    return Refuse(kHausmanError, "HSMN(b1,v1,b2,v2) Matrices are not conformable");
  // d = b2 - b1 and D = v2 - v1.
  std::vector<double> d(static_cast<std::size_t>(K) + 1);
  std::vector<double> D(static_cast<std::size_t>(K * K) + 1);
  for (int i = 1; i <= K; ++i) d[static_cast<std::size_t>(i)] = b2.v[i] - b1.v[i];
  for (int k = 1; k <= K * K; ++k) D[static_cast<std::size_t>(k)] = v2.v[k] - v1.v[k];
  std::vector<double> packed(static_cast<std::size_t>(K * (K + 1) / 2 + 2 * K) + 1);
  std::vector<double> R(static_cast<std::size_t>(K * K + K) + 1);
  const Mat1<const double> difference(D, K, K);  // D, after the sweep its inverse
  const PackedSym<double> lower(packed, K);
  // The roots are computed from a packed copy, since D itself must stay intact for the sweep
  // further down.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) lower(i, j) = difference(i, j);
  ComputeEigenJacobi(K, packed.data(), R.data());
  double largest = 0.0;
  for (int k = 1; k <= K; ++k)
    largest = std::max(largest, std::fabs(packed[static_cast<std::size_t>(k)]));
  // packed[K] is read as the smallest root, which relies on the eigenvalues being returned in
  // descending order. The tolerance grows with the largest root in magnitude, so a root that is
  // zero apart from rounding passes and is left to the generalised inverse.
  if (packed[static_cast<std::size_t>(K)] < -matrixcalc::EigenvalueRoundoff(largest, K)) {
    WriteOutputLine("Difference of covariance matrices has a negative root.");
    WriteOutputLine("The Hausman chi squared test cannot be computed.");
    WriteOutputLine("(This does not imply that the chi squared is zero.)");
    return Refuse(kHausmanError, "Matrix for Hausman test is not PD. It has a negative root.");
  }
  // H = d' D^- d with the sweep's generalised inverse.
  SweepInvertSymmetric(D.data(), K);
  // The view named difference shares D's storage, so from here on it reads the inverse and no
  // longer v2 - v1.
  double H = 0.0;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) H += d[Z(i)] * difference(i, j) * d[Z(j)];
  // Written as a negated comparison so that a NaN statistic also ends here. No box is printed, and
  // the return value is still 0.
  if (!(H > 0.0)) {
    WriteOutputLine("nonpostive Hausman statistic");
    return 0;
  }
  double p = 0.0;
  ChiSquaredProbability(K, H, p);
  const std::string rule(49, '-');
  const std::string names = "(A11,' Estimator   ',A8,7X,A8)";
  ClearPageBuffer();
  auto& line = OutputPageBuffer.line;
  line[1] = OutputLine(rule);
  line[2] = OutputLine("Hausman Test Statistic");
  line[3] = OutputLine("                        Estimator      Covariance");
  line[4] =
      OutputLine(recio::FormatLine(names, {"Efficient  ", b1.name.padded(), v1.name.padded()}));
  line[5] =
      OutputLine(recio::FormatLine(names, {"Inefficient", b2.name.padded(), v2.name.padded()}));
  line[6] =
      OutputLine(recio::FormatLine("('Degrees of freedom',I3,'   Chi squared    P value')", {K}));
  line[7] = OutputLine(recio::FormatLine("(21X,F11.2,F12.4)", {H, p}));
  line[8] = OutputLine(rule);
  // The count must equal the number of lines filled above, since it is set by hand before the
  // flush.
  OutputPageBuffer.count = 8;
  FlushPageBuffer();
  return 0;
}

// Simulates d = L u, keeps it when d' V^-1 d is within the bound, and stores b + d as a row of the
// result. For "b,V,100,0.05" the commas are at 1, 3 and 7, so the names are "b" and "V" and the
// rest, "100,0.05", is read as numbers.
int ComputeWhciIntervals(MatrixStatement& st, std::string_view args) {
  // The list: two matrix names, then M and alpha.
  std::vector<std::size_t> commas;
  for (std::size_t p = 0; p < args.size(); ++p)
    if (args[p] == ',') commas.push_back(p);
  // At least three commas are needed before commas[0] and commas[1] may be used below. A surplus
  // value is caught later, when the number count is not 2.
  if (args.size() > kWhciListWidth || commas.size() < 3)
    return Refuse(kWhciError, "List of parameters for WHCI function is incorrect.");
  const std::string_view first = args.substr(0, commas[0]);
  const std::string_view second = args.substr(commas[0] + 1, commas[1] - commas[0] - 1);
  // Gives 0 for an empty or overlong name without building an EngineName from it; 0 also means
  // that no such matrix was found.
  auto slot_of = [](std::string_view text) {
    return text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)
               ? 0
               : FindMatrix(EngineName(text));
  };
  const int bslot = slot_of(first), vslot = slot_of(second);
  if (bslot == 0 || vslot == 0)
    return Refuse(kWhciError, "WHCI list must begin with vector,covar.matrix.");
  DynamicTable<double> values(8);
  int count = 0;
  if (!matrixcalc::ReadTextValueList(args.substr(commas[1] + 1), values, count, false) ||
      count != 2)
    return Refuse(kWhciError, "Expected M,alpha after matrix in WHCI list");
  const double alpha = values[2];
  // The negated form refuses a NaN alpha as well as one out of range.
  if (!(alpha >= kAlphaLowest && alpha <= kAlphaHighest))
    return Refuse(kWhciError, "Alpha must be in [0.25,0.01] for WHCI function.");
  const long long K =
      static_cast<long long>(MatrixTable.rows[At(bslot)]) * MatrixTable.columns[At(bslot)];
  if (MatrixTable.rows[At(bslot)] != 1 && MatrixTable.columns[At(bslot)] != 1)
    return Refuse(kWhciError, "First entry in WHCI(.) list must be a vector.");
  if (MatrixTable.rows[At(vslot)] != K || MatrixTable.columns[At(vslot)] != K)
    return Refuse(kWhciError, "Second entry in WHCI list is not a conformable VC matrix");
  // The 0.1 keeps truncation from losing one when M arrives slightly below a whole number: 99.9999
  // becomes 100.0999 and gives 100.
  const double m = values[1] + 0.1;
  if (!(m >= 1.0)) return Refuse(kWhciError, "List of parameters for WHCI function is incorrect.");
  // The size of m is tested first, so the conversion to long long is never applied to a value too
  // large for it.
  if (!(m < static_cast<double>(MatrixResultLimit) + 1.0) ||
      K * static_cast<long long>(std::trunc(m)) > MatrixResultLimit)
    return Refuse(kWhciError, "K*M is too large to store. Cannot compute WHCI matrix");
  const long long M = static_cast<long long>(std::trunc(m));
  Copy b, V;
  if (!b.Load(bslot) || !V.Load(vslot))
    return Refuse(kWhciError, "Unable to locate vector or matriixin WHCI function");
  const int n = static_cast<int>(K);
  // L with V = L L', and V^-1.
  std::vector<double> packed(static_cast<std::size_t>(n * n) + 1);
  std::vector<double> dpivots(static_cast<std::size_t>(n) + 1);
  std::vector<double> L(static_cast<std::size_t>(n * n) + 1);
  const Mat1<const double> v(V.v, n, n);
  const PackedSym<double> lower(packed, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) lower(i, j) = v(i, j);
  int status = 0;
  LdlDecomposePacked(packed.data(), dpivots.data(), L.data(), n, status);
  if (status != 0)
    return Refuse(kWhciError, "Unable to obtain Cholesky decomposition of Var.Matrix");
  double logdet = 0.0;
  InvertPackedSymmetricMatrix(logdet, n, packed.data(), dpivots.data(), 1, 0, status);
  if (status != 0) return Refuse(kWhciError, "Unable to invert covariance matrix for WHCI");
  const Mat1<const double> Vi(packed, n, n);  // full n x n now
  const Mat1<const double> l(L, n, n);
  double bound = 0.0;
  // The bound is the 1 - alpha quantile of chi-squared with n degrees of freedom, the distribution
  // of d' V^-1 d. For n = 2 and alpha = 0.05 it is about 5.99.
  InverseCdfBySearch(n, 0, kChiSquaredSearch, bound, 1.0 - alpha);
  std::vector<double> u(static_cast<std::size_t>(n) + 1), d(static_cast<std::size_t>(n) + 1);
  double* R = st.result();
  long long accepted = 0;
  long long draws = 0;
  // A draw is kept with probability 1 - alpha, at least 0.75, so about 1.33 M draws suffice on
  // average and the cap of 2 M is rarely met for large M. With M = 1 and alpha = 0.25 both draws
  // fail once in 16 calls.
  while (accepted < M && draws < 2 * M) {
    ++draws;
    DrawRandomVector(u.data(), n, 0);
    for (int i = 1; i <= n; ++i) {
      // L is lower triangular, so the sum stops at j = i; d then has covariance L L' = V.
      double x = 0.0;
      for (int j = 1; j <= i; ++j) x += l(i, j) * u[Z(j)];
      d[Z(i)] = x;
    }
    double q = 0.0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) q += d[Z(i)] * Vi(i, j) * d[Z(j)];
    if (q > bound) continue;
    // Accepted rows are stored without gaps, one-based and by rows: with n = 3 the second accepted
    // draw fills R[4] to R[6].
    for (int j = 1; j <= n; ++j) R[accepted * n + j] = b.v[j] + d[static_cast<std::size_t>(j)];
    ++accepted;
  }
  if (accepted < M) return Refuse(kWhciError, "Unable to draw sufficient reasonable values");
  int err = 0;
  // Reached only after M acceptances, so a refusal changes neither this scalar nor the result
  // shape.
  SetScalarByName(EngineName("WHCI_MS"), static_cast<double>(draws), err);
  st.SetResultShape(static_cast<int>(M), n);
  return 0;
}

}  // namespace tbk
