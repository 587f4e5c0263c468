// The random-parameters simulated likelihood (see random_parameters_criterion.h).
#include "fsrc/mixed/random_parameters_criterion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_csn.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/mixed/random_parameters_frontier_truncated.h"
#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/mixed/random_parameters_mimic.h"
#include "fsrc/mixed/random_parameters_misreporting.h"
#include "fsrc/mixed/random_parameters_multinomial.h"
#include "fsrc/mixed/random_parameters_selection.h"
#include "fsrc/mixed/random_parameters_two_part.h"
#include "fsrc/numerics/disturbance_densities.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/stratified_negbin_terms.h"

namespace tbk {

namespace {

constexpr double kResidualClip = 5.0;
constexpr double kArcTangentClip = 15.0;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr int kZeroSlot = 50;
constexpr int kOneSlot = 51;

// The normal-Rayleigh frontier's scales must exceed this.
constexpr double kSmallestRayleighScale = 1e-5;
constexpr int kCorrelationOutOfRange = 142;
constexpr int kThresholdsNotOrdered = 43;
// The Student t frontier's nu (half the degrees of freedom) must stay above 2: the variance
// of v then exists with some room (the start values ask for more than 4 degrees of freedom).
constexpr double kLowestHalfDegreesOfFreedom = 2.0;

// The linear frontiers' noise at the index a (the constant carries the draw of u): the
// logistic or Student t log-density of e = y - a with scale tail[0] (and nu = tail[1]).
double LinearFrontierPeriod(PeriodDensity d, double y, double a, const double* tail, double& dlda,
                            double* dtail) {
  const double x[2] = {0.0, a}, one[2] = {0.0, 1.0};
  DisturbanceDensityTerms t;
  if (d == PeriodDensity::kLogisticFrontier) {
    ComputeFrontierDensityTerm(y, x, one, 1, tail[0], t);
  } else {
    ComputeFrontierSeriesTerm(y, x, one, 1, tail[0], tail[1], t);
    dtail[1] = t.d_nu;
  }
  dlda = t.d_mean;
  dtail[0] = t.d_sigma;
  return t.log_f;
}

// ln F and ln(1 - F) of a binary link at a, with their derivatives.
void BinaryLink(PeriodDensity d, double a, double& lnF, double& ln1F, double& dF, double& d1F) {
  switch (d) {
    case PeriodDensity::kProbit: {
      double pdf = 0.0, l0 = 0.0, l1 = 0.0;
      const double P = NormalCdfPdfMills(a, pdf, l0, l1);
      lnF = std::log(P);
      dF = l1;
      const double Q = NormalCdfPdfMills(-a, pdf, l0, l1);
      ln1F = std::log(Q);
      d1F = -l1;
      return;
    }
    case PeriodDensity::kLogit: {
      const double F = 1.0 / (1.0 + std::exp(-a));
      lnF = -std::log1p(std::exp(-a));
      ln1F = -std::log1p(std::exp(a));
      dF = 1.0 - F;
      d1F = -F;
      return;
    }
    case PeriodDensity::kCompLogLog: {
      const double e = std::exp(a);
      const double F = -std::expm1(-e);
      lnF = std::log(F);
      ln1F = -e;
      dF = e * std::exp(-e) / F;
      d1F = -e;
      return;
    }
    case PeriodDensity::kArcTangent: {
      // F = (2/pi) atan(e^a), 1 - F = (2/pi) atan(e^-a), the index within +-15 as the base
      // model takes it.
      const double e = std::exp(std::clamp(a, -kArcTangentClip, kArcTangentClip));
      const double P = std::atan(e) * kTwoOverPi, Q = std::atan(1.0 / e) * kTwoOverPi;
      const double f = kTwoOverPi * e / (1.0 + e * e);
      lnF = std::log(P);
      ln1F = std::log(Q);
      dF = f / P;
      d1F = -f / Q;
      return;
    }
    default: {  // Gompertz: F = exp(-exp(-a))
      const double e = std::exp(-a);
      const double Q = -std::expm1(-e);
      lnF = -e;
      ln1F = std::log(Q);
      dF = e;
      d1F = -std::exp(-e) * e / Q;
      return;
    }
  }
}

}  // namespace

int PeriodDensityTail(PeriodDensity density) {
  if (density == PeriodDensity::kSelection || density == PeriodDensity::kSelectionEffects ||
      density == PeriodDensity::kStudentFrontier || density == PeriodDensity::kFrontierHalfNormal ||
      density == PeriodDensity::kRayleighFrontier)
    return 2;
  if (density == PeriodDensity::kLogisticFrontier || density == PeriodDensity::kTruncatedFrontier)
    return 1;
  return density == PeriodDensity::kNegativeBinomial || density == PeriodDensity::kLinear ||
                 density == PeriodDensity::kTobit || density == PeriodDensity::kTruncation ||
                 density == PeriodDensity::kSurvival || density == PeriodDensity::kGrouped ||
                 IsBivariateProbitDensity(density) || IsTwoPartDensity(density)
             ? 1
             : 0;
}

int PeriodDensityTail(const PeriodDensityForm& form) {
  if (form.density == PeriodDensity::kSurvivalSelection) return form.held + 2;
  if (IsCountRegimeDensity(form.density)) return CountRegimeTail(form);
  if (form.density == PeriodDensity::kLoglinear) return LoglinearDensityTail(form);
  if (IsTwoPartDensity(form.density)) return TwoPartTail(form);
  if (form.frontier_skew || form.frontier_management)
    return 3 + form.management_means + form.skew_symmetric + form.skew_one_sided;
  if (form.density == PeriodDensity::kFrontierHalfNormal && form.frontier_time_varying)
    return form.tv_mean + 2 + (form.tv_decay == 0 ? 1 : form.tv_decay);
  if (form.density == PeriodDensity::kFrontierHalfNormal && form.frontier_mean) return 3;
  return form.density == PeriodDensity::kOrdered ? form.thresholds
                                                 : PeriodDensityTail(form.density);
}

bool ClipsIndexAt20(PeriodDensity density) {
  return density != PeriodDensity::kProbit && density != PeriodDensity::kLinear &&
         density != PeriodDensity::kTobit && density != PeriodDensity::kTruncation &&
         density != PeriodDensity::kOrdered && density != PeriodDensity::kSurvival &&
         density != PeriodDensity::kGrouped && !IsPairedDensity(density) &&
         density != PeriodDensity::kMultinomialLogit &&
         density != PeriodDensity::kSurvivalSelection && density != PeriodDensity::kLoglinear &&
         !IsTwoPartDensity(density) && !IsLinearFrontierDensity(density) &&
         density != PeriodDensity::kFrontierHalfNormal && density != PeriodDensity::kMisreporting &&
         density != PeriodDensity::kTruncatedFrontier &&
         density != PeriodDensity::kRayleighFrontier;
}

namespace {

// ln P(Y <= M) (censor 1) or ln P(Y >= M) (censor 2) of the Poisson with mean e^a, and its
// derivative by a: d P(Y <= M)/da = -lambda p(M), d P(Y >= M)/da = lambda p(M - 1). The upper
// tail is summed on its own when it is the smaller side, so that it keeps its digits.
double CensoredPoisson(const PeriodConstant& c, double a, double& dlda) {
  const double lambda = std::exp(a);
  const int M = c.bound;
  auto log_p = [&](int j) { return j * a - lambda - LogGamma(j + 1.0); };
  double F = 0.0, dF = 0.0;
  if (c.censor == 1) {
    if (M < 0) {
      dlda = 0.0;
      return std::log(kSmallestLikelihood);
    }
    for (int j = 0; j <= M; ++j) F += std::exp(log_p(j));
    dF = -lambda * std::exp(log_p(M));
  } else {
    if (M <= 0) {
      dlda = 0.0;
      return 0.0;
    }
    if (lambda < M) {
      // The upper tail directly: its terms fall by lambda / (j + 1) < 1 from the first.
      for (int j = M;; ++j) {
        const double p = std::exp(log_p(j));
        F += p;
        if (p <= 1e-17 * F || j > M + 100000) break;
      }
    } else {
      double below = 0.0;
      for (int j = 0; j < M; ++j) below += std::exp(log_p(j));
      F = 1.0 - below;
    }
    dF = lambda * std::exp(log_p(M - 1));
  }
  F = std::max(F, kSmallestLikelihood);
  dlda = dF / F;
  return std::log(F);
}

constexpr double kInfiniteLimit = 1e10;
constexpr double kTruncationFloor = 1e-10;

// The censored normal regression in (beta/sigma, theta = 1/sigma): between the limits the
// density theta phi(theta y - a); at or below the lower limit Phi(theta L - a); at or above the
// upper one Phi(a - theta U).
double TobitPeriod(const PeriodConstant& c, double y, double a, double theta, double& dlda,
                   double& dtheta) {
  const double L = c.lower, U = c.upper;
  if (y > L && y < U) {
    const double e = theta * y - a;
    dlda = e;
    dtheta = 1.0 / theta - e * y;
    return std::log(theta) - 0.5 * e * e - kHalfLogTwoPi;
  }
  const bool below = y <= L;
  const double z = below ? theta * L - a : a - theta * U;
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(z, pdf, l0, lambda);
  dlda = below ? -lambda : lambda;
  dtheta = below ? lambda * L : -lambda * U;
  return std::log(P);
}

// The truncated normal regression: theta phi(theta y - a) / [Phi(theta U - a) - Phi(theta L -
// a)], an infinite limit's terms vanishing; the probability of the range floored at 1e-10.
double TruncatedPeriod(const PeriodConstant& c, double y, double a, double theta, double& dlda,
                       double& dtheta) {
  const double L = c.lower, U = c.upper;
  const bool has_lower = L > -kInfiniteLimit, has_upper = U < kInfiniteLimit;
  const double zL = theta * L - a, zU = theta * U - a;
  double D = 0.0;
  if (!has_lower)
    D = has_upper ? NormalCdf(zU) : 1.0;
  else if (!has_upper)
    D = NormalCdf(-zL);
  else if (zL > 0.0)
    D = NormalCdf(-zL) - NormalCdf(-zU);
  else
    D = NormalCdf(zU) - NormalCdf(zL);
  D = std::max(D, kTruncationFloor);
  const double fL = has_lower ? NormalPdf(zL) : 0.0, fU = has_upper ? NormalPdf(zU) : 0.0;
  const double e = theta * y - a;
  dlda = e - (fL - fU) / D;
  dtheta = 1.0 / theta - e * y - ((has_upper ? U * fU : 0.0) - (has_lower ? L * fL : 0.0)) / D;
  return std::log(theta) - 0.5 * e * e - kHalfLogTwoPi - std::log(D);
}

// The grouped regression: the probability Phi(theta U - a) - Phi(theta L - a) of the observed
// cell between its limits L and U (the outer cells open); a period whose probability is not
// positive adds nothing.
double GroupedPeriod(const PeriodConstant& c, double a, double theta, double& dlda,
                     double& dtheta) {
  const double L = c.lower, U = c.upper;
  const bool first = !(L > -kInfiniteLimit), last = !(U < kInfiniteLimit);
  const double zL = theta * L - a, zU = theta * U - a;
  double D = 0.0;
  if (first)
    D = last ? 1.0 : NormalCdf(zU);
  else if (last)
    D = NormalCdf(-zL);
  else if (zL > 0.0)
    D = NormalCdf(-zL) - NormalCdf(-zU);
  else
    D = NormalCdf(zU) - NormalCdf(zL);
  if (!(D > 0.0)) {
    dlda = dtheta = 0.0;
    return 0.0;
  }
  const double fL = first ? 0.0 : NormalPdf(zL), fU = last ? 0.0 : NormalPdf(zU);
  dlda = -(fU - fL) / D;
  dtheta = ((last ? 0.0 : U * fU) - (first ? 0.0 : L * fL)) / D;
  return std::log(D);
}

// F and f of the ordered links at t, the argument bounded as the ordered model bounds it.
void OrderedLinkValues(OrderedDensityLink link, double t, double& F, double& f) {
  switch (link) {
    case OrderedDensityLink::kNormal:
      t = std::clamp(t, -20.0, 7.9);
      F = 0.5 * std::erfc(-t * 0.70710678118654752440);
      f = 0.39894228040143267794 * std::exp(-0.5 * t * t);
      return;
    case OrderedDensityLink::kLogistic:
      t = std::clamp(t, -100.0, 100.0);
      F = 1.0 / (1.0 + std::exp(-t));
      f = F * (1.0 - F);
      return;
    case OrderedDensityLink::kExtremeValue: {
      t = std::clamp(t, -100.0, 100.0);
      const double e = std::min(std::exp(t), 100.0);
      F = -std::expm1(-e);
      f = std::exp(-e) * e;
      return;
    }
    case OrderedDensityLink::kArcTangent: {
      t = std::clamp(t, -kArcTangentClip, kArcTangentClip);
      const double e = std::exp(t);
      F = kTwoOverPi * std::atan(e);
      f = kTwoOverPi * e / (1.0 + e * e);
      return;
    }
    case OrderedDensityLink::kGompertz: {
      t = std::clamp(t, -100.0, 100.0);
      const double e = std::min(std::exp(-t), 100.0);
      F = std::exp(-e);
      f = F * e;
      return;
    }
  }
}

// P(y = j) = F(mu(j) - a) - F(mu(j-1) - a), mu(-1) = -inf, mu(0) = 0, mu(M+1) = +inf, floored
// at 1e-6 as the ordered model floors it; mu(1..M) are the tail.
double OrderedPeriod(const PeriodDensityForm& form, double y, double a, const double* mu,
                     double& dlda, double* dmu) {
  const int M = form.thresholds;
  const int j = std::clamp(static_cast<int>(std::lround(y)), 0, M + 1);
  for (int m = 0; m < M; ++m) dmu[m] = 0.0;
  const bool has_upper = j <= M, has_lower = j >= 1;
  double Fu = 1.0, fu = 0.0, Fl = 0.0, fl = 0.0;
  if (has_upper) OrderedLinkValues(form.link, (j == 0 ? 0.0 : mu[j - 1]) - a, Fu, fu);
  if (has_lower) OrderedLinkValues(form.link, (j == 1 ? 0.0 : mu[j - 2]) - a, Fl, fl);
  const double P = std::max(Fu - Fl, form.cell_floor);
  dlda = -(fu - fl) / P;
  if (has_upper && j >= 1) dmu[j - 1] = fu / P;
  if (has_lower && j >= 2) dmu[j - 2] = -fl / P;
  return std::log(P);
}

constexpr double kSurvivalExponentBound = 30.0;
constexpr double kSurvivalFloor = 1e-20;

// The parametric survival model of the log duration y in (beta/sigma, theta = 1/sigma): with
// z = theta y - a (bounded to +-30), ln f = d ln(theta f(z)) + (1 - d) ln S(z), the density
// and survival of the model's standardised distribution, floored as the survival model floors
// them. r = -d ln f / dz, so d ln f / da = r and d ln f / d theta = d / theta - r y.
double SurvivalPeriod(const PeriodDensityForm& form, const PeriodConstant& c, double y, double a,
                      double theta, double& dlda, double& dtheta) {
  const double d = c.failure;
  const double z = std::clamp(theta * y - a, -kSurvivalExponentBound, kSurvivalExponentBound);
  const double v = std::exp(z);
  double S = 0.0, f = 0.0, r = 0.0;
  switch (form.survival) {
    case SurvivalDensityType::kLoglogistic:
      S = 1.0 / (1.0 + v);
      f = S * (1.0 - S);
      r = (1.0 + d) * v * S - d;
      break;
    case SurvivalDensityType::kLognormal:
      S = 0.5 * std::erfc(z * 0.70710678118654752440);
      f = 0.39894228040143267794 * std::exp(-0.5 * z * z);
      r = d > 0.5 ? z : f / std::max(S, kSurvivalFloor);
      break;
    case SurvivalDensityType::kWeibull:
      S = std::exp(-v);
      f = std::exp(z - v);
      r = v - d;
      break;
  }
  dlda = r;
  dtheta = d / theta - r * y;
  return d * std::log(std::max(f * theta, kSurvivalFloor)) +
         (1.0 - d) * std::log(std::max(S, kSurvivalFloor));
}

}  // namespace

double SurvivalLogDensity(const PeriodDensityForm& form, const PeriodConstant& c, double y,
                          double a, double theta, double& dlda, double& dtheta) {
  return SurvivalPeriod(form, c, y, a, theta, dlda, dtheta);
}

PeriodConstant PeriodConstantOf(const PeriodDensityForm& form, double y, const double* tail,
                                int censor, int bound) {
  PeriodConstant c;
  if (form.density == PeriodDensity::kPoisson) c.lnf = -LogGamma(y + 1.0);
  if (form.density == PeriodDensity::kPoisson && form.censored) {
    c.censor = censor;
    c.bound = bound;
  }
  if (IsCountRegimeDensity(form.density)) CountRegimeConstant(form, y, tail, c);
  if (form.density == PeriodDensity::kNegativeBinomial && !form.stratified) {
    const double theta = tail[0];
    c.lnf = LogGamma(theta + y) - LogGamma(theta) - LogGamma(y + 1.0);
    c.dtail = Digamma(theta + y) - Digamma(theta);
  }
  return c;
}

double PeriodLogDensity(const PeriodDensityForm& form, double y, double a, const double* tail,
                        bool clip_residual, double& dlda, double* dtail,
                        const PeriodConstant* constant) {
  if (ClipsIndexAt20(form.density)) a = std::clamp(a, -kIndexClip, kIndexClip);
  switch (form.density) {
    case PeriodDensity::kProbit:
    case PeriodDensity::kLogit:
    case PeriodDensity::kCompLogLog:
    case PeriodDensity::kGompertz:
    case PeriodDensity::kArcTangent: {
      double lnF = 0.0, ln1F = 0.0, dF = 0.0, d1F = 0.0;
      if (!form.fractional && form.density == PeriodDensity::kProbit) {
        // Phi(q a) with the base model's bounds on its argument.
        const double q = y > 0.5 ? 1.0 : -1.0;
        double pdf = 0.0, l0 = 0.0, l1 = 0.0;
        const double P = NormalCdfPdfMills(q * a, pdf, l0, l1);
        dlda = q * l1;
        return std::log(P);
      }
      BinaryLink(form.density, a, lnF, ln1F, dF, d1F);
      if (!form.fractional) {
        const bool one = y > 0.5;
        dlda = one ? dF : d1F;
        return one ? lnF : ln1F;
      }
      dlda = y * dF + (1.0 - y) * d1F;
      return y * lnF + (1.0 - y) * ln1F;
    }
    case PeriodDensity::kPoisson: {
      const double lambda = std::exp(a);
      if (constant != nullptr && constant->censor != 0) return CensoredPoisson(*constant, a, dlda);
      const double c = constant != nullptr ? constant->lnf : -LogGamma(y + 1.0);
      double lnf = y * a + c - lambda;
      dlda = y - lambda;
      if (form.truncated) {
        lnf -= std::log(-std::expm1(-lambda));
        dlda -= lambda / std::expm1(lambda);
      }
      return lnf;
    }
    case PeriodDensity::kNegativeBinomial: {
      const double theta = tail[0];
      const double lambda = std::exp(a);
      if (form.stratified) {
        const StratifiedNegbinTerms o =
            StratifiedNegbinLogDensity(y, lambda, theta, StratifiedNegbinConstantOf(y, theta));
        dlda = o.dIndex;
        dtail[0] = o.dAlpha;
        return o.logf;
      }
      const PeriodConstant c = constant != nullptr ? *constant : PeriodConstantOf(form, y, tail);
      const double tl = theta + lambda;
      const double ln_ratio = std::log(theta / tl);
      dlda = theta * (y - lambda) / tl;
      dtail[0] = c.dtail + ln_ratio + (lambda - y) / tl;
      return c.lnf + theta * ln_ratio + y * (a - std::log(tl));
    }
    case PeriodDensity::kTobit:
    case PeriodDensity::kTruncation: {
      const PeriodConstant c = constant != nullptr ? *constant : PeriodConstant{};
      return form.density == PeriodDensity::kTobit
                 ? TobitPeriod(c, y, a, tail[0], dlda, dtail[0])
                 : TruncatedPeriod(c, y, a, tail[0], dlda, dtail[0]);
    }
    case PeriodDensity::kOrdered:
      return OrderedPeriod(form, y, a, tail, dlda, dtail);
    case PeriodDensity::kGrouped:
      return GroupedPeriod(constant != nullptr ? *constant : PeriodConstant{}, a, tail[0], dlda,
                           dtail[0]);
    case PeriodDensity::kSurvival:
      return SurvivalPeriod(form, constant != nullptr ? *constant : PeriodConstant{}, y, a, tail[0],
                            dlda, dtail[0]);
    case PeriodDensity::kBivariateProbit:
    case PeriodDensity::kBivariateSelection:
    case PeriodDensity::kPartialObservability:
    case PeriodDensity::kSelection:
    case PeriodDensity::kSelectionEffects:
    case PeriodDensity::kMultinomialLogit:
    case PeriodDensity::kSurvivalSelection:
    case PeriodDensity::kTwoPart:
    case PeriodDensity::kMisreporting:
      break;  // several indices or draws: PairedPeriodLogDensity, MultinomialLogitPeriod,
              // SurvivalSelectionPeriod, MisreportingPeriod
    case PeriodDensity::kZeroInflatedCount:
    case PeriodDensity::kHurdleCount:
      return CountRegimePeriod(form, *constant, y, a, tail, dlda, dtail);
    case PeriodDensity::kNegbinX:            // two indices: TwoIndexPeriodLogDensity
    case PeriodDensity::kTruncatedFrontier:  // three indices: TruncatedFrontierPeriod
      break;
    case PeriodDensity::kLoglinear:
      return LoglinearPeriod(form, constant != nullptr ? *constant : PeriodConstant{}, y, a, tail,
                             dlda, dtail);
    case PeriodDensity::kLogisticFrontier:
    case PeriodDensity::kStudentFrontier:
      return LinearFrontierPeriod(form.density, y, a, tail, dlda, dtail);
    case PeriodDensity::kRayleighFrontier: {
      const double S = form.frontier_sign;
      double d[3] = {};
      int err = 0;
      const double lnf = ComputeRayleighFrontierTerm(S * (y - a), tail[0], tail[1], d, err);
      dlda = -S * d[0];
      dtail[0] = d[1];
      dtail[1] = d[2];
      return lnf;
    }
    case PeriodDensity::kFrontierHalfNormal:
      if (form.frontier_exponential)
        return FrontierExponentialPeriod(form.frontier_sign, y, a, tail, dlda, dtail);
      if (form.frontier_mean) {
        // The latent-class truncated form's base model at its start, in (beta/sigma, mu,
        // theta, lambda): only its value (the restricted log-likelihood) is asked of it.
        const double theta = tail[1], lambda = tail[2];
        const double sv = 1.0 / (theta * std::sqrt(1.0 + lambda * lambda));
        const double deviations[3] = {tail[0], sv, lambda * sv};
        double d = 0.0, dt[3] = {};
        const double lnf =
            FrontierTruncatedDeviationsPeriod(form.frontier_sign, y, a / theta, deviations, d, dt);
        dlda = d / theta;
        dtail[0] = dt[0];
        dtail[1] = dtail[2] = 0.0;
        return lnf;
      }
      return FrontierHalfNormalPeriod(form.frontier_sign, y, a, tail, dlda, dtail);
    case PeriodDensity::kLinear: {
      const double sigma = tail[0];
      double e = y - a;
      if (clip_residual) e = std::clamp(e, -kResidualClip * sigma, kResidualClip * sigma);
      const double s2 = sigma * sigma;
      dlda = e / s2;
      dtail[0] = e * e / (s2 * sigma) - 1.0 / sigma;
      return -e * e / (2.0 * s2) - std::log(sigma) - kHalfLogTwoPi;
    }
  }
  dlda = 0.0;
  return 0.0;
}

void SubtractFreeScore(const std::vector<int>& map, const std::vector<double>& G, int K, int n,
                       double w, std::vector<double>& score, std::vector<double>& g) {
  std::fill(score.begin(), score.end(), 0.0);
  for (int j = 1; j <= K; ++j)
    if (const int m = map[Z(j)]; m > 0) score[Z(m)] += G[Z(j)];
  for (int j = 1; j <= n; ++j) g[Z(j)] -= w * score[Z(j)];
}

void ExpandRandomParameters(const RandomParametersSample& s, const double* b, double* theta) {
  const int K = s.layout.K;
  for (int i = 1; i <= K; ++i) {
    const int m = s.map[Z(i)];
    if (m > 0)
      theta[i] = b[m];
    else if (m == -kZeroSlot)
      theta[i] = 0.0;
    else if (m == -kOneSlot)
      theta[i] = 1.0;
    else
      theta[i] = s.values[Z(-m)];
  }
}

namespace {

// The parameters of one evaluation, read from the full vector.
struct Prepared {
  Vec theta;  // 1..K
  Vec sigma;  // 1..NRP (tie mode 2 doubled; exp of the first under ;SFM)
  Vec c;      // 1/sqrt(1 - rho^2) per random parameter (AR1)
  const double* tail = nullptr;
  MisreportingRow misreporting;  // the misreporting model's cut points and correlations
};

// The work of one lane.
struct Lane {
  Vec beta, gr, G, E1, E2, Sx, w, e, d, s, hetero, mult, score, effect, dtail;
  // The fixed-management frontier's ;Means: the individual's means and the sum of d ln f/da.
  Vec xbar;
  double sum_dlda = 0.0;
  // The indices of the paired and multinomial densities and their derivatives (1-based).
  Vec index, dindex;
  // Per kept period and ;REM name: the individual's draw of the name's value (1-based).
  std::vector<int> slot, codes;
  IndividualDraws draws;
  RandomGeneratorStateRecord generator;
  std::vector<PeriodConstant> constant;  // per kept period of the individual
};

// The terms of draw r of individual i over the periods that share its set q of draws (all
// periods, or period q under AR1): the sum of ln f, with the gradient of the draw added to
// W.gr and beta_ir left in W.beta.
// The shift of the fixed-management frontier's common draw: delta_j times the individual's mean
// of random variable j + 1 over its periods; the means are left in W.xbar.
void ManagementMeansShift(const RandomParametersSample& S, const double* delta, int t0, int T,
                          Lane& W) {
  const RandomParametersLayout& Y = S.layout;
  const int n = S.form.management_means;
  W.xbar.assign(Z(n + 1), 0.0);
  W.sum_dlda = 0.0;
  double shift = 0.0;
  for (int j = 1; j <= n; ++j) {
    const int column = Y.Mean(j + 1) - 1;
    for (int t = 0; t < T; ++t) W.xbar[Z(j)] += S.x[Z(t0 + t) * Z(Y.KX) + Z(column)];
    W.xbar[Z(j)] /= T;
    shift += delta[j - 1] * W.xbar[Z(j)];
  }
  for (int k = 1; k <= Y.NRP; ++k) W.w[Z(k)] += shift;
}

double DrawSetTerms(const RandomParametersSample& S, const Prepared& P, int i, int r, int q,
                    bool final_pass, const double* z, const double* h, Lane& W) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, NFX = Y.NFX, NRP = Y.NRP, NZ = Y.NZ, NH = Y.NH;
  const int t0 = S.first[Z(i - 1)], T = S.Periods(i);
  const int tail_at = Y.Core();
  const int ntail = PeriodDensityTail(S.form);
  const double* theta = P.theta.data();
  double* dtail = W.dtail.data();
  for (int k = 1; k <= NRP; ++k) {
    const double wk = W.draws.W(r, q, k);
    if (Y.AR1 == 0) {
      W.w[Z(k)] = wk;
      continue;
    }
    const double rho = theta[Y.Autocorrelation(k)];
    if (q == 1) {
      W.e[Z(k)] = wk * P.c[Z(k)];
      W.d[Z(k)] = W.e[Z(k)] * rho * P.c[Z(k)] * P.c[Z(k)];
    } else {
      W.d[Z(k)] = rho * W.d[Z(k)] + W.e[Z(k)];
      W.e[Z(k)] = rho * W.e[Z(k)] + wk;
    }
    W.w[Z(k)] = W.e[Z(k)];
  }
  // The dynamic multinomial logit: outcome j's effect enters both of its equations.
  if (S.form.dynamic)
    for (int k = NRP / 2 + 1; k <= NRP; ++k) W.w[Z(k)] = W.w[Z(k - NRP / 2)];
  // The fixed-management frontier with ;Means: the common draw moves by the deltas times the
  // individual's means of the random variables 2, 3, ...
  const int nmeans = S.form.management_means;
  if (nmeans > 0) ManagementMeansShift(S, P.tail + 3, t0, T, W);
  // beta_ir.
  for (int j = 1; j <= NFX; ++j) W.beta[Z(j)] = theta[j];
  for (int k = 1; k <= NRP; ++k) {
    double v = theta[Y.Mean(k)] + W.s[Z(k)] * W.w[Z(k)];
    for (int m = 1; m <= NZ; ++m) v += theta[Y.MeanShift(k, m)] * z[m - 1];
    for (int j = 1; Y.COR != 0 && j < k; ++j) v += theta[Y.CholeskyAt(k, j)] * W.w[Z(j)];
    W.mult[Z(k)] = 1.0;
    if (S.code[Z(k)] == kDrawLognormal) {
      v = std::exp(v);
      W.mult[Z(k)] = v;
    }
    W.beta[Z(Y.Mean(k))] = v;
  }
  // The closed-skew-normal frontier's persistent inefficiency in this draw.
  const double* zs = ClosedSkewNormalScaleValues(S, i);
  const double skew =
      S.form.frontier_skew
          ? ClosedSkewNormalShift(S.form.frontier_sign, P.tail[0],
                                  P.tail[2] + ClosedSkewNormalExponent(S.form, P.tail, zs, true),
                                  W.draws.E(r, 1))
          : 0.0;
  // The fixed-management frontier: half the squared common draw, alpha_mm's regressor.
  const int moved = S.form.frontier_management ? 1 : 0;
  const double half_square = moved != 0 ? 0.5 * W.w[1] * W.w[1] : 0.0;
  // The periods that share these draws.
  double Sr = 0.0;
  std::fill(W.Sx.begin(), W.Sx.end(), 0.0);
  const int tfirst = Y.AR1 != 0 ? q : 1, tlast = Y.AR1 != 0 ? q : T;
  const bool paired = IsPairedDensity(S.form.density);
  const bool multinomial = S.form.density == PeriodDensity::kMultinomialLogit;
  // The indices of the equations (or outcomes) a regressor's tag names: W.index[1..].
  const int* eq = S.equation.empty() ? nullptr : S.equation.data();
  // The regime heterogeneity's draws of this replication: its own and the count's.
  if (S.form.regime_heterogeneity && IsCountRegimeDensity(S.form.density))
    for (int t = tfirst; t <= tlast; ++t) {
      W.constant[Z(t - 1)].regime_own = W.draws.E(r, q);
      W.constant[Z(t - 1)].regime_shared = S.form.count_draw > 0 ? W.w[Z(S.form.count_draw)] : 0.0;
    }
  // The time-varying frontier: one term of the individual's periods at beta_ir.
  const bool time_varying = S.form.frontier_time_varying;
  if (time_varying)
    Sr = FrontierTimeVaryingDraw(
        S.form.frontier_sign, S.y.data() + t0, S.x.data() + Z(t0) * Z(KX), T, KX, W.beta.data() + 1,
        P.tail, TimeVaryingListsOf(S.regime, S.form.tv_mean, S.form.tv_decay, t0, T),
        W.Sx.data() + 1, W.gr.data() + tail_at + 1);
  for (int t = tfirst; t <= tlast && !time_varying; ++t) {
    const std::size_t row = Z(t0 + t - 1);
    const double* x = S.x.data() + row * Z(KX);
    double a = S.offset.empty() ? 0.0 : S.offset[row];
    double a2 = 0.0;
    if (eq != nullptr) {
      std::fill(W.index.begin(), W.index.end(), 0.0);
      for (int j = 1; j <= KX; ++j) W.index[Z(eq[j - 1])] += x[j - 1] * W.beta[Z(j)];
      a += W.index[1];
      a2 = W.index[2];
    } else {
      for (int j = 1; j <= KX; ++j) a += x[j - 1] * W.beta[Z(j)];
    }
    // The grouped random effects: each effect sums the draws of its names' values.
    const int names = static_cast<int>(S.effect_of.size());
    if (Y.NRE > 0) {
      std::fill(W.effect.begin(), W.effect.end(), 0.0);
      for (int n = 0; n < names; ++n)
        W.effect[Z(S.effect_of[Z(n)])] += W.draws.V(r, W.slot[Z((t - 1) * names + n)]);
      for (int e = 1; e <= Y.NRE; ++e) a += theta[Y.GroupedEffect(e)] * W.effect[Z(e)];
    }
    double dlda = 0.0, dlda2 = 0.0;
    if (IsTwoPartDensity(S.form.density)) {
      Sr += TwoPartPeriod(S.form, S.y[row], S.y2[row], a, a2, P.tail, dlda, dlda2, dtail);
      W.dindex[1] = dlda;
      W.dindex[2] = dlda2;
    } else if (paired) {
      Sr += PairedPeriodLogDensity(S.form.density, S.y[row], S.y2.empty() ? 0.0 : S.y2[row], a, a2,
                                   P.tail, dlda, dlda2, dtail);
      W.dindex[1] = dlda;
      W.dindex[2] = dlda2;
      // The selection model: d ln f / d g times the held regressors.
      if (final_pass && S.held_cross > 0) {
        const double* hv = S.held_values.data() + row * Z(S.held_cross);
        for (int k = 0; k < S.held_cross; ++k) W.gr[Z(Y.K + 1 + k)] += dlda2 * hv[k];
      }
    } else if (S.form.density == PeriodDensity::kTruncatedFrontier) {
      Sr += TruncatedFrontierPeriod(S.form.frontier_sign, S.y[row], a, a2, W.index[3], P.tail[0],
                                    W.dindex.data() + 1, dtail[0]);
      dlda = W.dindex[1];
    } else if (S.form.density == PeriodDensity::kNegbinX) {
      Sr += TwoIndexPeriodLogDensity(S.form, S.y[row], a, a2, dlda, dlda2);
      W.dindex[1] = dlda;
      W.dindex[2] = dlda2;
    } else if (S.form.density == PeriodDensity::kSurvivalSelection) {
      const int m = S.form.held;
      Sr += SurvivalSelectionPeriod(S.form, W.constant[Z(t - 1)], S.y[row], S.y2[row], a,
                                    NRP > 0 ? W.w[1] : 0.0, S.held_values.data() + row * Z(m),
                                    P.tail, dlda, dtail);
    } else if (multinomial && S.form.dynamic) {
      // The first kept period by its own equation (outcomes J + 1..2J), the later ones by
      // theirs; the other equation's indices take no derivative.
      const int J = S.form.outcomes - 1, at = t == 1 ? J : 0;
      std::fill(W.dindex.begin(), W.dindex.end(), 0.0);
      Sr += MultinomialLogitPeriod(S.y[row], W.index.data() + at, J, W.dindex.data() + at);
    } else if (multinomial) {
      Sr += MultinomialLogitPeriod(S.y[row], W.index.data(), S.form.outcomes - 1, W.dindex.data());
    } else if (S.form.density == PeriodDensity::kMisreporting) {
      Sr += MisreportingPeriod(S.form, P.misreporting, S.y[row], W.index.data(), W.dindex.data(),
                               W.gr.data() + MisreportingCutPoints(Y));
    } else {
      Sr += PeriodLogDensity(
          S.form, S.y[row], a + skew + (moved != 0 ? P.tail[0] * half_square : 0.0), P.tail + moved,
          final_pass, dlda, dtail + moved, &W.constant[Z(t - 1)]);
      if (moved != 0) {
        dtail[0] = dlda * half_square;
        W.sum_dlda += dlda;
      }
      if (S.form.frontier_skew) {
        dtail[0] += dlda * skew / P.tail[0];
        dtail[2] = dlda * skew;
        ClosedSkewNormalTailScores(S.form, dlda * skew, zs, dtail);
      }
    }
    if (eq != nullptr)
      for (int j = 1; j <= KX; ++j) W.Sx[Z(j)] += W.dindex[Z(eq[j - 1])] * x[j - 1];
    else
      for (int j = 1; j <= KX; ++j) W.Sx[Z(j)] += dlda * x[j - 1];
    for (int e = 1; e <= Y.NRE; ++e) W.gr[Z(Y.GroupedEffect(e))] += dlda * W.effect[Z(e)];
    for (int m = 0; m < ntail; ++m) W.gr[Z(tail_at + 1 + m)] += dtail[m];
  }
  // The chain from the coefficients to the parameters.
  for (int j = 1; j <= NFX; ++j) W.gr[Z(j)] += W.Sx[Z(j)];
  if (nmeans > 0) {
    // d/d shift: each coefficient's scale, and alpha_mm w of the half square.
    double dshift = P.tail[0] * W.w[1] * W.sum_dlda;
    for (int k = 1; k <= NRP; ++k) dshift += W.Sx[Z(Y.Mean(k))] * W.s[Z(k)] * W.hetero[Z(k)];
    for (int j = 1; j <= nmeans; ++j) W.gr[Z(tail_at + 3 + j)] += dshift * W.xbar[Z(j)];
  }
  for (int k = 1; k <= NRP; ++k) {
    const double v = W.Sx[Z(Y.Mean(k))] * W.mult[Z(k)];
    W.gr[Z(Y.Mean(k))] += v;
    W.gr[Z(Y.Scale(k))] += v * W.w[Z(k)] * W.hetero[Z(k)];
    for (int m = 1; m <= NZ; ++m) W.gr[Z(Y.MeanShift(k, m))] += v * z[m - 1];
    for (int m = 1; m <= NH; ++m)
      W.gr[Z(Y.VarianceShift(k, m))] += v * W.s[Z(k)] * W.w[Z(k)] * h[m - 1];
    for (int j = 1; Y.COR != 0 && j < k; ++j) W.gr[Z(Y.CholeskyAt(k, j))] += v * W.w[Z(j)];
    if (Y.AR1 == 0) continue;
    W.gr[Z(Y.Autocorrelation(k))] += v * W.s[Z(k)] * W.d[Z(k)];
    for (int j = 1; Y.COR != 0 && j < k; ++j)
      W.gr[Z(Y.Autocorrelation(j))] += v * theta[Y.CholeskyAt(k, j)] * W.d[Z(j)];
  }
  // The closed skew normal's random effect: its scale's exponents.
  for (int m = 0; m < S.form.skew_symmetric; ++m)
    W.gr[Z(tail_at + 4 + m)] += W.Sx[Z(Y.Mean(1))] * W.s[1] * W.w[1] * zs[m];
  return Sr;
}

// The grouped random effects of an individual: one standard normal per replication for each
// value a ;REM name takes in its kept periods (name by name, values in increasing order);
// W.slot gives each period's draw of each name. Returns the number of draws.
int GroupedEffectSlots(const RandomParametersSample& S, int t0, int T, Lane& W) {
  const int names = static_cast<int>(S.effect_of.size());
  if (S.layout.NRE == 0 || names == 0) return 0;
  W.slot.assign(Z(T * names), 0);
  int drawn = 0;
  for (int n = 0; n < names; ++n) {
    W.codes.clear();
    for (int t = 0; t < T; ++t) W.codes.push_back(S.effect_code[Z((t0 + t) * names + n)]);
    std::sort(W.codes.begin(), W.codes.end());
    W.codes.erase(std::unique(W.codes.begin(), W.codes.end()), W.codes.end());
    for (int t = 0; t < T; ++t) {
      const int code = S.effect_code[Z((t0 + t) * names + n)];
      const auto at = std::lower_bound(W.codes.begin(), W.codes.end(), code) - W.codes.begin();
      W.slot[Z(t * names + n)] = drawn + static_cast<int>(at) + 1;
    }
    drawn += static_cast<int>(W.codes.size());
  }
  return drawn;
}

// One individual: ln Lbar (false when the simulated likelihood vanished), the score in the full
// vector (K), the conditional means and standard deviations (KX) and, for the linear form, its
// residual sum.
bool IndividualTerms(const RandomParametersSample& S, const Prepared& P, int i, bool final_pass,
                     Lane& W, double& lnL, double& rss, int& rss_count) {
  const RandomParametersLayout& Y = S.layout;
  const int KX = Y.KX, NRP = Y.NRP, NZ = Y.NZ, NH = Y.NH;
  // The selection model's derivatives by the held coefficients ride after the K parameters.
  const int K = Y.K + (final_pass ? S.held_cross : 0);
  const int t0 = S.first[Z(i - 1)], T = S.Periods(i);
  const int R = S.plan.R;
  const double* theta = P.theta.data();
  const double* z = NZ > 0 ? S.z.data() + Z(i - 1) * Z(NZ) : nullptr;
  const double* h = NH > 0 ? S.h.data() + Z(i - 1) * Z(NH) : nullptr;
  // Heterogeneous scales.
  for (int k = 1; k <= NRP; ++k) {
    double f = 1.0;
    if (NH > 0) {
      double gh = 0.0;
      for (int m = 1; m <= NH; ++m) gh += theta[Y.VarianceShift(k, m)] * h[m - 1];
      f = std::exp(gh);
    }
    W.hetero[Z(k)] = f;
    W.s[Z(k)] = P.sigma[Z(k)] * f;
  }
  if (S.form.skew_symmetric > 0) {
    const double f = std::exp(
        ClosedSkewNormalExponent(S.form, P.tail, ClosedSkewNormalScaleValues(S, i), false));
    W.hetero[1] *= f;
    W.s[1] *= f;
  }
  W.constant.resize(Z(T));
  for (int t = 1; t <= T; ++t)
    W.constant[Z(t - 1)] = S.censor.empty()
                               ? PeriodConstantOf(S.form, S.y[Z(t0 + t - 1)], P.tail)
                               : PeriodConstantOf(S.form, S.y[Z(t0 + t - 1)], P.tail,
                                                  S.censor[Z(t0 + t - 1)], S.bound[Z(t0 + t - 1)]);
  if (!S.failure.empty())
    for (int t = 1; t <= T; ++t) W.constant[Z(t - 1)].failure = S.failure[Z(t0 + t - 1)];
  if (!S.regime.empty())
    for (int t = 1; t <= T; ++t)
      W.constant[Z(t - 1)].regime = S.regime.data() + Z(t0 + t - 1) * Z(S.form.regime);
  if (S.form.density == PeriodDensity::kLoglinear && !S.y2.empty())
    for (int t = 1; t <= T; ++t) W.constant[Z(t - 1)].trials = S.y2[Z(t0 + t - 1)];
  if (!S.lower.empty())
    for (int t = 1; t <= T; ++t) {
      W.constant[Z(t - 1)].lower = S.lower[Z(t0 + t - 1)];
      W.constant[Z(t - 1)].upper = S.upper[Z(t0 + t - 1)];
    }
  // The draws of the individual.
  RandomParameterDrawPlan plan = S.plan;
  plan.periods = Y.AR1 != 0 ? T : 1;
  plan.grouped = GroupedEffectSlots(S, t0, T, W);
  if (ReseedsPerIndividual(plan)) W.generator = S.generator;
  DrawIndividual(plan, i, W.generator, W.draws);
  std::fill(W.G.begin(), W.G.end(), 0.0);
  std::fill(W.E1.begin(), W.E1.end(), 0.0);
  std::fill(W.E2.begin(), W.E2.end(), 0.0);
  double Lbar = 0.0;
  const int sets = Y.AR1 != 0 ? T : 1;
  for (int r = 1; r <= R; ++r) {
    std::fill(W.gr.begin(), W.gr.end(), 0.0);
    double Sr = 0.0;
    for (int q = 1; q <= sets; ++q) Sr += DrawSetTerms(S, P, i, r, q, final_pass, z, h, W);
    Sr = std::clamp(Sr, -kSimulatedLogClip, kSimulatedLogClip);
    const double Lr = std::exp(Sr) / R;
    Lbar += Lr;
    for (int j = 1; j <= K; ++j) W.G[Z(j)] += Lr * W.gr[Z(j)];
    for (int j = 1; j <= KX; ++j) {
      W.E1[Z(j)] += Lr * W.beta[Z(j)];
      W.E2[Z(j)] += Lr * W.beta[Z(j)] * W.beta[Z(j)];
    }
  }
  if (!(Lbar > kSmallestLikelihood)) return false;
  lnL = std::log(Lbar);
  for (int j = 1; j <= K; ++j) W.G[Z(j)] /= Lbar;
  for (int j = 1; j <= KX; ++j) {
    W.E1[Z(j)] /= Lbar;
    W.E2[Z(j)] = std::sqrt(std::fabs(W.E2[Z(j)] / Lbar - W.E1[Z(j)] * W.E1[Z(j)]));
  }
  if (S.form.density == PeriodDensity::kLinear) {
    for (int t = 1; t <= T; ++t) {
      const std::size_t row = Z(t0 + t - 1);
      const double* x = S.x.data() + row * Z(KX);
      double yhat = 0.0;
      for (int j = 1; j <= KX; ++j) yhat += x[j - 1] * W.E1[Z(j)];
      rss += (S.y[row] - yhat) * (S.y[row] - yhat);
      ++rss_count;
    }
  }
  return true;
}

// err 141 or 142 when a parameter is out of its range, else 0; fills P.
int Prepare(const RandomParametersSample& S, const double* b, Prepared& P) {
  const RandomParametersLayout& Y = S.layout;
  P.theta.assign(Z(Y.K + 1), 0.0);
  ExpandRandomParameters(S, b, P.theta.data());
  if (S.sfm != 0 && Y.NRP > 0) P.theta[Z(Y.Scale(1))] = std::exp(P.theta[Z(Y.Scale(1))]);
  P.sigma.assign(Z(Y.NRP + 1), 0.0);
  for (int k = 1; k <= Y.NRP; ++k)
    P.sigma[Z(k)] = P.theta[Z(Y.Scale(k))] * (S.tie[Z(k)] == kTieScaleToMean ? 2.0 : 1.0);
  P.tail = P.theta.data() + Y.Core() + 1;
  if (S.form.density == PeriodDensity::kMisreporting) {
    if (const int err = PrepareMisreportingRow(Y, P.theta.data(), P.misreporting); err != 0)
      return err;
  } else if (S.form.density == PeriodDensity::kOrdered) {
    // The thresholds: positive and increasing.
    for (int m = 0; m < S.form.thresholds; ++m)
      if (!(P.tail[m] > (m == 0 ? 0.0 : P.tail[m - 1]))) return kThresholdsNotOrdered;
  } else if (IsCountRegimeDensity(S.form.density)) {
    if (const int err = CheckCountRegimeTail(S.form, P.tail); err != 0) return err;
  } else if (S.form.density == PeriodDensity::kLoglinear) {
    if (const int err = CheckLoglinearTail(S.form, P.tail); err != 0) return err;
  } else if (S.form.frontier_time_varying) {
    if (!TimeVaryingTailInRange(P.tail, S.form.tv_mean)) return kScaleNotPositive;
  } else if (S.form.density == PeriodDensity::kStudentFrontier &&
             !(P.tail[0] > 0.0 && P.tail[1] > kLowestHalfDegreesOfFreedom)) {
    return kScaleNotPositive;
  } else if (S.form.frontier_exponential && !(P.tail[0] > 0.0 && P.tail[1] > 0.0)) {
    return kScaleNotPositive;
  } else if (S.form.density == PeriodDensity::kRayleighFrontier &&
             !(P.tail[0] > kSmallestRayleighScale && P.tail[1] > kSmallestRayleighScale)) {
    return kScaleNotPositive;
  } else if (PeriodDensityTail(S.form.density) > 0 && !IsBivariateProbitDensity(S.form.density) &&
             !(P.tail[S.form.frontier_management ? 1 : 0] > 0.0)) {
    return kScaleNotPositive;
  }
  P.c.assign(Z(Y.NRP + 1), 1.0);
  for (int k = 1; Y.AR1 != 0 && k <= Y.NRP; ++k) {
    const double rho = P.theta[Z(Y.Autocorrelation(k))];
    if (!(std::fabs(rho) < 1.0)) return kCorrelationOutOfRange;
    P.c[Z(k)] = 1.0 / std::sqrt(1.0 - rho * rho);
  }
  return 0;
}

}  // namespace

void EvaluateRandomParametersCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, RandomParametersSample& S) {
  if (S.form.mimic) {
    EvaluateMimicCriterion(request, b, out, S);
    return;
  }
  const RandomParametersLayout& Y = S.layout;
  const int n = static_cast<int>(b.size());
  const int K = Y.K, KX = Y.KX, NRP = Y.NRP;
  Prepared P;
  out.err = Prepare(S, b.base(), P);
  if (out.err != 0) return;
  const bool final_pass = request.curvature;
  if (final_pass) {
    S.logl.assign(Z(S.N), std::numeric_limits<double>::quiet_NaN());  // NaN: left out
    S.mean.assign(Z(S.N) * Z(NRP), 0.0);
    S.sd.assign(Z(S.N) * Z(NRP), 0.0);
  }
  // Each individual's score goes from the full vector to the free parameters.
  double sfm_factor = 1.0;
  if (S.sfm != 0 && NRP > 0) sfm_factor = P.theta[Z(Y.Scale(1))];
  const int packed = n * (n + 1) / 2;
  const int NS = final_pass ? S.held_cross : 0;
  CriterionBlockSums total(n, final_pass, 2 + (final_pass ? packed + 2 * n * NS : 0));
  const int err =
      SumCriterionOverBlocks(S.N, S.block, total, [&](int first, int last, CriterionBlockSums& t) {
        Lane W;
        const auto size = Z(K + NS + 1);
        W.gr.assign(size, 0.0);
        W.G.assign(size, 0.0);
        W.beta.assign(Z(KX + 1), 0.0);
        W.E1.assign(Z(KX + 1), 0.0);
        W.E2.assign(Z(KX + 1), 0.0);
        W.Sx.assign(Z(KX + 1), 0.0);
        for (Vec* v : {&W.w, &W.e, &W.d, &W.s, &W.hetero, &W.mult}) v->assign(Z(NRP + 1), 0.0);
        W.effect.assign(Z(Y.NRE + 1), 0.0);
        W.index.assign(Z(std::max(S.form.outcomes * (S.form.dynamic ? 2 : 1), 4)), 0.0);
        W.dindex.assign(W.index.size(), 0.0);
        W.dtail.assign(Z(std::max(PeriodDensityTail(S.form), 1)), 0.0);
        W.score.assign(Z(n + 1), 0.0);
        for (int i = first + 1; i <= last; ++i) {
          if (S.Periods(i) == 0) continue;
          double lnL = 0.0, rss = 0.0;
          int rss_count = 0;
          if (!IndividualTerms(S, P, i, final_pass, W, lnL, rss, rss_count)) continue;
          const double w = S.w[Z(i - 1)];
          t.F -= w * lnL;
          t.extra[1] += rss;
          t.extra[2] += rss_count;
          if (S.sfm != 0 && NRP > 0) W.G[Z(Y.Scale(1))] *= sfm_factor;
          for (int k = 1; k <= NRP; ++k)
            if (S.tie[Z(k)] == kTieScaleToMean) W.G[Z(Y.Scale(k))] *= 2.0;
          SubtractFreeScore(S.map, W.G, K, n, w, W.score, t.g);
          if (!final_pass) continue;
          AddWeightedOuterProduct(t.H.data(), n, w, W.score.data());
          AddWeightedOuterProduct(t.extra.data() + 2, n, w * w, W.score.data());
          // The two-step cross sums.
          double* A = t.extra.data() + 3 + packed;
          const double* p = NS > 0 ? S.probit_score.data() + Z(i - 1) * Z(NS) : nullptr;
          for (int j = 1; j <= n; ++j)
            for (int k = 0; k < NS; ++k) {
              A[Z((j - 1) * NS + k)] += w * W.score[Z(j)] * W.G[Z(K + 1 + k)];
              A[Z(n * NS + (j - 1) * NS + k)] += w * W.score[Z(j)] * p[k];
            }
          S.logl[Z(i - 1)] = lnL;
          for (int k = 1; k <= NRP; ++k) {
            S.mean[Z(i - 1) * Z(NRP) + Z(k - 1)] = W.E1[Z(Y.Mean(k))];
            S.sd[Z(i - 1) * Z(NRP) + Z(k - 1)] = W.E2[Z(Y.Mean(k))];
          }
        }
        return 0;
      });
  out.err = err;
  if (err != 0) return;
  double* H = final_pass ? out.H.base() : nullptr;
  total.CopyTo(out.F, out.g.base(), H);
  if (final_pass) S.robust_outer.assign(total.extra.begin() + 2, total.extra.begin() + 3 + packed);
  if (NS > 0) {
    const auto first = total.extra.begin() + 3 + packed;
    S.cross_held.assign(first, first + n * NS);
    S.cross_probit.assign(first + n * NS, first + 2 * n * NS);
  }
  S.rss = total.extra[1];
  S.rss_count = static_cast<int>(total.extra[2]);
}

}  // namespace tbk
