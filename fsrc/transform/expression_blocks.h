// The operations of the expression kernel (expression_kernel.h), once for every language: a
// power link, a multiplicative or comparison operator and a one-argument function of the table,
// each for one value (the row evaluators of CREATE and the user functions) and as a loop over
// a block of rows (CREATE's block runner and the user functions' block evaluator). A loop
// applies one operation to every row, chosen before the loop, under the guards of the language
// (GuardsOf), and works out each row's value with the same operations on the same operands in
// the same order as the one-value form: a row's value is the row evaluator's to the last bit.
//
// Failures: the one-value forms return 0 or an error kind (1..12, the kinds of
// EvaluationErrorKindName) and then leave the value as it was. The loops take per row a
// failure mark (0, or the kind of the row's first failure): a row that fails is marked when it
// has no mark yet, and its value is then of no use (the callers work such rows out again, one
// at a time, through the row evaluator, which reports them). A loop never reads a marked
// row's value in a way that could loop or trap.
#pragma once

#include <algorithm>
#include <cmath>

#include "fsrc/transform/expression_kernel.h"

namespace tbk {

// The error kinds the operations give (the same numbers in every language).
inline constexpr int kExprZeroDivide = 1;
inline constexpr int kExprNegativeToPower = 2;
inline constexpr int kExprOverflow = 3;
inline constexpr int kExprBoxCoxPower = 4;
inline constexpr int kExprLogMinus = 5;
inline constexpr int kExprExpOverflow = 6;
inline constexpr int kExprSqrMinus = 7;
inline constexpr int kExprGammaNegative = 8;
inline constexpr int kExprGammaOverflow = 9;
inline constexpr int kExprProbabilityRange = 10;
inline constexpr int kExprBadParameter = 11;
inline constexpr int kExprBadValue = 12;

// The second operand of a block operation: a value per row, or one value for every row.
struct ExprRows {
  const double* rows = nullptr;  // null: value at every row
  double value = 0.0;
  double At(int i) const { return rows != nullptr ? rows[i] : value; }
};

namespace expr_detail {

inline constexpr double kProductGuard = 1e-19;
// e^300, CREATE's product limit, compared with the product of the two guarded sizes.
inline constexpr double kCreateProductBound = 1.9424263952412558e130;
static_assert(kCreateGuards.product_log_limit == 300.0);
// A product whose factors are all below this in size cannot pass the user functions' limit.
inline constexpr double kUserProductSafe = 1e100;

// CREATE's power link: a^b and the Box-Cox power, either negated.
inline int CreatePower(ExprOp op, double& R, double E) {
  constexpr const ExpressionGuards& g = kCreateGuards;
  const bool boxcox = op == ExprOp::kBoxCox || op == ExprOp::kNegatedBoxCox;
  const double base = R;
  if (std::fabs(R) > g.zero_base) {
    const double m = std::trunc(E);
    if (R < 0 && std::fabs(E - m) > g.fraction_tolerance) return kExprNegativeToPower;
    double t = E * std::log(std::fabs(R));
    if (t > g.power_log_limit) return kExprOverflow;
    if (t < g.power_log_floor) t = g.power_log_floor;
    R = std::exp(t);
    if (base < 0 && std::fmod(m, 2.0) != 0) R = -R;
    if (op == ExprOp::kNegatedPower) R = -R;
  } else {
    if (E < 0) return kExprZeroDivide;
    R = E <= g.zero_base ? 1.0 : 0.0;
    if (op == ExprOp::kNegatedPower) R = -R;
  }
  if (boxcox) {
    if (std::fabs(E) >= g.boxcox_log_lambda) {
      R = (R - 1.0) / E;
    } else {
      if (base <= 0) return kExprBoxCoxPower;
      R = std::log(base);
    }
    if (op == ExprOp::kNegatedBoxCox) R = -R;
  }
  return 0;
}

// The user functions' power link.
inline int UserPower(ExprOp op, double& x, double y) {
  constexpr const ExpressionGuards& g = kUserFunctionGuards;
  constexpr double tiny = g.zero_base;
  static_assert(g.fraction_tolerance == tiny && g.power_log_floor == -g.power_log_limit);
  double power = 0.0;
  const bool box_cox = op == ExprOp::kBoxCox || op == ExprOp::kNegatedBoxCox;
  if (std::fabs(x) <= tiny) {
    if (box_cox) {
      power = x;
    } else if (y >= 0.0 && y <= tiny) {
      power = 1.0;
    } else if (y > tiny) {
      power = x;
    } else {
      return kExprZeroDivide;
    }
  } else if ((y == 2.0 || y == 3.0 || y == 1.0) && std::fabs(x) < 1e40 && std::fabs(x) > 1e-40) {
    // Small whole powers of moderate bases cannot overflow: multiplied out, exactly rounded.
    power = y == 1.0 ? x : y == 2.0 ? x * x : x * x * x;
  } else {
    // A negative base takes an integer exponent (odd powers keep the sign).
    long long n = 0;
    if (x < 0.0) {
      const double whole = std::floor(y + 0.25);
      if (std::fabs(y - whole) > tiny) return kExprNegativeToPower;
      n = static_cast<long long>(std::fmod(whole, 2.0));
    }
    const double t = y * std::log(std::fabs(x));
    if (std::fabs(t) > g.power_log_limit) return kExprOverflow;
    power = std::exp(t);
    if (x < 0.0 && n != 0) power = -power;
  }
  if (op == ExprOp::kNegatedPower) power = -power;
  if (box_cox) {
    if (y == 0.0) return kExprBoxCoxPower;
    power = (power - 1.0) / y;
    if (op == ExprOp::kNegatedBoxCox) power = -power;
  }
  x = power;
  return 0;
}

// The user functions' product guard: ln(|x| + 1e-19) + ln(|t| + 1e-19) beyond the limit,
// tested only where it can hold.
inline bool UserProductOverflows(double t, double x) {
  const double ax = std::fabs(x);
  const double at = std::fabs(t);
  return (ax > kUserProductSafe || at > kUserProductSafe) &&
         std::log(ax + kProductGuard) + std::log(at + kProductGuard) >
             kUserFunctionGuards.product_log_limit;
}

// t := t op y for the operator Op of the term level in language L.
template <ExprLanguage L, ExprOp Op>
inline int CombineOne(double& t, double y) {
  constexpr const ExpressionGuards& g = GuardsOf(L);
  if constexpr (Op == ExprOp::kMultiply) {
    if constexpr (L == ExprLanguage::kCreate) {
      // ln(|T| + 1e-19) + ln(|F| + 1e-19) > 300, without two logarithms per factor.
      if ((std::fabs(t) + kProductGuard) * (std::fabs(y) + kProductGuard) > kCreateProductBound)
        return kExprOverflow;
    } else {
      if (UserProductOverflows(t, y)) return kExprOverflow;
    }
    t *= y;
  } else if constexpr (Op == ExprOp::kDivide) {
    if (std::fabs(y) < g.divide_floor) return kExprZeroDivide;
    t /= y;
  } else if constexpr (Op == ExprOp::kPercent && L == ExprLanguage::kCreate) {
    if (std::fabs(y) < g.divide_floor) return kExprZeroDivide;
    t = 100.0 * (t / y - 1.0);
  } else if constexpr (Op == ExprOp::kLarger) {
    t = std::max(t, y);
  } else if constexpr (Op == ExprOp::kSmaller) {
    t = std::min(t, y);
  } else if constexpr (Op == ExprOp::kGreater) {
    t = t > y ? 1.0 : 0.0;
  } else if constexpr (Op == ExprOp::kGreaterEqual) {
    t = t >= y ? 1.0 : 0.0;
  } else if constexpr (Op == ExprOp::kLess) {
    t = t < y ? 1.0 : 0.0;
  } else if constexpr (Op == ExprOp::kLessEqual) {
    t = t <= y ? 1.0 : 0.0;
  } else if constexpr (Op == ExprOp::kEqual) {
    t = std::fabs(t - y) <= g.equal_tolerance ? 1.0 : 0.0;
  } else if constexpr (Op == ExprOp::kNotEqual) {
    t = std::fabs(t - y) >= g.equal_tolerance ? 1.0 : 0.0;
  } else if constexpr (L == ExprLanguage::kCreate) {
    t *= y;  // CREATE multiplies by any other code, unguarded
  } else {
    return kExprBadValue;
  }
  return 0;
}

template <ExprLanguage L>
inline int Combine(ExprOp op, double& t, double y) {
  switch (op) {
    case ExprOp::kMultiply:
      return CombineOne<L, ExprOp::kMultiply>(t, y);
    case ExprOp::kDivide:
      return CombineOne<L, ExprOp::kDivide>(t, y);
    case ExprOp::kPercent:
      return CombineOne<L, ExprOp::kPercent>(t, y);
    case ExprOp::kLarger:
      return CombineOne<L, ExprOp::kLarger>(t, y);
    case ExprOp::kSmaller:
      return CombineOne<L, ExprOp::kSmaller>(t, y);
    case ExprOp::kGreater:
      return CombineOne<L, ExprOp::kGreater>(t, y);
    case ExprOp::kGreaterEqual:
      return CombineOne<L, ExprOp::kGreaterEqual>(t, y);
    case ExprOp::kLess:
      return CombineOne<L, ExprOp::kLess>(t, y);
    case ExprOp::kLessEqual:
      return CombineOne<L, ExprOp::kLessEqual>(t, y);
    case ExprOp::kEqual:
      return CombineOne<L, ExprOp::kEqual>(t, y);
    case ExprOp::kNotEqual:
      return CombineOne<L, ExprOp::kNotEqual>(t, y);
    default:
      return CombineOne<L, ExprOp::kNone>(t, y);
  }
}

}  // namespace expr_detail

// ---------------------------------------------------------------- one value

// x := x op y for a power link (^, @ and their negated forms) in CREATE or a user function.
inline int ExprPower(ExprLanguage language, ExprOp op, double& x, double y) {
  return language == ExprLanguage::kCreate ? expr_detail::CreatePower(op, x, y)
                                           : expr_detail::UserPower(op, x, y);
}

// t := t op y for an operator of the term level (* / % ! ~ and the comparisons; any other
// code multiplies in CREATE and fails with kind 12 in a user function).
inline int ExprCombine(ExprLanguage language, ExprOp op, double& t, double y) {
  return language == ExprLanguage::kCreate
             ? expr_detail::Combine<ExprLanguage::kCreate>(op, t, y)
             : expr_detail::Combine<ExprLanguage::kUserFunction>(op, t, y);
}

// x := f(x) for a function of the table, as the language defines it (kNone: kind 12).
int ExprFunctionValue(ExprLanguage language, ExprFunction f, double& x);

// The function of the table at CREATE's function slot, or at a user function's step function
// code (kNone for one outside the table), without a search.
ExprFunction CreateSlotFunction(int slot);
ExprFunction UserCodeFunction(int code);

// ---------------------------------------------------------------- a block of rows

// x[i] := x[i] op y[i] for a power link at every row i < n without a mark (marked rows are
// left alone).
void ExprPowerRows(ExprLanguage language, ExprOp op, double* x, ExprRows y, int n, int* kind);

// out[i] := t[i] op y[i] at every row i < n (out may be t's own rows).
void ExprCombineRows(ExprLanguage language, ExprOp op, ExprRows t, ExprRows y, double* out, int n,
                     int* kind);

// x[i] := f(x[i]) at every row i < n without a mark; a row that fails takes the value 0.
void ExprFunctionRows(ExprLanguage language, ExprFunction f, double* x, int n, int* kind);

}  // namespace tbk
