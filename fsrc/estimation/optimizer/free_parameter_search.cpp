// The optimiser over the free parameters of a restricted model (see free_parameter_search.h).
#include "fsrc/estimation/optimizer/free_parameter_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {
namespace {

// ;Rst= or ;Cml: that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// Room for a packed or square matrix of order n and the criterion's (n + 2)^2 Hessian area.
std::size_t SquareRoom(int n) {
  // The added 1 is slot 0, which 1-based indexing leaves unused. For n = 3 this gives 5 * 5 + 1 =
  // 26 values, against 6 for a packed and 9 for a square matrix.
  return Z(n + 2) * Z(n + 2) + 1;
}

// An index past the end of `reported` counts as kSame, so an empty vector needs no case of its
// own.
ReportedForm FormOf(const FreeParameterSearch& search, int j) {
  return Z(j) < search.reported.size() ? search.reported[Z(j)] : ReportedForm::kSame;
}

bool HasReportedForms(const FreeParameterSearch& search) {
  for (ReportedForm f : search.reported)
    if (f != ReportedForm::kSame) return true;
  return false;
}

// The criterion's parameter b = f(v) of the reported v, with f'(v) and f''(v); false outside
// the form's range.
bool Transform(ReportedForm form, double v, double& b, double& d1, double& d2) {
  switch (form) {
    case ReportedForm::kSame:
      b = v;
      d1 = 1.0;
      d2 = 0.0;
      return true;
    case ReportedForm::kReciprocal:
      // Zero has no reciprocal, and an infinite value would give b = 0 with both derivatives 0, so
      // neither is let through.
      if (v == 0.0 || !std::isfinite(v)) return false;
      b = 1.0 / v;
      d1 = -1.0 / (v * v);
      d2 = 2.0 / (v * v * v);
      return true;
    case ReportedForm::kNegated:
      b = -v;
      d1 = -1.0;
      d2 = 0.0;
      return true;
    case ReportedForm::kLogOdds:
      // Stating the test as a negated range also rejects NaN, for which both comparisons are
      // false. At v = 0.2, b = ln(0.25) = -1.386, d1 = 1 / 0.16 = 6.25 and d2 = -25 + 1.5625 =
      // -23.4375.
      if (!(v > 0.0 && v < 1.0)) return false;
      b = std::log(v / (1.0 - v));
      d1 = 1.0 / (v * (1.0 - v));
      d2 = -1.0 / (v * v) + 1.0 / ((1.0 - v) * (1.0 - v));
      return true;
    case ReportedForm::kCorrelation:
      // The ends -1 and 1 are excluded because the logarithm and both derivatives divide by zero
      // there. At v = 0.5, b = ln 3 = 1.099, d1 = 2 / 0.75 = 2.667 and d2 = 2 / 0.5625 = 3.556.
      if (!(std::fabs(v) < 1.0)) return false;
      b = std::log((1.0 + v) / (1.0 - v));
      d1 = 2.0 / (1.0 - v * v);
      d2 = 4.0 * v / ((1.0 - v * v) * (1.0 - v * v));
      return true;
  }
  return false;
}

}  // namespace

bool SetUpFreeParameters(FreeParameterSearch& search, double* b) {
  const int n = search.n;
  std::vector<double> bfree(Z(n) + 2, 0.0);
  int status = 0;
  search.nfree = n;
  ParseRestrictionList(search.restrictions, b, n, bfree.data(), search.nfree, status);
  if (status != 0) return false;
  if (search.nfree < 1) {
    int err = 0;
    ReportError(kNoFreeParameterError, err);
    return false;
  }
  // Only the first nfree slots are replaced; the slots above them keep the caller's start values
  // until RunFreeParameterSearch writes all n.
  for (int i = 1; i <= search.nfree; ++i) b[i] = bfree[Z(i)];
  // The count alone does not decide: restrictions can be in force with nfree equal to n, and the
  // vector must then still be expanded and mapped.
  search.restricted = search.nfree != n || RestrictionsInForce(search.restrictions);
  return true;
}

bool CriterionFromReported(const FreeParameterSearch& search, const double* p, double* b) {
  for (int j = 1; j <= search.n; ++j) {
    double d1 = 0.0, d2 = 0.0;
    // Transform takes p[j] by value, which is what lets b and p be the same array. On false, the
    // elements before j are already converted, so b must not be used.
    if (!Transform(FormOf(search, j), p[j], b[j], d1, d2)) return false;
  }
  return true;
}

void CovarianceToCriterionForm(const FreeParameterSearch& search, const double* p, double* V) {
  const int n = search.n;
  std::vector<double> slopes(Z(n) + 1, 1.0);
  const Vec1<double> d(slopes);
  for (int j = 1; j <= n; ++j) {
    double b = 0.0, d2 = 0.0;
    // A value outside its form's range gets slope 0, which turns row and column j of V into zeros
    // instead of stopping the conversion.
    if (!Transform(FormOf(search, j), p[j], b, d[j], d2)) d[j] = 0.0;
  }
  const Mat1<double> v(V, n, n);
  // This is the delta method. For a reciprocal at p = 2 the slope is -0.25, so a variance of 0.04
  // becomes 0.04 * 0.0625 = 0.0025.
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n; ++k) v(j, k) *= d[j] * d[k];
}

void EvaluateReportedParameters(FreeParameterSearch& search, const CriterionRequest& request,
                                const double* p, double& F, double* g, double* H, int& err) {
  const int n = search.n;
  const std::size_t room = SquareRoom(n);
  // The criterion's parameters b = f(p) and the first and second derivatives of each f.
  std::vector<double> b(room, 0.0), slopes(Z(n) + 1, 1.0), curvatures(Z(n) + 1, 0.0), gb(room, 0.0),
      Hb(room, 0.0);
  const Vec1<double> d1(slopes), d2(curvatures);
  F = 0.0;
  err = 0;
  for (int j = 1; j <= n; ++j)
    if (!Transform(FormOf(search, j), p[j], b[Z(j)], d1[j], d2[j])) {
      // The model's criterion is not called at such a point: F stays 0, and g and H keep what the
      // caller had in them.
      err = 137;
      return;
    }
  CriterionOutput out{.g = Vec1<double>(gb.data(), n), .H = Vec1<double>(Hb)};
  CallModelCriterion(search.code, request, Vec1<const double>(b.data(), n), out, search.data);
  F = out.F;
  err = out.err;
  if (err != 0) return;
  // Each f depends on its own parameter alone, so the chain rule needs one factor per element.
  for (int j = 1; j <= n; ++j) g[j] = d1[j] * out.g[j];
  if (!request.curvature) return;
  const PackedSym<const double> criterion_h = out.hessian();
  const PackedSym<double> h(H, n);
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= j; ++k) {
      double v = d1[j] * d1[k] * criterion_h(j, k);
      // The second derivative of f enters on the diagonal only. For a reciprocal at p = 2 (d1 =
      // -0.25, d2 = 0.25) with criterion gradient 4 and Hessian 8, the result is 8 * 0.0625 + 0.25
      // * 4 = 1.5.
      if (j == k) v += d2[j] * out.g[j];
      h(j, k) = v;
    }
}

void RunFreeParameterSearch(FreeParameterSearch& search, double* b, double& F, int& status) {
  const int n = search.n;
  const int m = search.restricted ? search.nfree : n;
  const std::size_t room = SquareRoom(n);
  std::vector<double> theta(room, 0.0);
  for (int i = 1; i <= m; ++i) theta[Z(i)] = b[i];
  // The model's own code can be called directly only when theta is exactly the vector it expects;
  // a restriction or a reported form sends the search through EvaluateFreeParameterCriterion.
  const bool own = !search.restricted && !HasReportedForms(search);
  // status is input as well as output: a caller's -1 asks for a quiet run and is read here, before
  // the optimiser's status replaces it.
  const OptimizerOutcome result =
      RunIterativeOptimizer({.start = OptimizerStart(theta, m),
                             .code = own ? search.code : kFreeParameterCriterionCode,
                             .data = own ? search.data : CriterionData(search),
                             .quiet = status == -1});
  result.CopyEstimatesTo(theta);
  F = result.criterion;
  status = result.status;
  // The expansion works in place, from nfree to n values, and runs whatever the status, so b is
  // complete after a failed search too.
  if (search.restricted) {
    std::vector<double> work(room, 0.0);
    ExpandRestrictedParameters(search.restrictions, theta.data(), work.data(), n, 1);
  }
  for (int i = 1; i <= n; ++i) b[i] = theta[Z(i)];
}

void EvaluateFreeParameterCriterion(const CriterionRequest& request, Vec1<const double> theta,
                                    CriterionOutput& out, FreeParameterSearch& s) {
  const int nfree = theta.size();
  const int n = s.n;
  const std::size_t room = SquareRoom(n);
  // The work vectors live in the search and are zeroed on each evaluation, so nothing from the
  // previous point remains.
  s.full.assign(room, 0.0);
  s.gradient.assign(room, 0.0);
  s.hessian.assign(room, 0.0);
  s.work.assign(room, 0.0);
  for (int i = 1; i <= nfree; ++i) s.full[Z(i)] = theta[i];
  if (s.restricted) ExpandRestrictedParameters(s.restrictions, s.full.data(), s.work.data(), n, 1);
  EvaluateReportedParameters(s, request, s.full.data(), out.F, s.gradient.data(), s.hessian.data(),
                             out.err);
  // On failure out.g and out.H are not written; only F and err are passed on.
  if (out.err != 0) return;
  if (s.restricted)
    MapToFreeParameters(s.restrictions, s.gradient.data(), n, s.work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) out.g[i] = s.gradient[Z(i)];
  if (!request.curvature) return;
  if (s.restricted)
    MapToFreeParameters(s.restrictions, s.hessian.data(), n, s.work.data(), nfree, 2);
  // With 3 free parameters the packed Hessian has 3 * 4 / 2 = 6 values.
  const int packed = nfree * (nfree + 1) / 2;
  for (int i = 1; i <= packed; ++i) out.H[i] = s.hessian[Z(i)];
}

void InvertOverFreeParameters(const FreeParameterSearch& search, double* H, int mode, int report,
                              int& status) {
  const int n = search.n;
  const std::size_t room = SquareRoom(n);
  std::vector<double> work(room, 0.0);
  double logdet = 0.0;
  status = 0;
  if (!search.restricted) {
    InvertPackedSymmetricMatrix(logdet, n, H, work.data(), mode, report, status);
    return;
  }
  const int nfree = search.nfree;
  MapToFreeParameters(search.restrictions, H, n, work.data(), nfree, 2);
  // Mode 0 keeps the inverse packed, the layout the expansion below works on; a square result is
  // made only after it.
  InvertPackedSymmetricMatrix(logdet, nfree, H, work.data(), 0, report, status);
  // After a failed inversion H stays in the order of the free parameters and is not a covariance
  // of all n.
  if (status != 0) return;
  ExpandRestrictedParameters(search.restrictions, H, work.data(), n, 2);
  if (mode == 1) UnpackSymmetricMatrix(H, n);
}

}  // namespace tbk
