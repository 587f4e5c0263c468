// Random numbers: MRG32k3a against R's "L'Ecuyer-CMRG" stream, the Mersenne Twister against
// std::mt19937 loaded with the same words, the seeding rules, the cached second normal, a
// Kolmogorov-Smirnov test of the normals, and the derived draws' parameter rules.
#include "fsrc/numerics/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/table.h"
#include "tests/support/reference_text.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReferenceText;

constexpr double kMtNorm = 2.3283064370807974e-10;

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRandomGenerators(); }
  void TearDown() override { ResetRandomGenerators(); }
};

std::vector<double> ReadNumbers(const std::string& name) {
  std::istringstream in(
      ReferenceText(std::string(TBK_SOURCE_DIR) + "/tests/oracle/numerics/" + name));
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

TEST_F(RandomTest, Mrg32k3aEqualsRStreamFromTheSameState) {
  const std::vector<double> ref = ReadNumbers("mrg32k3a_stream.txt");
  ASSERT_EQ(ref.size(), 6u + 1100u);
  RandomGeneratorStateRecord& g = RandomGeneratorState;
  g.s10 = ref[0];
  g.s11 = ref[1];
  g.s12 = ref[2];
  g.s20 = ref[3];
  g.s21 = ref[4];
  g.s22 = ref[5];
  for (int k = 0; k < 1100; ++k) {
    double u;
    Mrg32k3aUniform(u);
    ASSERT_NEAR(u, ref[6 + k], 1e-9) << "draw " << k + 1;
  }
}

// SetRandomSeed(12345) loads the state the R script starts from, then draws 100 to warm up:
// the engine's next 1,000 uniforms are R's draws 101 to 1,100.
TEST_F(RandomTest, SeededStreamEqualsRAfterWarmUp) {
  const std::vector<double> ref = ReadNumbers("mrg32k3a_stream.txt");
  ASSERT_EQ(ref.size(), 6u + 1100u);
  SetRandomSeed(12345);
  for (int k = 100; k < 1100; ++k) ASSERT_NEAR(DrawUniform(), ref[6 + k], 1e-9) << k + 1;
}

TEST_F(RandomTest, MersenneTwisterEqualsStdMt19937WithTheSameWords) {
  for (std::uint32_t seed : {1u, 4357u, 207482415u, 0xFFFFFFFFu}) {
    SeedMersenneTwister(seed);
    std::stringstream words;
    for (int i = 0; i < kMersenneTwisterWords; ++i) words << RandomGeneratorState.mt[i] << ' ';
    std::mt19937 reference;
    words >> reference;
    for (int k = 0; k < 2000; ++k) {
      double u;
      MersenneTwisterUniform(u);
      ASSERT_EQ(u, static_cast<double>(reference()) * kMtNorm) << "seed " << seed << " " << k;
    }
  }
}

TEST_F(RandomTest, UnseededTwisterSeedsWith4357) {
  double u;
  MersenneTwisterUniform(u);
  ResetRandomGenerators();
  SeedMersenneTwister(4357);
  double v;
  MersenneTwisterUniform(v);
  EXPECT_EQ(u, v);
}

// A first seeding under the twister hands it the MRG seed word 0; an all-zero twister
// state would give zeros for ever (and hang the polar method), so 0 seeds as 4357.
TEST_F(RandomTest, TwisterSeedZeroIsNotDegenerate) {
  SelectRandomGenerator(2);
  SetRandomSeed(99);
  double lo = 1, hi = 0;
  for (int k = 0; k < 100; ++k) {
    const double u = DrawUniform();
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_LT(lo, 0.2);
  EXPECT_GT(hi, 0.8);
  EXPECT_TRUE(std::isfinite(DrawStandardNormal()));
}

TEST_F(RandomTest, SmallSeedsGiveOneStream) {
  SetRandomSeed(0);
  std::vector<double> a(50), b(50), c(50);
  for (double& x : a) x = DrawUniform();
  SetRandomSeed(0.5);
  for (double& x : b) x = DrawUniform();
  EXPECT_EQ(a, b);
  SetRandomSeed(std::nan(""));  // not a number: treated as a small seed, never NaN draws
  for (double& x : c) x = DrawUniform();
  EXPECT_EQ(a, c);
}

TEST_F(RandomTest, TwisterIsReseededFromThePreviousSeedWord) {
  SelectRandomGenerator(2);
  SetRandomSeed(12345);
  SetRandomSeed(12345);  // seeds the twister with int((12345*16807) mod 2147483647)
  const double engine = DrawUniform();
  ResetRandomGenerators();
  SeedMersenneTwister(207482415u);
  double u = 0;
  for (int k = 0; k < 101; ++k) MersenneTwisterUniform(u);
  EXPECT_EQ(engine, u);
}

// The polar method keeps its second deviate for the next normal draw; reseeding forgets it,
// so a seed reproduces the same normals whatever was drawn before.
TEST_F(RandomTest, CachedNormalIsResetByReseeding) {
  SetRandomSeed(777);
  const double first = DrawStandardNormal();
  const double second = DrawStandardNormal();  // the cached partner of the first
  const double u = DrawUniform();
  SetRandomSeed(777);
  EXPECT_EQ(DrawStandardNormal(), first);  // not the leftover from before the reseed
  EXPECT_EQ(DrawStandardNormal(), second);
  EXPECT_EQ(DrawUniform(), u);
  // A pair costs two uniforms: after one normal pair the uniform stream has moved by two.
  SetRandomSeed(777);
  double u1 = DrawUniform(), u2 = DrawUniform();
  const double x = 2 * u1 - 1, v = 2 * u2 - 1, s = x * x + v * v;
  if (s < 1 && s > 0) {
    EXPECT_NEAR(first, x * std::sqrt(-2 * std::log(s) / s), 1e-15);
  }
  // Switching generators drops the cached deviate.
  SetRandomSeed(5);
  DrawStandardNormal();
  SelectRandomGenerator(2);
  EXPECT_EQ(RandomGeneratorState.hasCachedNormal, 0);
}

double KolmogorovSmirnovNormal(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double F = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
    d = std::max({d, F - i / n, (i + 1) / n - F});
  }
  return d;
}

TEST_F(RandomTest, NormalsPassKolmogorovSmirnovAtOnePercent) {
  const int n = 100000;
  const double critical = 1.628 / std::sqrt(static_cast<double>(n));  // 1% level
  for (int generator : {1, 2}) {
    ResetRandomGenerators();
    SelectRandomGenerator(generator);
    SetRandomSeed(20261212);
    DynamicTable<double> z(n);
    DrawRandomVector(z.base(), n, 0);
    std::vector<double> v(z.begin(), z.end());
    EXPECT_LT(KolmogorovSmirnovNormal(v), critical) << "generator " << generator;
  }
}

TEST_F(RandomTest, ChiSquaredAndPoissonRules) {
  SetRandomSeed(3);
  double x;
  DrawChiSquared(150, x);
  EXPECT_EQ(x, 150);
  DrawChiSquared(0, x);
  EXPECT_EQ(x, 0);
  double k;
  DrawPoisson(0, k);
  EXPECT_EQ(k, 0);
  // m > 30: one normal deviate, truncated.
  const RandomGeneratorStateRecord saved = RandomGeneratorState;
  const double z = DrawStandardNormal();
  RandomGeneratorState = saved;
  DrawPoisson(50, k);
  EXPECT_EQ(k, std::trunc(50 + std::sqrt(50.0) * z));
  // Inversion for small means: the sample mean is near m.
  double sum = 0;
  for (int i = 0; i < 20000; ++i) {
    DrawPoisson(3.5, k);
    sum += k;
  }
  EXPECT_NEAR(sum / 20000, 3.5, 0.05);
}

TEST_F(RandomTest, CategoryDrawChecksItsProbabilities) {
  SetRandomSeed(11);
  double y;
  int status;
  const double bad[4] = {0, 0.5, 0.3, 0.199};
  DrawCategoryFromProbabilities(bad, 3, y, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(y, 0);
  DynamicTable<double> many(51, 1.0 / 51);
  DrawCategoryFromProbabilities(many.base(), 51, y, status);
  EXPECT_EQ(status, 1);
  const double p[4] = {0, 0.2, 0.5, 0.3};
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < 30000; ++i) {
    DrawCategoryFromProbabilities(p, 3, y, status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(y >= 0 && y <= 2);
    ++counts[static_cast<int>(y)];
  }
  EXPECT_NEAR(counts[0] / 30000.0, 0.2, 0.015);
  EXPECT_NEAR(counts[1] / 30000.0, 0.5, 0.015);
}

TEST_F(RandomTest, NegativeBinomialAndInverseGaussian) {
  SetRandomSeed(19);
  double k = -5;
  int errkind = 0;
  DrawNegativeBinomial(2, 3.0, 1.0, 2.5, k, errkind);
  EXPECT_EQ(errkind, 11);
  EXPECT_EQ(k, -5);
  DrawNegativeBinomial(2, 0.0, 1.0, 1.0, k, errkind);
  EXPECT_EQ(errkind, 11);
  // kind 3, shape 1: size mean*c; the draws' mean is the mean.
  double sum = 0;
  for (int i = 0; i < 20000; ++i) {
    DrawNegativeBinomial(3, 4.0, 2.0, 1.0, k, errkind);
    ASSERT_EQ(errkind, 0);
    sum += k;
  }
  EXPECT_NEAR(sum / 20000, 4.0, 0.08);
  // A size so large that B^A underflows (kind 3, shape 0: size mean^2 c): still centred on
  // the mean, not at the six-deviation stop.
  sum = 0;
  for (int i = 0; i < 2000; ++i) {
    DrawNegativeBinomial(3, 1000.0, 2.0, 0.0, k, errkind);
    sum += k;
  }
  EXPECT_NEAR(sum / 2000, 1000.0, 3.0);
  double x;
  DrawInverseGaussian(x, -1, 2);
  EXPECT_EQ(x, 0);
  sum = 0;
  for (int i = 0; i < 20000; ++i) {
    DrawInverseGaussian(x, 2.0, 3.0);
    ASSERT_GT(x, 0);
    sum += x;
  }
  EXPECT_NEAR(sum / 20000, 2.0, 0.05);
}

TEST_F(RandomTest, BootstrapCountsStayWithinTheSample) {
  SetRandomSeed(23);
  BootstrapDrawCountsRecord drawn;
  double w1[2] = {0, 9};
  DrawBootstrapCounts(drawn, w1, 1, 1);
  EXPECT_EQ(w1[1], 1);
  EXPECT_EQ(drawn.counts[1], 1);
  const int n = 12000;  // beyond the 10,000 counters of old
  DynamicTable<double> w(n, 5.0);
  DrawBootstrapCounts(drawn, w.base(), n, 1);
  EXPECT_EQ(drawn.n, n);
  double total = 0;
  long long counted = 0;
  for (int j = 1; j <= n; ++j) {
    total += w[j];
    counted += drawn.counts[j];
    ASSERT_EQ(w[j], drawn.counts[j]);
  }
  EXPECT_EQ(total, n);
  EXPECT_EQ(counted, n);
}

TEST_F(RandomTest, PosteriorCoefficientDraw) {
  SetRandomSeed(29);
  const double b[3] = {0, 1.5, -2.0};
  const double zero[4] = {0, 0, 0, 0};
  double out[3];
  DrawPosteriorCoefficients(b, zero, 2, out);
  EXPECT_EQ(out[1], 1.5);
  EXPECT_EQ(out[2], -2.0);
  // V = diag(4, 9) with the scale switch on and nu below 1: finite draws, no 0/0.
  const double V[4] = {0, 4, 0, 9};
  DrawPosteriorCoefficients(b, V, 2, out, {.nu = 0.5, .scaleSwitch = 1});
  EXPECT_TRUE(std::isfinite(out[1]) && std::isfinite(out[2]));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
