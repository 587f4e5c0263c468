// The stored model's fitted function (see stored_model_function.h).
#include "fsrc/userfunc/stored_model_function.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/partials_setup.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {
namespace {

constexpr double kIndexBound = 300.0;
constexpr int kMissing = 999;
constexpr int kOutOfRange = 1;
constexpr int kDidMode = 3;

const PartialsModelSetupRecord& S() {
  return PartialsModelSetup;
}

bool ValidSlot(int v) {
  return v >= 1 && v <= kObservationSlots;
}

double& X(int v) {
  return CurrentObservation[static_cast<std::size_t>(v)];
}

int Code(int j) {
  return j >= 1 && j <= kPartialsCodeLimit ? S().codes[static_cast<std::size_t>(j)] : 0;
}

// sum of b(first + i - 1) X(code(codes_from + i - 1)), i = 1..n. false when a value is missing.
bool Index(const double* b, int first, int codes_from, int n, double& index) {
  index = 0.0;
  for (int i = 0; i < n; ++i) {
    const int v = Code(codes_from + i);
    if (!ValidSlot(v)) return false;
    const double x = X(v);
    if (IsMissingValue(x)) return false;
    index += b[first + i] * x;
  }
  return true;
}

double Logistic(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}

bool BinaryType(int type) {
  switch (type) {
    case 3:
    case 5:
    case 9:
    case 10:
    case 31:
    case 32:
    case 33:
    case 34:
    case 51:
      return true;
    default:
      return false;
  }
}

// The largest log duration the parametric survival models accept.
constexpr double kLogDurationBound = 15.0;

// The hazard types' duration t: e^v for the models of the log duration (v the stored duration
// variable, at most the models' bound), v itself for the Gompertz model.
bool Duration(int type, double& t) {
  const int v = S().K2;
  if (!ValidSlot(v) || v < 2 || IsMissingValue(X(v))) return false;
  t = type == 275 ? X(v) : std::exp(std::min(X(v), kLogDurationBound));
  return t > 0.0;
}

// The hazard at the observation's duration (types 271 to 280). The set-up keeps the index
// coefficients b(1..K1), the split-population coefficients (R, after them), the variance
// heterogeneity coefficients (V, after those), then the ancillary parameters: sigma last,
// theta before it with gamma heterogeneity (278, 280), after it for the generalized gamma
// (276). Its variable codes hold the K1 regressors, the duration variable, the R and then the
// V variables. A set-up that holds only the index takes sigma and theta from its two scalars.
int HazardValue(const double* b, double xb, double& v) {
  const PartialsModelSetupRecord& s = S();
  const int type = s.type;
  const int K = s.K;
  const int K1 = s.K1;
  const int R = std::max(s.second_counts[1], 0);
  const int V = std::max(s.second_counts[2], 0);
  if (std::fabs(xb) > kIndexBound) return kOutOfRange;
  double t = 0.0;
  if (!Duration(type, t)) return kMissing;
  double sigma = s.theta1, theta = s.theta2;
  if (K > K1) {
    sigma = type == 276 ? b[K - 1] : b[K];
    theta = type == 276 ? b[K] : (type == 278 || type == 280 ? b[K - 1] : 0.0);
  }
  if (V > 0) {
    double e = 0.0;
    if (!Index(b, K1 + R + 1, K1 + R + 2, V, e)) return kMissing;
    sigma *= std::exp(std::clamp(e, -20.0, 20.0));
  }
  if (type == 274 || type == 280) sigma = 1.0;  // the exponential: p = 1
  if (!(sigma > 0.0)) return kOutOfRange;
  if ((type == 276 || type == 278 || type == 280) && !(theta > 0.0)) return kOutOfRange;
  const double lambda = std::exp(xb);
  const double p = 1.0 / sigma;
  const double lt = lambda * t;
  double h = 0.0, survival = 1.0;
  switch (type) {
    case 271: {
      survival = 1.0 / (1.0 + std::pow(lt, p));
      h = p * lambda * std::pow(lt, p - 1.0) * survival;
      break;
    }
    case 272:
    case 274:
      survival = std::exp(-std::pow(lt, p));
      h = p * lambda * std::pow(lt, p - 1.0);
      break;
    case 273: {
      // The lognormal hazard f(t)/S(t) = (p/t) phi(z)/Phi(-z), z = p ln(lambda t).
      const double z = p * std::log(lt);
      survival = NormalCdf(-z);
      if (!(survival > 0.0)) return kOutOfRange;
      h = p / t * NormalPdf(z) / survival;
      break;
    }
    case 275:
      if (s.code_word == 1) {
        // The proportional-hazards form: lambda e^(sigma t).
        h = lambda * std::exp(sigma * t);
        survival = std::exp(-lambda * std::expm1(sigma * t) / sigma);
      } else {
        h = p * std::exp(lt);
        survival = std::exp(-p / lambda * std::expm1(lt));
      }
      break;
    case 276: {
      const double u = std::pow(lt, p);
      survival = std::max(1.0 - IncompleteGammaP(theta, u), 1e-6);
      h = p * std::exp(theta * std::log(u) - u - LogGamma(theta)) / (t * survival);
      break;
    }
    case 278:
    case 280: {
      // Gamma heterogeneity: S = (1 + theta u)^(-1/theta), h = p lambda (lambda t)^(p-1) S^theta.
      const double u = std::pow(lt, p);
      survival = std::pow(1.0 + theta * u, -1.0 / theta);
      h = p * lambda * std::pow(lt, p - 1.0) * std::pow(survival, theta);
      break;
    }
    default:
      return kOutOfRange;
  }
  if (R > 0) {
    // The split population: a failure is eventual with probability P (normal Phi(-q), or the
    // logistic 1/(1 + e^q)); the hazard of the whole population is P f / (1 - P + P S).
    double q = 0.0;
    if (!Index(b, K1 + 1, K1 + 2, R, q)) return kMissing;
    if (std::fabs(q) > kIndexBound) return kOutOfRange;
    const double P = s.code_word == 1 ? 1.0 / (1.0 + std::exp(q)) : NormalCdf(-q);
    const double surviving = 1.0 - P + P * survival;
    if (!(surviving > 0.0)) return kOutOfRange;
    h = P * h * survival / surviving;
  }
  v = h;
  return std::isfinite(v) ? 0 : kOutOfRange;
}

bool CountType(int type) {
  return type == 2 || (type >= 21 && type <= 26) || type == 221 || type == 222;
}

// The regime probability F(zg) of the two-part count models: for the hurdle (22) the chance
// of crossing the hurdle by the stored link (0 logistic, 1 normal, 2 complementary log-log),
// for zero inflation (23) the chance of the always-zero regime (normal when the count
// estimator stored link word 2, logistic otherwise).
int RegimeProbability(int type, int link, double zg, double& F) {
  if (type == 23) {
    F = link == 2 ? NormalCdf(zg) : Logistic(zg);
    return 0;
  }
  switch (link) {
    case 1:
      F = NormalCdf(zg);
      return 0;
    case 2:
      if (zg > 15.0) return kOutOfRange;
      F = -std::expm1(-std::exp(zg));
      return 0;
    default:
      F = Logistic(zg);
      return 0;
  }
}

// F(t) of the ordered models' links by set-up type: 40 normal, 42 logistic, 43 extreme value
// (complementary log-log), 44 Gompertz, 45 arctangent.
double OrderedCdf(int type, double t) {
  switch (type) {
    case 42:
      return Logistic(t);
    case 43:
      return -std::expm1(-std::exp(t));
    case 44:
      return std::exp(-std::exp(-t));
    case 45:
      return 2.0 / std::numbers::pi * std::atan(std::exp(t));
    default:
      return NormalCdf(t);
  }
}

// One pass of the function at the observation as it stands.
int Value(const double* b, double& result) {
  const PartialsModelSetupRecord& s = S();
  const int type = s.type;
  const int K = s.K;
  const int K1 = s.K1;
  double xb = 0.0;
  if (!Index(b, 1, 1, K1, xb)) return kMissing;
  // The exposure of a count model: its logarithm enters the index.
  if (CountType(type) && s.exposure > 1) {
    if (!ValidSlot(s.exposure)) return kMissing;
    const double e = X(s.exposure);
    if (IsMissingValue(e) || !(e > 0.0)) return kMissing;
    xb += std::log(e);
  }
  auto bounded = [](double z, double bound = kIndexBound) { return std::fabs(z) <= bound; };
  double v = 0.0;
  switch (type) {
    case 1:
      v = xb;
      break;
    case 101:
      v = xb + s.theta1;
      break;
    case 40:
    case 42:
    case 43:
    case 44:
    case 45: {
      // The ordered models: Prob[y = j] = F((mu(j) - xb)/sigma) - F((mu(j-1) - xb)/sigma) for
      // the stored outcome j in 0..J, mu(0) = 0, the free thresholds mu(1..J-1) after the index
      // and the variance function's K2 coefficients, the outer thresholds at -300 and 300;
      // sigma = e^(z'g) over the K2 variables after the regressors (1 without them).
      const int J = s.second_counts[1];
      const int j = s.outcome;
      if (J < 1 || j < 0 || j > J) return kOutOfRange;
      double sigma = 1.0;
      if (s.K2 > 0) {
        double zg = 0.0;
        if (!Index(b, K1 + 1, K1 + 1, s.K2, zg)) return kMissing;
        if (!bounded(zg)) return kOutOfRange;
        sigma = std::exp(zg);
      }
      auto mu = [&](int c) {
        if (c < 0) return -kIndexBound;
        if (c >= J) return kIndexBound;
        return c == 0 ? 0.0 : b[K1 + s.K2 + c];
      };
      v = OrderedCdf(type, (mu(j) - xb) / sigma) - OrderedCdf(type, (mu(j - 1) - xb) / sigma);
      break;
    }
    case 2:
    case 21:
      if (!bounded(xb)) return kOutOfRange;
      v = std::exp(xb);
      break;
    case 3:
      v = NormalCdf(xb);
      break;
    case 5:
      if (!bounded(xb)) return kOutOfRange;
      v = Logistic(xb);
      break;
    case 9:
      if (!bounded(xb)) return kOutOfRange;
      v = 0.636619773 * std::atan(std::exp(xb));
      break;
    case 10:
      if (!bounded(xb)) return kOutOfRange;
      v = std::pow(Logistic(xb), s.theta1);
      break;
    case 15:
    case 16: {
      // Limits L = S X(v1), U = T X(v2); sigma = b(N) times the variance index over the
      // regressors after the first K1, when the model has one.
      const int v1 = s.second_counts[1], v2 = s.second_counts[2];
      if (!ValidSlot(v1) || !ValidSlot(v2) || IsMissingValue(X(v1)) || IsMissingValue(X(v2)))
        return kMissing;
      const double L = s.theta1 * X(v1);
      const double U = s.theta2 * X(v2);
      double wg = 0.0;
      if (K - 1 > K1 && !Index(b, K1 + 1, K1 + 1, K - 1 - K1, wg)) return kMissing;
      if (!bounded(wg)) return kOutOfRange;
      const double sigma = b[K] * std::exp(wg);
      if (!(sigma > 0.0)) return kOutOfRange;
      const double a = (L - xb) / sigma, c = (U - xb) / sigma;
      const double Fa = NormalCdf(a), Fc = NormalCdf(c);
      const double fa = NormalPdf(a), fc = NormalPdf(c);
      if (type == 15) {
        v = Fa * L + (1.0 - Fc) * (Fc < 1.0 ? U : 0.0) + (Fc - Fa) * xb + sigma * (fa - fc);
      } else {
        if (Fc - Fa <= 0.0) return kOutOfRange;
        v = xb + sigma * (fa - fc) / (Fc - Fa);
      }
      break;
    }
    case 17:
    case 18: {
      // The means of counts truncated at zero: E[y | y > 0] = lambda / (1 - P(0)).
      if (!bounded(xb)) return kOutOfRange;
      const double lambda = std::exp(xb);
      double p0 = std::exp(-lambda);
      if (type == 18) {
        const double a = s.theta1;
        if (!(a > 0.0)) return kOutOfRange;
        p0 = std::pow(1.0 + a * lambda, -1.0 / a);
      }
      if (!(1.0 - p0 > 0.0)) return kOutOfRange;
      v = lambda / (1.0 - p0);
      break;
    }
    case 6: {
      // The multinomial logit: outcome j's probability e^(x'b_j) / (1 + sum_k e^(x'b_k)),
      // b_k the k-th block of K1 coefficients over the same regressors, outcome 0 the base.
      const int J = s.K2;
      const int j = s.outcome;
      if (J < 1 || j < 0 || j > J) return kOutOfRange;
      // sum_k e^(u_k - top) kept as the largest index top grows (outcome 0's index is 0).
      double top = 0.0, sum = 1.0, index_j = 0.0;
      for (int k = 1; k <= J; ++k) {
        double uk = 0.0;
        if (!Index(b, (k - 1) * K1 + 1, 1, K1, uk)) return kMissing;
        if (!bounded(uk)) return kOutOfRange;
        if (k == j) index_j = uk;
        if (uk > top) {
          sum = sum * std::exp(top - uk) + 1.0;
          top = uk;
        } else {
          sum += std::exp(uk - top);
        }
      }
      v = std::exp(index_j - top) / sum;
      break;
    }
    case 22:
    case 23: {
      // Two-part counts: the count index xb over the first K1 regressors, the regime index
      // zg over the M regressors after it (after the dispersion parameter of a zero-inflated
      // negative binomial); the hurdle's mean F lambda / (1 - P0), the zero-inflated mean
      // (1 - F) lambda.
      if (!bounded(xb)) return kOutOfRange;
      const int dispersion = type == 23 && s.second_counts[1] == 1 ? 1 : 0;
      const int first = K1 + dispersion + 1;
      double zg = 0.0;
      if (!Index(b, first, first, s.K2, zg)) return kMissing;
      if (!bounded(zg)) return kOutOfRange;
      double F = 0.0;
      if (const int e = RegimeProbability(type, s.second_counts[2], zg, F); e != 0) return e;
      const double lambda = std::exp(xb);
      if (type == 23) {
        v = (1.0 - F) * lambda;
        break;
      }
      double p0 = std::exp(-lambda);
      if (s.second_counts[1] == 1) {
        const double alpha = b[K];
        if (!(alpha > 0.0)) return kOutOfRange;
        p0 = std::pow(1.0 + alpha * lambda, -1.0 / alpha);
      }
      const double positive = std::min(1.0 - p0, 0.999999);
      if (!(positive > 0.0)) return kOutOfRange;
      v = F * lambda / positive;
      break;
    }
    case 31:
    case 51: {
      double zg = 0.0;
      if (!Index(b, K1 + 1, K1 + 1, s.K2, zg)) return kMissing;
      if (!bounded(zg)) return kOutOfRange;
      const double z = xb / std::exp(zg);
      if (type == 51 && !bounded(z)) return kOutOfRange;
      v = type == 31 ? NormalCdf(z) : Logistic(z);
      break;
    }
    case 32:
      if (!bounded(xb, kIndexBound * std::numbers::ln2)) return kOutOfRange;
      v = 1.0 - std::exp(-std::exp(xb));
      break;
    case 33:
      if (!bounded(xb, kIndexBound * std::numbers::ln2)) return kOutOfRange;
      v = std::exp(-std::exp(-xb));
      break;
    case 34: {
      const double rho = b[K1 + 1];
      if (!(rho < 1.0)) return kOutOfRange;
      v = NormalCdf(xb * std::sqrt(1.0 - rho));
      break;
    }
    case 181:
    case 182:
    case 184:
    case 185:
    case 186:
    case 187:
    case 189:
    case 190:
    case 191:
    case 192: {
      if (!bounded(xb)) return kOutOfRange;
      const double lambda = std::exp(xb);
      const double P = b[K1 + 1];
      switch (type) {
        case 181:
          v = 1.0 / lambda;
          break;
        case 182:
          v = P / lambda;
          break;
        case 184:
          v = lambda;
          break;
        case 185:
          if (!(P > 0.0)) return kOutOfRange;
          v = std::tgamma((1.0 + P) / P) / lambda;
          break;
        case 186:
          v = 1.2333206 / std::sqrt(lambda);
          break;
        case 187:
          v = P / lambda;
          break;
        case 189: {
          const double Q = b[K1 + 2];
          if (!(P > 0.0) || !(Q > 0.0)) return kOutOfRange;
          v = std::exp(LogGamma((1.0 + P) / Q) - LogGamma(P / Q)) / lambda;
          break;
        }
        case 190: {
          const double t = 1.0 / b[K1 + 1], p = b[K1 + 2], r = b[K1 + 3];
          if (!(p > 0.0) || !(r - t > 0.0) || !(p + t > 0.0)) return kOutOfRange;
          v = std::exp(LogGamma(p + t) + LogGamma(r - t) - LogGamma(p) - LogGamma(r)) / lambda;
          break;
        }
        case 191:
          v = (lambda + 1.0) / (lambda + 2.0);
          break;
        case 192:
          v = lambda * std::exp(P * P / 2.0);
          break;
        default:
          return kOutOfRange;
      }
      break;
    }
    case 183: {
      double zb = 0.0;
      if (!Index(b, K1 + 1, 1, K1, zb)) return kMissing;
      if (!bounded(xb) || !bounded(zb)) return kOutOfRange;
      v = std::exp(xb) / (std::exp(xb) + std::exp(zb));
      break;
    }
    case 211:
      if (!bounded(xb)) return kOutOfRange;
      v = (1.0 + s.theta1) * std::exp(xb) + 1.0;
      break;
    case 271:
    case 272:
    case 273:
    case 274:
    case 275:
    case 276:
    case 278:
    case 280:
      if (const int e = HazardValue(b, xb, v); e != 0) return e;
      break;
    case 2121: {
      const double sigma = b[K];
      const double e = xb + sigma * sigma / 2.0;
      if (!bounded(e)) return kMissing;
      v = std::exp(e);
      break;
    }
    default:
      return kOutOfRange;
  }
  if (!std::isfinite(v)) return kOutOfRange;
  // Outcome 0 of a binary-choice model: the probability of the other outcome.
  if (BinaryType(type) && s.outcome_form == 2 && s.value1 == 0) v = 1.0 - v;
  result = v;
  return 0;
}

}  // namespace

bool StoredModelFunctionAvailable(int type) {
  constexpr int kTypes[] = {1,   2,   3,   5,   6,   9,   10,  15,  16,  17,  18,  21,
                            22,  23,  31,  32,  33,  34,  40,  42,  43,  44,  45,  51,
                            101, 181, 182, 183, 184, 185, 186, 187, 189, 190, 191, 192,
                            211, 271, 272, 273, 274, 275, 276, 278, 280, 2121};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

void ComputeStoredModelFunction(double& result, const double* b, int& err) {
  const PartialsModelSetupRecord& s = S();
  if (s.did_mode != kDidMode) {
    err = Value(b, result);
    return;
  }
  int d[3];
  double kept[3];
  for (int j = 0; j < 3; ++j) {
    d[j] = s.did_variables[static_cast<std::size_t>(j + 1)];
    if (!ValidSlot(d[j])) {
      err = kMissing;
      return;
    }
    kept[j] = X(d[j]);
  }
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  for (int pass = 0; pass < 4; ++pass) {
    for (int j = 0; j < 3; ++j) X(d[j]) = j == pass ? 1.0 : 0.0;
    BuildInteractionTerms();
    err = Value(b, p[pass]);
    if (err != 0) return;
    for (int j = 0; j < 3; ++j) X(d[j]) = kept[j];
    BuildInteractionTerms();
  }
  result = (p[0] - p[1]) - (p[2] - p[3]);
  err = 0;
}

}  // namespace tbk
