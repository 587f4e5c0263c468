// The step a model's criterion takes around its sums: the free parameters the optimiser moves are
// expanded to the full vector under the restrictions of ;Rst= and ;Cml:
// (ExpandRestrictedParameters), the sums are formed over the full vector, and the gradient and the
// packed Hessian are carried back to the free parameters (MapToFreeParameters). Without
// restrictions the sums are formed in place.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

// full(b, F, g, H) sums over the n full parameters (base pointers: b[1] the first; H packed,
// nullptr without curvature) and returns 0 or an error code. t: the fit's restrictions.
template <typename Full>
void EvaluateOverFreeParameters(const CriterionRequest& request, const ParameterRestrictionTable& t,
                                Vec1<const double> b_free, CriterionOutput& out, int n,
                                Full&& full) {
  const int nfree = b_free.size();
  if (n < 1 || nfree < 1 || nfree > n) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool curvature = request.curvature;
  const bool restricted = nfree != n || RestrictionsInForce(t);
  const std::size_t room = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2) + 1;
  std::vector<double> b(room, 0.0), g(room, 0.0), H(curvature ? room : 0, 0.0), work(room, 0.0);
  for (int i = 1; i <= nfree; ++i) b[static_cast<std::size_t>(i)] = b_free[i];
  if (restricted) ExpandRestrictedParameters(t, b.data(), work.data(), n, 1);
  double F = 0.0;
  const int err = full(b.data(), F, g.data(), curvature ? H.data() : nullptr);
  out.F = F;
  if (err != 0) {
    out.err = err;
    return;
  }
  if (restricted) MapToFreeParameters(t, g.data(), n, work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) out.g[i] = g[static_cast<std::size_t>(i)];
  if (curvature) {
    if (restricted) MapToFreeParameters(t, H.data(), n, work.data(), nfree, 2);
    const int packed = nfree * (nfree + 1) / 2;
    for (int p = 1; p <= packed; ++p) out.H[p] = H[static_cast<std::size_t>(p)];
  }
}

// The same for a driver's sample that may not be ready: F and err are cleared first, and a
// sample that is not active answers kCriterionNotComputable without a sum.
template <typename Full>
void EvaluateActiveSampleOverFreeParameters(bool active, const CriterionRequest& request,
                                            const ParameterRestrictionTable& t,
                                            Vec1<const double> b_free, CriterionOutput& out, int n,
                                            Full&& full) {
  out.F = 0.0;
  out.err = 0;
  if (!active) {
    out.err = kCriterionNotComputable;
    return;
  }
  EvaluateOverFreeParameters(request, t, b_free, out, n, std::forward<Full>(full));
}

}  // namespace tbk
