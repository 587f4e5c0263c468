// The utilities of the nonlinear-utility choice model as user functions (see the header).
#include "fsrc/userfunc/choice_utility_functions.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/user_function_compiler.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

namespace {

// The block evaluator's two works: the rows at the parameters, and the rows at parameters
// moved in one of them.
class BlockUtilityRows final : public UtilityFunctionRows {
 public:
  void Evaluate(const int* rows, int n, const double* b) override {
    n_ = n;
    EvaluateUserFunctionRows(rows, n, b, base_);
  }
  void EvaluateAgain(const int* rows, int n, const double* b) override {
    n_ = n;
    EvaluateUserFunctionRowsAgain(rows, n, b, base_);
  }
  void EvaluateMoved(const int* rows, int n, const double* b, int k) override {
    EvaluateUserFunctionRowsMoved(rows, n, b, k, base_, moved_);
  }
  const double* Values(int f) const override { return base_.Values(f); }
  const double* MovedValues(int f) const override { return moved_.Values(f); }
  int Failures() const override {
    int failed = 0;
    for (int i = 0; i < n_ && i < static_cast<int>(base_.kind.size()); ++i)
      failed += base_.kind[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    return failed;
  }

 private:
  UserFunctionBlockWork base_, moved_;
  int n_ = 0;
};

// The row evaluator's work, for the functions the block evaluator refuses (the functions of
// several arguments such as MAX and BVN, the linear forms): each row is loaded into
// CurrentObservation and every function is evaluated. The evaluator is one for the engine, so
// the lanes take turns (the values do not depend on the order, so the sums on the pool are the
// same for any number of lanes); the observation vector is given back as it was.
std::mutex RowEvaluatorLock;
bool RowEvaluation = false;
int RowFunctionCount = 0;

class RowUtilityRows final : public UtilityFunctionRows {
 public:
  void Evaluate(const int* rows, int n, const double* b) override {
    failed_ = Run(rows, n, b, base_);
  }
  void EvaluateAgain(const int* rows, int n, const double* b) override { Evaluate(rows, n, b); }
  void EvaluateMoved(const int* rows, int n, const double* b, int) override {
    Run(rows, n, b, moved_);
  }
  const double* Values(int f) const override {
    return base_.data() + static_cast<std::size_t>(f - 1) * static_cast<std::size_t>(n_);
  }
  const double* MovedValues(int f) const override {
    return moved_.data() + static_cast<std::size_t>(f - 1) * static_cast<std::size_t>(n_);
  }
  int Failures() const override { return failed_; }

 private:
  // values[(f - 1) n + i]: function f at row i; a row that fails has 0 for every function.
  int Run(const int* rows, int n, const double* b, std::vector<double>& values) {
    n_ = n;
    const int F = RowFunctionCount;
    values.assign(static_cast<std::size_t>(F) * static_cast<std::size_t>(n), 0.0);
    const int columns = std::clamp(DataAreaShape.VariableCount, 0, kObservationSlots - 1);
    const std::lock_guard<std::mutex> lock(RowEvaluatorLock);
    kept_.assign(CurrentObservation.begin(), CurrentObservation.end());
    const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
    int failed = 0;
    for (int i = 0; i < n; ++i) {
      CurrentObservation[At(1)] = 1.0;
      for (int v = 2; v <= columns + 1; ++v)
        CurrentObservation[At(v)] = FetchDataCell(rows[i], v - 1);
      if (EvaluateUserFunctionsQuietly(b) != 0) {
        ++failed;
        continue;
      }
      for (int f = 1; f <= F; ++f)
        values[static_cast<std::size_t>(f - 1) * static_cast<std::size_t>(n) +
               static_cast<std::size_t>(i)] = c.FunctionValue[At(f)];
    }
    std::copy(kept_.begin(), kept_.end(), CurrentObservation.begin());
    return failed;
  }
  std::vector<double> base_, moved_, kept_;
  int n_ = 0, failed_ = 0;
};

// Why the row evaluator cannot take the functions just compiled either: 0 it can; -1 the
// evaluator is set for another use (a stored model's function, a simulation, a group's
// accumulation); -2 a function reads a variable slot that is not a data
// column.
int RowEvaluatorRefusal() {
  if (PartialsModelSetup.source == -2 || PartialsModelSetup.source == -1 ||
      CompiledUserFunctions.Simulation.mode != kNoSimulation || UserFunctionGroup.active != 0)
    return -1;
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const int columns = std::clamp(DataAreaShape.VariableCount, 0, kObservationSlots - 1);
  for (int f = 1; f <= c.FunctionCount; ++f)
    for (int j = 1; j <= c.StepCount[At(f)]; ++j) {
      const int code = StepOperand(c.PackedStep(j, f));
      if (code > kVariableCodeBase && code <= kVariableCodeLast &&
          code - kVariableCodeBase > columns + 1)
        return -2;
    }
  return 0;
}

}  // namespace

int CompileChoiceUtilityFunctions(const std::vector<std::string>& labels,
                                  const std::vector<std::string>& names,
                                  const std::vector<std::string>& definitions) {
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const int F = static_cast<int>(definitions.size());
  if (F < 1 || F > kUserFunctionSlots || static_cast<int>(labels.size()) > kUserParameterLimit)
    return 81;
  // Compiling rewrites the command text: it is given back afterwards.
  const int dollar = CommandBuffer.EndPosition();
  const std::string saved(CommandBuffer.View(1, dollar > 0 ? dollar : kCommandBufferLength));
  ClearCompiledUserFunctions();
  c.ParameterCount = static_cast<int>(labels.size());
  for (int k = 1; k <= c.ParameterCount; ++k)
    c.ParameterLabels[At(k)] = EngineName(labels[static_cast<std::size_t>(k - 1)]);
  std::string source;
  for (int f = 1; f <= F; ++f) {
    c.FunctionName[At(f)] = EngineName(names[static_cast<std::size_t>(f - 1)]);
    c.TextFirst[At(f)] = static_cast<int>(source.size()) + 1;
    source += definitions[static_cast<std::size_t>(f - 1)];
    c.TextLast[At(f)] = static_cast<int>(source.size());
    source += ';';
  }
  c.FunctionCount = c.ResultFunction = F;
  c.NoDataSwitch = 0;
  const int status = CompileUserFunctions(source, F);
  CommandBuffer.Assign(saved);
  if (status != 0) return 81;
  RowEvaluation = false;
  if (PrepareUserFunctionBlocks()) return 0;
  if (const int refusal = RowEvaluatorRefusal(); refusal != 0) return refusal;
  RowEvaluation = true;
  RowFunctionCount = F;
  return 0;
}

std::unique_ptr<UtilityFunctionRows> NewChoiceUtilityRows() {
  if (RowEvaluation) return std::make_unique<RowUtilityRows>();
  return std::make_unique<BlockUtilityRows>();
}

bool ChoiceUtilityFunctionUses(int f, int g) {
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  if (f < 1 || f > c.FunctionCount) return false;
  for (int j = 1; j <= c.StepCount[At(f)]; ++j)
    if (StepOperand(c.PackedStep(j, f)) == kFunctionCodeBase + g) return true;
  return false;
}

}  // namespace tbk
