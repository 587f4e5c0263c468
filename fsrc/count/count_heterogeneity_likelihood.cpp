// The count heterogeneity likelihood (criterion code 23) and the shape rules of its models
// (see count_heterogeneity.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_log_densities.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Holding an index within 15 either way keeps exp(eta) between about 3.1e-7 and 3.3e6.
constexpr double kIndexBound = 15.0;
// Count probabilities are held at exp(-20), about 2e-9, or above, so a node far from the data adds
// a small constant and no slope.
constexpr double kLogDensityFloor = -20.0;
constexpr double kHurdleFloor = 1e-10;
// At or below this an observation's likelihood is not logged; the evaluation stops with
// kLikelihoodVanished.
constexpr double kVanished = 1e-20;
// 1/sqrt(pi): the Hermite weights of both signs sum to sqrt(pi).
constexpr double kInverseRootPi = 0.56418958354775628695;
constexpr int kScaleNotPositive = 141;
constexpr int kLikelihoodVanished = 241;

// The extra sums of an evaluation: the Vuong sums, the two zero-probability sums and the zero
// count.
enum Extra { kVuongSum = 1, kVuongSquares, kPoissonZero, kModelZero, kZeros, kExtraCount = 5 };

// An index of 20 comes back as 15 and one of -20 as -15, both with clamped set. Callers need the
// flag because a held index no longer responds to its coefficients, so its derivative must be 0.
double Bounded(double v, bool& clamped) {
  clamped = std::fabs(v) > kIndexBound;
  return clamped ? std::copysign(kIndexBound, v) : v;
}

// One observation at the full parameters: L_i and the derivatives of L_i (not yet divided by
// L_i) with respect to the count index, the probability index, theta_rho, the ancillary
// parameter and s; E[y_i] with its derivatives; the ZIP probability of a zero.
struct ObservationTerms {
  double L = 0.0;
  double dEta = 0.0, dZeta = 0.0, dRho = 0.0, dAnc = 0.0, dS = 0.0;
  double E = 0.0, dECount = 0.0, dEProb = 0.0;
  double zero = 0.0;
  double eta = 0.0;
  bool etaClamped = false, zetaClamped = false;
};

// The probability of the probit or logit link at q with its derivative.
void Link(int logit, double q, double& P, double& dP) {
  if (logit != 0) {
    P = 1.0 / (1.0 + std::exp(-q));
    dP = P * (1.0 - P);
    return;
  }
  double l0 = 0.0, l1 = 0.0;
  P = NormalCdfPdfMills(q, dP, l0, l1);
  // Beyond the bounds of the distribution function the probability no longer moves.
  if (q < kNormalLowerLimit || q > kNormalUpperLimit) dP = 0.0;
}

// exp(s v) at each node, the negative signs first (2 H values).
std::vector<double> NodeFactors(const CountHeterogeneityData& data, double sc) {
  const int H = static_cast<int>(data.nodes.size());
  std::vector<double> f(Z(2 * H), 1.0);
  // The running position fixes the layout: entries 0 to H-1 hold exp(-s v), entries H to 2H-1 hold
  // exp(s v). Observation walks signs and nodes in this same order, so the two loops must change
  // together.
  for (int sign = -1, at = 0; sign <= 1; sign += 2)
    for (int j = 0; j < H; ++j) f[Z(at++)] = std::exp(sc * sign * data.nodes[Z(j)]);
  return f;
}

// Forms both indices, then either uses the closed Poisson form (no heterogeneity) or sums over the
// Hermite nodes of both signs. b is read from position 1: count coefficients, second equation,
// ancillary parameter, then s. With K1 = 3, K2 = 2, rho and heterogeneity, those are b[1..3],
// b[4..5], b[6] and b[7].
ObservationTerms Observation(const CountHeterogeneityData& data, const double* b, int i,
                             const std::vector<double>& factors) {
  const CountHeterogeneitySample& s = data.sample;
  const CountHeterogeneityShape& sh = data.shape;
  const int K1 = sh.K1, K2 = sh.K2, P = sh.Parameters();
  const bool zip = sh.ZeroInflationKind != 0, hurdle = sh.hurdleSwitch != 0;
  const bool tau = sh.TauForm();
  const bool nb = sh.negbin != 0;
  const bool underreport = K2 > 0 && !zip && !hurdle;
  // theta_rho, tau and the negative binomial theta share position P - 1, just ahead of s.
  const double theta_rho = sh.RhoInVector() ? b[P - 1] : 0.0;
  const double anc = (tau || nb) ? b[P - 1] : 0.0;
  const double sc = sh.HeterogeneitySwitch != 0 ? b[P] : 0.0;
  ObservationTerms t;
  const double y = s.y[Z(i)];
  const double* x = s.X(i);
  double eta = s.logExposure[Z(i)];
  for (int k = 0; k < K1; ++k) eta += b[k + 1] * x[k];
  eta = Bounded(eta, t.etaClamped);
  t.eta = eta;
  double zeta = 0.0;
  if (K2 > 0) {
    const double* z = s.Zr(i);
    for (int k = 0; k < K2; ++k) zeta += b[K1 + k + 1] * z[k];
    zeta = Bounded(zeta, t.zetaClamped);
  }
  const double d0 = y < 0.5 ? 1.0 : 0.0;
  const double lgy = LogFactorialOfCount(y);
  if (sh.HeterogeneitySwitch == 0) {
    // Underreporting with exogenous reporting: no quadrature.
    double Pr = 0.0, dP = 0.0;
    Link(sh.LogitLinkSwitch, zeta, Pr, dP);
    const double lam = std::exp(eta) * Pr;
    double lnf = y * std::log(lam) - lgy - lam;
    // The finiteness test is needed beside the floor: when Pr is 0, a zero count gives 0 times
    // minus infinity, a NaN, which compares false with the floor.
    const bool floored = lnf < kLogDensityFloor || !std::isfinite(lnf);
    if (floored) lnf = kLogDensityFloor;
    t.L = std::exp(lnf);
    // ln lam is eta + ln Pr, so a step in zeta moves ln lam by dP / Pr. The guard avoids dividing
    // by a vanished probability.
    const double m = Pr > 0.0 ? dP / Pr : 0.0;
    const double g = floored ? 0.0 : t.L * (y - lam);
    t.dEta = g;
    t.dZeta = g * m;
    t.E = lam;
    t.dECount = lam;
    t.dEProb = lam * m;
    return t;
  }
  const int H = static_cast<int>(data.nodes.size());
  const double expEta = std::exp(eta);
  int at = 0;
  for (int sign = -1; sign <= 1; sign += 2) {
    for (int j = 0; j < H; ++j) {
      // The Hermite rule integrates against exp(-v^2), so the normal disturbance is s v with s =
      // sqrt(2) sigma; the driver divides by sqrt(2) when it reports sigma.
      const double v = sign * data.nodes[Z(j)];
      const double om = data.weights[Z(j)];
      // exp(eta + s v) from the node's factor exp(s v); ln lambda = eta + s v.
      double lam = expEta * factors[Z(at++)];
      double logLam = eta + sc * v;
      double Pr = 0.0, dP = 0.0;
      const bool has_probability = K2 > 0 || tau;
      if (has_probability) {
        // The tau form scales the bounded count index and leaves out the node. Otherwise the same
        // v enters both equations, and theta_rho is what correlates them.
        const double q = tau ? anc * eta : zeta + theta_rho * v;
        Link(sh.LogitLinkSwitch, q, Pr, dP);
      }
      // Kept before underreporting scales lam, because the expected count is base * Pr and its
      // slope in q is base * dP.
      const double base = lam;
      if (underreport) {
        lam *= Pr;
        logLam = std::log(lam);
      }
      // The count probability and the derivatives of its log.
      double lnf = 0.0, g = 0.0, gTheta = 0.0;
      if (nb) {
        const double th = anc;
        // Needs theta above 0, which the evaluator checks first. The slope g is with respect to ln
        // lam: theta = 2, lam = 2 and y = 4 give 2 * 2 / 4 = 1.
        const double p = th / (th + lam);
        lnf = th * std::log(p) + y * std::log1p(-p) + LogGamma(th + y) - LogGamma(th) - lgy;
        g = th * (y - lam) / (th + lam);
        gTheta = std::log(p) + (lam - y) / (th + lam) + Digamma(th + y) - Digamma(th);
      } else {
        lnf = y * logLam - lgy - lam;
        g = y - lam;
      }
      // A floored density is constant, so its slopes are dropped with it; otherwise the gradient
      // would disagree with the function.
      if (lnf < kLogDensityFloor || !std::isfinite(lnf)) {
        lnf = kLogDensityFloor;
        g = 0.0;
        gTheta = 0.0;
      }
      const double fc = std::exp(lnf);
      // From here dfLam and dELam are slopes in ln lam, dfQ and dEQ slopes in the link's argument
      // q. The branches below replace them for each model, and the sums then apply the chain rule.
      double f = fc, dfLam = fc * g, dfQ = 0.0;
      double E = lam, dELam = lam, dEQ = 0.0;
      if (underreport) {
        const double m = Pr > 0.0 ? dP / Pr : 0.0;
        dfQ = dfLam * m;
        dEQ = base * dP;
      } else if (zip) {
        // A zero comes from the inflation regime or from the count itself: Pr = 0.2 and lam = 1
        // give 0.2 + 0.8 * 0.3679 = 0.494 for y = 0.
        f = Pr * d0 + (1.0 - Pr) * fc;
        dfLam = (1.0 - Pr) * fc * g;
        dfQ = dP * (d0 - fc);
        E = (1.0 - Pr) * lam;
        dELam = E;
        dEQ = -dP * lam;
        // Summed whatever y is, since it is the model's predicted chance of a zero, not the
        // likelihood of the observed count.
        t.zero += om * (Pr + (1.0 - Pr) * std::exp(-lam));
      } else if (hurdle) {
        // expm1 keeps the digits of 1 - exp(-lam) when lam is small, where direct subtraction
        // would cancel them.
        const double raw = -std::expm1(-lam);
        const bool floored = raw < kHurdleFloor;
        const double P0 = floored ? kHurdleFloor : raw;
        // The slope of ln P0 in ln lam, which is 0 once P0 is held at its floor.
        const double tail = floored ? 0.0 : lam * std::exp(-lam) / P0;
        // Pr is the probability of a zero here, so a zero carries no information on lam; positive
        // counts follow the Poisson truncated at zero.
        if (d0 == 1.0) {
          f = Pr;
          dfLam = 0.0;
          dfQ = dP;
        } else {
          f = (1.0 - Pr) * fc / P0;
          dfLam = f * (g - tail);
          dfQ = -dP * fc / P0;
        }
        E = (1.0 - Pr) * lam / P0;
        dELam = E * (1.0 - tail);
        dEQ = -dP * lam / P0;
      }
      t.L += om * f;
      // In the tau form eta moves both lam and q = tau * eta, hence the second term; the slope in
      // tau itself is dfQ * eta.
      t.dEta += om * (dfLam + (tau ? dfQ * anc : 0.0));
      t.dS += om * dfLam * v;
      if (tau) {
        t.dAnc += om * dfQ * eta;
      } else {
        t.dZeta += om * dfQ;
        t.dRho += om * dfQ * v;
      }
      if (nb) t.dAnc += om * fc * gTheta;
      t.E += om * E;
      t.dECount += om * (dELam + (tau ? dEQ * anc : 0.0));
      t.dEProb += om * dEQ;
    }
  }
  // The common factor is applied once at the end, making the weights sum to 1, so every summed
  // term needs to be in this list.
  for (double* v :
       {&t.L, &t.dEta, &t.dZeta, &t.dRho, &t.dAnc, &t.dS, &t.E, &t.dECount, &t.dEProb, &t.zero})
    *v *= kInverseRootPi;
  return t;
}

}  // namespace

// Probit underreporting with heterogeneity keeps its rho slot even when correlation is switched
// off; the driver then fixes that parameter at 0, so positions do not shift.
bool CountHeterogeneityShape::RhoInVector() const {
  if (K2 == 0) return false;
  const bool underreport = SecondEquationSwitch != 0 && HeterogeneitySwitch != 0 &&
                           LogitLinkSwitch == 0 && hurdleSwitch == 0 && ZeroInflationKind == 0;
  return underreport || CorrelationSwitch == 1;
}

int CountHeterogeneityShape::Parameters() const {
  if (negbin != 0) return K1 + 2;
  // A ZIP or hurdle model without a second list gets one extra parameter, tau: K1 = 3 with
  // heterogeneity gives 3 + 0 + 1 + 1 = 5.
  int p = K1 + K2 + HeterogeneitySwitch +
          (1 - SecondEquationSwitch) * (hurdleSwitch + ZeroInflationKind);
  if (RhoInVector()) ++p;
  return p;
}

// Turns the request into 0/1 switches and returns 0, or an error code with its message. It also
// rewrites logit and no_correlation in the request, so callers should read those afterwards.
int SettleCountHeterogeneityShape(CountHeterogeneityRequest& r, CountHeterogeneityShape& sh,
                                  const char** message) {
  sh = CountHeterogeneityShape{};
  sh.K1 = r.K1;
  if (r.nbx) {
    // The logarithmic list is the second list, or the count regressors again.
    sh.K2 = r.K2 > 0 ? r.K2 : r.K1;
    sh.HeterogeneityParameterCount = sh.K1 + sh.K2;
    return 0;
  }
  if (r.hurdle != 0) r.logit = 0;  // the hurdle equation is probit here
  sh.K2 = r.K2;
  sh.hurdleSwitch = r.hurdle != 0 ? 1 : 0;
  sh.ZeroInflationKind = r.zero_inflation != 0 ? 1 : 0;
  sh.LogitLinkSwitch = r.logit != 0 ? 1 : 0;
  sh.SecondEquationSwitch = r.K2 > 0 ? 1 : 0;
  sh.HeterogeneitySwitch = r.heterogeneity != 0 ? 1 : 0;
  const int second = sh.SecondEquationSwitch, het = sh.HeterogeneitySwitch;
  const int zip = sh.ZeroInflationKind, hurdle = sh.hurdleSwitch;
  sh.CorrelationSwitch = 0;
  // A ZIP or hurdle model with a second list and heterogeneity sums to 3; correlation is then off
  // unless requested. Underreporting below works the other way: on under probit unless declined.
  if (second + hurdle + het + zip == 3 && sh.LogitLinkSwitch == 0)
    sh.CorrelationSwitch = r.correlation_request != 0 ? 1 : 0;
  if (second != 0 && het != 0 && hurdle == 0 && zip == 0)
    sh.CorrelationSwitch = sh.LogitLinkSwitch == 0 ? 1 - (r.no_correlation != 0 ? 1 : 0) : 0;
  // Without a second equation there is nothing to correlate, though ZIP, hurdle and heterogeneity
  // together also sum to 3 above.
  if (sh.K2 == 0) sh.CorrelationSwitch = 0;
  if (r.negbin) {
    if (het != 0 && (zip != 0 || hurdle != 0)) {
      *message = "Negbin/ZIP/Het is over specified/inestimable. Use POISSON";
      return 505;
    }
    // The negative binomial with normal heterogeneity: beta, theta, s.
    sh.SecondEquationSwitch = 0;
    sh.ZeroInflationKind = 0;
    sh.hurdleSwitch = 0;
    sh.LogitLinkSwitch = 0;
    sh.K2 = 0;
    sh.CorrelationSwitch = 0;
    r.no_correlation = 0;
    sh.HeterogeneitySwitch = 1;
    sh.negbin = 1;
  } else if ((zip != 0 || hurdle != 0) && het == 0) {
    *message = "Use POIS ; ZIP ; ... for LOGIT w/o heterogeneity.";
    return 506;
  }
  // Must follow all the switch changes, since the count is derived from them.
  sh.HeterogeneityParameterCount = sh.Parameters();
  return 0;
}

// Has to run before a heterogeneity model is evaluated: the number of nodes sets the length of
// every quadrature loop.
void TakeCountHermiteRule(CountHeterogeneityData& data) {
  TakeHermiteHalfRule(CurrentQuadratureRule, data.nodes, data.weights);
}

// Computes minus the weighted log likelihood, its gradient and, on request, curvature from outer
// products of the scores. It also leaves per-observation terms, the Vuong statistic and zero
// counts in data, describing the latest completed evaluation; the driver therefore evaluates once
// more at the estimates.
void EvaluateCountHeterogeneityLikelihood(const CriterionRequest& request, Vec1<const double> b_in,
                                          CriterionOutput& out, CountHeterogeneityData& data) {
  const CountHeterogeneityShape& sh = data.shape;
  const int n = sh.Parameters();
  const CountHeterogeneitySample& s = data.sample;
  EvaluateOverFreeParameters(
      request, RestrictionsOrNone(data.restrictions), b_in, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        // Inadmissible scales are refused before any sum, as theta is logged and s must stay
        // positive.
        if (sh.negbin != 0 && b[n - 1] <= 0.0) return kScaleNotPositive;
        if (sh.HeterogeneitySwitch != 0 && b[n] <= 0.0) return kScaleNotPositive;
        const int K1 = sh.K1, K2 = sh.K2;
        const bool rho = sh.RhoInVector();
        const bool anc = sh.TauForm() || sh.negbin != 0;
        const bool zip = sh.ZeroInflationKind != 0;
        const bool counted = zip || sh.hurdleSwitch != 0;
        data.kept.Clear(s.N, n);
        // The factors depend on s alone, so one set serves all observations and saves an
        // exponential per node.
        const std::vector<double> factors =
            NodeFactors(data, sh.HeterogeneitySwitch != 0 ? b[n] : 0.0);
        CriterionBlockSums total(n, H != nullptr, kExtraCount);
        const double N = static_cast<double>(s.N);
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              Vec gi(Z(n + 1), 0.0);
              for (int i = first; i < last; ++i) {
                const ObservationTerms o = Observation(data, b, i, factors);
                if (std::fabs(o.L) <= kVanished) return kLikelihoodVanished;
                const double w = s.w[Z(i)];
                const double lnL = std::log(o.L);
                t.F -= w * lnL;
                std::fill(gi.begin(), gi.end(), 0.0);
                const double* x = s.X(i);
                // Dividing by L turns the slope of L into that of ln L.
                const double de = o.etaClamped ? 0.0 : o.dEta / o.L;
                for (int k = 0; k < K1; ++k) gi[Z(k + 1)] = de * x[k];
                if (K2 > 0) {
                  const double* z = s.Zr(i);
                  const double dz = o.zetaClamped ? 0.0 : o.dZeta / o.L;
                  for (int k = 0; k < K2; ++k) gi[Z(K1 + k + 1)] = dz * z[k];
                }
                if (rho) gi[Z(n - 1)] = o.dRho / o.L;
                if (anc) gi[Z(n - 1)] = o.dAnc / o.L;
                if (sh.HeterogeneitySwitch != 0) gi[Z(n)] = o.dS / o.L;
                for (int k = 1; k <= n; ++k) t.g[Z(k)] -= w * gi[Z(k)];
                // gi is unweighted, so the weight enters each outer product once.
                if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
                data.kept.Keep(i, lnL, gi, n);
                // The Vuong terms against the Poisson start model.
                double eta0 = s.logExposure[Z(i)];
                for (int k = 0; k < K1; ++k) eta0 += data.b0[Z(k + 1)] * x[k];
                const double y = s.y[Z(i)];
                // The log ratio of this model to the Poisson start model at b0, taken without the
                // weight.
                const double m = lnL - (y * eta0 - LogFactorialOfCount(y) - std::exp(eta0));
                t.extra[kVuongSum] += m;
                t.extra[kVuongSquares] += m * m;
                if (zip) {
                  t.extra[kPoissonZero] += std::exp(-std::exp(eta0)) / N;
                  t.extra[kModelZero] += o.zero / N;
                }
                if (counted && y < 0.5) t.extra[kZeros] += 1.0;
              }
              return 0;
            });
        // Leaves before the copy, so a failed evaluation delivers no partial sums.
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        const double mbar = total.extra[kVuongSum] / N;
        const double S2 = (total.extra[kVuongSquares] - N * mbar * mbar) / N;
        // For N = 100, mean 0.1 and squares summing to 26, S2 = (26 - 1) / 100 = 0.25 and the
        // statistic is 10 * 0.1 / 0.5 = 2. Without variation in the ratios it is set to 0.
        data.VuongStatistic = S2 > 0.0 ? std::sqrt(N) * mbar / std::sqrt(S2) : 0.0;
        data.PoissonZeroAverage = total.extra[kPoissonZero];
        data.ModelZeroAverage = total.extra[kModelZero];
        data.ZeroCount = static_cast<int>(total.extra[kZeros] + 0.5);
        return 0;
      });
}

// Expects the criterion's own parameters, with s rather than sigma. It reruns Observation for one
// row, rebuilding the node factors on each call.
CountHeterogeneityPrediction PredictCountHeterogeneity(const CountHeterogeneityData& data,
                                                       const double* b, int i) {
  const int n = data.shape.Parameters();
  const ObservationTerms o =
      Observation(data, b, i, NodeFactors(data, data.shape.HeterogeneitySwitch != 0 ? b[n] : 0.0));
  CountHeterogeneityPrediction p;
  p.expected = o.E;
  p.dCount = o.etaClamped ? 0.0 : o.dECount;
  p.dProbability = o.zetaClamped ? 0.0 : o.dEProb;
  // The probability of the count actually observed, integrated over the heterogeneity where the
  // model has it.
  p.probability = o.L;
  return p;
}

}  // namespace tbk
