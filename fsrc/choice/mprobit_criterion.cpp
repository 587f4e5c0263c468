// The simulated likelihood of MPROBIT (see mprobit_criterion.h).
#include "fsrc/choice/mprobit_criterion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

constexpr int kCorrelationOutsideRange = 142;
constexpr int kTooFewUsableRows = 130;
constexpr double kInfiniteLimit = 1e10;

// The work of one row: the packed correlation matrix with the simulator's room, the limits.
struct RowWork {
  Vec V, lower, upper, corr, a, u;
  explicit RowWork(int M)
      : V(Z(M * (M + 1) / 2 + M * M + M + 1)),
        lower(Z(M + 1)),
        upper(Z(M + 1)),
        corr(Z(M * (M - 1) / 2 + 1)),
        a(Z(M + 1)) {}
};

// The row's outcome i is treated as 1.
bool TreatedAsOne(const MultivariateProbitSample& s, int o, int i, int Mo) {
  const double y = s.y[Z(o * s.M + i - 1)];
  if (y >= 0.5) return true;
  return s.panel && i < Mo;
}

// The simulated probability of row o with indices work.a and correlations work.corr.
double Simulate(const MultivariateProbitSample& s, int o, int Mo, RowWork& w) {
  for (int i = 1; i <= Mo; ++i) {
    if (TreatedAsOne(s, o, i, Mo)) {
      w.lower[Z(i)] = -kInfiniteLimit;
      w.upper[Z(i)] = w.a[Z(i)];
    } else {
      w.lower[Z(i)] = w.a[Z(i)];
      w.upper[Z(i)] = kInfiniteLimit;
    }
  }
  // Row i, column j < i of the lower triangle is correlation (i-1)(i-2)/2 + j.
  for (int i = 1; i <= Mo; ++i) {
    for (int j = 1; j < i; ++j) w.V[Z(PackedIndex(i, j))] = w.corr[Z((i - 1) * (i - 2) / 2 + j)];
    w.V[Z(PackedIndex(i, i))] = 1.0;
  }
  return GhkRectangleProbability(s.replications, Mo, w.V.data(), w.lower.data(), w.upper.data(),
                                 w.u.data());
}

int RowEquations(const MultivariateProbitSample& s, int o) {
  return s.panel ? std::clamp(s.Mo[Z(o)], 1, s.M) : s.M;
}

// The indices of row o's first Mo equations into w.a and its correlations into w.corr.
void RowIndices(const MultivariateProbitSample& s, const double* b, int o, int Mo, RowWork& w) {
  const double* x = s.x.data() + Z(o) * Z(s.K1);
  int at = 0;
  for (int i = 1; i <= s.M; ++i) {
    double a = 0.0;
    for (int k = 1; k <= s.count[Z(i - 1)]; ++k) a += b[at + k] * x[at + k - 1];
    if (i <= Mo) w.a[Z(i)] = a;
    at += s.count[Z(i - 1)];
  }
  for (int k = 1; k <= Mo * (Mo - 1) / 2; ++k) w.corr[Z(k)] = b[s.K1 + k];
}

}  // namespace

long long MultivariateProbitFirstPoint(const MultivariateProbitSample& s, int o) {
  const long long span = std::max(s.replications, 1);
  // Beyond the Halton table's last index the stretches start again from the beginning.
  const long long room = (kHaltonMaxIndex - 20) / span;
  return 10 + (static_cast<long long>(o) % room) * span;
}

double MultivariateProbitRowTerms(const MultivariateProbitSample& s, const double* b, int o,
                                  double* G, bool& used) {
  const int n = s.NP();
  const int M = s.M;
  const int Mo = RowEquations(s, o);
  RowWork w(M);
  RowIndices(s, b, o, Mo, w);
  if (G != nullptr)
    for (int j = 1; j <= n; ++j) G[j] = 0.0;
  const double* x = s.x.data() + Z(o) * Z(s.K1);
  used = true;
  // The selection rule, the row outside the selected sample: Phi(-a_M) alone.
  if (s.selection && s.y[Z(o * M + M - 1)] < 0.5) {
    double a = 0.0;
    const int first = s.K1 - s.count[Z(M - 1)];
    for (int k = 1; k <= s.count[Z(M - 1)]; ++k) a += b[first + k] * x[first + k - 1];
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    const double P = NormalCdfPdfMills(-a, pdf, l0, l1);
    if (!(P > kSmallestMprobitProbability)) {
      used = false;
      return std::log(kSmallestMprobitProbability);
    }
    if (G != nullptr)
      for (int k = 1; k <= s.count[Z(M - 1)]; ++k) G[first + k] = -(pdf / P) * x[first + k - 1];
    return std::log(P);
  }
  // The row's draws, the same in every pass.
  w.u.resize(Z(s.replications * Mo));
  FillGhkHaltonUniforms(s.replications, Mo, MultivariateProbitFirstPoint(s, o), w.u.data());
  const double P0 = Simulate(s, o, Mo, w);
  if (!(P0 > kSmallestMprobitProbability)) {
    used = false;
    return std::log(kSmallestMprobitProbability);
  }
  if (G == nullptr) return std::log(P0);
  // Central differences in the indices and the free correlations, under the same draws.
  const int K2o = Mo * (Mo - 1) / 2;
  Vec D(Z(Mo + K2o + 1), 0.0);
  for (int k = 1; k <= Mo + K2o; ++k) {
    const bool index = k <= Mo;
    if (!index && !s.fixed.empty() && s.fixed[Z(k - Mo - 1)] != 0) continue;
    double& value = index ? w.a[Z(k)] : w.corr[Z(k - Mo)];
    const double keep = value;
    const double h = std::max(1e-6, 1e-4 * std::fabs(keep));
    value = keep - h;
    const double down = Simulate(s, o, Mo, w);
    value = keep + h;
    const double up = Simulate(s, o, Mo, w);
    value = keep;
    D[Z(k)] = (up - down) / (2.0 * h);
  }
  int at = 0;
  for (int i = 1; i <= M; ++i) {
    if (i <= Mo)
      for (int k = 1; k <= s.count[Z(i - 1)]; ++k) G[at + k] = D[Z(i)] * x[at + k - 1] / P0;
    at += s.count[Z(i - 1)];
  }
  for (int k = 1; k <= K2o; ++k) G[s.K1 + k] = D[Z(Mo + k)] / P0;
  return std::log(P0);
}

double MultivariateProbitRowProbability(const MultivariateProbitSample& s, const double* b, int o) {
  bool used = false;
  const double lnP = MultivariateProbitRowTerms(s, b, o, nullptr, used);
  return used ? std::exp(lnP) : 0.0;
}

void EvaluateMultivariateProbitLikelihood(const CriterionRequest& request, Vec1<const double> bg,
                                          CriterionOutput& out, MultivariateProbitSample& s) {
  // The sums over the full parameters under the fit's restrictions.
  const int n = s.NP();
  const bool curvature = request.curvature;
  EvaluateActiveSampleOverFreeParameters(
      s.active, request, s.Restrictions(), bg, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        for (int k = 1; k <= s.K2(); ++k)
          if (std::fabs(b[s.K1 + k]) > 1.0) return kCorrelationOutsideRange;
        s.logl.assign(Z(s.N), 0.0);
        // The extra sum counts the rows whose probability was usable.
        CriterionBlockSums total(n, curvature, 1);
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              Vec G(Z(n + 1), 0.0);
              for (int o = first; o < last; ++o) {
                const double wo = s.w[Z(o)];
                bool used = false;
                const double lnP = MultivariateProbitRowTerms(s, b, o, G.data(), used);
                s.logl[Z(o)] = wo * lnP;
                t.F -= wo * lnP;
                if (!used) continue;
                // The rows outside a selected sample are not counted as usable.
                if (!(s.selection && s.y[Z(o * s.M + s.M - 1)] < 0.5)) t.extra[1] += 1.0;
                for (int j = 1; j <= n; ++j) t.g[Z(j)] -= wo * G[Z(j)];
                if (curvature) AddWeightedOuterProduct(t.H.data(), n, wo, G.data());
              }
              return 0;
            });
        if (err != 0) return err;
        if (!(total.extra[1] > n)) return kTooFewUsableRows;
        total.CopyTo(F, g, H);
        return 0;
      });
}

}  // namespace tbk
