// The two-class inverse hyperbolic sine random-effects tobit (see random_parameters_ihs_tobit.h).
#include "fsrc/mixed/random_parameters_ihs_tobit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/transforms.h"

namespace tbk {
namespace {

constexpr double kLogRootTwoPi = 0.9189385332046727;
// One base per class, picked by the class index, so the two classes integrate over different
// Halton sequences.
constexpr int kPrimeBase[2] = {11, 13};

double Clip(double x, double limit) {
  return std::clamp(x, -limit, limit);
}

// Sum over the individual's periods of ln P_t in one class at one draw. p points at the class's
// block (beta, gamma, sigma, tau).
double PeriodSum(const IhsTobitSample& s, int i, const double* p, double v) {
  const double sigma = p[s.KX + s.K2];
  const double tau = p[s.KX + s.K2 + 1];
  double S = 0.0;
  for (int t = 0; t < s.periods[Z(i)]; ++t) {
    const int row = s.first[Z(i)] + t;
    const double* x = s.x.data() + Z(row * s.KX);
    const double* x2 = s.x2.data() + Z(row * s.K2);
    // The same v enters every period of the individual; this shared intercept is what ties the
    // periods together within a draw.
    double m = sigma * v;
    for (int k = 0; k < s.KX; ++k) m += p[k] * x[k];
    double h = 0.0;
    for (int k = 0; k < s.K2; ++k) h += p[s.KX + k] * x2[k];
    // Keeps sd between about 3.1e-7 and 3.3e6, so the divisions by sd below stay finite. The
    // density term subtracts this same bounded h.
    h = Clip(h, 15.0);
    const double sd = std::exp(h);
    const double y = s.y[Z(row)];
    if (y <= 0.0) {
      // The floor turns a probability that underflows to zero into about -690.8 instead of minus
      // infinity.
      S += std::log(std::max(NormalCdf(-m / sd), 1e-300));
      continue;
    }
    double u = y, J = 1.0;
    // As tau goes to 0, asinh(tau y)/tau tends to y and J to 1, so the defaults stand in for the
    // limit and avoid 0/0.
    if (std::fabs(tau) > 1e-6) {
      u = IhsTransform(y, tau);
      J = 1.0 / std::sqrt((tau * y) * (tau * y) + 1.0);
    }
    const double e = Clip((u - m) / sd, 10.0);
    S += -0.5 * e * e - kLogRootTwoPi + std::log(J) - h;
  }
  return S;
}

}  // namespace

std::string IhsTobitDrawRefusal(int R) {
  if (R >= 1 && R <= kIhsTobitDrawLimit) return {};
  return "IHS latent class tobit: ;Pts (draws) must be 1 to 999.";
}

void AddIhsTobitIndividual(IhsTobitSample& s, int number, double weight, const double* z, int T,
                           const double* y, const double* x, const double* x2, double missing) {
  // Taken before any row is appended, so the individual's kept rows are contiguous from here.
  const int first = static_cast<int>(s.y.size());
  int kept = 0;
  for (int t = 0; t < T; ++t) {
    const double* xt = x + Z(t * s.KX);
    const double* x2t = x2 + Z(t * s.K2);
    bool complete = y[t] != missing;
    for (int k = 0; k < s.KX && complete; ++k) complete = xt[k] != missing;
    for (int k = 0; k < s.K2 && complete; ++k) complete = x2t[k] != missing;
    if (!complete) continue;
    s.y.push_back(y[t]);
    s.x.insert(s.x.end(), xt, xt + s.KX);
    s.x2.insert(s.x2.end(), x2t, x2t + s.K2);
    ++kept;
  }
  // Nothing has been appended at this point, so an individual without a complete period leaves the
  // sample unchanged.
  if (kept == 0) return;
  s.first.push_back(first);
  s.periods.push_back(kept);
  s.number.push_back(number);
  s.weight.push_back(weight);
  s.z.insert(s.z.end(), z, z + s.NCP);
}

std::vector<double> IhsTobitDraws(const IhsTobitSample& s, int i) {
  std::vector<double> v(Z(2 * s.R), 0.0);
  for (int c = 0; c < 2; ++c)
    for (int r = 1; r <= s.R; ++r) {
      double h = 0.5;
      int status = 0;
      // Each individual owns a separate run of R indices: with R = 100, number 1 uses 11 to 110
      // and number 2 uses 111 to 210. Using the panel number rather than the position i keeps
      // these draws the same when other individuals are left out. The cast comes before the
      // product so that it is formed in 64 bits.
      HaltonValue(static_cast<std::int64_t>(s.number[Z(i)] - 1) * s.R + r + 10, kPrimeBase[c], h,
                  status);
      v[Z(c * s.R + r - 1)] = InverseNormalCdfRaw(h);
    }
  return v;
}

double IhsTobitIndividualLogLikelihood(const IhsTobitSample& s, int i, const double* b,
                                       const std::vector<double>& draws, double* posterior) {
  const int block = s.KX + s.K2 + 2;
  const double* z = s.z.data() + Z(i * s.NCP);
  double a[2] = {0.0, 0.0};
  for (int c = 0; c < 2; ++c) {
    const double* theta = b + Z(2 * block + c * s.NCP);
    for (int k = 0; k < s.NCP; ++k) a[c] += theta[k] * z[k];
    // Bounding both indices keeps the exponentials finite and their sum above zero.
    a[c] = Clip(a[c], 15.0);
  }
  const double e1 = std::exp(a[0]), e2 = std::exp(a[1]);
  const double pi[2] = {e1 / (e1 + e2), e2 / (e1 + e2)};
  const double w = 1.0 / s.R;
  double L[2] = {0.0, 0.0};
  // Periods are multiplied within a draw (summed in logs) and only then averaged over draws,
  // because they are independent only given v.
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < s.R; ++r)
      L[c] += w * std::exp(Clip(PeriodSum(s, i, b + Z(c * block), draws[Z(c * s.R + r)]), 20.0));
  const double Li = pi[0] * L[0] + pi[1] * L[1];
  // Class 1's share by Bayes' rule, as one minus class 2's. With pi = (0.6, 0.4) and L = (0.02,
  // 0.01), Li is 0.016 and the posterior 1 - 0.004/0.016 = 0.75. The prior is the fallback when Li
  // is not positive.
  if (posterior != nullptr) *posterior = Li > 0.0 ? 1.0 - pi[1] * L[1] / Li : pi[0];
  return std::log(std::max(Li, 1e-300));
}

void EvaluateIhsLatentClassRandomEffectsCriterion(IhsTobitSample& s, const std::vector<double>& b,
                                                  double& F, std::vector<double>& g,
                                                  std::vector<double>* H) {
  const int n = s.Parameters();
  const int N = s.Individuals();
  F = 0.0;
  g.assign(Z(n), 0.0);
  if (H != nullptr) H->assign(Z(n * n), 0.0);
  s.posterior.assign(Z(N), 0.0);
  s.logl.assign(Z(N), 0.0);
  std::vector<double> theta = b, gi(Z(n));
  for (int i = 0; i < N; ++i) {
    // Drawn once per individual and reused for every evaluation below, so the differences reflect
    // the parameter step and not a change of draws.
    const std::vector<double> draws = IhsTobitDraws(s, i);
    for (int k = 0; k < n; ++k) {
      // A coefficient of 2 moves by 2e-4; one at zero still moves by 1e-6.
      const double h = std::max(1e-4 * std::fabs(theta[Z(k)]), 1e-6);
      const double keep = theta[Z(k)];
      theta[Z(k)] = keep - h;
      const double lo = IhsTobitIndividualLogLikelihood(s, i, theta.data(), draws);
      theta[Z(k)] = keep + h;
      const double hi = IhsTobitIndividualLogLikelihood(s, i, theta.data(), draws);
      // Restores the saved value rather than adding h back, so no rounding error carries into the
      // next parameter.
      theta[Z(k)] = keep;
      gi[Z(k)] = hi / (2.0 * h) - lo / (2.0 * h);
    }
    // Runs after the differences, with theta back at b, so the stored posterior and log-likelihood
    // belong to the point itself.
    const double l = IhsTobitIndividualLogLikelihood(s, i, theta.data(), draws, &s.posterior[Z(i)]);
    s.logl[Z(i)] = l;
    const double wi = s.weight[Z(i)];
    F -= wi * l;
    for (int k = 0; k < n; ++k) g[Z(k)] -= wi * gi[Z(k)];
    // F and g are already complete for this individual; only the curvature is skipped.
    if (H == nullptr) continue;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) (*H)[Z(j * n + k)] += wi * gi[Z(j)] * gi[Z(k)];
  }
}

}  // namespace tbk
