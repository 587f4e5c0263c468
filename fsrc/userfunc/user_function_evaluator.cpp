// The user-function evaluator (see user_function_evaluator.h).
//
// One subexpression is a sequence of terms joined by + and -; a term a sequence of factors
// joined by *, /, the larger/smaller operators and the comparisons (which therefore bind like
// multiplication: a+b>c is a + (b > c)); a factor a chain of operands joined by the power and
// Box-Cox operators, taken left to right (a^b^c is (a^b)^c).
#include "fsrc/userfunc/user_function_evaluator.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/expression_blocks.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "fsrc/userfunc/user_function_evaluator_internal.h"

namespace tbk {

using namespace user_function_evaluator_internal;

UserFunctionGroupRecord UserFunctionGroup;

namespace user_function_evaluator_internal {

namespace {

UserFunctionFetchRecord UserFunctionFetch;

// What EvaluateSimpleSubexpression does with a step, found when the code is decoded.
enum StepFlag : unsigned {
  kStepParameter = 1,       // the operand is b(index), else *at
  kStepMissingCheck = 2,    // a variable: missing fails
  kStepFunction = 4,        // the step's one-argument function applies
  kStepNegate = 8,          // the sign is minus
  kStepDivides = 16,        // the term is divided by the operand (the operator before is /)
  kStepContinues = 32,      // the operator after is * or /: the term goes on
  kStepSubtractAfter = 64,  // the operator after is -: the next term is subtracted
};

// The decoded copy of CompiledUserFunctions: per function its steps in order and, per
// subexpression, the first step's place and the step count.
struct DecodedCodeRecord {
  long long generation = -1;
  Table<Table<Step, kStepLimit>, kUserFunctionSlots> step{};
  Table<Table<int, kSubexpressionLimit>, kUserFunctionSlots> first{};
  Table<Table<int, kSubexpressionLimit>, kUserFunctionSlots> count{};
  // 1: every step of the subexpression is a kept operand or a parameter joined by +, -, * or /
  // to the next (EvaluateSimpleSubexpression).
  Table<Table<unsigned char, kSubexpressionLimit>, kUserFunctionSlots> simple{};
};
DecodedCodeRecord Decoded;

// The evaluator's own work: the stored values and weights of the simulation points, the
// re-entrancy guard, the pending failure of a group and the derivative work vector.
struct EvaluationWorkRecord {
  Table<double, kSimulationPointLimit> point_value{};
  Table<double, kSimulationPointLimit> point_weight{};
  int busy = 0;
  int group_failure = 0;  // the error kind met before the group's last observation
  Table<double, kUserParameterLimit> b{};
};
EvaluationWorkRecord Work;

// Linear form: sum over i of x(i) b(q + i), x namelist m (1..25) or the elements of matrix
// slot m - 25, for i up to the smaller of the list's length and ParameterCount - q.
int LinearForm(int q, int m, const double* b, double& value) {
  const int P = U().ParameterCount;
  double sum = 0.0;
  if (m >= 1 && m <= kNamelistMatrixOffset) {
    const int length = NamelistTable.size[At(m)];
    const int n = std::min(length, P - q);
    const auto& member = NamelistTable.member[At(m)];
    for (int i = 1; i <= n; ++i) {
      const double x = CurrentObservation[At(member[At(i)])];
      if (IsMissingValue(x)) return kMissingOperand;
      sum += x * b[q + i];
    }
  } else {
    const int slot = m - kNamelistMatrixOffset;
    if (slot < 1 || slot > kMatrixSlots) return kBadValue;
    const int length = MatrixTable.rows[At(slot)] * MatrixTable.columns[At(slot)];
    const int start = MatrixTable.start[At(slot)];
    const int n = std::min(length, P - q);
    for (int i = 1; i <= n; ++i) sum += GetMatrixWorkElement(start + i - 1) * b[q + i];
  }
  value = sum;
  return 0;
}

// The one-argument function code applied to x (the kernel's table; 0 and the accumulation
// code leave x as it is).
int ApplyFunction(int code, double& x) {
  if (code == 0 || code == kUfAccumulation) return 0;
  return ExprFunctionValue(ExprLanguage::kUserFunction, UserCodeFunction(code), x);
}

// The operand of a step with its function and sign applied.
inline int Fetch(int code, int function, int sign, const double* b, double& value) {
  int e = 0;
  // The linear form made by a step function q*100 + 14 on a namelist or a matrix.
  if (function % kLinearFormStride == kLinearFormFunction &&
      ((code > kNamelistCodeBase && code <= kNamelistCodeLast) ||
       (code > kMatrixCodeBase && code <= kMatrixCodeLast))) {
    const int q = function / kLinearFormStride;
    const int m = code <= kNamelistCodeLast ? code - kNamelistCodeBase
                                            : code - kMatrixCodeBase + kNamelistMatrixOffset;
    e = LinearForm(q, m, b, value);
  } else if (code > kBvnCodeBase && code <= kLinearFormCodeBase) {
    const int k = code <= kBvdCodeBase   ? kBvn
                  : code <= kBdsCodeBase ? kBvd
                  : code <= kGmpCodeBase ? kBds
                  : code <= kMinCodeBase ? kGmp
                  : code <= kMaxCodeBase ? kMin
                                         : kMax;
    e = ThreeValueFunction(k, code - kThreeValueCodeBase[At(k)], b, value);
  } else if (code > kLinearFormCodeBase && code <= kBilinearFormCodeBase) {
    const int spec = static_cast<int>(U().ConstantPool[At(code - kLinearFormCodeBase)]);
    e = LinearForm(spec / 100 - 1, spec % 100, b, value);
  } else if (code > kBilinearFormCodeBase && code <= kIntegrationVariableCode - 1) {
    e = BilinearForm(U().ConstantPool[At(code - kBilinearFormCodeBase)], b, value);
  } else {
    e = FetchPlain(code, b, value);
    if (e == 0 && function != 0) e = ApplyFunction(function, value);
  }
  if (e != 0) {
    value = 0.0;
    return e;
  }
  if (sign < 0) value = -value;
  return 0;
}

// The operand of a decoded step: the common classes directly, the others by their code.
inline int FetchStep(const Step& step, int f, const double* b, double& value) {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  switch (step.cls) {
    case OperandClass::kVariable:
      value = CurrentObservation[At(step.index)];
      if (IsMissingValue(value)) {
        value = 0.0;
        return kMissingOperand;
      }
      break;
    case OperandClass::kConstant:
      value = c.ConstantPool[At(step.index)];
      break;
    case OperandClass::kSubexpression:
      value = c.subexpression_value[At(f)][At(step.index)];
      break;
    case OperandClass::kParameter:
      value = b[step.index];
      break;
    case OperandClass::kFunctionValue:
      value = c.FunctionValue[At(step.index)];
      break;
    default:
      return Fetch(step.operand, step.function, step.sign, b, value);
  }
  if (step.function != 0) {
    const int e = ApplyFunction(step.function, value);
    if (e != 0) {
      value = 0.0;
      return e;
    }
  }
  if (step.sign < 0) value = -value;
  return 0;
}

// One link X op Y of a power chain (a power or Box-Cox power, either negated).
inline int PowerLink(double x, ExprOp op, double y, double& result) {
  const int e = ExprPower(ExprLanguage::kUserFunction, op, x, y);
  if (e == 0) result = x;
  return e;
}

// term := term (pending) x for the multiplicative and comparison operators.
inline int ApplyPending(ExprOp pending, double& term, double x) {
  return ExprCombine(ExprLanguage::kUserFunction, pending, term, x);
}

// term *= x as ApplyPending multiplies; false (overflow) where ln|x| + ln|term| passes the limit.
inline bool MultiplyTerm(double& term, double x) {
  return expr_detail::CombineOne<ExprLanguage::kUserFunction, ExprOp::kMultiply>(term, x) == 0;
}

// A subexpression of kept operands and parameters joined by +, -, * and /: the general walk
// below with the power chains, the comparisons and the operand dispatch left out (the same
// operations in the same order, so the same value to the last bit), the steps of a linear
// index (b(i) * x(v) + ...) taken by the short cases. Returns the error kind.
inline int EvaluateSimpleSubexpression(const Step* step, int n, const double* b, double& result) {
  double value = 0.0;
  double term_sign = 1.0;
  double term = 1.0;
  bool open = false;
  for (int j = 0; j < n; ++j) {
    const Step& s = step[j];
    const unsigned flags = s.flags;
    switch (flags) {
      case kStepParameter | kStepContinues:  // b(i) * ...
        if (!MultiplyTerm(term, b[s.index])) return kOverflow;
        open = true;
        continue;
      case kStepMissingCheck:  // ... x(v) + or ... x(v) -
      case kStepMissingCheck | kStepSubtractAfter: {
        const double x = *s.at;
        if (IsMissingValue(x)) return kMissingOperand;
        if (!MultiplyTerm(term, x)) return kOverflow;
        break;
      }
      case kStepParameter:  // ... b(i) + or ... b(i) -
      case kStepParameter | kStepSubtractAfter:
        if (!MultiplyTerm(term, b[s.index])) return kOverflow;
        break;
      default: {
        double x = (flags & kStepParameter) != 0 ? b[s.index] : *s.at;
        if ((flags & kStepMissingCheck) != 0 && IsMissingValue(x)) return kMissingOperand;
        if ((flags & kStepFunction) != 0) {
          const int e = ApplyFunction(s.function, x);
          if (e != 0) return e;
        }
        if ((flags & kStepNegate) != 0) x = -x;
        if ((flags & kStepDivides) != 0) {  // ApplyPending's quotient
          const int e =
              expr_detail::CombineOne<ExprLanguage::kUserFunction, ExprOp::kDivide>(term, x);
          if (e != 0) return e;
        } else if (!MultiplyTerm(term, x)) {
          return kOverflow;
        }
        if ((flags & kStepContinues) != 0) {
          open = true;
          continue;
        }
        break;
      }
    }
    value += term_sign * term;
    term_sign = (flags & kStepSubtractAfter) != 0 ? -1.0 : 1.0;
    term = 1.0;
    open = false;
  }
  if (open) value += term_sign * term;
  result = value;
  return 0;
}

// Subexpression t of function f. Returns the error kind.
int EvaluateSubexpression(int f, int t, const double* b, double& result) {
  const Step* step = Decoded.step[At(f)].base() + Decoded.first[At(f)][At(t)];
  const int n = Decoded.count[At(f)][At(t)];
  if (Decoded.simple[At(f)][At(t)] != 0) return EvaluateSimpleSubexpression(step, n, b, result);
  double value = 0.0;
  double term_sign = 1.0;
  double term = 1.0;
  ExprOp pending = ExprOp::kMultiply;
  bool open = false;
  for (int j = 0; j < n; ++j) {
    double x = 0.0;
    int e = FetchStep(step[j], f, b, x);
    if (e != 0) return e;
    ExprOp op = step[j].op;
    while (IsPowerOp(op) && j + 1 < n) {
      ++j;
      double y = 0.0;
      e = FetchStep(step[j], f, b, y);
      if (e != 0) return e;
      e = PowerLink(x, op, y, x);
      if (e != 0) return e;
      op = step[j].op;
    }
    e = ApplyPending(pending, term, x);
    if (e != 0) return e;
    open = true;
    if (IsMultiplicative(op)) {
      pending = op;
      continue;
    }
    value += term_sign * term;
    term_sign = op == ExprOp::kSubtract ? -1.0 : 1.0;
    term = 1.0;
    pending = ExprOp::kMultiply;
    open = false;
  }
  if (open) value += term_sign * term;
  result = value;
  return 0;
}

// Evaluates function f into FunctionValue(f). Returns the error kind.
int EvaluateFunction(int f, const double* b) {
  CompiledUserFunctionsRecord& c = U();
  const UserFunctionSimulationRecord& s = c.Simulation;
  c.CurrentFunction = f;
  int R = 1;
  if (s.mode == kLaguerreNodes) R = CurrentQuadratureRule.laguerre_count;
  if (s.mode == kHermiteNodes) R = 2 * CurrentQuadratureRule.hermite_half_count;
  if (s.mode == kMonteCarlo || s.mode == kRandomTerms) {
    R = s.draws;
    SetRandomSeed(ObservationSeed());
  }
  R = std::clamp(R, 1, kSimulationPointLimit);
  const int T = c.SubexpressionCount[At(f)];
  if (T < 1) return kBadValue;
  for (int r = 1; r <= R; ++r) {
    double weight = 1.0;
    switch (s.mode) {
      case kLaguerreNodes:
        c.IntegrationVariableValue = CurrentQuadratureRule.laguerre_nodes[At(r)];
        weight = CurrentQuadratureRule.laguerre_weights[At(r)];
        break;
      case kHermiteNodes: {
        const int n = R / 2;
        const int i = r <= n ? r : r - n;
        c.IntegrationVariableValue =
            (r <= n ? 1.0 : -1.0) * CurrentQuadratureRule.hermite_nodes[At(i)];
        weight = CurrentQuadratureRule.hermite_weights[At(i)];
        break;
      }
      case kMonteCarlo:
        DrawRandom(c.IntegrationVariableValue, 0);
        weight = 1.0 / R;
        break;
      case kRandomTerms:
        SetRandomTerms(r, R, b);
        weight = 1.0 / R;
        break;
      default:
        break;
    }
    for (int t = 1; t <= T; ++t) {
      double v = 0.0;
      const int e = EvaluateSubexpression(f, t, b, v);
      if (e != 0) return e;
      c.SubexpressionValue(t, f) = v;
    }
    if (s.mode != kNoSimulation) {
      Work.point_value[At(r)] = c.SubexpressionValue(T, f);
      Work.point_weight[At(r)] = weight;
    }
  }
  double v = c.SubexpressionValue(T, f);
  if (c.AveragedOverDraws[At(f)] == 1 && s.mode != kNoSimulation) {
    v = 0.0;
    for (int r = 1; r <= R; ++r) v += Work.point_value[At(r)] * Work.point_weight[At(r)];
  }
  const UserFunctionGroupRecord& g = UserFunctionGroup;
  const int kind = c.AccumulationKind[At(f)];
  if (g.active == 0 || kind == kAccumulateNone) {
    c.FunctionValue[At(f)] = v;
    return 0;
  }
  double& value = c.FunctionValue[At(f)];
  if (g.position <= 1) value = kind == kAccumulateProduct ? 1.0 : 0.0;
  if (kind == kAccumulateProduct)
    value *= v;
  else
    value += v;
  if (g.position >= g.size && kind == kAccumulateMean && g.size > 0) value /= g.size;
  return 0;
}

// Where the operand of a decoded step of function f is kept, or null (a parameter, another
// class, or a number outside its record).
const double* KeptOperand(OperandClass cls, int index, int f) {
  CompiledUserFunctionsRecord& c = U();
  auto within = [index](std::size_t size) {
    return index >= 1 && static_cast<std::size_t>(index) <= size;
  };
  switch (cls) {
    case OperandClass::kVariable:
      return within(CurrentObservation.size()) ? &CurrentObservation[At(index)] : nullptr;
    case OperandClass::kConstant:
      return within(c.ConstantPool.size()) ? &c.ConstantPool[At(index)] : nullptr;
    case OperandClass::kSubexpression:
      return within(c.subexpression_value[At(f)].size()) ? &c.subexpression_value[At(f)][At(index)]
                                                         : nullptr;
    case OperandClass::kFunctionValue:
      return within(c.FunctionValue.size()) ? &c.FunctionValue[At(index)] : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

}  // namespace user_function_evaluator_internal

void DecodeCompiledUserFunctions() {
  CompiledUserFunctionsRecord& c = U();
  for (int f = 1; f <= kUserFunctionSlots; ++f) {
    int j = 0;
    const int T = std::min(c.SubexpressionCount[At(f)], kSubexpressionLimit);
    const int steps = std::min(c.StepCount[At(f)], kStepLimit);
    for (int t = 1; t <= T; ++t) {
      const int n = std::max(0, std::min(c.SubexpressionSteps(t, f), steps - j));
      Decoded.first[At(f)][At(t)] = j + 1;
      Decoded.count[At(f)][At(t)] = n;
      bool simple = true;
      bool divides = false;  // the operator before the step is /
      for (int i = 1; i <= n; ++i) {
        const int p = c.PackedStep(j + i, f);
        Step& s = Decoded.step[At(f)][At(j + i)];
        s.op = FromUserOperator(StepOperator(p));
        s.operand = StepOperand(p);
        s.sign = StepSign(p);
        s.function = c.StepFunction(j + i, f);
        s.cls = ClassOf(s.operand, s.function, s.index);
        s.at = KeptOperand(s.cls, s.index, f);
        const bool joined = EndsTerm(s.op) || s.op == ExprOp::kMultiply || s.op == ExprOp::kDivide;
        const bool fetched = s.at != nullptr || (s.cls == OperandClass::kParameter && s.index >= 1);
        if (!joined || !fetched) simple = false;
        s.flags = (s.at == nullptr ? kStepParameter : 0u) |
                  (s.cls == OperandClass::kVariable ? kStepMissingCheck : 0u) |
                  (s.function != 0 ? kStepFunction : 0u) | (s.sign < 0 ? kStepNegate : 0u) |
                  (divides ? kStepDivides : 0u) |
                  (s.op == ExprOp::kMultiply || s.op == ExprOp::kDivide ? kStepContinues : 0u) |
                  (s.op == ExprOp::kSubtract ? kStepSubtractAfter : 0u);
        divides = s.op == ExprOp::kDivide;
      }
      Decoded.simple[At(f)][At(t)] = simple ? 1 : 0;
      j += n;
    }
  }
  Decoded.generation = c.generation;
}

void FetchOperandByCode(double& value, const double* b, int& err) {
  const UserFunctionFetchRecord& s = UserFunctionFetch;
  err = Fetch(s.operand, s.function, s.sign, b, value);
}

void EvaluateUserFunction(double& result, const double* b, int& err) {
  // The stored model's own function (PARTIALS and SIMULATE without ;Function=), or nothing.
  const int source = PartialsModelSetup.source;
  if (source == -2 || source == -1) {
    if (source == -2) ComputeStoredModelFunction(result, b, err);
    if (err == 888) {
      err = 1;  // not defined for this observation: a quiet failure
      return;
    }
    if (err != 0) ReportEvaluationFailure(err, err);
    return;
  }
  err = 0;
  if (Work.busy != 0) {
    // A routine called from within an evaluation may not evaluate user functions itself.
    err = 1;
    return;
  }
  CompiledUserFunctionsRecord& c = U();
  if (Decoded.generation != c.generation) DecodeCompiledUserFunctions();
  Work.busy = 1;
  const UserFunctionGroupRecord& g = UserFunctionGroup;
  if (g.active != 0 && g.position <= 1) Work.group_failure = 0;
  const int last = c.EvaluatedFunctions();
  int e = 0;
  int failed = 0;
  for (int f = 1; f <= last && f <= kUserFunctionSlots && e == 0; ++f) {
    e = EvaluateFunction(f, b);
    failed = f;
  }
  const int rf = std::clamp(c.ResultFunction, 1, kUserFunctionSlots);
  Work.busy = 0;
  if (e != 0) {
    // Inside a group the result function's failure waits for the group's last observation.
    if (c.CommandKind == 0 && InsideGroup() && failed == c.ResultFunction) {
      if (Work.group_failure == 0) Work.group_failure = e;
      c.FunctionValue[At(rf)] = 0.0;
      result = 0.0;
      return;
    }
    result = 0.0;
    ReportEvaluationFailure(e, err);
    return;
  }
  if (g.active != 0 && g.position >= g.size && Work.group_failure != 0) {
    const int pending = Work.group_failure;
    Work.group_failure = 0;
    result = 0.0;
    ReportEvaluationFailure(pending, err);
    return;
  }
  result = c.FunctionValue[At(rf)];
}

int EvaluateUserFunctionsQuietly(const double* b) {
  if (Work.busy != 0) return 1;
  CompiledUserFunctionsRecord& c = U();
  if (Decoded.generation != c.generation) DecodeCompiledUserFunctions();
  Work.busy = 1;
  const int last = c.EvaluatedFunctions();
  int e = 0;
  for (int f = 1; f <= last && f <= kUserFunctionSlots && e == 0; ++f) e = EvaluateFunction(f, b);
  Work.busy = 0;
  return e;
}

// The step is relative to the parameter; the absolute floor serves a parameter at zero only.
// A floor under every parameter (max(1e-4 |b|, 1e-6)) differenced a parameter of 1e-7 over a
// step ten times its size, and the linearized regression then settled at the wrong point.
double CentralDifferenceStep(double b, int order) {
  const double relative = order == 2 ? 1e-5 : 1e-4;
  const double at_zero = order == 2 ? 1e-7 : 1e-6;
  return b != 0.0 ? relative * std::fabs(b) : at_zero;
}

int UserFunctionDerivatives(const double* b, int n, double* d) {
  const int K = std::min(n, kUserParameterLimit);
  for (int k = 1; k <= K; ++k) Work.b[At(k)] = b[k];
  int failed = 0;
  for (int k = 1; k <= K; ++k) {
    const double h = CentralDifferenceStep(b[k], 1);
    double up = 0.0;
    double down = 0.0;
    int e1 = 0;
    int e2 = 0;
    Work.b[At(k)] = b[k] + h;
    EvaluateUserFunction(up, Work.b.base(), e1);
    Work.b[At(k)] = b[k] - h;
    EvaluateUserFunction(down, Work.b.base(), e2);
    Work.b[At(k)] = b[k];
    if (e1 != 0 || e2 != 0) {
      d[k] = std::numeric_limits<double>::quiet_NaN();
      failed = 1;
    } else {
      d[k] = (up - down) / (2.0 * h);
    }
  }
  return failed;
}

namespace user_function_evaluator_internal {

namespace {

// Where the values of a block are kept, for the code it was prepared for: slot offset(f) + t - 1
// holds subexpression t of function f, step slot step_offset(f) + j - 1 the operand of its step
// j; and the parameters each subexpression and each step's operand depend on.
struct BlockLayoutRecord {
  int last = 0;    // functions 1..last are evaluated
  int result = 1;  // the result function
  Table<int, kUserFunctionSlots> offset{};
  Table<int, kUserFunctionSlots> step_offset{};
  int slots = 0;
  int step_slots = 0;
  std::vector<ParameterSet> subexpression_uses;  // per slot
  std::vector<ParameterSet> step_uses;           // per step slot
  // Per step slot: an earlier step slot whose operand is the same (the same variable, or the
  // same function of the same value, with the same sign), or -1.
  std::vector<int> same_as;
};
BlockLayoutRecord BlockLayout;
// Counts the layouts prepared, so that a work knows whether its values are of this one.
long long BlockLayoutCount = 0;

// The operand of step s (step slot `slot` of function f) at every row, its function and sign
// applied; a row that fails takes the error kind (when it has none yet) and the value 0.
// Returns where the values are: the step's own slot, or the values of a subexpression or
// function when they are taken as they are; null for a constant or a parameter, whose one
// value for every row is left in value.
const double* OperandRows(const Step& s, int slot, int f, const double* b, int n,
                          UserFunctionBlockWork& w, double& value) {
  double* x = OwnOperand(w, slot);
  int* kind = w.kind.data();
  const bool plain = s.function == 0 || s.function == kUfAccumulation;
  switch (s.cls) {
    case OperandClass::kVariable: {
      if (s.index == 1) {
        std::fill(x, x + n, 1.0);
        break;
      }
      const int column = s.index - 1;
      const double* const* cells = w.cells.data();
      // A missing value fails its row (the first failure is kept) and is taken as 0.
      auto take = [x, kind](int i, double v) {
        const bool missing = IsMissingValue(v);
        x[i] = missing ? 0.0 : v;
        kind[i] = missing && kind[i] == 0 ? static_cast<int>(kMissingOperand) : kind[i];
      };
      if (w.whole) {
        for (int i = 0; i < n; ++i) take(i, cells[i][column]);
      } else {
        for (int i = 0; i < n; ++i)
          take(i, cells[i] != nullptr ? cells[i][column] : FetchDataCell(w.rows[i], column));
      }
      break;
    }
    case OperandClass::kConstant:
    case OperandClass::kParameter: {
      // One value for every row: its function is applied once.
      double v = s.cls == OperandClass::kConstant ? *s.at : b[s.index];
      int e = 0;
      if (!plain) {
        e = ApplyFunction(s.function, v);
        if (e != 0) v = 0.0;
      }
      if (s.sign < 0) v = -v;
      value = v;
      if (e != 0)
        for (int i = 0; i < n; ++i)
          if (kind[i] == 0) kind[i] = e;
      return nullptr;
    }
    default: {  // an earlier subexpression or function
      const double* v = s.cls == OperandClass::kSubexpression
                            ? w.subexpression_at[Z(BlockLayout.offset[At(f)] + s.index - 1)]
                            : w.function_at[Z(s.index - 1)];
      if (plain && s.sign > 0) return v;
      std::copy(v, v + n, x);
      break;
    }
  }
  if (!plain) ApplyFunctionRows(s.function, n, x, kind);
  if (s.sign < 0)
    for (int i = 0; i < n; ++i) x[i] = -x[i];
  return x;
}

// Sizes the work for the prepared layout.
void SizeWork(UserFunctionBlockWork& w) {
  const BlockLayoutRecord& l = BlockLayout;
  if (w.subexpression.size() < Z(l.slots) * kBlockRows)
    w.subexpression.resize(Z(l.slots) * kBlockRows);
  if (w.operand.size() < Z(l.step_slots) * kBlockRows) {
    w.operand.resize(Z(l.step_slots) * kBlockRows);
    w.chain.resize(Z(l.step_slots) * kBlockRows);
  }
  if (w.subexpression_at.size() < Z(l.slots)) w.subexpression_at.resize(Z(l.slots));
  if (w.operand_at.size() < Z(l.step_slots)) {
    w.operand_at.resize(Z(l.step_slots));
    w.operand_value.resize(Z(l.step_slots));
  }
  if (w.function_at.size() < Z(l.last)) w.function_at.resize(Z(l.last));
  if (w.term.size() < kBlockRows) {
    w.term.resize(kBlockRows);
    w.cells.resize(kBlockRows);
    w.kind.resize(kBlockRows);
  }
}

// Whether no row of w's first n failed.
bool NoRowFailed(const UserFunctionBlockWork& w, int n) {
  return std::all_of(w.kind.begin(), w.kind.begin() + n, [](int e) { return e == 0; });
}

// The functions at the rows: every step when changed is null, else (base holding the
// evaluation of the same rows at parameters that differ from b in those of changed alone) only
// the steps that depend on one of them. base may be w itself.
void EvaluateRows(int n, const double* b, const ParameterSet* changed,
                  const UserFunctionBlockWork* base, UserFunctionBlockWork& w) {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const BlockLayoutRecord& l = BlockLayout;
  KeptChains kept;
  if (changed != nullptr && NoRowFailed(*base, n)) {
    kept.from = base;
    kept.step_uses = &l.step_uses;
    kept.changed = changed;
  }
  for (int f = 1; f <= l.last; ++f) {
    const int T = c.SubexpressionCount[At(f)];
    const int first_slot = l.offset[At(f)];
    const Step* steps = Decoded.step[At(f)].base();
    for (int t = 1; t <= T; ++t) {
      const int slot = first_slot + t - 1;
      if (changed != nullptr && (l.subexpression_uses[Z(slot)] & *changed).none()) {
        w.subexpression_at[Z(slot)] = base->subexpression_at[Z(slot)];
        continue;
      }
      const int first = Decoded.first[At(f)][At(t)];
      const int count = Decoded.count[At(f)][At(t)];
      const int step_slot = l.step_offset[At(f)] + first - 1;
      for (int j = 0; j < count; ++j) {
        const std::size_t ss = Z(step_slot + j);
        if (changed != nullptr && (l.step_uses[ss] & *changed).none()) {
          w.operand_at[ss] = base->operand_at[ss];
          w.operand_value[ss] = base->operand_value[ss];
        } else if (const int same = l.same_as[ss]; same >= 0) {
          w.operand_at[ss] = w.operand_at[Z(same)];
          w.operand_value[ss] = w.operand_value[Z(same)];
        } else {
          w.operand_at[ss] =
              OperandRows(steps[first + j], step_slot + j, f, b, n, w, w.operand_value[ss]);
        }
      }
      double* out = OwnSubexpression(w, slot);
      CombineRows(steps + first, step_slot, count, n, w, out, kept);
      w.subexpression_at[Z(slot)] = out;
    }
    w.function_at[Z(f - 1)] = w.subexpression_at[Z(first_slot + T - 1)];
  }
  w.result = w.function_at[Z(l.result - 1)];
}

// The parameters the functions may read: b(1..P).
int BlockParameterCount() {
  return std::min(U().ParameterCount, kUserParameterLimit);
}

// Notes in w what its evaluation was of, for a later one again.
void NoteEvaluation(const int* rows, int n, const double* b, UserFunctionBlockWork& w) {
  w.last_rows.assign(rows, rows + n);
  w.last_b.assign(b, b + BlockParameterCount() + 1);
  w.layout = BlockLayoutCount;
}

}  // namespace

}  // namespace user_function_evaluator_internal

const double* UserFunctionBlockWork::Values(int f) const {
  return function_at[Z(f - 1)];
}

bool UserFunctionBlockColumn(int v) {
  return v >= 1 && v < kObservationSlots && ObservationCopiesColumn(v);
}

double UserFunctionBlockCell(int row, int v) {
  return v == 1 ? 1.0 : FetchDataCell(row, v - 1);
}

bool PrepareUserFunctionBlocks() {
  CompiledUserFunctionsRecord& c = U();
  if (PartialsModelSetup.source == -2 || PartialsModelSetup.source == -1) return false;
  if (Work.busy != 0 || c.Simulation.mode != kNoSimulation || UserFunctionGroup.active != 0)
    return false;
  if (Decoded.generation != c.generation) DecodeCompiledUserFunctions();
  BlockLayoutRecord& l = BlockLayout;
  ++BlockLayoutCount;
  l.last = std::min(c.EvaluatedFunctions(), kUserFunctionSlots);
  l.result = std::clamp(c.ResultFunction, 1, kUserFunctionSlots);
  if (l.last < 1 || l.result > l.last) return false;  // the result would be an old value
  l.slots = 0;
  l.step_slots = 0;
  for (int f = 1; f <= l.last; ++f) {
    const int T = c.SubexpressionCount[At(f)];
    if (T < 1 || T > kSubexpressionLimit) return false;
    l.offset[At(f)] = l.slots;
    l.slots += T;
    l.step_offset[At(f)] = l.step_slots;
    int steps = 0;
    for (int t = 1; t <= T; ++t) {
      const Step* step = Decoded.step[At(f)].base() + Decoded.first[At(f)][At(t)];
      const int count = Decoded.count[At(f)][At(t)];
      for (int j = 0; j < count; ++j)
        if (!BlockOperand(step[j], f, t)) return false;
      steps = std::max(steps, Decoded.first[At(f)][At(t)] - 1 + count);
    }
    l.step_slots += steps;
  }
  // Operands met before: a variable read again, or the same function of the same value,
  // is taken from the first step that worked it out.
  l.same_as.assign(Z(l.step_slots), -1);
  std::map<std::array<int, 5>, int> met;
  for (int f = 1; f <= l.last; ++f) {
    const int T = c.SubexpressionCount[At(f)];
    for (int t = 1; t <= T; ++t) {
      const int first = Decoded.first[At(f)][At(t)];
      const Step* step = Decoded.step[At(f)].base() + first;
      for (int j = 0; j < Decoded.count[At(f)][At(t)]; ++j) {
        const Step& st = step[j];
        const bool transformed = st.function != 0 || st.sign < 0;
        std::array<int, 5> key{};
        if (st.cls == OperandClass::kVariable)
          key = {1, 0, st.index, st.function, st.sign};
        else if (st.cls == OperandClass::kSubexpression && transformed)
          key = {2, f, st.index, st.function, st.sign};
        else if (st.cls == OperandClass::kFunctionValue && transformed)
          key = {3, 0, st.index, st.function, st.sign};
        else
          continue;
        const int slot = l.step_offset[At(f)] + first - 1 + j;
        const auto [at, inserted] = met.emplace(key, slot);
        if (!inserted) l.same_as[Z(slot)] = at->second;
      }
    }
  }
  // The parameters each step, subexpression and function depends on.
  l.subexpression_uses.assign(Z(l.slots), ParameterSet{});
  l.step_uses.assign(Z(l.step_slots), ParameterSet{});
  std::vector<ParameterSet> function_uses(Z(l.last));
  for (int f = 1; f <= l.last; ++f) {
    const int T = c.SubexpressionCount[At(f)];
    for (int t = 1; t <= T; ++t) {
      const int first = Decoded.first[At(f)][At(t)];
      const Step* step = Decoded.step[At(f)].base() + first;
      ParameterSet& uses = l.subexpression_uses[Z(l.offset[At(f)] + t - 1)];
      for (int j = 0; j < Decoded.count[At(f)][At(t)]; ++j) {
        ParameterSet& s = l.step_uses[Z(l.step_offset[At(f)] + first - 1 + j)];
        if (step[j].cls == OperandClass::kParameter) s.set(Z(step[j].index));
        if (step[j].cls == OperandClass::kSubexpression)
          s = l.subexpression_uses[Z(l.offset[At(f)] + step[j].index - 1)];
        if (step[j].cls == OperandClass::kFunctionValue) s = function_uses[Z(step[j].index - 1)];
        uses |= s;
      }
    }
    function_uses[Z(f - 1)] = l.subexpression_uses[Z(l.offset[At(f)] + T - 1)];
  }
  return true;
}

void EvaluateUserFunctionRows(const int* rows, int n, const double* b, UserFunctionBlockWork& w) {
  n = std::clamp(n, 0, kUserFunctionBlockRows);
  SizeWork(w);
  // A row's cells are read in place when the row lies wholly inside the area and the
  // observation loop would copy them in one piece.
  const bool whole = std::clamp(DataAreaShape.VariableCount, 0, kObservationSlots - 1) <=
                     DataAreaShape.ColumnsPerRow;
  w.whole = true;
  w.rows = rows;
  for (int i = 0; i < n; ++i) {
    const double* cells = whole ? DataRowCells(rows[i]) : nullptr;
    w.cells[Z(i)] = cells;
    w.whole = w.whole && cells != nullptr;
  }
  std::fill(w.kind.begin(), w.kind.begin() + n, 0);
  EvaluateRows(n, b, nullptr, nullptr, w);
  NoteEvaluation(rows, n, b, w);
}

void EvaluateUserFunctionRowsAgain(const int* rows, int n, const double* b,
                                   UserFunctionBlockWork& w) {
  n = std::clamp(n, 0, kUserFunctionBlockRows);
  const int P = BlockParameterCount();
  const bool same = w.layout == BlockLayoutCount && w.last_rows.size() == Z(n) &&
                    std::equal(rows, rows + n, w.last_rows.begin()) &&
                    w.last_b.size() == Z(P) + 1 && NoRowFailed(w, n);
  if (!same) return EvaluateUserFunctionRows(rows, n, b, w);
  // The parameters whose value changed, to the bit (a -0 for a 0 counts as a change).
  ParameterSet changed;
  for (int k = 1; k <= P; ++k) {
    if (std::bit_cast<std::uint64_t>(b[k]) != std::bit_cast<std::uint64_t>(w.last_b[Z(k)])) {
      changed.set(Z(k));
      w.last_b[Z(k)] = b[k];
    }
  }
  w.rows = rows;
  if (changed.any()) EvaluateRows(n, b, &changed, &w, w);
}

void EvaluateUserFunctionRowsMoved(const int* rows, int n, const double* b, int k,
                                   const UserFunctionBlockWork& base, UserFunctionBlockWork& w) {
  if (k < 1 || k > kUserParameterLimit) {
    EvaluateUserFunctionRows(rows, n, b, w);
    for (int i = 0; i < n; ++i)
      if (base.kind[Z(i)] != 0 && w.kind[Z(i)] == 0) w.kind[Z(i)] = base.kind[Z(i)];
    return;
  }
  n = std::clamp(n, 0, kUserFunctionBlockRows);
  SizeWork(w);
  // Only parameters and what depends on them are worked out again: no variable is read.
  std::copy(base.kind.begin(), base.kind.begin() + n, w.kind.begin());
  ParameterSet changed;
  changed.set(Z(k));
  EvaluateRows(n, b, &changed, &base, w);
  w.layout = -1;  // not an evaluation to start again from
}

void ResetUserFunctionEvaluation() {
  UserFunctionGroup = UserFunctionGroupRecord{};
  UserFunctionFetch = UserFunctionFetchRecord{};
  Work.busy = 0;
  Work.group_failure = 0;
  Decoded.generation = -1;
}

}  // namespace tbk
