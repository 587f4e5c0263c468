// The MATRIX term evaluator (see matrix_expression.h). The steps, in order; the first that
// recognises the term builds it, then the exponent is applied and the result stored:
//
//   term     -> base [("^" | "!") exponent]
//   base     -> ("1/" | "./") matrix            reciprocal forms
//             | list | "<" list ">" | "1/" list  values: 1_2_3 row, 1|2|3 column, a number
//             | ["[" | "<"] name ["'"] ["]" | ">"]   matrix, scalar, variable, namelist
//             | left "'" [("[" | "<") middle ("]" | ">")] right   moment form
//
// The result is built in the first of the term's work buffers.
#include "fsrc/matrixcalc/matrix_expression.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/matrixcalc/matrix_term_steps.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/for_subsample.h"

namespace tbk {

namespace {

using matrixcalc::kAlreadyReported;

constexpr int kNotThisForm = -1;  // the step does not recognise the term
constexpr int kOwnSlot = -3;      // a bare matrix name: its own slot is the result

constexpr int kDiagonalTooLarge = 434;
constexpr int kHugeMatrices = 435;
constexpr int kVectorTooLong = 436;
constexpr int kNotSquare = 437;
constexpr int kSingular = 438;
constexpr int kZeroDiagonal = 439;
constexpr int kZeroScalar = 444;
constexpr int kMissingDataValue = 566;
constexpr int kTermError = 569;

constexpr int kDiagonalWarnAbove = 100;
constexpr int kDiagonalLimit = 220;
constexpr int kVariableObservationLimit = 10000;
constexpr double kReciprocalFloor = 1e-10;
constexpr double kLiteralReciprocalFloor = 1e-15;

bool Enclosed(std::string_view s, char open, char close) {
  return s.size() >= 2 && s.front() == open && s.back() == close;
}

// An operand known by name: a matrix, scalar, variable or namelist.
bool IsKnownName(const MatrixStatementContextRecord& c, std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(EngineName::kLength)) return false;
  const EngineName name(text);
  return FindMatrix(name) != 0 || FindScalar(name) != 0 || FindVariable(name) != 0 ||
         FindMatrixNamelist(c, name) != 0;
}

// The n x n diagonal matrix of the m = n values v (base pointer) in the result R; reciprocal
// takes 1/v. Returns 0 or 439.
int BuildDiagonal(double* R, const double* v, int n, bool reciprocal) {
  for (long long k = 1; k <= static_cast<long long>(n) * n; ++k) R[k] = 0.0;
  const Mat1<double> r(R, n, n);
  for (int i = 1; i <= n; ++i) {
    double d = v[i];
    if (reciprocal) {
      if (!(std::fabs(d) >= kReciprocalFloor)) return kZeroDiagonal;
      d = 1.0 / d;
    }
    r(i, i) = d;
  }
  return 0;
}

// The size checks of a diagonal of order m: 434 (then 435) beyond 220; 435 reported as a
// note beyond 100, the matrix still built.
int CheckDiagonalOrder(int m) {
  if (m > kDiagonalLimit) {
    ReportError(kDiagonalTooLarge);
    return kHugeMatrices;
  }
  if (m > kDiagonalWarnAbove) ReportError(kHugeMatrices);
  return 0;
}

// Inverts the square n x n result R: the sweep (generalised inverse) for [ ], Gauss-Jordan for
// < >. Returns 0 or 438.
int InvertSquareResult(double* R, int n, bool gauss_jordan) {
  if (!gauss_jordan) {
    SweepInvertSymmetric(R, n);
    return 0;
  }
  return matrixcalc::InvertGeneralMatrix(R, n) ? 0 : kSingular;
}

class TermEvaluator {
 public:
  TermEvaluator(MatrixStatement& st, std::string_view term) : st_(st), term_(term) {}

  void Run(int& slot, int& status) {
    slot = 0;
    status = kMatrixOk;
    // The exponent: after the first "^" or "!", unless the character two places on is "]"
    // (a squared weight such as [w^2] stays in its moment form).
    std::string_view base = term_;
    std::string_view exponent;
    bool powered = false;
    bool elementwise = false;
    const std::size_t op = term_.find_first_of("^!");
    if (op != std::string::npos && !(op + 2 < term_.size() && term_[op + 2] == ']')) {
      base = std::string_view(term_).substr(0, op);
      exponent = std::string_view(term_).substr(op + 1);
      elementwise = term_[op] == '!';
      powered = true;
    }
    int own = 0;
    int code = BuildBase(base, powered, own);
    if (code == kOwnSlot) {
      slot = own;
      return;
    }
    if (code == kNotThisForm) {
      status = kMatrixFailed;
      return;
    }
    if (code == 0 && powered)
      code = matrixcalc::ApplyMatrixExponent(st_.buffers, exponent, elementwise, rows_, cols_);
    if (code == 0) code = matrixcalc::StoreTemporaryMatrix(Result(), rows_, cols_, slot);
    if (code != 0) {
      if (code > 0) {
        int err = 0;
        ReportError(code, err);
      }
      ReportErrorText(kTermError,
                      "Error is in " + term_.substr(0, std::min<std::size_t>(47, term_.size())));
      slot = 0;
      status = kMatrixReported;
    }
  }

 private:
  int BuildBase(std::string_view base, bool has_exponent, int& own) {
    int code = ReciprocalPrefix(base);
    if (code != kNotThisForm) return code;
    code = ListLiteral(base);
    if (code != kNotThisForm) return code;
    code = NamedOperand(base, has_exponent, own);
    if (code != kNotThisForm) return code;
    if (base.size() > 4 && base[4] == '(' && FindMatrixFunction(base) != 0) return kNotThisForm;
    if (base.find('\'') == std::string_view::npos) return kNotThisForm;
    return matrixcalc::EvaluateMomentForm(st_, base, rows_, cols_, warned_);
  }

  // 1/A: the Gauss-Jordan inverse of matrix A; ./A: the reciprocal of every element whose
  // magnitude exceeds 1e-10. A scalar after "1/" is left to the list step.
  int ReciprocalPrefix(std::string_view base) {
    if (base.size() < 3 || (base.substr(0, 2) != "1/" && base.substr(0, 2) != "./"))
      return kNotThisForm;
    const std::string_view rest = base.substr(2);
    if (rest.size() > static_cast<std::size_t>(EngineName::kLength)) return kNotThisForm;
    const EngineName name(rest);
    if (FindScalar(name) != 0) return kNotThisForm;
    const int slot = FindMatrix(name);
    if (slot == 0) return kNotThisForm;
    if (!matrixcalc::FetchMatrixSlot(slot, Result(), rows_, cols_)) return kAlreadyReported;
    double* R = Result();
    if (base[0] == '.') {
      for (long long k = 1; k <= static_cast<long long>(rows_) * cols_; ++k)
        if (std::fabs(R[k]) > kReciprocalFloor) R[k] = 1.0 / R[k];
      return 0;
    }
    if (rows_ != cols_) return kNotSquare;
    return InvertSquareResult(Result(), rows_, true);
  }

  // Values: a number (or scalar), 1_2_3 a row, 1|2|3 a column; <v> and 1/v the reciprocal of
  // a single value.
  int ListLiteral(std::string_view base) {
    std::string_view inner = base;
    bool reciprocal = false;
    if (Enclosed(base, '<', '>')) {
      inner = base.substr(1, base.size() - 2);
      reciprocal = true;
    } else if (base.size() > 2 && base.substr(0, 2) == "1/") {
      inner = base.substr(2);
      reciprocal = true;
    }
    const bool column = inner.find('|') != std::string_view::npos;
    const bool row = !column && inner.find('_') != std::string_view::npos;
    // A name that holds an underscore is a name, not a row of values.
    if ((row || column) && IsKnownName(st_.context, inner)) return kNotThisForm;
    std::string text(inner);
    if (row || column)
      std::replace_if(
          text.begin(), text.end(), [](char c) { return c == '_' || c == '|'; }, ',');
    DynamicTable<double> values(16);
    int count = 0;
    if (!matrixcalc::ReadTextValueList(text, values, count, true)) return kNotThisForm;
    if (count > MatrixResultLimit) return kNotThisForm;
    if (!row && !column) {
      if (count != 1) return kNotThisForm;
      double v = values[1];
      if (reciprocal) {
        if (!(std::fabs(v) >= kLiteralReciprocalFloor)) return kZeroScalar;
        v = 1.0 / v;
      }
      rows_ = cols_ = 1;
      Result()[1] = v;
      return 0;
    }
    // A bracket or "1/" around a list of several values is not a form of its own.
    if (reciprocal && count > 1) return kNotThisForm;
    rows_ = column ? count : 1;
    cols_ = column ? 1 : count;
    for (int k = 1; k <= count; ++k) Result()[k] = values[static_cast<std::size_t>(k)];
    return 0;
  }

  // A matrix, scalar, variable or namelist, bracketed ([ ] or < >) and/or transposed.
  int NamedOperand(std::string_view base, bool has_exponent, int& own) {
    const bool bracketed = Enclosed(base, '[', ']') || Enclosed(base, '<', '>');
    const bool gauss_jordan = bracketed && base.front() == '<';
    std::string_view inner = bracketed ? base.substr(1, base.size() - 2) : base;
    const bool transpose = !inner.empty() && inner.back() == '\'';
    if (transpose) inner.remove_suffix(1);
    if (inner.empty() || inner.size() > static_cast<std::size_t>(EngineName::kLength) ||
        inner.find('\'') != std::string_view::npos)
      return kNotThisForm;
    const EngineName name(inner);
    if (const int slot = FindMatrix(name); slot != 0)
      return MatrixOperand(slot, bracketed, gauss_jordan, transpose, has_exponent, own);
    if (const int slot = FindScalar(name); slot != 0)
      return ScalarLike(ScalarTable.value[At(slot)], bracketed, gauss_jordan);
    if (const int v = FindVariable(name); v != 0) {
      const int members[] = {v};
      return DataMatrix(members, bracketed, gauss_jordan, transpose);
    }
    if (const int k = FindMatrixNamelist(st_.context, name); k != 0) {
      const int p = NamelistTable.size[At(k)];
      if (p < 1 || p > kNamelistMembers) return kNotThisForm;
      return DataMatrix(
          std::span<const int>(NamelistTable.member[At(k)].begin(), static_cast<std::size_t>(p)),
          bracketed, gauss_jordan, transpose);
    }
    return kNotThisForm;
  }

  int MatrixOperand(int slot, bool bracketed, bool gauss_jordan, bool transpose, bool has_exponent,
                    int& own) {
    if (!bracketed && !transpose && !has_exponent) {
      own = slot;
      return kOwnSlot;
    }
    if (!matrixcalc::FetchMatrixSlot(slot, Result(), rows_, cols_)) return kAlreadyReported;
    if (transpose) {
      matrixcalc::TransposeInPlace(Result(), rows_, cols_, Scratch());
      std::swap(rows_, cols_);
      return 0;
    }
    if (!bracketed) return 0;
    if (rows_ == 1 || cols_ == 1) return DiagonalOfResult(gauss_jordan);
    if (rows_ != cols_) return kNotSquare;
    return InvertSquareResult(Result(), rows_, gauss_jordan);
  }

  // The result (a vector) becomes the diagonal matrix of its elements.
  int DiagonalOfResult(bool reciprocal) {
    const int m = rows_ * cols_;
    if (const int code = CheckDiagonalOrder(m); code != 0) return code;
    std::copy_n(Result() + 1, m, Scratch() + 1);
    rows_ = cols_ = m;
    return BuildDiagonal(Result(), Scratch(), m, reciprocal);
  }

  int ScalarLike(double v, bool bracketed, bool gauss_jordan) {
    if (bracketed && gauss_jordan) {
      if (!(std::fabs(v) >= kReciprocalFloor)) return kZeroDiagonal;
      v = 1.0 / v;
    }
    rows_ = cols_ = 1;
    Result()[1] = v;
    return 0;
  }

  // The data matrix of the variables members over the current sample: one row per
  // observation inside the FOR[] subsample with no member missing.
  int DataMatrix(std::span<const int> members, bool bracketed, bool gauss_jordan, bool transpose) {
    const int p = static_cast<int>(members.size());
    const int n = DataAreaShape.SampleCount;
    for (int v : members)
      if (v < 1 || v > kObservationSlots) return kNotThisForm;
    if (p == 1 && n == 1) return SingleObservation(members[0], bracketed, gauss_jordan);
    if (p == 1) {
      if (!bracketed && n > kVariableObservationLimit) {
        ReportError(kVectorTooLong);
        return kHugeMatrices;
      }
      if (bracketed && n > kDiagonalLimit) {
        ReportError(kDiagonalTooLarge);
        return kHugeMatrices;
      }
    } else if (static_cast<long long>(p) * n > MatrixResultLimit) {
      ReportError(kVectorTooLong);
      return kHugeMatrices;
    }
    double* R = Result();
    int kept = 0;
    WalkSample(n, [&](int) {
      if (IsOutsideForSubsample() != 0) return;
      for (int v : members)
        if (IsMissingValue(CurrentObservation[At(v)])) return;
      for (int j = 0; j < p; ++j)
        R[static_cast<long long>(kept) * p + j + 1] = CurrentObservation[At(members[j])];
      ++kept;
    });
    const int expected = ForSubsampleState.active != 0 ? ForSubsampleState.count : n;
    if (kept != expected) matrixcalc::WarnMissingRowsSkipped(warned_);
    if (kept == 0) {
      SetMessage("Data matrix in use has no complete observations.");
      return kMissingDataValue;
    }
    rows_ = kept;
    cols_ = p;
    if (transpose) {
      matrixcalc::TransposeInPlace(R, rows_, cols_, Scratch());
      std::swap(rows_, cols_);
      return 0;
    }
    if (!bracketed) return 0;
    if (p == 1) return DiagonalOfResult(gauss_jordan);
    if (rows_ != cols_) return 0;
    return InvertSquareResult(Result(), rows_, gauss_jordan);
  }

  // A variable over a sample of one observation is that observation's value.
  int SingleObservation(int v, bool bracketed, bool gauss_jordan) {
    double value = MissingValueCode;
    WalkSample(1, [&](int) { value = CurrentObservation[At(v)]; });
    if (IsMissingValue(value)) {
      SetMessage("1 x 1 data matrix in use is a missing value.");
      return kMissingDataValue;
    }
    return ScalarLike(value, bracketed, gauss_jordan);
  }

  // The term is built in the first work buffer; the second is scratch room.
  double* Result() { return st_.buffers.work[0].base(); }
  double* Scratch() { return st_.buffers.work[1].base(); }

  MatrixStatement& st_;
  std::string term_;
  int rows_ = 0;
  int cols_ = 0;
  bool warned_ = false;
};

}  // namespace

void EvaluateMatrixExpression(MatrixStatement& st, std::string_view term, int& slot, int& status) {
  TermEvaluator evaluator(st, term);
  evaluator.Run(slot, status);
}

}  // namespace tbk
