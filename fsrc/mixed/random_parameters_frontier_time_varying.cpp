// The time-varying frontier of the random-parameters driver (see
// random_parameters_frontier_time_varying.h).
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/time_varying_frontier_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr int kFrontierStartError = 682;
constexpr int kFrontierWarning = 690;
constexpr double kHalfLogTwoPi = 0.9189385332046727;

}  // namespace

bool IsFrontierTimeVarying(const RandomParametersModelRecord& M) {
  return M.type == 15 && M.sw.frontier && M.frontier_form == kTimeVaryingFrontierForm &&
         M.u_means.empty() && M.u_scale.empty() && !M.csn && M.common == 0 &&
         !M.true_random_effects && !M.csn_hetero;
}

bool SetUpTimeVaryingFrontierLists(RandomParametersModelRecord& M) {
  int err = 0;
  // ;RH2 (read with the model's lists) is the decay's z(i,t); ONE would only rescale U(i).
  M.tv_decay = M.u_means;
  std::erase(M.tv_decay, 1);
  M.u_means.clear();
  if (!M.u_scale.empty()) {
    ReportErrorText(kFrontierWarning, "Battese/Coelli model assumes homoscedasticity of U", err);
    M.u_scale.clear();
  }
  // ;RPM=list is the mean of U(i) here, not the heterogeneity in the random parameters' means.
  M.tv_mean.clear();
  if (!ReadSubcommandVariableList("RPM", M.tv_mean)) return false;
  if (!M.tv_mean.empty() && std::find(M.tv_mean.begin(), M.tv_mean.end(), 1) == M.tv_mean.end())
    M.tv_mean.push_back(1);
  M.drop_means_list = true;
  return true;
}

int TimeVaryingTail(int MW, int PE) {
  return MW + 2 + (PE == 0 ? 1 : PE);
}

bool PreviousTimeVaryingStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  const TimeVaryingFrontierFitRecord& fit = TimeVaryingFrontierFit;
  int err = 0;
  if (!fit.fitted) {
    ReportErrorText(kFrontierStartError,
                    M.latent_class != 0 ? "This model must be fit first w/o latent classes."
                                        : "This model must be fit first w/o RPM specified.",
                    err);
    return false;
  }
  const int MW = static_cast<int>(M.tv_mean.size()), PE = static_cast<int>(M.tv_decay.size());
  const int n = Y.KX + TimeVaryingTail(MW, PE);
  if (fit.split || fit.main != M.regressors || fit.decay != M.tv_decay || fit.mean != M.tv_mean ||
      static_cast<int>(fit.b.size()) != n) {
    ReportErrorText(kFrontierStartError, "Model spec. must be identical to the initial estimator.",
                    err);
    return false;
  }
  // The plain run's (beta, omega, gamma, sigma^2, eta or nu) are the classes' own.
  for (int k = 1; k <= n; ++k) b[Z(k)] = fit.b[Z(k - 1)];
  K0 = n;
  return true;
}

double FrontierTimeVaryingTerm(double S, const double* y, const double* x, int T, int KX,
                               const double* block, const TimeVaryingLists& lists, double* Eu) {
  const int MW = lists.MW, PE = lists.PE;
  const double* omega = block + KX;
  const double gamma = block[KX + MW], s2 = block[KX + MW + 1];
  const double* nu = block + KX + MW + 2;
  double mu = 0.0;
  for (int m = 0; m < MW; ++m) mu += omega[m] * lists.w[m];
  // h(t) = exp(eta (T - t)), or exp(z(t)'nu).
  const auto decay = [&](int t) {
    if (PE == 0) return std::exp(nu[0] * (T - t));
    double v = 0.0;
    for (int m = 0; m < PE; ++m) v += lists.z[Z(t - 1) * Z(PE) + Z(m)] * nu[m];
    return std::exp(v);
  };
  double A = 0.0, B = 0.0, C = 0.0;
  for (int t = 1; t <= T; ++t) {
    double e = y[t - 1];
    for (int k = 0; k < KX; ++k) e -= x[Z(t - 1) * Z(KX) + Z(k)] * block[k];
    e *= S;
    const double h = decay(t);
    A += h * h;
    B += h * e;
    C += e * e;
  }
  const double D = 1.0 + gamma * (A - 1.0);
  const double sstar = std::sqrt(D * (1.0 - gamma) * s2 * gamma);
  const double r = mu / std::sqrt(gamma * s2);
  const double zstar = (mu * (1.0 - gamma) - gamma * B) / sstar;
  double mills = 0.0, mills_r = 0.0;
  const double lnPz = LogNormalCdfTail(zstar, mills);
  const double lnPr = LogNormalCdfTail(r, mills_r);
  if (Eu != nullptr) {
    // E[u(t)|e] = h(t) s* (z* + phi(z*)/Phi(z*)), s* = sqrt((1-g) s2 g s2/(A g s2 + (1-g) s2)).
    const double sc =
        std::sqrt((1.0 - gamma) * s2 * gamma * s2 / (A * gamma * s2 + (1.0 - gamma) * s2));
    for (int t = 1; t <= T; ++t) Eu[t - 1] = decay(t) * sc * (zstar + mills);
  }
  return -0.5 * (T * (2.0 * kHalfLogTwoPi + std::log(s2)) + (T - 1) * std::log(1.0 - gamma) +
                 std::log(D) + C / ((1.0 - gamma) * s2) + r * r - zstar * zstar) -
         lnPr + lnPz;
}

double FrontierTimeVaryingClass(double S, const double* y, const double* x, int T, int KX,
                                const double* block, double* Eu) {
  return FrontierTimeVaryingTerm(S, y, x, T, KX, block, TimeVaryingLists{}, Eu);
}

}  // namespace tbk
