// Private streams of the engine's random generators, for draws made on the worker pool: a
// copy of RandomGeneratorStateRecord is seeded as SetRandomSeed seeds the engine's state
// (warm-up included), and UniformFrom gives the next uniform of its selected generator, so
// that a lane draws what the engine's generator would have drawn after the same seeding.
// Nothing here touches RandomGeneratorState.
#pragma once

#include <cstdint>

#include "fsrc/numerics/random.h"

namespace tbk {

void SeedRandomState(RandomGeneratorStateRecord& g, double seed);
double UniformFrom(RandomGeneratorStateRecord& g);
// The next standard normal of g by the polar method, its pair's second value kept in g (what
// DrawRandom with kind 2 gives on the engine's state).
double NormalFrom(RandomGeneratorStateRecord& g);
// One inverse Gaussian deviate of g with mean mu and shape lambda (DrawInverseGaussian on g).
double InverseGaussianFrom(RandomGeneratorStateRecord& g, double mu, double lambda);
// The two generators' next uniforms and the twister's seeding, on g.
void MrgUniformFrom(RandomGeneratorStateRecord& g, double& u);
void MersenneUniformFrom(RandomGeneratorStateRecord& g, double& u);
void SeedMersenneWords(RandomGeneratorStateRecord& g, std::uint32_t seed);

}  // namespace tbk
