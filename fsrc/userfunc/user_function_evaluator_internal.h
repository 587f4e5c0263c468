// The decoded steps of the user's functions and the pieces of their evaluation that its files
// share (user_function_evaluator.cpp walks the functions; the operands and the rows in blocks
// have their own files).
#ifndef FSRC_USERFUNC_USER_FUNCTION_EVALUATOR_INTERNAL_H_
#define FSRC_USERFUNC_USER_FUNCTION_EVALUATOR_INTERNAL_H_

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/expression_blocks.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

namespace user_function_evaluator_internal {

constexpr int kEvaluationErrorCode = 590;
constexpr int kReportedEvaluationErrors = 5;
constexpr int kNamelistMatrixOffset = 25;

// What a decoded step's operand is, so that the common operands are fetched without testing
// code ranges.
enum class OperandClass : unsigned char {
  kVariable,
  kConstant,
  kSubexpression,
  kParameter,
  kFunctionValue,
  kOther,  // forms, three-value functions, random terms, the integration variable
};

// One decoded step.
struct Step {
  ExprOp op = ExprOp::kNone;
  int operand = 0;
  int sign = 1;
  int function = 0;
  OperandClass cls = OperandClass::kOther;
  int index = 0;  // the variable, constant, subexpression, parameter or function number
  // Where the operand of a variable, constant, subexpression or function value is kept (the
  // records are fixed in memory); null for a parameter and for the other classes.
  const double* at = nullptr;
  unsigned flags = 0;  // the StepFlag bits of a step of a simple subexpression
};

inline CompiledUserFunctionsRecord& U() {
  return CompiledUserFunctions;
}

// A plain operand: variable, constant, subexpression, parameter, function value, integration
// variable, random term. Returns the error kind (0 fetched).
inline int FetchPlain(int code, const double* b, double& value) {
  CompiledUserFunctionsRecord& c = U();
  if (code > kVariableCodeBase) {
    value = CurrentObservation[At(code - kVariableCodeBase)];
    if (IsMissingValue(value)) {
      value = 0.0;
      return kMissingOperand;
    }
    return 0;
  }
  if (code > kFunctionCodeBase && code <= kMatrixCodeBase) {
    value = c.FunctionValue[At(code - kFunctionCodeBase)];
  } else if (code > kParameterCodeBase && code <= kFunctionCodeBase) {
    value = b[code - kParameterCodeBase];
  } else if (code > kSubexpressionCodeBase && code <= kParameterCodeBase) {
    value = c.SubexpressionValue(code - kSubexpressionCodeBase, c.CurrentFunction);
  } else if (code > kConstantCodeBase && code <= kSubexpressionCodeBase) {
    value = c.ConstantPool[At(code - kConstantCodeBase)];
  } else if (code >= 1 && code <= kRandomTermCodeLast) {
    value = c.RandomTermValues[At(code)];
  } else if (code == kIntegrationVariableCode) {
    value = c.IntegrationVariableValue;
  } else {
    value = 0.0;
    return kBadValue;
  }
  return 0;
}

constexpr std::size_t kBlockRows = kUserFunctionBlockRows;
// A product whose factors are all below this in size cannot pass the overflow limit.
constexpr double kProductSafe = expr_detail::kUserProductSafe;

inline double* OwnSubexpression(UserFunctionBlockWork& w, int slot) {
  return w.subexpression.data() + Z(slot) * kBlockRows;
}
inline double* OwnOperand(UserFunctionBlockWork& w, int slot) {
  return w.operand.data() + Z(slot) * kBlockRows;
}
// The values of the power chain (x ^ y ^ ...) that starts at step slot `slot`.
inline double* OwnChain(UserFunctionBlockWork& w, int slot) {
  return w.chain.data() + Z(slot) * kBlockRows;
}

// A set of parameters (bit k: b(k)).
using ParameterSet = std::bitset<kUserParameterLimit + 1>;

// Where a block's power chains may be taken from instead of worked out again: the chains of
// `from`, an evaluation of the same rows in which no row failed, for each chain whose steps'
// operands depend on no parameter of `changed` (step_uses: per step slot). With from null every
// chain is worked out.
struct KeptChains {
  const UserFunctionBlockWork* from = nullptr;
  const std::vector<ParameterSet>* step_uses = nullptr;
  const ParameterSet* changed = nullptr;
};

// user_function_operands.cpp
OperandClass ClassOf(int code, int function, int& index);
int BilinearForm(double spec, const double* b, double& value);
int ThreeValueFunction(int kind, int n, const double* b, double& value);
double ObservationSeed();
void SetRandomTerms(int r, int R, const double* b);
void ReportEvaluationFailure(int e, int& err);
bool InsideGroup();

// user_function_block_rows.cpp
bool BlockOperand(const Step& s, int f, int t);
void ApplyFunctionRows(int function, int n, double* x, int* kind);
void CombineRows(const Step* step, int step_slot, int count, int n, UserFunctionBlockWork& w,
                 double* out, const KeptChains& kept);

}  // namespace user_function_evaluator_internal

}  // namespace tbk

#endif  // FSRC_USERFUNC_USER_FUNCTION_EVALUATOR_INTERNAL_H_
