// The fractional-response criterion of model code 45 (see fractional_response_criterion.h).
#include "fsrc/choice/fractional_response_criterion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

// The work of one group, sized to the largest group.
struct GroupWork {
  // W serves twice, first as the packed V and then as its full inverse, so it has m*m cells plus
  // cell 0, which the 1-based indexing skips.
  GroupWork(int m, int np)
      : x(Z(m) * Z(np)),
        r(Z(m)),
        sd(Z(m)),
        D(Z(m) * Z(np)),
        W(Z(m) * Z(m) + 1),
        Wr(Z(m)),
        inv(Z(m) + 1),
        u(Z(np)) {}
  Vec x, r, sd, D, W, Wr, inv, u;
};

// Adds group gi's terms: Q to F, 2 D'W r to g and, with curvature, D'WD to H and the meat's
// terms to extra (np x np by rows).
void AddGroup(const FractionalResponseSample& s, const double* b, int gi, GroupWork& w,
              CriterionBlockSums& t) {
  const int np = s.np;
  int m = 0;
  for (int row = s.first[Z(gi)]; row < s.first[Z(gi + 1)]; ++row) {
    const double* xr = s.x.data() + Z(row) * Z(np);
    // A row with a missing regressor is left out and m does not advance, so the rows kept stay
    // contiguous in r, sd and D.
    if (std::any_of(xr, xr + np, [](double v) { return IsMissingValue(v); })) continue;
    double a = 0.0, z = 0.0;
    for (int k = 0; k < np; ++k) {
      a += xr[k] * s.b0[Z(k)];
      z += xr[k] * b[k + 1];
    }
    const double P0 = NormalCdf(a);
    const double P = NormalCdf(z);
    const double pdf = std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi);
    // The working variance comes from b0, not from the trial b, so V stays fixed while b moves and
    // the derivatives need no term for it. With P0 = 0.5 in two rows and rho = 0.5, sd is 0.5, the
    // diagonal of V is 0.25 and the off-diagonal 0.125.
    w.sd[Z(m)] = std::sqrt(P0 * (1.0 - P0));
    w.r[Z(m)] = s.y[Z(row)] - P;
    // D is the derivative of the residual y - P, hence the minus sign.
    for (int k = 0; k < np; ++k) w.D[Z(m) * Z(np) + Z(k)] = -pdf * xr[k];
    ++m;
  }
  if (m < 1) return;
  // V packed, then inverted to full W.
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= i; ++j)
      w.W[Z(PackedIndex(i, j))] = (i == j ? 1.0 : s.rho) * w.sd[Z(i - 1)] * w.sd[Z(j - 1)];
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, m, w.W.data(), w.inv.data(), 1, 0, status);
  // Nothing has been added to t yet, so a group whose V cannot be inverted drops out of all the
  // sums together.
  if (status != 0) return;
  const double* W = w.W.data() + 1;  // full m x m by rows, 0-based
  double Q = 0.0;
  for (int i = 0; i < m; ++i) {
    double v = 0.0;
    for (int j = 0; j < m; ++j) v += W[Z(i) * Z(m) + Z(j)] * w.r[Z(j)];
    w.Wr[Z(i)] = v;
    Q += w.r[Z(i)] * v;
  }
  t.F += Q;
  // u = D'W r.
  std::fill(w.u.begin(), w.u.end(), 0.0);
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < np; ++k) w.u[Z(k)] += w.D[Z(i) * Z(np) + Z(k)] * w.Wr[Z(i)];
  for (int k = 0; k < np; ++k) t.g[Z(k + 1)] += 2.0 * w.u[Z(k)];
  // extra has no cells unless curvature was asked for, so the loops below must not run without it.
  if (!t.curvature) return;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const double wij = W[Z(i) * Z(m) + Z(j)];
      if (wij == 0.0) continue;
      const double* di = w.D.data() + Z(i) * Z(np);
      const double* dj = w.D.data() + Z(j) * Z(np);
      // Only the lower triangle is summed, without the factor 2 that the gradient carries.
      for (int k = 1; k <= np; ++k)
        for (int l = 1; l <= k; ++l) t.H[Z(PackedIndex(k, l))] += di[k - 1] * wij * dj[l - 1];
    }
  for (int k = 0; k < np; ++k)
    for (int l = 0; l < np; ++l) t.extra[Z(k * np + l + 1)] += w.u[Z(k)] * w.u[Z(l)];
}

}  // namespace

// Evaluates the criterion at the free parameters: they are expanded to all np coefficients, the
// groups are summed there, and the derivatives are mapped back to the nfree free ones.
void ComputeRestrictedFractionalResponseCriterion(const CriterionRequest& request,
                                                  Vec1<const double> b_given, CriterionOutput& out,
                                                  FractionalResponseSample& s,
                                                  const ParameterRestrictionTable& t) {
  const int np = s.np;
  const int nfree = b_given.size();
  out.F = 0.0;
  if (np < 1 || nfree < 1 || nfree > np || static_cast<int>(s.b0.size()) < np) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool curvature = request.curvature;
  const std::size_t room = Z((np + 2) * (np + 2) + 1);
  Vec b(room, 0.0), g(room, 0.0), H(room, 0.0), work(room, 0.0), meat(room, 0.0);
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = b_given[i];
  const bool restricted = ParametersRestricted(t, nfree, np);
  if (restricted) ExpandRestrictedParameters(t, b.data(), work.data(), np, 1);
  // Counted before rows with missing values are skipped, so it bounds every group's m; starts of
  // 0, 3, 5 give 3.
  int largest = 1;
  for (int gi = 0; gi < s.groups(); ++gi)
    largest = std::max(largest, s.first[Z(gi + 1)] - s.first[Z(gi)]);
  CriterionBlockSums total(np, curvature, curvature ? np * np : 0);
  const FractionalResponseSample& data = s;
  const double* bb = b.data();
  // Inside the lambda t is the block's own sums and hides the restriction table t.
  const int err =
      SumGroupsOverBlocks(s.first, total, [&](int first, int last, CriterionBlockSums& t) {
        // Each block makes its own work arrays, so blocks share only data they read.
        GroupWork w(largest, np);
        for (int gi = first; gi < last; ++gi) AddGroup(data, bb, gi, w, t);
        return 0;
      });
  if (err != 0) {
    out.err = err;
    return;
  }
  total.CopyTo(out.F, g.data(), H.data());
  if (curvature) std::copy(total.extra.begin() + 1, total.extra.end(), meat.begin() + 1);
  if (restricted) {
    MapToFreeParameters(t, g.data(), np, work.data(), nfree, 1);
    if (curvature) {
      MapToFreeParameters(t, H.data(), np, work.data(), nfree, 2);
      // The meat was summed as a full matrix, but the mapping is applied to packed storage, as for
      // H; it is unpacked afterwards at its reduced size nfree.
      PackSymmetricMatrix(meat.data(), np);
      MapToFreeParameters(t, meat.data(), np, work.data(), nfree, 2);
      UnpackSymmetricMatrix(meat.data(), nfree);
    }
  }
  for (int i = 1; i <= nfree; ++i) out.g[i] = g[Z(i)];
  if (curvature) {
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) out.H[p] = H[Z(p)];
    // The meat is refreshed only when curvature is requested; otherwise s keeps the earlier one.
    // Cell 0 is copied too, so nfree = 2 stores five values with the matrix in 1 to 4.
    s.meat.assign(meat.begin(), meat.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  }
  out.err = 0;
}

void ComputeFractionalResponseCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                        CriterionOutput& out, FractionalResponseSample& s) {
  ComputeRestrictedFractionalResponseCriterion(request, b_given, out, s,
                                               RestrictionsOrNone(s.restrictions));
}

}  // namespace tbk
