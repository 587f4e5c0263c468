// The fixed-effects reports, partial effects: the means they are evaluated at and the effects
// of the models and of the ordered models.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/fixedeffects/fixed_effects_report_internal.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace fixed_effects_report_internal {

// The count models' m: the average over the estimable groups of the group mean of exp(z).
double MeanOfGroupMeans(const FemModel& m, const FemData& d, const Vec& b, const Vec& a) {
  double total = 0.0;
  int groups = 0;
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double sum = 0.0;
    int used = 0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = a[j] + (m.count && m.exposure > 1 ? d.aux[Z(r)] : 0.0);
      for (int k = 1; k <= m.nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(m.nreg) + Z(k - 1)];
      const int p = d.period[Z(r)];
      if (m.periods > 0 && p >= 1 && p <= m.periods) z += b[Z(m.nreg + p)];
      sum += std::exp(std::clamp(z, -50.0, 50.0));
      ++used;
    }
    if (used == 0) continue;
    total += sum / used;
    ++groups;
  }
  return groups > 0 ? total / groups : 0.0;
}

namespace {

// The partial effects at the means with the mean effect: binary types through their link at
// the mean index; the Poisson, negative binomial and geometric counts with E = dE/dz = m.
// A continuous loglinear regression's E[y] at the index z (lambda = e^z) with its first and
// second derivatives in z, and dS/dP, the derivative of S in the shape P (0 without one). b
// holds the reported parameters: the Weibull regression's slopes are on the scale of log y,
// so its index is abar/P + b'x and E = Gamma(1 + 1/P) exp(-abar/P - b'x).
void LoglinearMeanAtMeans(const FemModel& m, const Vec& b, double abar, double bx, double& E,
                          double& S, double& dS, double& dSdP) {
  const double P = m.nanc == 1 ? b[Z(m.K)] : 1.0;
  dSdP = 0.0;
  const double z = abar + bx;
  switch (m.type) {
    case kFemPower: {
      const double l = std::exp(z);
      E = (l + 1.0) / (l + 2.0);
      S = l / ((l + 2.0) * (l + 2.0));
      dS = l * (2.0 - l) / std::pow(l + 2.0, 3.0);
      return;
    }
    case kFemRayleigh:
      E = 1.253314 * std::exp(-0.5 * z);
      S = -0.5 * E;
      dS = 0.25 * E;
      return;
    case kFemWeibull:
      E = std::exp(LogGamma(1.0 + 1.0 / P) - abar / P - bx);
      S = -E;
      dS = E;
      dSdP = S * (abar - Digamma(1.0 + 1.0 / P)) / (P * P);
      return;
    default:  // exponential (P = 1), gamma and inverse Gaussian: E = P/lambda
      E = P * std::exp(-z);
      S = -E;
      dS = E;
      if (m.nanc == 1) dSdP = S / P;
      return;
  }
}

// The tobit's and truncated regression's E[y] at the mean index zbar (b the reported slopes and
// sigma, c the mean limit): u = (zbar - c) delta/sigma, lambda = phi(u)/Phi(u); S = dE/dzbar,
// dS its derivative in zbar and dSds its derivative in sigma.
void LimitedMeanAtMeans(const FemModel& m, const Vec& b, double zbar, double c, double& E,
                        double& S, double& dS, double& dSds) {
  const double sigma = b[Z(m.K)], delta = m.direction;
  const double u = (zbar - c) * delta / sigma;
  double pdf = 0.0, m0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(u, pdf, m0, lambda);
  const double truncated_mean = zbar + sigma * lambda * delta;
  double dSdu = 0.0;
  if (m.tobit) {
    E = (1.0 - P) * c + P * truncated_mean;
    S = P;
    dSdu = pdf;
  } else {
    const double rho = lambda * (lambda + u);
    E = truncated_mean;
    S = 1.0 - rho;
    dSdu = rho * (2.0 * lambda + u) - lambda;
  }
  dS = dSdu * delta / sigma;
  dSds = -dSdu * u / sigma;
}

}  // namespace

// The mean inflation probability Lambda(gamma'w) over the observations used.
double MeanInflationProbability(const FemModel& m, const FemData& d) {
  double sum = 0.0, used = 0.0;
  for (std::size_t r = 0; r < d.usable.size(); ++r) {
    if (d.usable[r] == 0) continue;
    sum += 1.0 / (1.0 + std::exp(-InflationIndex(m, d, static_cast<int>(r))));
    used += 1.0;
  }
  return used > 0.0 ? sum / used : 0.0;
}

// The binomial's mean number of trials over the observations used.
double MeanTrials(const FemData& d) {
  double sum = 0.0, used = 0.0;
  for (std::size_t r = 0; r < d.usable.size(); ++r) {
    if (d.usable[r] == 0) continue;
    sum += d.aux[r];
    used += 1.0;
  }
  return used > 0.0 ? sum / used : 0.0;
}

// count_mean: the count models' E (= dE/dz), the binomial's mean number of trials.
void ReportPartialEffects(const FemModel& m, const Vec& b, const Vec& V, const Vec& means,
                          double abar, int nc, double count_mean, double mean_limit) {
  const int n = m.nreg;
  double bx = 0.0;
  for (int k = 1; k <= n; ++k) bx += b[Z(k)] * means[Z(k)];
  const double zbar = abar + bx;
  double E = count_mean, S = count_mean, dS = count_mean, dSdP = 0.0;
  if (m.binary) BinaryLink(m.type, zbar, E, S, dS);
  if (m.binomial) {
    // E = Nbar p, S = Nbar p (1 - p) at p = Lambda(zbar).
    const double p = 1.0 / (1.0 + std::exp(-zbar));
    E = count_mean * p;
    S = E * (1.0 - p);
    dS = S * (1.0 - 2.0 * p);
  }
  const bool continuous = m.loglinear && m.type != kFemGeometric;
  if (continuous) LoglinearMeanAtMeans(m, b, abar, bx, E, S, dS, dSdP);
  if (m.limited()) LimitedMeanAtMeans(m, b, zbar, mean_limit, E, S, dS, dSdP);
  if (m.survival) {
    // E[log t] = mu + sigma E[e] at the means: its derivatives are the slopes.
    const double sigma = m.nanc == 1 ? b[Z(m.K)] : 1.0;
    const bool extreme = m.type == kFemWeibullSurvival || m.type == kFemExponentialSurvival;
    E = zbar - (extreme ? sigma * kEulerGamma : 0.0);
    S = 1.0;
    dS = 0.0;
  }
  const std::string rule = "+-------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Partial derivatives of E[y] = F[*]   with |");
  WriteOutputLine("| respect to the vector of characteristics. |");
  WriteOutputLine("| They are computed at the means of the Xs. |");
  WriteOutputLine(recio::FormatLine("('| Estimated E[y|means,mean alphai]=',F8.3,' |')", {E}));
  WriteOutputLine(recio::FormatLine("('| Estimated scale factor for dE/dx=',F8.3,' |')", {S}));
  WriteOutputLine(rule);
  EstimationResult r;
  r.b.assign(Z(n + 1), 0.0);
  r.V.assign(Z(n * n + 1), 0.0);
  r.codes.assign(Z(n + 1), 0);
  r.aux.assign(Z(n + 1), 0.0);
  Vec Jm(Z(n * n + 1), 0.0);
  const Mat1<double> jm(Jm, n, n);
  for (int i = 1; i <= n; ++i) {
    r.b[Z(i)] = S * b[Z(i)];
    r.codes[Z(i)] = m.reg[Z(i - 1)];
    for (int j = 1; j <= n; ++j) jm(i, j) = (i == j ? S : 0.0) + dS * b[Z(i)] * means[Z(j)];
  }
  // A regressor that is 0 or 1 in every row: the change of E[y] from 0 to 1 with the others
  // at their means, and the derivatives of that difference.
  if (m.binary) {
    std::vector<int> codes(Z(n + 2), 0);
    for (int i = 1; i <= n; ++i) codes[Z(i)] = m.reg[Z(i - 1)];
    Vec unused(Z(n * n + n + 2), 0.0), x(means.begin(), means.begin() + n + 1);
    DummyRegressorFlagsRecord flags;
    FlagDummyRegressors(codes.data(), n, b.data(), unused.data(), unused.data(), x.data(),
                        kDummyFlagsOnly, flags);
    for (int i = 1; i <= n; ++i) {
      if (flags.flag[At(std::min(i, kDummyFlagSlots))] != 'Y') continue;
      if (means[Z(i)] < 0.0 || means[Z(i)] > 1.0) continue;
      x[Z(i)] = 1.0;
      double t1 = abar;
      for (int j = 1; j <= n; ++j) t1 += b[Z(j)] * x[Z(j)];
      const double t0 = t1 - b[Z(i)];
      double F1 = 0.0, f1 = 0.0, F0 = 0.0, f0 = 0.0, unused_dS = 0.0;
      BinaryLink(m.type, t1, F1, f1, unused_dS);
      BinaryLink(m.type, t0, F0, f0, unused_dS);
      r.b[Z(i)] = F1 - F0;
      for (int j = 1; j <= n; ++j) jm(i, j) = (f1 - f0) * x[Z(j)] + (i == j ? f0 : 0.0);
      x[Z(i)] = means[Z(i)];
      r.blocks.push_back({i, kDummyHeading, "Dummy"});
    }
  }
  for (int i = 1; i <= n; ++i) r.aux[Z(i)] = r.b[Z(i)] * means[Z(i)] / E;
  // The shape P of the gamma, Weibull and inverse Gaussian regressions (slot nc) moves the
  // effects too: its column dS/dP b joins the Jacobian.
  // The tobit's and truncated regression's sigma (slot nc) likewise.
  const bool shape = (continuous && m.nanc == 1) || m.limited();
  const int w = shape ? n + 1 : n;
  auto J = [&](int i, int k) {
    if (k <= n) return jm(i, k);
    return dSdP * b[Z(i)];
  };
  const Mat1<const double> v_est(V, nc, nc);
  auto Vat = [&](int k, int l) { return v_est(k <= n ? k : nc, l <= n ? l : nc); };
  const Mat1<double> rv(r.V, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      for (int k = 1; k <= w; ++k)
        for (int l = 1; l <= w; ++l) v += J(i, k) * Vat(k, l) * J(j, l);
      rv(i, j) = v;
    }
  r.results_header = false;
  r.door = TableDoor::kPartialEffects;
  r.form = CovarianceForm::kUnclustered;
  PublishTable(r);
}

// The ordered model's partial effects at the means: the slopes, the mean effect as the
// constant (its variance that of the mean effect, its covariances 0), the thresholds.
void ReportOrderedPartialEffects(const FemModel& m, const Vec& b, const Vec& V, double abar,
                                 double vabar) {
  const int K = m.K, K0 = m.K0;
  const int k1 = m.nreg + 1, n = k1 + m.J - 1;
  Vec bo(Z(n + 1), 0.0), Vo(Z(n * n + 1), 0.0);
  std::vector<int> list(Z(k1 + 1), 1);
  const Mat1<const double> v(V, K, K);
  const Mat1<double> vo(Vo, n, n);
  auto from = [&](int i) { return i <= m.nreg ? i : K0 + (i - k1); };  // index into b
  for (int i = 1; i <= n; ++i) {
    if (i == k1) continue;
    bo[Z(i)] = b[Z(from(i))];
    for (int j = 1; j <= n; ++j)
      if (j != k1) vo(i, j) = v(from(i), from(j));
  }
  bo[Z(k1)] = abar;
  vo(k1, k1) = vabar;
  for (int i = 1; i <= m.nreg; ++i) list[Z(i)] = m.reg[Z(i - 1)];
  int mode = 0;
  PrintOrderedMarginalEffects(bo.data(), bo.data() + k1, Vo.data(), list.data(), k1, m.J, m.form,
                              mode);
}

}  // namespace fixed_effects_report_internal

}  // namespace tbk
