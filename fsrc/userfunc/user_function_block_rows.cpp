// The evaluation of the user's functions in blocks of rows: which operands a block can take,
// the functions applied to a block's rows and the rows of the terms combined.
#include "fsrc/userfunc/user_function_evaluator.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/expression_blocks.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/userfunc/user_function_evaluator_internal.h"

namespace tbk {

namespace user_function_evaluator_internal {

// Whether step s of subexpression t of function f can be fetched for a block of rows.
bool BlockOperand(const Step& s, int f, int t) {
  switch (s.cls) {
    case OperandClass::kVariable:
      return UserFunctionBlockColumn(s.index);
    case OperandClass::kConstant:
      return s.at != nullptr;
    case OperandClass::kSubexpression:
      return s.index >= 1 && s.index < t;  // worked out before, in this evaluation
    case OperandClass::kParameter:
      return s.index >= 1 && s.index <= std::min(U().ParameterCount, kUserParameterLimit);
    case OperandClass::kFunctionValue:
      return s.index >= 1 && s.index < f;
    default:
      return false;
  }
}

// The one-argument function of a step at every row of x that has not failed; a row that fails
// takes the error kind and the value 0.
void ApplyFunctionRows(int function, int n, double* x, int* kind) {
  ExprFunctionRows(ExprLanguage::kUserFunction, UserCodeFunction(function), x, n, kind);
}

namespace {

// The term of a subexpression's walk over a block: 1 at every row, one value at every row,
// or a value per row in rows.
struct BlockTerm {
  enum Form { kOne, kScalar, kRows } form = kOne;
  double value = 1.0;
  double* rows = nullptr;
  int n = 0;
  // A value per row from here on.
  void Spread() {
    if (form == kRows) return;
    std::fill(rows, rows + n, form == kOne ? 1.0 : value);
    form = kRows;
  }
};

// term := term (pending) x at every row, as ApplyPending does it for one; x null stands for
// the value xv at every row. One value times one value stays one value where neither factor
// is large enough for the overflow guard to matter (a product of two numbers is the same in
// either order, and 1 * x is x).
void PendingRows(ExprOp pending, BlockTerm& term, const double* x, double xv, int* kind) {
  const bool scalar = x == nullptr && term.form != BlockTerm::kRows;
  if (scalar && pending == ExprOp::kMultiply && !(std::fabs(xv) > kProductSafe) &&
      !(term.form == BlockTerm::kScalar && std::fabs(term.value) > kProductSafe)) {
    term.value = term.form == BlockTerm::kOne ? xv : term.value * xv;
    term.form = BlockTerm::kScalar;
    return;
  }
  const ExprRows left = term.form == BlockTerm::kRows
                            ? ExprRows{term.rows, 0.0}
                            : ExprRows{nullptr, term.form == BlockTerm::kOne ? 1.0 : term.value};
  ExprCombineRows(ExprLanguage::kUserFunction, pending, left, ExprRows{x, xv}, term.rows, term.n,
                  kind);
  term.form = BlockTerm::kRows;
}

}  // namespace

// The steps of a subexpression joined at every row into out, their operands given:
// EvaluateSubexpression's walk with a vector of rows in place of each number.
void CombineRows(const Step* step, int step_slot, int count, int n, UserFunctionBlockWork& w,
                 double* out, const KeptChains& kept) {
  const double* const* operand = w.operand_at.data() + step_slot;
  const double* value = w.operand_value.data() + step_slot;
  int* kind = w.kind.data();
  // Whether the power chain of steps first..last can be taken from the kept evaluation: its
  // operands are the same there, and no row has failed (a failed row is skipped by the power,
  // so its value would depend on where it failed).
  auto keeps = [&](int first, int last) {
    if (kept.from == nullptr) return false;
    for (int s = first; s <= last; ++s)
      if (((*kept.step_uses)[Z(step_slot + s)] & *kept.changed).any()) return false;
    return std::all_of(kind, kind + n, [](int e) { return e == 0; });
  };
  BlockTerm term;
  term.rows = w.term.data();
  term.n = n;
  bool added = false;  // out holds a sum (else 0 at every row)
  double term_sign = 1.0;
  ExprOp pending = ExprOp::kMultiply;
  bool open = false;
  // out := out + sign * term, out starting from 0 as the walk's value does.
  auto add = [&](double sign) {
    if (term.form == BlockTerm::kRows) {
      const double* t = term.rows;
      if (added) {
        for (int i = 0; i < n; ++i) out[i] += sign * t[i];
      } else {
        for (int i = 0; i < n; ++i) out[i] = 0.0 + sign * t[i];
      }
    } else {
      const double v = sign * (term.form == BlockTerm::kOne ? 1.0 : term.value);
      if (added) {
        for (int i = 0; i < n; ++i) out[i] += v;
      } else {
        std::fill(out, out + n, 0.0 + v);
      }
    }
    added = true;
  };
  for (int j = 0; j < count; ++j) {
    const double* x = operand[j];
    double xv = value[j];
    ExprOp op = step[j].op;
    if (IsPowerOp(op) && j + 1 < count) {
      // The chain's last step: the first after j whose operator is not a power (or the end).
      const int first = j;
      int last = j + 1;
      while (IsPowerOp(step[last].op) && last + 1 < count) ++last;
      if (keeps(first, last)) {
        x = kept.from->chain.data() + Z(step_slot + first) * kBlockRows;
        j = last;
        op = step[j].op;
      } else {
        double* power = OwnChain(w, step_slot + first);
        if (x != nullptr)
          std::copy(x, x + n, power);
        else
          std::fill(power, power + n, xv);
        while (IsPowerOp(op) && j + 1 < count) {
          ++j;
          ExprPowerRows(ExprLanguage::kUserFunction, op, power, ExprRows{operand[j], value[j]}, n,
                        kind);
          op = step[j].op;
        }
        x = power;
      }
    }
    PendingRows(pending, term, x, xv, kind);
    open = true;
    if (IsMultiplicative(op)) {
      pending = op;
      continue;
    }
    add(term_sign);
    term_sign = op == ExprOp::kSubtract ? -1.0 : 1.0;
    term.form = BlockTerm::kOne;
    pending = ExprOp::kMultiply;
    open = false;
  }
  if (open) add(term_sign);
  if (!added) std::fill(out, out + n, 0.0);
}

}  // namespace user_function_evaluator_internal

}  // namespace tbk
