// The two-parameter Gompertz fit (see gompertz_fit.h).
#include "fsrc/duration/gompertz_fit.h"

#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

// Below this |x| the series of the moments m_k(x) below and of the derivative of ln(1 + x)/x
// replace their closed forms, which lose digits to cancellation near 0.
constexpr double kMomentSeriesReach = 1.0;
constexpr int kMomentSeriesTerms = 30;
constexpr double kLogRatioSeriesReach = 0.1;
constexpr int kLogRatioSeriesTerms = 20;

// m_k(x), the integral of u^k e^(x u) over u in 0..1, k = 0, 1, 2: expm1(x)/x,
// (x e^x - expm1(x))/x^2 and (e^x (x^2 - 2x + 2) - 2)/x^3; near 0 the series
// sum over j of x^j / (j! (j + k + 1)).
double Moment(int k, double x) {
  if (std::fabs(x) < kMomentSeriesReach) {
    double sum = 0.0, term = 1.0;  // x^j / j!
    for (int j = 0; j < kMomentSeriesTerms; ++j) {
      sum += term / (j + k + 1);
      term *= x / (j + 1);
    }
    return sum;
  }
  switch (k) {
    case 0:
      return std::expm1(x) / x;
    case 1:
      return (x * std::exp(x) - std::expm1(x)) / (x * x);
    default:
      return (std::exp(x) * (x * x - 2.0 * x + 2.0) - 2.0) / (x * x * x);
  }
}

// d/dx of ln(1 + x)/x: (x/(1 + x) - ln(1 + x))/x^2, -1/2 at 0.
double LogRatioSlope(double x) {
  if (std::fabs(x) >= kLogRatioSeriesReach) return (x / (1.0 + x) - std::log1p(x)) / (x * x);
  // sum over j >= 1 of (-1)^j j/(j + 1) x^(j - 1)
  double sum = 0.0, power = 1.0;
  for (int j = 1; j <= kLogRatioSeriesTerms; ++j) {
    sum += (j % 2 == 0 ? 1.0 : -1.0) * j / (j + 1.0) * power;
    power *= x;
  }
  return sum;
}

// Each observation's term d (gamma t + ln lambda) - lambda GompertzIntegral(gamma, t) into
// LOGL_OBS at its row.
void StoreGompertzTerms(const GompertzFitSample& s, double lambda, double gamma) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1 || s.row.size() != s.t.size()) return;
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    const double t = s.t[i], d = s.d[i];
    StoreDataCell(s.row[i], logl_obs - 1,
                  d * (gamma * t + std::log(lambda)) - lambda * GompertzIntegral(gamma, t));
  }
}

}  // namespace

double GompertzIntegral(double gamma, double t) {
  return t * Moment(0, gamma * t);
}

double GompertzIntegralSlope(double gamma, double t) {
  return t * t * Moment(1, gamma * t);
}

double GompertzSurvivalTime(double lambda, double gamma, double p) {
  const double q = -std::log(p) / lambda;  // the integral GompertzIntegral must reach
  const double x = gamma * q;
  if (x == 0.0) return q;
  if (x <= -1.0) return std::numeric_limits<double>::infinity();
  return std::log1p(x) / gamma;
}

void GompertzSurvivalTimeSlopes(double lambda, double gamma, double p, double& d_lambda,
                                double& d_gamma) {
  // t = (q/lambda) L(x) with q = -ln p, x = gamma q/lambda and L(x) = ln(1 + x)/x.
  const double q = -std::log(p) / lambda;
  const double x = gamma * q;
  d_lambda = -q / (lambda * (1.0 + x));
  d_gamma = q * q * LogRatioSlope(x);
}

double GompertzNeverFailingShare(double lambda, double gamma) {
  return gamma < 0.0 ? std::exp(lambda / gamma) : 0.0;
}

void EvaluateGompertzFitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, GompertzFitSample& s) {
  // The search form reads ln lambda in b(1).
  const double lambda = s.search ? std::exp(b[1]) : b[1], gamma = b[2];
  out.F = 0.0;
  out.g[1] = out.g[2] = 0.0;
  if (request.curvature)
    for (int i = 1; i <= 3; ++i) out.H[i] = 0.0;
  if (!(lambda > 0.0) || !std::isfinite(lambda) || !std::isfinite(gamma)) {
    out.err = 141;
    return;
  }
  const double log_lambda = std::log(lambda);
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    const double t = s.t[i], d = s.d[i];
    const double x = gamma * t;
    const double I = t * Moment(0, x), J = t * t * Moment(1, x);
    const double c = d * (x + log_lambda - s.log_time_unit) - lambda * I;
    // Scores of F (minus those of the log likelihood), in lambda or ln lambda, and gamma.
    const double g1 = s.search ? lambda * I - d : I - d / lambda;
    const double g2 = lambda * J - d * t;
    out.F -= c;
    out.g[1] += g1;
    out.g[2] += g2;
    if (!request.curvature) continue;
    if (s.search) {
      // F is convex in (ln lambda, gamma): its Hessian is the sum of lambda times the
      // integrals of (1, s, s^2) e^(gamma s) over 0..t.
      out.H[PackedIndex(1, 1)] += lambda * I;
      out.H[PackedIndex(2, 1)] += lambda * J;
      out.H[PackedIndex(2, 2)] += lambda * t * t * t * Moment(2, x);
    } else {
      out.H[PackedIndex(1, 1)] += g1 * g1;
      out.H[PackedIndex(2, 1)] += g2 * g1;
      out.H[PackedIndex(2, 2)] += g2 * g2;
    }
  }
  if (!std::isfinite(out.F)) out.err = 141;
}

bool GompertzStartValues(const std::vector<double>& midpoint, const std::vector<double>& hazard,
                         double& lambda, double& gamma) {
  double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (std::size_t j = 0; j < hazard.size(); ++j) {
    if (!(hazard[j] > 0.0)) continue;
    const double x = midpoint[j], y = std::log(hazard[j]);
    n += 1.0;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double det = n * sxx - sx * sx;
  if (n < 3.0 || !(std::fabs(det) > 0.0)) return false;
  gamma = (n * sxy - sx * sy) / det;
  lambda = std::exp((sy - gamma * sx) / n);
  return true;
}

bool FitGompertzHazard(GompertzFitSample& s, double lambda, double gamma, GompertzFit& fit) {
  constexpr int n = 2;
  const std::size_t room = (n + 2) * (n + 2) + 1;
  std::vector<double> b(room, 0.0), g(room + 3, 0.0), H(room, 0.0), work(room, 0.0);
  // The search runs Newton's method on (ln lambda, gamma), in which the negative log
  // likelihood is convex, with durations in units of their mean tau: lambda tau and
  // gamma tau are of order one whatever the unit of time, and the criterion keeps its value
  // (log_time_unit). The estimates are carried back to the durations as given; the
  // covariance is formed on them.
  double tau = 0.0, exits = 0.0;
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    tau += s.t[i] / static_cast<double>(s.t.size());
    exits += s.d[i];
  }
  if (!(tau > 0.0)) tau = 1.0;
  GompertzFitSample scaled;
  scaled.t.reserve(s.t.size());
  for (const double t : s.t) scaled.t.push_back(t / tau);
  scaled.d = s.d;
  scaled.log_time_unit = std::log(tau);
  scaled.search = true;
  // lambda at its maximum given gamma, sum(d) / sum(GompertzIntegral(gamma, t)).
  gamma *= tau;
  double exposure = 0.0;
  for (const double t : scaled.t) exposure += GompertzIntegral(gamma, t);
  lambda =
      exits > 0.0 && exposure > 0.0 && std::isfinite(exposure) ? exits / exposure : lambda * tau;
  b[1] = std::log(lambda);
  b[2] = gamma;
  const RestoreOnExit method(OptimizerSettings.method, kMethodNewton);
  int status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, n), .code = kGompertzFitCriterionCode, .data = scaled});
  outcome.CopyEstimatesTo(b);
  status = outcome.status;
  if (status != 0) return false;
  b[1] = std::exp(b[1]) / tau;
  b[2] /= tau;
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), room - 1)};
  EvaluateModelCriterion(kGompertzFitCriterionCode, {.curvature = true},
                         Vec1<const double>(b.data(), n), out, s);
  int err = 0;
  if (out.err != 0) return false;
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 0, 0, failed);
  if (failed != 0) {
    ReportError(143, err);
    return false;
  }
  fit.lambda = b[1];
  fit.gamma = b[2];
  StoreGompertzTerms(s, fit.lambda, fit.gamma);
  fit.logl = -out.F;
  fit.V[0] = H[PackedIndex(1, 1)];
  fit.V[1] = fit.V[2] = H[PackedIndex(2, 1)];
  fit.V[3] = H[PackedIndex(2, 2)];
  // The median and its delta-method error; with gamma < 0 and half or more never failing
  // there is none.
  fit.median = GompertzSurvivalTime(fit.lambda, fit.gamma, 0.5);
  fit.median_se = 0.0;
  if (std::isfinite(fit.median)) {
    double dl = 0.0, dc = 0.0;
    GompertzSurvivalTimeSlopes(fit.lambda, fit.gamma, 0.5, dl, dc);
    fit.median_se = std::sqrt(
        std::max(0.0, dl * dl * fit.V[0] + 2.0 * dl * dc * fit.V[1] + dc * dc * fit.V[3]));
  }
  return true;
}

}  // namespace tbk
