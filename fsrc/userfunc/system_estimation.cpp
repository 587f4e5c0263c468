// NLSURE and GMME (see system_estimation.h).
#include "fsrc/userfunc/system_estimation.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/gmm_criterion.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_results.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kSingularCovariance = 143;
constexpr const char* kEstimatorNames[] = {"OLS  ", "2S_IV", "GLS  ", "3S-IV"};
constexpr double kSmallCriterion = 0.0001;

void SetOptExit(double value) {
  int ignored = 0;
  SetScalarByName(EngineName("OPT_EXIT"), value, ignored);
}

// The criterion of the run at b(1..n): F, g and, with curvature asked for, H (room for
// (n + 2)^2 values). Its error word.
int EvaluateCriterion(UserCriterionRun& run, bool curvature, int n, const Vec& b, Vec& g, Vec& H,
                      double& F) {
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
  EvaluateModelCriterion(kUserFunctionCriterionCode, {.curvature = curvature},
                         Vec1<const double>(b.data(), n), out, run);
  F = out.F;
  return out.err;
}

// Inverts the full symmetric n x n A in place. false when it is singular.
bool InvertFull(Vec& A, int n, double* log_det = nullptr) {
  Vec P(Z(n * n + 1), 0.0), work(Z(n + 1), 0.0);  // packed in, full out
  const Mat1<const double> a(A, n, n);
  const PackedSym<double> packed(P, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) packed(i, j) = a(i, j);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, P.data(), work.data(), 1, 0, status);
  if (status != 0) return false;
  if (log_det != nullptr) *log_det = logdet;
  std::copy(P.begin(), P.begin() + static_cast<std::ptrdiff_t>(n * n + 1), A.begin());
  return true;
}

// C = A B with A r x m and B m x c, all full by rows and 1-based.
Vec Multiply(const Vec& A, const Vec& B, int r, int m, int c) {
  Vec C(Z(r * c + 1), 0.0);
  const Mat1<const double> a(A, r, m), b(B, m, c);
  const Mat1<double> product(C, r, c);
  for (int i = 1; i <= r; ++i)
    for (int k = 1; k <= m; ++k) {
      const double aik = a(i, k);
      for (int j = 1; j <= c; ++j) product(i, j) += aik * b(k, j);
    }
  return C;
}

Vec Transpose(const Vec& A, int r, int c) {
  Vec T(Z(r * c + 1), 0.0);
  const Mat1<const double> a(A, r, c);
  const Mat1<double> t(T, c, r);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= c; ++j) t(j, i) = a(i, j);
  return T;
}

// The weighting matrix: the identity, or the inverse of the q x q matrix ;SIGMA=name.
// false after errors 428-430.
bool ReadWeighting(int q, Vec& W) {
  W.assign(Z(q * q + 1), 0.0);
  const Mat1<double> w(W, q, q);
  for (int j = 1; j <= q; ++j) w(j, j) = 1.0;
  int position = 0;
  std::string name;
  if (!FindUserFunctionSubcommand("SIGMA", position, name) || position == 0) return true;
  int err = 0;
  const int slot = name.size() <= 8 ? FindMatrix(EngineName(name)) : 0;
  if (slot == 0) {
    ReportError(428, err);
    return false;
  }
  if (MatrixTable.rows[At(slot)] != q || MatrixTable.columns[At(slot)] != q) {
    ReportError(429, err);
    return false;
  }
  for (int i = 1; i <= q * q; ++i)
    W[Z(i)] = GetMatrixWorkElement(MatrixTable.start[At(slot)] + i - 1);
  if (!InvertFull(W, q)) {
    ReportError(430, err);
    SetOptExit(2.0);
    return false;
  }
  return true;
}

// The weighted mean and standard deviation of variable y over the current sample.
void VariableMoments(int y, double& mean, double& sd) {
  double sw = 0.0, sy = 0.0, syy = 0.0;
  const ModelVariableListRecord& l = ModelVariableList;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const int wv = l.weight_variable;
    const double w =
        (wv > 1 && wv <= kObservationSlots ? CurrentObservation[At(wv)] : 1.0) * l.weight_scale;
    const double v = CurrentObservation[At(y)];
    sw += w;
    sy += w * v;
    syy += w * v * v;
  });
  mean = sw > 0.0 ? sy / sw : 0.0;
  sd = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * mean * mean) / (sw - 1.0))) : 0.0;
}

// The equation table under the coefficients: per equation the dependent variable's mean and
// standard deviation, R-squared and the residual sum of squares at the estimates.
void ReportEquationTable(int M, const UserCriterionSettingsRecord& cs,
                         const UserCriterionResultsRecord& r) {
  ClearPageBuffer();
  DrawBoxFrame(0, 72);
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row(recio::FormatLine(
      "('__ Equation',3X,'Mean of LHS',3X,'S.D. of LHS',3X,'R-squared',3X,'Sum of squares')"));
  const double N = r.weight_sum;
  for (int j = 1; j <= M; ++j) {
    const int y = j < static_cast<int>(cs.equation_lhs.size()) ? cs.equation_lhs[Z(j)] : 0;
    std::string name = "Zero";
    double mean = 0.0, sd = 0.0;
    if (y > 0 && y <= kObservationSlots) {
      EngineName n;
      GetVariableName(y, n);
      name = std::string(n.padded());
      VariableMoments(y, mean, sd);
    }
    const double sse = N * Mat1<const double>(r.residual_covariance, M, M)(j, j);
    const double sst = (N - 1.0) * sd * sd;
    const double r2 = sst > 0.0 ? 1.0 - sse / sst : 0.0;
    row(recio::FormatLine("(I2,1X,A8,2F14.6,F12.6,D17.10)", {j, name, mean, sd, r2, sse}));
  }
  row("Note, R-squared can be negative if not using unconstrained OLS.");
  CloseBoxedTable();
  FlushPageBuffer();
  ClearPageBuffer();
}

// One NLSURE or GMME run: its form as the command gives it, the estimates and what the
// report shows of them.
struct SystemRun {
  int K = 0;               // parameters
  int M = 0;               // equations
  int L = 0;               // instruments
  int n = 0;               // free parameters
  int gmm_lags = -1;       // ;Lags=0 (-1 without the key)
  bool identity = false;   // ;SIGMA=I
  bool diagonal = false;   // ;SIGMA=D
  std::string given_name;  // ;SIGMA=matrix name
  int limit = 10;          // iterations over S (1 with ;2ST)
  int mode = 0;            // 0 OLS, 1 2S_IV, 2 GLS, 3 3S-IV, 4 GMM
  bool evaluate_only = false;
  int passes = 0;  // passes over S allowed
  int done = 0;    // passes made
  double F = 0.0;
  double log_det_s = 0.0;
  Vec b, g, H;
  Vec covariance;
  bool pooled_scale = false;
  double pooled = 0.0;
  bool system_fit = false;
  double mcelroy = 0.0;
  UserCriterionSettingsRecord settings;  // the criterion's
  UserCriterionResultsRecord results;    // what the criterion leaves (weighting, sums)
};

// ;Lags=L with instruments: GMM, the weighting estimated from the moments at the start values
// with L lags of their autocovariances (Newey-West).
bool ReadSystemLags(SystemRun& sys) {
  int at = 0;
  std::string text;
  if (FindUserFunctionSubcommand("LAG", at, text)) sys.gmm_lags = ReadGmmLagOrder(text);
  return true;
}

// Clears the criterion's settings cs, then gives them the K parameters' start values and the
// free ones (none fixed by ;FIX). Returns the number of free parameters.
int ResetCriterionParameters(UserCriterionSettingsRecord& cs, const UserFunctionSetupRecord& s,
                             int K) {
  cs = UserCriterionSettingsRecord{};
  cs.parameter_count = K;
  int n = 0;
  for (int i = 1; i <= K; ++i) {
    cs.start[At(i)] = s.start[At(i)];
    if (s.fix_mode == 1 || s.fixed[At(i)] != 0) continue;
    cs.free_parameter[At(++n)] = i;
  }
  return n;
}

// The criterion's settings: the free parameters and their start values, the equations, the
// instruments, and the weighting of the equations from ;SIGMA. false after a reported error.
bool SetUpSystem(SystemRun& sys, const UserFunctionSetupRecord& s) {
  const int K = sys.K, M = sys.M;
  UserCriterionSettingsRecord& cs = sys.settings;
  sys.n = ResetCriterionParameters(cs, s, K);
  cs.equation_count = M;
  cs.equation_lhs.assign(Z(M + 1), 0);
  ModelVariableListRecord& list = ModelVariableList;
  for (int j = 1; j <= M && j <= list.lhs_count; ++j) cs.equation_lhs[Z(j)] = list.Entry(j);
  const int L = list.instrument_count;
  sys.L = L;
  cs.instrument_count = L;
  cs.instruments.assign(Z(L + 1), 0);
  for (int l = 1; l <= L; ++l)
    cs.instruments[Z(l)] = list.Entry(list.lhs_count + list.rhs_count + l);
  const bool gmm = sys.gmm_lags >= 0 && L > 0;
  if (gmm) {
    if (M * L >= 201 || M * K * L >= 13001) {
      int err = 0;
      ReportError(215, err);
      return false;
    }
    cs.estimated_weighting = 1;
    cs.gmm_lags = sys.gmm_lags;
  }
  // ;SIGMA=I, D or a matrix name.
  int position = 0;
  std::string sigma;
  const bool has_sigma = FindUserFunctionSubcommand("SIGMA", position, sigma) && position > 0;
  sys.identity = has_sigma && sigma == "I";
  sys.diagonal = has_sigma && sigma == "D";
  std::string algorithm;
  sys.limit = FindUserFunctionSubcommand("2ST", position, algorithm) ? 1 : 10;
  if (has_sigma && !sys.identity && !sys.diagonal) {
    sys.given_name = sigma;
    if (!ReadWeighting(M, cs.equation_weight)) return false;
  } else {
    cs.equation_weight.assign(Z(M * M + 1), 0.0);
    const Mat1<double> w(cs.equation_weight, M, M);
    for (int j = 1; j <= M; ++j) w(j, j) = 1.0;
  }
  // 0 OLS, 1 2S_IV (;SIGMA=I or D with instruments), 2 GLS, 3 3S-IV, 4 GMM.
  sys.mode = gmm ? 4 : (sys.identity || sys.diagonal ? 0 : 2) + (L > 0 ? 1 : 0);
  return true;
}

// The weighting of the next pass: the inverse of this pass's residual covariance (its
// diagonal under ;SIGMA=D). false after a reported error.
bool ReweightEquations(SystemRun& sys, UserCriterionRun& run) {
  const int M = sys.M;
  std::fill(sys.g.begin(), sys.g.end(), 0.0);
  int err = EvaluateCriterion(run, false, sys.n, sys.b, sys.g, sys.H, sys.F);
  if (err != 0) {
    SetOptExit(4.0);
    return false;
  }
  Vec S = run.results.residual_covariance;
  const Mat1<double> s(S, M, M);
  if (sys.diagonal)
    for (int j = 1; j <= M; ++j)
      for (int l = 1; l <= M; ++l)
        if (j != l) s(j, l) = 0.0;
  if (!InvertFull(S, M, &sys.log_det_s)) {
    ReportError(430, err);
    SetOptExit(2.0);
    return false;
  }
  sys.settings.equation_weight = S;
  return true;
}

// The fit: passes over S, each minimising the criterion at the weighting of the last. false
// after a reported error.
bool MinimiseOverPasses(SystemRun& sys, UserCriterionRun& run) {
  const UserCriterionSettingsRecord& cs = sys.settings;
  const int n = sys.n;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  sys.b.assign(big, 0.0);
  sys.g.assign(big, 0.0);
  sys.H.assign(big, 0.0);
  Vec& b = sys.b;
  for (int i = 1; i <= n; ++i) b[Z(i)] = cs.start[At(cs.free_parameter[At(i)])];
  sys.evaluate_only = n == 0 || OptimizerSettings.iteration_limit == 0;
  // Passes over S: one (;SIGMA=I), two (;SIGMA=D and GLS), or until the estimates settle or
  // the limit of iterations is reached (3S-IV).
  // GMM makes one pass with the weighting of its moments.
  sys.passes = sys.identity || sys.M == 1 || sys.mode == 4 ? 1 : sys.mode == 3 ? sys.limit + 1 : 2;
  Vec previous = b;
  for (int pass = 1; pass <= sys.passes; ++pass) {
    if (!sys.evaluate_only) {
      const RestoreOnExit quiet(OutputSwitches.OutputSuppressed,
                                pass > 1 ? 1 : OutputSwitches.OutputSuppressed);
      const OptimizerOutcome outcome = RunIterativeOptimizer(
          {.start = OptimizerStart(b, n), .code = kUserFunctionCriterionCode, .data = run});
      outcome.CopyEstimatesTo(b);
      sys.F = outcome.criterion;
    }
    ++sys.done;
    if (sys.mode == 3 && pass > 1) {
      double db = 0.0;
      for (int i = 1; i <= n; ++i) db += (b[Z(i)] - previous[Z(i)]) * (b[Z(i)] - previous[Z(i)]);
      WriteOutputFormat("('Iteration=',I3,', log|S|=',F14.7,', ||db||=',F14.7)",
                        {pass - 1, sys.log_det_s, db});
      if (db <= 1e-15) break;
    }
    previous = b;
    if (pass == sys.passes || sys.evaluate_only) break;
    if (!ReweightEquations(sys, run)) return false;
  }
  if (sys.evaluate_only) SetOptExit(0.0);
  return true;
}

// The covariance: the inverse of the Gauss-Newton matrix at the last weighting. false after a
// reported error.
bool SystemCovariance(SystemRun& sys, UserCriterionRun& run) {
  const int n = sys.n;
  std::fill(sys.g.begin(), sys.g.end(), 0.0);
  std::fill(sys.H.begin(), sys.H.end(), 0.0);
  int err = EvaluateCriterion(run, true, n, sys.b, sys.g, sys.H, sys.F);
  if (err != 0) {
    SetOptExit(4.0);
    return false;
  }
  sys.covariance.assign(Z(n * n + 1), 0.0);
  if (n > 0) {
    Vec A(Z(n * n + 1), 0.0);
    const Mat1<double> a(A, n, n);
    const PackedSym<const double> h(sys.H, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) a(i, j) = a(j, i) = h(i, j);
    if (!InvertFull(A, n)) {
      ReportError(kSingularCovariance, err);
      SetOptExit(2.0);
      return false;
    }
    sys.covariance = A;
  }
  return true;
}

// The pooled residual variance (scaling the covariance under ;SIGMA=I) and McElroy's
// R-squared of the system.
void SystemFitMeasures(SystemRun& sys) {
  const UserCriterionResultsRecord& r = sys.results;
  const int M = sys.M;
  // The pooled residual variance of equation-by-equation least squares.
  sys.pooled_scale = r.observations > 1 && (sys.diagonal || (sys.identity && sys.passes == 1));
  if (sys.pooled_scale) {
    const Mat1<const double> residual(r.residual_covariance, M, M);
    for (int j = 1; j <= M; ++j) sys.pooled += residual(j, j) / M;
    if (sys.identity)
      for (std::size_t i = 1; i < sys.covariance.size(); ++i) sys.covariance[i] *= sys.pooled;
  }
  // McElroy's R-squared: 1 - M / T, T = ((N - 1)/N) sum of W_jk C_jk.
  sys.system_fit = ModelVariableList.lhs_count >= 2;
  if (sys.system_fit) {
    const double N = r.weight_sum;
    // Under GMM no residual covariance weighted the equations: the one at the estimates.
    Vec W = sys.settings.equation_weight;
    if (sys.mode == 4) {
      W = r.residual_covariance;
      if (!InvertFull(W, M)) std::fill(W.begin(), W.end(), 0.0);
    }
    double T = 0.0;
    for (int i = 1; i <= M * M; ++i) T += W[Z(i)] * r.lhs_covariance[Z(i)];
    T *= N > 0.0 ? (N - 1.0) / N : 0.0;
    sys.mcelroy = T != 0.0 ? 1.0 - M / T : 0.0;
  }
}

// The instrumental-variables GMM box in place of the header and its rows.
void WriteGmmBox(const SystemRun& sys) {
  PutGmmBox({.lags = sys.gmm_lags,
             .criterion = sys.F,
             .moments = sys.M * sys.L,
             .parameters = sys.K,
             .observations = sys.results.observations,
             .system = sys.system_fit,
             .mcelroy = sys.mcelroy},
            sys.results);
}

// The header of the system's estimates and the rows on its weighting and passes.
void WriteSystemHeader(const SystemRun& sys) {
  const int mode = sys.mode;
  WriteOutputFormat("('Nonlinear minimization over',I3,' equations.')", {sys.M});
  PrintModelResultsHeader(sys.K, 0, 0.0, sys.F, EngineName("MultEqns"));
  OutputPageBufferRecord& page = OutputPageBuffer;
  const std::string rule = page.count > 0 ? page.line[At(page.count)] : std::string();
  if (page.count > 0) --page.count;
  auto row = [](const std::string& text) {
    std::string line = "| " + text;
    line.resize(46, ' ');
    PutPageLine(line + "|");
  };
  row(recio::FormatLine("('Disturbances are ',A2,'correlated')", {mode < 2 ? "un" : "  "}));
  if (sys.pooled_scale && sys.identity)
    row(recio::FormatLine("('Pooled variance is',F16.7)", {sys.pooled}));
  std::string used = "s-sqrd*I";
  if (sys.diagonal) used = "Diagonal";
  if (mode >= 2) used = mode == 3 && !sys.given_name.empty() ? sys.given_name : "(1/N)E'E";
  row(recio::FormatLine("('Covariance matrix used is ',A8)", {used}));
  row(recio::FormatLine("('Number of iterations over S is',I6)", {sys.done}));
  row(recio::FormatLine("('Used ',A12,'equation nonlinear ',A5,'.')",
                        {mode < 2 ? "equation by " : "multiple    ",
                         std::string(kEstimatorNames[static_cast<std::size_t>(mode)])}));
  if (sys.system_fit)
    row(recio::FormatLine("('McElroy R-squared for the system =',F8.5)", {sys.mcelroy}));
  if (!rule.empty()) PutPageLine(rule);
}

// The optimiser's method for these criteria: the one set when the command names its own
// algorithm (;Alg=), else Newton's.
int MethodOfCommand() {
  int position = 0;
  std::string algorithm;
  return FindUserFunctionSubcommand("ALG", position, algorithm) ? OptimizerSettings.method
                                                                : kMethodNewton;
}

}  // namespace

void EstimateNonlinearSystem(const UserFunctionSetupRecord& s) {
  SystemRun sys;
  sys.K = CompiledUserFunctions.ParameterCount;
  sys.M = CompiledUserFunctions.FunctionCount;
  if (!ReadSystemLags(sys)) return;
  if (!SetUpSystem(sys, s)) return;
  UserCriterionRun run{sys.settings, sys.results};
  const RestoreOnExit method(OptimizerSettings.method, MethodOfCommand());
  if (!MinimiseOverPasses(sys, run)) return;
  if (!SystemCovariance(sys, run)) return;
  SystemFitMeasures(sys);
  // The report.
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Nonlinear Function Optimization");
  if (sys.mode == 4)
    WriteGmmBox(sys);
  else
    WriteSystemHeader(sys);
  UserFunctionEstimatesRecord estimates;
  ExpandFreeEstimates(sys.settings, sys.K, sys.n, sys.b, sys.covariance, estimates);
  ReportUserFunctionResults(estimates, sys.K, sys.F);
  if (sys.M >= 2) ReportEquationTable(sys.M, sys.settings, sys.results);
  SetResultScalar(kScalarRsqrd, sys.mcelroy);
}

void EstimateMomentModel(const UserFunctionSetupRecord& s) {
  const int K = CompiledUserFunctions.ParameterCount;
  const int q = CompiledUserFunctions.FunctionCount;
  UserCriterionSettingsRecord cs;
  const int n = ResetCriterionParameters(cs, s, K);
  UserCriterionResultsRecord results;
  UserCriterionRun run{cs, results};
  cs.moment_count = q;
  if (!ReadWeighting(q, cs.moment_weight)) return;
  const Vec& W = cs.moment_weight;

  // The optimisation over the free parameters.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), g(big, 0.0), H(big, 0.0);
  for (int i = 1; i <= n; ++i) b[Z(i)] = cs.start[At(cs.free_parameter[At(i)])];
  double F = 0.0;
  const bool evaluate_only = n == 0 || OptimizerSettings.iteration_limit == 0;
  // The criterion's Hessian is the Gauss-Newton matrix G W G': Newton's method uses it unless
  // the command names its own algorithm.
  const RestoreOnExit method(OptimizerSettings.method, MethodOfCommand());
  if (!evaluate_only) {
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, n), .code = kUserFunctionCriterionCode, .data = run});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
  } else {
    SetOptExit(0.0);
  }
  // The moments, their derivatives and covariance at the estimates.
  std::fill(g.begin(), g.end(), 0.0);
  std::fill(H.begin(), H.end(), 0.0);
  int err = EvaluateCriterion(run, true, n, b, g, H, F);
  if (err != 0) {
    SetOptExit(4.0);
    return;
  }
  const UserCriterionResultsRecord& r = results;
  // V = (G W G')^-1 (G W S_m W G') (G W G')^-1.
  Vec covariance(Z(n * n + 1), 0.0);
  if (n > 0) {
    const Vec& G = r.moment_jacobian;  // n x q
    Vec GW = Multiply(G, W, n, q, q);
    Vec A = Multiply(GW, Transpose(G, n, q), n, q, n);
    Vec middle = Multiply(Multiply(GW, r.moment_covariance, n, q, q), Transpose(GW, n, q), n, q, n);
    if (!InvertFull(A, n)) {
      int e = 0;
      ReportError(kSingularCovariance, e);
      SetOptExit(2.0);
      return;
    }
    covariance = Multiply(Multiply(A, middle, n, n, n), A, n, n, n);
  }
  const double J = 2.0 * F;
  const int df = q - K;
  double p = 1.0;
  if (J > kSmallCriterion && df > 0) ChiSquaredProbability(df, J, p);

  // The report.
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Nonlinear Function Optimization");
  PrintModelResultsHeader(K, 0, 0.0, J, EngineName(s.lhs_name));
  {
    OutputPageBufferRecord& page = OutputPageBuffer;
    const std::string rule = page.count > 0 ? page.line[At(page.count)] : std::string();
    if (page.count > 0) --page.count;
    PutPageLine("| Generalized Method of Moments Estimator     |");
    PutPageLine(recio::FormatLine("('| GMM Criterion function',F17.5,5X,'|')", {J}));
    PutPageLine(recio::FormatLine("('| Degrees of freedom = #eqn-#parms = ',I4,5X,'|')", {df}));
    PutPageLine(recio::FormatLine("('| Significance level',11X,F10.5,'     |')", {p}));
    PutPageLine("| Covariance matrix for moments kept as SIGMA |");
    if (!rule.empty()) PutPageLine(rule);
  }
  UserFunctionEstimatesRecord estimates;
  ExpandFreeEstimates(cs, K, n, b, covariance, estimates);
  ReportUserFunctionResults(estimates, K, F);
  WriteOutputLine("Covariance matrix SIGMA of moments for GMM");
  StoreNamedMatrix(std::span<const double>(r.moment_covariance.data() + 1, Z(q * q)),
                   EngineName("SIGMA"), q, q);
  StoreNamedMatrix(std::span<const double>(g.data() + 1, Z(n)), EngineName("GRADIENT"), n, 1);
}

}  // namespace tbk
