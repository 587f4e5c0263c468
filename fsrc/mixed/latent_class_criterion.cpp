// The latent-class likelihood of model code 33 (see latent_class_criterion.h).
#include "fsrc/mixed/latent_class_criterion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_results.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kClassIndexClip = 30.0;
constexpr double kClassLogFloor = -300.0;
constexpr double kLikelihoodFloor = 1e-300;
constexpr double kEvenOdds = -0.6931;
constexpr double kSurvivalClip = 20.0;
constexpr double kInfiniteLimit = 1e10;
constexpr int kThresholdsNotOrdered = 43;
constexpr double kRegimeIndexClip = 10.0;
// The on-site negative binomial's dispersion above this is out of range.
constexpr double kStratifiedDispersionLimit = 100.0;

// The period's limits, censoring and failure indicator as the density reads them.
PeriodConstant ConstantOf(const RandomParametersSample& B, int t, const double* tail) {
  PeriodConstant c =
      PeriodConstantOf(B.form, B.y[Z(t)], tail, B.censor.empty() ? 0 : B.censor[Z(t)],
                       B.bound.empty() ? 0 : B.bound[Z(t)]);
  if (!B.lower.empty()) {
    c.lower = B.lower[Z(t)];
    c.upper = B.upper[Z(t)];
  }
  if (!B.failure.empty()) c.failure = B.failure[Z(t)];
  return c;
}

// The survival period of the log duration y with z = (y - a) theta bounded to +-20: ln P =
// d (ln theta + ln f(z)) + (1 - d) ln S(z), d the failure indicator.
double SurvivalPeriod(SurvivalDensityType type, double y, double d, double a, double theta,
                      double& da, double& dtheta) {
  const double z = std::clamp((y - a) * theta, -kSurvivalClip, kSurvivalClip);
  const double e = std::exp(z);
  double lnf = 0.0, lnS = 0.0, df = 0.0, dS = 0.0;
  switch (type) {
    case SurvivalDensityType::kWeibull:
      lnf = z - e;
      lnS = -e;
      df = 1.0 - e;
      dS = -e;
      break;
    case SurvivalDensityType::kLognormal: {
      const double Q = std::max(NormalCdf(-z), 1e-300);
      lnf = -0.5 * z * z - 0.9189385332046727;
      lnS = std::log(Q);
      df = -z;
      dS = -NormalPdf(z) / Q;
      break;
    }
    case SurvivalDensityType::kLoglogistic: {
      const double F = 1.0 / (1.0 + e);
      lnf = std::log(F) + std::log1p(-F);
      lnS = std::log(F);
      df = 2.0 * F - 1.0;
      dS = -(1.0 - F);
      break;
    }
  }
  const double h = d * df + (1.0 - d) * dS;
  da = -theta * h;
  dtheta = (h * z + d) / theta;
  return d * (std::log(theta) + lnf) + (1.0 - d) * lnS;
}

// ln P and its derivatives by the index a and the tail (no predictions).
double PeriodDerivatives(const LatentClassModelSample& S, int t, const double* tail, double a,
                         double& da, double* dtail) {
  const RandomParametersSample& B = S.base;
  if (S.loglinear != LoglinearPeriod::kNone) {
    double fitted = 0.0, second = 0.0;
    return LoglinearPeriodTerm(S.loglinear, B.y[Z(t)], S.trials.empty() ? 1.0 : S.trials[Z(t)], a,
                               tail, da, dtail, fitted, second);
  }
  const PeriodConstant c = ConstantOf(B, t, tail);
  double dlda = 0.0;
  double dt[kLatentClassLimit + 64] = {};
  const double y = B.y[Z(t)];
  if (B.form.density == PeriodDensity::kSurvival)
    return SurvivalPeriod(B.form.survival, y, c.failure, a, tail[0], da, dtail[0]);
  if (S.frontier_deviations && B.form.frontier_mean)
    return FrontierTruncatedDeviationsPeriod(B.form.frontier_sign, y, a, tail, da, dtail);
  if (S.frontier_deviations)
    return FrontierDeviationsPeriod(B.form.frontier_sign, y, a, tail, da, dtail);
  if (B.form.frontier_exponential)
    return FrontierExponentialPeriod(B.form.frontier_sign, y, a, tail, da, dtail);
  if (S.data_scale) {
    const double theta = tail[0], s = S.sign;
    const double lnP = PeriodLogDensity(B.form, y, theta * s * a, tail, false, dlda, dt, &c);
    da = dlda * theta * s;
    dtail[0] = dt[0] + dlda * s * a;
    return lnP;
  }
  const double lnP = PeriodLogDensity(B.form, y, a, tail, false, dlda, dt, &c);
  da = dlda;
  for (int m = 0; m < S.ntail; ++m) dtail[m] = dt[m];
  return lnP;
}

// The predicted outcome and second value of the period (data scale).
void Predictions(const LatentClassModelSample& S, int t, const double* tail, double a,
                 LatentClassPeriodTerm& term) {
  const RandomParametersSample& B = S.base;
  const double y = B.y[Z(t)];
  double yhat = 0.0, second = 0.0;
  if (S.loglinear != LoglinearPeriod::kNone) {
    double da = 0.0, dtail = 0.0;
    LoglinearPeriodTerm(S.loglinear, y, S.trials.empty() ? 1.0 : S.trials[Z(t)], a, tail, da,
                        &dtail, term.fitted, term.second);
    return;
  }
  switch (B.form.density) {
    case PeriodDensity::kProbit:
    case PeriodDensity::kLogit:
    case PeriodDensity::kCompLogLog:
    case PeriodDensity::kGompertz:
    case PeriodDensity::kArcTangent:
      // Whether the class gives the observed outcome more than even odds.
      yhat = term.lnP > kEvenOdds ? 1.0 : 0.0;
      second = y - yhat;
      break;
    case PeriodDensity::kPoisson:
    case PeriodDensity::kNegativeBinomial: {
      const double lambda = std::exp(std::clamp(a, -20.0, 20.0));
      yhat = lambda;
      if (B.form.truncated) yhat = lambda / -std::expm1(-lambda);
      // The on-site sample's count: 1 + (1 + alpha) lambda.
      if (B.form.stratified) yhat = 1.0 + (1.0 + tail[0]) * lambda;
      second = y - yhat;
      break;
    }
    case PeriodDensity::kLinear:
      yhat = a;
      second = y - a;
      break;
    case PeriodDensity::kTobit:
    case PeriodDensity::kTruncation: {
      // On the estimation scale (sign y censored from below at the lower limit), then back.
      const double theta = tail[0], s = S.sign, as = s * a;
      const double L = B.lower.empty() ? 0.0 : B.lower[Z(t)];
      double mean = as;
      if (L > -kInfiniteLimit) {
        const double w = (as - L) * theta;
        double pdf = 0.0, l0 = 0.0, mills = 0.0;
        const double P = NormalCdfPdfMills(w, pdf, l0, mills);
        const double truncated = as + mills / theta;
        mean = B.form.density == PeriodDensity::kTruncation ? truncated
                                                            : P * truncated + (1.0 - P) * L;
        if (B.form.density == PeriodDensity::kTobit && mean < L) mean = L;
      }
      yhat = s * mean;
      second = y * s - yhat;
      break;
    }
    case PeriodDensity::kGrouped:
      yhat = a;
      break;
    case PeriodDensity::kSurvival: {
      const double theta = tail[0];
      const double z = std::clamp((y - a) * theta, -kSurvivalClip, kSurvivalClip);
      yhat = std::exp(theta * a);
      switch (B.form.survival) {
        case SurvivalDensityType::kWeibull:
          second = -std::exp(z);
          break;
        case SurvivalDensityType::kLognormal:
          second = std::log(std::max(NormalCdf(-z), 1e-300));
          break;
        case SurvivalDensityType::kLoglogistic:
          second = -std::log1p(std::exp(z));
          break;
      }
      break;
    }
    case PeriodDensity::kFrontierHalfNormal: {
      if (S.frontier_deviations) {
        double da = 0.0, dtail[3] = {};
        yhat = a;
        if (B.form.frontier_mean)
          FrontierTruncatedDeviationsPeriod(B.form.frontier_sign, y, a, tail, da, dtail, &second);
        else
          FrontierDeviationsPeriod(B.form.frontier_sign, y, a, tail, da, dtail, &second);
        break;
      }
      // The frontier x'beta on the scale of the data, and the inefficiency estimate E[u|e]
      // (estimated in beta/sigma, theta = 1/sigma, lambda; the exponential form in beta/sv,
      // theta = 1/sv, delta).
      const double theta = tail[0], lambda = tail[1];
      if (B.form.frontier_exponential) {
        yhat = a / theta;
        second = ExponentialPeriodInefficiency(B.form.frontier_sign, theta, tail[1], theta * y - a);
        break;
      }
      const double zeta = std::min(B.form.frontier_sign * lambda * (theta * y - a), 10.0);
      yhat = a / theta;
      second = (lambda / theta) / (1.0 + lambda * lambda) * (NormalUpperMillsRatio(zeta) - zeta);
      break;
    }
    case PeriodDensity::kOrdered:
    case PeriodDensity::kZeroInflatedCount:  // no latent-class form (their own terms)
    case PeriodDensity::kHurdleCount:
    case PeriodDensity::kLoglinear:
    case PeriodDensity::kTwoPart:
      break;
    case PeriodDensity::kBivariateProbit:  // no latent-class form (refused at the set-up)
    case PeriodDensity::kBivariateSelection:
    case PeriodDensity::kPartialObservability:
    case PeriodDensity::kSelection:
    case PeriodDensity::kSelectionEffects:
    case PeriodDensity::kMultinomialLogit:
    case PeriodDensity::kSurvivalSelection:
    case PeriodDensity::kNegbinX:  // refused in the latent-class form
    case PeriodDensity::kLogisticFrontier:
    case PeriodDensity::kStudentFrontier:
    case PeriodDensity::kMisreporting:       // no latent-class form
    case PeriodDensity::kTruncatedFrontier:  // (the classes carry the mean of u in the half
    case PeriodDensity::kRayleighFrontier:   // normal's row; the Rayleigh has no classes)
      break;
  }
  term.fitted = yhat;
  term.second = second;
}

// The second derivatives of the probit, logit, Poisson and linear periods in closed form;
// false for the other densities.
bool ClosedFormCurvature(const LatentClassModelSample& S, int t, const double* tail, double a,
                         double* D) {
  if (S.loglinear != LoglinearPeriod::kNone) return false;
  const RandomParametersSample& B = S.base;
  const double y = B.y[Z(t)];
  const PeriodDensityForm& form = B.form;
  // The index clip of the exponential-mean and logistic forms: beyond it ln P is linear.
  const bool clipped = ClipsIndexAt20(form.density) && std::fabs(a) > 20.0;
  switch (form.density) {
    case PeriodDensity::kPoisson:
      if (form.truncated || form.censored) return false;
      D[0] = clipped ? 0.0 : -std::exp(a);
      return true;
    case PeriodDensity::kLogit: {
      const double L = 1.0 / (1.0 + std::exp(-a));
      D[0] = clipped ? 0.0 : -L * (1.0 - L);
      return true;
    }
    case PeriodDensity::kProbit: {
      if (form.fractional) return false;
      const double q = y > 0.5 ? 1.0 : -1.0;
      double pdf = 0.0, l0 = 0.0, mills = 0.0;
      NormalCdfPdfMills(q * a, pdf, l0, mills);
      D[0] = -mills * (q * a + mills);
      return true;
    }
    case PeriodDensity::kLinear: {
      const double sigma = tail[0], e = y - a, s2 = sigma * sigma;
      D[0] = -1.0 / s2;
      D[1] = D[2] = -2.0 * e / (s2 * sigma);
      D[3] = 1.0 / s2 - 3.0 * e * e / (s2 * s2);
      return true;
    }
    default:
      return false;
  }
}

// The units of a period's ln P: the index a, the regime index s (zero-inflated and hurdle
// counts) and the ancillary parameters.
int Units(const LatentClassModelSample& S) {
  return 1 + (S.regime != 0 ? 1 : 0) + S.ntail;
}

// The zero-inflated or hurdle period at the units u = (a, s, theta): ln P, its derivatives by
// the units (du) and, when asked, the predicted outcome. Beyond the regime index's clip ln P
// does not move with s.
double RegimePeriod(const LatentClassModelSample& S, int t, const double* u, double* du,
                    double* fitted = nullptr) {
  const double y = S.base.y[Z(t)], a = u[0], s = u[1];
  const double theta = S.regime_negbin ? u[2] : 0.0;
  const double q = CountRegimeProbability(s);
  const CountRegimeTerm r = S.regime == kZeroInflatedRegime
                                ? ZeroInflatedCountPeriod(S.regime_negbin, y, a, q, theta)
                                : HurdleCountPeriod(S.regime_negbin, y, a, q, theta);
  du[0] = r.da;
  du[1] = std::fabs(s) < kRegimeIndexClip ? r.ds : 0.0;
  if (S.regime_negbin) du[2] = r.dtheta;
  if (fitted != nullptr) *fitted = r.fitted;
  return r.lnP;
}

// ln P of period t and its derivatives by the units u (a, [s,] tail).
double UnitDerivatives(const LatentClassModelSample& S, int t, const double* u, double* du) {
  if (S.regime != 0) return RegimePeriod(S, t, u, du);
  return PeriodDerivatives(S, t, u + 1, u[0], du[0], du + 1);
}

// The second derivatives of ln P by the units u (order m = Units, full, row major): in closed
// form where ClosedFormCurvature has them, else central differences of the analytic first
// derivatives, symmetrised.
void PeriodCurvature(const LatentClassModelSample& S, int t, const double* u, double* D) {
  if (S.regime == 0 && ClosedFormCurvature(S, t, u + 1, u[0], D)) return;
  const int m = Units(S);
  double up[kLatentClassLimit + 64] = {}, down[kLatentClassLimit + 64] = {};
  double tp[kLatentClassLimit + 64] = {};
  for (int k = 0; k < m; ++k) tp[k] = u[k];
  for (int c = 0; c < m; ++c) {
    const double v = u[c];
    const double h = 1e-5 * std::max(1.0, std::fabs(v));
    tp[c] = v + h;
    UnitDerivatives(S, t, tp, up);
    tp[c] = v - h;
    UnitDerivatives(S, t, tp, down);
    tp[c] = v;
    for (int r = 0; r < m; ++r) D[r * m + c] = (up[r] - down[r]) / (2.0 * h);
  }
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < r; ++c) {
      const double v = 0.5 * (D[r * m + c] + D[c * m + r]);
      D[r * m + c] = D[c * m + r] = v;
    }
}

// The regime index s = gamma'x2 of period t under the block beta.
double RegimeIndex(const LatentClassModelSample& S, int t, const double* beta) {
  const int KX = S.base.layout.KX;
  const double* x2 = S.x2.data() + Z(t) * Z(S.K2);
  double s = 0.0;
  for (int k = 0; k < S.K2; ++k) s += x2[k] * beta[KX + k];
  return s;
}

// err 141 or 43 when a class block is out of its range.
int CheckBlocks(const LatentClassModelSample& S, const Vec& theta) {
  for (int j = 1; j <= S.J; ++j) {
    const double* tail = theta.data() + S.Block(j) + S.Tail() + 1;
    if (S.base.form.density == PeriodDensity::kOrdered) {
      for (int m = 1; m < S.ntail; ++m)
        if (!(tail[m] > tail[m - 1])) return kThresholdsNotOrdered;
    } else if (S.base.form.frontier_time_varying) {
      // gamma in (0, 1), sigma^2 > 0 (after the mean list's coefficients).
      const int MW = S.base.form.tv_mean;
      if (!(tail[MW] > 0.0 && tail[MW] < 1.0 && tail[MW + 1] > 0.0)) return kScaleNotPositive;
    } else if (S.frontier_deviations) {
      // sigma(v) and sigma(u) after the mean of u, which takes either sign.
      const int m = S.base.form.frontier_mean ? 1 : 0;
      if (!(tail[m] > 0.0 && tail[m + 1] > 0.0)) return kScaleNotPositive;
    } else if (S.ntail > 0 && !(tail[0] > 0.0)) {
      return kScaleNotPositive;
    } else if (S.base.form.stratified && tail[0] > kStratifiedDispersionLimit) {
      return kScaleNotPositive;
    }
  }
  return 0;
}

// The work of one lane.
struct Lane {
  Vec lnL, g, H, gfull, score, Sfull, q, fitted, second, D, lnpi, block, Eu;
  int err = 0;  // 141: a time-varying class's step left gamma's or sigma^2's range
  LatentClassPeriodTerm term;
  double p[kLatentClassLimit] = {}, pi[kLatentClassLimit] = {};
};

// The class probabilities ln pi_ij of individual i (z its class variables).
void ClassProbabilities(const LatentClassModelSample& S, const Vec& theta, const double* z,
                        Lane& W) {
  double top = -std::numeric_limits<double>::infinity();
  for (int j = 1; j <= S.J; ++j) {
    double v = 0.0;
    for (int c = 1; c <= S.NCP; ++c) v += theta[Z(S.ClassRow(j) + c)] * z[c - 1];
    W.lnpi[Z(j - 1)] = std::clamp(v, -kClassIndexClip, kClassIndexClip);
    top = std::max(top, W.lnpi[Z(j - 1)]);
  }
  double norm = 0.0;
  for (int j = 0; j < S.J; ++j) norm += std::exp(W.lnpi[Z(j)] - top);
  for (int j = 0; j < S.J; ++j) W.lnpi[Z(j)] -= top + std::log(norm);
}

// Class j's ln L_ij over the periods t0 .. t0 + T - 1, its gradient (W.g, block j) and, with
// curvature, its second derivatives (W.H, block j) and the periods' predictions.
// The time-varying frontier's class j: one term for the individual's periods, its gradient by
// central differences (step max(1e-5 |b|, 1e-6)), E[u(t)|e] as the second value.
void TimeVaryingClassTerms(const LatentClassModelSample& S, const Vec& theta, int j, int t0, int T,
                           bool curvature, Lane& W) {
  const RandomParametersSample& B = S.base;
  const int KX = B.layout.KX, KC = S.KC, MW = B.form.tv_mean, PE = B.form.tv_decay;
  const double sign = B.form.frontier_sign;
  const double* y = B.y.data() + t0;
  const double* x = B.x.data() + Z(t0) * Z(KX);
  // The mean list at the last kept period, the decay list at each.
  const TimeVaryingLists lists = TimeVaryingListsOf(B.regime, MW, PE, t0, T);
  W.block.assign(theta.begin() + S.Block(j) + 1, theta.begin() + S.Block(j) + 1 + KC);
  W.Eu.assign(Z(T), 0.0);
  const auto term = [&](double* Eu) {
    return FrontierTimeVaryingTerm(sign, y, x, T, KX, W.block.data(), lists, Eu);
  };
  const auto inside = [&] {
    const double gamma = W.block[Z(KX + MW)], s2 = W.block[Z(KX + MW + 1)];
    return gamma > 0.0 && gamma < 1.0 && s2 > 0.0;
  };
  const double lnLj = term(W.Eu.data());
  double* gj = W.g.data() + Z(j - 1) * Z(KC);
  for (int k = 0; k < KC; ++k) {
    const double v = W.block[Z(k)], h = std::max(1e-5 * std::fabs(v), 1e-6);
    W.block[Z(k)] = v + h;
    const bool up_ok = inside();
    const double up = up_ok ? term(nullptr) : 0.0;
    W.block[Z(k)] = v - h;
    const bool down_ok = inside();
    const double down = down_ok ? term(nullptr) : 0.0;
    W.block[Z(k)] = v;
    if (!up_ok || !down_ok) W.err = kScaleNotPositive;
    gj[k] = (up - down) / (2.0 * h);
  }
  if (curvature)
    for (int t = 0; t < T; ++t) {
      double a = 0.0;
      for (int k = 0; k < KX; ++k) a += x[Z(t) * Z(KX) + Z(k)] * W.block[Z(k)];
      W.fitted[Z(j - 1) * Z(T) + Z(t)] = a;
      W.second[Z(j - 1) * Z(T) + Z(t)] = W.Eu[Z(t)];
    }
  W.lnL[Z(j - 1)] = std::max(lnLj, kClassLogFloor);
}

void ClassTerms(const LatentClassModelSample& S, const Vec& theta, int j, int t0, int T,
                bool curvature, Lane& W) {
  const RandomParametersSample& B = S.base;
  if (B.form.frontier_time_varying) return TimeVaryingClassTerms(S, theta, j, t0, T, curvature, W);
  const int KX = B.layout.KX, KC = S.KC, ntail = S.ntail, m = Units(S);
  const int K2 = S.K2, tail0 = S.Tail(), R = S.regime != 0 ? 1 : 0;
  const double* beta = theta.data() + S.Block(j) + 1;
  double* gj = W.g.data() + Z(j - 1) * Z(KC);
  double* Hj = curvature ? W.H.data() + Z(j - 1) * Z(KC) * Z(KC) : nullptr;
  double lnLj = 0.0;
  double u[kLatentClassLimit + 64] = {};
  for (int t = t0; t < t0 + T; ++t) {
    const double* x = B.x.data() + Z(t) * Z(KX);
    const double* x2 = R != 0 ? S.x2.data() + Z(t) * Z(K2) : nullptr;
    double a = 0.0;
    for (int k = 0; k < KX; ++k) a += x[k] * beta[k];
    EvaluateLatentClassPeriod(S, t, beta, a, W.term);
    lnLj += W.term.lnP;
    for (int k = 0; k < KX; ++k) gj[k] += W.term.da * x[k];
    for (int k = 0; k < K2; ++k) gj[KX + k] += W.term.ds * x2[k];
    for (int k = 0; k < ntail; ++k) gj[tail0 + k] += W.term.dtail[Z(k)];
    if (!curvature) continue;
    W.fitted[Z(j - 1) * Z(T) + Z(t - t0)] = W.term.fitted;
    W.second[Z(j - 1) * Z(T) + Z(t - t0)] = W.term.second;
    u[0] = a;
    if (R != 0) u[1] = RegimeIndex(S, t, beta);
    for (int k = 0; k < ntail; ++k) u[R + 1 + k] = beta[tail0 + k];
    PeriodCurvature(S, t, u, W.D.data());
    // (a, s, tail) -> the block: a carries x, s carries x2.
    const auto unit = [&](int r, double& factor) {
      if (r < KX) {
        factor = x[r];
        return 0;
      }
      if (r < tail0) {
        factor = x2[r - KX];
        return 1;
      }
      factor = 1.0;
      return R + 1 + r - tail0;
    };
    for (int r = 0; r < KC; ++r) {
      double fr = 0.0, fc = 0.0;
      const int ur = unit(r, fr);
      for (int c = 0; c < KC; ++c) {
        const int uc = unit(c, fc);
        Hj[Z(r) * Z(KC) + Z(c)] += W.D[Z(ur * m + uc)] * fr * fc;
      }
    }
  }
  W.lnL[Z(j - 1)] = std::max(lnLj, kClassLogFloor);
}

// A -= w [sum_j p_j (H_j + (g_j + q_j)(g_j + q_j)') + d2 ln pi] of individual i (packed, free
// parameters; with the outer products of the scores it makes the Hessian of F).
void AddAnalyticCurvature(const LatentClassModelSample& S, const double* z, double w, Lane& W,
                          double* A) {
  const int K = S.K, KC = S.KC, J = S.J, NCP = S.NCP;
  std::fill(W.Sfull.begin(), W.Sfull.end(), 0.0);
  auto at = [K](int r, int c) { return Z(r - 1) * Z(K) + Z(c - 1); };
  for (int j = 1; j <= J; ++j) {
    const double pj = W.p[j - 1];
    const double* Hj = W.H.data() + Z(j - 1) * Z(KC) * Z(KC);
    for (int r = 0; r < KC; ++r)
      for (int c = 0; c < KC; ++c)
        W.Sfull[at(S.Block(j) + r + 1, S.Block(j) + c + 1)] += pj * Hj[Z(r) * Z(KC) + Z(c)];
    std::fill(W.q.begin(), W.q.end(), 0.0);
    for (int k = 0; k < KC; ++k) W.q[Z(S.Block(j) + k)] = W.g[Z(j - 1) * Z(KC) + Z(k)];
    for (int l = 1; l <= J; ++l)
      for (int c = 1; c <= NCP; ++c)
        W.q[Z(S.ClassRow(l) + c - 1)] = ((l == j ? 1.0 : 0.0) - W.pi[l - 1]) * z[c - 1];
    for (int r = 0; r < K; ++r)
      for (int c = 0; W.q[Z(r)] != 0.0 && c < K; ++c)
        W.Sfull[Z(r) * Z(K) + Z(c)] += pj * W.q[Z(r)] * W.q[Z(c)];
  }
  for (int l = 1; l <= J; ++l)
    for (int o = 1; o <= J; ++o) {
      const double d = -((l == o ? W.pi[l - 1] : 0.0) - W.pi[l - 1] * W.pi[o - 1]);
      for (int c = 1; c <= NCP; ++c)
        for (int e = 1; e <= NCP; ++e)
          W.Sfull[at(S.ClassRow(l) + c, S.ClassRow(o) + e)] += d * z[c - 1] * z[e - 1];
    }
  if (!S.T.empty()) {
    // T' Sfull T.
    const int n = static_cast<int>(S.T.size()) / K;
    std::vector<double> ST(Z(K) * Z(n), 0.0);
    for (int r = 0; r < K; ++r)
      for (int c = 0; c < K; ++c) {
        const double v = W.Sfull[Z(r) * Z(K) + Z(c)];
        if (v == 0.0) continue;
        for (int f = 0; f < n; ++f) ST[Z(r) * Z(n) + Z(f)] += v * S.T[Z(c) * Z(n) + Z(f)];
      }
    for (int f = 1; f <= n; ++f)
      for (int e = 1; e <= f; ++e) {
        double v = 0.0;
        for (int r = 0; r < K; ++r) v += S.T[Z(r) * Z(n) + Z(f - 1)] * ST[Z(r) * Z(n) + Z(e - 1)];
        A[PackedIndex(f, e)] -= w * v;
      }
    return;
  }
  for (int r = 1; r <= K; ++r) {
    const int fr = S.map[Z(r)];
    for (int c = 1; fr > 0 && c <= K; ++c) {
      const int fc = S.map[Z(c)];
      if (fc > 0 && fc <= fr) A[PackedIndex(fr, fc)] -= w * W.Sfull[at(r, c)];
    }
  }
}

// The results of individual i of the evaluation with curvature: ln L_i, the priors and
// posteriors, the most likely class (the first of the largest posteriors), its likelihood, the
// individual parameters and the predictions of its periods under that class.
void KeepIndividual(LatentClassModelSample& S, const Vec& theta, int i, int t0, int T, double lnLi,
                    const Lane& W) {
  const int J = S.J, KC = S.KC, KX = S.base.layout.KX;
  S.logl[Z(i - 1)] = lnLi;
  int best = 0;
  double most = 0.0;
  for (int j = 1; j <= J; ++j) {
    S.prior[Z(i - 1) * Z(J) + Z(j - 1)] = W.pi[j - 1];
    S.posterior[Z(i - 1) * Z(J) + Z(j - 1)] = W.p[j - 1];
    if (W.p[j - 1] > most) {
      most = W.p[j - 1];
      best = j;
    }
  }
  if (best == 0) best = 1;
  S.best[Z(i - 1)] = best;
  S.best_likelihood[Z(i - 1)] = std::exp(W.lnL[Z(best - 1)]);
  for (int j = 1; j <= J; ++j) {
    const double* beta = theta.data() + S.Block(j) + 1;
    for (int k = 0; k < KC; ++k) {
      // The censored, truncated, grouped and survival regressions' sigma = 1/theta.
      const double v = S.data_scale && k == KX ? 1.0 / beta[k] : beta[k];
      S.individual[Z(i - 1) * Z(KC) + Z(k)] += W.p[j - 1] * v;
    }
  }
  for (int t = 0; t < T; ++t) {
    S.fitted[Z(t0 + t)] = W.fitted[Z(best - 1) * Z(T) + Z(t)];
    S.second[Z(t0 + t)] = W.second[Z(best - 1) * Z(T) + Z(t)];
  }
}

// The terms of individual i (one with kept periods) into sums.
void IndividualTerms(LatentClassModelSample& S, const Vec& theta, int i, bool curvature, Lane& W,
                     CriterionBlockSums& sums) {
  const RandomParametersSample& B = S.base;
  const int KC = S.KC, J = S.J, NCP = S.NCP, n = sums.n;
  const int t0 = B.first[Z(i - 1)], T = B.Periods(i);
  const double* z = S.zc.data() + Z(i - 1) * Z(NCP);
  ClassProbabilities(S, theta, z, W);
  if (curvature) {
    W.fitted.assign(Z(J) * Z(T), 0.0);
    W.second.assign(Z(J) * Z(T), 0.0);
    std::fill(W.H.begin(), W.H.end(), 0.0);
  }
  std::fill(W.g.begin(), W.g.end(), 0.0);
  for (int j = 1; j <= J; ++j) ClassTerms(S, theta, j, t0, T, curvature, W);
  // The mixture, on the log scale.
  double peak = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < J; ++j) peak = std::max(peak, W.lnpi[Z(j)] + W.lnL[Z(j)]);
  double sum = 0.0;
  for (int j = 0; j < J; ++j) sum += std::exp(W.lnpi[Z(j)] + W.lnL[Z(j)] - peak);
  double lnLi = peak + std::log(sum);
  const double w = B.w[Z(i - 1)];
  // An individual below the floor keeps its place with a zero score.
  const bool floored = !(lnLi > std::log(kLikelihoodFloor));
  if (floored) lnLi = std::log(kLikelihoodFloor);
  sums.F -= w * lnLi;
  double entropy = 0.0;
  for (int j = 0; j < J; ++j) {
    W.pi[j] = std::exp(W.lnpi[Z(j)]);
    W.p[j] = std::exp(W.lnpi[Z(j)] + W.lnL[Z(j)] - peak) / sum;
    if (W.p[j] > 0.0) entropy -= W.p[j] * std::log(W.p[j]);
  }
  sums.extra[1] += entropy;
  std::fill(W.gfull.begin(), W.gfull.end(), 0.0);
  for (int j = 1; j <= J && !floored; ++j) {
    for (int k = 0; k < KC; ++k)
      W.gfull[Z(S.Block(j) + k + 1)] = W.p[j - 1] * W.g[Z(j - 1) * Z(KC) + Z(k)];
    for (int c = 1; c <= NCP; ++c)
      W.gfull[Z(S.ClassRow(j) + c)] = (W.p[j - 1] - W.pi[j - 1]) * z[c - 1];
  }
  MapLatentClassGradient(S, n, W.gfull.data(), W.score.data());
  for (int k = 1; k <= n; ++k) sums.g[Z(k)] -= w * W.score[Z(k)];
  if (!curvature) return;
  AddWeightedOuterProduct(sums.H.data(), n, w, W.score.data());
  // The time-varying frontier has no second derivatives: its curvature is the outer products.
  if (!floored && !S.base.form.frontier_time_varying)
    AddAnalyticCurvature(S, z, w, W, sums.extra.data() + 2);
  KeepIndividual(S, theta, i, t0, T, lnLi, W);
}

}  // namespace

void EvaluateLatentClassPeriod(const LatentClassModelSample& S, int t, const double* beta, double a,
                               LatentClassPeriodTerm& term) {
  const double* tail = beta + S.Tail();
  term.dtail.assign(Z(std::max(S.ntail, 1)), 0.0);
  if (S.regime != 0) {
    double u[3] = {a, RegimeIndex(S, t, beta), S.ntail > 0 ? tail[0] : 0.0}, du[3] = {};
    term.lnP = RegimePeriod(S, t, u, du, &term.fitted);
    term.da = du[0];
    term.ds = du[1];
    term.dtail[0] = du[2];
    // A hurdle's zero predicts 0 with a second value of 0.
    term.second = S.base.y[Z(t)] - term.fitted;
    return;
  }
  term.ds = 0.0;
  term.lnP = PeriodDerivatives(S, t, tail, a, term.da, term.dtail.data());
  Predictions(S, t, tail, a, term);
}

namespace {

constexpr double kRegimeFloor = 1e-8;

// ln P of the negative binomial count y at lambda with dispersion theta, and its derivatives
// by a = ln lambda and by theta.
double NegativeBinomialLog(double y, double lambda, double theta, double& da, double& dtheta) {
  const double r = theta / (theta + lambda);
  da = (y + theta) * r - theta;
  dtheta = Digamma(y + theta) - Digamma(theta) + std::log(r) + (1.0 - r) - y * r / theta;
  return y * std::log1p(-r) + theta * std::log(r) + LogGamma(y + theta) - LogGamma(theta) -
         LogGamma(y + 1.0);
}

double Logistic(double s) {
  return 1.0 / (1.0 + std::exp(-s));
}

}  // namespace

double CountRegimeProbability(double s) {
  return Logistic(std::clamp(s, -10.0, 10.0));
}

CountRegimeTerm ZeroInflatedCountPeriod(bool negbin, double y, double a, double q, double theta) {
  CountRegimeTerm r;
  a = std::clamp(a, -100.0, 100.0);
  const double lambda = std::exp(a);
  double h = y - lambda, dlt = 0.0, lnc = y * a - LogGamma(y + 1.0) - lambda;
  if (negbin) lnc = NegativeBinomialLog(y, lambda, theta, h, dlt);
  r.fitted = (1.0 - q) * lambda;
  if (y > 0.5) {
    // A positive count comes from the count regime alone: ln P in full.
    r.lnP = std::log1p(-q) + lnc;
    r.P = std::exp(r.lnP);
    r.da = h;
    r.ds = -q;
    r.dtheta = dlt;
    return r;
  }
  const double Pc = std::exp(lnc);
  r.P = std::max(q + (1.0 - q) * Pc, kRegimeFloor);
  r.lnP = std::log(r.P);
  r.da = (1.0 - q) * (Pc / r.P) * h;
  r.ds = q * (1.0 - q) * (1.0 - Pc) / r.P;
  if (negbin) r.dtheta = (1.0 - q) * (Pc / r.P) * dlt;
  return r;
}

CountRegimeTerm HurdleCountPeriod(bool negbin, double y, double a, double q, double theta) {
  CountRegimeTerm r;
  if (!(y > 0.5)) {
    r.P = std::max(1.0 - q, kRegimeFloor);
    r.lnP = std::log(r.P);
    r.ds = -q;
    return r;
  }
  a = std::clamp(a, -10.0, 10.0);
  const double lambda = std::exp(a);
  double lnc = 0.0, P0 = 0.0, ln_positive = 0.0;
  if (negbin) {
    double h = 0.0, dlt = 0.0;
    const double rr = theta / (theta + lambda);
    lnc = NegativeBinomialLog(y, lambda, theta, h, dlt);
    P0 = std::pow(rr, theta);
    ln_positive = std::log(-std::expm1(theta * std::log(rr)));
    r.da = h - theta * (lambda / (lambda + theta)) * P0 / (1.0 - P0);
    r.dtheta = dlt + (std::log(rr) + 1.0 - rr) * P0 / (1.0 - P0);
  } else {
    lnc = y * a - LogGamma(y + 1.0) - lambda;
    P0 = std::exp(-lambda);
    ln_positive = std::log(-std::expm1(-lambda));
    r.da = y - lambda - lambda * P0 / (1.0 - P0);
  }
  // The positive count: the hurdle crossed, then the count truncated at zero, in full.
  r.lnP = std::log(q) + lnc - ln_positive;
  r.P = std::exp(r.lnP);
  r.ds = 1.0 - q;
  r.fitted = q * lambda / (1.0 - P0);
  return r;
}

void ExpandLatentClassParameters(const LatentClassModelSample& S, const double* b, double* theta) {
  if (!S.T.empty()) {
    const int n = static_cast<int>(S.T.size()) / S.K;
    for (int i = 1; i <= S.K; ++i) {
      double v = S.q0[Z(i - 1)];
      for (int f = 1; f <= n; ++f) v += S.T[Z(i - 1) * Z(n) + Z(f - 1)] * b[f];
      theta[i] = v;
    }
    return;
  }
  for (int i = 1; i <= S.K; ++i) {
    const int m = S.map[Z(i)];
    theta[i] = m > 0 ? b[m] : (S.fixed.empty() ? 0.0 : S.fixed[Z(i)]);
  }
}

void MapLatentClassGradient(const LatentClassModelSample& S, int n, const double* full,
                            double* free) {
  std::fill(free + 1, free + n + 1, 0.0);
  if (!S.T.empty()) {
    for (int i = 1; i <= S.K; ++i)
      for (int f = 1; f <= n; ++f) free[f] += S.T[Z(i - 1) * Z(n) + Z(f - 1)] * full[i];
    return;
  }
  for (int k = 1; k <= S.K; ++k)
    if (const int f = S.map[Z(k)]; f > 0) free[f] += full[k];
}

void EvaluateLatentClassCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, LatentClassModelSample& S) {
  if (S.ihs_form) return EvaluateIhsLatentClassCall(request, b, out, S);
  const RandomParametersSample& B = S.base;
  const int n = b.size(), K = S.K, KC = S.KC, J = S.J;
  Vec theta(Z(K + 1), 0.0);
  ExpandLatentClassParameters(S, b.base(), theta.data());
  out.err = CheckBlocks(S, theta);
  if (out.err != 0) return;
  const bool curvature = request.curvature;
  const int N = B.N;
  if (curvature) {
    S.logl.assign(Z(N), std::numeric_limits<double>::quiet_NaN());
    S.prior.assign(Z(N) * Z(J), 0.0);
    S.posterior.assign(Z(N) * Z(J), 0.0);
    S.best.assign(Z(N), 0);
    S.best_likelihood.assign(Z(N), 0.0);
    S.individual.assign(Z(N) * Z(KC), 0.0);
    S.fitted.assign(B.y.size(), 0.0);
    S.second.assign(B.y.size(), 0.0);
  }
  const int packed = n * (n + 1) / 2;
  CriterionBlockSums total(n, curvature, 2 + (curvature ? packed : 0));
  const int err =
      SumCriterionOverBlocks(N, B.block, total, [&](int first, int last, CriterionBlockSums& sums) {
        Lane W;
        W.lnL.assign(Z(J), 0.0);
        W.lnpi.assign(Z(J), 0.0);
        W.g.assign(Z(J) * Z(KC), 0.0);
        W.gfull.assign(Z(K + 1), 0.0);
        W.score.assign(Z(n + 1), 0.0);
        W.D.assign(Z(Units(S) * Units(S)), 0.0);
        if (curvature) {
          W.H.assign(Z(J) * Z(KC) * Z(KC), 0.0);
          W.Sfull.assign(Z(K) * Z(K), 0.0);
          W.q.assign(Z(K), 0.0);
        }
        for (int i = first + 1; i <= last; ++i) {
          if (B.Periods(i) == 0)
            sums.extra[2] += 1.0;
          else
            IndividualTerms(S, theta, i, curvature, W, sums);
        }
        return W.err;
      });
  out.err = err;
  if (err != 0) return;
  total.CopyTo(out.F, out.g.base(), curvature ? out.H.base() : nullptr);
  if (!curvature) return;
  S.entropy = total.extra[1];
  S.without_data = static_cast<int>(total.extra[2]);
  // The Hessian of F when it is positive definite, else the outer products.
  Vec T(Z(packed + 1), 0.0);
  for (int k = 1; k <= packed; ++k) T[Z(k)] = out.H[k] + total.extra[Z(k + 2)];
  Vec inverse = T, work(Z(n + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, inverse.data(), work.data(), 0, 0, status);
  S.used_outer_products = status != 0;
  S.analytic = T;
  if (status == 0)
    for (int k = 1; k <= packed; ++k) out.H[k] = T[Z(k)];
}

}  // namespace tbk
