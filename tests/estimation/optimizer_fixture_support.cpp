// The optimiser tests' fixtures (see optimizer_fixture.h).
#include <cmath>
#include <fstream>
#include <sstream>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/optimizer_settings.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/estimation/optimizer_fixture.h"

namespace tbk::testing {

namespace {

std::string OraclePath(std::string_view file) {
  return std::string(TBK_SOURCE_DIR) + "/tests/oracle/estimation/" + std::string(file);
}

// Reads one observation per line. A file that can't be opened gives zero rows and no error here;
// the row-count assertion in the test's SetUp catches that.
SwissLaborData LoadSwissLabor() {
  SwissLaborData d;
  std::ifstream in(OraclePath("swisslabor.csv"));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    // Extraction with >> stops at a comma, so commas become blanks first.
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream fields(line);
    double part, income, age, education, young, old, foreign;
    // A line without seven readable numbers is skipped before anything is stored, which keeps x, y
    // and rows in step.
    if (!(fields >> part >> income >> age >> education >> young >> old >> foreign)) continue;
    // The column order must match the reference file's coefficients, because the tests compare the
    // two index by index.
    const double row[kLogitParameters] = {1.0,       income, age, age * age,
                                          education, young,  old, foreign};
    d.x.insert(d.x.end(), row, row + kLogitParameters);
    d.y.push_back(part);
    ++d.rows;
  }
  return d;
}

// Each line starts with a key, and lines with other keys are ignored. The vcov lines fill
// successive matrix rows; vrow stops a ninth from writing past the array.
LogitReference LoadReference() {
  LogitReference r;
  std::ifstream in(OraclePath("swisslabor_logit_reference.txt"));
  std::string line;
  int vrow = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "loglik") {
      fields >> r.loglik;
    } else if (key == "coef") {
      for (double& c : r.coef) fields >> c;
    } else if (key == "vcov" && vrow < kLogitParameters) {
      for (int j = 0; j < kLogitParameters; ++j) fields >> r.vcov[vrow * kLogitParameters + j];
      ++vrow;
    }
  }
  return r;
}

// Strips trailing blanks only, not tabs; a text of nothing but blanks becomes empty.
std::string RightTrimmed(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

}  // namespace

// Loaded on the first call and kept until the program ends, so LogitProblem::data may keep
// pointing to it.
const SwissLaborData& SwissLabor() {
  static const SwissLaborData data = LoadSwissLabor();
  return data;
}

const LogitReference& SwissLaborReference() {
  static const LogitReference reference = LoadReference();
  return reference;
}

// Sums over the observations into F, g and H without clearing them, so they must be zero on entry.
void LogitCriterion(const CriterionRequest& request, Vec1<const double> b, CriterionOutput& out,
                    LogitProblem& p) {
  const int n = b.size();
  double& F = out.F;
  double* g = out.g.base();
  double* H = out.H.base();
  // Counted before the failure check, so failed evaluations also use up a number and have their
  // point recorded.
  const int k = ++p.evaluations;
  if (k <= LogitProblem::kRecorded) {
    auto& point = p.points[static_cast<std::size_t>(k - 1)];
    for (int i = 1; i <= n && i <= kLogitParameters; ++i) point[static_cast<std::size_t>(i)] = b[i];
  }
  if (p.stop_at_iteration > 0 && !request.curvature &&
      OptimizerSettings.current_iteration == p.stop_at_iteration) {
    StopFlag.store(1);
    p.stop_at_iteration = 0;  // one press
  }
  // With fail_first = 2 and fail_count = 6, evaluations 2 to 7 fail; a count of 0 gives an empty
  // range. Returning here leaves F, g, H and the Hessian count untouched.
  if (k >= p.fail_first && k < p.fail_first + p.fail_count) {
    out.err = 137;
    return;
  }
  const SwissLaborData& d = *p.data;
  double x[kLogitParameters + 1];
  for (int r = 0; r < d.rows; ++r) {
    const double* row = &d.x[static_cast<std::size_t>(r) * kLogitParameters];
    double xb = 0.0;
    for (int i = 1; i <= n; ++i) {
      x[i] = row[i - 1];
      xb += x[i] * b[i];
    }
    const double y = d.y[static_cast<std::size_t>(r)];
    // -log-likelihood of one observation: log(1 + e^xb) - y xb, computed stably.
    const double log1pexp = xb > 0 ? xb + std::log1p(std::exp(-xb)) : std::log1p(std::exp(xb));
    // At b = 0 each row adds log 2, hence the rows * log(2) the tests expect at entry. For xb =
    // 800, e^xb would overflow, but the other branch gives 800.
    F += log1pexp - y * xb;
    const double prob = 1.0 / (1.0 + std::exp(-xb));
    const double residual = prob - y;
    for (int i = 1; i <= n; ++i) g[i] += residual * x[i];
    if (request.curvature) {
      // An observation's gradient is residual * x, so its outer product is x x' weighted by
      // residual squared; the Hessian weight is prob (1 - prob).
      const double w = p.outer_products ? residual * residual : prob * (1.0 - prob);
      AccumulateCrossProducts(H, x, nullptr, n, w, 0);
    }
  }
  // The count is at least 1 when compared, so negate_hessian = 0 never matches. H is packed: 36
  // elements for n = 8.
  if (request.curvature && ++p.hessians == p.negate_hessian)
    for (int i = 1; i <= n * (n + 1) / 2; ++i) H[i] = -H[i];
}

int RegisterLogitCriterion(int code) {
  return RegisterModelCriterion<&LogitCriterion>(code, CriterionCurvature::kHessian);
}

// Uses kTestModelCode, so the criterion must be registered under that code. b needs n + 1
// elements, with element 0 unused. Hwork is too short for a packed Hessian, which is fine because
// LogitCriterion writes H only when curvature is requested.
int EvaluateLogit(LogitProblem& p, OptimizerWork& w, const std::vector<double>& b, double& F,
                  bool curvature) {
  const int n = w.n;
  CriterionOutput out{.g = Vec1<double>(w.g.data(), n),
                      .H = curvature ? Vec1<double>(w.V) : Vec1<double>(w.Hwork)};
  EvaluateModelCriterion(kTestModelCode, {.curvature = curvature}, Vec1<const double>(b.data(), n),
                         out, p);
  F = out.F;
  return out.err;
}

// Element 0 is padding for 1-based indexing. V has room for either form of the curvature: for n =
// 8 it has 101 elements, against 64 for the full matrix and 36 packed.
OptimizerWork::OptimizerWork(int count)
    : n(count),
      b(static_cast<std::size_t>(count) + 1, 0.0),
      btrial(static_cast<std::size_t>(count) + 1, 0.0),
      g(static_cast<std::size_t>(count) + 4, 0.0),
      gtrial(static_cast<std::size_t>(count) + 1, 0.0),
      dir(static_cast<std::size_t>(count) + 1, 0.0),
      V(static_cast<std::size_t>((count + 2) * (count + 2)) + 1, 0.0),
      Hwork(static_cast<std::size_t>(count) + 1, 0.0) {}

// p is dereferenced and must not be null. Of the status values only -1 matters: it makes the run
// quiet.
int RunOptimizer(OptimizerWork& w, LogitProblem* p, int code, int status) {
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(w.b, w.n), .code = code, .data = *p, .quiet = status == -1});
  outcome.CopyEstimatesTo(w.b);
  w.F = outcome.criterion;
  std::copy(outcome.gradient.begin() + 1, outcome.gradient.end(), w.g.begin() + 1);
  // Copied from element 0 on, so 1-based positions carry over; OptimizerSettings.method tells the
  // tests whether V is full or packed.
  std::copy(outcome.curvature.values.begin(), outcome.curvature.values.end(), w.V.begin());
  return outcome.status;
}

void OptimizerTestBridge::WriteOutputText(std::string_view text, int) {
  output.push_back(RightTrimmed(text));
}
void OptimizerTestBridge::WriteTraceText(std::string_view text) {
  trace.push_back(RightTrimmed(text));
}
char OptimizerTestBridge::AskYesNo(std::string_view text) {
  questions.emplace_back(text);
  if (answers.empty()) return 'N';
  const char a = answers.front();
  answers.pop_front();
  return a;
}

// Counts lines, not occurrences: a line holding the text twice counts once.
int OptimizerTestBridge::CountOutput(std::string_view text) const {
  int count = 0;
  for (const std::string& line : output)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

bool OptimizerTestBridge::HasTrace(std::string_view text) const {
  for (const std::string& line : trace)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Criteria must be registered again after this call. The bridge's own recorded lines stay, so
// tests that loop over cases clear them separately.
void ResetOptimizerState(OptimizerTestBridge* bridge) {
  ResetWorkspaceRecords();
  ResetOutputRecords();
  ResetOptimizerSettings();
  ClearModelCriterionTable();
  CriterionErrorCount = 0;
  WarningMuteSwitch = 0;
  StopFlag.store(0);
  SetEngineBridge(bridge);
}

// Tests also use the -12345 result to check that a run stored no OPT_EXIT at all.
double ResultScalar(std::string_view name) {
  double value = -12345.0;
  int notfound = 0;
  GetScalarByName(EngineName(name), value, notfound);
  return notfound == 0 ? value : -12345.0;
}

}  // namespace tbk::testing
