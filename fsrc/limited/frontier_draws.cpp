// The normal-gamma frontier's prepared uniforms (see frontier_draws.h).
#include "fsrc/limited/frontier_draws.h"

#include <algorithm>
#include <cstdint>

#include "fsrc/core/workspace.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

// Lays the draws out as one block of R consecutive values per observation, each block reproducible
// without the blocks before it.
void PrepareFrontierDraws(SimulatedTermDrawsRecord& d, int N, std::size_t capacity,
                          const RandomGeneratorStateRecord& generator) {
  // At least one replication, which keeps the division below defined.
  const int R = std::max(d.replications, 1);
  // Only whole observations are stored: capacity 1000 with R = 300 gives M = 3. The minimum is
  // taken before narrowing, so the result fits an int.
  const int M = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(N, 0)),
                                                       capacity / static_cast<std::size_t>(R)));
  d.stored_count = M;
  d.uniforms.assign(static_cast<std::size_t>(M) * static_cast<std::size_t>(R), 0.0);
  RandomGeneratorStateRecord g = generator;
  const double missing = GetMissingValueCode();
  for (int i = 1; i <= M; ++i) {
    // With base 5, observations 1 and 2 get seeds 128 and 250.
    if (d.draw_type == 0) SeedRandomState(g, 123.0 * i + d.seed_base - (i % 2 == 0 ? 1.0 : 0.0));
    for (int r = 1; r <= R; ++r) {
      double u = missing;
      if (d.draw_type == 0) {
        u = UniformFrom(g);
      } else if (d.draw_type > 0) {
        int status = 0;
        // With R = 100, observation 1 ends at index 110 and observation 2 starts at 111; the
        // 64-bit product avoids int overflow.
        HaltonValue(static_cast<std::int64_t>(i - 1) * R + 10 + r, 2, u, status);
      }
      d.uniforms[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(R) +
                 static_cast<std::size_t>(r - 1)] = u;
    }
  }
}

}  // namespace tbk
