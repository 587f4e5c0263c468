// Shared fixtures of the optimiser tests: the SwissLabor data with R's logit reference, a
// logit criterion written here (negative log-likelihood, gradient, Hessian or the outer
// products of the observations' gradients) with switches that make it fail or press Stop,
// the optimiser's work arrays, and a bridge that records the lines and answers questions.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk::testing {

inline constexpr int kLogitParameters = 8;
// A model code with no estimator of its own: the tests register their criteria here.
inline constexpr int kTestModelCode = 200;

// participation on one, income, age, age^2, education, youngkids, oldkids, foreign.
struct SwissLaborData {
  int rows = 0;
  std::vector<double> x;  // rows x 8, by rows
  std::vector<double> y;
};
const SwissLaborData& SwissLabor();

// R's glm(binomial) estimates and covariance (tests/oracle/estimation).
struct LogitReference {
  double loglik = 0.0;
  std::array<double, kLogitParameters> coef{};
  std::array<double, kLogitParameters * kLogitParameters> vcov{};  // by rows
};
const LogitReference& SwissLaborReference();

// The aux record of the logit criterion.
struct LogitProblem {
  const SwissLaborData* data = nullptr;
  bool outer_products = false;  // H = sum of g_i g_i' (BHHH) instead of the Hessian
  int evaluations = 0;
  // Evaluations fail_first .. fail_first + fail_count - 1 (1-based) return err = 137.
  int fail_first = 0;
  int fail_count = 0;
  // The Hessian of this Hessian request (1-based) comes back negated (not positive definite).
  int negate_hessian = 0;
  int hessians = 0;
  // Presses Stop (once) in the first evaluation without a Hessian request of this iteration.
  int stop_at_iteration = 0;
  // The points of the first evaluations (distance checks), without allocation.
  static constexpr int kRecorded = 16;
  std::array<std::array<double, kLogitParameters + 1>, kRecorded> points{};
};

struct OptimizerWork;
void LogitCriterion(const CriterionRequest& request, Vec1<const double> b, CriterionOutput& out,
                    LogitProblem& p);
// Registers LogitCriterion under code.
int RegisterLogitCriterion(int code = kTestModelCode);
// One evaluation of LogitCriterion through the dispatcher at b (1..n), F into F; the error.
int EvaluateLogit(LogitProblem& p, OptimizerWork& w, const std::vector<double>& b, double& F,
                  bool curvature);

// The optimiser's arrays for n parameters, as base pointers.
struct OptimizerWork {
  explicit OptimizerWork(int n);
  int n;
  std::vector<double> b, btrial, g, gtrial, dir, V, Hwork;
  double F = 0.0;
  double* B() { return b.data(); }
};
// Runs the optimiser on work with the start values of work.b (1..n).
int RunOptimizer(OptimizerWork& w, LogitProblem* p, int code = kTestModelCode, int status = 0);

// Records output and trace lines (right-trimmed) and answers yes/no questions from a queue
// (N when empty).
class OptimizerTestBridge : public SilentEngineBridge {
 public:
  void WriteOutputText(std::string_view text, int style) override;
  void WriteTraceText(std::string_view text) override;
  char AskYesNo(std::string_view text) override;
  std::vector<std::string> output;
  std::vector<std::string> trace;
  std::vector<std::string> questions;
  std::deque<char> answers;
  // Lines of output containing text.
  int CountOutput(std::string_view text) const;
  bool HasOutput(std::string_view text) const { return CountOutput(text) > 0; }
  bool HasTrace(std::string_view text) const;
};

// Resets the records the optimiser reads and installs bridge.
void ResetOptimizerState(OptimizerTestBridge* bridge);

// The result scalar OPT_EXIT (or another), -12345 when absent.
double ResultScalar(std::string_view name);

}  // namespace tbk::testing
