// The Polya-Aeppli criterion (see polya_aeppli.h).
#include "fsrc/count/polya_aeppli.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kRescaleAbove = 1e200;

// Up to this count the probability comes from the recursion below (its cost grows with the
// square of the count); above it, from the sum over the number of clusters.
constexpr double kRecursionCounts = 200.0;

// With k clusters, P(y) = sum_k Poisson(k; lambda) C(y-1, k-1) (1 - rho)^k rho^(y-k): the
// log of the k-th term less ln(1 - rho), for k (not necessarily whole) in [1, y].
double ClusterTerm(double k, double y, double lambda, double rho) {
  return LogPoissonDensity(k, lambda) + LogBinomialDensity(k - 1.0, y - 1.0, 1.0 - rho, rho);
}

// d/dk and d2/dk2 of ClusterTerm (the terms are log-concave in k).
double ClusterSlope(double k, double y, double lambda, double rho) {
  return std::log(lambda) - Digamma(k + 1.0) - Digamma(k) + Digamma(y - k + 1.0) +
         std::log1p(-rho) - std::log(rho);
}
double ClusterCurvature(double k, double y) {
  return -Trigamma(k + 1.0) - Trigamma(k) - Trigamma(y - k + 1.0);
}

// ln P(y), the derivatives from E[k], the mean number of clusters given y: d ln P / d idx =
// E[k] - lambda, d ln P / d a = (1 - rho) y - E[k]. The terms are summed over the whole
// numbers around their mode while they are few (their spread below 16); otherwise the sum,
// whose terms then vary smoothly on the scale of the spread s, equals the integral of the
// terms over k to far below rounding, and the trapezoid rule with step s/2 gives that
// integral as exactly. Terms below e^-40 of the largest are left out. The cost does not grow
// with the count.
PolyaAeppliTerm LargeCountTerm(double y, double lambda, double rho) {
  // The mode of the terms: the root of the slope, from x^2 rho = lambda (1 - rho) (y - x).
  const double c = lambda * (1.0 - rho);
  double mode = std::clamp((-c + std::sqrt(c * c + 4.0 * rho * c * y)) / (2.0 * rho), 1.0, y);
  if (ClusterSlope(1.0, y, lambda, rho) <= 0.0) {
    mode = 1.0;
  } else if (ClusterSlope(y, y, lambda, rho) >= 0.0) {
    mode = y;
  } else {
    double lo = 1.0, hi = y;
    for (int iteration = 0; iteration < 100; ++iteration) {
      const double slope = ClusterSlope(mode, y, lambda, rho);
      (slope > 0.0 ? lo : hi) = mode;
      double next = mode - slope / ClusterCurvature(mode, y);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      const bool done = std::fabs(next - mode) <= 1e-12 * mode;
      mode = next;
      if (done) break;
    }
  }
  constexpr double kDrop = -40.0;
  const double spread = 1.0 / std::sqrt(-ClusterCurvature(mode, y));
  // sum_k e^(f(k) - top) and sum_k (k - centre) e^(f(k) - top) over the nodes k = centre +- i
  // step that stay in [1, y]; false when the terms are still large at an end of the range.
  double top = 0.0, sum = 0.0, moment = 0.0, centre = 0.0, step = 1.0;
  auto gather = [&](bool stop_at_ends) {
    top = ClusterTerm(centre, y, lambda, rho);
    sum = 1.0;
    moment = 0.0;
    for (const double side : {-1.0, 1.0}) {
      for (double i = 1.0;; i += 1.0) {
        const double k = centre + side * i * step;
        if (k < 1.0 || k > y) {
          if (stop_at_ends) return false;
          break;
        }
        const double d = ClusterTerm(k, y, lambda, rho) - top;
        if (d < kDrop) break;
        const double e = std::exp(d);
        sum += e;
        moment += (k - centre) * e;
      }
    }
    return true;
  };
  bool integrated = false;
  if (spread >= 16.0) {
    centre = mode;
    step = 0.5 * spread;
    integrated = gather(true);
  }
  if (!integrated) {
    centre = std::round(mode);
    step = 1.0;
    gather(false);
  }
  const double mean_clusters = centre + moment / sum;
  PolyaAeppliTerm t;
  t.logp = std::log1p(-rho) + top + std::log(sum * step);
  t.didx = mean_clusters - lambda;
  t.da = (1.0 - rho) * y - mean_clusters;
  return t;
}

// What the P form's term of an observation reads besides its own values.
struct PFormContext {
  const CountSampleRecord& s;
  Vec1<const double> b;
  int n = 0;       // the parameters
  int K = 0;       // the slopes
  double q = 0.0;  // 2 - P
  bool free_p = false;
  bool inflated = false;
};

// The P form's log likelihood of observation i and its derivatives with respect to the index
// and to a0, the dispersion's index; the scores of the power and of the zero point mass go into
// gi, the zeros observed and predicted are added to extra[1] and extra[2]. 142 when the density
// has no value at these parameters, else 0.
int PFormTerm(const PFormContext& p, int i, double idx, double y, double a0, double& lnL,
              double& didx, double& dalpha, std::vector<double>& gi, std::vector<double>& extra) {
  // The P form: A = lambda^q + alpha y, B = lambda^(q-1) + alpha.
  const double q = p.q;
  const double alpha = a0;
  const double lq = std::exp(q * idx), lq1 = std::exp((q - 1.0) * idx);
  const double A = lq + alpha * y, B = lq1 + alpha;
  if (A <= 0.0 || B <= 0.0) return 142;
  lnL = q * idx + (y - 1.0) * std::log(A) - y * std::log(B) - LogFactorialOfCount(y) - A / B;
  const double dA = q * lq, dB = (q - 1.0) * lq1;
  didx = q + (y - 1.0) * dA / A - y * dB / B - (dA * B - A * dB) / (B * B);
  dalpha = (y - 1.0) * y / A - y / B - (y * B - A) / (B * B);
  if (p.free_p) {
    const double dAq = idx * lq, dBq = idx * lq1;
    const double dq = idx + (y - 1.0) * dAq / A - y * dBq / B - (dAq * B - A * dBq) / (B * B);
    gi[Z(p.n)] = -dq;  // P = 2 - q
  }
  const double p0 = std::exp(-lq / B);
  if (y < 0.5) extra[1] += 1.0;
  if (!p.inflated) {
    extra[2] += p0;
  } else {
    // A logistic point mass at zero: v = gamma'z, or tau x'b.
    double v = 0.0;
    if (p.s.M == 0) {
      v = p.b[p.K + 1] * idx;
    } else {
      const double* z = p.s.Zr(i);
      for (int m = 1; m <= p.s.M; ++m) v += p.b[p.K + m] * z[m - 1];
    }
    const double omega = 1.0 / (1.0 + std::exp(-std::clamp(v, -15.0, 15.0)));
    const double f = omega * (1.0 - omega);
    double dv_ = 0.0;
    if (y >= 0.5) {
      lnL += std::log(1.0 - omega);
      dv_ = -omega;
    } else {
      // lnL was ln P(0); the count derivatives were those of ln P(0).
      const double Lz = omega + (1.0 - omega) * p0;
      const double share = (1.0 - omega) * p0 / Lz;
      lnL = std::log(Lz);
      didx *= share;
      dalpha *= share;
      if (p.free_p) gi[Z(p.n)] *= share;
      dv_ = (1.0 - p0) * f / Lz;
    }
    if (p.s.M == 0) {
      gi[Z(p.K + 1)] = idx * dv_;
      didx += p.b[p.K + 1] * dv_;
    } else {
      const double* z = p.s.Zr(i);
      for (int m = 1; m <= p.s.M; ++m) gi[Z(p.K + m)] = dv_ * z[m - 1];
    }
    extra[2] += omega + (1.0 - omega) * p0;
  }
  return 0;
}

}  // namespace

PolyaAeppliTerm PolyaAeppliLogProbability(double count, double lambda, double rho) {
  if (count > kRecursionCounts) return LargeCountTerm(count, lambda, rho);
  const int y = static_cast<int>(count);
  PolyaAeppliTerm t;
  if (y <= 0) {
    t.logp = -lambda;
    t.didx = -lambda;
    return t;
  }
  // U(j) = T(j) / exp(-lambda): U(0) = 1 (kept as `one`, which the rescaling shrinks with the
  // rest), U(j) = ((1 - rho) lambda / j) (j rho^(j-1) U(0) + sum_k k rho^(k-1) U(j-k)).
  std::vector<double> U(Z(y + 1), 0.0), rpow(Z(y + 1), 1.0);
  for (int j = 1; j <= y; ++j) rpow[Z(j)] = rpow[Z(j - 1)] * rho;  // rho^j
  double one = 1.0, logscale = 0.0;
  U[0] = one;
  const double c = (1.0 - rho) * lambda;
  for (int j = 1; j <= y; ++j) {
    double sum = j * rpow[Z(j - 1)] * one;
    for (int k = 1; k < j; ++k) sum += k * rpow[Z(k - 1)] * U[Z(j - k)];
    U[Z(j)] = c / j * sum;
    if (U[Z(j)] > kRescaleAbove) {
      for (int m = 0; m <= j; ++m) U[Z(m)] /= kRescaleAbove;
      one /= kRescaleAbove;
      logscale += std::log(kRescaleAbove);
    }
  }
  const double R = U[Z(y - 1)] / U[Z(y)];
  t.logp = -lambda + std::log(U[Z(y)]) + logscale;
  t.didx = (y - lambda) - rho * (y - 1) * R;
  t.da = ((y - 1) * R - y) * rho;
  return t;
}

void EvaluateCountPFormLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, CountCriterionData& data) {
  const int n = b.size();
  int& err = out.err;
  const CountSampleRecord& s = data.sample;
  const CountCriterionSettingsRecord& c = data.settings;
  CountZeroSumsRecord& zeros = data.zeros;
  const int K = s.K, L = s.L;
  const int form = data.form;
  const bool polya = form == kCountPolyaAeppli;
  const bool pform = form == kCountGeneralizedPoissonP;
  const bool free_p = pform && c.pFormPower <= 0.0;
  // The zero-inflated P form: the splitting coefficients (or tau) follow the slopes.
  const bool inflated = pform && c.inflationLink > 0;
  const int Mi = inflated ? std::max(1, s.M) : 0;
  const int d0 = K + Mi;  // the dispersion coefficients follow this position
  const bool hessian = ClearCountCriterionOutput(request, n, out);
  const int expected = polya ? K + 1 : K + Mi + L + (free_p ? 1 : 0);
  if (!s.active || n != expected) {
    err = 137;
    return;
  }
  double rho = 0.0, q = 0.0;
  if (polya) {
    const double a = std::clamp(b[K + 1], -30.0, 30.0);
    rho = std::exp(a) / (1.0 + std::exp(a));
  }
  if (pform) {
    const double P = free_p ? b[n] : c.pFormPower;
    if (P <= 0.0) {
      err = 142;
      return;
    }
    q = 2.0 - P;
    zeros = {};
  }
  CountObservationTermsRecord* sink = StartCountObservationTerms(data, s.N, n);
  // extra: the P form's zeros, observed and predicted.
  CriterionBlockSums total(n, hessian, 2);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& ts) {
    std::vector<double> gi(Z(n + 1), 0.0);
    for (int i = first; i < last; ++i) {
      const double* x = s.X(i);
      const double* dv = s.D(i);
      const double y = s.y[Z(i)];
      double idx = s.logExposure[Z(i)];
      for (int k = 1; k <= K; ++k) idx += b[k] * x[k - 1];
      idx = std::clamp(idx, -30.0, 30.0);
      const double lambda = std::exp(idx);
      double lnL = 0.0, didx = 0.0;
      std::fill(gi.begin(), gi.end(), 0.0);
      if (polya) {
        const PolyaAeppliTerm t = PolyaAeppliLogProbability(std::round(y), lambda, rho);
        lnL = t.logp;
        didx = t.didx;
        gi[Z(K + 1)] = t.da;
      } else {
        double a0 = 0.0;
        for (int j = 1; j <= L; ++j) a0 += b[d0 + j] * dv[j - 1];
        a0 = std::clamp(a0, -100.0, 100.0);
        double dalpha = 0.0;  // d lnL / d a0
        if (form == kCountGeneralizedPoisson) {
          const double alpha = a0, A = 1.0 + alpha * y, C = 1.0 + alpha * lambda;
          if (A <= 0.0 || C <= 0.0) return 142;
          lnL = y * std::log(lambda / C) + (y - 1.0) * std::log(A) - LogFactorialOfCount(y) -
                A * lambda / C;
          didx = (y - lambda) / (C * C);
          dalpha = y * ((y - 1.0) / A - lambda / C) - lambda * (y - lambda) / (C * C);
        } else if (form == kCountGeneralizedPoisson2) {
          const double alpha = std::exp(a0), A = alpha * y + lambda;
          lnL = idx + (y - 1.0) * std::log(A) - LogFactorialOfCount(y) - A;
          didx = ((y - 1.0) / A - 1.0) * lambda + 1.0;
          dalpha = ((y - 1.0) / A - 1.0) * y * alpha;
        } else {
          const int e = PFormTerm({s, b, n, K, q, free_p, inflated}, i, idx, y, a0, lnL, didx,
                                  dalpha, gi, ts.extra);
          if (e != 0) return e;
        }
        for (int j = 1; j <= L; ++j) gi[Z(d0 + j)] = dalpha * dv[j - 1];
      }
      for (int k = 1; k <= K; ++k) gi[Z(k)] = didx * x[k - 1];
      const double w = s.w[Z(i)];
      ts.F -= w * lnL;
      for (int k = 1; k <= n; ++k) ts.g[Z(k)] -= w * gi[Z(k)];
      KeepCountObservationTerms(sink, i, n, lnL, gi, 1.0);
      if (hessian) AddWeightedOuterProduct(ts.H.data(), n, w, gi.data());
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), out.H.base());
  if (pform) zeros = {total.extra[1], total.extra[2]};
}

}  // namespace tbk
