// The marginal effects of the heteroscedastic tobit (see tobit_het_effects.h).
#include "fsrc/limited/tobit_het_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/limited/limited_reports.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

// Computes the marginal effects of a tobit whose scale varies with z, together with their
// covariance and printed tables. The report function picks the evaluation points and calls the
// effects function at each one; the covariance function calls it again with every parameter nudged
// up and down. The result counts from 1: combined effects of the variables in the union, then
// effects through the mean, then effects through the variance. All three functions rely on that
// order, so a change to it must be made in each.
std::vector<double> HeteroscedasticTobitEffects(
    const std::vector<double>& p, int K, int nz, const std::vector<double>& x,
    const std::vector<double>& z, const std::vector<int>& list, const std::vector<int>& z_list,
    const std::vector<int>& unions, double L, double U, double& conditional_mean, double& scale) {
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  double t = 0.0;
  for (int j = 1; j <= nz; ++j) t += p[at(K + j)] * z[at(j)];
  t = std::clamp(t, -kVarianceExponentLimit, kVarianceExponentLimit);
  // The tobit's effects at the point with the scale s in place of sigma.
  std::vector<double> q(p.begin(), p.begin() + K + 1);
  // The homoscedastic routine expects b followed directly by its scale, so gamma is left out and
  // the point's own scale takes sigma's place.
  q.push_back(p[at(K + nz + 1)] * std::exp(t));
  const LimitedPartialEffects pe = ComputeLimitedPartialEffects(q, K, x, L, U, false);
  conditional_mean = pe.conditional_mean;
  scale = pe.scale;
  // s (phi(zL) - phi(zU)) = (E[y* | L < y* < U] - x'b) P.
  const double through_scale = (pe.conditional_mean - pe.index) * pe.scale;
  const int nu = static_cast<int>(unions.size());
  std::vector<double> e(at(nu + K + nz) + 1, 0.0);
  for (int k = 1; k <= K; ++k) e[at(nu + k)] = pe.effects[at(k)];
  // E[y] moves with s at the rate phi(zL) - phi(zU), and s moves with z(j) at the rate s gamma(j).
  // If the conditional mean is 3, the index 2 and the probability 0.5, through_scale is 0.5, and
  // gamma(j) = 0.4 gives an effect of 0.2.
  for (int j = 1; j <= nz; ++j) e[at(nu + K + j)] = through_scale * p[at(K + j)];
  // A variable in both lists gets the sum of its two effects, such as 0.3 through the mean and 0.2
  // through the variance giving 0.5.
  for (int u = 1; u <= nu; ++u) {
    const int v = unions[at(u - 1)];
    for (int k = 1; k <= K; ++k)
      if (list[at(k)] == v) e[at(u)] += e[at(nu + k)];
    for (int j = 1; j <= nz; ++j)
      if (z_list[at(j - 1)] == v) e[at(u)] += e[at(nu + K + j)];
  }
  return e;
}

// Delta method: the covariance is J V J', with V in the order b, gamma, sigma. Differencing the
// whole effects function lets the combined effects carry the covariance between their two parts.
std::vector<double> HeteroscedasticTobitEffectsCovariance(
    const std::vector<double>& p, int K, int nz, const std::vector<double>& x,
    const std::vector<double>& z, const std::vector<int>& list, const std::vector<int>& z_list,
    const std::vector<int>& unions, double L, double U, const std::vector<double>& V) {
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  const int np = K + nz + 1;
  const int ne = static_cast<int>(unions.size()) + K + nz;
  // J by central differences in (b, gamma, sigma).
  std::vector<double> J(at(ne) * at(np) + 1, 0.0);
  const Mat1<double> jac(J, ne, np);
  for (int m = 1; m <= np; ++m) {
    std::vector<double> up(p), down(p);
    // The step is relative with a floor, so a coefficient of 2 moves by 2e-5 and one of 0 still
    // moves by 1e-6, which keeps the division below defined.
    const double h = std::max(1e-6, 1e-5 * std::fabs(p[at(m)]));
    up[at(m)] += h;
    down[at(m)] -= h;
    // These only receive the conditional mean and scale, which are not needed here.
    double a = 0.0, b = 0.0;
    const std::vector<double> eu =
        HeteroscedasticTobitEffects(up, K, nz, x, z, list, z_list, unions, L, U, a, b);
    const std::vector<double> ed =
        HeteroscedasticTobitEffects(down, K, nz, x, z, list, z_list, unions, L, U, a, b);
    for (int r = 1; r <= ne; ++r) jac(r, m) = (eu[at(r)] - ed[at(r)]) / (2.0 * h);
  }
  std::vector<double> C(at(ne) * at(ne) + 1, 0.0);
  const Mat1<double> cm(C, ne, ne);
  const Mat1<const double> v(V, np, np);
  for (int r = 1; r <= ne; ++r)
    for (int c = 1; c <= ne; ++c) {
      double sum = 0.0;
      for (int i = 1; i <= np; ++i)
        for (int j = 1; j <= np; ++j) sum += jac(r, i) * v(i, j) * jac(c, j);
      cm(r, c) = sum;
    }
  return C;
}

// Needs est, sigma's place at K + nz + 1 and the covariance V in that same order, so it suits the
// heteroscedastic tobit without a second equation.
void ReportHeteroscedasticTobitEffects(const LimitedCommand& cmd, const std::vector<double>& V) {
  const LimitedModelControlsRecord& c = cmd.controls;
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  const int K = cmd.K;
  const int nz = static_cast<int>(cmd.z_list.size());
  const int np = K + nz + 1;
  // The variables of either list, in order, each once.
  std::vector<int> unions;
  for (int k = 1; k <= K; ++k) unions.push_back(cmd.list[at(k)]);
  // Regressors come first and a variance variable joins only if it is new: lists 1, 5, 7 and 5, 9
  // give 1, 5, 7, 9.
  for (int v : cmd.z_list)
    if (std::find(unions.begin(), unions.end(), v) == unions.end()) unions.push_back(v);
  const int nu = static_cast<int>(unions.size());
  // The means of the union's variables over the sample.
  const CensoredRegressionSample& d = cmd.d;
  std::vector<double> means(at(nu) + 1, 0.0);
  for (int u = 1; u <= nu; ++u) {
    const int v = unions[at(u - 1)];
    const auto xk = std::find(cmd.list.begin() + 1, cmd.list.end(), v);
    // A regressor's mean is already in the command; only variables found solely in the variance
    // list are averaged here.
    if (xk != cmd.list.end()) {
      means[at(u)] = cmd.means[at(static_cast<int>(xk - cmd.list.begin()))];
      continue;
    }
    const int j =
        static_cast<int>(std::find(cmd.z_list.begin(), cmd.z_list.end(), v) - cmd.z_list.begin());
    double sum = 0.0;
    for (int i = 0; i < d.N; ++i) sum += d.z[at(i) * at(nz) + at(j)];
    means[at(u)] = d.N > 0 ? sum / d.N : 0.0;
  }
  int points = 0, e = 0;
  std::vector<double> P(at(nu) * kPartialEffectsPoints + 1, 0.0);
  std::vector<EngineName> labels(kPartialEffectsPoints + 1);
  std::vector<int> slots(1, 0);
  slots.insert(slots.end(), unions.begin(), unions.end());
  SetUpPartialEffects(nu, slots.data(), means.data(), points, P.data(), labels.data(), e);
  // A failed set-up leaves no points, so the loop is skipped and nothing is printed.
  if (e != 0) points = 0;
  // When a limit comes from a variable, c.L multiplies that variable's mean; otherwise it is the
  // limit itself.
  const double Lbar = c.L * (c.lower_variable > 1 ? cmd.lower_mean : 1.0);
  const double Ubar = c.U * (c.upper_variable > 1 ? cmd.upper_mean : 1.0);
  const int ne = nu + K + nz;
  for (int point = 1; point <= points; ++point) {
    // The point's values of x and z from those of the union.
    const auto value = [&](int v) {
      const int u = static_cast<int>(std::find(unions.begin(), unions.end(), v) - unions.begin());
      // P holds nu values per point, one point after another, from index 1. With nu = 4, the first
      // variable of the second point is element 5.
      return P[at(u + 1 + (point - 1) * nu)];
    };
    std::vector<double> x(at(K) + 1, 0.0), z(at(nz) + 1, 0.0);
    for (int k = 1; k <= K; ++k) x[at(k)] = value(cmd.list[at(k)]);
    for (int j = 1; j <= nz; ++j) z[at(j)] = value(cmd.z_list[at(j - 1)]);
    double cm = 0.0, scale = 0.0;
    const std::vector<double> effects = HeteroscedasticTobitEffects(
        cmd.est, K, nz, x, z, cmd.list, cmd.z_list, unions, Lbar, Ubar, cm, scale);
    std::vector<double> C = HeteroscedasticTobitEffectsCovariance(
        cmd.est, K, nz, x, z, cmd.list, cmd.z_list, unions, Lbar, Ubar, V);
    WriteLimitedEffectsBox(std::string(labels[At(point)].padded()), cm, scale);
    EstimationResult table;
    table.b = effects;
    table.V = std::move(C);
    table.codes.assign(1, 0);
    table.aux.assign(1, 0.0);
    // Rows must be added in the order of the effects vector. aux first takes the variable's value
    // and is turned into an elasticity below.
    const auto add_row = [&](int v) {
      table.codes.push_back(v);
      table.aux.push_back(value(v));
    };
    for (int v : unions) add_row(v);
    for (int k = 1; k <= K; ++k) add_row(cmd.list[at(k)]);
    for (int v : cmd.z_list) add_row(v);
    // The elasticities at the point: effect x / E[y] there.
    double Ey = 0.0;
    {
      double t = 0.0;
      for (int j = 1; j <= nz; ++j) t += cmd.est[at(K + j)] * z[at(j)];
      t = std::clamp(t, -kVarianceExponentLimit, kVarianceExponentLimit);
      double m = 0.0;
      for (int k = 1; k <= K; ++k) m += cmd.est[at(k)] * x[at(k)];
      // This is the mean of the censored y, limits included, and not the conditional mean shown in
      // the box.
      Ey = CensoredNormalMean(m, cmd.est[at(np)] * std::exp(t), Lbar, Ubar);
    }
    // An effect of 0.5 at x = 4 with E[y] = 10 gives 0.2. A zero mean gives 0 instead of a
    // division by zero.
    for (int r = 1; r <= ne; ++r)
      table.aux[at(r)] = Ey != 0.0 ? table.b[at(r)] * table.aux[at(r)] / Ey : 0.0;
    // With nu = 4 and K = 3 the blocks start at rows 1, 5 and 8.
    table.blocks = {{1, 1, "Combined effect of variables in X and Z"},
                    {nu + 1, 2, "Effect of variables in Xbeta (mean)"},
                    {nu + K + 1, 3, "Effect of variables in exp(Zgamma) (variance)"}};
    table.results_header = false;
    table.door = TableDoor::kPartialEffects;
    ClearPageBuffer();
    PublishTable(table);
  }
}

}  // namespace tbk
