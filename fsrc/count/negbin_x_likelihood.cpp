// The NB-X likelihood (criterion code 44, see count_heterogeneity.h): a Poisson number of
// clusters, each with a logarithmic-series number of events.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kIndexBound = 30.0;

struct NegbinXTerms {
  double logf = 0.0, expected = 0.0;
  double dLambda = 0.0, dT = 0.0;  // lambda d ln f / d lambda, t d ln f / d t
  bool clamped1 = false, clamped2 = false;
};

NegbinXTerms Terms(double y, double eta1, double eta2) {
  NegbinXTerms o;
  o.clamped1 = std::fabs(eta1) > kIndexBound;
  o.clamped2 = std::fabs(eta2) > kIndexBound;
  eta1 = std::clamp(eta1, -kIndexBound, kIndexBound);
  eta2 = std::clamp(eta2, -kIndexBound, kIndexBound);
  const double lambda = std::exp(eta1);
  const double t = std::exp(eta2);
  const double l1t = std::log1p(t);
  const double c = 1.0 / l1t;
  const double r = lambda * c;
  // ln((1 + t)/t) = ln(1 + t) - eta2.
  o.logf = LogGamma(r + y) - LogGamma(r) - LogGamma(y + 1.0) - y * (l1t - eta2) - lambda;
  o.expected = r * t;
  const double D = y > 0.0 ? Digamma(r + y) - Digamma(r) : 0.0;
  const double d1 = c * D - 1.0;
  const double d2 = y / (t * (1.0 + t)) - r * c * D / (1.0 + t);
  o.dLambda = lambda * d1;
  o.dT = t * d2;
  return o;
}

}  // namespace

NegbinXPoint NegbinXObservation(double y, double eta1, double eta2) {
  const NegbinXTerms o = Terms(y, eta1, eta2);
  return {o.logf, o.expected};
}

void ComputeNegbinXCriterion(const CriterionRequest& request, Vec1<const double> b_in,
                             CriterionOutput& out, NegbinXData& data) {
  const CountHeterogeneitySample& s = data.sample;
  const int K1 = s.K1, K2 = s.K2, n = K1 + K2;
  EvaluateOverFreeParameters(
      request, b_in, out, n, [&](const double* b, double& F, double* g, double* H) {
        if (data.logl != nullptr) data.logl->assign(Z(s.N), 0.0);
        if (data.scores != nullptr) data.scores->assign(Z(s.N) * Z(n), 0.0);
        CriterionBlockSums total(n, H != nullptr);
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              std::vector<double> gi(Z(n + 1), 0.0);
              for (int i = first; i < last; ++i) {
                const double* x = s.X(i);
                const double* z = s.Zr(i);
                double eta1 = s.logExposure[Z(i)], eta2 = 0.0;
                for (int k = 0; k < K1; ++k) eta1 += b[k + 1] * x[k];
                for (int k = 0; k < K2; ++k) eta2 += b[K1 + k + 1] * z[k];
                const NegbinXTerms o = Terms(s.y[Z(i)], eta1, eta2);
                const double w = s.w[Z(i)];
                t.F -= w * o.logf;
                const double a1 = o.clamped1 ? 0.0 : o.dLambda;
                const double a2 = o.clamped2 ? 0.0 : o.dT;
                for (int k = 0; k < K1; ++k) gi[Z(k + 1)] = a1 * x[k];
                for (int k = 0; k < K2; ++k) gi[Z(K1 + k + 1)] = a2 * z[k];
                for (int k = 1; k <= n; ++k) t.g[Z(k)] -= w * gi[Z(k)];
                if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
                if (data.logl != nullptr) (*data.logl)[Z(i)] = o.logf;
                if (data.scores != nullptr)
                  std::copy(gi.begin() + 1, gi.end(), data.scores->begin() + Z(i) * Z(n));
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        return 0;
      });
}

}  // namespace tbk
