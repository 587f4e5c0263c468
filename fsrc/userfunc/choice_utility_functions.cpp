// The utilities of the nonlinear-utility choice model as user functions (see the header).
#include "fsrc/userfunc/choice_utility_functions.h"

#include <string_view>

#include "fsrc/core/command_buffer.h"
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
  NonlinearCommandKind = 0;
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
  return PrepareUserFunctionBlocks() ? 0 : -1;
}

std::unique_ptr<UtilityFunctionRows> NewChoiceUtilityRows() {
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
