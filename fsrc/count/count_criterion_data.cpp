// The evaluation steps every count criterion shares (see count_criterion_data.h).
#include "fsrc/count/count_criterion_data.h"

#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

bool ClearCountCriterionOutput(const CriterionRequest& request, int n, CriterionOutput& out) {
  out.F = 0.0;
  out.err = 0;
  for (int k = 1; k <= n; ++k) out.g[k] = 0.0;
  const bool hessian = request.curvature;
  if (hessian)
    for (int p = 1; p <= PackedIndex(n, n); ++p) out.H[p] = 0.0;
  return hessian;
}

CountObservationTermsRecord* StartCountObservationTerms(const CountCriterionData& data, int N,
                                                        int n) {
  CountObservationTermsRecord* sink = data.terms;
  if (sink != nullptr) {
    sink->logl.assign(Z(N), 0.0);
    sink->score.assign(sink->scores ? Z(N) * Z(n) : 0, 0.0);
  }
  return sink;
}

void KeepCountObservationTerms(CountObservationTermsRecord* sink, int i, int n, double lnL,
                               const std::vector<double>& gi, double sign) {
  if (sink == nullptr) return;
  sink->logl[Z(i)] = lnL;
  for (int k = 1; sink->scores && k <= n; ++k)
    sink->score[Z(i) * Z(n) + Z(k - 1)] = sign * gi[Z(k)];
}

}  // namespace tbk
