// The kept values and the listing of the count models (see count_keep.h).
#include "fsrc/count/count_keep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// P(0) .. P(M) of the Poisson (theta <= 0) or the negative binomial with shape theta (for
// NB1 the shape theta' lambda), with d(j) = d ln P(j) / d index.
void CountProbabilities(int M, double lambda, double theta, bool nb1, std::vector<double>& P,
                        std::vector<double>& d) {
  // Negative M still leaves one zeroed entry in each array, and the loops below then do not run.
  P.assign(Z(std::max(M, 0) + 1), 0.0);
  d.assign(P.size(), 0.0);
  if (theta <= 0.0) {
    double lp = -lambda;
    for (int j = 0; j <= M; ++j) {
      // Each log-probability is carried from the one before by ln(lambda / j). With lambda = 2,
      // P(0) = 0.135 and P(1) and P(2) are both 0.271.
      if (j > 0) lp += std::log(lambda / j);
      P[Z(j)] = std::exp(lp);
      d[Z(j)] = j - lambda;
    }
    return;
  }
  const double r = theta / (theta + lambda);
  double lp = theta * std::log(r), sum = 0.0;
  for (int j = 0; j <= M; ++j) {
    if (j > 0) {
      // The ratio P(j) / P(j-1) is (theta + j - 1) / j times (1 - r), which avoids gamma
      // functions.
      lp += std::log((theta + j - 1.0) / j) + std::log1p(-r);
      sum += theta / (theta + j - 1.0);
    }
    P[Z(j)] = std::exp(lp);
    // The NB1 shape is proportional to lambda, so r does not move with the index and only the
    // shape terms contribute. Otherwise the shape is fixed and the derivative comes through lambda
    // alone.
    d[Z(j)] = nb1 ? theta * std::log(r) + sum : theta * (j - lambda) / (lambda + theta);
  }
}

}  // namespace

LimitedMeanTerms CountLimitedMean(const CountSampleRecord& s, const CountCriterionSettingsRecord& c,
                                  int i, double idx, double theta, bool nb1) {
  const int dir = s.direction[Z(i)];
  const double lambda = std::exp(std::clamp(idx, -40.0, 40.0));
  const double t = theta > 0.0 && nb1 ? theta * lambda : theta;
  // The unrestricted mean lambda is also its own derivative in the index. Both stand if neither
  // switch is set, and the censored-from-below branch adds to them.
  LimitedMeanTerms o{lambda, lambda};
  std::vector<double> P, d;
  if (c.truncationSwitch != 0) {
    const int top = static_cast<int>(s.limit[Z(i)]);
    CountProbabilities(top, lambda, t, nb1, P, d);
    double A = 0.0, B = 0.0, dA = 0.0, dB = 0.0;
    for (int j = 0; j <= top; ++j) {
      A += j * P[Z(j)];
      B += P[Z(j)];
      dA += j * P[Z(j)] * d[Z(j)];
      dB += P[Z(j)] * d[Z(j)];
    }
    // Counts above the limit are kept, so their share of the mean is lambda less the part A at or
    // below it. A Poisson with lambda = 1 and limit 0 gives 1 / (1 - 0.368) = 1.582. Since q falls
    // as B rises, the dB term is added in the derivative.
    if (dir == 0) {
      const double q = std::max(1.0 - B, 1e-300);
      o.E = (lambda - A) / q;
      o.s = (lambda - dA) / q + (lambda - A) * dB / (q * q);
    } else {
      const double q = std::max(B, 1e-300);
      o.E = A / q;
      o.s = dA / q - A * dB / (q * q);
    }
  } else if (c.censoringSwitch != 0) {
    const int M = s.integerLimit[Z(i)];
    CountProbabilities(M, lambda, t, nb1, P, d);
    // E min(y, M) is M less the expected shortfall below M, a finite sum that needs no upper tail.
    // With a Poisson lambda of 1 and M = 1 it is 1 - 0.368 = 0.632.
    if (dir == 1) {
      o.E = M;
      o.s = 0.0;
      for (int j = 0; j < M; ++j) {
        o.E += (j - M) * P[Z(j)];
        o.s += (j - M) * P[Z(j)] * d[Z(j)];
      }
    } else {
      // E max(y, M) is lambda plus the expected shortfall below M: 1 + 0.368 = 1.368 for the same
      // values.
      for (int j = 0; j <= M; ++j) {
        o.E += (M - j) * P[Z(j)];
        o.s += (M - j) * P[Z(j)] * d[Z(j)];
      }
    }
  }
  return o;
}

namespace {

// x'b over the K regressors of observation i.
double Index(const CountKeepInputs& in, const CountSampleRecord& s, int i) {
  const double* x = s.X(i);
  double xb = 0.0;
  for (int k = 1; k <= s.K; ++k) xb += in.b[Z(k)] * x[k - 1];
  return xb;
}

// exp(delta'd) over the dispersion variables of observation i, their coefficients from b[at].
double DispersionFactor(const CountKeepInputs& in, const CountSampleRecord& s, int i, int at) {
  const double* d = s.D(i);
  double dw = 0.0;
  for (int j = 0; j < s.L; ++j) dw += in.b[Z(at + j)] * d[j];
  // Without dispersion variables the sum is zero and the factor is 1, so callers that multiply by
  // it keep their coefficient unchanged.
  return std::exp(std::clamp(dw, -100.0, 100.0));
}

}  // namespace

double CountConditionalMean(const CountKeepInputs& in, const CountSampleRecord& s,
                            const CountCriterionSettingsRecord& c, int i) {
  const int K = s.K;
  const double idx = Index(in, s, i) + s.logExposure[Z(i)];
  switch (in.mean) {
    case CountMeanKind::kBoxCox: {
      const double l = in.b[Z(K + 1)];
      // Near zero the power (1 + l idx)^(1/l) approaches exp(idx), and this branch avoids dividing
      // by l.
      if (std::fabs(l) <= 1e-5) return std::exp(std::clamp(idx, -40.0, 40.0));
      const double u = 1.0 + l * idx;
      // A nonpositive base has no real logarithm, so the mean is missing. Otherwise l = 0.5 and
      // idx = 2 give u = 2 and a mean of 2^2 = 4.
      if (u <= 0.0) return MissingValueCode;
      return std::exp(std::min(std::log(u) / l, 100.0));
    }
    case CountMeanKind::kPolyaAeppli: {
      // The logistic keeps rho between 0 and 1; a coefficient of 0 gives rho = 0.5 and doubles the
      // mean.
      const double rho = 1.0 / (1.0 + std::exp(-in.b[Z(K + 1)]));
      return std::exp(std::clamp(idx, -30.0, 30.0)) / (1.0 - rho);
    }
    case CountMeanKind::kGeneralized5: {
      const double alpha = DispersionFactor(in, s, i, K + 1);
      if (alpha >= 1.0) return MissingValueCode;
      return std::exp(std::clamp(idx, -30.0, 30.0)) / (1.0 - alpha);
    }
    case CountMeanKind::kStratified: {
      // The cap applies to x'b before the exposure is added, the same order as in the likelihood
      // of this form.
      const double lambda = std::exp(std::min(Index(in, s, i), 40.0) + s.logExposure[Z(i)]);
      const double alpha = in.b[Z(K + 1)] * DispersionFactor(in, s, i, K + 2);
      return (1.0 + alpha) * lambda + 1.0;
    }
    case CountMeanKind::kNegbinLimited: {
      const double theta = in.b[Z(K + 1)] * DispersionFactor(in, s, i, K + 2);
      return CountLimitedMean(s, c, i, std::min(Index(in, s, i), 40.0) + s.logExposure[Z(i)], theta,
                              in.nb1)
          .E;
    }
    case CountMeanKind::kPoissonLimited:
      // A theta of 0 selects the Poisson branch of CountProbabilities.
      return CountLimitedMean(s, c, i,
                              std::clamp(Index(in, s, i), -40.0, 40.0) + s.logExposure[Z(i)], 0.0,
                              false)
          .E;
    case CountMeanKind::kZeroInflatedP: {
      const double* z = s.Zr(i);
      double v = 0.0;
      for (int m = 1; m <= s.M; ++m) v += in.b[Z(K + m)] * z[m - 1];
      const double F = 1.0 / (1.0 + std::exp(-std::clamp(v, -15.0, 15.0)));
      return (1.0 - F) * std::exp(std::clamp(idx, -30.0, 30.0));
    }
    case CountMeanKind::kZeroInflated: {
      const double cidx = std::clamp(idx, -40.0, 40.0);
      // The splitting coefficients start one place later when a dispersion parameter sits at
      // b[K+1].
      const int g0 = K + c.hasDispersion;
      double v = 0.0;
      if (s.M == 0) {
        // With no splitting variables, a single coefficient scales the clamped index, exposure
        // included.
        v = in.b[Z(g0 + 1)] * cidx;
      } else {
        const double* z = s.Zr(i);
        for (int m = 1; m <= s.M; ++m) v += in.b[Z(g0 + m)] * z[m - 1];
      }
      const double F = c.inflationLink == 2 ? NormalCdf(v)
                                            : 1.0 / (1.0 + std::exp(-std::clamp(v, -700.0, 700.0)));
      return (1.0 - F) * std::exp(cidx);
    }
    case CountMeanKind::kExponential:
      break;
  }
  return std::exp(std::clamp(idx, -40.0, 40.0));
}

void KeepSuppliedCountPredictions(const CountSampleRecord& s, int dependent,
                                  const std::vector<int>& list, const std::vector<double>& b,
                                  const std::function<SuppliedCountValues(int)>& value) {
  const int N = DataAreaShape.SampleCount;
  const double missing = MissingValueCode;
  // By ordinal (element 1 first): y, fitted, residual, index, probability.
  std::vector<double> aux(Z(5 * N + 1), missing);
  // Position in the estimation sample, advanced only on a match; s.row must therefore list its
  // rows in the order WalkSample visits them.
  int i = 0;
  WalkSample(N, [&](int ordinal) {
    // The dependent variable is stored for observations outside the estimation sample too; their
    // other four columns keep the missing code.
    aux[Z(ordinal)] = CurrentObservation[At(dependent)];
    const bool inside = i < s.N && s.row[Z(i)] == DataAreaShape.CurrentRow;
    if (!inside) return;
    const SuppliedCountValues v = value(i);
    const double y = s.y[Z(i)];
    aux[Z(N + ordinal)] = v.fitted;
    // The missing code is an ordinary number to the subtraction, so it is tested first to keep a
    // false residual out.
    aux[Z(2 * N + ordinal)] = IsMissingValue(v.fitted) ? missing : y - v.fitted;
    aux[Z(3 * N + ordinal)] = v.index;
    if (!IsMissingValue(v.probability)) aux[Z(4 * N + ordinal)] = v.probability;
    ++i;
  });
  ModelVariableListRecord& L = ModelVariableList;
  // The three guards are named objects so that they last until ComputePredictionsAndResiduals has
  // returned; unnamed temporaries would end at once.
  const RestoreOnExit y_word(L.lhs_count, dependent);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictSuppliedValues));
  const RestoreOnExit columns(PredictionModelWords.supplied_index_columns, 1);
  ComputePredictionsAndResiduals(list.data(), b.data(), aux.data());
}

void KeepCountModelPredictions(const CountKeepInputs& in, const CountSampleRecord& s,
                               const CountCriterionSettingsRecord& c) {
  KeepSuppliedCountPredictions(s, in.dependent, in.list, in.b, [&](int i) {
    SuppliedCountValues v;
    v.fitted = CountConditionalMean(in, s, c, i);
    // This index is not clamped, so for extreme values it can differ from the one behind the
    // fitted mean.
    v.index = Index(in, s, i) + s.logExposure[Z(i)];
    v.probability = MissingValueCode;
    // Observations beyond the end of logl keep the missing code, so an empty vector yields no
    // probabilities at all.
    if (Z(i) < in.logl.size()) {
      const double lp = in.logl[Z(i)];
      v.probability = lp >= -300.0 ? std::exp(lp) : 0.0;
    }
    return v;
  });
}

}  // namespace tbk
