// The shared iterative optimiser (see optimizer.h). One call is one search: set-up and the
// header, the evaluation at the start values, steepest-descent initial iterations for the
// gradient methods, the main iterations of the chosen method, and one of the exits, each of
// which leaves OPT_EXIT, status and the form of V as the callers expect.
//
// Soundness rules kept throughout:
// - F0 always holds the criterion at the current b; every exit from the iterations hands
//   back F = F0, never the value of a trial point that was not taken.
// - An evaluation the optimiser makes itself (start values, main entry, Hessian update) is
//   completed even when a stop request arrives meanwhile; the request is then put to the
//   user at the next stop check instead of being mistaken for a criterion that cannot be
//   computed. A value or gradient that is not a finite number counts as not computable.
// - A line search cut short by a stop request that the user then declines is run again from
//   the same point; its cleared values are never taken as a step.
// - The quasi-Newton update is skipped, and V reset to the identity, when y's or y'Vy is
//   zero or not finite or the update leaves a value that is not finite.
// Nothing is allocated per iteration: the work arrays are allocated once per call.
#include "fsrc/estimation/optimizer/optimizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/line_search.h"
#include "fsrc/numerics/central_differences.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

double EntryCriterionValue = 0.0;
int OptimizerExitValue = 0;
namespace {
// The start values, saved when the initial iterations begin.
DynamicTable<double> StartValueCopy;

// Display names by method word 3..8.
constexpr std::array<std::string_view, 9> kMethodNames = {
    "      ", "      ", "      ", " D/F/P", "NEWTON", "  BHHH", "SteDes", "  BFGS", "Amoeba"};

// The first trial step of the initial iterations, and of BHHH's first line search.
constexpr double kFirstStep = 0.1;
constexpr int kTraceKind = 3;
// A failed line search whose promised gain is below this share of the criterion's size has
// reached the criterion's precision (GainBelowPrecision).
constexpr double kPrecisionGain = 1e-9;
constexpr int kHeaderPageLimit = 50;

// Error codes of the optimiser (texts from the message buffer).
constexpr int kErrorSearchFailed = 802;
constexpr int kErrorHessianStart = 803;
constexpr int kErrorNoImprovement = 805;
// Warning: the search stopped without meeting its convergence test.
constexpr int kWarningNotConverged = 1236;

constexpr std::string_view kMsgStartValues = "Problem with starting values provided. Status=5.";
constexpr std::string_view kMsgNotComputableStart =
    "Cannot compute function at start values. Exit status=4.";
constexpr std::string_view kMsgNotComputableCurrent =
    "Cannot compute function at current values. Exit status=4.";
constexpr std::string_view kMsgAborted = "Iterations aborted by user request. Exit status=-1.";
constexpr std::string_view kMsgNoImprovement =
    "Initial iterations cannot improve function.Status=3";
constexpr std::string_view kMsgHessianStart = "Hessian is not positive definite at start values.";

bool IsHessianMethod(int method) {
  return method == kMethodNewton || method == kMethodBhhh;
}

void Trace(std::string_view line) {
  WriteTraceLine(line, static_cast<int>(line.size()), kTraceKind);
}
void WriteBoth(std::string_view line) {
  WriteOutputLine(line);
  Trace(line);
}
void SetResultScalar(std::string_view name, double value) {
  int err = 0;
  SetScalarByName(EngineName(name), value, err);
}

void ZeroSquare(double* V, int n) {
  for (int i = 1; i <= n * n; ++i) V[i] = 0.0;
}
void SetPackedIdentity(double* V, int n) {
  for (int i = 1; i <= n * (n + 1) / 2; ++i) V[i] = 0.0;
  for (int i = 1; i <= n; ++i) V[PackedIndex(i, i)] = 1.0;
}
bool AllFinite(const double* x, int count) {
  for (int i = 1; i <= count; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// Why a search stopped short of convergence.
enum class StopReason { kNone = 0, kIterationLimit, kLineSearch, kUserRequest };

// Warning 1236 with its reason, and the model command's mark.
void ReportNotConverged(StopReason reason, int limit) {
  OptimizerSettings.unconverged_stop = 1;
  if (IsImputationRunActive()) return;
  int reported = 0;
  ReportRegisteredError(kWarningNotConverged, reported);
  switch (reason) {
    case StopReason::kIterationLimit:
      ReportErrorDetail("The iteration limit was reached (Maxit=" + std::to_string(limit) + ").");
      break;
    case StopReason::kLineSearch:
      ReportErrorDetail("The line search cannot improve the function at these values.");
      break;
    case StopReason::kUserRequest:
      ReportErrorDetail("The iterations were stopped at the user's request.");
      break;
    case StopReason::kNone:
      break;
  }
}

enum class Exit {
  kIterationLimit,
  kUserResults,
  kConvergedMain,
  kConvergedInitial,
  kLineSearchFailure,
  kCannotImprove,
  kFailStart,
  kFailCurrent,
  kAbort,
  kEnterMain,      // from the initial iterations: go on with the main iterations
  kHessianFailed,  // Hessian not definite at current values: main iterations afresh as BFGS
};

enum class StopAnswer { kGoOn, kAbort, kResults };

OptimizerStop StopOf(Exit exit) {
  switch (exit) {
    case Exit::kIterationLimit:
      return OptimizerStop::kIterationLimit;
    case Exit::kUserResults:
      return OptimizerStop::kUserResults;
    case Exit::kConvergedMain:
    case Exit::kConvergedInitial:
      return OptimizerStop::kConverged;
    case Exit::kLineSearchFailure:
      return OptimizerStop::kLineSearch;
    case Exit::kCannotImprove:
      return OptimizerStop::kCannotImprove;
    case Exit::kFailStart:
      return OptimizerStop::kNotComputableAtStart;
    case Exit::kFailCurrent:
      return OptimizerStop::kNotComputable;
    case Exit::kAbort:
      return OptimizerStop::kAborted;
    case Exit::kEnterMain:
    case Exit::kHessianFailed:
      break;
  }
  return OptimizerStop::kNoSearch;
}

class Search {
 public:
  Search(int n, double* b, double* btrial, double* g, double* gtrial, double* dir, double* V,
         double& F, double* Hwork, const CriterionData& data, int code, int& status)
      : n_(n),
        b_(b),
        btrial_(btrial),
        g_(g),
        gtrial_(gtrial),
        dir_(dir),
        V_(V),
        F_(F),
        Hwork_(Hwork),
        data_(data),
        code_(code),
        status_(status) {}

  void Run();

  int iterations() const { return iteration_; }
  OptimizerStop stop() const { return stop_; }
  SearchCurvatureForm curvature_form() const { return curvature_form_; }
  int exit_value() const { return exit_value_; }

 private:
  OptimizerSettingsRecord& settings() { return OptimizerSettings; }
  const OptimizerSettingsRecord& settings() const { return OptimizerSettings; }
  int maxit() const { return OptimizerSettings.iteration_limit; }
  bool no_warnings() const { return WarningMuteSwitch == 1; }
  bool imputation() const { return IsImputationRunActive(); }
  std::string_view name() const { return kMethodNames[static_cast<std::size_t>(method_)]; }

  bool SetUp();
  bool StartRun();  // false: failure exit taken
  void WriteHeader();
  Exit InitialIterations();
  bool StartFromCurvature();
  Exit MainIterations();
  bool RetryAlongSteepestDescent(Exit& exit);
  void Finish(Exit exit);
  void NormalExit();
  bool Visible() const;
  void WarnNotConverged(StopReason reason);
  void MarkConverged();
  bool GainBelowPrecision();
  bool NewtonGainBelowPrecision(double* H);
  bool DifferencedHessian(double* H);
  void TailA();
  void TailB();
  void TailC();

  // curvature: the Hessian (or outer products) into H, which then holds (n + 2)^2 values.
  void EvaluateOwn(double& f, double* H, int& err, bool curvature);
  StopAnswer StopCheck(bool main_phase);
  StopAnswer SearchAndCheck(bool main_phase, bool quasi_newton_step = false);
  void TakeTrialPoint();
  void UpdateQuasiNewton();
  void BeginIterations(int it);

  const int n_;
  double* const b_;
  double* const btrial_;
  double* const g_;
  double* const gtrial_;
  double* const dir_;
  double* const V_;
  double& F_;
  double* const Hwork_;
  const CriterionData& data_;
  const int code_;
  int& status_;

  int method_ = kMethodBfgs;
  bool quiet_ = false;
  bool header_on_ = false;
  int result_flag_ = 0;
  int exit_value_ = 0;
  int iteration_ = 0;
  double F0_ = 0.0;
  double Fold_ = 0.0;
  bool curvature_tried_ = false;  // StartFromCurvature ran in this search
  bool curvature_start_ = false;  // V holds the inverted curvature for the main iterations
  bool scaled_v_ = false;         // V has had an update since it was last the identity
  OptimizerStop stop_ = OptimizerStop::kNoSearch;
  SearchCurvatureForm curvature_form_ = SearchCurvatureForm::kNone;
};

// ---------------------------------------------------------------- evaluations and stops

// An evaluation at b that the optimiser needs for itself (start values, main entry, Hessian
// update). A pending stop request waits for the next stop check.
void Search::EvaluateOwn(double& f, double* H, int& err, bool curvature) {
  const int pending = StopFlag.exchange(0);
  CriterionOutput out{.g = Vec1<double>(g_, n_),
                      .H = Vec1<double>(H, curvature ? (n_ + 2) * (n_ + 2) : n_)};
  EvaluateModelCriterion(code_, {.curvature = curvature}, Vec1<const double>(b_, n_), out, data_);
  f = out.F;
  err = out.err;
  if (pending == 1) StopFlag.store(1);
  if (err == 0 && (!std::isfinite(f) || !AllFinite(g_, n_))) err = 1;
}

StopAnswer Search::StopCheck(bool main_phase) {
  if (StopFlag.load() != 1 || ImputationRunState.replication_mode == 1) return StopAnswer::kGoOn;
  char answer = 'N';
  AskYesNo("Stop button pressed. Stop iterations?", answer);
  if (answer == 'N') {
    StopFlag.store(0);
    return StopAnswer::kGoOn;
  }
  if (!main_phase) return StopAnswer::kAbort;
  StopFlag.store(0);
  if (iteration_ <= 3) return StopAnswer::kAbort;
  AskYesNo("Display results as of this iteration?", answer);
  return answer == 'N' ? StopAnswer::kAbort : StopAnswer::kResults;
}

// The line search along dir from b, then the stop check. A search that a stop request cut
// short is run again when the user chooses to go on.
//
// quasi_newton_step: dir is the step -V g of a V that has learnt the curvature. Near the
// optimum that step is far shorter than the last accepted one, which a search starting there
// would shrink a quarter at a time, ten or more tries per iteration. Such a search starts at
// the shorter of the two lengths and interpolates after an overshoot; when it fails, the
// careful search (from the last accepted step, shrinking a quarter at a time) runs from b as
// well, so that a direction only it can handle still gets it. Every other search is the
// careful one.
StopAnswer Search::SearchAndCheck(bool main_phase, bool quasi_newton_step) {
  for (;;) {
    double step = settings().step;
    if (quasi_newton_step) {
      double length = 0.0;
      for (int i = 1; i <= n_; ++i) length += dir_[i] * dir_[i];
      length = std::sqrt(length);
      if (length > 0.0 && std::isfinite(length)) step = std::min(step, length);
    }
    RunLineSearch(n_, b_, btrial_, g_, gtrial_, dir_, F0_, F_, status_, Hwork_, data_, code_, step,
                  quasi_newton_step);
    if (status_ == 0) {
      settings().step = step;
    } else if (quasi_newton_step && StopFlag.load() == 0) {
      RunLineSearch(n_, b_, btrial_, g_, gtrial_, dir_, F0_, F_, status_, Hwork_, data_, code_,
                    settings().step, false);
    }
    const bool cut = status_ == 1 && StopFlag.load() == 1;
    const StopAnswer answer = StopCheck(main_phase);
    if (answer != StopAnswer::kGoOn) return answer;
    if (cut && StopFlag.load() == 0) continue;
    return StopAnswer::kGoOn;
  }
}

void Search::BeginIterations(int it) {
  iteration_ = it;
  settings().current_iteration = it;
  SetResultScalar("LASTITERY", it);
}

// b := btrial, g := gtrial, F0 := F, without touching V.
void Search::TakeTrialPoint() {
  for (int i = 1; i <= n_; ++i) {
    btrial_[i] -= b_[i];
    b_[i] += btrial_[i];
    g_[i] = gtrial_[i];
  }
  F0_ = F_;
}

// DFP or BFGS update of the packed V after an accepted step (btrial holds the step s):
// y := gtrial - g into gtrial, g := the new gradient, then the update with dir as work.
void Search::UpdateQuasiNewton() {
  for (int i = 1; i <= n_; ++i) {
    gtrial_[i] -= g_[i];
    g_[i] += gtrial_[i];
  }
  scaled_v_ = UpdateQuasiNewtonMatrix(method_, n_, V_, btrial_, gtrial_, dir_) == 0;
}

// ---------------------------------------------------------------- set-up

void Search::WriteHeader() {
  const int level = settings().output_level;
  int needed = OutputFileState.lines_written + 4;
  if (level >= 3) needed += (n_ - 1) / 6 + 1;
  if (needed > kHeaderPageLimit) WriteResultsHeader(0);
  WriteOutputLine(std::string(57, '-'));
  WriteOutputLine("Nonlinear Estimation of Model Parameters");
  WriteOutputFormat("(A28,6X,A6)", {"Method                      ", name()});
  WriteOutputFormat("(A28,I12)", {"Maximum iterations          ", maxit()});
  WriteOutputFormat("(A28,I12)", {"Maximum steps in line search", kLineSearchTries});
  WriteOutputLine("Convergence criteria");
  WriteOutputFormat("(2X,A24,D14.5)", {"Gradient norm           ", settings().gradient_tolerance});
  WriteOutputFormat("(2X,A24,D14.5)", {"Change in function value", settings().function_tolerance});
  WriteOutputFormat("(2X,A24,D14.5)", {"Maximum parameter change", settings().parameter_tolerance});
  WriteOutputLine("Nodes for quadrature");
  WriteOutputFormat("(A28,I12)",
                    {"Laguerre                    ", CurrentQuadratureRule.laguerre_count});
  WriteOutputFormat("(A28,I12)",
                    {"Hermite                     ", 2 * CurrentQuadratureRule.hermite_half_count});
  WriteOutputFormat("('Replications for GHK simulator=',I9)", {settings().ghk_replications});
  if (level >= 3) {
    WriteOutputLine("Starting Values-------------------------");
    for (int i = 1; i <= n_; ++i) WriteOutputFormat("(14X,'B(',I3.3,')',D20.9)", {i, b_[i]});
  }
}

// Output switches, the method, the start values. false: the call ends here.
bool Search::SetUp() {
  const OptimizerSettingsRecord& s = settings();
  header_on_ = SearchOutputOn() && s.output_level > 0 &&
               (OutputFileState.open == 1 || OutputSwitches.InputMode > 0);
  if (s.iteration_limit == 0) settings().method = kMethodNewton;
  method_ = settings().method;
  if (method_ < kMethodDfp || method_ > kMethodAmoeba) method_ = kMethodBfgs;

  quiet_ = status_ == -1;
  // The model command's start-value list is read here once ;Start= is in this version; until
  // then the driver's start values stand.
  status_ = 0;
  SetMessage(kMsgStartValues);
  exit_value_ = kOptExitBadStartValues;
  if (code_ == 0) return false;
  Trace("Entering iterative search for function optimizers.");
  CriterionErrorCount = 0;
  return true;
}

// From the display and header to the inverted start Hessian. Newton or BHHH with a start
// Hessian that is not positive definite start once more as BFGS.
bool Search::StartRun() {
  for (;;) {
    BeginIterationDisplay(maxit(), name());
    if (header_on_) WriteHeader();
    result_flag_ = 0;
    ZeroSquare(V_, n_);
    iteration_ = 0;
    settings().current_iteration = 0;
    EvaluateOwn(F_, V_, status_, IsHessianMethod(method_));
    if (status_ == 1) {
      SetMessage(kMsgNotComputableStart);
      exit_value_ = kOptExitNotComputable;
      return false;
    }
    EntryCriterionValue = F_;
    if (!IsHessianMethod(method_)) return true;
    double logdet = 0.0;
    int failed = 0;
    InvertPackedSymmetricMatrix(logdet, n_, V_, dir_, 0, 0, failed);
    if (failed == 0) {
      // BHHH's first line search starts from a fixed positive step (the initial iterations
      // that would set one are skipped for it).
      settings().step = kFirstStep;
      return true;
    }
    if (!no_warnings() && !imputation()) {
      WriteBoth(kMsgHessianStart);
      int reported = 0;
      ReportErrorText(kErrorHessianStart, kMsgHessianStart, reported);
      WriteBoth("B0 is too far from solution for Newton method.");
      WriteBoth("Switching to BFGS as a better solution method.");
    }
    method_ = kMethodBfgs;
    EndIterationDisplay();
    status_ = 0;
  }
}

// ---------------------------------------------------------------- iterations

Exit Search::InitialIterations() {
  int weak = 0;
  settings().step = kFirstStep;
  settings().iteration_word = kOptimizerIterating;
  Trace("Initial iterations to improve starting values");
  settings().convergence_values.fill(0.0);
  StartValueCopy.resize(static_cast<std::size_t>(std::max(n_, 0)));
  for (int i = 1; i <= n_; ++i) StartValueCopy[static_cast<std::size_t>(i)] = b_[i];

  for (int it = 1; it <= maxit(); ++it) {
    BeginIterations(it);
    if (StopCheck(false) != StopAnswer::kGoOn) return Exit::kAbort;
    status_ = 0;
    TraceOptimizerIteration(b_, g_, n_, it, F_);
    for (int i = 1; i <= n_; ++i) dir_[i] = -g_[i];
    if (TestOptimizerConvergence(b_, g_, dir_, Fold_, F_, n_) == 1) return Exit::kConvergedInitial;
    if (weak >= 2 && method_ != kMethodSteepestDescent) return Exit::kEnterMain;
    if (SearchAndCheck(false) != StopAnswer::kGoOn) return Exit::kAbort;
    if (F_ > F0_) return StartFromCurvature() ? Exit::kEnterMain : Exit::kCannotImprove;
    for (int i = 1; i <= n_; ++i) {
      b_[i] = btrial_[i];
      g_[i] = gtrial_[i];
    }
    ++weak;
    const double d = std::fabs(F0_) < 1e-20 ? std::copysign(1e-20, F0_) : F0_;
    if ((F0_ - F_) / d > 0.05) weak = 0;
    F0_ = F_;
  }
  return Exit::kIterationLimit;
}

// A steepest-descent step is as long as the gradient allows, and a gradient that grows with
// the sample (a likelihood over a million rows of large counts) can make even the line
// search's shortest try, 0.1 shrunk twenty times, far too long: there the initial iterations
// cannot improve the function although the function is smooth. Before giving up, a DFP or
// BFGS search (not a quiet one, whose caller takes -1 as its answer, nor a replay) starts its
// main iterations from the inverse of the criterion's curvature at b instead of the identity,
// with the first trial step the length of that Newton step, when the criterion gives a
// curvature that is positive definite. A search that improves from the start never comes here.
bool Search::StartFromCurvature() {
  if (curvature_tried_ || quiet_ || imputation()) return false;
  if (method_ != kMethodDfp && method_ != kMethodBfgs) return false;
  curvature_tried_ = true;
  std::vector<double> H(static_cast<std::size_t>((n_ + 2) * (n_ + 2) + 1), 0.0);
  std::vector<double> work(static_cast<std::size_t>(n_ + 1), 0.0);
  double f = 0.0;
  int err = 0;
  EvaluateOwn(f, H.data(), err, true);
  if (err != 0) return false;
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, n_, H.data(), work.data(), 0, 0, failed);
  const int packed = n_ * (n_ + 1) / 2;
  if (failed != 0 || !AllFinite(H.data(), packed)) return false;
  NegatedPackedProduct(n_, H.data(), g_, work.data());
  double length = 0.0;
  for (int i = 1; i <= n_; ++i) {
    const double w = work[static_cast<std::size_t>(i)];
    length += w * w;
  }
  length = std::sqrt(length);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int i = 1; i <= packed; ++i) V_[i] = H[static_cast<std::size_t>(i)];
  settings().step = length;
  F_ = F0_;
  curvature_start_ = true;
  Trace("Initial iterations cannot improve: main iterations from the inverse curvature.");
  return true;
}

Exit Search::MainIterations() {
  if (method_ == kMethodDfp || method_ == kMethodBfgs) {
    EvaluateOwn(F0_, Hwork_, status_, false);
    if (status_ == 1) {
      SetMessage(kMsgNotComputableCurrent);
      exit_value_ = kOptExitNotComputable;
      return Exit::kFailCurrent;
    }
    F_ = F0_;
    if (!curvature_start_) SetPackedIdentity(V_, n_);
    scaled_v_ = curvature_start_;
    curvature_start_ = false;
    Fold_ = 2.0 * F_;
  }
  settings().iteration_word = kOptimizerIterating;
  Trace("Begin main iterations for optimization.");

  for (int it = 1; it <= maxit(); ++it) {
    BeginIterations(it);
    StopAnswer answer = StopCheck(true);
    if (answer == StopAnswer::kAbort) return Exit::kAbort;
    if (answer == StopAnswer::kResults) return Exit::kUserResults;
    TraceOptimizerIteration(b_, g_, n_, it, F_);
    NegatedPackedProduct(n_, V_, g_, dir_);
    if (TestOptimizerConvergence(b_, g_, dir_, Fold_, F_, n_) == 1) return Exit::kConvergedMain;

    if (method_ == kMethodNewton) {
      for (int i = 1; i <= n_; ++i) b_[i] += dir_[i];
    } else {
      answer = SearchAndCheck(true, scaled_v_);
      if (answer == StopAnswer::kAbort) return Exit::kAbort;
      if (answer == StopAnswer::kResults) return Exit::kUserResults;
      if (status_ > 0) {
        // The search failed: keep a point no worse than b, else search once more along -g.
        Exit exit = Exit::kLineSearchFailure;
        if (RetryAlongSteepestDescent(exit)) return exit;
        TakeTrialPoint();
        continue;
      }
      for (int i = 1; i <= n_; ++i) {
        btrial_[i] -= b_[i];
        b_[i] += btrial_[i];
      }
      F0_ = F_;
      if (method_ == kMethodDfp || method_ == kMethodBfgs) {
        UpdateQuasiNewton();
        continue;
      }
    }

    // Newton, BHHH and any other method: the Hessian at the new b.
    ZeroSquare(V_, n_);
    EvaluateOwn(F_, V_, status_, true);
    if (status_ == 1) {
      SetMessage(kMsgNotComputableCurrent);
      exit_value_ = kOptExitNotComputable;
      return Exit::kFailCurrent;
    }
    F0_ = F_;
    double logdet = 0.0;
    int failed = 0;
    InvertPackedSymmetricMatrix(logdet, n_, V_, dir_, 0, 0, failed);
    if (failed != 0) return Exit::kHessianFailed;
  }
  TraceOptimizerIteration(b_, g_, n_, iteration_, F_);
  return Exit::kIterationLimit;
}

// After a failed line search: a trial point worse than b (or not comparable) gets one more
// search along -g. True, with the exit to take, when the iterations end here.
bool Search::RetryAlongSteepestDescent(Exit& exit) {
  if (!(F_ <= F0_)) {
    for (int i = 1; i <= n_; ++i) dir_[i] = -g_[i];
    if (TestOptimizerConvergence(b_, g_, dir_, Fold_, F_, n_) == 1) {
      exit = Exit::kConvergedMain;
      return true;
    }
    const StopAnswer answer = SearchAndCheck(true);
    if (answer == StopAnswer::kAbort) {
      exit = Exit::kAbort;
      return true;
    }
    if (answer == StopAnswer::kResults) {
      exit = Exit::kUserResults;
      return true;
    }
    if (status_ > 0) {
      exit = Exit::kLineSearchFailure;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- exits

// A search the user sees: not a quiet one, nor one the model runs for itself under output
// suppressed beyond the model command's own (start values, inner loops).
bool Search::Visible() const {
  const bool internal =
      OutputSwitches.OutputSuppressed != 0 && OptimizerSettings.model_output_suppressed == 0;
  return !quiet_ && !internal;
}

// A stop that is not convergence: warning 1236 and its reason, and the model command's mark
// of it (the command loop turns a clean EXITCODE into 1 while it stands); held back while the
// driver settles its searches itself.
void Search::WarnNotConverged(StopReason reason) {
  if (!Visible()) return;
  if (settings().settling == 1) {
    settings().held_stop = static_cast<int>(reason);
    settings().held_limit = maxit();
    return;
  }
  ReportNotConverged(reason, maxit());
}

// A line search that cannot improve the function has met the limit of the criterion's own
// precision (rounding, quadrature, simulation, numerical derivatives) when the gain that a
// Newton step promises at b, g'H^-1 g / 2, is no more than 1e-9 of the criterion's size: the
// criterion cannot move in the digits it is reported to. H is the criterion's Hessian where
// its routine gives one that shows this, else the central differences of its gradient (some
// routines fall back on outer products, which in a flat direction promise gains that are not
// there). A point where H is not positive definite, or the gain is larger, is a point the
// search could not leave, not an optimum.
bool Search::GainBelowPrecision() {
  std::vector<double> H(static_cast<std::size_t>((n_ + 2) * (n_ + 2) + 1), 0.0);
  const CriterionCurvature kind = ModelCriterionTable.curvature[code_];
  if (kind == CriterionCurvature::kHessian || kind == CriterionCurvature::kHessianAtEstimates) {
    double f = 0.0;
    int err = 0;
    EvaluateOwn(f, H.data(), err, true);
    if (err == 0 && NewtonGainBelowPrecision(H.data())) return true;
  }
  return DifferencedHessian(H.data()) && NewtonGainBelowPrecision(H.data());
}

// The test of GainBelowPrecision for the packed H (inverted in place).
bool Search::NewtonGainBelowPrecision(double* H) {
  std::vector<double> work(static_cast<std::size_t>(n_ + 1), 0.0);
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, n_, H, work.data(), 0, 0, failed);
  if (failed != 0 || !AllFinite(H, n_ * (n_ + 1) / 2)) return false;
  NegatedPackedProduct(n_, H, g_, dir_);  // dir := -H^-1 g
  const double gain = -0.5 * DotProductIndexed(g_, dir_, nullptr, n_, 0);
  Trace(recio::FormatLine("('Gain of a Newton step at the stop:',D12.4,', at F=',D16.8)",
                          {gain, F_}));
  return NewtonGainWithinPrecision(gain, F_);
}

// The Hessian of the criterion at b from central differences of its gradient, symmetrised and
// packed into H. false when the gradient cannot be computed near b.
bool Search::DifferencedHessian(double* H) {
  std::vector<double> x(b_, b_ + 1 + n_);  // x[1..n]
  std::vector<double> gradient(static_cast<std::size_t>(n_ + 1), 0.0);
  std::vector<double> jac(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), 0.0);
  std::vector<double> hwork(static_cast<std::size_t>(n_ + 1), 0.0);
  const auto gradient_at = [&](const double* point, double* out) {
    CriterionOutput o{.g = Vec1<double>(gradient.data(), n_), .H = Vec1<double>(hwork.data(), n_)};
    EvaluateModelCriterion(code_, {}, Vec1<const double>(point, n_), o, data_);
    if (o.err != 0 || !std::isfinite(o.F) || !AllFinite(gradient.data(), n_)) return false;
    for (int i = 1; i <= n_; ++i) out[i - 1] = gradient[static_cast<std::size_t>(i)];
    return true;
  };
  if (!CentralDifferenceJacobian(x.data(), n_, n_, gradient_at, jac.data())) return false;
  const auto at = [&](int i, int k) { return jac[static_cast<std::size_t>((i - 1) * n_ + k - 1)]; };
  for (int i = 1; i <= n_; ++i)
    for (int k = 1; k <= i; ++k) H[PackedIndex(i, k)] = 0.5 * (at(i, k) + at(k, i));
  return true;
}

// A search the user sees that converged (or stopped where no step can gain): the command's
// mark and any held stop are cleared.
void Search::MarkConverged() {
  if (!Visible()) return;
  settings().unconverged_stop = 0;
  settings().held_stop = 0;
}

void Search::NormalExit() {
  MarkConverged();
  if (!imputation())
    WriteBoth(recio::FormatLine("('Normal exit:',I4,' iterations. Status=0, F=',D16.7)",
                                {iteration_, F_}));
  status_ = 0;
  exit_value_ = kOptExitNormal;
  TailB();
}

void Search::TailA() {
  settings().iteration_word = 0;
  if (maxit() == 0 && !imputation()) {
    WriteOutputLine("Maxit = 0. Computing LM statistic at starting values.");
    WriteOutputLine("No iterations computed and no parameter update done.");
  }
  SendIterationRecord(5, result_flag_, name(), n_ >= 1 ? b_[1] : 0.0, n_ >= 2 ? b_[2] : 0.0,
                      n_ >= 3 ? b_[3] : 0.0);
  if (result_flag_ == 1) status_ = 0;
  TailB();
}

void Search::TailB() {
  if (IsHessianMethod(method_)) {
    UnpackSymmetricMatrix(V_, n_);
    curvature_form_ = SearchCurvatureForm::kInverseHessian;
  } else {
    settings().method = kMethodDfp;
    curvature_form_ = SearchCurvatureForm::kQuasiNewton;
  }
  settings().iteration_word = 0;
  TailC();
}

void Search::TailC() {
  EndIterationDisplay();
  if (status_ + settings().output_level > 0) {
    Trace(recio::FormatLine("('Exit from iterative procedure.',I5,' iterations completed.')",
                            {iteration_}));
    WriteOutputFormat("(A20,D16.10,' at ',A5,' -----------')",
                      {"Function value was  ", EntryCriterionValue, "entry"});
    WriteOutputFormat("(A20,D16.10,' at ',A5,' -----------')",
                      {"                    ", F_, "exit "});
    Trace("Exit status appears above.");
  }
  OptimizerExitValue = exit_value_;
  SetResultScalar("OPT_EXIT", exit_value_);
}

void Search::Finish(Exit exit) {
  // Every exit from the iterations hands back the criterion at b.
  if (exit != Exit::kFailStart && exit != Exit::kFailCurrent) F_ = F0_;
  if (exit == Exit::kLineSearchFailure && imputation()) exit = Exit::kCannotImprove;
  stop_ = StopOf(exit);
  switch (exit) {
    case Exit::kIterationLimit:
    case Exit::kUserResults: {
      const std::string message =
          exit == Exit::kIterationLimit
              ? recio::FormatLine("('Maximum of ',I4,' iterations. Exit iterations with status=1')",
                                  {maxit()})
              : recio::FormatLine("('Exit to results at user request after',I5,' iterations.')",
                                  {iteration_});
      result_flag_ = 1;
      exit_value_ = kOptExitIterationLimit;
      Trace(message);
      if (!imputation()) WriteOutputLine(message);
      // Maxit=0 asks for no iterations (the LM statistic at the start values); a search that
      // ran out of iterations where no Newton step can gain in the criterion's digits has
      // converged in all but its tolerance.
      if (exit == Exit::kUserResults)
        WarnNotConverged(StopReason::kUserRequest);
      else if (maxit() > 0 && !GainBelowPrecision())
        WarnNotConverged(StopReason::kIterationLimit);
      else
        MarkConverged();  // at the criterion's precision, or no iterations asked for
      TailA();
      return;
    }
    case Exit::kConvergedMain:
      if (iteration_ <= 5 && maxit() > 5 && !IsHessianMethod(method_) && !quiet_ &&
          !no_warnings() && !imputation()) {
        WriteBoth("DFP and BFGS usually take more than 4 or 5  iterations to");
        WriteBoth("converge. If this problem was not set up to converge this");
        WriteBoth("quickly you might want to examine the results closely. If");
        WriteBoth("convergence is too early, tighten it with,   ; TLG=1.D-9.");
      }
      NormalExit();
      return;
    case Exit::kConvergedInitial:
      if (!no_warnings() && !imputation() && !quiet_) {
        const OptimizerSettingsRecord& s = settings();
        WriteBoth("NOTE: Convergence in initial iterations is rarely");
        WriteBoth("at a true function optimum. This may not be a");
        WriteBoth("solution (especially if initial iterations stopped).");
        WriteBoth(recio::FormatLine(
            "('Exit from iterative procedure.',I5,' iterations completed.')", {iteration_}));
        WriteBoth("Convergence values:");
        constexpr std::string_view kFormat = "(A17,' Tolerance=',D10.4,', current value=',D10.4)";
        WriteBoth(recio::FormatLine(
            kFormat, {"Gradient Norm:   ", s.gradient_tolerance, s.convergence_values[1]}));
        WriteBoth(recio::FormatLine(
            kFormat, {"Function Change: ", s.function_tolerance, s.convergence_values[2]}));
        WriteBoth(recio::FormatLine(
            kFormat, {"Parameter Change:", s.parameter_tolerance, s.convergence_values[3]}));
        double smallest = 1e40;
        for (int i = 1; i <= n_; ++i)
          smallest =
              std::min(smallest, std::fabs(b_[i] - StartValueCopy[static_cast<std::size_t>(i)]));
        WriteBoth(recio::FormatLine("('Smallest abs. param. change from start value =',D10.4)",
                                    {smallest}));
        if (smallest < 0.00001) WriteBoth("At least one parameter did not leave start value.");
      }
      NormalExit();
      return;
    case Exit::kLineSearchFailure: {
      WriteBoth(recio::FormatLine(
          "('Line search at iteration',I3,' does not improve the function')", {iteration_}));
      WriteBoth("Exiting optimization");
      const bool at_precision = GainBelowPrecision();
      if (iteration_ >= 4) {
        exit_value_ = at_precision ? kOptExitNormal : kOptExitNoImprovement;
      } else {
        if (!no_warnings() && !quiet_) {
          WriteBoth("With <   4 iterations, this may not be a good solution to");
          WriteBoth("the optimization. The log-likelihood is flat.  Try refit-");
          WriteBoth("ting with ;Output=3 and examining the derivatives.");
        }
        exit_value_ = kOptExitNoImprovement;
      }
      result_flag_ = 1;
      if (at_precision)
        MarkConverged();
      else
        WarnNotConverged(StopReason::kLineSearch);
      TailA();
      return;
    }
    case Exit::kCannotImprove:
      if (quiet_) {
        settings().iteration_word = 0;
        EndIterationDisplay();
        status_ = -1;
        return;
      }
      Trace(kMsgNoImprovement);
      if (Visible()) settings().unconverged_stop = 1;  // reported as error 805
      if (!imputation()) {
        int reported = 0;
        ReportErrorText(kErrorNoImprovement, kMsgNoImprovement, reported);
      }
      exit_value_ = kOptExitNoImprovement;
      TailA();
      return;
    case Exit::kAbort:
      SetMessage(kMsgAborted);
      exit_value_ = kOptExitAborted;
      [[fallthrough]];
    case Exit::kFailStart:
    case Exit::kFailCurrent:
      if (Visible()) settings().unconverged_stop = 1;
      ReportError(kErrorSearchFailed, status_);
      Trace(MessageBuffer.Trimmed());
      OutputSwitches.OutputSuppressed = 0;
      TailC();
      return;
    case Exit::kEnterMain:
    case Exit::kHessianFailed:
      return;  // not exits
  }
}

void Search::Run() {
  if (!SetUp()) return;
  if (!StartRun()) {
    Finish(Exit::kFailStart);
    return;
  }
  F0_ = F_;
  Fold_ = 2.0 * F_;
  Exit exit = Exit::kEnterMain;
  if (method_ == kMethodDfp || method_ == kMethodSteepestDescent || method_ == kMethodBfgs)
    exit = InitialIterations();
  while (exit == Exit::kEnterMain) {
    exit = MainIterations();
    if (exit == Exit::kHessianFailed) {
      if (!no_warnings() && !imputation()) {
        WriteBoth("Hessian is not definite at current values.");
        WriteBoth("Switching to BFGS (gradient based) method.");
        WriteBoth("(Not a failure. Just looking for a better algorithm.)");
      }
      method_ = kMethodBfgs;
      exit = Exit::kEnterMain;
    }
  }
  Finish(exit);
}

}  // namespace

bool NewtonGainWithinPrecision(double gain, double F) {
  return std::isfinite(gain) && gain >= 0.0 && gain <= kPrecisionGain * (std::fabs(F) + 1.0);
}

SettledSearchScope::SettledSearchScope()
    : saved_settling_(OptimizerSettings.settling),
      saved_stop_(OptimizerSettings.held_stop),
      saved_limit_(OptimizerSettings.held_limit) {
  OptimizerSettings.settling = 1;
  OptimizerSettings.held_stop = 0;
}

void SettledSearchScope::Settle(bool converged) {
  const int held = OptimizerSettings.held_stop;
  const int limit = OptimizerSettings.held_limit;
  OptimizerSettings.settling = saved_settling_;
  OptimizerSettings.held_stop = saved_stop_;
  OptimizerSettings.held_limit = saved_limit_;
  settled_ = true;
  if (converged || held == 0) return;
  if (OptimizerSettings.settling == 1) {  // an enclosing scope settles it
    OptimizerSettings.held_stop = held;
    OptimizerSettings.held_limit = limit;
    return;
  }
  ReportNotConverged(static_cast<StopReason>(held), limit);
}

SettledSearchScope::~SettledSearchScope() {
  if (!settled_) Settle(false);
}

bool StopOwnIterations() {
  if (StopFlag.load() != 1 || ImputationRunState.replication_mode == 1) return false;
  char answer = 'N';
  AskYesNo("Stop button pressed. Stop iterations?", answer);
  if (answer == 'N') {
    StopFlag.store(0);
    return false;
  }
  // The flag stays up, as after the search's own abort: the command loop ends the run.
  SetMessage(kMsgAborted);
  int reported = 0;
  ReportError(kErrorSearchFailed, reported);
  OutputSwitches.OutputSuppressed = 0;
  OptimizerExitValue = kOptExitAborted;
  SetResultScalar("OPT_EXIT", kOptExitAborted);
  return true;
}

int UpdateQuasiNewtonMatrix(int method, int n, double* V, const double* s, const double* y,
                            double* w) {
  NegatedPackedProduct(n, V, y, w);  // w = -V y
  const double ys = DotProductIndexed(y, s, nullptr, n, 0);
  const double yw = DotProductIndexed(y, w, nullptr, n, 0);
  const double a = 1.0 / ys;
  const double c = 1.0 / yw;  // -1 / y'Vy
  if (ys == 0.0 || yw == 0.0 || !std::isfinite(ys) || !std::isfinite(yw) || !std::isfinite(a) ||
      !std::isfinite(c)) {
    SetPackedIdentity(V, n);
    return 1;
  }
  AccumulateCrossProducts(V, s, nullptr, n, a, 0);
  AccumulateCrossProducts(V, w, nullptr, n, c, 0);
  if (method == kMethodBfgs) {
    for (int i = 1; i <= n; ++i) w[i] = a * s[i] - c * w[i];  // s/y's - Vy/y'Vy
    const double t2 = std::fabs(c) < 1e-30 ? std::copysign(1e-30, c) : c;
    AccumulateCrossProducts(V, w, nullptr, n, -1.0 / t2, 0);
  }
  if (!AllFinite(V, n * (n + 1) / 2)) {
    SetPackedIdentity(V, n);
    return 1;
  }
  return 0;
}

std::string_view OptimizerMethodName(int method) {
  if (method < kMethodDfp || method > kMethodAmoeba) return kMethodNames[0];
  return kMethodNames[static_cast<std::size_t>(method)];
}

std::vector<double> OptimizerStart(const std::vector<double>& b, int n) {
  return std::vector<double>(b.begin(), b.begin() + n + 1);
}

void OptimizerOutcome::CopyEstimatesTo(std::vector<double>& b) const {
  std::copy(estimates.begin() + 1, estimates.end(), b.begin() + 1);
}

namespace {

// The settings a problem gives, in force for its search.
class SearchSettingsScope {
 public:
  explicit SearchSettingsScope(const OptimizerSearchSettings& given) {
    Install(given.method, OptimizerSettings.method, method_);
    Install(given.iteration_limit, OptimizerSettings.iteration_limit, iteration_limit_);
    Install(given.function_tolerance, OptimizerSettings.function_tolerance, function_tolerance_);
  }
  ~SearchSettingsScope() {
    PutBack(method_, OptimizerSettings.method);
    PutBack(iteration_limit_, OptimizerSettings.iteration_limit);
    PutBack(function_tolerance_, OptimizerSettings.function_tolerance);
  }
  SearchSettingsScope(const SearchSettingsScope&) = delete;
  SearchSettingsScope& operator=(const SearchSettingsScope&) = delete;

 private:
  template <typename T>
  static void Install(const std::optional<T>& given, T& setting, std::optional<T>& saved) {
    if (!given) return;
    saved = setting;
    setting = *given;
  }
  template <typename T>
  static void PutBack(const std::optional<T>& saved, T& setting) {
    if (saved) setting = *saved;
  }

  std::optional<int> method_, iteration_limit_;
  std::optional<double> function_tolerance_;
};

// Calls the observer of the fit's estimates after a search that ended normally.
void ObserveEstimates(int status, int code, const double* b, int n, const CriterionData& data) {
  const CriterionCurvatureObserver observer = ModelCriterionTable.observer;
  if (status == 0 && code != 0 && observer != nullptr) {
    ModelCriterionTable.observer = nullptr;
    observer(code, Vec1<const double>(b, n), data);
    ModelCriterionTable.observer = observer;
  }
}

}  // namespace

OptimizerOutcome RunIterativeOptimizer(const OptimizerProblem& problem) {
  const int n = problem.size();
  const std::size_t count = static_cast<std::size_t>(n) + 1;
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  OptimizerOutcome outcome;
  outcome.estimates = problem.start;
  // The work of the search: g keeps three slots after n for the trace.
  std::vector<double> btrial(count, 0.0), g(count + 3, 0.0), gtrial(count, 0.0), dir(count, 0.0),
      Hwork(count, 0.0);
  outcome.curvature.n = n;
  outcome.curvature.values.assign(square + 1, 0.0);
  double* const b = outcome.estimates.data();
  int status = problem.quiet ? -1 : 0;
  const SearchSettingsScope scope(problem.settings);
  // An estimation starts afresh: errors before it do not end a procedure's repetitions.
  ProcedureRunState.error_flag = 0;
  Search search(n, b, btrial.data(), g.data(), gtrial.data(), dir.data(),
                outcome.curvature.values.data(), outcome.criterion, Hwork.data(), problem.data,
                problem.code, status);
  search.Run();
  ObserveEstimates(status, problem.code, b, n, problem.data);
  outcome.gradient.assign(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(count));
  outcome.curvature.form = search.curvature_form();
  outcome.iterations = search.iterations();
  outcome.stop = search.stop();
  outcome.exit_value = search.exit_value();
  outcome.status = status;
  return outcome;
}

ExitCode SearchExitCode() {
  return OptimizerExitValue == kOptExitIterationLimit ? ExitCode::kOptimizerStopped
                                                      : ExitCode::kFinished;
}

}  // namespace tbk
