// Outer-product steps at the end of a likelihood fit (see outer_product_steps.h).
#include "fsrc/limited/outer_product_steps.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr int kStepLimit = 200;
// Scaled by 1 + |b|, so it is absolute near zero and relative for large parameters: at b = 1000
// the limit is about 1e-8.
constexpr double kNegligibleStep = 1e-11;

}  // namespace

bool EvaluateAtParameters(int code, const CriterionData& data, int n, const std::vector<double>& b,
                          bool curvature, double& F, std::vector<double>& g,
                          std::vector<double>& H) {
  // More than n x n, as the criterion and the inversion share this buffer; one further element is
  // added for 1-based use.
  const std::size_t room = Z(n + 2) * Z(n + 2);
  g.assign(Z(n) + 1, 0.0);
  H.assign(room + 1, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n),
                      .H = Vec1<double>(H.data(), curvature ? room : Z(n))};
  EvaluateModelCriterion(code, {.curvature = curvature}, Vec1<const double>(b.data(), n), out,
                         data);
  F = out.F;
  return out.err == 0;
}

bool RefineByOuterProductSteps(int n, std::vector<double>& b,
                               const OuterProductEvaluation& evaluate) {
  std::vector<double> g, H, gt, Ht, work(Z(n + 2) * Z(n + 2) + 1, 0.0), trial(b.size());
  bool final = false;
  for (int iteration = 0; iteration < kStepLimit; ++iteration) {
    double F = 0.0;
    // A failure here or in the inversion returns false, with b left at the last accepted point.
    if (!evaluate(b, true, F, g, H)) return false;
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 0, singular);
    if (singular != 0) return false;
    // The inversion has replaced the packed sums in H by the inverse, which is read here as a full
    // square.
    const Mat1<const double> inverse(H, n, n);
    std::vector<double> step(Z(n) + 1, 0.0);
    bool small = true;
    double gain = 0.0;
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) step[Z(i)] -= inverse(i, j) * g[Z(j)];
      small = small && std::fabs(step[Z(i)]) <= kNegligibleStep * (1.0 + std::fabs(b[Z(i)]));
      // Adds up half of g'H^-1 g, the fall in F that the quadratic model predicts for a full step.
      // With one parameter, g = 0.2 and H = 4, the step is -0.05 and the gain 0.005.
      gain -= 0.5 * g[Z(i)] * step[Z(i)];
    }
    // Remembered for the exits that end without a negligible step.
    final = NewtonGainWithinPrecision(gain, F);
    if (small) return true;
    bool taken = false;
    // Tries t = 1, 0.5, 0.25 and so on down to 1/8192, at most 14 evaluations without curvature.
    for (double t = 1.0; t > 1e-4 && !taken; t *= 0.5) {
      for (int i = 1; i <= n; ++i) trial[Z(i)] = b[Z(i)] + t * step[Z(i)];
      double Ft = 0.0;
      // The small allowance, 1e-10 at F = 1000, lets through a step whose change in F is only
      // rounding.
      if (evaluate(trial, false, Ft, gt, Ht) && Ft <= F + 1e-13 * std::fabs(F)) {
        b = trial;
        taken = true;
      }
    }
    // No length was accepted, so repeating from the same b would change nothing. The result is
    // then whether the predicted gain was already below the criterion's precision.
    if (!taken) return final;
  }
  return final;
}

bool CovarianceAtReportedParameters(FreeParameterSearch& search, int n, std::vector<double>& p,
                                    double& F, std::vector<double>& g, std::vector<double>& H,
                                    std::vector<double>& V,
                                    const std::function<void()>& after_evaluation) {
  constexpr int kSingularError = 143;
  int err = 0;
  EvaluateReportedParameters(search, {.curvature = true}, p.data(), F, g.data(), H.data(), err);
  if (err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  // Has to run before the inversion, which overwrites H.
  if (after_evaluation) after_evaluation();
  int singular = 0;
  InvertOverFreeParameters(search, H.data(), 1, kSingularError, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  // Copies n x n values and the unused element 0, for n = 3 ten in all.
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  return true;
}

OuterProductEvaluation CriterionEvaluation(int code, const CriterionData& data, int n) {
  // Captures by value, so the returned function does not depend on this call's arguments still
  // existing.
  return [code, data, n](const std::vector<double>& b, bool curvature, double& F,
                         std::vector<double>& g, std::vector<double>& H) {
    return EvaluateAtParameters(code, data, n, b, curvature, F, g, H);
  };
}

bool OuterProductCovariance(const FreeParameterSearch& search, const std::vector<double>& b,
                            const OuterProductEvaluation& evaluate, double& F,
                            std::vector<double>& g, std::vector<double>& V) {
  const int n = search.n;
  // The exit code is set ahead of each step that can fail, so a plain return false already carries
  // its reason.
  SetExitCode(ExitCode::kCriterionNotComputable);
  if (!evaluate(b, true, F, g, V)) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  int singular = 0;
  InvertOverFreeParameters(search, V.data(), 1, 143, singular);
  if (singular != 0) return false;
  // The evaluation left V with its larger working size; for n = 3 it shrinks from 26 values to 10.
  V.resize(Z(n) * Z(n) + 1);
  return true;
}

}  // namespace tbk
