// FRONTIER, fit stage: least squares and its moments, the corrected least squares, the start
// values, the fit and the reported parameterisation.
#include "fsrc/limited/frontier_driver.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_draws.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_moments.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/frontier_pairwise.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/frontier_polish.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/limited/frontier_selection.h"
#include "fsrc/limited/frontier_skewness.h"
#include "fsrc/limited/frontier_start.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

#include "fsrc/limited/frontier_driver_internal.h"

namespace tbk {

namespace frontier_driver_internal {

// Least squares, its box and the moments of its residuals.
bool FitLeastSquaresMoments(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  LeastSquaresStartData ls;
  ls.N = d.N;
  ls.width = d.K;
  ls.first = 0;
  ls.K = d.K;
  ls.x = d.x.data();
  ls.w = d.w.data();
  ls.y = d.y;
  ls.use.assign(Z(d.N), 1);
  ls.heading = recio::FormatLine("(A34,1X,A10,1X,'Regression')",
                                 {"Limited Dependent Variable Model -", "FRONTIER  "});
  std::vector<int> reg(Z(d.K) + 1, 0);
  for (int k = 1; k <= d.K; ++k) reg[Z(k)] = c.reg[Z(k - 1)];
  c.ols.assign(Z(d.K) + 1, 0.0);
  if (!FitLeastSquaresStart(ls, reg, c.lhs, c.means, SubcommandGiven("OLS"), c.ols.data())) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  double s2 = 0.0, s3 = 0.0;
  c.emin = 0.0;
  c.emax = 0.0;
  for (int i = 0; i < d.N; ++i) {
    double e = d.y[Z(i)];
    for (int k = 0; k < d.K; ++k) e -= c.ols[Z(k) + 1] * d.x[Z(i) * Z(d.K) + Z(k)];
    const double w = d.w[Z(i)];
    s2 += w * e * e;
    s3 += w * e * e * e;
    c.emin = std::min(c.emin, e);
    c.emax = std::max(c.emax, e);
  }
  c.s2ml = s2 / d.N;
  c.m3 = s3 / d.N;
  c.m3_ols = c.m3;
  c.lnL_ls = -0.5 * d.N * (1.0 + kLn2Pi + std::log(c.s2ml));
  // A perfect fit leaves only rounding in the residuals: no start value for sigma.
  if (!(std::sqrt(c.s2ml) > 1e-10 * std::max(1.0, c.sdy))) {
    int err = 0;
    ReportError(141, err);
    return false;
  }
  return true;
}

namespace {

// The skewness lines of the corrected least squares and the LM line.
double Skewness(const FrontierCommand& c) {
  return c.m3 / std::pow(c.s2ml, 1.5);
}

}  // namespace

// COLS: the deterministic frontier through the extreme residual.
void CorrectedLeastSquares(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const bool cost = c.S < 0.0;
  const double k = Skewness(c);  // before any ;315Fix
  const double chi = d.N * k * k / 6.0;
  WriteOutputLine(cost ? "Corrected OLS Deterministic Frontier Cost Function"
                       : "Corrected OLS Deterministic Frontier Production Fn");
  WriteOutputLine(std::string(50, '-'));
  WriteOutputLine("Skewness test for inefficiency based  on residuals");
  WriteOutputLine(ReportLine("('Normalized skewness = m3/s^3      =    ',F11.5)", {k}));
  WriteOutputLine(ReportLine(
      "('Chi squared test (1 degree of freedom) ',F11.5,'  Critical value=  3.84000')", {chi}));
  const double z = k != 0.0 ? std::sqrt(chi) * k / std::fabs(k) : 0.0;
  WriteOutputLine(ReportLine(
      "('Standard normal test statistic         ',F11.5,'  Test value = +/- 1.96000')", {z}));
  int err = 0;
  double wrong = 0.0;
  if (c.S * c.m3 > 0.0) {
    WriteOutputLine("Warning:Skewness has the wrong sign for estimating");
    WriteOutputLine("        a stochastic frontier model by MLE.    The");
    WriteOutputLine("        data are not consistent with the SF model.");
    wrong = 1.0;
  }
  SetScalarByName(EngineName("WRNGSKEW"), wrong, err);
  WriteOutputLine(cost ? "Estimated Efficiency Values Based on e(i)+Min e(i)"
                       : "Estimated Efficiency Values Based on Max e(i)-e(i)");
  WriteOutputLine("--------+-----------------------------------------");
  WriteOutputLine("        |     Mean     Std.Dev.   Minimum  Maximum");
  const double s = std::sqrt(c.s2ml);
  WriteOutputLine(ReportLine(
      "(A9,F9.3,F12.3,F11.3,F9.3)",
      {cost ? "CostInef|" : "TechInef|", cost ? -c.emin : c.emax, s, 0.0, c.emax - c.emin}));
  double se = 0.0, see = 0.0, lo = 1e300, hi = -1e300;
  for (int i = 0; i < d.N; ++i) {
    double e = d.y[Z(i)];
    for (int j = 0; j < d.K; ++j) e -= c.ols[Z(j) + 1] * d.x[Z(i) * Z(d.K) + Z(j)];
    const double eff = std::exp(-(cost ? e - c.emin : c.emax - e));
    se += eff;
    see += eff * eff;
    lo = std::min(lo, eff);
    hi = std::max(hi, eff);
  }
  const double mean = se / d.N;
  const double sd = std::sqrt(std::max(0.0, see / d.N - mean * mean));
  WriteOutputLine(ReportLine("(A9,F9.3,F12.3,F11.3,F9.3)",
                             {cost ? "Cost Eff|" : "Tech Eff|", mean, sd, lo, hi}));
}

// The position of ONE among the regressors (0-based), -1 when absent.
int ConstantIndex(const FrontierCommand& c) {
  const auto it = std::find(c.reg.begin(), c.reg.end(), 1);
  return it == c.reg.end() ? -1 : static_cast<int>(it - c.reg.begin());
}

// The wrong-skewness test and the ;315Fix= strategy. False when the command ends.
bool CheckSkewness(FrontierCommand& c) {
  return CheckFrontierSkewness(c.S, c.m3, c.wrong_skew);
}

// The method-of-moments start values in the criterion's layout.
void FrontierStartValues(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const int K = d.K, R = d.R, U = d.U, V = d.V;
  c.n = d.Parameters();
  c.b.assign(Z(c.n) + 1, 0.0);
  for (int k = 1; k <= K; ++k) c.b[Z(k)] = c.ols[Z(k)];
  const int one = ConstantIndex(c);
  if (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma) {
    const ExponentialStartValues start = ExponentialStart(c.s2ml, c.m3);
    const double theta = start.theta, sv2 = start.sv2;
    if (one >= 0) c.b[Z(one) + 1] += c.S / theta;
    c.b[Z(K) + 1] = theta;
    if (d.form == FrontierForm::kGamma) {
      // P = 1: the exponential frontier; the draws are taken once for the command.
      c.b[Z(K) + 2] = 1.0;
      c.b[Z(K) + 3] = std::sqrt(sv2);
      SimulatedTermDrawsRecord& draws = c.d.draws;
      const int points = ModelCommandSwitches.Word(kQuadraturePoints);
      draws.replications = points > 0 ? points : 100;
      draws.draw_type = SimulationDrawSettings.drawType != 0 ? 1 : 0;
      draws.seed_base = RandomGeneratorState.seed;
      draws.sign = c.S;
      c.d.generator = RandomGeneratorState;
      PrepareFrontierDraws(draws, d.N, kFrontierDrawCapacity, c.d.generator);
      return;
    }
    c.b[Z(K) + 2] = std::sqrt(sv2);
    return;
  }
  const FrontierStartVariances start = HalfNormalStartVariances(c.s2ml, c.m3, c.S, c.wrong_skew);
  const double su2 = start.su2, sv2 = start.sv2;
  if (one >= 0) c.b[Z(one) + 1] += c.S * std::sqrt(su2) * 0.7978846;
  const double lambda = std::sqrt(su2 / sv2), sigma = std::sqrt(sv2 + su2);
  switch (d.form) {
    case FrontierForm::kHalfNormal:
      c.b[Z(K) + 1] = lambda;
      c.b[Z(K) + 2] = sigma;
      break;
    case FrontierForm::kTruncated:
      c.b[Z(K + R) + 1] = lambda;
      c.b[Z(K + R) + 2] = 1.0 / sigma;
      break;
    case FrontierForm::kHetHalfNormal:
      c.b[Z(K) + 1] = std::log(sv2);
      c.b[Z(K + V) + 1] = std::log(su2);
      break;
    case FrontierForm::kHetTruncated:
      c.b[Z(K + R) + 1] = 0.5 * std::log(su2);
      c.b[Z(K + R) + 2] = 0.5 * std::log(sv2);
      break;
    case FrontierForm::kBc95:
      c.b[Z(K + R) + 1] = su2 / (sv2 + su2);
      c.b[Z(K + R) + 2] = sv2 + su2;
      break;
    case FrontierForm::kScaling:
      c.b[Z(K) + 1] = 0.0001;
      c.b[Z(K + R) + 2] = 0.5 * std::log(su2);
      c.b[Z(c.n)] = 0.5 * std::log(sv2);
      break;
    case FrontierForm::kExponential:
    case FrontierForm::kGamma:
    case FrontierForm::kRayleigh:  // its first pass is a half normal
      break;
  }
  (void)U;
}

namespace {

// The start values as reported, with ;Start= over them, and the restrictions of ;Rst= and
// ;Cml:. Unrestricted, b takes the start values in the criterion's parameters. False after a
// reported error.
bool SetUpFrontierParameters(FrontierCommand& c) {
  FrontierSample& d = c.d;
  const int n = c.n;
  Vec p(Z(n) + 2, 0.0);
  FrontierToReported(d, c.b.data(), p.data());
  c.search.code = FrontierCode(d);
  c.search.data = d;
  c.search.n = n;
  if (!SetUpFreeParameters(c.search, p.data())) return false;
  c.restricted = c.search.restricted;
  if (c.restricted) {
    // The free start values.
    c.b.assign(p.begin(), p.begin() + n + 1);
    return true;
  }
  if (!FrontierFromReported(d, p.data(), c.b.data())) {
    int err = 0;
    ReportError(141, err);
    return false;
  }
  return true;
}

// The curvature the search takes: Newton's method the exact Hessian where the form has one,
// every other method the outer products of the scores (FrontierSample::outer_products). BHHH
// is their method; a quasi-Newton search asks for the curvature only when its steepest-descent
// first steps cannot improve the function (a regressor of large values makes the gradient far
// longer than any step the function allows) and then starts from its inverse. The outer
// products are positive definite and free of the parameters' scales, where the exact Hessian of
// the half normal or exponential form away from the maximum is often indefinite and the search
// would end.
bool SearchOnOuterProducts(int method) {
  return method != kMethodNewton;
}

// The restricted fit over the free parameters of the reported ones: c.est and c.Vest (a fixed
// parameter with no variance) directly, c.b the criterion's parameters at the estimates.
bool FitRestrictedFrontier(FrontierCommand& c) {
  FrontierSample& d = c.d;
  FreeParameterSearch& search = c.search;
  const int n = c.n, m = search.nfree;
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  Vec theta(room, 0.0);
  for (int i = 1; i <= m; ++i) theta[Z(i)] = c.b[Z(i)];
  int status = 0;
  d.reported_form = true;
  // The finishing steps settle how the search ended.
  SettledSearchScope settled;
  {
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
    const RestoreOnExit outer(d.outer_products, SearchOnOuterProducts(OptimizerSettings.method));
    const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(theta, m),
                                                            .code = kFreeParameterCriterionCode,
                                                            .data = CriterionData(search)});
    outcome.CopyEstimatesTo(theta);
    status = outcome.status;
  }
  if (status != 0) {
    d.reported_form = false;
    return false;
  }
  PolishFreeParameters(search, theta, m, n, !d.ExactHessian(), settled);
  c.est.assign(theta.begin(), theta.begin() + n + 1);
  // The covariance: the curvature in the reported parameters inverted over the free ones.
  Vec H(room, 0.0), gp(room, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(gp.data(), n), .H = Vec1<double>(H.data(), room - 1)};
    EvaluateModelCriterion(FrontierCode(d), {.curvature = true},
                           Vec1<const double>(c.est.data(), n), out, d);
    d.reported_form = false;
    if (out.err != 0) return false;
  }
  SetExitCode(ExitCode::kSingularMatrix);
  int singular = 0;
  InvertOverFreeParameters(search, H.data(), 1, 143, singular);
  if (singular != 0) return false;
  c.Vest.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  c.b.assign(Z(n) + 1, 0.0);
  if (!FrontierFromReported(d, c.est.data(), c.b.data())) {
    int err = 0;
    ReportError(141, err);
    return false;
  }
  return true;
}

}  // namespace

// The fit and the covariance of the criterion's parameters (the inverse of the exact Hessian,
// or of the outer products of the scores); restricted, of the reported ones. False after a
// reported failure.
bool FitFrontier(FrontierCommand& c) {
  FrontierSample& d = c.d;
  const int n = c.n;
  if (!SetUpFrontierParameters(c)) return false;
  if (!c.restricted) {
    // The start values must be admissible: a scale that is not positive ends the command.
    Vec g(Z(n) + 1, 0.0), H(Z(n) + 1, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    EvaluateStochasticFrontierCriterion({}, Vec1<const double>(c.b.data(), n), out, d);
    if (out.err == 141) {
      int err = 0;
      ReportError(141, err);
      return false;
    }
  }
  double F = 0.0;
  if (c.restricted) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    if (!FitRestrictedFrontier(c)) return false;
  } else {
    // The simulated gamma likelihood can rise without bound away from its maximum (P below 1
    // with few draws), where a steepest-descent line search that doubles its step would follow
    // it: bounded steps on the outer products first bring the search near the maximum.
    if (d.form == FrontierForm::kGamma) TakeFrontierFirstSteps(d, c.b, n);
    int status = 0;
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
    // The finishing steps settle how the search ended.
    SettledSearchScope settled;
    {
      const RestoreOnExit outer(d.outer_products, SearchOnOuterProducts(OptimizerSettings.method));
      const OptimizerOutcome outcome = RunIterativeOptimizer(
          {.start = OptimizerStart(c.b, n), .code = FrontierCode(d), .data = d});
      outcome.CopyEstimatesTo(c.b);
      F = outcome.criterion;
      status = outcome.status;
    }
    if (status != 0) return false;
    settled.Settle(PolishEstimates(
        c.b, n,
        DirectEvaluation(
            n, [&d](const CriterionRequest& r, Vec1<const double> at,
                    CriterionOutput& out) { EvaluateStochasticFrontierCriterion(r, at, out, d); }),
        !d.ExactHessian()));
  }
  // At the estimates in the criterion's parameters: F, LOGL_OBS and the scores, the LM
  // statistic and, unrestricted, the covariance.
  d.keep_terms = FindVariable(EngineName("LOGL_OBS")) > 1;
  d.keep_scores =
      ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0;
  // Restricted, the covariance is already taken; the full curvature serves the LM statistic of
  // the restrictions when it can be inverted.
  Vec g, H;
  int singular = 0;
  if (!InvertCurvatureAt(FrontierCode(d), d, c.b, n, F, g, H, c.restricted ? 0 : 143, singular))
    return false;
  if (singular != 0 && !c.restricted) return false;
  SetExitCode(ExitCode::kFinished);
  if (singular == 0) StoreLmStatistic(g.data(), H.data(), n);
  if (!c.restricted)
    c.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  c.logL = -F;
  return true;
}

// The Rayleigh model's second pass starts from the half-normal fit: sigma(v) and sigma(u) from
// lambda and sigma, or the het lists' coefficients halved (ln sigma rather than ln sigma^2),
// their constants becoming ln sigma(v) and ln sigma(u) and the lists losing ONE.
void SwitchToRayleigh(FrontierCommand& c) {
  FrontierSample& d = c.d;
  const int K = d.K;
  Vec b(Z(K) + 1, 0.0);
  std::copy(c.b.begin() + 1, c.b.begin() + K + 1, b.begin() + 1);
  if (d.form == FrontierForm::kHalfNormal) {
    const double lambda = c.b[Z(K) + 1], sigma = c.b[Z(K) + 2];
    const double sv = sigma / std::sqrt(lambda * lambda + 1.0);
    b.push_back(std::log(sv));
    b.push_back(std::log(lambda * sv));
  } else {
    const int V = d.V, U = d.U;
    auto strip = [&](std::vector<double>& h, int m) {
      std::vector<double> out;
      for (int i = 0; i < d.N; ++i)
        for (int j = 1; j < m; ++j) out.push_back(h[Z(i) * Z(m) + Z(j)]);
      h = out;
    };
    strip(d.hv, V);
    strip(d.hu, U);
    b.push_back(0.5 * c.b[Z(K) + 1]);
    b.push_back(0.5 * c.b[Z(K + V) + 1]);
    for (int j = 2; j <= V; ++j) b.push_back(0.5 * c.b[Z(K + j)]);
    for (int j = 2; j <= U; ++j) b.push_back(0.5 * c.b[Z(K + V + j)]);
    d.V = V - 1;
    d.U = U - 1;
    RemoveOne(c.hfu);
    RemoveOne(c.hfv);
    c.het = false;
  }
  d.form = FrontierForm::kRayleigh;
  c.b = b;
  c.n = d.Parameters();
}

// The reported parameterisation and its covariance by the delta method: the truncated
// model's sigma = 1/theta and mean parameters times lambda sigma; the scaling model's two
// standard deviations.
void BackTransform(FrontierCommand& c) {
  if (c.restricted) return;  // the fit took both already
  const FrontierSample& d = c.d;
  const int n = c.n, K = d.K, R = d.R;
  c.est = c.b;
  Vec J(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> jac(J, n, n);
  for (int i = 1; i <= n; ++i) jac(i, i) = 1.0;
  if (d.form == FrontierForm::kTruncated) {
    const double lambda = c.b[Z(K + R) + 1], theta = c.b[Z(K + R) + 2];
    for (int j = K + 1; j <= K + R; ++j) {
      const double delta = c.b[Z(j)];
      c.est[Z(j)] = delta * lambda / theta;
      jac(j, j) = lambda / theta;
      jac(j, K + R + 1) = delta / theta;
      jac(j, K + R + 2) = -delta * lambda / (theta * theta);
    }
    c.est[Z(n)] = 1.0 / theta;
    jac(n, n) = -1.0 / (theta * theta);
  } else if (d.form == FrontierForm::kScaling) {
    for (int j : {K + R + 2, n}) {
      c.est[Z(j)] = std::exp(c.b[Z(j)]);
      jac(j, j) = c.est[Z(j)];
    }
  }
  c.Vest.assign(J.size(), 0.0);
  CarryCovarianceByJacobian(n, J.data(), c.V.data(), c.Vest.data());
}

}  // namespace frontier_driver_internal

}  // namespace tbk
