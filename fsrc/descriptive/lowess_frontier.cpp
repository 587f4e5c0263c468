// The LOWESS frontier's continuation and criterion 48 (see lowess_frontier.h).
#include "fsrc/descriptive/lowess_frontier.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Estimates lambda, the ratio of the inefficiency's spread to the noise's, from the residuals of a
// finished LOWESS fit, then derives the variance components and the efficiencies from it.
// ContinueLowessFrontier fills a ResidualSkewSample, which the optimiser hands to criterion 48 and
// PolishLambda evaluates again through CriterionAt. The scale is not a free parameter: each trial
// lambda fixes it through the residual variance, so the search has one dimension. The sample must
// therefore be complete before the optimiser runs, and lambda must be final before anything is
// reported or stored.
constexpr int kLowessError = 778;
constexpr int kNonpositiveScale = 141;
constexpr int kBfgs = 7;
constexpr double kTwoOverPiShort = 0.63662;
// This is the square root of the rounded 0.63662 above, not of the exact 2/pi, so the mean shift
// and the variance correction agree with each other.
constexpr double kRootTwoOverPi = 0.7978847034503168;

// ln Phi(x), without underflow far in the lower tail.
double LogNormalCdf(double x) {
  // At -30 erfc is still about 1e-195, but a little below -38 it would underflow and the logarithm
  // would be minus infinity. Further down, the asymptotic series ln phi(x) - ln(-x) + ln(1 - 1/x^2
  // + 3/x^4) takes over.
  if (x > -30.0) return std::log(0.5 * std::erfc(-x / std::sqrt(2.0)));
  const double x2 = x * x;
  return -0.5 * x2 - std::log(-x) - 0.9189385332046727 + std::log1p(-1.0 / x2 + 3.0 / (x2 * x2));
}

// The local err is dropped, so callers must return false themselves to stop the work.
void Fail(const std::string& text) {
  SetExitCode(ExitCode::kOptimizerStopped);
  int err = 0;
  ReportErrorText(kLowessError, text, err);
}

// The criterion's value and derivative at lambda (err != 0: not computable).
int CriterionAt(ResidualSkewSample& sample, double lambda, double& F, double& g) {
  // Slot 0 is padding, because the criterion reads b[1] and writes g[1] and H[1].
  std::vector<double> b = {0.0, lambda}, gv(2, 0.0), H(2, 0.0);
  CriterionOutput out{.g = Vec1<double>(gv.data(), 1), .H = Vec1<double>(H.data(), 1)};
  EvaluateResidualSkewCriterion48({}, Vec1<const double>(b.data(), 1), out, sample);
  F = out.F;
  g = gv[1];
  return out.err;
}

// Newton steps on the derivative from the optimiser's estimate, each kept only when the
// criterion does not rise: the quasi-Newton iterations stop on a gradient tolerance that the
// flat likelihood of one parameter meets well before lambda settles.
void PolishLambda(ResidualSkewSample& sample, double& lambda) {
  double F = 0.0, g = 0.0;
  if (CriterionAt(sample, lambda, F, g) != 0) return;
  for (int step = 0; step < 50 && g != 0.0; ++step) {
    const double d = std::max(1e-4 * std::abs(lambda), 1e-6);
    double Fp = 0.0, gp = 0.0, Fm = 0.0, gm = 0.0;
    if (CriterionAt(sample, lambda + d, Fp, gp) != 0 ||
        CriterionAt(sample, lambda - d, Fm, gm) != 0)
      return;
    // The second derivative is the central difference of the criterion's own derivative. A value
    // that is not positive, or NaN, means there is no minimum to step towards, so lambda stays as
    // it is.
    const double curvature = (gp - gm) / (2.0 * d);
    if (!(curvature > 0.0)) return;
    const double next = lambda - g / curvature;
    double Fn = 0.0, gn = 0.0;
    // Returning before the assignment keeps the last accepted lambda when the step raises the
    // criterion or cannot be evaluated.
    if (CriterionAt(sample, next, Fn, gn) != 0 || Fn > F) return;
    const bool settled = std::abs(next - lambda) <= 1e-12 * (1.0 + std::abs(lambda));
    lambda = next;
    F = Fn;
    g = gn;
    if (settled) return;
  }
}

}  // namespace

void EvaluateResidualSkewCriterion48(const CriterionRequest&, Vec1<const double> b,
                                     CriterionOutput& out, ResidualSkewSample& sample) {
  const double lambda = b[1];
  const double h = std::max(1e-4 * lambda, 1e-6);
  out.F = 0.0;
  out.g[1] = 0.0;
  // The three passes take lambda - h, lambda and lambda + h. The middle one gives F, and the outer
  // two add -sum/(2h) and +sum/(2h) to the derivative.
  for (int d = -1; d <= 1; ++d) {
    const double t = lambda + d * h;
    const double delta = t / std::sqrt(1.0 + t * t);
    // With lambda = 1, delta^2 is 0.5 and omega^2 is s2 / 0.68169, about 1.467 s2. Since delta^2
    // stays at or below 1, the denominator with k1 = 0.63662 is at least 0.36338, so the check
    // below then catches an s2 that is zero, negative or NaN.
    const double omega2 = sample.s2 / (1.0 - sample.k1 * delta * delta);
    if (!(omega2 > 0.0) || !(sample.s2 > 0.0)) {
      out.err = kNonpositiveScale;
      return;
    }
    const double omega = std::sqrt(omega2);
    const double mu = omega * sample.k2 * delta;
    const double log_omega = std::log(omega);
    double sum = 0.0;
    for (const double r : sample.residuals) {
      const double z = (r - mu) / omega;
      // The constants ln 2 and half ln(2 pi) of each term are left out, which shifts F but does
      // not move its minimum.
      sum += 0.5 * z * z + log_omega - LogNormalCdf(-t * z);
    }
    if (d == 0)
      out.F = sum;
    else
      out.g[1] += d * sum / (2.0 * h);
  }
  out.H[1] = out.g[1] * out.g[1];
  out.err = 0;
}

bool ContinueLowessFrontier(const LowessFrontierRequest& request, const LowessFrontierData& d) {
  const int n = static_cast<int>(d.y.size());
  const int K = d.K;
  const double S = request.S < 0.0 ? -1.0 : 1.0;
  ResidualSkewSample sample;
  sample.residuals.resize(Z(n));
  // A cost frontier's residuals change sign here, so that inefficiency pulls them down in both
  // models and the formulas below need no second case.
  for (int i = 0; i < n; ++i) sample.residuals[Z(i)] = S * (d.y[Z(i)] - d.fitted[Z(i)]);
  sample.s2 = d.ssr / n;
  sample.k1 = kTwoOverPiShort;
  sample.k2 = kRootTwoOverPi;

  WriteOutputLine("Reestimating lambda using residuals based on LOWESS regression");
  std::vector<double> b(8, 0.0);
  b[1] = request.lambda;
  int status = 0;
  {
    const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(b, 1),
                                                            .code = kResidualSkewCriterionCode,
                                                            .data = sample,
                                                            .settings = {.method = kBfgs}});
    outcome.CopyEstimatesTo(b);
    status = outcome.status;
  }
  if (status != 0) {
    Fail("Unable to obtain MLE of lambda for frontier model.");
    return false;
  }
  PolishLambda(sample, b[1]);
  const double lambda = std::abs(b[1]);
  if (lambda == 0.0) {
    Fail("Estimated lambda < 0. Cannot estimate inefficiency.");
    return false;
  }
  // r is the share of u in sigma^2. With s2 = 1 and lambda = 2, r is 0.8, sigma2 about 2.038, su2
  // about 1.630 and sv2 about 0.408, and sv2 + 0.36338 su2 gives back s2 = 1.
  const double r = lambda * lambda / (1.0 + lambda * lambda);
  const double sigma2 = sample.s2 / (1.0 - kTwoOverPiShort * r);
  const double sigma = std::sqrt(sigma2);
  const double su2 = r * sigma2, sv2 = (1.0 - r) * sigma2;
  const double su = std::sqrt(su2), sv = std::sqrt(sv2);
  const double Eu = sigma * std::sqrt(r) * kRootTwoOverPi;

  // The sample means of the local coefficients and their covariance (divisor n).
  const int p = K + 1;
  std::vector<double> mean(Z(p) + 1, 0.0), cov(Z(p) * Z(p) + 1, 0.0);
  if (static_cast<int>(d.beta.size()) == n * p) {
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < p; ++a) mean[Z(a + 1)] += d.beta[Z(i * p + a)] / n;
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < p; ++a)
        for (int c = 0; c < p; ++c)
          cov[Z(a * p + c + 1)] += d.beta[Z(i * p + a)] * d.beta[Z(i * p + c)] / n;
    // Subtracting the products of the means needs the finished means, so it follows the
    // accumulation.
    for (int a = 0; a < p; ++a)
      for (int c = 0; c < p; ++c) cov[Z(a * p + c + 1)] -= mean[Z(a + 1)] * mean[Z(c + 1)];
  }

  std::string date, time;
  FormatDateTimeStamp(date, time);
  EngineName lhs;
  GetVariableName(request.y, lhs);
  auto line = [](const char* format, std::initializer_list<recio::FormatItem> items) {
    std::string s = recio::FormatLine(format, items);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    WriteOutputLine(s);
  };
  WriteOutputLine(std::string(77, '-'));
  WriteOutputLine("Partially Nonparametric Stochastic Frontier Fit by LOWESS");
  line("('Dependent variable',13X,A8)", {std::string(lhs.padded().substr(0, 8))});
  line("('Estmation based on N = ',I6,', K = ',I4)", {n, p});
  line("('Model estimated: ',A12,', ',A10)", {date, time});
  line("(A10,1X,A16,'=',F11.5,2X,A10,F9.5)",
       {std::string("Variances:"), std::string("Sigma-squared(u)"), su2, std::string("Sigma(u) ="),
        su});
  line("(A10,1X,A16,'=',F11.5,2X,A10,F9.5)",
       {std::string(10, ' '), std::string("Sigma-squared(v)"), sv2, std::string("Sigma(v) ="), sv});
  line("('Sigma = Sqr[(s^2(u)+s^2(v)]=',F11.5,2X,'Lambda   =',F9.5)", {sigma, lambda});
  if (S < 0.0) WriteOutputLine("Stochastic Cost Frontier Model, e = v+u");
  WriteOutputLine("Statistical results are for the sample means ofthe LOWESS estimated betas.");
  WriteOutputLine("They are not moments of an asymptotic distribution.");

  EstimationResult res;
  res.b = mean;
  res.V = cov;
  res.codes.assign(Z(p) + 1, 0);
  res.codes[1] = 1;
  // Entry k is the k-th regressor numbered above 1, the order in which the fit took its columns.
  // Regressors {1, 5, 7} give codes 1, 5, 7 in slots 1 to 3.
  for (int k = 1; k <= K && Z(k - 1) < request.regressors.size(); ++k) {
    int v = 0, seen = 0;
    for (const int x : request.regressors)
      if (x > 1 && ++seen == k) v = x;
    res.codes[Z(k + 1)] = v;
  }
  res.blocks = {{1, 1, "Means of LOWESS local coefficients"}};
  res.scalars = {{kScalarLmda, lambda}};
  res.exit_code = ExitCode::kFinished;
  // When the estimates are not published the efficiencies are skipped, but the result is still
  // true and the caller finishes normally.
  if (!PublishEstimates(res)) return true;

  // The efficiencies.
  if (!request.list && request.inefficiency_variable <= 1 && request.efficiency_variable <= 1)
    return true;
  const double sstar = su * sv / sigma;
  if (request.list) {
    line("(19X,'Estimated Inefficiency and Technical Efficiency')", {});
    WriteOutputLine(std::string(16, '-') + "+" + std::string(61, '-'));
    line("(16X,'|  ','E[u|epsilon]   exp{-E[u|epsilon]}   95% Confidence Interval')", {});
    line("(5X,'Observation|  ','Inefficiency  Technical Efficiency  Lower E[(e^-u)|e] Upper')", {});
  }
  for (int i = 0; i < n; ++i) {
    // The fit runs through the middle of v - u, whose mean is -Eu, so subtracting Eu turns a
    // residual centred on zero into the composed error.
    const double eps = sample.residuals[Z(i)] - Eu;
    const double z = eps * lambda / sigma;
    const double Eue =
        (NormalPdf(z) / NormalCdf(-z) - z) / (1.0 + lambda * lambda) * sigma * lambda;
    const double te = std::exp(-Eue);
    const double mustar = -eps * su2 / sigma2;
    const double pa = NormalCdf(mustar / sstar);
    // Given eps, u is normal(mustar, sstar^2) cut off below at 0, and pa is the mass that remains.
    // The quantiles are taken within that mass: with eps = 0, pa is 0.5 and zL, zU and zM are
    // about 2.241, 0.031 and 0.674. The high quantile of u gives the lower efficiency bound,
    // because exp(-u) falls as u rises.
    const double zL = InverseNormalCdfRefined(1.0 - 0.025 * pa);
    const double zU = InverseNormalCdfRefined(1.0 - 0.975 * pa);
    const double zM = InverseNormalCdfRefined(1.0 - 0.5 * pa);
    const double lower = std::exp(-(mustar + zL * sstar));
    const double upper = std::exp(-(mustar + zU * sstar));
    const double middle = std::exp(-(mustar + zM * sstar));
    // Sample order differs from data order after sorting or dropped observations, so results are
    // stored by the saved row number.
    const int row = d.rows[Z(i)];
    if (request.list)
      line("(I16,'|',F11.5,F18.5,F14.5,2F9.5)", {row, Eue, te, lower, middle, upper});
    if (request.inefficiency_variable > 1)
      StoreDataCell(row, request.inefficiency_variable - 1, Eue);
    if (request.efficiency_variable > 1) StoreDataCell(row, request.efficiency_variable - 1, te);
  }
  return true;
}

}  // namespace tbk
