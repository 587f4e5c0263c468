// The random regret form of the mixed logit (see mixed_logit_regret.h).
#include "fsrc/discrete/mixed_logit_regret.h"

#include <algorithm>
#include <cmath>

#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/wtp_ratios.h"

namespace tbk {

// Scores the alternatives of a period under regret and supplies the derivatives that go with those
// scores. One table of marks per beta is filled after the betas are reordered; the utilities, the
// gradient and the willingness-to-pay factor then read it to tell regret betas from linear ones.
// The utilities leave their regret derivatives in dR, which the gradient step reads back, so they
// must run first on the same x.
std::vector<char> MixedRegretBeta;

void NoteMixedRegretBetas(const std::vector<int>& order, int nb, int regret_count, bool regret) {
  MixedRegretBeta.clear();
  if (!regret) return;
  // perm[i] is the old number of the beta now at i + 1. With nb = 4, regret_count = 2 and order
  // {3, 1}, perm is 3, 1, 2, 4 and the marks of betas 1..4 are 0, 1, 1, 0.
  std::vector<int> perm(order);
  for (int j = 1; j <= nb; ++j)
    if (std::find(order.begin(), order.end(), j) == order.end()) perm.push_back(j);
  MixedRegretBeta.assign(static_cast<std::size_t>(nb) + 1, 0);
  for (std::size_t i = 0; i < perm.size(); ++i)
    MixedRegretBeta[i + 1] = perm[i] <= regret_count ? 1 : 0;
}

void MixedRegretUtilities(const double* x, int n, int nb, const double* beta, double* V,
                          double* dR) {
  // The marks must already cover 1..nb: they are indexed without a size check, so an empty table
  // cannot be used here.
  RegretUtilities(x, n, nb, beta, MixedRegretBeta, V, dR);
}

void RegretUtilities(const double* x, int n, int nb, const double* beta,
                     const std::vector<char>& regret, double* V, double* dR) {
  const auto stride = static_cast<std::size_t>(nb);
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<std::size_t>(j) * stride;
    double* gj = dR + static_cast<std::size_t>(j) * stride;
    double u = 0.0;
    for (int k = 1; k <= nb; ++k) {
      gj[k - 1] = 0.0;
      if (regret[static_cast<std::size_t>(k)] == 0) {
        u += beta[k] * xj[k - 1];
        continue;
      }
      for (int i = 0; i < n; ++i) {
        if (i == j) continue;
        const double d =
            x[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(k - 1)] - xj[k - 1];
        // With b_k = 0.5 and d = 2, t = 1: u falls by 1.313 and the derivative gains 1.462.
        const double t = beta[k] * d;
        // ln(1 + e^t) without overflow; its derivative in b_k is d e^t / (1 + e^t).
        u -= t > 0.0 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t));
        gj[k - 1] += d / (1.0 + std::exp(-t));
      }
    }
    V[j] = u;
  }
}

void AddMixedRegretDerivatives(const double* x, int n, int nb, const double* q, const double* dR,
                               double* d) {
  const auto stride = static_cast<std::size_t>(nb);
  for (int j = 0; j < n; ++j) {
    const double* xj = x + static_cast<std::size_t>(j) * stride;
    const double* gj = dR + static_cast<std::size_t>(j) * stride;
    // Regret enters V with a minus sign, hence -dR; a linear beta's dR is 0, so its derivative
    // comes from x. Sums add to what d already holds.
    for (int k = 1; k <= nb; ++k)
      d[k] += q[j] * (MixedRegretBeta[static_cast<std::size_t>(k)] != 0 ? -gj[k - 1] : xj[k - 1]);
  }
}

double MixedRegretWtpFactor(const MixedLogitUnit& u, const WtpRequest& r, const double* beta,
                            int nb) {
  // A beta past nb or an empty table counts as linear, giving a factor of 1.
  auto regret = [&](int k) {
    return k <= nb && static_cast<std::size_t>(k) < MixedRegretBeta.size() &&
           MixedRegretBeta[static_cast<std::size_t>(k)] != 0;
  };
  double sum = 0.0;
  int periods = 0;
  std::vector<int> available;
  for (int p = 0; p < u.Periods(); ++p) {
    const int first = u.period_first[static_cast<std::size_t>(p)];
    const int n = u.period_first[static_cast<std::size_t>(p) + 1] - first;
    int slot = -1;
    for (int j = 0; j < n; ++j) {
      const auto q = static_cast<std::size_t>(first + j);
      if (r.alternative != 0 ? u.alt[q] == r.alternative : u.response[q] == 1.0) slot = j;
    }
    // A period without the wanted alternative is left out of the average altogether.
    if (slot < 0) continue;
    available.assign(static_cast<std::size_t>(n), 1);
    const double* X = u.x.data() + static_cast<std::size_t>(first) * nb;
    auto factor = [&](int k) {
      return regret(k) ? ComputeRegretDerivativeSum(slot, n, beta[k], X + (k - 1), nb,
                                                    available.data(), 1)
                       : 1.0;
    };
    const double den = factor(r.denominator);
    sum += den != 0.0 ? factor(r.numerator) / den : 0.0;
    ++periods;
  }
  return periods > 0 ? sum / periods : 1.0;
}

}  // namespace tbk
