// The moment forms of a MATRIX term:
//
//   moment -> left "'" right                   sum over rows t of a_t b_t'
//           | left "'" "[" middle "]" right    weighted by w_t (a vector, variable, [w^2],
//           | left "'" "<" middle ">" right    scalar or number; < > divides by it)
//           | left "'" "[" W "]" right         A'WB with a full matrix W, < > its inverse
//           | "<" moment ">"                    the inverse of the moment matrix
//
// Operands are matrices, the literal 1 (the variable ONE), variables and namelists (data
// matrices over the current sample, one row per observation) and scalars. Rows holding a
// missing value are skipped, with one warning per term. The result is cols(left) x
// cols(right), built in the first of the term's work buffers.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/matrixcalc/matrix_term_steps.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/for_subsample.h"

namespace tbk::matrixcalc {

namespace {

constexpr int kTooLarge = 193;
constexpr int kNotSquare = 437;
constexpr int kSingular = 438;
constexpr int kNotMeaningful = 440;
constexpr int kNoClosing = 441;
constexpr int kUnknownName = 442;
constexpr int kZeroWeight = 444;
constexpr int kWrongTermCount = 445;
constexpr int kNotConformable = 446;
constexpr int kMissingNonconformable = 567;
constexpr double kWeightFloor = 1e-10;
constexpr double kSymmetryTolerance = 1e-10;

double* Buffer(MatrixTermBuffersRecord& buffers, int k) {
  return buffers.work[k].base();
}

struct Operand {
  enum Kind { kNone, kNumber, kMatrix, kNamelist, kVariable, kScalar } kind = kNone;
  int variable = 0;           // a variable's number (1 is ONE)
  bool squared = false;       // [w^2]
  double value = 1.0;         // a number's or scalar's value
  const double* m = nullptr;  // a matrix's elements (base pointer, by rows)
  std::vector<int> members;   // a namelist's variables
  int rows = 1;
  int cols = 1;

  bool IsOne() const { return kind == kVariable && variable == 1; }
  bool ReadsData() const {
    return kind == kNamelist || kind == kScalar || (kind == kVariable && !IsOne());
  }
  bool IsFull() const { return kind == kMatrix && rows > 1 && cols > 1; }
  // Element j (1-based) of row t; the observation of row t has been loaded when data is read.
  double At(int t, int j) const {
    switch (kind) {
      case kMatrix:
        return Mat1<const double>(m, rows, cols)(t, j);
      case kNamelist:
        return CurrentObservation[tbk::At(members[static_cast<std::size_t>(j - 1)])];
      case kVariable: {
        if (IsOne()) return 1.0;
        const double x = CurrentObservation[tbk::At(variable)];
        return squared && !IsMissingValue(x) ? x * x : x;
      }
      default:
        return value;
    }
  }
};

// Looks text up as an operand; in the middle a trailing "^2" squares a variable and a number
// (or a value ParseNumericValue reads) is a weight. buffer receives a matrix's elements.
// Returns 0, 442, or kAlreadyReported when the matrix is too large to copy.
int LookUp(MatrixStatement& st, std::string_view text, bool middle, int buffer, Operand& o) {
  MatrixTermBuffersRecord& buffers = st.buffers;
  const int n = DataAreaShape.SampleCount;
  if (middle && text.size() > 2 && text.substr(text.size() - 2) == "^2" &&
      text.size() - 2 <= static_cast<std::size_t>(EngineName::kLength)) {
    if (const int v = FindVariable(EngineName(text.substr(0, text.size() - 2))); v != 0) {
      o.kind = Operand::kVariable;
      o.variable = v;
      o.squared = true;
      o.rows = n;
      return 0;
    }
  }
  if (!text.empty() && text.size() <= static_cast<std::size_t>(EngineName::kLength)) {
    const EngineName name(text);
    if (const int slot = FindMatrix(name); slot != 0) {
      o.kind = Operand::kMatrix;
      if (!FetchMatrixSlot(slot, Buffer(buffers, buffer), o.rows, o.cols)) return kAlreadyReported;
      o.m = Buffer(buffers, buffer);
      return 0;
    }
    if (text == "1") {
      o.kind = Operand::kVariable;
      o.variable = 1;
      o.rows = n;
      return 0;
    }
    if (const int v = FindVariable(name); v != 0) {
      o.kind = Operand::kVariable;
      o.variable = v;
      o.rows = n;
      return 0;
    }
    if (const int k = FindMatrixNamelist(st.context, name); k != 0) {
      const int p = NamelistTable.size[tbk::At(k)];
      if (p < 1 || p > kNamelistMembers) return kUnknownName;
      o.kind = Operand::kNamelist;
      o.members.assign(NamelistTable.member[tbk::At(k)].begin(),
                       NamelistTable.member[tbk::At(k)].begin() + p);
      for (int v : o.members)
        if (v < 1 || v > kObservationSlots) return kUnknownName;
      o.rows = n;
      o.cols = p;
      return 0;
    }
    if (const int s = FindScalar(name); s != 0) {
      o.kind = Operand::kScalar;
      o.value = ScalarTable.value[tbk::At(s)];
      return 0;
    }
  }
  if (middle && ReadTextValue(text, o.value)) {
    o.kind = Operand::kNumber;
    return 0;
  }
  return kUnknownName;
}

// Loads the rows of o into buffer (by rows), walking the sample when o reads data; a row
// with a missing element is dropped. kept receives the number of rows loaded.
int LoadRows(MatrixTermBuffersRecord& buffers, const Operand& o, int buffer, int& kept) {
  if (static_cast<long long>(o.rows) * o.cols > MatrixResultLimit) return kTooLarge;
  double* B = Buffer(buffers, buffer);
  kept = 0;
  auto take = [&](int t) {
    for (int j = 1; j <= o.cols; ++j)
      if (IsMissingValue(o.At(t, j))) return;
    for (int j = 1; j <= o.cols; ++j) B[static_cast<long long>(kept) * o.cols + j] = o.At(t, j);
    ++kept;
  };
  if (o.ReadsData()) {
    WalkSample(o.rows, [&](int t) {
      if (IsOutsideForSubsample() == 0) take(t);
    });
  } else {
    // A matrix loads over itself: row t moves to a row at or above it, after it was read.
    for (int t = 1; t <= o.rows; ++t) take(t);
  }
  return 0;
}

// result (r x c) = A' (n x r) times B (n x c), all by rows.
void CrossProduct(const double* A, const double* B, double* R, int n, int r, int c) {
  std::fill(R + 1, R + 1 + static_cast<long long>(r) * c, 0.0);
  const Mat1<const double> a(A, n, r), b(B, n, c);
  const Mat1<double> result(R, r, c);
  for (int t = 1; t <= n; ++t)
    for (int i = 1; i <= r; ++i) {
      const double ati = a(t, i);
      for (int j = 1; j <= c; ++j) result(i, j) += ati * b(t, j);
    }
}

// A'WB with a full middle W (rows(left) x rows(right)).
int FullMiddleForm(MatrixTermBuffersRecord& buffers, Operand& left, Operand& w, bool invert_middle,
                   Operand& right, int& rows, int& columns) {
  if (invert_middle) {
    if (w.rows != w.cols) return kNotSquare;
    if (!InvertGeneralMatrix(Buffer(buffers, 3), w.rows)) return kSingular;
  }
  int kept = 0;
  if (const int code = LoadRows(buffers, left, 1, kept); code != 0) return code;
  const bool left_missing = kept != w.rows;
  if (const int code = LoadRows(buffers, right, 2, kept); code != 0) return code;
  if (left_missing || kept != w.cols) {
    SetMessage("Missing values make matrices nonconformable!");
    return kMissingNonconformable;
  }
  const long long aw = static_cast<long long>(left.cols) * w.cols;
  const long long size = static_cast<long long>(left.cols) * right.cols;
  if (aw > MatrixResultLimit || size > MatrixResultLimit) return kTooLarge;
  // A'W into the result buffer, then (A'W)B into the middle's buffer, then back.
  CrossProduct(Buffer(buffers, 1), Buffer(buffers, 3), Buffer(buffers, 0), w.rows, left.cols,
               w.cols);
  double* R = Buffer(buffers, 0);
  double* P = Buffer(buffers, 3);
  const double* B = Buffer(buffers, 2);
  std::fill(P + 1, P + 1 + size, 0.0);
  for (int i = 1; i <= left.cols; ++i)
    for (int k = 1; k <= w.cols; ++k) {
      const double a = R[static_cast<long long>(i - 1) * w.cols + k];
      for (int j = 1; j <= right.cols; ++j)
        P[static_cast<long long>(i - 1) * right.cols + j] +=
            a * B[static_cast<long long>(k - 1) * right.cols + j];
    }
  std::copy_n(P + 1, size, R + 1);
  rows = left.cols;
  columns = right.cols;
  return 0;
}

// The sum over rows of a_t b_t' w_t: no middle, a 1 x 1 middle or a vector middle.
int WeightedForm(MatrixTermBuffersRecord& buffers, const Operand& left, const Operand& w,
                 bool invert_weight, const Operand& right, bool same_operands, int& rows,
                 int& columns, bool& warned) {
  const int r = left.cols;
  const int c = right.cols;
  if (static_cast<long long>(r) * c > MatrixResultLimit) return kTooLarge;
  double* R = Buffer(buffers, 0);
  std::fill(R + 1, R + 1 + static_cast<long long>(r) * c, 0.0);
  const bool vector_weight = w.kind == Operand::kMatrix;
  double fixed = w.kind == Operand::kNone ? 1.0 : w.value;
  if (invert_weight && w.kind == Operand::kNumber) {
    if (!(std::fabs(fixed) > kWeightFloor)) return kZeroWeight;
    fixed = 1.0 / fixed;
  }
  std::vector<double> a(static_cast<std::size_t>(r) + 1), b(static_cast<std::size_t>(c) + 1);
  int kept = 0;
  int code = 0;
  auto row = [&](int t) -> bool {
    for (int i = 1; i <= r; ++i) {
      a[static_cast<std::size_t>(i)] = left.At(t, i);
      if (IsMissingValue(a[static_cast<std::size_t>(i)])) return true;
    }
    if (!same_operands)
      for (int j = 1; j <= c; ++j) {
        b[static_cast<std::size_t>(j)] = right.At(t, j);
        if (IsMissingValue(b[static_cast<std::size_t>(j)])) return true;
      }
    double weight = fixed;
    if (vector_weight) {
      weight = w.m[t];
    } else if (w.kind == Operand::kVariable || w.kind == Operand::kNamelist ||
               w.kind == Operand::kScalar) {
      weight = w.At(t, 1);
    }
    if (w.kind != Operand::kNone && w.kind != Operand::kNumber) {
      if (IsMissingValue(weight)) return true;
      if (invert_weight) {
        if (!(std::fabs(weight) > kWeightFloor)) {
          code = kZeroWeight;
          return false;
        }
        weight = 1.0 / weight;
      }
    }
    ++kept;
    if (same_operands) {
      // A'A: the lower triangle, mirrored afterwards (the same products in the same order).
      for (int i = 1; i <= r; ++i) {
        const double ai = a[static_cast<std::size_t>(i)] * weight;
        double* Ri = R + static_cast<long long>(i - 1) * r;
        for (int j = 1; j <= i; ++j) Ri[j] += ai * a[static_cast<std::size_t>(j)];
      }
    } else {
      for (int i = 1; i <= r; ++i) {
        const double ai = a[static_cast<std::size_t>(i)] * weight;
        double* Ri = R + static_cast<long long>(i - 1) * c;
        for (int j = 1; j <= c; ++j) Ri[j] += ai * b[static_cast<std::size_t>(j)];
      }
    }
    return true;
  };
  const bool reads_data = left.ReadsData() || right.ReadsData() || w.ReadsData();
  if (reads_data) {
    WalkSample(left.rows, [&](int t) { return IsOutsideForSubsample() != 0 || row(t); });
  } else {
    for (int t = 1; t <= left.rows && row(t); ++t) {
    }
  }
  if (code != 0) return code;
  if (same_operands) {
    const Mat1<double> result(R, r, r);
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j < i; ++j) result(j, i) = result(i, j);
  }
  if (ForSubsampleState.active == 0 && kept != left.rows) WarnMissingRowsSkipped(warned);
  rows = r;
  columns = c;
  return 0;
}

// The inverse of the square moment matrix in the result: the symmetric positive definite
// inverse when it is symmetric (and that succeeds), else Gauss-Jordan.
int InvertMomentMatrix(MatrixTermBuffersRecord& buffers, int n) {
  double* R = Buffer(buffers, 0);
  const Mat1<const double> moments(R, n, n);
  double asymmetry = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) asymmetry += std::fabs(moments(i, j) - moments(j, i));
  if (asymmetry <= kSymmetryTolerance) {
    const long long size = static_cast<long long>(n) * n;
    std::vector<double> saved(R + 1, R + 1 + size);
    std::vector<double> work(static_cast<std::size_t>(n) + 1);
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, n, R, work.data(), 2, 0, status);
    if (status == 0) return 0;
    std::copy(saved.begin(), saved.end(), R + 1);
  }
  return InvertGeneralMatrix(R, n) ? 0 : kSingular;
}

}  // namespace

void WarnMissingRowsSkipped(bool& warned) {
  if (warned) return;
  warned = true;
  int err = 0;
  ReportErrorText(0, "Warning: missing values skipped reduced number of rows.", err);
}

int EvaluateMomentForm(MatrixStatement& st, std::string_view base, int& rows, int& columns,
                       bool& warned) {
  if (base.size() >= 2 && base.front() == '[' && base.back() == ']') return kNotMeaningful;
  const bool invert_all = base.size() >= 2 && base.front() == '<' && base.back() == '>';
  const std::string_view text = invert_all ? base.substr(1, base.size() - 2) : base;
  const std::size_t apostrophe = text.find('\'');
  if (apostrophe == std::string_view::npos) return kUnknownName;
  const std::string_view left_text = text.substr(0, apostrophe);
  std::string_view middle_text;
  std::string_view right_text = text.substr(apostrophe + 1);
  bool has_middle = false;
  bool invert_middle = false;
  if (!right_text.empty() && (right_text.front() == '[' || right_text.front() == '<')) {
    const std::size_t close = right_text.find_first_of("]>");
    if (close == std::string_view::npos) return kNoClosing;
    has_middle = true;
    invert_middle = right_text.front() == '<';
    middle_text = right_text.substr(1, close - 1);
    right_text = right_text.substr(close + 1);
  }
  if (has_middle && (middle_text == "1" || middle_text.find(',') != std::string_view::npos)) {
    const int code = EvaluatePanelMomentForm(st, left_text, middle_text, right_text, rows, columns);
    if (code != 0 || !invert_all) return code;
    if (rows != columns) return kNotSquare;
    return InvertMomentMatrix(st.buffers, rows);
  }

  Operand w, left, right;
  if (has_middle)
    if (const int code = LookUp(st, middle_text, true, 3, w); code != 0) return code;
  if (const int code = LookUp(st, left_text, false, 1, left); code != 0) return code;
  if (const int code = LookUp(st, right_text, false, 2, right); code != 0) return code;

  const bool full = w.IsFull();
  if (full) {
    if (left.IsOne()) left.rows = w.rows;
    if (right.IsOne()) right.rows = w.cols;
  } else if (left.IsOne() && !right.IsOne()) {
    left.rows = right.rows;
  } else if (right.IsOne() && !left.IsOne()) {
    right.rows = left.rows;
  }

  int code = 0;
  if (full) {
    if (w.rows != left.rows || w.cols != right.rows) return kNotConformable;
    code = FullMiddleForm(st.buffers, left, w, invert_middle, right, rows, columns);
  } else {
    const bool vector_middle = w.kind == Operand::kMatrix && w.rows * w.cols > 1;
    if (vector_middle) {
      const int m = std::max(w.rows, w.cols);
      if (m != left.rows || m != right.rows) return kWrongTermCount;
    } else if (left.rows != right.rows) {
      return kNotConformable;
    }
    if (invert_all && left.cols != right.cols) return kNotSquare;
    if (w.kind == Operand::kMatrix && !vector_middle) {
      w.kind = Operand::kNumber;  // a 1 x 1 matrix weighs every row alike
      w.value = w.m[1];
    }
    const bool same = left_text == right_text && left.kind != Operand::kMatrix;
    code = WeightedForm(st.buffers, left, w, invert_middle, right, same, rows, columns, warned);
  }
  if (code != 0 || !invert_all) return code;
  if (rows != columns) return kNotSquare;
  return InvertMomentMatrix(st.buffers, rows);
}

}  // namespace tbk::matrixcalc
