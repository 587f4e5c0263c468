// The two-parameter Gompertz fit (see gompertz_fit.h).
#include "fsrc/duration/gompertz_fit.h"

#include <cmath>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

// Each observation's term d (gamma t + ln lambda) - (lambda / gamma)(e^(gamma t) - 1) into
// LOGL_OBS at its row.
void StoreGompertzTerms(const GompertzFitSample& s, double lambda, double gamma) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1 || s.row.size() != s.t.size()) return;
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    const double t = s.t[i], d = s.d[i];
    StoreDataCell(s.row[i], logl_obs - 1,
                  d * (gamma * t + std::log(lambda)) - (lambda / gamma) * std::expm1(gamma * t));
  }
}

}  // namespace

void EvaluateGompertzFitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, GompertzFitSample& s) {
  const double lambda = b[1], gamma = b[2];
  out.F = 0.0;
  out.g[1] = out.g[2] = 0.0;
  if (request.curvature)
    for (int i = 1; i <= 3; ++i) out.H[i] = 0.0;
  if (!(lambda > 0.0) || !(gamma > 0.0)) {
    out.err = 141;
    return;
  }
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    const double t = s.t[i], d = s.d[i];
    const double E = std::expm1(gamma * t);
    const double c = d * (gamma * t + std::log(lambda)) - (lambda / gamma) * E;
    // Scores of F (minus those of the log likelihood).
    const double g1 = E / gamma - d / lambda;
    const double g2 = lambda * ((1.0 + E) * t / gamma - E / (gamma * gamma)) - d * t;
    out.F -= c;
    out.g[1] += g1;
    out.g[2] += g2;
    if (request.curvature) {
      out.H[PackedIndex(1, 1)] += g1 * g1;
      out.H[PackedIndex(2, 1)] += g2 * g1;
      out.H[PackedIndex(2, 2)] += g2 * g2;
    }
  }
  if (!std::isfinite(out.F)) out.err = 141;
}

bool GompertzStartValues(const std::vector<double>& midpoint, const std::vector<double>& hazard,
                         double& lambda, double& gamma) {
  double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (std::size_t j = 0; j < hazard.size(); ++j) {
    if (!(hazard[j] > 0.0)) continue;
    const double x = midpoint[j], y = std::log(hazard[j]);
    n += 1.0;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double det = n * sxx - sx * sx;
  if (n < 3.0 || !(std::fabs(det) > 0.0)) return false;
  gamma = (n * sxy - sx * sy) / det;
  lambda = std::exp((sy - gamma * sx) / n);
  return true;
}

bool FitGompertzHazard(GompertzFitSample& s, double lambda, double gamma, GompertzFit& fit) {
  constexpr int n = 2;
  const std::size_t room = (n + 2) * (n + 2) + 1;
  std::vector<double> b(room, 0.0), btrial(room, 0.0), g(room + 3, 0.0), gtrial(room, 0.0),
      dir(room, 0.0), V(room, 0.0), Hwork(room, 0.0), H(room, 0.0), work(room, 0.0);
  b[1] = lambda;
  b[2] = gamma;
  const RestoreOnExit method(OptimizerSettings.method, kMethodDfp);
  double F = 0.0;
  int status = 0;
  RunIterativeOptimizer(n, b.data(), btrial.data(), g.data(), gtrial.data(), dir.data(), V.data(),
                        F, Hwork.data(), s, kGompertzFitCriterionCode, status);
  if (status != 0) return false;
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), room - 1)};
  EvaluateModelCriterion(kGompertzFitCriterionCode, {.curvature = true},
                         Vec1<const double>(b.data(), n), out, s);
  int err = 0;
  if (out.err != 0) return false;
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 0, 0, failed);
  if (failed != 0) {
    ReportError(143, err);
    return false;
  }
  fit.lambda = b[1];
  fit.gamma = b[2];
  StoreGompertzTerms(s, fit.lambda, fit.gamma);
  fit.logl = -out.F;
  fit.V[0] = H[PackedIndex(1, 1)];
  fit.V[1] = fit.V[2] = H[PackedIndex(2, 1)];
  fit.V[3] = H[PackedIndex(2, 2)];
  // The median and its delta-method error.
  const double l = fit.lambda, c = fit.gamma, ln2 = std::log(2.0);
  const double a = 1.0 + c * ln2 / l;
  fit.median = std::log(a) / c;
  const double dl = -ln2 / (l * l * a);
  const double dc = (ln2 / (l * a)) / c - std::log(a) / (c * c);
  fit.median_se =
      std::sqrt(std::max(0.0, dl * dl * fit.V[0] + 2.0 * dl * dc * fit.V[1] + dc * dc * fit.V[3]));
  return true;
}

}  // namespace tbk
