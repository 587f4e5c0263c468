// NLSQ, MINIMIZE and MAXIMIZE (see user_function_estimation.h).
#include "fsrc/userfunc/user_function_estimation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/trust_region_step.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/gmm_criterion.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_results.h"
#include "fsrc/userfunc/userfunc_options.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kCode = kUserFunctionCriterionCode;
constexpr int kSingularCovariance = 143;
constexpr double kHalfLogTwoPiPlusHalf = 1.41893853;  // (1 + ln 2 pi) / 2
constexpr int kSearchDiverged = 802;
constexpr double kDivergenceRatio = 1e10;

void SetOptExit(double value) {
  int ignored = 0;
  SetScalarByName(EngineName("OPT_EXIT"), value, ignored);
}

bool HasSubcommand(std::string_view key) {
  int position = 0;
  std::string value;
  return FindUserFunctionSubcommand(key, position, value);
}

// The work of one estimation: n free parameters, b over them, the criterion's outputs.
struct Estimation {
  bool nlsq = false;
  int K = 0;  // all parameters
  int n = 0;  // free parameters
  int L = 0;  // instruments
  int lhs = 0;
  int gmm_lags = -1;  // the GMM lag order, -1 unset
  int method = kMethodBfgs;
  int maxit = 100;
  Vec b, g, H, V;  // 1-based; V full n x n
  double F = 0.0;
  int status = 0;  // 0: a usable optimum
  std::string title;
  // The criterion's data: the settings and results records of the run.
  UserCriterionSettingsRecord settings;
  UserCriterionResultsRecord results;
  UserCriterionRun run{settings, results};
  // 1: the table shows the estimates without standard errors (set by ReportOptimization).
  int no_covariance = 0;

  void Size() {
    const std::size_t big = Z((n + 3) * (n + 3) + 1);
    b.assign(Z(n + 3), 0.0);
    g.assign(Z(n + 4), 0.0);
    H.assign(big, 0.0);
    V.assign(big, 0.0);
  }
  // F, g (and H with curvature asked for) at b. false after a failed evaluation.
  bool Evaluate(bool hessian) {
    std::fill(H.begin(), H.end(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kCode, {.curvature = hessian}, Vec1<const double>(b.data(), n), out,
                           run);
    F = out.F;
    return out.err == 0;
  }
};

// The criterion's settings from the set-up.
void PrepareCriterion(Estimation& e, const UserFunctionSetupRecord& s) {
  UserCriterionSettingsRecord& cs = e.settings;
  cs = UserCriterionSettingsRecord{};
  e.results = UserCriterionResultsRecord{};
  cs.parameter_count = e.K;
  int free = 0;
  for (int i = 1; i <= e.K; ++i) {
    cs.start[At(i)] = s.start[At(i)];
    if (s.fix_mode == 1 || s.fixed[At(i)] != 0) continue;
    cs.free_parameter[At(++free)] = i;
  }
  e.n = free;
  const double sign = ModelCommandSwitches.real[kObjectiveSign];
  cs.sign = e.nlsq || sign >= 0.0 ? 1.0 : -1.0;
  ModelVariableListRecord& l = ModelVariableList;
  e.lhs = l.lhs_count > 0 ? l.Entry(1) : 0;
  cs.lhs_variable = e.lhs;
  e.L = l.instrument_count;
  cs.instrument_count = e.L;
  cs.instruments.assign(Z(e.L + 1), 0);
  for (int j = 1; j <= e.L; ++j) cs.instruments[Z(j)] = l.Entry(l.lhs_count + l.rhs_count + j);
  cs.estimated_weighting = e.gmm_lags >= 0 && e.L > 0 ? 1 : 0;
  cs.gmm_lags = std::max(e.gmm_lags, 0);
  cs.white = HasSubcommand("HET") ? 1 : 0;
  if (!e.nlsq && HasSubcommand("PDS")) cs.panel_periods = PanelSetup.period_word;
  e.Size();
  for (int i = 1; i <= e.n; ++i) e.b[Z(i)] = cs.start[At(cs.free_parameter[At(i)])];
}

// Halvings of a Gauss-Newton step tried before the full step is taken regardless.
constexpr int kMaxStepHalvings = 20;
// A step that raises the sum of squares by no more than this share of it counts as no rise:
// close to the minimum the change is rounding, and the full step is taken as it comes.
constexpr double kRoundingAllowance = 1.0e-10;

// Moves e.b along -step, halving the step until the sum of squares does not rise at a point
// where the function can be computed. true when such a point was found: e.b is there and e
// holds its evaluation. false when none was: e.b has taken the full step (left to the next
// evaluation to judge, as without step control).
bool TakeControlledStep(Estimation& e, const Vec& step) {
  const Vec b0 = e.b;
  const double F0 = e.F;
  const double ceiling = F0 + kRoundingAllowance * std::fabs(F0);
  double t = 1.0;
  for (int h = 0; h <= kMaxStepHalvings; ++h, t *= 0.5) {
    for (int i = 1; i <= e.n; ++i) e.b[Z(i)] = b0[Z(i)] - t * step[Z(i)];
    if (e.Evaluate(true) && std::isfinite(e.F) && e.F <= ceiling) return true;
  }
  for (int i = 1; i <= e.n; ++i) e.b[Z(i)] = b0[Z(i)] - step[Z(i)];
  return false;
}

// Trials of a damped step (each shrinks the trust region) before the damped steps give up.
constexpr int kMaxTrustRegionTrials = 60;

// Where the moment matrix is singular the Gauss-Newton step does not exist; a damped step
// inside a trust region (Levenberg-Marquardt with scaled damping) moves e.b to a point of a
// lower sum of squares instead. true when it did: e holds the evaluation there and decrement
// is -g'p of the step taken. false when no damped step lowers the sum of squares before the
// region has shrunk to rounding: e is left as it came.
bool TakeDampedStep(Estimation& e, TrustRegionState& region, double& decrement) {
  const int n = e.n;
  region.Rescale(n, e.H.data(), e.b.data());
  const Vec b0 = e.b, g0 = e.g, H0 = e.H;
  const double F0 = e.F;
  const double size = region.ScaledLength(n, b0.data());
  Vec p(Z(n + 1), 0.0);
  for (int trial = 0; trial < kMaxTrustRegionTrials; ++trial) {
    if (!ComputeTrustRegionStep(n, H0.data(), g0.data(), region.scale.data(), region.radius,
                                region.lambda, p.data()))
      break;
    const double length = region.ScaledLength(n, p.data());
    const double predicted = PredictedReduction(n, H0.data(), g0.data(), p.data());
    for (int i = 1; i <= n; ++i) e.b[Z(i)] = b0[Z(i)] + p[Z(i)];
    const bool computed = e.Evaluate(true) && std::isfinite(e.F);
    const double actual = computed ? F0 - e.F : -HUGE_VAL;
    if (region.Update(actual, predicted, length) && computed) {
      decrement = 0.0;
      for (int i = 1; i <= n; ++i) decrement -= g0[Z(i)] * p[Z(i)];
      return true;
    }
    if (!(region.radius > 1.0e-15 * std::max(size, 1.0e-300))) break;
  }
  e.b = b0;
  e.g = g0;
  e.H = H0;
  e.F = F0;
  return false;
}

// The linearized regression. true when it produced the estimates (converged or at the
// iteration limit); false when it failed and BFGS takes over from the start values.
bool RunLinearizedRegression(Estimation& e) {
  OptimizerSettingsRecord& o = OptimizerSettings;
  const double saved_tlg = o.gradient_tolerance;
  double tlg = 1.0e-20;
  if (o.parameter_tolerance > 0.0) {
    tlg = o.parameter_tolerance;
    o.parameter_tolerance = 0.0;
  }
  o.method = kMethodNewton;
  BeginIterationDisplay(e.maxit, "GaussN");
  const bool talk = o.output_level > 0;
  if (talk) WriteOutputLine("Begin NLSQ iterations. Linearized regression.");
  const Vec b0 = e.b;
  const int n = e.n;
  Vec Hinv(Z(n * (n + 1) / 2 + 1)), step(Z(n + 1)), work(Z(n + 1));
  bool failed = false;
  double exit_value = 0.0;
  bool evaluated = false;  // e already holds the evaluation at e.b
  bool damped = false;     // damped steps have been taken
  TrustRegionState region;
  for (int k = 1;; ++k) {
    if (!evaluated && !e.Evaluate(true)) {
      WriteOutputLine("Function is no longer computable");
      failed = true;
      break;
    }
    std::copy(e.H.begin(), e.H.begin() + static_cast<std::ptrdiff_t>(Hinv.size()), Hinv.begin());
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, n, Hinv.data(), work.data(), 0, 0, status);
    if (status != 0) {
      // No Gauss-Newton step: a damped step, counted as an iteration. From here on the
      // damped steps lead; a Gauss-Newton step that fits the trust region is one of them.
      if (!damped) WriteOutputLine("Moment matrix is singular. Taking damped steps.");
      damped = true;
      const double F = e.F;
      double m = 0.0;
      const bool limit = k >= e.maxit;
      if (!limit && !TakeDampedStep(e, region, m)) {
        WriteOutputLine("Moment matrix has become nonpositive definite.");
        failed = true;
        break;
      }
      if (talk)
        WriteOutputFormat("('Iteration=',I3,'; Sum of squares=',G16.9,'; Gradient=',G16.9)",
                          {k, 2.0 * F, m});
      SendIterationRecord(4, k, "", m, 0.0, 0.0);
      SendIterationRecord(3, k, "", 2.0 * F, 0.0, 0.0);
      if (limit) {
        WriteOutputLine("Maximum iterations exceeded");
        exit_value = 1.0;
        SendIterationRecord(5, k, "GaussN", 0.0, 0.0, 0.0);
        break;
      }
      evaluated = true;
      continue;
    }
    double m = 0.0;
    for (int i = 1; i <= n; ++i) {
      double v = 0.0;
      for (int j = 1; j <= n; ++j) {
        v += Hinv[Z(PackedIndex(i, j))] * e.g[Z(j)];
      }
      step[Z(i)] = v;
      m += e.g[Z(i)] * v;
    }
    if (talk) {
      WriteOutputFormat("('Iteration=',I3,'; Sum of squares=',G16.9,'; Gradient=',G16.9)",
                        {k, 2.0 * e.F, m});
      if (m < tlg) WriteOutputLine("Convergence achieved");
    }
    SendIterationRecord(4, k, "", m, 0.0, 0.0);
    SendIterationRecord(3, k, "", 2.0 * e.F, 0.0, 0.0);
    if (m < tlg) {
      SendIterationRecord(6, k, "", 0.0, 0.0, 0.0);
      break;
    }
    if (k >= e.maxit) {
      WriteOutputLine("Maximum iterations exceeded");
      exit_value = 1.0;
      SendIterationRecord(5, k, "GaussN", 0.0, 0.0, 0.0);
      break;
    }
    double decrement = 0.0;
    if (damped && TakeDampedStep(e, region, decrement)) {
      evaluated = true;
      continue;
    }
    // Close to the minimum the changes are rounding and no damped step passes its test: the
    // controlled Gauss-Newton step goes on to the convergence test.
    evaluated = TakeControlledStep(e, step);
  }
  EndIterationDisplay();
  o.gradient_tolerance = saved_tlg;
  if (!failed) {
    o.method = e.method;
    SetOptExit(exit_value);
    return true;
  }
  o.method = kMethodBfgs;
  e.method = kMethodBfgs;
  WriteOutputLine("Switching to BFGS algorithm");
  e.b = b0;
  return false;
}

// The shared optimiser over the free parameters. The optimiser's full inverse Hessian
// (Newton, BHHH) is left in e.V.
void RunOptimizer(Estimation& e) {
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(e.b, e.n), .code = kCode, .data = e.run});
  outcome.CopyEstimatesTo(e.b);
  e.F = outcome.criterion;
  std::copy(outcome.gradient.begin() + 1, outcome.gradient.end(), e.g.begin() + 1);
  std::fill(e.V.begin(), e.V.end(), 0.0);
  std::copy(outcome.curvature.values.begin(), outcome.curvature.values.end(), e.V.begin());
  e.status = outcome.status;
}

// Whether the search followed the function off without bound: a value that is not finite, or
// a run to the iteration limit in which the criterion fell by more than kDivergenceRatio times
// its scale at the start. Falling ten orders of magnitude without converging is the mark of a
// function with no finite optimum; the last point of such a run is no estimate.
bool SearchDiverged(const Estimation& e) {
  if (!std::isfinite(e.F)) return true;
  for (int i = 1; i <= e.n; ++i)
    if (!std::isfinite(e.b[Z(i)])) return true;
  if (OptimizerExitValue != kOptExitIterationLimit) return false;
  const double start = EntryCriterionValue;
  return start - e.F > kDivergenceRatio * std::max(1.0, std::fabs(start));
}

// Inverts the packed H (n x n) into the full V. false after error 143 (OPT_EXIT 2).
bool InvertCovariance(Estimation& e) {
  const int n = e.n;
  Vec A(Z(n * n + 1), 0.0), work(Z(n + 1), 0.0);
  std::copy(e.H.begin(), e.H.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2 + 1), A.begin());
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, A.data(), work.data(), 1, 0, status);
  if (status != 0) {
    ReportError(kSingularCovariance);
    SetOptExit(2.0);
    return false;
  }
  std::copy(A.begin(), A.end(), e.V.begin());
  return true;
}

// The weighted mean and standard deviation of y over the current sample.
void DependentMoments(int y, double& mean, double& sd) {
  double sw = 0.0, sy = 0.0, syy = 0.0;
  const ModelVariableListRecord& l = ModelVariableList;
  const int wv = l.weight_variable;
  const bool weighted = wv > 1 && wv <= kObservationSlots;
  std::vector<int> read{y};
  if (weighted) read.push_back(wv);
  // Only y and the weight are read: from the rows themselves where they are copied unchanged.
  WalkSampleSlots(read, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    const double w = (weighted ? X[wv] : 1.0) * l.weight_scale;
    const double v = X[y];
    sw += w;
    sy += w * v;
    syy += w * v * v;
  });
  mean = sw > 0.0 ? sy / sw : 0.0;
  sd = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * mean * mean) / (sw - 1.0))) : 0.0;
}

void ClearFirstResultScalars() {
  for (int k = 1; k <= 13; ++k) SetResultScalar(k, 0.0);
}

// ---------------------------------------------------------------- NLSQ results

// e.V := White's V M V, M the middle matrix (packed, 1-based) and V the inverse in e.V.
void WhiteCovariance(Estimation& e, const std::vector<double>& middle) {
  const int n = e.n;
  Vec M(Z(n * n + 1), 0.0), T(Z(n * n + 1), 0.0), W(Z(n * n + 1), 0.0);
  const Mat1<double> m(M, n, n);
  const PackedSym<const double> packed(middle, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m(i, j) = packed(i, j);
  MultiplyMatrices(e.V.data(), M.data(), T.data(), n, n, n);
  MultiplyMatrices(T.data(), e.V.data(), W.data(), n, n, n);
  std::copy(W.begin(), W.end(), e.V.begin());
}

// The LM statistic at the start values, a row above the box's closing rule.
void PutStartLmStatistic(const Estimation& e) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  const std::string rule = p.count > 0 ? p.line[At(p.count)] : std::string();
  if (p.count > 0) --p.count;
  std::string row = "| " + recio::FormatLine("('LM statistic computed at start values = ',F11.4)",
                                             {e.g[Z(e.n + 1)]});
  row.resize(53, ' ');
  PutPageLine(row + "|");
  if (!rule.empty()) PutPageLine(rule);
}

bool ReportLeastSquares(Estimation& e, const UserFunctionSetupRecord& setup) {
  const UserCriterionResultsRecord& res = e.results;
  const int n = e.n;
  if (!e.Evaluate(true)) {
    SetOptExit(4.0);
    return false;
  }
  const double N = res.weight_sum;
  const int nobs = res.observations;
  if (nobs > 1) {
    if (!InvertCovariance(e)) return false;
    StoreLmStatistic(e.g.data(), e.V.data(), n);
  } else {
    std::fill(e.V.begin(), e.V.end(), 1.0);
  }
  const bool dfc = HasSubcommand("DFC");
  const double d = dfc ? 1.0 : 0.0;
  const double sse = e.L > 0 ? res.sum_squares : 2.0 * e.F;
  double ybar = 0.0, sy = 0.0;
  if (e.lhs > 0) DependentMoments(e.lhs, ybar, sy);
  const double sst = (N - 1.0) * sy * sy;
  const double r2 = sst > 0.0 ? 1.0 - sse / sst : 0.0;
  const double s2 = sse / std::max(1.0, N - n * d);
  const double s = std::sqrt(s2);
  const double logl = s > 0.0 ? -N * (std::log(s) + kHalfLogTwoPiPlusHalf) : 0.0;
  ClearFirstResultScalars();
  SetResultScalar(kScalarSsqrd, s2);
  SetResultScalar(kScalarRsqrd, r2);
  SetResultScalar(kScalarS, s);
  SetResultScalar(kScalarSumsqdev, sse);
  SetResultScalar(kScalarRho, 0.0);
  SetResultScalar(kScalarDegfrdm, N - n);
  SetResultScalar(kScalarSy, sy);
  SetResultScalar(kScalarYbar, ybar);
  SetResultScalar(kScalarKreg, n);
  SetResultScalar(kScalarNreg, N);
  SetResultScalar(kScalarLogl, logl);

  // The covariance: s^2 H^-1, White's H^-1 M H^-1 under ;Het, H^-1 under GMM weighting.
  const bool white = e.settings.white != 0 && nobs > 1;
  const bool gmm = e.gmm_lags >= 0 && e.L > 0;
  if (nobs > 1) {
    if (white) {
      WhiteCovariance(e, res.white);
    } else if (!gmm) {
      double scale = s2;
      if (e.L > 0 && e.lhs == 0) scale = res.sum_f2 / std::max(1.0, N - std::max(n, e.L) * d);
      for (int i = 1; i <= n * n; ++i) e.V[Z(i)] *= scale;
    }
  }

  // The box above the table.
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine(e.title);
  EngineName lhs(setup.lhs_name);
  if (!gmm) {
    LeastSquaresBoxWordsRecord box;
    box.dfc_switch = dfc ? 1 : 0;
    box.white_switch = white ? 1 : 0;
    PrintLeastSquaresResultsBox(n, lhs, ybar, sy, r2, s, N, 5, box);
  } else {
    // The instrumental-variables GMM box in place of the least-squares box.
    PutGmmBox({.lags = e.gmm_lags,
               .criterion = e.F,
               .moments = e.L,
               .parameters = e.n,
               .observations = nobs},
              res);
  }
  if (e.maxit == 0) PutStartLmStatistic(e);
  return true;
}

// ---------------------------------------------------------------- MINIMIZE, MAXIMIZE

bool ReportOptimization(Estimation& e, const UserFunctionSetupRecord& s, int method) {
  const int n = e.n;
  const int nodata = CompiledUserFunctions.NoDataSwitch;
  // The function at the estimates (and the observation count).
  if (!e.Evaluate(false)) {
    SetOptExit(4.0);
    return false;
  }
  const int nobs = e.results.observations;
  const bool optimized = e.status == 0;
  bool inverted = false;
  if (optimized && method == kMethodNewton && s.fix_mode == 0 && e.maxit > 0) {
    inverted = true;  // the optimiser's inverse Hessian, full n x n
  } else if (optimized && method == kMethodBhhh && e.lhs == 0 && s.fix_mode == 0 && e.maxit > 0) {
    inverted = true;
  } else if (optimized && nobs > 1 && nodata == 0) {
    const RestoreOnExit m(OptimizerSettings.method,
                          method == kMethodNewton && e.maxit == 0 ? kMethodNewton : kMethodDfp);
    if (!e.Evaluate(true)) {
      SetOptExit(4.0);
      return false;
    }
    if (!InvertCovariance(e)) return false;
    inverted = true;
  } else {
    std::fill(e.V.begin(), e.V.end(), 1.0);
  }
  // The gradient at the estimates for the LM statistic.
  {
    Vec keepV = e.V;
    const double F = e.F;
    e.Evaluate(false);
    e.F = F;
    e.V = keepV;
  }
  if (inverted) StoreLmStatistic(e.g.data(), e.V.data(), n);
  if (s.fix_mode == 2) {
    Vec gradient(Z(n), 0.0);
    for (int i = 1; i <= n; ++i) gradient[Z(i - 1)] = e.g[Z(i)];
    int err = 0;
    StoreNamedMatrix(gradient, EngineName("GRADIENT"), n, 1, err);
  }
  const double sign = e.settings.sign;
  const double logl = e.F * sign;
  ClearFirstResultScalars();
  SetResultScalar(kScalarLogl, logl);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("User Defined Optimization");
  PrintModelResultsHeader(e.K, 0, 0.0, logl, EngineName(s.lhs_name));
  const int periods = e.settings.panel_periods;
  if (periods != 0) {
    // The panel rows go above the box's closing rule.
    OutputPageBufferRecord& p = OutputPageBuffer;
    const std::string rule = p.count > 0 ? p.line[At(p.count)] : std::string();
    if (p.count > 0) --p.count;
    PutPageLine("| User function defined for panel data        |");
    if (periods < 0) {
      EngineName size_name;
      GetVariableName(-periods, size_name);
      PutPageLine(recio::FormatLine("('| ',I5,' individuals. Group size in ',A8)",
                                    {nobs, std::string(size_name.padded())}));
    } else {
      PutPageLine(
          recio::FormatLine("('| ',I5,' individuals. Group size is ',I6)", {nobs, periods}));
    }
    if (!rule.empty()) PutPageLine(rule);
  }
  e.no_covariance = (nobs <= 1 || nodata != 0 || s.no_standard_errors == 1) ? 1 : 0;
  return true;
}

}  // namespace

void EstimateUserFunctionModel(const UserFunctionSetupRecord& s, bool nlsq) {
  OptimizerSettingsRecord& o = OptimizerSettings;
  Estimation e;
  e.nlsq = nlsq;
  e.K = CompiledUserFunctions.ParameterCount;
  int position = 0;
  std::string value;
  if (FindUserFunctionSubcommand("LAG", position, value))
    e.gmm_lags = ReadGmmLagOrder(value);
  else if (nlsq && FindUserFunctionSubcommand("INS", position, value) &&
           FindUserFunctionSubcommand("PDS", position, value))
    e.gmm_lags = ReadGmmLagOrder(value);
  PrepareCriterion(e, s);
  e.maxit = o.iteration_limit;
  const RestoreOnExit method_word(o.method, o.method);
  if (nlsq && e.L > 0) o.method = kMethodBfgs;
  e.method = o.method;
  const int method = e.method;
  const bool evaluate_only = s.fix_mode == 1 || s.fix_mode == 2 || e.maxit == 0 || e.n == 0;
  bool done = evaluate_only;
  if (nlsq) {
    e.title = e.L > 0 ? "Instrumental Variables (NLIV)" : "Nonlinear Function Optimization";
    const bool linearized =
        e.L == 0 && s.fix_mode != 3 && e.lhs > 0 && e.gmm_lags < 0 && e.maxit > 0 && !done;
    if (linearized) {
      e.title = "Nonlinear Least Squares Regression";
      done = RunLinearizedRegression(e);
    }
  }
  if (!done) RunOptimizer(e);
  if (!done && !nlsq && SearchDiverged(e)) {
    // MINIMIZE or MAXIMIZE of a function without a finite optimum: no table of the last point
    // as if it were an estimate, and nothing stored.
    int err = 0;
    ReportErrorText(kSearchDiverged, "Function is unbounded or the search diverged.", err);
    return;
  }
  if (evaluate_only) SetOptExit(0.0);
  bool ok = nlsq ? ReportLeastSquares(e, s) : ReportOptimization(e, s, method);
  if (!ok) return;
  const double criterion = e.F;
  UserFunctionEstimatesRecord estimates;
  ExpandFreeEstimates(e.settings, e.K, e.n, e.b, e.V, estimates);
  estimates.no_covariance = nlsq ? 0 : e.no_covariance;
  ReportUserFunctionResults(estimates, e.K, criterion);
}

}  // namespace tbk
