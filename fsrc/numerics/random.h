// Random numbers: the engine's two generators, L'Ecuyer's MRG32k3a (generator 1, the
// default) and the 1998 Mersenne Twister MT19937 (generator 2), their seeding and warm-up,
// standard normals by Marsaglia's polar method, and the derived draws used by simulation
// estimators, bootstrap, imputation and the CREATE random functions. Every draw of the
// engine comes through `DrawRandom`, so a command stream run from a fresh start (or after
// the same seed) reproduces its draws. Arrays are base pointers (p[1] first).
#pragma once

#include <cstdint>

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kMersenneTwisterWords = 624;
inline constexpr int kBootstrapCounterSlots = 10000;

// The generator switch and both generators' states. Lasting, engine-wide.
struct RandomGeneratorStateRecord {
  int generator = 1;  // 1 MRG32k3a, 2 Mersenne Twister
  // MRG32k3a: (s10, s11, s12) and (s20, s21, s22), oldest first, held as doubles.
  double s10 = 0.0;
  double s11 = 4231773.0;
  double s12 = 1975.0;
  double s20 = 137228743.0;
  double s21 = 98426597.0;
  double s22 = 142859843.0;
  // MT19937: the 624 words (0-based, as published) and the index; 625 means never seeded.
  std::uint32_t mt[kMersenneTwisterWords] = {};
  int mtIndex = kMersenneTwisterWords + 1;
  // The last value given to SetRandomSeed (0 after a reset): the engine's seed word.
  double seed = 0.0;
  // The second normal of the last polar pair, waiting to be returned by the next normal
  // draw of the same generator. Reseeding and selecting a generator clear it.
  int hasCachedNormal = 0;
  int cachedNormalGenerator = 0;
  double cachedNormal = 0.0;
};
extern RandomGeneratorStateRecord RandomGeneratorState;

// The counts of a bootstrap draw: counts[j] for j = 1..n is how often observation j was
// drawn. Sized to at least 10,000 observations, larger when a draw needs it.
struct BootstrapDrawCountsRecord {
  int n = 0;
  DynamicTable<int> counts = DynamicTable<int>(kBootstrapCounterSlots, 0);
};

// How a coefficient draw is scaled: the residual degrees of freedom nu and the switch that
// asks for the chi-squared scale (off: the draw is not scaled).
struct ImputationDrawSettingsRecord {
  double nu = 0.0;
  int scaleSwitch = 0;
};

// Back to the start-up state: MRG32k3a selected, the initial states, the twister unseeded,
// no cached normal. (The workspace reset then calls SetRandomSeed(0).)
void ResetRandomGenerators();

// Selects generator 1 (MRG32k3a) or 2 (Mersenne Twister); other values change nothing.
void SelectRandomGenerator(int generator);

// Seeds MRG32k3a from seed (and the twister from the previous MRG seed word), resets the
// other MRG words and warms up with 100 uniform draws of the selected generator.
void SetRandomSeed(double seed);

// kind 1: x := one uniform of the selected generator; any other kind: one standard normal.
void DrawRandom(double& x, int kind);
double DrawUniform();
double DrawStandardNormal();
// x(1..n) := n calls of DrawRandom(x(i), kind), in order.
void DrawRandomVector(double* x, int n, int kind);

// The next MRG32k3a uniform, whatever the switch (the second entry serves the maximum score
// estimator, which always draws from MRG32k3a).
void Mrg32k3aUniform(double& u);
void Mrg32k3aUniformEntry(double& u);
// The next MT19937 uniform y/(2^32 - 1), in [0, 1]; seeding as published in 1998 (seed 0,
// which would leave every word 0, seeds with the default 4357).
void MersenneTwisterUniform(double& u);
void SeedMersenneTwister(std::uint32_t seed);

// Derived draws.
void DrawChiSquared(int df, double& x);
void DrawPoisson(double m, double& k);
// bstar := b - s * (V z), z K standard normals, V packed symmetric K x K; s = 1, or with the
// scale switch on s = sqrt(nu / c) for c a chi-squared draw with nu degrees of freedom (1 when
// c is 0).
void DrawPosteriorCoefficients(const double* b, const double* V, int K, double* bstar,
                               const ImputationDrawSettingsRecord& scale = {});
// A category 0..J-1 from probabilities p(1..J); status 1 (y = 0) for bad probabilities.
void DrawCategoryFromProbabilities(const double* p, int J, double& y, int& status);
void DrawInverseGaussian(double& x, double mu, double lambda);
// errkind := 11 (k untouched) for bad parameters, else 0.
void DrawNegativeBinomial(int kind, double mean, double c, double shape, double& k, int& errkind);
// n draws of an observation 1..n with replacement into the caller's drawn, and into w(1..n)
// (zeroed first) when flag = 1.
void DrawBootstrapCounts(BootstrapDrawCountsRecord& drawn, double* w, int n, int flag);

}  // namespace tbk
