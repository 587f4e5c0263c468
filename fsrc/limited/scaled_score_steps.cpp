// Scaled outer-product steps (see scaled_score_steps.h).
#include "fsrc/limited/scaled_score_steps.h"

#include <cmath>
#include <cstddef>

#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Lowers a criterion F by Newton-type steps in which the outer-product matrix H stands in for the
// second derivatives. Each pass scales H to a unit diagonal, inverts it, undoes the scaling in the
// step and halves that step until F falls. The combined entry point runs the free-parameter search
// first and adds these steps when no restriction is set, since they move all n parameters at once.
constexpr int kStepLimit = 100;
// The decrement g'H^-1 g below which the estimates are final, relative to |F| + 1.
constexpr double kFinalDecrement = 1e-20;

// step := -H^-1 g through the equilibrated H (packed, lower triangle by rows); false when H is
// singular or has a diagonal element that is not positive.
bool ScaledStep(int n, const std::vector<double>& H, const std::vector<double>& g,
                std::vector<double>& step) {
  std::vector<double> d(Z(n) + 1, 0.0), S(Z(n + 2) * Z(n + 2) + 1, 0.0), work(Z(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double h = H[Z(i * (i + 1) / 2)];
    // The negated test turns away a NaN as well as a zero or negative diagonal, before the square
    // root and the divisions by it.
    if (!(h > 0.0)) return false;
    d[Z(i)] = std::sqrt(h);
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const std::size_t k = Z(i * (i - 1) / 2 + j);
      S[k] = H[k] / (d[Z(i)] * d[Z(j)]);
    }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, n, S.data(), work.data(), 1, 0, singular);
  if (singular != 0) return false;
  step.assign(Z(n) + 1, 0.0);
  const Mat1<const double> inverse(S, n, n);
  // With H = D S D the inverse is D^-1 S^-1 D^-1, hence the second division by d: H = 4 and g = 2
  // give d = 2, S = 1 and a step of -2 / (2 * 2) = -0.5.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) step[Z(i)] -= inverse(i, j) * g[Z(j)] / (d[Z(i)] * d[Z(j)]);
  return true;
}

}  // namespace

bool RefineByScaledScoreSteps(int n, std::vector<double>& b,
                              const OuterProductEvaluation& evaluate) {
  std::vector<double> g, H, gt, Ht, step, trial(b.size());
  double F = 0.0;
  if (!evaluate(b, true, F, g, H)) return false;
  bool final = false;
  for (int iteration = 0; iteration < kStepLimit; ++iteration) {
    if (!ScaledStep(n, H, g, step)) return false;
    double decrement = 0.0;
    for (int i = 1; i <= n; ++i) decrement -= g[Z(i)] * step[Z(i)];
    // Half the decrement is the gain a quadratic model predicts; the verdict is kept for the exit
    // where no trial lowers F.
    final = NewtonGainWithinPrecision(0.5 * decrement, F);
    if (decrement <= kFinalDecrement * (std::fabs(F) + 1.0)) return true;
    bool taken = false;
    // At most 14 trials, t = 1 down to 2^-13.
    for (double t = 1.0; t > 1e-4 && !taken; t *= 0.5) {
      for (int i = 1; i <= n; ++i) trial[Z(i)] = b[Z(i)] + t * step[Z(i)];
      double Ft = 0.0;
      if (evaluate(trial, true, Ft, gt, Ht) && Ft < F) {
        b = trial;
        F = Ft;
        g.swap(gt);
        H.swap(Ht);
        taken = true;
      }
    }
    if (!taken) return final;
  }
  return final;
}

bool SearchThenScaledScoreSteps(FreeParameterSearch& search, std::vector<double>& p,
                                std::vector<double>& b, double& F,
                                const OuterProductEvaluation& evaluate) {
  const int n = search.n;
  int status = 0;
  SettledSearchScope settled;  // the scaled score steps settle how the search ended
  RunFreeParameterSearch(search, p.data(), F, status);
  if (status != 0) return false;
  b.assign(p.begin(), p.begin() + n + 1);
  // The steps change b alone: p and F stay as the search left them, and steps that do not settle
  // still return true.
  if (!search.restricted) settled.Settle(RefineByScaledScoreSteps(n, b, evaluate));
  return true;
}

}  // namespace tbk
