#include "fsrc/choice/free_parameters.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

bool ParametersRestricted(int nfree, int n) {
  return nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
         CurrentParameterRestrictions.linearCount > 0;
}

FreeParameters::FreeParameters(Vec1<const double> b_free, CriterionOutput& out, int n) {
  const int nfree = b_free.size();
  restricted = ParametersRestricted(nfree, n);
  b = b_free.base();
  g = out.g.base();
  H = out.H.base();
  if (!restricted) return;
  const std::size_t room = static_cast<std::size_t>((n + 2) * (n + 2) + 1);
  b_full.assign(room, 0.0);
  work.assign(room, 0.0);
  g_full.assign(room, 0.0);
  H_full.assign(room, 0.0);
  for (int i = 1; i <= nfree; ++i) b_full[static_cast<std::size_t>(i)] = b_free[i];
  ExpandRestrictedParameters(b_full.data(), work.data(), n, 1);
  b = b_full.data();
  g = g_full.data();
  H = H_full.data();
}

void FreeParameters::MapBack(CriterionOutput& out, int n, int nfree, bool curvature) {
  if (!restricted) return;
  double* const g_free = out.g.base();
  double* const H_free = out.H.base();
  MapToFreeParameters(g, n, work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) g_free[i] = g[i];
  if (curvature) {
    MapToFreeParameters(H, n, work.data(), nfree, 2);
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) H_free[p] = H[p];
  }
}

void FreeParameters::MapBackPacked(std::vector<double>& packed, int n, int nfree) {
  packed.resize(std::max(packed.size(), work.size()), 0.0);
  MapToFreeParameters(packed.data(), n, work.data(), nfree, 2);
}

void ExpandFreeEstimates(int nfree, int n, double* b, double* V, double* work) {
  PackSymmetricMatrix(V, nfree);
  if (b != nullptr) ExpandRestrictedParameters(b, work, n, 1);
  ExpandRestrictedParameters(V, work, n, 2);
  UnpackSymmetricMatrix(V, n);
}

}  // namespace tbk
