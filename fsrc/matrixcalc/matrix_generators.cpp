// The MATRIX functions computed by the processor (see matrix_generators.h).
//
//   IPDL(r,c) | HLTN(r,c) | ONES(n) | EVEC(n,k) | BOOT(n)       numbers
//   RNDM(r,c) | RNDM(mu,sigma) | RNDM(mu) | RNDM(sigma)         numbers or matrices
//   MVEC(term,r,c) | PART(term[,e1,e2 | ,r1,r2,c1,c2])          a term, then numbers
//   BLKD(item{,item})         item -> number | square matrix name
//   QUAD(n,L) | QUAD(n,H)
//   ABND(source,type)         source -> namelist | matrix; type -> 1 | -1 | other
#include "fsrc/matrixcalc/matrix_generators.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_expression.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

using matrixcalc::kAlreadyReported;

constexpr int kBadValueInList = 157;
constexpr int kPartSyntax = 160;
constexpr int kPartListCount = 161;
constexpr int kPartBounds = 162;
constexpr int kNotInTable = 163;
constexpr int kBadList = 164;
constexpr int kBadDimension = 165;
constexpr int kNameNotFound = 167;
constexpr int kNotSquare = 172;
constexpr int kMeanCovarianceMismatch = 180;
constexpr int kNotPositiveDefinite = 185;
constexpr int kTooLarge = 193;
constexpr int kTooFewElements = 295;
constexpr int kTooManyElements = 296;
constexpr int kQuadrature = 584;
constexpr int kInstruments = 601;
constexpr int kBlockDiagonal = 788;

constexpr int kHaltonColumnLimit = 98;
constexpr int kFirstArgumentWidth = 31;
constexpr int kBlockElementLimit = 22500;  // MoveNamedMatrix's mode 2
constexpr int kBlockOrderLimit = 223;
constexpr int kInstrumentPeriods = 50;
constexpr int kBasicInstruments = 25;
constexpr int kInstrumentColumns = 1000;

constexpr int kLaguerreCounts[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 40, 68};
constexpr int kHermiteCounts[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 32, 64, 96};

void SetShape(MatrixStatement& st, long long rows, long long cols) {
  st.SetResultShape(static_cast<int>(rows), static_cast<int>(cols));
}

long long Count(double v) {
  return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0;
}

// The argument values; false when the list does not read as values (matrix names are none).
bool Values(std::string_view args, std::vector<double>& v) {
  DynamicTable<double> values(8);
  int count = 0;
  v.clear();
  if (!matrixcalc::ReadTextValueList(args, values, count, true)) return false;
  v.assign(values.begin(), values.begin() + count);
  return true;
}

int ReportWithText(int code, std::string_view text) {
  ReportErrorText(code, text);
  return kAlreadyReported;
}

// IPDL(r,c): (r+1) x (c+1), element (i, j) = (i-1)^(j-1).
int PowerTable(MatrixStatement& st, const std::vector<double>& v) {
  if (v.size() < 2) return kBadList;
  const long long r = Count(v[0]), c = Count(v[1]);
  if (r <= 0 || c <= 0) return kBadDimension;
  if ((r + 1) * (c + 1) > MatrixResultLimit) return kTooLarge;
  double* R = st.result();
  for (long long i = 1; i <= r + 1; ++i)
    for (long long j = 1; j <= c + 1; ++j)
      R[(i - 1) * (c + 1) + j] = std::pow(static_cast<double>(i - 1), static_cast<double>(j - 1));
  SetShape(st, r + 1, c + 1);
  return 0;
}

// HLTN(r,c): element (i, j) is the radical inverse of i in radix j + 1.
int HaltonMatrix(MatrixStatement& st, const std::vector<double>& v) {
  if (v.size() < 2) return kBadList;
  const long long r = Count(v[0]), c = Count(v[1]);
  if (c > kHaltonColumnLimit) return kBadList;
  if (r <= 0 || c <= 0) return kBadDimension;
  if (r * c > MatrixResultLimit) return kTooLarge;
  const Mat1<double> result(st.result(), static_cast<int>(r), static_cast<int>(c));
  for (long long i = 1; i <= r; ++i)
    for (long long j = 1; j <= c; ++j) {
      double h = 0.0;
      int status = 0;
      HaltonValue(i, static_cast<int>(j) + 1, h, status);
      result(static_cast<int>(i), static_cast<int>(j)) = h;
    }
  SetShape(st, r, c);
  return 0;
}

// ONES(n), EVEC(n,k) and BOOT(n): columns of n elements.
int Column(MatrixStatement& st, int code, const std::vector<double>& v) {
  const std::size_t needed = code == FunctionCode("EVEC") ? 2 : 1;
  if (v.size() < needed) return kBadList;
  const long long n = Count(v[0]);
  double* R = st.result();
  if (code == FunctionCode("BOOT")) {
    if (n < 1 || n > MatrixResultLimit) return kBadList;
    BootstrapDrawCountsRecord drawn;
    DrawBootstrapCounts(drawn, R, static_cast<int>(n), 1);
  } else {
    if (n < 1) return kBadDimension;
    if (n > MatrixResultLimit) return kTooLarge;
    const long long k = code == FunctionCode("EVEC") ? Count(v[1]) : 0;
    if (code == FunctionCode("EVEC") && (k < 1 || k > n)) return kBadList;
    for (long long i = 1; i <= n; ++i)
      R[i] = code == FunctionCode("ONES") ? 1.0 : (i == k ? 1.0 : 0.0);
  }
  SetShape(st, n, 1);
  return 0;
}

// RNDM: an r x c matrix of standard normal draws, or one draw of N(mu, sigma) as a column.
int RandomNormal(MatrixStatement& st, std::string_view args) {
  std::vector<double> v;
  if (Values(args, v)) {
    if (v.size() < 2) return kBadList;
    const long long r = Count(v[0]), c = Count(v[1]);
    if (r <= 0 || c <= 0) return kBadValueInList;
    if (r * c > MatrixResultLimit) return kTooLarge;
    double* R = st.result();
    for (long long k = 1; k <= r * c; ++k) DrawRandom(R[k], 2);
    SetShape(st, r, c);
    return 0;
  }
  int count = 0;
  std::vector<int> slots;
  int status = 0;
  ExtractListItem(st, std::string(args) + ")", count, slots, status);
  if (status != 0 || count < 1 || count > 2) {
    ReportError(kNotInTable);
    return kAlreadyReported;
  }
  // The operands go to the last two work buffers (the term evaluator uses the first two).
  double* first = st.buffers.work[2].base();
  double* second = st.buffers.work[3].base();
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  if (!matrixcalc::FetchMatrixSlot(slots[0], first, r1, c1)) return kAlreadyReported;
  const double* mu = nullptr;
  const double* sigma = nullptr;
  long long m = 0;
  if (count == 2) {
    if (!matrixcalc::FetchMatrixSlot(slots[1], second, r2, c2)) return kAlreadyReported;
    m = static_cast<long long>(r1) * c1;
    if ((r1 != 1 && c1 != 1) || r2 != m || c2 != m) return kMeanCovarianceMismatch;
    mu = first;
    sigma = second;
  } else if (r1 == 1 || c1 == 1) {
    m = static_cast<long long>(r1) * c1;
    mu = first;
  } else {
    if (r1 != c1) return kNotSquare;
    m = r1;
    sigma = first;
  }
  if (m < 1 || m * m > MatrixResultLimit) return kTooLarge;
  const int n = static_cast<int>(m);
  std::vector<double> L(static_cast<std::size_t>(n * n) + 1, 0.0);
  const Mat1<double> l(L, n, n);
  if (sigma != nullptr) {
    std::vector<double> packed(static_cast<std::size_t>(n * (n + 1) / 2) + 1);
    std::vector<double> d(static_cast<std::size_t>(n) + 1);
    const Mat1<const double> s(sigma, n, n);
    const PackedSym<double> lower(packed, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) lower(i, j) = s(i, j);
    int ldl = 0;
    LdlDecomposePacked(packed.data(), d.data(), L.data(), n, ldl);
    if (ldl != 0) return kNotPositiveDefinite;
  } else {
    for (int i = 1; i <= n; ++i) l(i, i) = 1.0;
  }
  std::vector<double> z(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) DrawRandom(z[static_cast<std::size_t>(i)], 2);
  double* R = st.result();
  for (int i = 1; i <= n; ++i) {
    double x = mu != nullptr ? mu[i] : 0.0;
    for (int j = 1; j <= i; ++j) x += l(i, j) * z[static_cast<std::size_t>(j)];
    R[i] = x;
  }
  SetShape(st, n, 1);
  return 0;
}

// MVEC(term,r,c) and PART(term,...): the first argument is a MATRIX term, then numbers.
int ReshapeOrExtract(MatrixStatement& st, int code, std::string_view args) {
  std::size_t p = 0;
  for (; p < args.size(); ++p) {
    const char ch = args[p];
    const char before = p > 0 ? args[p - 1] : '(';
    if (std::string_view(",$;|&+@").find(ch) != std::string_view::npos) break;
    if (ch == '-' && before != '^' && before != '!') break;
  }
  if (p > kFirstArgumentWidth) return kPartSyntax;
  int slot = 0;
  int status = 0;
  EvaluateMatrixExpression(st, args.substr(0, p), slot, status);
  if (status != kMatrixOk) return kNameNotFound;
  double* B = st.buffers.work[2].base();
  int rows = 0, cols = 0;
  if (!matrixcalc::FetchMatrixSlot(slot, B, rows, cols)) return kAlreadyReported;
  const long long elements = static_cast<long long>(rows) * cols;
  double* R = st.result();
  if (p >= args.size()) {
    std::copy(B + 1, B + 1 + elements, R + 1);
    SetShape(st, rows, cols);
    return 0;
  }
  std::vector<double> v;
  if (!Values(args.substr(p + 1), v) || (v.size() != 2 && v.size() != 4)) return kPartListCount;
  std::vector<long long> e;
  for (double x : v) e.push_back(std::isfinite(x) ? std::llround(x) : 0);
  if (code == FunctionCode("MVEC")) {
    if (e.size() != 2) return kPartListCount;
    const long long r = e[0], c = e[1];
    if (r < 0 || c < 0) return kTooManyElements;
    if (r * c > elements) return kTooFewElements;
    if (r * c < elements) return kTooManyElements;
    std::copy(B + 1, B + 1 + elements, R + 1);
    SetShape(st, r, c);
    return 0;
  }
  long long r1 = 1, r2 = 1, c1 = 1, c2 = 1;
  if (e.size() == 4) {
    r1 = e[0], r2 = e[1], c1 = e[2], c2 = e[3];
  } else if (rows == 1) {
    c1 = e[0], c2 = e[1];
  } else {
    r1 = e[0], r2 = e[1];
  }
  if (r1 < 1 || c1 < 1 || r2 < r1 || c2 < c1 || r2 > rows || c2 > cols) return kPartBounds;
  const Mat1<const double> b(B, rows, cols);
  long long k = 0;
  for (long long i = r1; i <= r2; ++i)
    for (long long j = c1; j <= c2; ++j) R[++k] = b(static_cast<int>(i), static_cast<int>(j));
  SetShape(st, r2 - r1 + 1, c2 - c1 + 1);
  return 0;
}

// BLKD(item,...): numbers and square matrices down the diagonal.
int BlockDiagonal(MatrixStatement& st, std::string_view args) {
  struct Block {
    std::vector<double> v;  // by rows, v[0] first
    int order = 0;
  };
  std::vector<Block> blocks;
  long long order = 0;
  std::size_t p = 0;
  while (p <= args.size()) {
    const std::size_t q = std::min(args.find(',', p), args.size());
    const std::string_view item = args.substr(p, q - p);
    p = q + 1;
    if (item.empty()) continue;
    Block b;
    std::vector<double> v;
    if (Values(item, v) && v.size() == 1) {
      b.v = v;
      b.order = 1;
    } else {
      const EngineName name(
          item.size() <= static_cast<std::size_t>(EngineName::kLength) ? item : std::string_view());
      const int slot = FindMatrix(name);
      if (slot == 0)
        return ReportWithText(kBlockDiagonal, "Matrix in BLKD list is not in matrix table.");
      if (MatrixTable.rows[At(slot)] != MatrixTable.columns[At(slot)])
        return ReportWithText(kBlockDiagonal, "Matrices in block diagonal list must be square");
      b.v.assign(kBlockElementLimit, 0.0);
      int rows = 0, cols = 0;
      int mode = 2;
      MoveNamedMatrix(name, 0, b.v, rows, cols, mode);
      if (mode != 0) return kAlreadyReported;
      b.v.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
      b.order = rows;
    }
    order += b.order;
    if (order > kBlockOrderLimit)
      return ReportWithText(kBlockDiagonal, "Block diagonal matrix exceeds 223x223");
    blocks.push_back(std::move(b));
  }
  if (order == 0) return kBadList;
  double* R = st.result();
  for (long long k = 1; k <= order * order; ++k) R[k] = 0.0;
  long long at = 0;
  for (const Block& b : blocks) {
    for (int i = 0; i < b.order; ++i)
      for (int j = 0; j < b.order; ++j)
        R[(at + i) * order + at + j + 1] = b.v[static_cast<std::size_t>(i * b.order + j)];
    at += b.order;
  }
  SetShape(st, order, order);
  return 0;
}

// QUAD(n,L) and QUAD(n,H): the n nodes ascending in column 1, their weights in column 2.
int QuadratureTable(MatrixStatement& st, std::string_view args) {
  const std::size_t comma = args.find(',');
  double value = 0.0;
  if (!matrixcalc::ReadTextValue(args.substr(0, comma), value))
    return ReportWithText(kQuadrature, "Expected number in Quad(points,type) not found");
  const char type =
      comma != std::string_view::npos && comma + 1 < args.size() ? args[comma + 1] : ' ';
  if (type != 'L' && type != 'H')
    return ReportWithText(kQuadrature, "Expected L or H in Quad(points,type) not found");
  const bool laguerre = type == 'L';
  const std::span<const int> counts =
      laguerre ? std::span<const int>(kLaguerreCounts) : std::span<const int>(kHermiteCounts);
  int n = 0;
  for (int c : counts)
    if (value == c) n = c;
  if (n == 0) return ReportWithText(kQuadrature, "Quad points not one of the available set.");
  std::vector<double> x(static_cast<std::size_t>(n) + 1), w(static_cast<std::size_t>(n) + 1);
  double* R = st.result();
  if (laguerre) {
    GaussLaguerreRule(n, x.data(), w.data());
    for (int i = 1; i <= n; ++i) {
      R[2 * i - 1] = x[static_cast<std::size_t>(i)];
      R[2 * i] = w[static_cast<std::size_t>(i)];
    }
  } else {
    // The held non-negative half, mirrored: node -x gets the weight of x.
    GaussHermiteHalfRule(n, x.data(), w.data());
    const int m = (n + 1) / 2;
    const int first = n % 2 == 1 ? 2 : 1;  // the negative half leaves out the node 0
    int row = 0;
    for (int i = m; i >= first; --i) {
      ++row;
      R[2 * row - 1] = -x[static_cast<std::size_t>(i)];
      R[2 * row] = w[static_cast<std::size_t>(i)];
    }
    for (int i = 1; i <= m; ++i) {
      ++row;
      R[2 * row - 1] = x[static_cast<std::size_t>(i)];
      R[2 * row] = w[static_cast<std::size_t>(i)];
    }
  }
  SetShape(st, n, 2);
  return 0;
}

// ABND(source,type): the block-diagonal instruments of a dynamic panel from the T x K data
// block W: row r (r = 1..T-1) holds W(1..r, 1), then W(s, 2..K) for the periods s of the type,
// in columns of its own.
int InstrumentMatrix(MatrixStatement& st, std::string_view args) {
  const std::size_t comma = args.find(',');
  if (comma == std::string_view::npos)
    return ReportWithText(kInstruments, "ABND(matrix,type). Did not find comma in parens.");
  const std::string_view type_text = args.substr(comma + 1);
  const int type = type_text.starts_with("1") ? 1 : (type_text.starts_with("-1") ? -1 : 0);
  const std::string_view source = args.substr(0, comma);
  const EngineName name(
      source.size() <= static_cast<std::size_t>(EngineName::kLength) ? source : std::string_view());
  const int namelist = FindMatrixNamelist(st.context, name);
  const int slot = namelist == 0 ? FindMatrix(name) : 0;
  if (namelist == 0 && slot == 0)
    return ReportWithText(kInstruments, "ABND(matrix,type). Did not find matrix or namelist.");
  int T = namelist != 0 ? DataAreaShape.SampleCount : MatrixTable.rows[At(slot)];
  int K = namelist != 0 ? NamelistTable.size[At(namelist)] : MatrixTable.columns[At(slot)];
  if (T > kInstrumentPeriods)
    return ReportWithText(kInstruments, "ABND(matrix,type). Limit is 50 periods in instruments.");
  if (K > kBasicInstruments)
    return ReportWithText(kInstruments, "ABND(matrix,type). Limit is 25 basic instruments");
  if (T < 2 || K < 1)
    return ReportWithText(kInstruments, "ABND(matrix,type). Source needs 2 or more periods.");
  // The periods s1..s2 of the other columns in row r.
  auto periods = [&](int r, int& s1, int& s2) {
    s1 = type == -1 ? r : 1;
    s2 = type == 1 ? T : r + 1;
  };
  long long L = 0;
  for (int r = 1; r <= T - 1; ++r) {
    int s1 = 0, s2 = 0;
    periods(r, s1, s2);
    L += r + static_cast<long long>(s2 - s1 + 1) * (K - 1);
  }
  if (L > kInstrumentColumns)
    return ReportWithText(kInstruments, "ABND(matrix,type). Instruments exceed 1,000 columns.");
  if ((T - 1) * L > MatrixResultLimit) return kTooLarge;
  // W, T x K by rows.
  double* W = st.buffers.work[2].base();
  const Mat1<double> w(W, T, K);
  if (namelist != 0) {
    const Table<int, kNamelistMembers>& members = NamelistTable.member[At(namelist)];
    WalkSample(T, [&](int t) {
      for (int j = 1; j <= K; ++j) w(t, j) = CurrentObservation[At(members[At(j)])];
    });
  } else if (!matrixcalc::FetchMatrixSlot(slot, W, T, K)) {
    return kAlreadyReported;
  }
  double* R = st.result();
  for (long long k = 1; k <= (T - 1) * L; ++k) R[k] = 0.0;
  long long column = 0;
  for (int r = 1; r <= T - 1; ++r) {
    double* row = R + (r - 1) * L;
    for (int s = 1; s <= r; ++s) row[++column] = w(s, 1);
    int s1 = 0, s2 = 0;
    periods(r, s1, s2);
    for (int s = s1; s <= s2; ++s)
      for (int j = 2; j <= K; ++j) row[++column] = w(s, j);
  }
  SetShape(st, T - 1, L);
  return 0;
}

}  // namespace

int EvaluateProcessorFunction(MatrixStatement& st, std::string_view term, int code) {
  const std::string_view args = matrixcalc::FunctionArguments(term);
  std::vector<double> v;
  switch (code) {
    case FunctionCode("IPDL"):
    case FunctionCode("HLTN"):
    case FunctionCode("ONES"):
    case FunctionCode("EVEC"):
    case FunctionCode("BOOT"):
      if (!Values(args, v)) return kBadList;
      if (code == FunctionCode("IPDL")) return PowerTable(st, v);
      if (code == FunctionCode("HLTN")) return HaltonMatrix(st, v);
      return Column(st, code, v);
    case FunctionCode("RNDM"):
      return RandomNormal(st, args);
    case FunctionCode("MVEC"):
    case FunctionCode("PART"):
      return ReshapeOrExtract(st, code, args);
    case FunctionCode("BLKD"):
      return BlockDiagonal(st, args);
    case FunctionCode("QUAD"):
      return QuadratureTable(st, args);
    default:  // ABND
      return InstrumentMatrix(st, args);
  }
}

}  // namespace tbk
