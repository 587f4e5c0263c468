// Parametric SURVIVAL, fit stage: the least squares start, the start values, the free
// parameters and the fit.
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/parametric_survival_internal.h"
#include "fsrc/duration/step_hazard.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_selection.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace parametric_survival_internal {

namespace {

// Weighted least squares of y on x: coefficients (1-based), the residual standard error,
// R-squared and the covariance s^2 (X'WX)^-1 (full, 1-based).
bool LeastSquaresStart(const SurvivalModelSetup& m, std::vector<double>& coef, double& s,
                       double& r2, std::vector<double>& cov) {
  const int K = m.K;
  std::vector<double> A(static_cast<std::size_t>(PackedIndex(K, K)) + 1, 0.0),
      c(static_cast<std::size_t>(K) + 1, 0.0), work(c.size(), 0.0);
  for (int i = 0; i < m.N; ++i) {
    const double* x = m.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double w = m.w[static_cast<std::size_t>(i)];
    for (int r = 1; r <= K; ++r) {
      c[static_cast<std::size_t>(r)] += w * x[r - 1] * m.y[static_cast<std::size_t>(i)];
      for (int q = 1; q <= r; ++q)
        A[static_cast<std::size_t>(PackedIndex(r, q))] += w * x[r - 1] * x[q - 1];
    }
  }
  int err = 0;
  if (m.N <= K) {
    ReportError(130, err);
    return false;
  }
  double logdet = 0.0;
  int status = 0;
  A.resize(static_cast<std::size_t>(K) * K + 1, 0.0);
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, status);
  if (status != 0) {
    ReportError(131, err);
    return false;
  }
  coef.assign(static_cast<std::size_t>(K) + 1, 0.0);
  const Mat1<const double> inverse(A, K, K);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q)
      coef[static_cast<std::size_t>(r)] += inverse(r, q) * c[static_cast<std::size_t>(q)];
  double ee = 0.0, sw = 0.0, sy = 0.0, syy = 0.0;
  for (int i = 0; i < m.N; ++i) {
    const double* x = m.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double e = m.y[static_cast<std::size_t>(i)];
    for (int k = 1; k <= K; ++k) e -= coef[static_cast<std::size_t>(k)] * x[k - 1];
    const double w = m.w[static_cast<std::size_t>(i)], y = m.y[static_cast<std::size_t>(i)];
    ee += w * e * e;
    sw += w;
    sy += w * y;
    syy += w * y * y;
  }
  const double s2 = ee / (m.N - K);
  s = std::sqrt(s2);
  const double tss = sw > 0.0 ? syy - sy * sy / sw : 0.0;
  r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  cov.assign(A.size(), 0.0);
  for (std::size_t e = 1; e < A.size(); ++e) cov[e] = s2 * A[e];
  return true;
}

// The step-hazard form's notes: the records and individuals found, the form and the records'
// source.
void PrintStepHazardNotes(const SurvivalRun& run) {
  WriteOutputLine(recio::FormatLine("('Found',I7,' records, and',I6,' individuals')",
                                    {run.step_start.records, run.step_start.individuals}));
  WriteOutputLine("Hazard modeled as a step function");
  WriteOutputLine(
      recio::FormatLine("(A29,A8)", {"Number of records given by   ", run.records_label}));
}

}  // namespace

// The least-squares regression that gives the start values, its box and the notes on the
// model (with ;OLS the regression's coefficient table). false after a report.
bool PrintStartRegression(SurvivalRun& run) {
  const int K = run.K;
  if (!run.step) run.ols.assign(static_cast<std::size_t>(K) + 1, 0.0);
  if (!run.gompertz && !run.step &&
      !LeastSquaresStart(StartSample(run.m), run.ols, run.s0, run.r2, run.ols_cov)) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  if (run.gompertz) {
    if (run.step) PrintStepHazardNotes(run);
    return true;
  }
  EngineName lhs;
  GetVariableName(run.y_var, lhs);
  WriteOutputFormat("(A38,A11)",
                    {"Log-linear survival regression model:", kTypeNames[run.type - 1]});
  ClearPageBuffer();
  LeastSquaresBoxWordsRecord box;
  box.no_constant = std::find(run.list.begin() + 1, run.list.end(), 1) != run.list.end() ? 0 : 1;
  PrintLeastSquaresResultsBox(
      K, lhs, run.ybar, run.sdy, run.r2, run.s0,
      run.step ? run.step_start.individuals : (run.wv > 1 ? run.sw : run.m.N),
      kOrdinaryLeastSquares, box);
  if (SubcommandGiven("OLS") && !run.step) {
    EstimationResult table;
    table.b = run.ols;
    table.V = run.ols_cov;
    table.codes = run.list;
    table.aux = run.xbar;
    table.door = TableDoor::kPlain;
    PublishTable(table);
  } else {
    WriteResultsHeader(0);
    FlushPageBuffer();
  }
  WriteOutputLine("Least squares is used to obtain starting values for MLE.");
  if (run.d_var > 1)
    WriteOutputLine(recio::FormatLine(
        "(A29,A8)", {"Censoring status variable is ", PaddedVariableName(run.d_var)}));
  if (run.het) WriteOutputLine("Weibull Model with Gamma Heterogeneity");
  if (run.truncated)
    WriteOutputLine(recio::FormatLine("(2(A5,' truncation at ',A8,4X))",
                                      {"Lower", run.lo_label, "Upper", run.up_label}));
  if (run.step) PrintStepHazardNotes(run);
  return true;
}

// The start values: minus the least-squares coefficients of y, sigma their residual error;
// the Gompertz model's from ;Start= or the last fit, with the notes of its box.
void SetSurvivalStartValues(SurvivalRun& run) {
  const int K = run.K, A = run.A, n = run.n;
  run.square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  const std::size_t square = run.square;
  std::vector<double>& b = run.b;
  b.assign(square + 1, 0.0);
  run.g.resize(b.size() + 3);
  run.H.assign(square + 1, 0.0);
  for (int k = 1; k <= K; ++k)
    b[static_cast<std::size_t>(k)] = -run.ols[static_cast<std::size_t>(k)];
  if (run.R > 0)
    b[static_cast<std::size_t>(K) + 1] = std::log(run.failure_share / (1.0 - run.failure_share));
  if (run.het) b[static_cast<std::size_t>(A) + 1] = 0.01;
  // ;Normal and ;Select: s = 0.02, then the held probit's coefficients and rho = 0.
  if (run.normal_form != 0) {
    b[static_cast<std::size_t>(K) + 1] = 0.02;
    for (int j = 1; j <= run.msel; ++j)
      b[static_cast<std::size_t>(K + 1 + j)] =
          HeldSelectionEquation.coefficient[static_cast<std::size_t>(j) - 1];
  }
  if (run.fm != 0) {
    b[static_cast<std::size_t>(A + run.h) + 1] = run.m1;
    b[static_cast<std::size_t>(A + run.h) + 2] = run.m2;
  }
  if (run.type != 4)
    b[static_cast<std::size_t>(A + run.h + run.fm) + 1] = run.s0 > 0.0 ? run.s0 : 1.0;
  if (run.g6 != 0) b[static_cast<std::size_t>(A) + 2] = 1.0;
  if (!run.gompertz) return;
  // The notes of the Gompertz model in a box: its start values from ;Start= or, with
  // ;Start=*, from the two-parameter fit (the constant term at ln LMDA, sigma at S, the
  // other coefficients at 0).
  std::vector<std::string> notes;
  if (run.start_from_fit) {
    const double lmda = ResultScalar(kScalarLmda), sfit = ResultScalar(kScalarS);
    std::fill(b.begin(), b.end(), 0.0);
    b[1] = std::log(lmda);
    b[static_cast<std::size_t>(A) + 1] = sfit;
    ModelCommandSwitches.start_position() = 0;
    notes = {"Gompertz model with covariates", "Starting values from Gompertz model",
             recio::FormatLine("('Constant term=',F10.5,', sigma=',F10.5)", {b[1], sfit})};
  } else {
    notes = {"Starting values provided by user"};
  }
  if (run.d_var > 1)
    notes.push_back(recio::FormatLine(
        "(A29,A8)", {"Censoring status variable is ", PaddedVariableName(run.d_var)}));
  ClearPageBuffer();
  DrawBoxFrame(0, 74);
  for (std::string& note : notes) AddBoxedTableRow(note);
  CloseBoxedTable();
  FlushPageBuffer();
  WriteResultsHeader(0);
}

// ;Start=, ;Rst= and ;Cml:: the start values and the free parameters; the optimiser's method.
// false when the restrictions leave nothing to fit.
bool FreeSurvivalParameters(SurvivalRun& run) {
  const int n = run.n;
  std::vector<double>& b = run.b;
  run.nfree = n;
  // F(M1,v) and F(v,M2): the given shape held at its value.
  if (run.f_held != 0) {
    run.restrictions.driver_fixed.push_back(run.A + run.h + run.f_held);
    run.restrictions.driver_values.push_back(run.f_held == 1 ? run.m1 : run.m2);
  }
  run.m.restrictions = &run.restrictions;
  {
    std::vector<double> bfree(b.size(), 0.0);
    int status = 0;
    ParseRestrictionList(run.restrictions, b.data(), n, bfree.data(), run.nfree, status);
    if (status != 0 || run.nfree < 1) return false;
    for (int i = 1; i <= run.nfree; ++i)
      b[static_cast<std::size_t>(i)] = bfree[static_cast<std::size_t>(i)];
  }
  // ;Model= leaves BFGS (the pre-scan's choice for parametric SURVIVAL); ;Alg=Newton given
  // anywhere on the command takes precedence.
  {
    std::string_view alg;
    if (FindSubcommandValue("ALG", alg) && !alg.empty() && (alg[0] == 'N' || alg[0] == 'n'))
      OptimizerSettings.method = kMethodNewton;
  }
  if ((run.gen_gamma || run.R > 0 || run.gompertz || run.step) && !SubcommandGiven("ALG"))
    OptimizerSettings.method = kMethodDfp;
  // The generalized F model's shapes have numerical scores only: BFGS in place of Newton.
  if (run.genf && OptimizerSettings.method == kMethodNewton) OptimizerSettings.method = kMethodBfgs;
  const bool newton = OptimizerSettings.method == kMethodNewton;
  run.m.exact_hessian = newton;
  return true;
}

// The fit and its covariance: the inverse of the exact Hessian after Newton's method, of the
// sum of the score outer products otherwise; each observation's log likelihood and score are
// kept. false after a report.
bool FitSurvivalModel(SurvivalRun& run) {
  int err = 0;
  const int n = run.n, nfree = run.nfree;
  const std::size_t square = run.square;
  SurvivalModelSetup& m = run.m;
  std::vector<double>& b = run.b;
  std::vector<double>& g = run.g;
  std::vector<double>& H = run.H;
  double& F = run.F;
  F = 0.0;
  int status = 0;
  const int code =
      run.normal_form != 0 ? kSurvivalSelectionCriterionCode : kParametricSurvivalCriterionCode;
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, nfree), .code = code, .data = m});
  outcome.CopyEstimatesTo(b);
  F = outcome.criterion;
  status = outcome.status;
  if (status != 0) return false;

  SetExitCode(ExitCode::kCriterionNotComputable);
  m.keep_terms = true;
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out, m);
    F = out.F;
    err = out.err;
  }
  m.keep_terms = false;
  if (err != 0) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  std::vector<double> work(square + 1, 0.0);
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 0, 0, failed);
  if (failed != 0) {
    if (run.R > 0 && m.smallest_p >= 0.999)
      ReportErrorText(564, "Splitting model producing P=1 for all obs.", err);
    else
      ReportError(143, err);
    return false;
  }
  SetExitCode(ExitCode::kFinished);
  {
    std::vector<double> Vfree(H);
    UnpackSymmetricMatrix(Vfree.data(), nfree);
    StoreLmStatistic(g.data(), Vfree.data(), nfree);
  }
  // Back to all n parameters: a fixed parameter has no variance.
  run.full = H;
  ExpandRestrictedParameters(run.restrictions, b.data(), work.data(), n, 1);
  ExpandRestrictedParameters(run.restrictions, run.full.data(), work.data(), n, 2);
  UnpackSymmetricMatrix(run.full.data(), n);
  run.logL = -F;
  return true;
}

// The reported parameters (b~ = -b, sigma; sigma = 1 appended for the exponential) and their
// covariance: the rows and columns of b change sign with b.
void ReportedSurvivalParameters(SurvivalRun& run) {
  const int K = run.K, A = run.A, n = run.n;
  const std::vector<double>& b = run.b;
  run.nr = run.A + run.h + run.fm + 1 + (run.gen_gamma ? 1 : 0);
  const int nr = run.nr;
  std::vector<double>& est = run.est;
  est.assign(static_cast<std::size_t>(nr) + 2, 0.0);
  run.Vr.assign(static_cast<std::size_t>(nr) * nr + 1, 0.0);
  for (int k = 1; k <= K; ++k) est[static_cast<std::size_t>(k)] = -b[static_cast<std::size_t>(k)];
  run.sigma = run.type == 4 ? 1.0 : b[static_cast<std::size_t>(A + run.h + run.fm) + 1];
  if (run.fm != 0) {
    run.m1 = b[static_cast<std::size_t>(A + run.h) + 1];
    run.m2 = b[static_cast<std::size_t>(A + run.h) + 2];
    est[static_cast<std::size_t>(A + run.h) + 1] = run.m1;
    est[static_cast<std::size_t>(A + run.h) + 2] = run.m2;
  }
  run.theta = run.het ? b[static_cast<std::size_t>(A) + 1] : 0.0;
  for (int j = 1; j <= run.R + run.V + run.extra; ++j)
    est[static_cast<std::size_t>(K + j)] = b[static_cast<std::size_t>(K + j)];
  if (run.het) est[static_cast<std::size_t>(A) + 1] = run.theta;
  run.sigma_at = run.gen_gamma ? A + 1 : nr;
  est[static_cast<std::size_t>(run.sigma_at)] = run.sigma;
  if (run.gen_gamma) {
    run.theta = run.theta_estimated ? b[static_cast<std::size_t>(A) + 2] : run.fixed_theta;
    est[static_cast<std::size_t>(nr)] = run.theta;
  }
  const Mat1<const double> full(run.full, n, n);
  const Mat1<double> vr(run.Vr, nr, nr);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double si = i <= K ? -1.0 : 1.0, sj = j <= K ? -1.0 : 1.0;
      vr(i, j) = si * sj * full(i, j);
    }
}

}  // namespace parametric_survival_internal

}  // namespace tbk
