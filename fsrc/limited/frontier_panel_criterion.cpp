// The random-effects panel branch of the frontier criterion (see frontier_panel.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Computes the log likelihood, score and conditional mean inefficiency of a panel frontier whose
// groups each share one inefficiency term. EvaluateFrontierPanelBranch copies the parameters into
// the one-based p, tests them with Admissible, then adds up groups from FrontierPanelGroupLogL,
// with scores from FrontierPanelGroupScore or central differences. FrontierPanelGroupInefficiency
// reads the same layout afterwards. Coefficients fill p[1..K] and the offsets after them depend on
// the form, so a layout change must reach Parameters, Admissible and the likelihood, score and
// inefficiency code together. Group-level covariates are read from the group's last usable row.
constexpr double kHalfLn2Pi = 0.91893853320467274178;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kLn2Pi = 1.8378770664093454836;
constexpr int kSigmaNonpositive = 141;

// The last usable row of group g (-1: none) and the number of usable rows.
int LastUsable(const FrontierPanelData& d, int g, int& T) {
  // T later serves as a divisor, so callers test for -1 first. Rows 10 to 12 with flags 1, 0, 1
  // give T = 2 and last = 12.
  T = 0;
  int last = -1;
  for (int i = d.start[Z(g)]; i < d.start[Z(g + 1)]; ++i)
    if (d.usable[Z(i)] != 0) {
      ++T;
      last = i;
    }
  return last;
}

// The Battese-Coelli time factor of row i, the group's position t (1-based) of Tg positions.
double TimeFactor(const FrontierPanelData& d, const double* p, int i, int t, int Tg) {
  // The time parameters follow the K coefficients, the R mean coefficients and the two variance
  // parameters.
  const int at = d.K + d.R + 3;
  // The last position has factor 1 whatever the parameter is. With p[at] = 0.1, Tg = 5 and t = 1
  // the factor is exp(0.4), about 1.49.
  if (d.Zc == 0) return std::exp(p[at] * (Tg - t));
  const double* z = d.zt.data() + Z(i) * Z(d.Zc);
  if (!d.split) return std::exp(FrontierDot(z, p + at, d.Zc));
  // Both halves of the row share one coefficient vector, and the second half is scaled by one
  // further parameter. Zc = 4 therefore uses two coefficients and one multiplier, the three that
  // Parameters counts.
  const int half = d.Zc / 2;
  return std::exp(FrontierDot(z, p + at, half) +
                  p[at + half] * FrontierDot(z + half, p + at, half));
}

}  // namespace

void RayleighGroupVariances(const FrontierPanelData& d, const double* p, int last, double& sv2,
                            double& su2) {
  // The parameters are log standard deviations, doubled here to give log variances, so they need
  // no sign restriction. The coefficients of hv come before those of hu.
  const int K = d.K, U = d.U, V = d.V;
  const double* h = V > 0 ? d.hv.data() + Z(last) * Z(V) : nullptr;
  const double* w = U > 0 ? d.hu.data() + Z(last) * Z(U) : nullptr;
  sv2 = std::exp(2.0 * p[K + 1] + (V > 0 ? 2.0 * FrontierDot(h, p + K + 3, V) : 0.0));
  su2 = std::exp(2.0 * p[K + 2] + (U > 0 ? 2.0 * FrontierDot(w, p + K + 3 + V, U) : 0.0));
}

namespace {

// The admissible region: err 141 outside it.
bool Admissible(const FrontierPanelData& d, const double* p) {
  // Strict comparisons also reject NaN, and the Battese-Coelli share must lie inside (0, 1)
  // because both it and its complement are divided by. An unknown form is refused.
  const int K = d.K, R = d.R;
  switch (d.form) {
    case kPanelHalfNormal:
    case kPanelTruncated:
      return p[K + R + 1] > 0.0 && p[K + R + 2] > 0.0;
    case kPanelExponential:
      return p[K + 1] > 0.0 && p[K + 2] > 0.0;
    case kPanelGamma:
      return p[K + 1] > 0.0 && p[K + 2] > 0.0 && p[K + 3] > 0.0;
    case kPanelBatteseCoelli:
      return p[K + R + 1] > 0.0 && p[K + R + 1] < 1.0 && p[K + R + 2] > 0.0;
    case kPanelRayleigh:
      return std::isfinite(p[K + 1]) && std::isfinite(p[K + 2]);
    default:
      return false;
  }
}

// The normal-gamma group (group number g + 1 of the draws through T's caller): the exponential
// group's ln L with theta_i = theta exp(clamp(gu'w, -10, 10)), plus (P - 1) ln theta_i -
// ln Gamma(P) + ln h, h the simulated mean of u^(P-1) over u ~ N(-(S ebar + theta sv^2/T),
// sv^2/T) truncated to u > 0; ratio := E[u|e] = E[u^P]/E[u^(P-1)] when asked for.
double GammaGroupLogL(const FrontierPanelData& d, const double* p, int g, int T, double ebar,
                      double see, const double* w, double* ratio) {
  const int K = d.K, U = d.U;
  const double S = d.S;
  const double theta = p[K + 1] * FrontierScale(w, p + K + 4, U);
  const double P = p[K + 2], sv = p[K + 3];
  const double rt = std::sqrt(static_cast<double>(T));
  // sv A is the mean of u given the residuals and sv / rt its standard deviation, so rt A is their
  // ratio, the argument of the normal CDF.
  const double A = -(sv * theta / T + S * ebar / sv);
  const double exponential =
      0.5 * (-see / (sv * sv) - std::log(static_cast<double>(T)) - (T - 1) * kLn2Pi + T * A * A) +
      FrontierLogCdf(rt * A) - (T - 1) * std::log(sv) + std::log(theta);
  // Each thread has its own record, so groups evaluated at the same time do not write to a shared
  // one.
  thread_local RandomGeneratorStateRecord generator;
  generator.generator = d.generator;
  double h = 0.0, dP = 0.0, dEps = 0.0, dSv = 0.0, dTheta = 0.0, q = 0.0;
  ComputeSimulatedLogLikelihoodTerm(d.draws, g + 1, generator, ebar, P, theta, sv / rt, h, dP, dEps,
                                    dSv, dTheta, q);
  if (ratio != nullptr) *ratio = q;
  // At P = 1 the added terms vanish, since ln Gamma(1) = 0 and the mean of u^0 is 1, which leaves
  // the exponential group's value.
  return exponential + (P - 1.0) * std::log(theta) - LogGamma(P) + h;
}

}  // namespace

int FrontierPanelData::Parameters() const {
  switch (form) {
    case kPanelHalfNormal:
    case kPanelTruncated:
      return K + R + 2 + V + U;
    case kPanelExponential:
      return K + 2 + U;
    case kPanelGamma:
      return K + 3 + U;
    case kPanelBatteseCoelli:
      // With K = 3 and R = 1 this gives 7 parameters for Zc = 0, 10 for Zc = 4, and 9 for Zc = 4
      // when split.
      return K + R + 2 + (Zc == 0 ? 1 : split ? Zc / 2 + 1 : Zc);
    case kPanelRayleigh:
      return K + 2 + V + U;
    default:
      return K;
  }
}

bool FrontierPanelGroupLogL(const FrontierPanelData& d, const double* p, int g, double& logl,
                            int& T) {
  const int K = d.K, R = d.R, U = d.U, V = d.V;
  // False means only that the group has no usable row. A non-finite logl still returns true, and
  // the caller has to test it.
  const int last = LastUsable(d, g, T);
  if (last < 0) return false;
  const double* b = p + 1;
  const double S = d.S;
  double se = 0.0, see = 0.0;
  if (d.form == kPanelBatteseCoelli) {
    const double gamma = p[K + R + 1], s2 = p[K + R + 2];
    const double mu = R > 0 ? FrontierDot(d.z.data() + Z(last) * Z(R), p + K + 1, R) : 0.0;
    // Tg and t count all rows of the group, usable or not, so a gap does not shift the time
    // factors of later rows.
    const int Tg = d.start[Z(g + 1)] - d.start[Z(g)];
    double sh2 = 0.0, she = 0.0;
    for (int i = d.start[Z(g)], t = 1; i < d.start[Z(g + 1)]; ++i, ++t) {
      if (d.usable[Z(i)] == 0) continue;
      const double eps = S * (d.y[Z(i)] - FrontierDot(d.x.data() + Z(i) * Z(K), b, K));
      const double h = TimeFactor(d, p, i, t, Tg);
      sh2 += h * h;
      she += h * eps;
      see += eps * eps;
    }
    // Equals (1 - gamma) + gamma sh2, the D of FrontierPanelGroupInefficiency, and stays positive
    // for gamma inside (0, 1). For gamma = 0.5 and sh2 = 3 it is 2.
    const double D = 1.0 + gamma * (sh2 - 1.0);
    const double s = std::sqrt(D * (1.0 - gamma) * s2 * gamma);
    const double m = mu / std::sqrt(s2 * gamma);
    // The conditional mean of the group effect over its standard deviation. The prior ratio m
    // enters with a minus sign below because it normalises the truncation at zero.
    const double r = (mu * (1.0 - gamma) - gamma * she) / s;
    logl = 0.5 * (r * r - (T - 1) * std::log(1.0 - gamma) - T * (std::log(s2) + kLn2Pi) -
                  see / ((1.0 - gamma) * s2) - std::log(D) - m * m) -
           FrontierLogCdf(m) + FrontierLogCdf(r);
    return true;
  }
  for (int i = d.start[Z(g)]; i < d.start[Z(g + 1)]; ++i) {
    if (d.usable[Z(i)] == 0) continue;
    const double e = d.y[Z(i)] - FrontierDot(d.x.data() + Z(i) * Z(K), b, K);
    se += e;
    see += e * e;
  }
  const double ebar = se / T;
  // A covariate that varies within the group counts only through its value in the last usable row.
  const double* w = U > 0 ? d.hu.data() + Z(last) * Z(U) : nullptr;
  if (d.form == kPanelRayleigh) {
    double sv2 = 0.0, su2 = 0.0;
    RayleighGroupVariances(d, p, last, sv2, su2);
    // Completing the square in u gives a normal kernel with mean a and variance s2. For su2 = sv2
    // = 1, T = 3, S = 1 and ebar = 0.4: q = 4, s2 = 0.25, a = -0.3 and z = -0.6.
    const double q = T * su2 + sv2;
    const double s2 = su2 * sv2 / q, s = std::sqrt(s2);
    const double a = -S * T * su2 * ebar / q, z = a / s;
    const double f = kInverseSqrt2Pi * std::exp(-0.5 * z * z);
    // Only the argument of NormalCdf is limited; the density and the 0.5 z^2 term keep the full z.
    const double t = std::clamp(z, kNormalLowerLimit, kNormalUpperLimit);
    // s f + a Phi(z) integrates u, the factor from the Rayleigh density, over u > 0. The kernel's
    // own constant absorbs one ln 2 pi, hence T - 1 of them.
    logl = std::log(s * f + a * NormalCdf(t)) - 0.5 * T * std::log(sv2) - std::log(su2) +
           0.5 * std::log(s2) - 0.5 * see / sv2 + 0.5 * z * z - 0.5 * (T - 1) * kLn2Pi;
    return true;
  }
  if (d.form == kPanelGamma) {
    logl = GammaGroupLogL(d, p, g, T, ebar, see, w, nullptr);
    return true;
  }
  if (d.form == kPanelExponential) {
    // The exponent is not clamped here, and the score differentiates this same unclamped form; the
    // two must stay alike.
    const double theta = p[K + 1] * (U > 0 ? std::exp(FrontierDot(w, p + K + 3, U)) : 1.0);
    const double sv = p[K + 2];
    const double A = -(sv * theta / T + S * ebar / sv);
    // For T = 1 the ln T and T - 1 terms drop out, leaving the single-observation
    // normal-exponential likelihood.
    logl =
        0.5 * (-see / (sv * sv) - std::log(static_cast<double>(T)) - (T - 1) * kLn2Pi + T * A * A) +
        FrontierLogCdf(std::sqrt(static_cast<double>(T)) * A) - (T - 1) * std::log(sv) +
        std::log(theta);
    return true;
  }
  const double* h = V > 0 ? d.hv.data() + Z(last) * Z(V) : nullptr;
  const double mu = R > 0 ? FrontierDot(d.z.data() + Z(last) * Z(R), p + K + 1, R) : 0.0;
  const double r0 = p[K + R + 1], su0 = p[K + R + 2];
  const double cv = FrontierScale(h, p + K + R + 3, V);
  const double cu = FrontierScale(w, p + K + R + 3 + V, U);
  // r is the variance ratio su^2 / sv^2, so cu cancels from sv^2 = su^2 / r. With r0 = 2, su0 = 1,
  // cu = 4 and cv = 1: r = 8, su = 2 and sv^2 = 0.5, as without cu.
  const double r = r0 * cu / cv, su = su0 * std::sqrt(cu);
  const double D = 1.0 + T * r;
  // mu is measured in units of su, and so is a, the conditional mean of u. Its standard deviation
  // is 1 / sqrt(D) in those units, which makes a sqrt(D) the ratio for the CDF.
  const double a = mu / D - T * r * S * ebar / (su * D);
  logl = 0.5 * (T * std::log(r) - r * see / (su * su) - std::log(D) + a * a * D - mu * mu) -
         T * (std::log(su) + kHalfLn2Pi) - FrontierLogCdf(mu) + FrontierLogCdf(a * std::sqrt(D));
  return true;
}

bool FrontierPanelGroupScore(const FrontierPanelData& d, const double* p, int g, double* G) {
  const int K = d.K, R = d.R, U = d.U, V = d.V;
  // False sends the caller to central differences. The forms accepted here must have every element
  // of G[1..n] filled, because the caller then uses G as it stands.
  if (d.form != kPanelHalfNormal && d.form != kPanelTruncated && d.form != kPanelExponential)
    return false;
  int T = 0;
  const int last = LastUsable(d, g, T);
  if (last < 0) return false;
  const double S = d.S;
  // The sums of e, e^2 and of e x and x over the usable rows.
  std::vector<double> ex(Z(K), 0.0), xs(Z(K), 0.0);
  double se = 0.0, see = 0.0;
  for (int i = d.start[Z(g)]; i < d.start[Z(g + 1)]; ++i) {
    if (d.usable[Z(i)] == 0) continue;
    const double* x = d.x.data() + Z(i) * Z(K);
    const double e = d.y[Z(i)] - FrontierDot(x, p + 1, K);
    se += e;
    see += e * e;
    // ex is the coefficient derivative of -see / 2, and -xs / T that of ebar; the slopes need no
    // other row sums.
    for (int k = 0; k < K; ++k) {
      ex[Z(k)] += e * x[k];
      xs[Z(k)] += x[k];
    }
  }
  const double ebar = se / T;
  const double* w = U > 0 ? d.hu.data() + Z(last) * Z(U) : nullptr;
  if (d.form == kPanelExponential) {
    const double fu = U > 0 ? std::exp(FrontierDot(w, p + K + 3, U)) : 1.0;
    const double theta = p[K + 1] * fu, sv = p[K + 2];
    const double A = -(sv * theta / T + S * ebar / sv);
    const double rt = std::sqrt(static_cast<double>(T));
    double m = 0.0;
    // m receives the derivative of the log CDF at its argument, the density over the CDF.
    FrontierLogCdf(rt * A, m);
    const double dA = T * A + m * rt;  // d ln L / dA
    // A = -(sv theta/T + S ebar/sv); d ebar/d b = -xbar.
    for (int k = 0; k < K; ++k) G[k + 1] = ex[Z(k)] / (sv * sv) + dA * S * xs[Z(k)] / (T * sv);
    const double dtheta = dA * (-sv / T) + 1.0 / theta;
    const double dsv =
        see / (sv * sv * sv) + dA * (-theta / T + S * ebar / (sv * sv)) - (T - 1) / sv;
    G[K + 1] = dtheta * fu;
    G[K + 2] = dsv;
    // theta is exponential in these coefficients, so its derivative in each is theta w[j].
    for (int j = 0; j < U; ++j) G[K + 3 + j] = dtheta * theta * w[j];
    return true;
  }
  const double* h = V > 0 ? d.hv.data() + Z(last) * Z(V) : nullptr;
  const double* z = R > 0 ? d.z.data() + Z(last) * Z(R) : nullptr;
  const double mu = R > 0 ? FrontierDot(z, p + K + 1, R) : 0.0;
  const double zu = U > 0 ? FrontierDot(w, p + K + R + 3 + V, U) : 0.0;
  const double zv = V > 0 ? FrontierDot(h, p + K + R + 3, V) : 0.0;
  // The indices zu and zv are kept, not just their scales, because the tests for an active clamp
  // below need them.
  const double cu = std::exp(std::clamp(zu, -10.0, 10.0)),
               cv = std::exp(std::clamp(zv, -10.0, 10.0));
  const double r0 = p[K + R + 1], su0 = p[K + R + 2];
  const double r = r0 * cu / cv, su = su0 * std::sqrt(cu);
  const double D = 1.0 + T * r, rD = std::sqrt(D);
  const double a = mu / D - T * r * S * ebar / (su * D);
  double m = 0.0, mmu = 0.0;
  FrontierLogCdf(a * rD, m);
  FrontierLogCdf(mu, mmu);
  const double dLa = a * D + m * rD;  // d ln L / da at fixed D
  for (int k = 0; k < K; ++k)
    G[k + 1] = r * ex[Z(k)] / (su * su) + dLa * T * r * S * xs[Z(k)] / (T * su * D);
  // Since da/dmu = 1 / D, dLa contributes a + m / rD; -mu and -mmu come from the prior's square
  // and its truncation term.
  const double dmu = a - mu - mmu + m / rD;
  for (int j = 0; j < R; ++j) G[K + 1 + j] = dmu * z[j];
  const double da_dr = -mu * T / (D * D) - T * S * ebar / (su * D * D);
  // r acts directly, through a, and through D with dD/dr = T; the last two give the pairs of terms
  // from a^2 D and a sqrt(D).
  const double dr = 0.5 * (T / r - see / (su * su) - T / D + 2.0 * a * D * da_dr + a * a * T) +
                    m * (da_dr * rD + a * T / (2.0 * rD));
  const double da_ds = T * r * S * ebar / (su * su * D);
  const double ds = r * see / (su * su * su) + a * D * da_ds - T / su + m * rD * da_ds;
  G[K + R + 1] = dr * cu / cv;
  G[K + R + 2] = ds * std::sqrt(cu);
  // Beyond the clamp the scale is constant, so its coefficients have zero slope. A nonzero score
  // there would disagree with the likelihood.
  const bool vfree = zv > -10.0 && zv<10.0, ufree = zu> - 10.0 && zu < 10.0;
  for (int j = 0; j < V; ++j) G[K + R + 3 + j] = vfree ? -dr * r * h[j] : 0.0;
  // cu multiplies r once and su by its square root, hence the weights 1 and 0.5; cv enters r
  // alone, with a minus sign.
  for (int j = 0; j < U; ++j) G[K + R + 3 + V + j] = ufree ? (dr * r + 0.5 * ds * su) * w[j] : 0.0;
  return true;
}

void EvaluateFrontierPanelBranch(const CriterionRequest& request, Vec1<const double> b,
                                 CriterionOutput& out, FrontierSample& s) {
  const FrontierPanelData& d = *s.panel;
  const int n = b.size();
  std::vector<double> p(Z(n) + 1, 0.0);
  for (int k = 1; k <= n; ++k) p[Z(k)] = b[k];
  if (!Admissible(d, p.data())) {
    out.err = kSigmaNonpositive;
    return;
  }
  const int G = d.Groups();
  const bool curvature = request.curvature;
  // Empty groups keep this zero. The vector is refreshed only on curvature evaluations, so trial
  // steps leave it alone.
  if (curvature) d.group_logl.assign(Z(G), 0.0);
  // One char per group gives each group its own memory location; the packed bits of vector<bool>
  // could not be written from several threads at once.
  std::vector<char> empty(Z(G), 0);
  CriterionBlockSums total(n, curvature);
  const int err =
      SumGroupsOverBlocks(d.start, total, [&](int first, int last, CriterionBlockSums& sums) {
        // The differences below alter q in place, so each block works on a private copy of the
        // parameters.
        std::vector<double> q = p, G1(Z(n) + 1, 0.0);
        for (int g = first; g < last; ++g) {
          double logl = 0.0;
          int T = 0;
          if (!FrontierPanelGroupLogL(d, q.data(), g, logl, T)) {
            empty[Z(g)] = 1;
            continue;
          }
          if (!std::isfinite(logl)) return kCriterionNotComputable;
          // The analytic score of the Pitt-Lee and exponential forms; central differences over
          // every parameter otherwise.
          const bool analytic = FrontierPanelGroupScore(d, q.data(), g, G1.data());
          for (int k = 1; k <= n && !analytic; ++k) {
            const double keep = q[Z(k)];
            // The step is relative down to |keep| = 0.1 and fixed below it: 2 gives 2e-5, while
            // 0.01 gives 1e-6. If a step makes the likelihood non-finite, the whole evaluation
            // ends as not computable.
            const double h = std::max(1e-5 * std::fabs(keep), 1e-6);
            double up = 0.0, down = 0.0;
            q[Z(k)] = keep + h;
            const bool ok_up = FrontierPanelGroupLogL(d, q.data(), g, up, T);
            q[Z(k)] = keep - h;
            const bool ok_down = FrontierPanelGroupLogL(d, q.data(), g, down, T);
            // Restoring the saved value, not adding h back, leaves no rounding error for the next
            // parameter.
            q[Z(k)] = keep;
            if (!ok_up || !ok_down || !std::isfinite(up) || !std::isfinite(down))
              return kCriterionNotComputable;
            G1[Z(k)] = (up - down) / (2.0 * h);
          }
          const double w = d.weight[Z(g)];
          // The optimizer minimises, so the weighted log likelihood and its score are subtracted.
          // The outer product takes the weight once, not squared.
          sums.F -= w * logl;
          for (int k = 1; k <= n; ++k) sums.g[Z(k)] -= w * G1[Z(k)];
          if (curvature) {
            AddWeightedOuterProduct(sums.H.data(), n, w, G1.data());
            d.group_logl[Z(g)] = w * logl;
          }
        }
        return 0;
      });
  if (err != 0) {
    out.err = err;
    return;
  }
  // Counted after the blocks have finished, from flags that each group sets for itself, so no
  // shared counter is needed.
  d.skipped = static_cast<int>(std::count(empty.begin(), empty.end(), 1));
  total.CopyTo(out.F, out.g.base(), curvature ? out.H.base() : nullptr);
}

void FrontierPanelGroupInefficiency(const FrontierPanelData& d, const double* p, int g,
                                    std::vector<double>& u) {
  const int K = d.K, R = d.R, U = d.U, V = d.V;
  const int first = d.start[Z(g)], Tg = d.start[Z(g + 1)] - first;
  // u has one entry per row of the group, indexed from its first row. Unusable rows, or the whole
  // group if none is usable, keep the missing code.
  u.assign(Z(Tg), GetMissingValueCode());
  int T = 0;
  const int last = LastUsable(d, g, T);
  if (last < 0) return;
  const double S = d.S;
  if (d.form == kPanelBatteseCoelli) {
    const double gamma = p[K + R + 1], s2 = p[K + R + 2];
    const double mu = R > 0 ? FrontierDot(d.z.data() + Z(last) * Z(R), p + K + 1, R) : 0.0;
    double sh2 = 0.0, she = 0.0;
    for (int t = 1; t <= Tg; ++t) {
      const int i = first + t - 1;
      if (d.usable[Z(i)] == 0) continue;
      const double h = TimeFactor(d, p, i, t, Tg);
      sh2 += h * h;
      she += h * S * (d.y[Z(i)] - FrontierDot(d.x.data() + Z(i) * Z(K), p + 1, K));
    }
    // These are the moments behind the likelihood's CDF term: ms / ss equals r in
    // FrontierPanelGroupLogL, so the two formulas must change together.
    const double D = gamma * sh2 + (1.0 - gamma);
    const double ms = ((1.0 - gamma) * mu - gamma * she) / D;
    const double ss = std::sqrt(gamma * (1.0 - gamma) * s2 / D);
    const double mean = TruncatedNormalMean(ms, ss);
    for (int t = 1; t <= Tg; ++t) {
      const int i = first + t - 1;
      // The group effect has one mean, but each row scales it by its own time factor, so values
      // differ within the group.
      if (d.usable[Z(i)] != 0) u[Z(t - 1)] = TimeFactor(d, p, i, t, Tg) * mean;
    }
    return;
  }
  double se = 0.0;
  for (int i = first; i < first + Tg; ++i)
    if (d.usable[Z(i)] != 0) se += d.y[Z(i)] - FrontierDot(d.x.data() + Z(i) * Z(K), p + 1, K);
  const double ebar = se / T;
  const double* w = U > 0 ? d.hu.data() + Z(last) * Z(U) : nullptr;
  double ms = 0.0, ss = 0.0;
  if (d.form == kPanelRayleigh) {
    double sv2 = 0.0, su2 = 0.0;
    RayleighGroupVariances(d, p, last, sv2, su2);
    const double value = ComputeNormalRatioTerm(S, T, ebar, su2, sv2);
    for (int i = first; i < first + Tg; ++i)
      if (d.usable[Z(i)] != 0) u[Z(i - first)] = value;
    return;
  }
  if (d.form == kPanelGamma) {
    double see = 0.0;
    for (int i = first; i < first + Tg; ++i)
      if (d.usable[Z(i)] != 0) {
        const double e = d.y[Z(i)] - FrontierDot(d.x.data() + Z(i) * Z(K), p + 1, K);
        see += e * e;
      }
    double value = 0.0;
    // Only the ratio E[u^P] / E[u^(P-1)] is wanted; the returned log likelihood is dropped.
    GammaGroupLogL(d, p, g, T, ebar, see, w, &value);
    for (int i = first; i < first + Tg; ++i)
      if (d.usable[Z(i)] != 0) u[Z(i - first)] = value;
    return;
  }
  if (d.form == kPanelExponential) {
    const double theta = p[K + 1] * (U > 0 ? std::exp(FrontierDot(w, p + K + 3, U)) : 1.0);
    const double sv = p[K + 2];
    // This is sv times the A of the likelihood, so ms / ss is again sqrt(T) A.
    ms = -(S * ebar + sv * sv * theta / T);
    ss = sv / std::sqrt(static_cast<double>(T));
  } else {
    const double* h = V > 0 ? d.hv.data() + Z(last) * Z(V) : nullptr;
    const double cv = FrontierScale(h, p + K + R + 3, V);
    const double cu = FrontierScale(w, p + K + R + 3 + V, U);
    const double r = p[K + R + 1] * cu / cv, su = p[K + R + 2] * std::sqrt(cu);
    const double su2 = su * su;
    // The parameter is a mean in units of su and is brought back to the scale of y here.
    const double mu = (R > 0 ? FrontierDot(d.z.data() + Z(last) * Z(R), p + K + 1, R) : 0.0) * su;
    // f is the weight of the prior mean against the residuals. With T = 4 and r = 1 it is 0.2, so
    // ms = 0.2 mu - 0.8 S ebar.
    const double f = 1.0 / (1.0 + T * r);
    ms = f * mu - (1.0 - f) * S * ebar;
    ss = std::sqrt(f * su2);
  }
  const double value = TruncatedNormalMean(ms, ss);
  for (int i = first; i < first + Tg; ++i)
    if (d.usable[Z(i)] != 0) u[Z(i - first)] = value;
}

}  // namespace tbk
