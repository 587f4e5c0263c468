// The time-varying frontier of the random-parameters driver (see
// random_parameters_frontier_time_varying.h).
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr int kFrontierStartError = 682;
constexpr double kLogTwo = 0.6931471805599453;
constexpr double kHalfLogTwoPi = 0.9189385332046727;

}  // namespace

bool IsFrontierTimeVarying(const RandomParametersModelRecord& M) {
  if (!(M.type == 15 && M.sw.frontier && M.frontier_form == kTimeVaryingFrontierForm &&
        M.u_means.empty() && M.u_scale.empty() && !M.csn && M.common == 0 &&
        !M.true_random_effects && !M.csn_hetero))
    return false;
  // The decay and mean lists (;Rh2=, ;Rpm=) are not estimated in this version.
  std::string_view value;
  return !(FindSubcommandValue("RH2", value) && !value.empty()) &&
         !(FindSubcommandValue("RPM", value) && !value.empty());
}

// The time-varying classes' start: the plain run's B (coefficients, lambda, sigma, eta) in the
// classes' (beta, gamma, sigma^2, eta).
bool PreviousTimeVaryingStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  const ModelVariableListRecord& L = ModelVariableList;
  const Vec B = RandomParametersNamedMatrix("B");
  int err = 0, notfound = 0;
  double eta = 0.0;
  GetScalarByName(EngineName("ETA"), eta, notfound);
  if (notfound != 0 || static_cast<int>(B.size()) < L.rhs_count + 3) {
    ReportErrorText(kFrontierStartError, "This model must be fit first w/o latent classes.", err);
    return false;
  }
  if (static_cast<int>(B.size()) != L.rhs_count + 3) {
    ReportErrorText(kFrontierStartError, "Model spec. must be identical to the initial estimator.",
                    err);
    return false;
  }
  for (int k = 1; k <= Y.KX; ++k) b[Z(k)] = PreviousCoefficient(B, M.regressors[Z(k - 1)]);
  const double lambda = B[Z(L.rhs_count)], sigma = B[Z(L.rhs_count + 1)];
  b[Z(Y.Core() + 1)] = lambda * lambda / (1.0 + lambda * lambda);
  b[Z(Y.Core() + 2)] = sigma * sigma;
  b[Z(Y.Core() + 3)] = B[Z(L.rhs_count + 2)];
  K0 = Y.KX + 3;
  return true;
}

double FrontierTimeVaryingClass(double S, const double* y, const double* x, int T, int KX,
                                const double* block, double* Eu) {
  const double gamma = block[KX], s2 = block[KX + 1], eta = block[KX + 2];
  double A = 0.0, B = 0.0, C = 0.0;
  for (int t = 1; t <= T; ++t) {
    double e = y[t - 1];
    for (int k = 0; k < KX; ++k) e -= x[Z(t - 1) * Z(KX) + Z(k)] * block[k];
    e *= S;
    const double h = std::exp(eta * (T - t));
    A += h * h;
    B += h * e;
    C += e * e;
  }
  const double D = 1.0 + gamma * (A - 1.0);
  const double sstar = std::sqrt(D * (1.0 - gamma) * s2 * gamma);
  const double zstar = -gamma * B / sstar;
  double mills = 0.0;
  const double lnPz = LogNormalCdfTail(zstar, mills);
  if (Eu != nullptr) {
    // E[u(t)|e] = h(t) s* (z* + phi(z*)/Phi(z*)), s* = sqrt((1-g) s2 g s2/(A g s2 + (1-g) s2)).
    const double sc =
        std::sqrt((1.0 - gamma) * s2 * gamma * s2 / (A * gamma * s2 + (1.0 - gamma) * s2));
    for (int t = 1; t <= T; ++t) Eu[t - 1] = std::exp(eta * (T - t)) * sc * (zstar + mills);
  }
  // r = mu/sqrt(gamma s2) = 0 without a mean list: -ln Phi(0) = ln 2.
  return -0.5 * (T * (2.0 * kHalfLogTwoPi + std::log(s2)) + (T - 1) * std::log(1.0 - gamma) +
                 std::log(D) + C / ((1.0 - gamma) * s2) - zstar * zstar) +
         kLogTwo + lnPz;
}

}  // namespace tbk
