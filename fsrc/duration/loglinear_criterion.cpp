// The criterion of LOGLINEAR (see loglinear_criterion.h).
#include "fsrc/duration/loglinear_criterion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Bounds x'b before it is exponentiated: exp(40) is about 2.4e17 and exp(-40) about 4e-18, so
// lambda stays finite and above zero, and its log and ratios can be formed.
constexpr double kIndexLimit = 40.0;
// Tighter than the limit on x'b because exp(z'delta) multiplies s: the factor stays between about
// 4.5e-5 and 22026.
constexpr double kVarianceIndexLimit = 10.0;
constexpr int kScaleError = 141;

// Both pointers are 0-based here, so callers holding a 1-based b pass b + 1, or b + 1 + K for the
// second index of the beta form.
double Index(const double* x, const double* b, int K) {
  double a = 0.0;
  for (int k = 0; k < K; ++k) a += x[k] * b[k];
  return std::clamp(a, -kIndexLimit, kIndexLimit);
}

}  // namespace

// Fixes the layout that the score and the Hessian share: with K = 3 and C = 2 the inverse Gaussian
// has 1 + 2 ancillary parameters, so n = 6.
int LoglinearSample::Ancillary() const {
  switch (form) {
    case kLoglinWeibull:
    case kLoglinGamma:
      return 1;
    case kLoglinInverseGaussian:
      return 1 + C;
    case kLoglinBinomial:
      return C;
    case kLoglinBeta:
      return K;
    case kLoglinGeneralizedGamma:
      return 2;
    case kLoglinGeneralizedBeta:
      return 3;
    default:
      return 0;
  }
}

// Where this is false the criterion ignores the h of LoglinearObservation and sums score outer
// products, so a form may return true only if h, plus the gamma form's extra row, gives its whole
// Hessian.
bool LoglinearSample::ExactHessian() const {
  switch (form) {
    case kLoglinWeibull:
    case kLoglinInverseGaussian:
    case kLoglinBeta:
    case kLoglinGeneralizedGamma:
    case kLoglinGeneralizedBeta:
      return false;
    case kLoglinBinomial:
      return C == 0;
    default:
      return true;
  }
}

// Each test asks for the valid side, so a NaN parameter fails it and is rejected too. Weibull's
// theta is a log and needs no bound.
int LoglinearAdmissible(const LoglinearSample& s, const double* b) {
  const int K = s.K;
  switch (s.form) {
    case kLoglinInverseGaussian:
    case kLoglinGamma:
      return b[K + 1] > 0.0 ? 0 : kScaleError;
    case kLoglinGeneralizedGamma:
      return b[K + 2] > 0.0 && b[K + 1] > 0.0 ? 0 : kScaleError;
    case kLoglinGeneralizedBeta: {
      const double a = b[K + 1], p = b[K + 2], q = b[K + 3];
      // a > 0 is tested first, so 1/a is never formed from a zero a. With a = 2, q must exceed
      // 0.5: q = 0.4 is refused although it is positive.
      return a > 0.0 && q > 0.0 && q > 1.0 / a && p > 0.0 ? 0 : kScaleError;
    }
    default:
      return 0;
  }
}

// Each case sets lnL, the index derivative d and its own ancillary scores; the loop at the end
// turns d into the K index scores.
double LoglinearObservation(const LoglinearSample& s, const double* b, int i, double* score,
                            double& h) {
  const int K = s.K;
  const int n = s.Parameters();
  const double* x = s.x.data() + Z(i) * Z(K);
  const double y = s.y[Z(i)];
  for (int j = 1; j <= n; ++j) score[j] = 0.0;
  h = 0.0;
  const double xb = Index(x, b + 1, K);
  const double lambda = std::exp(xb);
  double d = 0.0;  // d ln L / d index
  double lnL = 0.0;
  switch (s.form) {
    case kLoglinWeibull:
    case kLoglinGamma: {
      const LoglinearIndexTerm t = LoglinearSingleIndexTerm(s.form, y, xb, b[K + 1], 0.0, true);
      lnL = t.lnL;
      d = t.d;
      h = t.h;
      score[K + 1] = t.danc;
      break;
    }
    case kLoglinInverseGaussian: {
      const int C = s.C;
      const double* zi = s.z.data() + Z(i) * Z(C);
      double zd = 0.0;
      for (int c = 0; c < C; ++c) zd += zi[c] * b[K + 2 + c];
      zd = std::clamp(zd, -kVarianceIndexLimit, kVarianceIndexLimit);
      const double ez = std::exp(zd), si = b[K + 1] * ez;
      const LoglinearIndexTerm t =
          LoglinearSingleIndexTerm(s.form, y, xb, si, 0.0, s.failed[Z(i)] > 0.5);
      lnL = t.lnL;
      d = t.d;
      // The term's danc is the derivative in s_i = s exp(z'delta). The chain rule gives the factor
      // exp(z'delta) for s and s_i z for each delta.
      score[K + 1] = ez * t.danc;
      for (int c = 0; c < C; ++c) score[K + 2 + c] = si * zi[c] * t.danc;
      break;
    }
    case kLoglinBinomial: {
      const double N = s.trials[Z(i)];
      const LoglinearIndexTerm t = LoglinearSingleIndexTerm(s.form, y, xb, 0.0, N, true);
      const double lnB = t.lnL;
      if (s.C == 0) {
        lnL = lnB;
        d = t.d;
        h = t.h;
        break;
      }
      const double p = lambda / (1.0 + lambda), lq = -std::log1p(lambda);
      const int C = s.C;
      const double* zi = s.z.data() + Z(i) * Z(C);
      double zg = 0.0;
      for (int c = 0; c < C; ++c) zg += zi[c] * b[K + 1 + c];
      const double pi = 1.0 / (1.0 + std::exp(-zg));
      // A positive count can come only from the binomial part, so its likelihood is pi times the
      // binomial probability and the two scores separate.
      if (static_cast<int>(y) > 0) {
        lnL = std::log(pi) + lnB;
        d = t.d;
        for (int c = 0; c < C; ++c) score[K + 1 + c] = (1.0 - pi) * zi[c];
      } else {
        // A zero arises in either part. With N = 2, lambda = 1 and pi = 0.5, q0 = 0.25, L = 0.5 +
        // 0.125 = 0.625 and d = -0.2.
        const double q0 = std::exp(N * lq);
        const double L = (1.0 - pi) + pi * q0;
        lnL = std::log(L);
        d = -N * p * pi * q0 / L;
        for (int c = 0; c < C; ++c) score[K + 1 + c] = pi * (1.0 - pi) * (q0 - 1.0) * zi[c] / L;
      }
      break;
    }
    case kLoglinBeta: {
      const double xb2 = Index(x, b + 1 + K, K);
      // Both shape parameters are exponentials of indices on the same x. The logs need y strictly
      // between 0 and 1.
      const double a = lambda, c = std::exp(xb2);
      lnL = LogGamma(a + c) - LogGamma(a) - LogGamma(c) + (a - 1.0) * std::log(y) +
            (c - 1.0) * std::log1p(-y);
      const double pab = Digamma(a + c);
      d = a * (std::log(y) - Digamma(a) + pab);
      const double d2 = c * (std::log1p(-y) - Digamma(c) + pab);
      for (int k = 0; k < K; ++k) score[K + 1 + k] = d2 * x[k];
      break;
    }
    case kLoglinConditionalMean: {
      const double e = y - lambda;
      lnL = -0.5 * e * e;
      d = lambda * e;
      // Turns negative once y exceeds 2 lambda: lambda = 1 and y = 3 give e = 2 and h = -1, so the
      // summed Hessian need not be positive definite.
      h = lambda * (lambda - e);
      break;
    }
    case kLoglinGeneralizedGamma: {
      const double P = b[K + 1], sg = b[K + 2];
      // us is (lambda y)^sigma, formed through logs; sigma = 1 reduces the model to the gamma
      // form.
      const double lu = xb + std::log(y), us = std::exp(sg * lu);
      const double psi = Digamma(P / sg);
      lnL = std::log(sg) + P * xb + (P - 1.0) * std::log(y) - us - LogGamma(P / sg);
      d = P - sg * us;
      score[K + 1] = lu - psi / sg;
      score[K + 2] = (1.0 + P * psi / sg) / sg - us * lu;
      break;
    }
    case kLoglinGeneralizedBeta: {
      const double a = b[K + 1], p = b[K + 2], q = b[K + 3];
      const double lu = xb + std::log(y), u = std::exp(a * lu), lD = std::log1p(u);
      // r is the derivative of ln(1 + u) in ln u, which both the index score and the score of a
      // reuse.
      const double r = u / (1.0 + u);
      lnL = std::log(a) + a * p * xb + (a * p - 1.0) * std::log(y) - (p + q) * lD - LogGamma(p) -
            LogGamma(q) + LogGamma(p + q);
      d = a * (p - (p + q) * r);
      const double pq = Digamma(p + q);
      score[K + 1] = 1.0 / a + p * lu - (p + q) * r * lu;
      score[K + 2] = pq - Digamma(p) - lD + a * lu;
      score[K + 3] = pq - Digamma(q) - lD;
      break;
    }
    default: {  // the exponential, power, geometric and Rayleigh models
      const LoglinearIndexTerm t = LoglinearSingleIndexTerm(s.form, y, xb, 0.0, 0.0, true);
      lnL = t.lnL;
      d = t.d;
      h = t.h;
      break;
    }
  }
  for (int k = 0; k < K; ++k) score[k + 1] = d * x[k];
  return lnL;
}

void EvaluateLoglinearCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                CriterionOutput& out, LoglinearSample& s) {
  const int n = s.Parameters();
  const int K = s.K;
  const bool curvature = request.curvature;
  const bool exact = s.ExactHessian();
  EvaluateOverFreeParameters(
      request, RestrictionsOrNone(s.restrictions), b_given, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        // Runs before any observation is summed, since the terms take logs and log gammas of these
        // parameters.
        const int err = LoglinearAdmissible(s, b);
        if (err != 0) return err;
        CriterionBlockSums total(n, curvature);
        SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
          // One buffer per block: LoglinearObservation clears it at each call, and blocks share no
          // scratch storage.
          std::vector<double> score(Z(n + 1), 0.0);
          for (int i = first; i < last; ++i) {
            const double w = s.w[Z(i)];
            double h = 0.0;
            const double lnL = LoglinearObservation(s, b, i, score.data(), h);
            t.F -= w * lnL;
            for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * score[Z(j)];
            if (!curvature) continue;
            if (!exact) {
              // The weight enters once, not squared, matching its single use in F and g.
              AddWeightedOuterProduct(t.H.data(), n, w, score.data());
              continue;
            }
            const double* x = s.x.data() + Z(i) * Z(K);
            for (int r = 1; r <= K; ++r)
              for (int c = 1; c <= r; ++c) t.H[Z(PackedIndex(r, c))] += w * h * x[r - 1] * x[c - 1];
            if (s.form == kLoglinGamma) {
              // ln L contains P x'b - ln Gamma(P), so its negative has cross derivative -x and
              // second derivative Trigamma(P) in P. P is the last parameter, which keeps this row
              // in the packed lower triangle.
              for (int c = 1; c <= K; ++c) t.H[Z(PackedIndex(K + 1, c))] -= w * x[c - 1];
              t.H[Z(PackedIndex(K + 1, K + 1))] += w * Trigamma(b[K + 1]);
            }
          }
          return 0;
        });
        total.CopyTo(F, g, H);
        return 0;
      });
}

}  // namespace tbk
