// What the user-function family (fsrc/userfunc) shares with lower floors: the handover of
// utilities written as user functions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/table.h"

namespace tbk {

// The nonlinear-utility choice model writes its utilities as user functions of labelled
// parameters; the user-function family compiles and evaluates them, and the choice family
// reaches it through FamilyHandovers.utility_functions (filled by dispatch; an empty slot: not
// available).
//
// One UtilityFunctionRows per worker lane: it evaluates every compiled function at a block of
// data rows (at most kUtilityFunctionRowBlock) and reads only the data area, the compiled
// code and the parameters, so lanes run side by side (functions the block evaluator refuses
// go through the row evaluator, which the lanes take in turns). Parameters are base pointers:
// b[1] is the first label's value.
inline constexpr int kUtilityFunctionRowBlock = 256;

class UtilityFunctionRows {
 public:
  virtual ~UtilityFunctionRows() = default;
  // Every function at rows[0 .. n-1] and b; Values(f) then holds function f's n values.
  virtual void Evaluate(const int* rows, int n, const double* b) = 0;
  // The same rows as the last Evaluate (or EvaluateAgain), the data unchanged since, at b: the
  // steps that depend on no parameter whose value changed keep their values.
  virtual void EvaluateAgain(const int* rows, int n, const double* b) = 0;
  // The same rows at b that differs from the last Evaluate's parameters in b(k) alone;
  // MovedValues(f) holds the values (the steps that do not depend on b(k) are not redone).
  virtual void EvaluateMoved(const int* rows, int n, const double* b, int k) = 0;
  virtual const double* Values(int f) const = 0;
  virtual const double* MovedValues(int f) const = 0;
  // The rows of the last Evaluate whose value could not be computed (their value is 0).
  virtual int Failures() const = 0;
};

struct UtilityFunctionHooksRecord {
  // Compiles definitions[f - 1] as function f named names[f - 1] (a later function may use an
  // earlier one's name) over the parameters labels[0..]. Returns 0; 81 after the compiler's
  // messages; -1 when the functions can be evaluated neither a block of rows at a time nor
  // row by row (the evaluator is held by another use); -2 when a function reads a variable
  // slot that is not a data column. The command text is left as it was.
  int (*compile)(const std::vector<std::string>& labels, const std::vector<std::string>& names,
                 const std::vector<std::string>& definitions) = nullptr;
  // A lane's evaluator of the functions last compiled.
  std::unique_ptr<UtilityFunctionRows> (*new_rows)() = nullptr;
  // Whether the code of function f uses the value of function g.
  bool (*uses_function)(int f, int g) = nullptr;
};

}  // namespace tbk
