// Covariates of the Cox model computed by formula (;TVC=definition, one per sub-command).
// ParseTvcSpec compiles the definitions once into a TvcDefinitionTable; the evaluator computes
// all of them for one data row. A definition is [init:][condition]expression: the expression
// combines numbers, scalars and variables with + - * / ^ @ ! # & % _ (products and the other
// operators left to right within a term, terms added), optionally wrapped in LOG(), EXP() or
// ABS(); when the condition (comparisons > >= < <= = # joined by & and +) is false the
// covariate takes the initial value (0 without one).
#pragma once

#include <string>
#include <vector>

namespace tbk {

inline constexpr int kTvcDefinitionLimit = 10;
inline constexpr int kTvcOperationLimit = 15;
inline constexpr int kTvcConditionTokenLimit = 9;
inline constexpr int kTvcConstantLimit = 29;
inline constexpr int kTvcConstantBase = 900;

// An operand: a variable's slot (ONE is 1), or kTvcConstantBase + k for constant k (1-based).
struct TvcOperation {
  int operand = 0;
  int op = 0;  // the operator before the operand (0 for the first)
};

struct TvcConditionToken {
  int operand = 0;
  int op = 0;  // 1 > 2 >= 3 < 4 <= 5 = 6 # 7 & 8 + 9 ]
};

struct TvcDefinition {
  int function = 1;  // 1 none, 2 LOG, 3 EXP, 4 ABS
  std::vector<TvcOperation> ops;
  std::vector<TvcConditionToken> condition;
  int initial = 0;  // operand of the initial value, 0 when none
};

struct TvcDefinitionTable {
  std::vector<TvcDefinition> defs;
  std::vector<double> constants;
  int size() const { return static_cast<int>(defs.size()); }
};

// Compiles the definition texts (as written after ";TVC="); given is the number of ;TVC=
// sub-commands on the command (more than ten is refused). The box lines (the count and each
// definition's text) go to box. false after a reported error (26, 27, 28 or 486).
bool ParseTvcSpec(const std::vector<std::string>& texts, int given, TvcDefinitionTable& table,
                  std::vector<std::string>& box);

// The covariates of the data row into x[0 .. T-1]. false after error 674, which names the
// definition and the row.
bool ComputeTimeVaryingCovariates(const TvcDefinitionTable& table, int row, double* x);

}  // namespace tbk
