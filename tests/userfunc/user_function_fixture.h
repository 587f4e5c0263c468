// A small engine for the user-function tests: a data set of a few variables, the compiled-code
// record cleared, and helpers that compile function text (as the command reader leaves it:
// upper case, no blanks) and evaluate it at an observation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer_settings.h"
#include "fsrc/estimation/records/user_function_records.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/user_function_compiler.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {

class UserFunctionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetOutputRecords();
    ResetOptimizerSettings();
    ResetUserFunctionRecords();
    SelectQuadratureRule(kQuadratureHermite, 40);
    SelectQuadratureRule(kQuadratureLaguerre, 20);
    CommandReaderState.skip_switch = 0;
    OutputSwitches.InputMode = 1;
    LoadColumns(
        {"X", "Y", "Z"},
        {{3, 2, 6, 0.5, -1, 4, 5, 7}, {0.5, -0.3, 1, 1, 1, 1, 1, 1}, {1, 2, 6, -999, 1, 1, 1, 1}});
    bridge_.Clear();
  }

  // Compiles the functions of text ("name=expr|...|main", upper case) with the given labels.
  // Returns the compiler's status (0 success).
  int Compile(const std::string& text, const std::vector<std::string>& labels = {"A", "B"}) {
    ClearCompiledUserFunctions();
    CompiledUserFunctionsRecord& c = CompiledUserFunctions;
    c.ParameterCount = static_cast<int>(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
      c.ParameterLabels[At(static_cast<int>(i) + 1)] = EngineName(labels[i]);
    int n = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t bar = std::min(text.find('|', from), text.size());
      ++n;
      std::size_t first = from;
      if (bar < text.size()) {
        const std::size_t eq = text.find('=', from);
        c.FunctionName[At(n)] = EngineName(text.substr(from, eq - from));
        first = eq + 1;
      }
      c.TextFirst[At(n)] = static_cast<int>(first) + 1;
      c.TextLast[At(n)] = static_cast<int>(bar);
      from = bar + 1;
    }
    c.FunctionCount = c.ResultFunction = n;
    return CompileUserFunctions(text + "$", n);
  }

  // The result function at observation obs with parameters b.
  double Evaluate(const std::vector<double>& b, int& err, int obs = 1) {
    Table<double, kUserParameterLimit> p{};
    for (std::size_t i = 0; i < b.size(); ++i) p[At(static_cast<int>(i) + 1)] = b[i];
    double r = 0.0;
    WalkSample(obs, [&](int k) {
      if (k == obs) EvaluateUserFunction(r, p.base(), err);
    });
    return r;
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) e.push_back(l.text);
    return e;
  }

  CDataArea area_{900 * 200};
  RecordingBridge bridge_;
};

}  // namespace tbk::testing
