// The engine's random number generators and draws. MRG32k3a runs in doubles exactly as
// L'Ecuyer published it; the Mersenne Twister is MT19937 with its 1998 seeding (the 69069
// recurrence, 4357 when never seeded). Normals come from the polar method; the second
// deviate of each pair is kept in the generator state for the next normal draw.
#include "fsrc/numerics/random.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

RandomGeneratorStateRecord RandomGeneratorState;

namespace {

constexpr double kM1 = 4294967087.0;
constexpr double kM2 = 4294944443.0;
constexpr double kA12 = 1403580.0;
constexpr double kA13n = 810728.0;
constexpr double kA21 = 527612.0;
constexpr double kA23n = 1370589.0;
constexpr double kMrgNorm = 2.328306549295728e-10;  // 1/(m1 + 1)
constexpr double kMtNorm = 2.3283064370807974e-10;  // 1/(2^32 - 1)

constexpr double kInitialS11 = 4231773.0;
constexpr double kInitialS12 = 1975.0;
constexpr double kInitialS20 = 137228743.0;
constexpr double kInitialS21 = 98426597.0;
constexpr double kInitialS22 = 142859843.0;
constexpr double kSmallSeedWord = 485590201.0;  // 545946436539 mod 2147483647
constexpr double kSeedModulus = 2147483647.0;
constexpr int kWarmUpDraws = 100;
constexpr std::uint32_t kMersenneDefaultSeed = 4357U;

// x - int(x/m)*m, raised by m when not positive.
inline double ReduceModulo(double x, double m) {
  double r = x - std::trunc(x / m) * m;
  if (r <= 0.0) r += m;
  return r;
}

void ClearCachedNormal(RandomGeneratorStateRecord& g = RandomGeneratorState) {
  g.hasCachedNormal = 0;
  g.cachedNormal = 0.0;
  g.cachedNormalGenerator = 0;
}

double SelectedUniform() {
  return UniformFrom(RandomGeneratorState);
}

// MT19937 regeneration of the 624 words (the published twist).
void TwistMersenneWords(RandomGeneratorStateRecord& g) {
  constexpr int kN = kMersenneTwisterWords;
  constexpr int kM = 397;
  constexpr std::uint32_t kMatrixA = 0x9908b0dfU;
  constexpr std::uint32_t kUpper = 0x80000000U;
  constexpr std::uint32_t kLower = 0x7fffffffU;
  std::uint32_t* mt = g.mt;
  int k = 0;
  for (; k < kN - kM; ++k) {
    const std::uint32_t y = (mt[k] & kUpper) | (mt[k + 1] & kLower);
    mt[k] = mt[k + kM] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  }
  for (; k < kN - 1; ++k) {
    const std::uint32_t y = (mt[k] & kUpper) | (mt[k + 1] & kLower);
    mt[k] = mt[k + (kM - kN)] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
  }
  const std::uint32_t y = (mt[kN - 1] & kUpper) | (mt[0] & kLower);
  mt[kN - 1] = mt[kM - 1] ^ (y >> 1) ^ ((y & 1U) ? kMatrixA : 0U);
}

}  // namespace

void ResetRandomGenerators() {
  RandomGeneratorState = RandomGeneratorStateRecord{};
}

void SelectRandomGenerator(int generator) {
  if (generator != 1 && generator != 2) return;
  RandomGeneratorState.generator = generator;
  ClearCachedNormal();
}

void SetRandomSeed(double seed) {
  SeedRandomState(RandomGeneratorState, seed);
}

void SeedRandomState(RandomGeneratorStateRecord& g, double seed) {
  // A seed that is not a number (or infinite) would poison the state: it counts as small.
  if (!(std::fabs(seed) < 1.0) && !std::isfinite(seed)) seed = 0.0;
  if (std::fabs(seed) < 1.0) {
    g.s10 = kSmallSeedWord;
  } else {
    // The twister takes the MRG seed word left by the previous seeding.
    SeedMersenneWords(g, static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(g.s10))));
    g.s10 = std::fmod(seed * 16807.0, kSeedModulus);  // remainder with the dividend's sign
  }
  g.s11 = kInitialS11;
  g.s12 = kInitialS12;
  g.s20 = kInitialS20;
  g.s21 = kInitialS21;
  g.s22 = kInitialS22;
  g.seed = seed;
  ClearCachedNormal(g);
  for (int i = 0; i < kWarmUpDraws; ++i) UniformFrom(g);
}

double UniformFrom(RandomGeneratorStateRecord& g) {
  double u;
  if (g.generator == 2)
    MersenneUniformFrom(g, u);
  else
    MrgUniformFrom(g, u);
  return u;
}

void Mrg32k3aUniform(double& u) {
  MrgUniformFrom(RandomGeneratorState, u);
}

void MrgUniformFrom(RandomGeneratorStateRecord& g, double& u) {
  const double p1 = ReduceModulo(kA12 * g.s11 - kA13n * g.s10, kM1);
  g.s10 = g.s11;
  g.s11 = g.s12;
  g.s12 = p1;
  const double p2 = ReduceModulo(kA21 * g.s22 - kA23n * g.s20, kM2);
  g.s20 = g.s21;
  g.s21 = g.s22;
  g.s22 = p2;
  u = (p1 > p2 ? p1 - p2 : p1 - p2 + kM1) * kMrgNorm;
}

void Mrg32k3aUniformEntry(double& u) {
  Mrg32k3aUniform(u);
}

void SeedMersenneTwister(std::uint32_t seed) {
  SeedMersenneWords(RandomGeneratorState, seed);
}

void SeedMersenneWords(RandomGeneratorStateRecord& g, std::uint32_t seed) {
  std::uint32_t* mt = g.mt;
  // Seed 0 would make every word 0, a state the twister never leaves (all draws 0, and the
  // polar method would loop for ever): it takes the generator's default seed instead.
  mt[0] = seed != 0 ? seed : kMersenneDefaultSeed;
  for (int i = 1; i < kMersenneTwisterWords; ++i) mt[i] = 69069U * mt[i - 1];  // mod 2^32
  g.mtIndex = kMersenneTwisterWords;
}

void MersenneTwisterUniform(double& u) {
  MersenneUniformFrom(RandomGeneratorState, u);
}

void MersenneUniformFrom(RandomGeneratorStateRecord& g, double& u) {
  if (g.mtIndex >= kMersenneTwisterWords) {
    if (g.mtIndex == kMersenneTwisterWords + 1) SeedMersenneWords(g, kMersenneDefaultSeed);
    TwistMersenneWords(g);
    g.mtIndex = 0;
  }
  std::uint32_t y = g.mt[g.mtIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= y >> 18;
  u = static_cast<double>(y) * kMtNorm;
}

void DrawRandom(double& x, int kind) {
  x = kind == 1 ? SelectedUniform() : NormalFrom(RandomGeneratorState);
}

double NormalFrom(RandomGeneratorStateRecord& g) {
  if (g.hasCachedNormal == 1 && g.cachedNormalGenerator == g.generator) {
    const double x = g.cachedNormal;
    ClearCachedNormal(g);
    return x;
  }
  double x, v, s;
  do {
    x = 2.0 * UniformFrom(g) - 1.0;
    v = 2.0 * UniformFrom(g) - 1.0;
    s = x * x + v * v;
  } while (s >= 1.0 || s == 0.0);  // s = 0 would give 0/0: draw the pair again
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  g.cachedNormal = v * f;
  g.cachedNormalGenerator = g.generator;
  g.hasCachedNormal = 1;
  return x * f;
}

double DrawUniform() {
  double x;
  DrawRandom(x, 1);
  return x;
}

double DrawStandardNormal() {
  double x;
  DrawRandom(x, 0);
  return x;
}

void DrawRandomVector(double* x, int n, int kind) {
  for (int i = 1; i <= n; ++i) DrawRandom(x[i], kind);
}

void DrawChiSquared(int df, double& x) {
  x = 0.0;
  if (df <= 0) return;
  if (df <= 30) {
    for (int i = 0; i < df; ++i) {
      const double z = DrawStandardNormal();
      x += z * z;
    }
  } else if (df <= 100) {
    const double t = DrawStandardNormal() + std::sqrt(2.0 * df - 1.0);
    x = 0.5 * t * t;
  } else {
    x = df;
  }
}

void DrawPoisson(double m, double& k) {
  k = 0.0;
  if (m <= 0.0) return;
  if (m > 30.0) {
    k = std::max(0.0, std::trunc(m + std::sqrt(m) * DrawStandardNormal()));
    return;
  }
  const double u = DrawUniform();
  double p = std::exp(-m);
  double F = p;
  while (u > F) {
    k += 1.0;
    p = p * m / k;
    F += p;
    if (p <= 0.0 && u > F) break;  // F can no longer reach u (u = 1 from the twister)
  }
}

void DrawPosteriorCoefficients(const double* b, const double* V, int K, double* bstar,
                               const ImputationDrawSettingsRecord& scale) {
  if (K <= 0) return;
  DynamicTable<double> z(static_cast<std::size_t>(K));
  DynamicTable<double> y(static_cast<std::size_t>(K));
  DrawRandomVector(z.base(), K, 0);
  NegatedPackedProduct(K, V, z.base(), y.base());  // y = -V z
  double s = 1.0;
  if (scale.scaleSwitch != 0) {
    double c;
    DrawChiSquared(static_cast<int>(scale.nu), c);
    s = c > 0.0 ? std::sqrt(scale.nu / c) : 1.0;
  }
  CombineMatrices(bstar, 1.0, b, s, y.base(), K, 1);
}

void DrawCategoryFromProbabilities(const double* p, int J, double& y, int& status) {
  status = 1;
  y = 0.0;
  if (J > 50 || J <= 0) return;
  double total = 0.0;
  for (int j = 1; j <= J; ++j) {
    if (!(p[j] > 0.0 && p[j] < 1.0)) return;
    total += p[j];
  }
  if (std::fabs(total - 1.0) > 1e-6) return;
  status = 0;
  const double u = DrawUniform();
  double lower = 0.0;
  for (int j = 1; j <= J; ++j) {
    const double upper = lower + p[j];
    if (lower < u && u <= upper) {
      y = j - 1;
      return;
    }
    lower = upper;
  }
}

void DrawInverseGaussian(double& x, double mu, double lambda) {
  x = InverseGaussianFrom(RandomGeneratorState, mu, lambda);
}

double InverseGaussianFrom(RandomGeneratorStateRecord& g, double mu, double lambda) {
  if (!(mu > 0.0 && lambda > 0.0)) return 0.0;
  const double z = NormalFrom(g);
  const double y = z * z;
  const double my = mu * y;
  const double x1 = mu + (mu / (2.0 * lambda)) * (my - std::sqrt(4.0 * mu * lambda * y + my * my));
  const double x2 = mu * mu / x1;
  const double u = UniformFrom(g);
  return u <= mu / (mu + x1) ? x1 : x2;
}

void DrawNegativeBinomial(int kind, double mean, double c, double shape, double& k, int& errkind) {
  if (!(mean > 0.0 && shape >= 0.0 && shape <= 2.0 && c > 0.0)) {
    errkind = 11;
    return;
  }
  errkind = 0;
  const double P = kind == 3 ? shape : 2.0;
  const double A = std::pow(mean, 2.0 - P) * c;
  const double B = A / (A + mean);
  const double sd = std::sqrt(std::pow(mean, P) / c + mean);
  const double u = DrawUniform();
  double n = 0.0;
  double p = std::pow(B, A);
  double F = p;
  if (p > 0.0) {
    while (F <= u) {
      if ((n - mean) / sd > 6.0) break;
      p = p * (n + A) * (1.0 - B) / (n + 1.0);
      n += 1.0;
      F += p;
    }
  } else {
    // B^A underflows for a large size: the same recursion carried in logarithms, so the
    // probabilities join the sum once they are representable instead of staying 0 (which
    // would return the six-deviation stop for every draw).
    double logp = A * std::log(B);
    const double log1mB = std::log1p(-B);
    while (F <= u) {
      if ((n - mean) / sd > 6.0) break;
      logp += std::log(n + A) + log1mB - std::log(n + 1.0);
      n += 1.0;
      F += std::exp(logp);
    }
  }
  k = n;
}

void DrawBootstrapCounts(BootstrapDrawCountsRecord& drawn, double* w, int n, int flag) {
  if (n <= 0) {
    drawn.n = 0;
    return;
  }
  if (drawn.counts.size() < static_cast<std::size_t>(n))
    drawn.counts.resize(static_cast<std::size_t>(n), 0);
  std::fill_n(drawn.counts.begin(), n, 0);
  drawn.n = n;
  if (flag == 1) FillMatrix(0.0, w, n, 1);
  for (int draw = 0; draw < n; ++draw) {
    // The twister can return exactly 1; that draw belongs to observation n.
    const int j = std::min(static_cast<int>(DrawUniform() * n) + 1, n);
    ++drawn.counts[static_cast<std::size_t>(j)];
    if (flag == 1) w[j] += 1.0;
  }
}

}  // namespace tbk
