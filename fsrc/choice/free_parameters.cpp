/*
 * Carries a fit between the free parameters the optimiser moves and the full set of n that the
 * criteria and the reported results use. A criterion builds a FreeParameters, forms its sums
 * through the pointers b, g and H, and calls MapBack or TakeBlockSums to bring them down to the
 * free ones. A driver reads the free start values, searches, inverts the curvature at the
 * estimates, and then expands estimates and covariance to n. The restriction table links these
 * steps, so the table that the start values were parsed into must be the one passed to the later
 * ones. Arrays are 1-based with element 0 unused, and symmetric matrices are packed whenever
 * restrictions are applied to them.
 */
#include "fsrc/choice/free_parameters.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/core/errors.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// A curvature at the estimates that cannot be inverted.
constexpr int kSingularCovarianceError = 143;
// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

}  // namespace

// Equal counts do not settle the matter, so the table is asked as well when nfree = n.
bool ParametersRestricted(const ParameterRestrictionTable& t, int nfree, int n) {
  return nfree != n || RestrictionsInForce(t);
}

// Meant to run before the constructor, which copies nfree values into buffers sized from n and
// checks neither count.
bool FreeParameters::Formable(bool ready, int nfree, int n, CriterionOutput& out) {
  if (ready && nfree >= 1 && nfree <= n) return true;
  out.err = kCriterionNotComputable;
  return false;
}

// In the restricted case b, g and H point into this object's own vectors, so a copied object would
// still refer to the storage of the one it was copied from.
FreeParameters::FreeParameters(const ParameterRestrictionTable& t, Vec1<const double> b_free,
                               CriterionOutput& out, int n)
    : table(&t) {
  const int nfree = b_free.size();
  restricted = ParametersRestricted(t, nfree, n);
  b = b_free.base();
  g = out.g.base();
  H = out.H.base();
  // Without restrictions no buffer is allocated, and the sums land directly in out.
  if (!restricted) return;
  // One size serves the vectors, the packed matrix and the scratch: for n = 3 it is 26, while the
  // packed triangle needs elements 1 to 6.
  const std::size_t room = static_cast<std::size_t>((n + 2) * (n + 2) + 1);
  b_full.assign(room, 0.0);
  work.assign(room, 0.0);
  g_full.assign(room, 0.0);
  H_full.assign(room, 0.0);
  for (int i = 1; i <= nfree; ++i) b_full[static_cast<std::size_t>(i)] = b_free[i];
  // The expansion works in place, so the free values must already sit at the front of b_full. The
  // last argument is 1 for a vector and 2 for a packed matrix, here and in the mapping back.
  ExpandRestrictedParameters(t, b_full.data(), work.data(), n, 1);
  b = b_full.data();
  g = g_full.data();
  H = H_full.data();
}

void FreeParameters::MapBack(CriterionOutput& out, int n, int nfree, bool curvature,
                             std::vector<double>* packed) {
  if (!restricted) return;
  double* const g_free = out.g.base();
  double* const H_free = out.H.base();
  // The full gradient is reduced inside its own buffer, after which its first nfree elements are
  // copied to the optimiser's gradient. For that reason g no longer holds the full sums
  // afterwards.
  MapToFreeParameters(*table, g, n, work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) g_free[i] = g[i];
  if (curvature) {
    MapToFreeParameters(*table, H, n, work.data(), nfree, 2);
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) H_free[p] = H[p];
  }
  // This depends on packed alone and not on curvature, so a caller that has no score products to
  // map must pass nullptr.
  if (packed != nullptr) {
    // Grows the vector to the scratch size when it is shorter but never shrinks it, so its length
    // does not tell the order of the matrix.
    packed->resize(std::max(packed->size(), work.size()), 0.0);
    MapToFreeParameters(*table, packed->data(), n, work.data(), nfree, 2);
  }
}

void FreeParameters::TakeBlockSums(const CriterionBlockSums& total, CriterionOutput& out, int n,
                                   int nfree, bool curvature, std::vector<double>* packed) {
  // g and H are either out's own arrays or the full-size buffers, so the same copy serves both
  // cases and MapBack returns at once in the first.
  total.CopyTo(out.F, g, H);
  // The score products have to be in packed before MapBack runs, since it reduces them in place.
  if (packed != nullptr) packed->assign(total.extra.begin(), total.extra.end());
  MapBack(out, n, nfree, curvature, packed);
}

void ExpandFreeEstimates(const ParameterRestrictionTable& t, int nfree, int n, double* b, double* V,
                         double* work) {
  // The restrictions act on a packed matrix, so V is packed at order nfree, expanded, and unpacked
  // at order n. V therefore needs room for n x n values from the start, although it arrives
  // holding only nfree x nfree.
  PackSymmetricMatrix(V, nfree);
  if (b != nullptr) ExpandRestrictedParameters(t, b, work, n, 1);
  ExpandRestrictedParameters(t, V, work, n, 2);
  UnpackSymmetricMatrix(V, n);
}

// b holds free values on entry and, under restrictions, all n on return. `big` has to cover the
// larger n x n result as well as the (nfree + 2) x (nfree + 2) view given to the criterion.
bool FallbackCovarianceAtEstimates(const ParameterRestrictionTable& t, int code,
                                   const CriterionData& data, int nfree, int n, std::size_t big,
                                   std::vector<double>& b, std::vector<double>& V, double& F,
                                   int& singular) {
  std::vector<double> H(big, 0.0), gg(big, 0.0), work(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out, data);
  // Leaves before F, V or b is touched, so the caller's values survive a failed evaluation.
  if (out.err != 0) return false;
  F = out.F;
  double logdet = 0.0;
  InvertOrFallback(logdet, nfree, H.data(), work.data(), 1, 0, singular);
  V.assign(big, 0.0);
  // The count includes the unused element 0: with nfree = 3, ten values are copied, of which 1 to
  // 9 are the matrix.
  std::copy(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1), V.begin());
  if (ParametersRestricted(t, nfree, n))
    ExpandFreeEstimates(t, nfree, n, b.data(), V.data(), work.data());
  return true;
}

// Requires m <= n. The elements are renumbered because the row length changes: with n = 3 and m =
// 2, elements 1, 2, 4 and 5 of V become 1 to 4 of the result.
std::vector<double> LeadingBlock(const std::vector<double>& V, int n, int m) {
  std::vector<double> out(Z(m * m + 1), 0.0);
  const Mat1<const double> all(V, n, n);
  const Mat1<double> block(out, m, m);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) block(i, j) = all(i, j);
  return out;
}

// Vr must be a different vector from J and V, because their elements are still read after the
// first results are written.
void ReportedCovariance(const std::vector<double>& J, const std::vector<double>& V, int n,
                        std::vector<double>& Vr) {
  const Mat1<const double> jac(J, n, n), v(V, n, n);
  const Mat1<double> reported(Vr, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) {
        // Jacobians with few nonzero entries skip the whole inner sum here. With J the identity,
        // each element reduces to v(i, j).
        if (jac(i, k) == 0.0) continue;
        for (int l = 1; l <= n; ++l) sum += jac(i, k) * v(k, l) * jac(j, l);
      }
      reported(i, j) = sum;
    }
}

bool ReadFreeStartValues(ParameterRestrictionTable& t, double* b, int n, std::size_t room,
                         int& nfree) {
  std::vector<double> bfree(room, 0.0);
  int status = 0;
  // The count goes in as n and comes back as the number left free.
  nfree = n;
  ParseRestrictionList(t, b, n, bfree.data(), nfree, status);
  if (status != 0) return false;
  if (nfree < 1) {
    int err = 0;
    ReportError(kNoFreeParameterError, err);
    return false;
  }
  // Only b[1..nfree] is replaced; the elements after it are not cleared, unlike in
  // TakeFreeStartValues.
  std::copy(bfree.begin() + 1, bfree.begin() + nfree + 1, b + 1);
  return true;
}

bool TakeFreeStartValues(ParameterRestrictionTable& rt, std::vector<double>& b, int n,
                         std::span<const DriverFixedParameter> fixed, int& nfree) {
  // The driver's own fixed parameters travel in the table, so they must be in place before the
  // list is parsed.
  rt.driver_fixed.clear();
  rt.driver_values.clear();
  for (const DriverFixedParameter& p : fixed) {
    rt.driver_fixed.push_back(p.number);
    rt.driver_values.push_back(p.value);
  }
  std::vector<double> bfree(b.size(), 0.0);
  int status = 0;
  nfree = n;
  ParseRestrictionList(rt, b.data(), n, bfree.data(), nfree, status);
  // Cleared before the status is looked at, so that a failed parse does not leave them behind for
  // a later use of the same table.
  rt.driver_fixed.clear();
  rt.driver_values.clear();
  if (status != 0) return false;
  std::fill(b.begin(), b.end(), 0.0);
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  return true;
}

void FinishFreeParameterFit(const ParameterRestrictionTable& t, const std::vector<double>& gradient,
                            int nfree, int n, std::vector<double>& b, std::vector<double>& V) {
  SetExitCode(ExitCode::kFinished);
  std::vector<double> g(gradient);  // the LM statistic goes in after the gradient
  g.resize(V.size(), 0.0);
  // Must come before the expansion: the statistic pairs the free gradient with the nfree x nfree
  // covariance, which ExpandFreeEstimates overwrites with the n x n one.
  StoreLmStatistic(g.data(), V.data(), nfree);
  std::vector<double> work(V.size(), 0.0);
  ExpandFreeEstimates(t, nfree, n, b.data(), V.data(), work.data());
}

void FinishPackedFreeParameterFit(const ParameterRestrictionTable& t, std::vector<double>& g,
                                  int nfree, int n, std::vector<double>& b, std::vector<double>& H,
                                  std::vector<double>& work) {
  SetExitCode(ExitCode::kFinished);
  {
    // The statistic takes a square matrix while the expansion below needs H still packed, so a
    // scratch copy is unpacked instead. For nfree = 3 the copy takes seven values, element 0
    // included.
    std::vector<double> V(H.size(), 0.0);
    std::copy(H.begin(), H.begin() + nfree * (nfree + 1) / 2 + 1, V.begin());
    UnpackSymmetricMatrix(V.data(), nfree);
    StoreLmStatistic(g.data(), V.data(), nfree);
  }
  ExpandRestrictedParameters(t, b.data(), work.data(), n, 1);
  ExpandRestrictedParameters(t, H.data(), work.data(), n, 2);
  UnpackSymmetricMatrix(H.data(), n);
}

bool SearchFreeParameters(int code, const CriterionData& data, std::optional<int> method, int nfree,
                          std::vector<double>& b, double* F) {
  const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(b, nfree),
                                                          .code = code,
                                                          .data = data,
                                                          .settings = {.method = method}});
  // Estimates and criterion are handed back even when the search fails, so b has changed whatever
  // the return value.
  outcome.CopyEstimatesTo(b);
  if (F != nullptr) *F = outcome.criterion;
  return outcome.status == 0;
}

bool InvertCurvatureAtEstimates(int code, const CriterionData& data, int nfree, std::size_t big,
                                const std::vector<double>& b, std::vector<double>& H,
                                std::vector<double>& g, double& F, int failure_error) {
  H.assign(big, 0.0);
  g.assign(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out, data);
  if (out.err != 0) {
    int err = 0;
    // A failure_error of 0 silences the message only; the exit code is set either way.
    if (failure_error != 0) ReportError(failure_error, err);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  F = out.F;
  std::vector<double> work(big, 0.0);
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, kSingularCovarianceError,
                              singular);
  // By this point F, g and H have been overwritten, so after a false return H must not be used as
  // a covariance.
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  return true;
}

}  // namespace tbk
