// The NB-X likelihood (criterion code 44, see count_heterogeneity.h): a Poisson number of
// clusters, each with a logarithmic-series number of events.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/negbin_x_terms.h"

namespace tbk {

namespace {}  // namespace

// Forms F as minus the weighted sum of log densities over all n = K1 + K2 parameters, beta first
// and delta from position K1 + 1. Sums are built per block and reach F, g and H only after the
// error check.
void ComputeNegbinXCriterion(const CriterionRequest& request, Vec1<const double> b_in,
                             CriterionOutput& out, NegbinXData& data) {
  const CountHeterogeneitySample& s = data.sample;
  const int K1 = s.K1, K2 = s.K2, n = K1 + K2;
  const ParameterRestrictionTable& table = RestrictionsOrNone(data.restrictions);
  EvaluateOverFreeParameters(
      request, table, b_in, out, n, [&](const double* b, double& F, double* g, double* H) {
        // Must precede the block loop, which files each observation's terms here by its index.
        data.kept.Clear(s.N, n);
        CriterionBlockSums total(n, H != nullptr);
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              // One buffer per block, so blocks never share it; slot 0 stays unused because
              // parameters count from 1.
              std::vector<double> gi(Z(n + 1), 0.0);
              for (int i = first; i < last; ++i) {
                const double* x = s.X(i);
                const double* z = s.Zr(i);
                // Log exposure enters eta1 alone, with its coefficient fixed at one.
                double eta1 = s.logExposure[Z(i)], eta2 = 0.0;
                for (int k = 0; k < K1; ++k) eta1 += b[k + 1] * x[k];
                for (int k = 0; k < K2; ++k) eta2 += b[K1 + k + 1] * z[k];
                const NegbinXTerms o = NegbinXLogDensity(s.y[Z(i)], eta1, eta2);
                const double w = s.w[Z(i)];
                t.F -= w * o.logf;
                for (int k = 0; k < K1; ++k) gi[Z(k + 1)] = o.dEta1 * x[k];
                for (int k = 0; k < K2; ++k) gi[Z(K1 + k + 1)] = o.dEta2 * z[k];
                for (int k = 1; k <= n; ++k) t.g[Z(k)] -= w * gi[Z(k)];
                // The curvature takes the weight once, not squared: with w = 2 and a score of 3, g
                // changes by -6 and H by +18.
                if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
                // The kept log density and score are unweighted and carry the log-likelihood's
                // sign, opposite to F and g.
                data.kept.Keep(i, o.logf, gi, n);
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        return 0;
      });
}

}  // namespace tbk
