// The time-varying frontier of the random-parameters driver (see
// random_parameters_frontier_time_varying.h).
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/limited/time_varying_frontier_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr int kFrontierWarning = 690;

}  // namespace

// The tests for empty u_means and u_scale mean a model with ;RH2 or a scale list passes only after
// SetUpTimeVaryingFrontierLists has moved or cleared them.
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
  // On failure the decay list has already been moved and u_means cleared, so M is left partly set
  // up and the caller must stop.
  if (!ReadSubcommandVariableList("RPM", M.tv_mean)) return false;
  // An empty list stays empty, which gives MW = 0 and mu = 0 in the term; ONE is added only to a
  // list that names other variables, and goes last.
  if (!M.tv_mean.empty() && std::find(M.tv_mean.begin(), M.tv_mean.end(), 1) == M.tv_mean.end())
    M.tv_mean.push_back(1);
  M.drop_means_list = true;
  return true;
}

// Without a decay list there is still one parameter, eta: MW = 2, PE = 0 gives 5 (two omega,
// gamma, sigma^2, eta), while MW = 2, PE = 3 gives 7.
int TimeVaryingTail(int MW, int PE) {
  return MW + 2 + (PE == 0 ? 1 : PE);
}

bool PreviousTimeVaryingStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  const TimeVaryingFrontierFitRecord& fit = LastTimeVaryingFrontierFit();
  int err = 0;
  if (!fit.fitted) {
    ReportErrorText(kFrontierStartError,
                    M.latent_class != 0 ? "This model must be fit first w/o latent classes."
                                        : "This model must be fit first w/o RPM specified.",
                    err);
    return false;
  }
  const int MW = static_cast<int>(M.tv_mean.size()), PE = static_cast<int>(M.tv_decay.size());
  const int ntail = TimeVaryingTail(MW, PE), n = Y.KX + ntail;
  // The command's main list in its own order (the random parameters' form moves them last).
  const ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> main;
  for (int i = 1; i <= L.rhs_count; ++i) main.push_back(L.entry[Z(L.lhs_count + i)]);
  // The list comparisons are sensitive to order, because the tail below is copied by position: the
  // same variables named in another order are refused. The size check guards the reads of fit.b.
  if (fit.split || fit.main != main || fit.decay != M.tv_decay || fit.mean != M.tv_mean ||
      static_cast<int>(fit.b.size()) != n) {
    ReportErrorText(kFrontierStartError, "Model spec. must be identical to the initial estimator.",
                    err);
    return false;
  }
  // The plain run's coefficients by variable, then its (omega, gamma, sigma^2, eta or nu) as
  // they stand.
  for (int k = 1; k <= Y.KX; ++k) {
    // Relies on M.regressors holding the variables of main, merely reordered. The offset found is
    // 0-based, as fit.b is, while b starts at 1.
    const auto at = std::find(main.begin(), main.end(), M.regressors[Z(k - 1)]);
    b[Z(k)] = fit.b[Z(at - main.begin())];
  }
  // The tail goes after Core(), not after KX, so that the slots of the random-parameter blocks
  // between them stay untouched. With KX = 3, Core() = 5, MW = 0 and PE = 0, fit.b[3..5] go to
  // b[6..8] and K0 is 6, a count of values and not the last index.
  for (int m = 1; m <= ntail; ++m) b[Z(Y.Core() + m)] = fit.b[Z(Y.KX + m - 1)];
  K0 = n;
  return true;
}

namespace {

// The term with, when dlde is given, d lnL/d e(t) (T values).
double TimeVaryingTerm(double S, const double* y, const double* x, int T, int KX,
                       const double* block, const TimeVaryingLists& lists, double* Eu,
                       double* dlde) {
  // Nothing here checks the range: gamma must lie strictly inside (0, 1) and sigma^2 above 0, or
  // the divisions and logs below break down. With KX = 3 and MW = 1, omega is block[3], gamma
  // block[4], sigma^2 block[5] and nu starts at block[6].
  const int MW = lists.MW, PE = lists.PE;
  const double* omega = block + KX;
  const double gamma = block[KX + MW], s2 = block[KX + MW + 1];
  const double* nu = block + KX + MW + 2;
  double mu = 0.0;
  for (int m = 0; m < MW; ++m) mu += omega[m] * lists.w[m];
  // h(t) = exp(eta (T - t)), or exp(z(t)'nu).
  const auto decay = [&](int t) {
    // t counts from 1, so the last kept period has h = 1: T = 3 and eta = 0.1 give exp(0.2),
    // exp(0.1), 1. lists.z is not read on this path and may be null.
    if (PE == 0) return std::exp(nu[0] * (T - t));
    double v = 0.0;
    const int stride = lists.stride > 0 ? lists.stride : PE;
    for (int m = 0; m < PE; ++m) v += lists.z[Z(t - 1) * Z(stride) + Z(m)] * nu[m];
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
    // dlde first holds e(t); the loop at the end replaces it by the derivative, which needs sums
    // over all the periods.
    if (dlde != nullptr) dlde[t - 1] = e;
  }
  // Equal to (1 - gamma) + gamma A, hence positive for gamma in (0, 1). One period with h = 1
  // gives A = 1 and D = 1.
  const double D = 1.0 + gamma * (A - 1.0);
  // This is D times the conditional standard deviation sc used for Eu: gamma = 0.5, sigma^2 = 1, A
  // = 3 give D = 2, sstar = 0.707 and sc = 0.354.
  const double sstar = std::sqrt(D * (1.0 - gamma) * s2 * gamma);
  const double r = mu / std::sqrt(gamma * s2);
  const double zstar = (mu * (1.0 - gamma) - gamma * B) / sstar;
  double mills = 0.0, mills_r = 0.0;
  const double lnPz = LogNormalCdfTail(zstar, mills);
  // Without a mean list r = 0 and this is ln(1/2), the half-normal constant.
  const double lnPr = LogNormalCdfTail(r, mills_r);
  if (Eu != nullptr) {
    // E[u(t)|e] = h(t) s* (z* + phi(z*)/Phi(z*)), s* = sqrt((1-g) s2 g s2/(A g s2 + (1-g) s2)).
    const double sc =
        std::sqrt((1.0 - gamma) * s2 * gamma * s2 / (A * gamma * s2 + (1.0 - gamma) * s2));
    for (int t = 1; t <= T; ++t) Eu[t - 1] = decay(t) * sc * (zstar + mills);
  }
  // d lnL/d e(t) = -e(t)/((1 - gamma) sigma^2) - (z* + phi(z*)/Phi(z*)) gamma h(t)/s*.
  if (dlde != nullptr)
    for (int t = 1; t <= T; ++t)
      dlde[t - 1] =
          -dlde[t - 1] / ((1.0 - gamma) * s2) - (zstar + mills) * gamma * decay(t) / sstar;
  return -0.5 * (T * (2.0 * kHalfLogTwoPi + std::log(s2)) + (T - 1) * std::log(1.0 - gamma) +
                 std::log(D) + C / ((1.0 - gamma) * s2) + r * r - zstar * zstar) -
         lnPr + lnPz;
}

}  // namespace

double FrontierTimeVaryingTerm(double S, const double* y, const double* x, int T, int KX,
                               const double* block, const TimeVaryingLists& lists, double* Eu) {
  return TimeVaryingTerm(S, y, x, T, KX, block, lists, Eu, nullptr);
}

// The result points into values, so values must outlive it and not be resized. t0 is 0-based: MW =
// 2, PE = 1, t0 = 4, T = 3 put z at offset 12 with stride 3 and w at 19, after the decay value of
// the last period's row.
TimeVaryingLists TimeVaryingListsOf(const Vec& values, int MW, int PE, int t0, int T) {
  if (MW + PE == 0) return {};
  const double* first = values.data() + Z(t0) * Z(MW + PE);
  return {.MW = MW,
          .PE = PE,
          .w = first + Z(T - 1) * Z(MW + PE) + Z(PE),
          .z = first,
          .stride = MW + PE};
}

bool TimeVaryingTailInRange(const double* tail, int MW) {
  // A NaN fails these comparisons too. omega and the decay parameters are unrestricted.
  return tail[MW] > 0.0 && tail[MW] < 1.0 && tail[MW + 1] > 0.0;
}

double FrontierTimeVaryingDraw(double S, const double* y, const double* x, int T, int KX,
                               const double* beta, const double* tail,
                               const TimeVaryingLists& lists, double* Sx, double* dtail) {
  // Sx and dtail are added to, never cleared here, so the caller zeroes them before its first
  // draw. The tail passed in must itself be in range, since the base value is computed without a
  // test.
  const int ntail = TimeVaryingTail(lists.MW, lists.PE);
  // The block (beta, tail) and d lnL/d e(t) live on the stack for the usual sizes.
  constexpr int kStack = 64;
  double block_stack[kStack], dlde_stack[kStack];
  Vec block_heap, dlde_heap;
  double* block = block_stack;
  double* dlde = dlde_stack;
  if (KX + ntail > kStack) {
    block_heap.assign(Z(KX + ntail), 0.0);
    block = block_heap.data();
  }
  if (T > kStack) {
    dlde_heap.assign(Z(T), 0.0);
    dlde = dlde_heap.data();
  }
  // A private copy is needed because the differences below step the tail entries in place.
  std::copy(beta, beta + KX, block);
  std::copy(tail, tail + ntail, block + KX);
  const double lnL = TimeVaryingTerm(S, y, x, T, KX, block, lists, nullptr, dlde);
  // a(t) = x(t)'beta enters as e(t) = S (y(t) - a(t)).
  for (int t = 0; t < T; ++t)
    for (int k = 0; k < KX; ++k) Sx[k] -= S * dlde[t] * x[Z(t) * Z(KX) + Z(k)];
  for (int m = 0; m < ntail; ++m) {
    double* v = block + KX + m;
    // The floor keeps the step nonzero when a parameter is 0: eta = 0 steps by 1e-6, gamma = 0.5
    // by 5e-6. v0 is kept so that the slot gets its exact value back before the next one is
    // stepped.
    const double v0 = *v, h = std::max(1e-5 * std::fabs(v0), 1e-6);
    *v = v0 + h;
    const bool up_ok = TimeVaryingTailInRange(block + KX, lists.MW);
    const double up = up_ok ? TimeVaryingTerm(S, y, x, T, KX, block, lists, nullptr, nullptr) : lnL;
    *v = v0 - h;
    const bool down_ok = TimeVaryingTailInRange(block + KX, lists.MW);
    const double down =
        down_ok ? TimeVaryingTerm(S, y, x, T, KX, block, lists, nullptr, nullptr) : lnL;
    *v = v0;
    // A side out of range contributes lnL and no step length. For gamma = 0.999995 the upper step
    // passes 1, leaving (lnL - down)/h. From a tail in range at least one side is valid, so the
    // divisor is not 0.
    dtail[m] += (up - down) / ((up_ok ? h : 0.0) + (down_ok ? h : 0.0));
  }
  return lnL;
}

void ReportTimeVaryingScale(int K, int at, Vec& b, Vec& V) {
  Vec f(Z(K + 1), 1.0);
  // Both values are read before b is overwritten, and the change must be applied only once. gamma
  // = 0.8 and sigma^2 = 4 become lambda = 2 and sigma = 2, with factors 6.25 and 0.25.
  const double gamma = b[Z(at + 1)], sigma = std::sqrt(b[Z(at + 2)]);
  const double lambda = std::sqrt(gamma / (1.0 - gamma));
  // d lambda/d gamma = 1/(2 lambda (1 - gamma)^2), d sigma/d sigma^2 = 1/(2 sigma).
  f[Z(at + 1)] = 1.0 / (2.0 * lambda * (1.0 - gamma) * (1.0 - gamma));
  f[Z(at + 2)] = 1.0 / (2.0 * sigma);
  b[Z(at + 1)] = lambda;
  b[Z(at + 2)] = sigma;
  // The Jacobian is diagonal, so scaling V in place by f(i) f(j) is the whole delta method; other
  // parameters have factor 1.
  const Mat1<double> v(V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) v(i, j) *= f[Z(i)] * f[Z(j)];
}

void TimeVaryingFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  constexpr int kSigmaSlot = 999, kLambdaSlot = 998, kEtaSlot = 997;
  const int at = M.layout.Core(), MW = static_cast<int>(M.tv_mean.size());
  FrontierBlockHeadings(M, r);
  // List entries are labelled by their variable numbers, while lambda, sigma and eta have no
  // variable and use the reserved slots with their own text.
  for (int m = 1; m <= MW; ++m) r.codes[Z(at + m)] = M.tv_mean[Z(m - 1)];
  if (MW > 0) r.blocks.push_back({at + 1, 7, "Variables in mean of truncated distribution"});
  r.codes[Z(at + MW + 1)] = kLambdaSlot;
  r.label_slots.push_back({kLambdaSlot, "Lambda"});
  r.blocks.push_back({at + MW + 1, 9, "Asymmetry parameter in compound distn, su/sv"});
  r.codes[Z(at + MW + 2)] = kSigmaSlot;
  r.label_slots.push_back({kSigmaSlot, "Sigma"});
  r.blocks.push_back({at + MW + 2, 8, "Square root of variance sum, sqr(s2u + s2v)"});
  if (M.tv_decay.empty()) {
    r.codes[Z(at + MW + 3)] = kEtaSlot;
    r.label_slots.push_back({kEtaSlot, "Eta"});
  }
  for (std::size_t m = 0; m < M.tv_decay.size(); ++m) r.codes[Z(at + MW + 3) + m] = M.tv_decay[m];
  r.blocks.push_back({at + MW + 3, 6, "Scale factor in time varying inefficiency"});
  // The headings were not pushed in parameter order; the stable sort orders them by first
  // parameter and keeps the push order of those that share one.
  std::stable_sort(
      r.blocks.begin(), r.blocks.end(),
      [](const ParameterBlock& a, const ParameterBlock& b) { return a.first < b.first; });
}

std::vector<std::string> TimeVaryingFrontierHeaderRows(const RandomParametersModelRecord& M,
                                                       const Vec& b) {
  // Here at already includes MW, unlike in the labels. b must have been through
  // ReportTimeVaryingScale, since at + 1 is read as lambda and at + 2 as sigma.
  const int at = M.layout.Core() + static_cast<int>(M.tv_mean.size());
  std::vector<std::string> rows = FrontierVarianceRows(b[Z(at + 2)], b[Z(at + 1)]);
  if (!M.tv_mean.empty()) rows.emplace_back("Truncation model for E[U(i)]");
  rows.emplace_back(M.tv_decay.empty() ? "Ineff=u(i,t)=exp(-eta*(t-T))|U(i)|"
                                       : "Ineff=u(i,t)=exp(-Eta*z(i,t))|U(i)|");
  if (M.sign < 0.0) rows.emplace_back("***** Cost Frontier Specification *****");
  return rows;
}

}  // namespace tbk
