// Sums over rows held in memory, formed in fixed blocks on the worker pool.
//
// Rows 0 .. count-1 are cut into blocks of block_rows rows (the last one shorter); each block's
// sums start from zero and are formed over its rows in order, on whichever lane takes it, and
// the blocks' sums are added in block order on the calling thread. The order of additions
// depends on the block size alone, so the result is the same bit for bit on any number of
// lanes; a count of one block is summed as a single loop over its rows.
//
//   SumRowsInFixedBlocks<Sums>(count, block_rows, [&] { return Sums(...); },
//       [&](long long first, long long last, Sums& s) { ... },   // any lane: writes s only
//       [&](const Sums& s) { ... });                             // calling thread, block order
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "fsrc/core/worker_pool.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"

namespace tbk {

template <typename Sums, typename Make, typename Term, typename Add>
void SumRowsInFixedBlocks(long long count, int block_rows, const Make& make, const Term& term,
                          const Add& add) {
  if (count <= 0) return;
  const long long blocks = (count + block_rows - 1) / block_rows;
  if (blocks == 1) {
    Sums s = make();
    term(0LL, count, s);
    add(s);
    return;
  }
  // The blocks of a wave are held until they are added, so memory stays bounded.
  constexpr int kBlocksPerWave = 64;
  const int lanes = static_cast<int>(std::min<long long>(CriterionLaneCount(), blocks));
  const int wave = std::max(kBlocksPerWave, lanes);
  std::vector<Sums> sums;
  sums.reserve(static_cast<std::size_t>(std::min<long long>(wave, blocks)));
  for (long long j = 0; j < std::min<long long>(wave, blocks); ++j) sums.push_back(make());
  const Sums zero = make();
  for (long long first_block = 0; first_block < blocks; first_block += wave) {
    const int in_wave = static_cast<int>(std::min<long long>(wave, blocks - first_block));
    std::atomic<int> next{0};
    auto run = [&](int) {
      for (int j = next.fetch_add(1); j < in_wave; j = next.fetch_add(1)) {
        Sums& s = sums[static_cast<std::size_t>(j)];
        s = zero;
        const long long first = (first_block + j) * static_cast<long long>(block_rows);
        term(first, std::min(count, first + block_rows), s);
      }
    };
    if (lanes <= 1)
      run(0);
    else
      CriterionWorkerPool(lanes).Run(run);
    for (int j = 0; j < in_wave; ++j) add(sums[static_cast<std::size_t>(j)]);
  }
}

}  // namespace tbk
