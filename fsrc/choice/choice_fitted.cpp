// The choice models' fitted functions (see choice_fitted.h).
#include "fsrc/choice/choice_fitted.h"

#include <cmath>
#include <numbers>

#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

// The probability of the outcome the set-up asks for: 1 - p for outcome 0 of a binary model.
int BinaryOutcome(const PartialsModelSetupRecord& s, double p, double& v) {
  v = s.outcome_form == 2 && s.value1 == 0 ? 1.0 - p : p;
  return 0;
}

// The complementary log-log and Gompertz probabilities take an index up to 300 ln 2.
constexpr double kDoubleExponentialBound = kFittedIndexBound * std::numbers::ln2;

// F(t) of the ordered models' links by fitted function: normal, logistic, extreme value
// (complementary log-log), Gompertz, arctangent.
double OrderedCdf(FittedFunction f, double t) {
  switch (f) {
    case FittedFunction::kOrderedLogit:
      return LogisticLink(t);
    case FittedFunction::kOrderedComplementaryLogLog:
      return ComplementaryLogLogLink(t);
    case FittedFunction::kOrderedGompertz:
      return std::exp(-std::exp(-t));
    case FittedFunction::kOrderedArctangent:
      return 2.0 / std::numbers::pi * std::atan(std::exp(t));
    default:
      return NormalCdf(t);
  }
}

}  // namespace

int ProbitFittedValue(const PartialsModelSetupRecord& s, const double*, double xb, double& v) {
  return BinaryOutcome(s, NormalCdf(xb), v);
}

int LogitFittedValue(const PartialsModelSetupRecord& s, const double*, double xb, double& v) {
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  return BinaryOutcome(s, LogisticLink(xb), v);
}

int ArctangentFittedValue(const PartialsModelSetupRecord& s, const double*, double xb, double& v) {
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  return BinaryOutcome(s, 0.636619773 * std::atan(std::exp(xb)), v);
}

int BurrFittedValue(const PartialsModelSetupRecord& s, const double*, double xb, double& v) {
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  return BinaryOutcome(s, std::pow(LogisticLink(xb), s.theta1), v);
}

int HeteroscedasticBinaryFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                     double& v) {
  const bool logit = s.fitted_function() == FittedFunction::kHeteroscedasticLogit;
  double zg = 0.0;
  if (!FittedIndex(b, s.K1 + 1, s.K1 + 1, s.K2, zg)) return kFittedMissing;
  if (!WithinFittedBound(zg)) return kFittedOutOfRange;
  const double z = xb / std::exp(zg);
  if (logit && !WithinFittedBound(z)) return kFittedOutOfRange;
  return BinaryOutcome(s, logit ? LogisticLink(z) : NormalCdf(z), v);
}

int ComplementaryLogLogFittedValue(const PartialsModelSetupRecord& s, const double*, double xb,
                                   double& v) {
  if (!WithinFittedBound(xb, kDoubleExponentialBound)) return kFittedOutOfRange;
  return BinaryOutcome(s, 1.0 - std::exp(-std::exp(xb)), v);
}

int GompertzFittedValue(const PartialsModelSetupRecord& s, const double*, double xb, double& v) {
  if (!WithinFittedBound(xb, kDoubleExponentialBound)) return kFittedOutOfRange;
  return BinaryOutcome(s, std::exp(-std::exp(-xb)), v);
}

int RandomEffectsProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                   double& v) {
  const double rho = b[s.K1 + 1];
  if (!(rho < 1.0)) return kFittedOutOfRange;
  return BinaryOutcome(s, NormalCdf(xb * std::sqrt(1.0 - rho)), v);
}

// Outcome j's probability e^(x'b_j) / (1 + sum_k e^(x'b_k)), b_k the k-th block of K1
// coefficients over the same regressors, outcome 0 the base. Every block's index is formed
// here; the main index is not read.
int MultinomialLogitFittedValue(const PartialsModelSetupRecord& s, const double* b, double,
                                double& v) {
  const int K1 = s.K1;
  const int J = s.K2;
  const int j = s.outcome;
  if (J < 1 || j < 0 || j > J) return kFittedOutOfRange;
  // sum_k e^(u_k - top) kept as the largest index top grows (outcome 0's index is 0).
  double top = 0.0, sum = 1.0, index_j = 0.0;
  for (int k = 1; k <= J; ++k) {
    double uk = 0.0;
    if (!FittedIndex(b, (k - 1) * K1 + 1, 1, K1, uk)) return kFittedMissing;
    if (!WithinFittedBound(uk)) return kFittedOutOfRange;
    if (k == j) index_j = uk;
    if (uk > top) {
      sum = sum * std::exp(top - uk) + 1.0;
      top = uk;
    } else {
      sum += std::exp(uk - top);
    }
  }
  v = std::exp(index_j - top) / sum;
  return 0;
}

// E[outcome] of the sequential logit, sum_j j P_j with P_j = prod_{h<=j} Lambda(b_h'x)
// (1 - Lambda(b_{j+1}'x)), b_h the h-th block of K1 coefficients, K2 blocks (outcomes 0..K2).
// Every block's index is formed here; the main index is not read.
int SequentialLogitFittedValue(const PartialsModelSetupRecord& s, const double* b, double,
                               double& v) {
  const int K1 = s.K1;
  const int L = s.K2;
  if (L < 1) return kFittedOutOfRange;
  double reach = 1.0, mean = 0.0;
  for (int h = 1; h <= L; ++h) {
    double u = 0.0;
    if (!FittedIndex(b, (h - 1) * K1 + 1, 1, K1, u)) return kFittedMissing;
    if (!WithinFittedBound(u)) return kFittedOutOfRange;
    reach /= 1.0 + std::exp(-u);  // the probability of reaching outcome h
    mean += reach;                // sum_j j P_j = sum_h P(y >= h)
  }
  v = mean;
  return 0;
}

// Prob[y = j] = F((mu(j) - xb)/sigma) - F((mu(j-1) - xb)/sigma) for the stored outcome j in
// 0..J, mu(0) = 0, the free thresholds mu(1..J-1) after the index and the variance function's
// K2 coefficients, the outer thresholds at -300 and 300; sigma = e^(z'g) over the K2 variables
// after the regressors (1 without them).
int OrderedChoiceFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                             double& v) {
  const int K1 = s.K1;
  const int J = s.second_counts[1];
  const int j = s.outcome;
  if (J < 1 || j < 0 || j > J) return kFittedOutOfRange;
  double sigma = 1.0;
  if (s.K2 > 0) {
    double zg = 0.0;
    if (!FittedIndex(b, K1 + 1, K1 + 1, s.K2, zg)) return kFittedMissing;
    if (!WithinFittedBound(zg)) return kFittedOutOfRange;
    sigma = std::exp(zg);
  }
  auto mu = [&](int c) {
    if (c < 0) return -kFittedIndexBound;
    if (c >= J) return kFittedIndexBound;
    return c == 0 ? 0.0 : b[K1 + s.K2 + c];
  };
  const FittedFunction f = s.fitted_function();
  v = OrderedCdf(f, (mu(j) - xb) / sigma) - OrderedCdf(f, (mu(j - 1) - xb) / sigma);
  return 0;
}

}  // namespace tbk
