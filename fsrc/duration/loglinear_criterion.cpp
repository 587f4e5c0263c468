// The criterion of LOGLINEAR (see loglinear_criterion.h).
#include "fsrc/duration/loglinear_criterion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kIndexLimit = 40.0;
constexpr double kVarianceIndexLimit = 10.0;
constexpr double kSurvivorFloor = 1e-10;
constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr int kScaleError = 141;

double Phi(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

double phi(double x) {
  return std::exp(-0.5 * x * x - kHalfLogTwoPi);
}

// ln Phi(x), also far in the lower tail.
double LogPhi(double x) {
  if (x > -30.0) return std::log(Phi(x));
  // The asymptotic series of the Mills ratio.
  const double x2 = x * x;
  return -0.5 * x2 - std::log(-x) - kHalfLogTwoPi + std::log1p(-1.0 / x2 + 3.0 / (x2 * x2));
}

double Index(const double* x, const double* b, int K) {
  double a = 0.0;
  for (int k = 0; k < K; ++k) a += x[k] * b[k];
  return std::clamp(a, -kIndexLimit, kIndexLimit);
}

}  // namespace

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
      return a > 0.0 && q > 0.0 && q > 1.0 / a && p > 0.0 ? 0 : kScaleError;
    }
    default:
      return 0;
  }
}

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
    case kLoglinWeibull: {
      const double theta = b[K + 1], p = std::exp(theta);
      const double lu = xb + std::log(y), up = std::exp(p * lu);
      lnL = theta + p * xb + (p - 1.0) * std::log(y) - up;
      d = p * (1.0 - up);
      score[K + 1] = 1.0 + p * lu - p * up * lu;
      break;
    }
    case kLoglinInverseGaussian: {
      const int C = s.C;
      const double* zi = s.z.data() + Z(i) * Z(C);
      double zd = 0.0;
      for (int c = 0; c < C; ++c) zd += zi[c] * b[K + 2 + c];
      zd = std::clamp(zd, -kVarianceIndexLimit, kVarianceIndexLimit);
      const double ez = std::exp(zd), si = b[K + 1] * ez;
      const double dd = lambda * y - si;
      double ds = 0.0;
      if (s.failed[Z(i)] > 0.5) {
        lnL = std::log(si) - dd * dd / (2.0 * y) - 1.5 * std::log(y) - kHalfLogTwoPi;
        d = -lambda * dd;
        ds = 1.0 / si + dd / y;
      } else {
        const double ry = std::sqrt(y);
        const double a1 = -dd / ry, a2 = -(2.0 * si + dd) / ry;
        // Q Phi(a2) and Q phi(a2), Q = exp(2 s theta), formed in logs.
        const double qP = std::exp(2.0 * si * lambda + LogPhi(a2));
        const double qp = std::exp(2.0 * si * lambda - 0.5 * a2 * a2 - kHalfLogTwoPi);
        const double S = std::max(Phi(a1) - qP, kSurvivorFloor);
        lnL = std::log(S);
        d = lambda * (-ry * (phi(a1) - qp) - 2.0 * si * qP) / S;
        ds = ((phi(a1) + qp) / ry - 2.0 * lambda * qP) / S;
      }
      score[K + 1] = ez * ds;
      for (int c = 0; c < C; ++c) score[K + 2 + c] = si * zi[c] * ds;
      break;
    }
    case kLoglinGamma: {
      const double P = b[K + 1];
      lnL = P * xb + (P - 1.0) * std::log(y) - lambda * y - LogGamma(P);
      d = P - lambda * y;
      score[K + 1] = xb + std::log(y) - Digamma(P);
      h = lambda * y;
      break;
    }
    case kLoglinBinomial: {
      const double N = s.trials[Z(i)];
      const double lnC = static_cast<int>(y) > 0 && static_cast<int>(N) > static_cast<int>(y)
                             ? LogGamma(N + 1.0) - LogGamma(y + 1.0) - LogGamma(N - y + 1.0)
                             : 0.0;
      const double p = lambda / (1.0 + lambda);
      // ln p and ln(1 - p) without cancellation.
      const double lp = -std::log1p(1.0 / lambda), lq = -std::log1p(lambda);
      const double lnB = y * lp + (N - y) * lq + lnC;
      if (s.C == 0) {
        lnL = lnB;
        d = y - N * p;
        h = N * p * (1.0 - p);
        break;
      }
      const int C = s.C;
      const double* zi = s.z.data() + Z(i) * Z(C);
      double zg = 0.0;
      for (int c = 0; c < C; ++c) zg += zi[c] * b[K + 1 + c];
      const double pi = 1.0 / (1.0 + std::exp(-zg));
      if (static_cast<int>(y) > 0) {
        lnL = std::log(pi) + lnB;
        d = y - N * p;
        for (int c = 0; c < C; ++c) score[K + 1 + c] = (1.0 - pi) * zi[c];
      } else {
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
      const double a = lambda, c = std::exp(xb2);
      lnL = LogGamma(a + c) - LogGamma(a) - LogGamma(c) + (a - 1.0) * std::log(y) +
            (c - 1.0) * std::log1p(-y);
      const double pab = Digamma(a + c);
      d = a * (std::log(y) - Digamma(a) + pab);
      const double d2 = c * (std::log1p(-y) - Digamma(c) + pab);
      for (int k = 0; k < K; ++k) score[K + 1 + k] = d2 * x[k];
      break;
    }
    case kLoglinPower: {
      lnL = std::log1p(lambda) + lambda * std::log(y);
      d = lambda / (1.0 + lambda) + lambda * std::log(y);
      h = -(lambda / ((1.0 + lambda) * (1.0 + lambda)) + lambda * std::log(y));
      break;
    }
    case kLoglinGeometric: {
      const double p = lambda / (1.0 + lambda);
      lnL = y * xb - (1.0 + y) * std::log1p(lambda);
      d = y - (1.0 + y) * p;
      h = (1.0 + y) * p * (1.0 - p);
      break;
    }
    case kLoglinRayleigh: {
      lnL = xb + std::log(y) - lambda * y * y / 2.0;
      d = 1.0 - lambda * y * y / 2.0;
      h = lambda * y * y / 2.0;
      break;
    }
    case kLoglinConditionalMean: {
      const double e = y - lambda;
      lnL = -0.5 * e * e;
      d = lambda * e;
      h = lambda * (lambda - e);
      break;
    }
    case kLoglinGeneralizedGamma: {
      const double P = b[K + 1], sg = b[K + 2];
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
    default: {  // the exponential model
      lnL = xb - lambda * y;
      d = 1.0 - lambda * y;
      h = lambda * y;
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
      request, b_given, out, n, [&](const double* b, double& F, double* g, double* H) {
        const int err = LoglinearAdmissible(s, b);
        if (err != 0) return err;
        CriterionBlockSums total(n, curvature);
        SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
          std::vector<double> score(Z(n + 1), 0.0);
          for (int i = first; i < last; ++i) {
            const double w = s.w[Z(i)];
            double h = 0.0;
            const double lnL = LoglinearObservation(s, b, i, score.data(), h);
            t.F -= w * lnL;
            for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * score[Z(j)];
            if (!curvature) continue;
            if (!exact) {
              AddWeightedOuterProduct(t.H.data(), n, w, score.data());
              continue;
            }
            const double* x = s.x.data() + Z(i) * Z(K);
            for (int r = 1; r <= K; ++r)
              for (int c = 1; c <= r; ++c) t.H[Z(PackedIndex(r, c))] += w * h * x[r - 1] * x[c - 1];
            if (s.form == kLoglinGamma) {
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
