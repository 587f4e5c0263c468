// The evaluation steps every count criterion shares (see count_criterion_data.h).
#include "fsrc/count/count_criterion_data.h"

#include <cstring>

#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

bool ClearCountCriterionOutput(const CriterionRequest& request, int n, CriterionOutput& out) {
  out.F = 0.0;
  out.err = 0;
  for (int k = 1; k <= n; ++k) out.g[k] = 0.0;
  const bool hessian = request.curvature;
  // H is touched only with curvature, so a caller that asks for none may pass a short H, as
  // EvaluateCountObservationTerms does with n + 1 elements.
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
  // Observations count from 0 and gi from 1: with n = 3, observation 2 fills score[6] to score[8].
  for (int k = 1; sink->scores && k <= n; ++k)
    sink->score[Z(i) * Z(n) + Z(k - 1)] = sign * gi[Z(k)];
}

bool CountEvaluationMemo::Find(Vec1<const double> b, CriterionOutput& out) const {
  const int n = b.size();
  const std::size_t bytes = Z(n) * sizeof(double);
  for (const Entry& e : entries_) {
    // The sizes must agree before memcmp reads both arrays. Comparing bits makes 0.0 and -0.0
    // different points, which costs only another pass.
    if (e.b.size() != Z(n) || std::memcmp(e.b.data(), b.base() + 1, bytes) != 0) continue;
    out.F = e.F;
    out.err = e.err;
    for (int k = 1; k <= n; ++k) out.g[k] = e.g[Z(k - 1)];
    return true;
  }
  return false;
}

void CountEvaluationMemo::Keep(Vec1<const double> b, const CriterionOutput& out) {
  const int n = b.size();
  // Until 64 entries are held, next_ equals the old size and so names the entry just added; then
  // it wraps to 0, and the 65th evaluation overwrites the first.
  if (entries_.size() < kKept) entries_.emplace_back();
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % kKept;
  e.b.assign(b.base() + 1, b.base() + 1 + n);
  e.g.resize(Z(n));
  for (int k = 1; k <= n; ++k) e.g[Z(k - 1)] = out.g[k];
  e.F = out.F;
  e.err = out.err;
}

}  // namespace tbk
