// The likelihood of the bivariate ordered probit (see bivariate_ordered_criterion.h).
#include "fsrc/choice/bivariate_ordered_criterion.h"

#include <cmath>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

constexpr int kCorrelationOutsideRange = 142;
constexpr int kThresholdsNotOrdered = 43;
constexpr double kOpenLimit = 100.0;
constexpr double kProbabilityFloor = 1e-20;

// A corner probability with its derivatives in its two limits and in rho.
struct Corner {
  double P = 0.0, d1 = 0.0, d2 = 0.0, dr = 0.0;
};

// The derivatives are closed forms; the probability itself comes from the Gauss-Legendre
// integral over the correlation (about 1e-15) rather than the 15-point rule (about 2e-5),
// because a rectangle probability subtracts four corners.
Corner Joint(double x, double y, double rho) {
  Corner c;
  BivariateNormalValue(x, y, rho, c.d1, c.d2, c.dr);
  c.P = BivariateNormalUpper(-x, -y, rho);
  return c;
}

}  // namespace

double BivariateOrderedThreshold(const double* b, int at, int J, int k) {
  if (k <= 0) return -kOpenLimit;
  if (k == 1) return 0.0;
  if (k > J) return kOpenLimit;
  return b[at + k - 1];
}

double BivariateOrderedRowTerms(const BivariateOrderedSample& s, const double* b, int o,
                                double* G) {
  const int n = s.NP();
  const double rho = std::tanh(b[n]);
  const double* x = s.x.data() + Z(o) * Z(s.K1 + s.K2);
  double a1 = 0.0, a2 = 0.0;
  for (int k = 1; k <= s.K1; ++k) a1 += b[k] * x[k - 1];
  for (int k = 1; k <= s.K2; ++k) a2 += b[s.K1 + k] * x[s.K1 + k - 1];
  const int y1 = s.y1[Z(o)], y2 = s.y2[Z(o)];
  const int at1 = s.K1 + s.K2, at2 = at1 + s.J1 - 1;
  const double u1 = BivariateOrderedThreshold(b, at1, s.J1, y1 + 1) - a1;
  const double l1 = BivariateOrderedThreshold(b, at1, s.J1, y1) - a1;
  const double u2 = BivariateOrderedThreshold(b, at2, s.J2, y2 + 1) - a2;
  const double l2 = BivariateOrderedThreshold(b, at2, s.J2, y2) - a2;
  const bool top1 = y1 == s.J1, top2 = y2 == s.J2;
  Corner uu, ul, lu, ll;
  if (top1 && top2) {
    uu.P = 1.0;
  } else if (top1) {
    uu.P = NormalCdf(u2);
    uu.d2 = NormalPdf(u2);
  } else if (top2) {
    uu.P = NormalCdf(u1);
    uu.d1 = NormalPdf(u1);
  } else {
    uu = Joint(u1, u2, rho);
  }
  if (y1 > 0) lu = Joint(l1, u2, rho);
  if (y2 > 0) ul = Joint(u1, l2, rho);
  if (y1 > 0 && y2 > 0) ll = Joint(l1, l2, rho);
  double P = uu.P - ul.P - lu.P + ll.P;
  if (!(P > kProbabilityFloor)) P = kProbabilityFloor;
  if (G == nullptr) return std::log(P);
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  const double da1 = -(uu.d1 - ul.d1 - lu.d1 + ll.d1);
  const double da2 = -(uu.d2 - ul.d2 - lu.d2 + ll.d2);
  const double dr = uu.dr - ul.dr - lu.dr + ll.dr;
  for (int k = 1; k <= s.K1; ++k) G[k] = da1 * x[k - 1] / P;
  for (int k = 1; k <= s.K2; ++k) G[s.K1 + k] = da2 * x[s.K1 + k - 1] / P;
  // mu(k) is T(k+1): the upper threshold of category k, the lower of category k + 1.
  if (y1 >= 1 && y1 <= s.J1 - 1) G[at1 + y1] += (uu.d1 - ul.d1) / P;
  if (y1 - 1 >= 1 && y1 - 1 <= s.J1 - 1) G[at1 + y1 - 1] += (ll.d1 - lu.d1) / P;
  if (y2 >= 1 && y2 <= s.J2 - 1) G[at2 + y2] += (uu.d2 - lu.d2) / P;
  if (y2 - 1 >= 1 && y2 - 1 <= s.J2 - 1) G[at2 + y2 - 1] += (ll.d2 - ul.d2) / P;
  G[n] = dr * (1.0 - rho * rho) / P;
  return std::log(P);
}

void ComputeBivariateOrderedProbitCriterion(const CriterionRequest& request, Vec1<const double> bg,
                                            CriterionOutput& out, BivariateOrderedSample& s) {
  const int n = s.NP();
  const bool curvature = request.curvature;
  EvaluateActiveSampleOverFreeParameters(
      s.active, request, s.Restrictions(), bg, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        if (!(std::fabs(std::tanh(b[n])) < 1.0)) return kCorrelationOutsideRange;
        const int at1 = s.K1 + s.K2, at2 = at1 + s.J1 - 1;
        for (const auto& [at, J] : {std::pair{at1, s.J1}, std::pair{at2, s.J2}}) {
          double previous = 0.0;
          for (int k = 1; k <= J - 1; ++k) {
            if (!(b[at + k] > previous)) return kThresholdsNotOrdered;
            previous = b[at + k];
          }
        }
        s.logl.assign(Z(s.N), 0.0);
        CriterionBlockSums total(n, curvature);
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              Vec G(Z(n + 1), 0.0);
              for (int o = first; o < last; ++o) {
                const double wo = s.w[Z(o)];
                const double lnP = BivariateOrderedRowTerms(s, b, o, G.data());
                s.logl[Z(o)] = wo * lnP;
                t.F -= wo * lnP;
                for (int j = 1; j <= n; ++j) t.g[Z(j)] -= wo * G[Z(j)];
                if (curvature) AddWeightedOuterProduct(t.H.data(), n, wo, G.data());
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        if (s.logl0 > 1e9) s.logl0 = -F;
        return 0;
      });
}

}  // namespace tbk
