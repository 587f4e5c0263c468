// The simulated criterion of model code 39 (see simulated_selection_criterion.h).
#include "fsrc/choice/simulated_selection_criterion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/random_thresholds_criterion.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/central_differences.h"
#include "fsrc/numerics/frontier_selection_terms.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// The Halton base of the one simulated dimension (the fourth of the shared table, 7).
constexpr int kHaltonDimension = 4;
constexpr std::int64_t kHaltonSkip = 10;
// The seed step between units.
constexpr double kUnitSeedStep = 123.0;
// Clamps: the selection index, the logit index, the count model's log mean.
constexpr double kSelectionIndexLimit = 7.0;
constexpr double kLogitIndexLimit = 40.0;
constexpr double kLogMeanLimit = 40.0;
constexpr double kSmallestShape = 1e-8;
constexpr int kRefusedTrialValue = 141;
const double kLogRootTwoPi = 0.5 * std::log(2.0 * std::numbers::pi);
const double kInverseRootTwoPi = 1.0 / std::sqrt(2.0 * std::numbers::pi);

// Phi(t) and phi(t) (the density in full precision).
double NormalCdfAndDensity(double t, double& pdf) {
  pdf = kInverseRootTwoPi * std::exp(-0.5 * t * t);
  return NormalCdf(t);
}

// One unit's draws and work: the uniforms turned into e (or |e|), ln l_r and the derivative
// vectors of ln l_r (R x (n + 1), element 0 unused).
struct UnitWork {
  UnitWork(int R, int n) : e(Z(R)), lnl(Z(R)), d(Z(R) * Z(n + 1)), n1(n + 1) {}
  Vec e, lnl, d;
  Vec U, P;  // kind 3: the utilities and probabilities of the outcomes
  int n1;
  double* D(int r) { return d.data() + Z(r) * Z(n1); }
};

double SeedOfUnit(double base, int i) {
  return base + kUnitSeedStep * i - (i % 2 == 0 ? 1.0 : 0.0);
}

// The probit selection term of draw e for a row with index a: ln Phi(t), t = delta (a + theta
// e) clamped to +-7, and the derivative of ln Phi with respect to (a + theta e).
void SelectionTerm(double a, double theta, double e, double delta, double& lnPhi, double& dlnPhi) {
  const double t = std::clamp(delta * (a + theta * e), -kSelectionIndexLimit, kSelectionIndexLimit);
  double pdf = 0.0;
  const double Phi = NormalCdfAndDensity(t, pdf);
  lnPhi = std::log(Phi);
  dlnPhi = delta * pdf / Phi;
}

double Dot(const double* b, const double* x, int k) {
  double s = 0.0;
  for (int j = 0; j < k; ++j) s += b[j] * x[j];
  return s;
}

// Kind 3, a selected row with outcome y at draw e: ln P_y, and its derivatives in the outcome
// blocks and the loadings into d.
double MultinomialTerm(const SimulatedSelectionSample& s, const double* b, const double* x,
                       double y, double e, double* d, UnitWork& u) {
  const int K = s.K, J = s.J;
  const int yo = std::clamp(static_cast<int>(y), 0, J - 1);
  u.U.resize(Z(J));
  u.P.resize(Z(J));
  double top = -1e300;
  for (int j = 0; j < J; ++j) {
    u.U[Z(j)] = Dot(b + 1 + j * K, x, K) + b[J * K + 1 + j] * e;
    top = std::max(top, u.U[Z(j)]);
  }
  double sum = 0.0;
  for (int j = 0; j < J; ++j) sum += (u.P[Z(j)] = std::exp(u.U[Z(j)] - top));
  for (int j = 0; j < J; ++j) {
    const double c = (j == yo ? 1.0 : 0.0) - u.P[Z(j)] / sum;
    for (int k = 1; k <= K; ++k) d[j * K + k] = c * x[k - 1];
    d[J * K + 1 + j] = c * e;
  }
  return u.U[Z(yo)] - top - std::log(sum);
}

// Kinds 2 and 12, a selected row at draw e: ln P, and its derivatives in beta and sigma into d.
double BinaryLogitTerm(const SimulatedSelectionSample& s, double y, const double* x, double zx,
                       double sigma, double e, double* d) {
  const int K = s.K;
  const bool geometric = s.kind == kGeometricSelectionKind;
  const double q = geometric ? 1.0 : 2.0 * y - 1.0;
  const double v = std::clamp(q * (zx + sigma * e), -kLogitIndexLimit, kLogitIndexLimit);
  double pdf = 0.0, dpdf = 0.0;
  const double L = LogisticCdf(v, pdf, dpdf);
  // d ln P / d(z + sigma e).
  const double c = geometric ? y * (1.0 - L) - L : q * pdf / L;
  for (int k = 1; k <= K; ++k) d[k] = c * x[k - 1];
  d[K + s.K2 + 1] = c * e;
  return geometric ? y * std::log(L) + std::log1p(-L) : std::log(L);
}

// Kinds 2, 3 and 12: ln l_r and its derivatives for every draw of row o.
void LogitSelectionDraws(const SimulatedSelectionSample& s, const double* b, int o, int n,
                         UnitWork& u) {
  const int K = s.K, K2 = s.K2, R = s.draws.R;
  const double* x = s.x.data() + Z(o) * Z(K);
  const double* zw = s.z.data() + Z(o) * Z(K2);
  const bool sel = s.selected[Z(o)] >= 0.5;
  const double delta = sel ? 1.0 : -1.0;
  const double theta = b[n];
  const bool multinomial = s.kind == kMultinomialSelectionKind;
  const int at_gamma = multinomial ? (K + 1) * s.J : K;
  const double a = Dot(b + at_gamma + 1, zw, K2);
  const double y = s.y[Z(o)];
  const double zx = multinomial ? 0.0 : Dot(b + 1, x, K);
  const double sigma = b[K + K2 + 1];
  for (int r = 0; r < R; ++r) {
    const double e = u.e[Z(r)];
    double* d = u.D(r);
    std::fill(d, d + n + 1, 0.0);
    double lnPhi = 0.0, dlnPhi = 0.0;
    SelectionTerm(a, theta, e, delta, lnPhi, dlnPhi);
    for (int k = 1; k <= K2; ++k) d[at_gamma + k] = dlnPhi * zw[k - 1];
    d[n] = dlnPhi * e;
    double lnl = lnPhi;
    if (sel)
      lnl += multinomial ? MultinomialTerm(s, b, x, y, e, d, u)
                         : BinaryLogitTerm(s, y, x, zx, sigma, e, d);
    u.lnl[Z(r)] = lnl;
  }
}

// Kinds 128 and 129.
void EndogenousCountDraws(const SimulatedSelectionSample& s, const double* b, int o, int n,
                          UnitWork& u) {
  const int K1 = s.K, K2 = s.K2, R = s.draws.R;
  const bool negbin = s.kind == kNegbinEndogenousKind;
  const double* zr = s.z.data() + Z(o) * Z(K2);
  const double* x = s.x.data() + Z(o) * Z(K1);
  const double a = Dot(b + 1, zr, K2);
  const double theta = b[K2 + 1], sigma = b[K2 + 2];
  const double xb = Dot(b + K2 + 3, x, K1);
  const double lambda = b[K2 + K1 + 3];
  const double alpha = negbin ? b[K2 + K1 + 4] : 0.0;
  const double y = s.y[Z(o)], dv = s.d[Z(o)];
  const double lgy1 = LogGamma(y + 1.0);
  const double lg_shape = negbin ? LogGamma(y + alpha) - LogGamma(alpha) : 0.0;
  const double psi_shape = negbin ? Digamma(y + alpha) - Digamma(alpha) : 0.0;
  for (int r = 0; r < R; ++r) {
    const double e = u.e[Z(r)];
    double* d = u.D(r);
    const double eps = dv - (a + theta * e);
    const double lnf = std::log(sigma) - 0.5 * (sigma * eps) * (sigma * eps) - kLogRootTwoPi;
    const double uraw = xb + lambda * e;
    const double uu = std::clamp(uraw, -kLogMeanLimit, kLogMeanLimit);
    const bool bounded = uu != uraw;
    const double mu = std::exp(uu);
    double lnP = 0.0, gu = 0.0, galpha = 0.0;
    if (!negbin) {
      lnP = y * uu - mu - lgy1;
      gu = y - mu;
    } else {
      const double q = alpha / (alpha + mu);
      lnP = lg_shape - lgy1 + alpha * std::log(q) + y * std::log1p(-q);
      gu = (y + alpha) * q - alpha;
      galpha = psi_shape + std::log(q) + 1.0 - q - (y / alpha) * q;
    }
    if (bounded) gu = 0.0;
    u.lnl[Z(r)] = lnP + lnf;
    const double s2e = sigma * sigma * eps;
    for (int k = 1; k <= K2; ++k) d[k] = s2e * zr[k - 1];
    d[K2 + 1] = s2e * e;
    d[K2 + 2] = 1.0 / sigma - sigma * eps * eps;
    for (int k = 1; k <= K1; ++k) d[K2 + 2 + k] = gu * x[k - 1];
    d[K2 + K1 + 3] = gu * e;
    if (negbin) d[n] = galpha;
  }
}

// Kind 1, simulated: ln l_r = ln f(eps_r) + ln Phi(+-tau_r) and its derivatives, for the draws
// |e_r| of the half-normal inefficiency.
void FrontierDraws(const SimulatedSelectionSample& s, const double* b, int o, double a, bool sel,
                   UnitWork& u) {
  const int K = s.K, R = s.draws.R;
  const double* x = s.x.data() + Z(o) * Z(K);
  const double su = std::exp(-b[K + 1]), sv = std::exp(b[K + 2]), rho = b[K + 3];
  const double c = 1.0 / std::sqrt(1.0 - rho * rho);
  const double e0 = s.sign * (s.y[Z(o)] - Dot(b + 1, x, K));
  const double delta = sel ? 1.0 : -1.0;
  for (int r = 0; r < R; ++r) {
    const double h = u.e[Z(r)];
    double* d = u.D(r);
    const double eps = e0 + su * h;
    const double t = rho * eps / sv + a;
    double pdf = 0.0;
    const double Phi = NormalCdfAndDensity(delta * t * c, pdf);
    const double mills = delta * pdf / Phi;  // d ln Phi / d(t c)
    u.lnl[Z(r)] = -0.5 * (eps / sv) * (eps / sv) - std::log(sv) - kLogRootTwoPi + std::log(Phi);
    // d ln l / d eps, then through eps = S (y - b'x) + sigma_u h.
    const double de = -eps / (sv * sv) + mills * c * rho / sv;
    for (int k = 1; k <= K; ++k) d[k] = -s.sign * x[k - 1] * de;
    d[K + 1] = de * (-su * h);
    d[K + 2] = (eps * eps / (sv * sv) - 1.0) - mills * c * rho * eps / sv;
    d[K + 3] = mills * (eps / sv * c + t * rho * c * c * c);
  }
}

// Averages the draws of a unit into ln L and its score: L = mean exp(ln l_r), score =
// sum_r l_r d_r / sum_r l_r (formed about the largest ln l_r).
void AverageDraws(UnitWork& u, int R, int n, double& lnL, double* score) {
  double top = -1e300;
  for (int r = 0; r < R; ++r) top = std::max(top, u.lnl[Z(r)]);
  double sum = 0.0;
  std::fill(score, score + n + 1, 0.0);
  for (int r = 0; r < R; ++r) {
    const double l = std::exp(u.lnl[Z(r)] - top);
    sum += l;
    const double* d = u.D(r);
    for (int j = 1; j <= n; ++j) score[j] += l * d[j];
  }
  for (int j = 1; j <= n; ++j) score[j] /= sum;
  lnL = top + std::log(sum / R);
}

// The selection index of row o for kind 1 (gamma held).
double HeldIndex(const SimulatedSelectionSample& s, int o) {
  return Dot(s.gamma.data(), s.z.data() + Z(o) * Z(s.K2), s.K2);
}

bool RowSelected(const SimulatedSelectionSample& s, int o) {
  return s.all_selected || s.selected[Z(o)] >= 0.5;
}

// Kind 1: ln L and the score of row o, with its inefficiency estimate; false when the row
// is not selected (its estimate is still made).
bool FrontierUnit(const SimulatedSelectionSample& s, const double* b, int o, UnitWork& u,
                  double& lnL, double* score, double& ineff) {
  const int K = s.K, n = K + 3, R = s.draws.R;
  const double a = HeldIndex(s, o);
  const bool sel = RowSelected(s, o);
  const double su = std::exp(-b[K + 1]), sv = std::exp(b[K + 2]), rho = b[K + 3];
  std::fill(score, score + n + 1, 0.0);
  lnL = 0.0;
  if (s.closed_form) {
    const double e0 = s.sign * (s.y[Z(o)] - Dot(b + 1, s.x.data() + Z(o) * Z(K), K));
    if (!sel) {
      ineff = MissingValueCode;
      return false;
    }
    if (!FrontierSelectionClosedForm(e0, su, sv, rho, a, lnL)) return false;
    if (!FrontierSelectionInefficiency(e0, su, sv, rho, a, ineff)) ineff = MissingValueCode;
    // Central differences in eps, sigma_u, sigma_v and rho (arg[1..4]), chained to the
    // parameters.
    double arg[5] = {0.0, e0, su, sv, rho}, der[4] = {};
    if (!CentralDifferenceJacobian(
            arg, 4, 1,
            [a](const double* q, double* f) {
              return FrontierSelectionClosedForm(q[1], q[2], q[3], q[4], a, f[0]);
            },
            der))
      return false;
    const double* x = s.x.data() + Z(o) * Z(K);
    for (int k = 1; k <= K; ++k) score[k] = -s.sign * x[k - 1] * der[0];
    score[K + 1] = -su * der[1];
    score[K + 2] = sv * der[2];
    score[K + 3] = der[3];
    return true;
  }
  FrontierDraws(s, b, o, a, sel, u);
  // The inefficiency: sum_r l_r sigma_u h_r / sum_r l_r.
  double top = -1e300;
  for (int r = 0; r < R; ++r) top = std::max(top, u.lnl[Z(r)]);
  double num = 0.0, den = 0.0;
  for (int r = 0; r < R; ++r) {
    const double l = std::exp(u.lnl[Z(r)] - top);
    num += l * su * u.e[Z(r)];
    den += l;
  }
  ineff = num / den;
  if (!sel) return false;
  AverageDraws(u, R, n, lnL, score);
  return true;
}

// The draws of unit i = o + 1 into u.e, as normals (or, for kind 1, their absolute values).
void FillDraws(const SimulatedSelectionSample& s, int o, UnitWork& u) {
  SimulatedSelectionUniforms(s.draws, o + 1, u.e.data());
  for (double& v : u.e) {
    double z = 0.0, pdf = 0.0;
    int status = 0;
    InverseNormalCdf(v, z, pdf, status);
    v = s.kind == kFrontierSelectionKind ? std::fabs(z) : z;
  }
}

bool UnitTerms(const SimulatedSelectionSample& s, const double* b, int o, int n, UnitWork& u,
               double& lnL, double* score, double* ineff) {
  if (!s.draw_cache.empty()) {
    const auto first = s.draw_cache.begin() + static_cast<std::ptrdiff_t>(Z(o) * Z(s.draws.R));
    std::copy(first, first + s.draws.R, u.e.begin());
  } else {
    FillDraws(s, o, u);
  }
  if (s.kind == kFrontierSelectionKind) {
    double value = 0.0;
    const bool counted = FrontierUnit(s, b, o, u, lnL, score, value);
    if (ineff != nullptr) *ineff = value;
    return counted;
  }
  if (s.kind == kPoissonEndogenousKind || s.kind == kNegbinEndogenousKind)
    EndogenousCountDraws(s, b, o, n, u);
  else
    LogitSelectionDraws(s, b, o, n, u);
  AverageDraws(u, s.draws.R, n, lnL, score);
  return true;
}

// A trial value the kind refuses: 141, else 0.
int RefusedValue(const SimulatedSelectionSample& s, const double* b, int n) {
  if (s.kind == kPoissonEndogenousKind || s.kind == kNegbinEndogenousKind) {
    if (!(b[s.K2 + 2] > 0.0)) return kRefusedTrialValue;
    if (s.kind == kNegbinEndogenousKind && !(b[n] > kSmallestShape)) return kRefusedTrialValue;
  }
  if (s.kind == kFrontierSelectionKind && !(std::fabs(b[n]) < 1.0)) return kRefusedTrialValue;
  return 0;
}

// The first-step probit score of a row of kind 1: delta phi(a) / Phi(delta a) w.
void FirstStepScore(const SimulatedSelectionSample& s, int o, double* q) {
  const double a = HeldIndex(s, o);
  const double delta = s.selected[Z(o)] >= 0.5 ? 1.0 : -1.0;
  double pdf = 0.0;
  const double Phi = NormalCdfAndDensity(delta * a, pdf);
  const double* zw = s.z.data() + Z(o) * Z(s.K2);
  for (int k = 0; k < s.K2; ++k) q[k] = delta * pdf / Phi * zw[k];
}

// d ln L / d gamma of a selected row of kind 1, by central differences of its ln L in a.
void HeldIndexDerivative(const SimulatedSelectionSample& s, const double* b, int o, int n,
                         UnitWork& u, double* dg) {
  SimulatedSelectionSample t;
  const double a = HeldIndex(s, o);
  const double h = std::max(1e-4 * std::fabs(a), 1e-6);
  double lnu = 0.0, lnd = 0.0;
  Vec score(Z(n + 1));
  // Shifting every held coefficient's index by the same amount: the row is evaluated with a
  // constant added to its index through a one-variable stand-in.
  t.kind = s.kind;
  t.K = s.K;
  t.K2 = 1;
  t.N = 1;
  t.draws = s.draws;
  t.sign = s.sign;
  t.closed_form = s.closed_form;
  t.all_selected = true;
  t.y = {s.y[Z(o)]};
  t.x.assign(s.x.begin() + static_cast<std::ptrdiff_t>(Z(o) * Z(s.K)),
             s.x.begin() + static_cast<std::ptrdiff_t>(Z(o + 1) * Z(s.K)));
  t.z = {1.0};
  t.selected = {1.0};
  double dummy = 0.0;
  // The stand-in row is unit 1; draw the real unit's values into it.
  auto eval = [&](double index, double& lnL) {
    t.gamma = {index};
    if (s.closed_form) {
      FrontierUnit(t, b, 0, u, lnL, score.data(), dummy);
      return;
    }
    FillDraws(s, o, u);
    FrontierUnit(t, b, 0, u, lnL, score.data(), dummy);
  };
  // FrontierUnit draws nothing itself; the simulated form reads u.e as filled above.
  eval(a + h, lnu);
  eval(a - h, lnd);
  const double da = (lnu - lnd) / (2.0 * h);
  const double* zw = s.z.data() + Z(o) * Z(s.K2);
  for (int k = 0; k < s.K2; ++k) dg[k] = da * zw[k];
}

// The draw table of every unit, once per sample and settings, made in blocks on the pool.
void PrepareDrawCache(SimulatedSelectionSample& s) {
  const SimulationDraws& d = s.draws;
  const SimulationDraws& c = s.cache_settings;
  const bool same = !s.draw_cache.empty() && c.R == d.R && c.halton == d.halton &&
                    c.base_seed == d.base_seed && s.cache_kind == s.kind && s.cache_rows == s.N;
  if (same) return;
  s.draw_cache.clear();
  if (Z(s.N) * Z(d.R) > kDrawCacheLimit) return;
  Vec table(Z(s.N) * Z(d.R));
  CriterionBlockSums unused(0, false);
  SumCriterionOverBlocks(s.N, unused, [&](int first, int last, CriterionBlockSums&) {
    UnitWork u(d.R, 1);
    for (int o = first; o < last; ++o) {
      FillDraws(s, o, u);
      std::copy(u.e.begin(), u.e.end(), table.begin() + static_cast<std::ptrdiff_t>(Z(o) * Z(d.R)));
    }
    return 0;
  });
  s.draw_cache = std::move(table);
  s.cache_settings = d;
  s.cache_kind = s.kind;
  s.cache_rows = s.N;
}

// F, g and (curvature) H of all n parameters at the full vector b.
int FullCriterion(SimulatedSelectionSample& s, int n, const double* b, double& F, double* g,
                  double* H, bool curvature) {
  F = 0.0;
  const int refused = RefusedValue(s, b, n);
  if (refused != 0) return refused;
  PrepareDrawCache(s);
  const bool frontier = s.kind == kFrontierSelectionKind;
  if (frontier) {
    s.inefficiency.assign(Z(s.N), 0.0);
    s.logl.assign(Z(s.N), 0.0);
  }
  const bool two_step = frontier && curvature && s.K2 > 0;
  const int products = two_step ? 2 * n * s.K2 : 0;
  std::vector<char> counted(Z(s.N), 0);
  CriterionBlockSums total(n, curvature, products);
  const SimulatedSelectionSample& data = s;
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
        UnitWork u(data.draws.R, n);
        Vec score(Z(n + 1)), dg(Z(std::max(data.K2, 1))), q(Z(std::max(data.K2, 1)));
        for (int o = first; o < last; ++o) {
          double lnL = 0.0, ineff = 0.0;
          const bool used = UnitTerms(data, b, o, n, u, lnL, score.data(), &ineff);
          if (frontier) {
            s.inefficiency[Z(o)] = ineff;
            if (used) s.logl[Z(o)] = lnL;
          }
          counted[Z(o)] = used ? 1 : 0;
          if (!used) continue;
          const double w = data.w[Z(o)];
          t.F -= w * lnL;
          for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * score[Z(j)];
          if (curvature) AddWeightedOuterProduct(t.H.data(), n, w, score.data());
          if (two_step) {
            HeldIndexDerivative(data, b, o, n, u, dg.data());
            FirstStepScore(data, o, q.data());
            for (int i = 1; i <= n; ++i)
              for (int k = 0; k < data.K2; ++k) {
                t.extra[Z((i - 1) * data.K2 + k + 1)] += w * score[Z(i)] * dg[Z(k)];
                t.extra[Z(n * data.K2 + (i - 1) * data.K2 + k + 1)] += w * score[Z(i)] * q[Z(k)];
              }
          }
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, H);
  if (frontier) s.selected_count = static_cast<int>(std::count(counted.begin(), counted.end(), 1));
  if (two_step) {
    s.two_step_C.assign(total.extra.begin() + 1, total.extra.begin() + 1 + n * s.K2);
    s.two_step_R.assign(total.extra.begin() + 1 + n * s.K2, total.extra.end());
  }
  return 0;
}

}  // namespace

void SimulatedSelectionUniforms(const SimulationDraws& draws, int i, double* u) {
  const int R = draws.R;
  if (draws.halton) {
    const std::int64_t first = static_cast<std::int64_t>(i - 1) * R + kHaltonSkip;
    for (int r = 1; r <= R; ++r) {
      double h = 0.5;
      int status = 0;
      HaltonValue(first + r, HaltonPrimeTable[At(kHaltonDimension)], h, status);
      u[r - 1] = h;
    }
    return;
  }
  RandomGeneratorStateRecord g = draws.generator;
  // The twister is seeded from the MRG word the previous unit's seeding left (a twister run
  // leaves that word as the seeding set it).
  if (i > 1 && g.generator == 2) {
    RandomGeneratorStateRecord previous = draws.generator;
    SeedRandomState(previous, SeedOfUnit(draws.base_seed, i - 1));
    g.s10 = previous.s10;
  }
  SeedRandomState(g, SeedOfUnit(draws.base_seed, i));
  for (int r = 0; r < R; ++r) u[r] = UniformFrom(g);
}

int SimulatedSelectionParameterCount(const SimulatedSelectionSample& s) {
  switch (s.kind) {
    case kFrontierSelectionKind:
      return s.K + 3;
    case kMultinomialSelectionKind:
      return (s.K + 1) * s.J + s.K2 + 1;
    case kPoissonEndogenousKind:
      return s.K2 + s.K + 3;
    case kNegbinEndogenousKind:
      return s.K2 + s.K + 4;
    default:
      return s.K + s.K2 + 2;
  }
}

bool SimulatedSelectionUnitTerms(const SimulatedSelectionSample& s, const double* b, int o,
                                 double& lnL, double* score) {
  const int n = SimulatedSelectionParameterCount(s);
  UnitWork u(s.draws.R, n);
  return UnitTerms(s, b, o, n, u, lnL, score, nullptr);
}

void ComputeRestrictedProbitTypeCriterion(const CriterionRequest& request,
                                          Vec1<const double> b_given, CriterionOutput& out,
                                          SimulatedSelectionSample& s,
                                          const ParameterRestrictionTable& t) {
  if (s.kind == kRandomThresholdsKind) {
    if (s.thresholds == nullptr) {
      out.err = kCriterionNotComputable;
      return;
    }
    ComputeRandomThresholdsCriterion(request, b_given, out, *s.thresholds, s.draws);
    return;
  }
  const int nfree = b_given.size();
  const int n = SimulatedSelectionParameterCount(s);
  out.F = 0.0;
  if (s.N < 1 || s.draws.R < 1 || nfree < 1 || nfree > n) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool curvature = request.curvature;
  const std::size_t room = Z((n + 2) * (n + 2) + 1);
  Vec b(room, 0.0), g(room, 0.0), H(room, 0.0), work(room, 0.0);
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = b_given[i];
  const bool restricted = ParametersRestricted(t, nfree, n);
  if (restricted) ExpandRestrictedParameters(t, b.data(), work.data(), n, 1);
  out.err = FullCriterion(s, n, b.data(), out.F, g.data(), H.data(), curvature);
  if (out.err != 0) return;
  if (restricted) {
    MapToFreeParameters(t, g.data(), n, work.data(), nfree, 1);
    if (curvature) MapToFreeParameters(t, H.data(), n, work.data(), nfree, 2);
  }
  for (int i = 1; i <= nfree; ++i) out.g[i] = g[Z(i)];
  if (curvature)
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) out.H[p] = H[Z(p)];
}

void ComputeProbitTypeCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                CriterionOutput& out, SimulatedSelectionSample& s) {
  ComputeRestrictedProbitTypeCriterion(request, b_given, out, s,
                                       RestrictionsOrNone(s.restrictions));
}

}  // namespace tbk
