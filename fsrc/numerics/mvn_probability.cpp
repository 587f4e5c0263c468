// Multivariate normal rectangle probabilities (see mvn_probability.h).
//
// The integrator works in three stages. Set-up: the dimensions with two infinite limits are
// dropped; the others are reordered while the Cholesky factor of their correlation matrix
// is formed, at each step putting first the variable with the smallest conditional
// probability given the expected values of those already placed. A variable whose
// conditional variance vanishes (a singular correlation matrix) adds no integration
// variable; its limits bound the last variable its row depends on. Evaluation: with
// z_1..z_(i-1) fixed, variable i has the conditional interval (d_i, e_i) in probability; the
// integrand is the product of the interval lengths, z_i = Phi^-1(d_i + w_i (e_i - d_i)).
// Integration over w in the unit cube of dimension r - 1: each rule is a Kronecker
// sequence (the fractional parts of k alpha with alpha_j = frac(sqrt(prime_j))) under eight
// random shifts, periodised by the tent transform and paired with its antithetic point;
// the spread of the shift means gives the error (3.5 standard errors), and rules grow until
// the error meets the accuracy or the budget of 1000 N^3 evaluations is spent. Successive
// rules are pooled by their precisions.
#include "fsrc/numerics/mvn_probability.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

MvndstStateRecord Generator;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInverseRoot2 = 0.70710678118654752440;
constexpr double kSqrtTwo = 1.4142135623730950488;
constexpr double kSingular = 1e-10;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Chebyshev coefficients of exp(x^2) erfc(x) in u = (4x - 15)/(4x + 15) (Schonfelder's
// expansion variable), computed in 50-digit arithmetic by
// tests/oracle/distributions/gen_series.cpp.
constexpr double kErfcSeries[25] = {
    0.61014308192320044,     -0.4348412727125775,     0.17635119364360549,
    -0.060710795609249413,   0.017712068995694115,    -0.0043211193855672942,
    0.00085421667688709865,  -0.00012715509060916275, 1.1248167243671189e-05,
    3.1306388542182096e-07,  -2.70988068537762e-07,   3.0737622701407687e-08,
    2.5156203848176228e-09,  -1.0289299213203192e-09, 2.9944052119949941e-11,
    2.6051789687266936e-11,  -2.6348399241719693e-12, -6.4340450989063649e-13,
    1.1245740180166345e-13,  1.7281533389986097e-14,  -4.264101694942375e-15,
    -5.4537197788019059e-16, 1.5869760776167123e-16,  2.0899837844334044e-17,
    -5.9005268694088059e-18};

// Gauss-Legendre rules on [-1, 1]: the positive nodes with their weights (each node is used
// with both signs).
struct GaussPair {
  double x, w;
};
constexpr GaussPair kGauss6[3] = {{0.93246951420315205, 0.17132449237917036},
                                  {0.66120938646626448, 0.36076157304813861},
                                  {0.2386191860831969, 0.46791393457269104}};
constexpr GaussPair kGauss12[6] = {
    {0.98156063424671924, 0.047175336386511828}, {0.90411725637047491, 0.10693932599531843},
    {0.76990267419430469, 0.16007832854334622},  {0.58731795428661748, 0.20316742672306592},
    {0.36783149899818018, 0.23349253653835481},  {0.12523340851146891, 0.24914704581340277}};
constexpr GaussPair kGauss20[10] = {
    {0.99312859918509488, 0.017614007139152118}, {0.96397192727791381, 0.040601429800386939},
    {0.91223442825132595, 0.062672048334109068}, {0.83911697182221878, 0.083276741576704755},
    {0.7463319064601508, 0.10193011981724044},   {0.63605368072651502, 0.11819453196151841},
    {0.51086700195082713, 0.13168863844917664},  {0.37370608871541955, 0.14209610931838204},
    {0.22778585114164507, 0.14917298647260374},  {0.076526521133497338, 0.15275338713072584}};

// Point counts of the successive rules: primes, each the first at or above 1.5 times the
// one before.
constexpr int kRuleSizes[28] = {31,     47,     71,     107,    163,    251,     379,
                                569,    853,    1279,   1931,   2897,   4349,    6529,
                                9803,   14713,  22073,  33113,  49669,  74507,   111767,
                                167663, 251501, 377257, 565889, 848839, 1273267, 1909907};
constexpr int kShiftsPerRule = 8;

// L'Ecuyer's 1996 combined multiple recursive generator: x1 := 63308 x1[n-2] - 183326
// x1[n-3] mod m1, x2 := 86098 x2[n-1] - 539608 x2[n-3] mod m2, u = (x1 - x2 mod m1)/(m1 + 1).
double MvndstUniform() {
  constexpr std::int64_t m1 = 2147483647, m2 = 2145483479;
  MvndstStateRecord& s = Generator;
  std::int64_t p1 = (63308 * s.x11 - 183326 * s.x10) % m1;
  if (p1 < 0) p1 += m1;
  s.x10 = s.x11;
  s.x11 = s.x12;
  s.x12 = p1;
  std::int64_t p2 = (86098 * s.x22 - 539608 * s.x20) % m2;
  if (p2 < 0) p2 += m2;
  s.x20 = s.x21;
  s.x21 = s.x22;
  s.x22 = p2;
  std::int64_t z = p1 - p2;
  if (z <= 0) z += m1;
  return static_cast<double>(z) * 4.656612873077392578125e-10;
}

double StandardDensity(double x) {
  return std::isinf(x) ? 0.0 : std::exp(-x * x / 2) / std::sqrt(kTwoPi);
}

// Probabilities of the two ends of a limit of the given kind.
void KindLimits(double a, double b, int kind, double& d, double& e) {
  d = 0.0;
  e = 1.0;
  if (kind < 0) return;
  if (kind != 0) d = NormalCdfSeries(a);
  if (kind != 1) e = NormalCdfSeries(b);
}

// The integrand after set-up: variables 0..r-1 carry integration variables; rows r..m-1
// are singular rows that bound the variable named by owner.
struct Integrand {
  int m = 0, r = 0;
  std::vector<double> L;  // m x m, row-major lower triangle
  std::vector<double> a, b;
  std::vector<int> kind;
  std::vector<int> owner;  // for rows >= r: the variable they bound
  std::vector<double> z;
  double at(int i, int j) const { return L[i * m + j]; }

  // Conditional probability interval of variable i given z[0..i-1].
  void Interval(int i, double& d, double& e) const {
    double s = 0.0;
    for (int k = 0; k < i; ++k) s += at(i, k) * z[k];
    const double c = at(i, i);
    double lo = kind[i] != 0 ? (a[i] - s) / c : -kInf;
    double hi = (kind[i] != 1) ? (b[i] - s) / c : kInf;
    for (int j = r; j < m; ++j) {
      if (owner[j] != i) continue;
      double sj = 0.0;
      for (int k = 0; k < i; ++k) sj += at(j, k) * z[k];
      const double cj = at(j, i);
      const double l = kind[j] != 0 ? (a[j] - sj) / cj : (cj > 0 ? -kInf : kInf);
      const double u = kind[j] != 1 ? (b[j] - sj) / cj : (cj > 0 ? kInf : -kInf);
      lo = std::max(lo, std::min(l, u));
      hi = std::min(hi, std::max(l, u));
    }
    d = std::isinf(lo) ? (lo < 0 ? 0.0 : 1.0) : NormalCdfSeries(lo);
    e = std::isinf(hi) ? (hi < 0 ? 0.0 : 1.0) : NormalCdfSeries(hi);
  }

  double operator()(const double* w) {
    double product = 1.0;
    for (int i = 0; i < r; ++i) {
      double d, e;
      Interval(i, d, e);
      if (e <= d) return 0.0;
      product *= e - d;
      if (i < r - 1) z[i] = NormalQuantileAs241(d + w[i] * (e - d));
    }
    return product;
  }
};

// Set-up: reorder, factor and attach singular rows. Returns false when a constant
// constraint is violated (the probability is 0).
bool SetUpIntegrand(int n, const double* lower, const double* upper, const int* infin,
                    const double* correl, Integrand& f) {
  std::vector<int> active;
  for (int i = 1; i <= n; ++i)
    if (infin[i] >= 0) active.push_back(i);
  const int m = static_cast<int>(active.size());
  f.m = m;
  f.L.assign(m * m, 0.0);
  f.a.assign(m, 0.0);
  f.b.assign(m, 0.0);
  f.kind.assign(m, 0);
  f.owner.assign(m, -1);
  f.z.assign(m, 0.0);
  std::vector<double> C(m * m), y(m, 0.0);
  for (int i = 0; i < m; ++i) {
    const int gi = active[i];
    f.kind[i] = infin[gi];
    if (f.kind[i] != 0) f.a[i] = lower[gi];
    if (f.kind[i] != 1) f.b[i] = upper[gi];
    for (int j = 0; j < m; ++j) {
      const int gj = active[j];
      C[i * m + j] = gi == gj  ? 1.0
                     : gi > gj ? correl[(gi - 1) * (gi - 2) / 2 + gj]
                               : correl[(gj - 1) * (gj - 2) / 2 + gi];
    }
  }
  auto L = [&f, m](int i, int j) -> double& { return f.L[i * m + j]; };
  f.r = m;
  for (int i = 0; i < m; ++i) {
    int best = -1;
    double bestWidth = 2.0, bestSd = 0.0, bestA = 0.0, bestB = 0.0, bestD = 0.0, bestE = 1.0;
    for (int j = i; j < m; ++j) {
      double v = C[j * m + j];
      for (int k = 0; k < i; ++k) v -= L(j, k) * L(j, k);
      if (v <= kSingular) continue;
      const double sd = std::sqrt(v);
      double s = 0.0;
      for (int k = 0; k < i; ++k) s += L(j, k) * y[k];
      const double aj = (f.a[j] - s) / sd, bj = (f.b[j] - s) / sd;
      double d, e;
      KindLimits(aj, bj, f.kind[j], d, e);
      if (e - d <= bestWidth) {  // a later candidate of equal probability wins
        best = j;
        bestWidth = e - d;
        bestSd = sd;
        bestA = aj;
        bestB = bj;
        bestD = d;
        bestE = e;
      }
    }
    if (best < 0) {
      f.r = i;
      break;
    }
    if (best != i) {
      for (int k = 0; k < m; ++k) std::swap(C[i * m + k], C[best * m + k]);
      for (int k = 0; k < m; ++k) std::swap(C[k * m + i], C[k * m + best]);
      for (int k = 0; k < m; ++k) std::swap(L(i, k), L(best, k));
      std::swap(f.a[i], f.a[best]);
      std::swap(f.b[i], f.b[best]);
      std::swap(f.kind[i], f.kind[best]);
    }
    L(i, i) = bestSd;
    for (int l = i + 1; l < m; ++l) {
      double s = C[l * m + i];
      for (int k = 0; k < i; ++k) s -= L(l, k) * L(i, k);
      L(l, i) = s / bestSd;
    }
    // The expected value of the variable within its interval steers the next choice.
    if (bestWidth > kSingular) {
      const double lo = f.kind[i] != 0 ? StandardDensity(bestA) : 0.0;
      const double hi = f.kind[i] != 1 ? StandardDensity(bestB) : 0.0;
      y[i] = (lo - hi) / (bestE - bestD);
    } else {
      y[i] = f.kind[i] == 0 ? bestB : f.kind[i] == 1 ? bestA : (bestA + bestB) / 2;
    }
  }
  for (int j = f.r; j < m; ++j) {
    int k = f.r - 1;
    while (k >= 0 && std::fabs(L(j, k)) <= kSingular) --k;
    for (int q = k + 1; q < m; ++q) L(j, q) = 0.0;
    if (k >= 0) {
      f.owner[j] = k;
      continue;
    }
    // A row that depends on nothing is the constant 0: its interval must contain 0.
    if ((f.kind[j] != 0 && f.a[j] > 0.0) || (f.kind[j] != 1 && f.b[j] < 0.0)) return false;
  }
  return true;
}

// The quality of the Korobov rule of p points with generator g in dimension s: the
// squared-error bound P2 (product weights 1), sum over the points of
// prod_j (1 + 2 pi^2 B2(x_j)) - 1 with B2(x) = x^2 - x + 1/6.
double KorobovQuality(int p, std::int64_t g, int s) {
  std::vector<std::int64_t> z(s);
  z[0] = 1;
  for (int j = 1; j < s; ++j) z[j] = z[j - 1] * g % p;
  double total = 0.0;
  for (std::int64_t k = 0; k < p; ++k) {
    double product = 1.0;
    for (int j = 0; j < s; ++j) {
      const double x = static_cast<double>(k * z[j] % p) / p;
      product *= 1.0 + 2.0 * kPi * kPi * (x * x - x + 1.0 / 6.0);
    }
    total += product;
  }
  return total / p - 1.0;
}

// The generating vector (1, g, g^2, ...) mod p of the Korobov rule of p points in dimension
// s, g chosen among evenly spread candidates for the smallest P2. The search is memoised:
// a given rule size and dimension always gives the same generator.
const std::vector<std::int64_t>& KorobovVector(int p, int s) {
  static std::map<std::pair<int, int>, std::vector<std::int64_t>> memo;
  auto found = memo.find({p, s});
  if (found != memo.end()) return found->second;
  // Every generator up to p/2 for the small rules; evenly spread candidates for the large
  // ones, about 1e8 point-coordinates of search at most.
  const int candidates = static_cast<int>(
      std::clamp(1e8 / (static_cast<double>(p) * s), 4.0, std::max(4.0, p / 2.0 - 2.0)));
  std::int64_t best = 1;
  double bestQuality = kInf;
  for (int c = 0; c < candidates; ++c) {
    const std::int64_t g = 2 + static_cast<std::int64_t>((c + 0.5) * (p / 2 - 2) / candidates);
    if (g < 2 || g >= p) continue;
    const double q = s == 1 ? 0.0 : KorobovQuality(p, g, s);
    if (q < bestQuality) {
      bestQuality = q;
      best = g;
    }
  }
  std::vector<std::int64_t> z(s);
  z[0] = 1;
  for (int j = 1; j < s; ++j) z[j] = z[j - 1] * best % p;
  return memo.emplace(std::make_pair(p, s), std::move(z)).first->second;
}

// One randomly shifted lattice rule: the mean of the shift estimates and its variance.
void RunLatticeRule(Integrand& f, int s, int points, double& mean, double& variance) {
  const std::vector<std::int64_t>& z = KorobovVector(points, s);
  std::vector<double> shift(s), t(s), w(s);
  double m2 = 0.0;
  mean = 0.0;
  for (int sh = 1; sh <= kShiftsPerRule; ++sh) {
    for (int j = 0; j < s; ++j) shift[j] = MvndstUniform();
    double sum = 0.0;
    for (std::int64_t k = 0; k < points; ++k) {
      for (int j = 0; j < s; ++j) {
        double x = static_cast<double>(k * z[j] % points) / points + shift[j];
        x -= std::floor(x);
        t[j] = std::fabs(2.0 * x - 1.0);  // the tent transform periodises the integrand
        w[j] = 1.0 - t[j];                // and its antithetic partner
      }
      sum += 0.5 * (f(t.data()) + f(w.data()));
    }
    const double sample = sum / points;
    const double delta = sample - mean;
    mean += delta / sh;
    m2 += delta * (sample - mean);
  }
  variance = m2 / (kShiftsPerRule - 1) / kShiftsPerRule;
}

// The randomised lattice-rule integration of f over the unit cube of dimension s. Rules
// grow until one meets the accuracy. The estimate of the rule that stopped the search is
// slanted (it was chosen for its small spread), so when the budget allows, one more rule
// with fresh shifts gives the value.
void IntegrateOverCube(Integrand& f, int s, std::int64_t budget, double& value, double& error,
                       int& inform) {
  const double tolerance = kMvndstAbsoluteError;
  std::int64_t used = 0;
  value = 0.0;
  error = 1.0;
  inform = 1;
  for (int rule = std::min(s, 10) - 1; rule < 28; ++rule) {
    const int points = kRuleSizes[rule];
    const std::int64_t cost = 2LL * kShiftsPerRule * points;
    if (used > 0 && used + cost > budget) break;
    double mean, variance;
    RunLatticeRule(f, s, points, mean, variance);
    used += cost;
    value = mean;
    error = 3.5 * std::sqrt(variance);
    if (error > std::max(tolerance, kMvndstRelativeError * std::fabs(value))) continue;
    inform = 0;
    // The confirming rule: the next larger one when the budget allows, else the same size.
    int confirm = 0;
    if (rule + 1 < 28 && used + 2LL * kShiftsPerRule * kRuleSizes[rule + 1] <= budget)
      confirm = kRuleSizes[rule + 1];
    else if (used + cost <= budget)
      confirm = points;
    if (confirm > 0) {
      double fresh, freshVariance;
      RunLatticeRule(f, s, confirm, fresh, freshVariance);
      // The error stays that of the rule that met the accuracy: the confirming rule is at
      // least as large, and its own eight-shift spread is as noisy as the one it replaces.
      value = fresh;
      (void)freshVariance;
    }
    break;
  }
}

}  // namespace

std::int64_t MvndstPointBudget(int n) {
  return 1000LL * n * n * n;
}

double NormalCdfSeries(double z) {
  const double xa = std::fabs(z) / kSqrtTwo;
  double p = 0.0;
  if (xa <= 100.0) {
    const double t = (8.0 * xa - 30.0) / (4.0 * xa + 15.0);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int k = 24; k >= 0; --k) {
      b2 = b1;
      b1 = b0;
      b0 = t * b1 - b2 + kErfcSeries[k];
    }
    p = std::exp(-xa * xa) * (b0 - b2) / 4.0;
  }
  return z > 0.0 ? 1.0 - p : p;
}

double NormalQuantileAs241(double p) {
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q *
           (((((((2509.0809287301226727 * r + 33430.575583588128105) * r + 67265.770927008700853) *
                    r +
                45921.953931549871457) *
                   r +
               13731.693765509461125) *
                  r +
              1971.5909503065514427) *
                 r +
             133.14166789178437745) *
                r +
            3.387132872796366608) /
           (((((((5226.495278852854561 * r + 28729.085735721942674) * r + 39307.89580009271061) *
                    r +
                21213.794301586595867) *
                   r +
               5394.1960214247511077) *
                  r +
              687.1870074920579083) *
                 r +
             42.313330701600911252) *
                r +
            1.0);
  }
  double r = std::min(p, 1.0 - p);
  double value;
  if (r > 0.0) {
    r = std::sqrt(-std::log(r));
    if (r <= 5.0) {
      r -= 1.6;
      value = (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r +
                    0.24178072517745061177) *
                       r +
                   1.27045825245236838258) *
                      r +
                  3.64784832476320460504) *
                     r +
                 5.7694972214606914055) *
                    r +
                4.6303378461565452959) *
                   r +
               1.42343711074968357734) /
              (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r +
                    0.0151986665636164571966) *
                       r +
                   0.14810397642748007459) *
                      r +
                  0.68976733498510000455) *
                     r +
                 1.6763848301838038494) *
                    r +
                2.05319162663775882187) *
                   r +
               1.0);
    } else {
      r -= 5.0;
      value = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r +
                    0.0012426609473880784386) *
                       r +
                   0.026532189526576123093) *
                      r +
                  0.29656057182850489123) *
                     r +
                 1.7848265399172913358) *
                    r +
                5.4637849111641143699) *
                   r +
               6.6579046435011037772) /
              (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r +
                    1.8463183175100546818e-5) *
                       r +
                   7.868691311456132591e-4) *
                      r +
                  0.0148753612908506148525) *
                     r +
                 0.13692988092273580531) *
                    r +
                0.59983220655588793769) *
                   r +
               1.0);
    }
  } else {
    value = 9.0;
  }
  return q < 0.0 ? -value : value;
}

namespace {

// The nodes of BivariateNormalUpper that depend on the correlation alone, formed once for each
// correlation a thread meets (a likelihood evaluates one correlation over its whole sample). Each
// value is the expression the integral reads, so the result is the same bits whether or not it came
// from the table.
struct CorrelationNodes {
  double r = 2.0;  // no correlation yet
  int pairs = 0;
  const GaussPair* rule = nullptr;
  // |r| < 0.925: sin of each node's angle sn and 1 - sn^2; asin r.
  double asr = 0.0;
  double sn[20] = {}, one_minus[20] = {};
  // Otherwise: 1 - r^2, its root, the halved root, and each node's xs and sqrt(1 - xs).
  double as = 0.0, root = 0.0, half = 0.0;
  double xs[20] = {}, rs[20] = {};
};

// Two tables a thread, so that a likelihood whose rows take rho and -rho in turn (the
// bivariate probit's q1 q2 rho) finds both.
const CorrelationNodes& NodesFor(double r) {
  thread_local CorrelationNodes tables[2];
  thread_local int oldest = 0;
  if (tables[0].r == r) return tables[0];
  if (tables[1].r == r) return tables[1];
  CorrelationNodes& c = tables[oldest];
  oldest = 1 - oldest;
  c.r = r;
  c.rule = kGauss20;
  c.pairs = 10;
  if (std::fabs(r) < 0.3) {
    c.rule = kGauss6;
    c.pairs = 3;
  } else if (std::fabs(r) < 0.75) {
    c.rule = kGauss12;
    c.pairs = 6;
  }
  if (std::fabs(r) < 0.925) {
    c.asr = std::asin(r);
    int j = 0;
    for (int i = 0; i < c.pairs; ++i)
      for (double sign : {-1.0, 1.0}) {
        c.sn[j] = std::sin(c.asr * (sign * c.rule[i].x + 1.0) / 2.0);
        c.one_minus[j] = 1.0 - c.sn[j] * c.sn[j];
        ++j;
      }
    return c;
  }
  if (std::fabs(r) < 1.0) {
    c.as = (1.0 - r) * (1.0 + r);
    c.root = std::sqrt(c.as);
    c.half = c.root / 2.0;
    int j = 0;
    for (int i = 0; i < c.pairs; ++i)
      for (double sign : {-1.0, 1.0}) {
        c.xs[j] = std::pow(c.half * (sign * c.rule[i].x + 1.0), 2);
        c.rs[j] = std::sqrt(1.0 - c.xs[j]);
        ++j;
      }
  }
  return c;
}

// The integral with the univariate normal distribution Phi.
template <typename NormalCdf>
double UpperOrthant(double h, double k, double r, NormalCdf Phi) {
  const CorrelationNodes& c = NodesFor(r);
  const GaussPair* rule = c.rule;
  const int pairs = c.pairs;
  double hk = h * k, bvn = 0.0;
  if (std::fabs(r) < 0.925) {
    // Integrate the density over the correlation, from 0 to r (in the angle asin r).
    const double hs = (h * h + k * k) / 2.0;
    int j = 0;
    for (int i = 0; i < pairs; ++i)
      for (int side = 0; side < 2; ++side, ++j)
        bvn += rule[i].w * std::exp((c.sn[j] * hk - hs) / c.one_minus[j]);
    return bvn * c.asr / (2.0 * kTwoPi) + Phi(-h) * Phi(-k);
  }
  // High correlation: integrate from the perfectly correlated case, after taking out the
  // leading terms of the singularity at |r| = 1.
  if (r < 0.0) {
    k = -k;
    hk = -hk;
  }
  if (std::fabs(r) < 1.0) {
    const double as = c.as;
    const double a = c.root;
    const double bs = (h - k) * (h - k);
    const double cc = (4.0 - hk) / 8.0, d = (12.0 - hk) / 16.0;
    bvn = a * std::exp(-(bs / as + hk) / 2.0) *
          (1.0 - cc * (bs - as) * (1.0 - d * bs / 5.0) / 3.0 + cc * d * as * as / 5.0);
    if (hk > -160.0) {
      const double b = std::sqrt(bs);
      bvn -= std::exp(-hk / 2.0) * std::sqrt(kTwoPi) * Phi(-b / a) * b *
             (1.0 - cc * bs * (1.0 - d * bs / 5.0) / 3.0);
    }
    const double half = c.half;
    int j = 0;
    for (int i = 0; i < pairs; ++i)
      for (int side = 0; side < 2; ++side, ++j) {
        const double xs = c.xs[j], rs = c.rs[j];
        bvn += half * rule[i].w *
               (std::exp(-bs / (2.0 * xs) - hk / (1.0 + rs)) / rs -
                std::exp(-(bs / xs + hk) / 2.0) * (1.0 + cc * xs * (1.0 + d * xs)));
      }
    bvn = -bvn / kTwoPi;
  }
  if (r > 0.0) return bvn + Phi(-std::max(h, k));
  return -bvn + std::max(0.0, Phi(-h) - Phi(-k));
}

}  // namespace

double BivariateNormalUpper(double h, double k, double r) {
  return UpperOrthant(h, k, r, NormalCdfSeries);
}

double BivariateNormalUpperErfc(double h, double k, double r) {
  return UpperOrthant(h, k, r, [](double x) { return 0.5 * std::erfc(-x * kInverseRoot2); });
}

double BivariateNormalRectangle(const double* lower, const double* upper, const int* infin,
                                double r) {
  // P(lo < X < up) by inclusion and exclusion of upper orthants; an infinite end is an
  // orthant at -infinity (probability of the other margin) or +infinity (zero), which the
  // sign flips below express without infinite arguments.
  const int i1 = infin[1], i2 = infin[2];
  const double l1 = lower[1], l2 = lower[2], u1 = upper[1], u2 = upper[2];
  if (i1 == 2 && i2 == 2)
    return BivariateNormalUpper(l1, l2, r) - BivariateNormalUpper(u1, l2, r) -
           BivariateNormalUpper(l1, u2, r) + BivariateNormalUpper(u1, u2, r);
  if (i1 == 2 && i2 == 1) return BivariateNormalUpper(l1, l2, r) - BivariateNormalUpper(u1, l2, r);
  if (i1 == 1 && i2 == 2) return BivariateNormalUpper(l1, l2, r) - BivariateNormalUpper(l1, u2, r);
  if (i1 == 2 && i2 == 0)
    return BivariateNormalUpper(-u1, -u2, r) - BivariateNormalUpper(-l1, -u2, r);
  if (i1 == 0 && i2 == 2)
    return BivariateNormalUpper(-u1, -u2, r) - BivariateNormalUpper(-u1, -l2, r);
  if (i1 == 1 && i2 == 0) return BivariateNormalUpper(l1, -u2, -r);
  if (i1 == 0 && i2 == 1) return BivariateNormalUpper(-u1, l2, -r);
  if (i1 == 1 && i2 == 1) return BivariateNormalUpper(l1, l2, r);
  if (i1 == 0 && i2 == 0) return BivariateNormalUpper(-u1, -u2, r);
  // One or both dimensions unbounded: a univariate probability or 1.
  double d, e;
  if (i1 < 0 && i2 < 0) return 1.0;
  if (i1 < 0)
    KindLimits(l2, u2, i2, d, e);
  else
    KindLimits(l1, u1, i1, d, e);
  return e - d;
}

const MvndstStateRecord& MvndstState() {
  return Generator;
}

void MVNDST(int n, const double* lower, const double* upper, const int* infin, const double* correl,
            double& value, int& inform) {
  if (n < 1 || n > kMvndstMaxDimension) {
    value = 0.0;
    Generator.lastError = 1.0;
    inform = 2;
    return;
  }
  inform = 0;
  Integrand f;
  if (!SetUpIntegrand(n, lower, upper, infin, correl, f)) {
    value = 0.0;
    Generator.lastError = 0.0;
    return;
  }
  if (f.m == 0) {
    value = 1.0;
    Generator.lastError = 0.0;
    return;
  }
  const bool singularRows = f.r < f.m;
  if (f.r == 1 || (f.r == 2 && !singularRows)) {
    double d, e;
    if (f.r == 1) {
      f.Interval(0, d, e);
      value = std::max(0.0, e - d);
    } else {
      // Two variables of unit variance: the exact bivariate rectangle; the factor's first
      // column is the correlation.
      const double lo[3] = {0.0, f.a[0], f.a[1]}, up[3] = {0.0, f.b[0], f.b[1]};
      const int kinds[3] = {0, f.kind[0], f.kind[1]};
      value = std::clamp(BivariateNormalRectangle(lo, up, kinds, f.at(1, 0)), 0.0, 1.0);
    }
    Generator.lastError = 2e-16;
    return;
  }
  double error;
  IntegrateOverCube(f, f.r - 1, MvndstPointBudget(n), value, error, inform);
  Generator.lastError = error;
}

void PrepareMultivariateNormalLimits(int n, const double* a, double* b, const double* V,
                                     int& inform, double& prob, int grad) {
  prob = 0.0;
  if (grad != 0)
    for (int i = 1; i <= n; ++i) b[n + i] = 0.0;
  inform = 1;
  if (n < 1) return;
  std::vector<double> sd(n + 1), lo(n + 1), up(n + 1), r(n * (n - 1) / 2 + 1);
  std::vector<int> kind(n + 1);
  for (int i = 1; i <= n; ++i) {
    const double v = V[PackedIndex(i, i)];
    if (v <= 0.0 || b[i] <= a[i]) return;
    sd[i] = std::sqrt(v);
    lo[i] = a[i] / sd[i];
    up[i] = b[i] / sd[i];
    // A standardised limit at or beyond +-10 counts as infinite.
    const bool lowInfinite = lo[i] <= -10.0, upInfinite = up[i] >= 10.0;
    kind[i] = lowInfinite ? (upInfinite ? -1 : 0) : (upInfinite ? 1 : 2);
    for (int j = 1; j < i; ++j)
      r[(i - 1) * (i - 2) / 2 + j] = V[PackedIndex(i, j)] / (sd[i] * sd[j]);
  }
  int status = 0;
  MVNDST(n, lo.data(), up.data(), kind.data(), r.data(), prob, status);
  if (grad != 0) {
    for (int i = 1; i <= n; ++i) {
      const double keep = up[i], step = std::max(std::fabs(keep) * 1e-4, 1e-6);
      double minus, plus;
      int ignored;
      up[i] = keep - step;
      MVNDST(n, lo.data(), up.data(), kind.data(), r.data(), minus, ignored);
      up[i] = keep + step;
      MVNDST(n, lo.data(), up.data(), kind.data(), r.data(), plus, ignored);
      up[i] = keep;
      // d/db(i) = d/dU(i) * dU(i)/db(i) with U(i) = b(i)/sd(i).
      b[n + i] = (plus - minus) / (2.0 * step) / sd[i];
    }
  }
  inform = status == 2 ? 2 : 0;
}

void MultivariateNormalDensity(const double* x, double* V, double* y, int n, double& density,
                               int& status) {
  density = 0.0;
  status = 1;
  if (n <= 0) return;
  const int packed = n * (n + 1) / 2;
  double* inverse = V + packed;  // base pointer of the second half
  CopyMatrix(V, inverse, packed, 1);
  std::vector<double> work(n + 1);
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, n, inverse, work.data(), 0, 0, failed);
  if (failed != 0) return;
  NegatedPackedProduct(n, inverse, x, y);
  double q = 0.0;
  for (int i = 1; i <= n; ++i) q -= y[i] * x[i];
  // ln(2 pi) as the single-precision value the density has always used.
  const double e = -0.5 * (n * 1.8378769159317017 + q + logdet);
  if (std::fabs(e) <= 30.0) density = std::exp(e);
  status = 0;
}

void PrintMvndstTest() {
  constexpr int n = 5;
  const double lower[n + 1] = {0, 0, 0, 1.7817, 1.4755, 1.5949};
  const double upper[n + 1] = {0, 0, 1.5198, 1.7817, 1.4755, 1.5949};
  const double correl[11] = {0, -0.707107, 0, 0.5, 0, 0.5, 0.5, 0, 0.5, 0.5, 0.5};
  int infin[n + 1] = {0, 1, 2, 1, 1, 0};
  using recio::FormatItem;
  WriteOutputFormat("('               Test of MVNDST')", {});
  WriteOutputFormat("('Requested Accuracy ',F8.5)",
                    {std::max(kMvndstAbsoluteError, kMvndstRelativeError)});
  WriteOutputFormat("('           Number of Dimensions is ',I2)", {n});
  WriteOutputFormat("('     Maximum # of Function Values is ',I7)",
                    {static_cast<long long>(MvndstPointBudget(n))});
  for (int run = 1; run <= 3; ++run) {
    WriteOutputLine("");
    WriteOutputFormat("(' I     Limits')", {});
    WriteOutputFormat("(4X,'Lower  Upper  Lower Left of Correlation Matrix')", {});
    for (int i = 1; i <= n; ++i) {
      std::vector<FormatItem> items{i};
      const char* format = "(I2, 2F7.4, 1X, 7F7.4)";
      switch (infin[i]) {
        case -1:
          format = "(I2, ' -infin  infin ', 7F7.4)";
          break;
        case 0:
          format = "(I2, ' -infin', F7.4, 1X, 7F7.4)";
          items.emplace_back(upper[i]);
          break;
        case 1:
          format = "(I2, F7.4, '  infin ', 7F7.4)";
          items.emplace_back(lower[i]);
          break;
        default:
          items.emplace_back(lower[i]);
          items.emplace_back(upper[i]);
      }
      for (int j = 1; j < i; ++j) items.emplace_back(correl[(i - 1) * (i - 2) / 2 + j]);
      items.emplace_back(1.0);
      WriteOutputFormat(format, items);
    }
    double value;
    int inform;
    MVNDST(n, lower, upper, infin, correl, value, inform);
    WriteOutputFormat("(' Results for:  MVNDST')", {});
    WriteOutputFormat("( '      Value      :   ', F12.6, I5 )", {value, inform});
    WriteOutputFormat("( '  Error Estimate :      (',F8.6,')' )", {Generator.lastError});
    infin[1] -= 1;
  }
}

}  // namespace tbk
