// The uniforms of the normal-gamma frontier's simulated term, prepared once per command: R
// draws for each observation of the estimating sample, pseudo-random with the generator
// reseeded for observation i with 123 i + base (less 1 for even i), or Halton in base 2 with
// draw r of observation i at index (i - 1) R + 10 + r. They live in the command's own buffer;
// observations beyond its capacity regenerate theirs on demand with the same seeds and indices
// (ComputeSimulatedLogLikelihoodTerm), so the buffer's size never changes a result.
#pragma once

#include <cstddef>

#include "fsrc/numerics/random.h"
#include "fsrc/numerics/simulated_gamma_term.h"

namespace tbk {

// The buffer's default capacity in draws.
inline constexpr std::size_t kFrontierDrawCapacity = 20'000'000;

// Fills d.uniforms for observations 1..M, M = min(N, capacity / R), and d.stored_count = M,
// from d's draw type, R and seed base, with a copy of the generator (its selection; the
// engine's own generator is not advanced). A negative draw type stores the missing-value code.
void PrepareFrontierDraws(SimulatedTermDrawsRecord& d, int N, std::size_t capacity,
                          const RandomGeneratorStateRecord& generator);

}  // namespace tbk
