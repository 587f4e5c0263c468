// The finishing steps of the frontier fits: Newton steps on the criterion's own curvature after
// the quasi-Newton search (see PolishEstimates).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

// The quasi-Newton search stops on the gradient's length in its own metric, which leaves a
// flat likelihood (theta of the exponential frontier, lambda near zero) short of its maximum.
// Steps on the criterion's own curvature (its exact Hessian or the outer products of the
// scores), halved until F does not rise, finish the search; a step that cannot be taken
// leaves b as the search left it. evaluate(at, curvature, g, H, F) evaluates without reports
// (a trial step outside the admissible region is no warning) and says whether it could. True
// when the steps end where a step gains nothing in the criterion's digits
// (NewtonGainWithinPrecision on the last pass's curvature).
template <typename Evaluate>
bool PolishEstimates(std::vector<double>& b, int n, Evaluate evaluate, bool outer_products) {
  const std::size_t square = Z(n + 2) * Z(n + 2);
  Vec g(Z(n) + 1), H(square + 1), work(Z(n) + 1), trial(b.size()), gt(Z(n) + 1), Ht(Z(n) + 1);
  // The curvature of a pass: the criterion's own, or (second pass of an outer-product form,
  // whose steps converge only linearly along flat directions) central differences of its
  // analytic gradient, symmetrised.
  auto curvature = [&](bool differences, double& F) {
    std::fill(H.begin(), H.end(), 0.0);
    if (!evaluate(b, !differences, g, H, F)) return false;
    if (!differences) return true;
    Vec gp(Z(n) + 1), gm(Z(n) + 1), full(Z(n) * Z(n) + 1, 0.0), at = b;
    const Mat1<double> fm(full, n, n);
    for (int j = 1; j <= n; ++j) {
      const double h = 1e-6 * std::max(1.0, std::fabs(b[Z(j)]));
      double Fs = 0.0;
      at[Z(j)] = b[Z(j)] + h;
      if (!evaluate(at, false, gp, Ht, Fs)) return false;
      at[Z(j)] = b[Z(j)] - h;
      if (!evaluate(at, false, gm, Ht, Fs)) return false;
      at[Z(j)] = b[Z(j)];
      for (int i = 1; i <= n; ++i) fm(i, j) = (gp[Z(i)] - gm[Z(i)]) / (2.0 * h);
    }
    std::fill(H.begin(), H.end(), 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) H[Z(PackedIndex(i, j))] = 0.5 * (fm(i, j) + fm(j, i));
    return true;
  };
  bool final = false;
  for (const bool differences : {false, true}) {
    if (differences && !outer_products) return final;
    final = false;
    const int limit = differences ? 50 : 200;
    for (int iteration = 0; iteration < limit; ++iteration) {
      double F = 0.0;
      if (!curvature(differences, F)) break;
      double logdet = 0.0;
      int singular = 0;
      InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 0, singular);
      if (singular != 0) {
        final = false;
        break;
      }
      const Mat1<const double> inverse(H, n, n);
      Vec step(Z(n) + 1, 0.0);
      bool small = true;
      double gain = 0.0;
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) step[Z(i)] -= inverse(i, j) * g[Z(j)];
        small = small && std::fabs(step[Z(i)]) <= 1e-10 * (1.0 + std::fabs(b[Z(i)]));
        gain -= 0.5 * g[Z(i)] * step[Z(i)];
      }
      final = NewtonGainWithinPrecision(gain, F);
      if (small) {
        final = true;
        break;
      }
      bool taken = false;
      for (double t = 1.0; t > 1e-4 && !taken; t *= 0.5) {
        for (int i = 1; i <= n; ++i) trial[Z(i)] = b[Z(i)] + t * step[Z(i)];
        double Ft = 0.0;
        if (evaluate(trial, false, gt, Ht, Ft) && Ft <= F + 1e-12 * std::fabs(F)) {
          b = trial;
          taken = true;
        }
      }
      if (!taken) break;
    }
  }
  return final;
}

// The evaluation PolishEstimates takes, of criterion(request, at, out) over n parameters.
template <typename Criterion>
auto DirectEvaluation(int n, Criterion criterion) {
  return [n, criterion](const Vec& at, bool curvature, Vec& grad, Vec& hess, double& F) {
    const std::size_t square = Z(n + 2) * Z(n + 2);
    CriterionOutput out{.g = Vec1<double>(grad.data(), n),
                        .H = Vec1<double>(hess.data(), curvature ? square : Z(n))};
    criterion(CriterionRequest{.curvature = curvature}, Vec1<const double>(at.data(), n), out);
    F = out.F;
    return out.err == 0;
  };
}

// After the search over the m free parameters of `search`, theta(1..m): the finishing steps on
// them (settled told whether they end at the criterion's precision), then theta expanded to
// all n parameters (theta with room for (n + 2)^2 + 1 values).
inline void PolishFreeParameters(FreeParameterSearch& search, std::vector<double>& theta, int m,
                                 int n, bool outer_products, SettledSearchScope& settled) {
  Vec free(theta.begin(), theta.begin() + m + 1);
  settled.Settle(PolishEstimates(
      free, m,
      DirectEvaluation(
          m,
          [&search](const CriterionRequest& r, Vec1<const double> at, CriterionOutput& out) {
            EvaluateFreeParameterCriterion(r, at, out, search);
          }),
      outer_products));
  std::copy(free.begin(), free.end(), theta.begin());
  Vec work(Z(n + 2) * Z(n + 2) + 1, 0.0);
  ExpandRestrictedParameters(search.restrictions, theta.data(), work.data(), n, 1);
}

// The criterion of `code` with its curvature at the estimates b(1..n): F, the gradient g(1..n)
// and the packed curvature H (g of n + 4 values, H of (n + 2)^2 + 1), H then inverted in place
// (error `report` reported when it is singular, none for 0). false, with the exit code set,
// when the criterion cannot be computed there; otherwise the exit code says a singular matrix
// and `singular` whether it was one.
inline bool InvertCurvatureAt(int code, const CriterionData& data, const std::vector<double>& b,
                              int n, double& F, std::vector<double>& g, std::vector<double>& H,
                              int report, int& singular) {
  SetExitCode(ExitCode::kCriterionNotComputable);
  const std::size_t square = Z(n + 2) * Z(n + 2);
  g.assign(Z(n) + 4, 0.0);
  H.assign(square + 1, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
  EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), n), out, data);
  if (out.err != 0) return false;
  F = out.F;
  SetExitCode(ExitCode::kSingularMatrix);
  double logdet = 0.0;
  Vec work(Z(n) + 1, 0.0);
  singular = 0;
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, report, singular);
  return true;
}

// InvertCurvatureAt with error 143 for a singular matrix: false, with the exit code set, when
// the criterion cannot be computed or the matrix is singular; EXITCODE finished otherwise.
inline bool InvertedCurvatureAt(int code, const CriterionData& data, const std::vector<double>& b,
                                int n, double& F, std::vector<double>& g, std::vector<double>& H) {
  int singular = 0;
  if (!InvertCurvatureAt(code, data, b, n, F, g, H, 143, singular) || singular != 0) return false;
  SetExitCode(ExitCode::kFinished);
  return true;
}

}  // namespace tbk
