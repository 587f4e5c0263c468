// Block sums of a criterion on the worker pool (see criterion_blocks.h). The blocks are formed
// in waves, so that the memory held for block sums stays bounded however many rows there are;
// within a wave the lanes take blocks as they come free, and the wave's blocks are then added in
// block order.
#include "fsrc/estimation/optimizer/criterion_blocks.h"

#include <algorithm>
#include <atomic>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

CriterionBlockSettingsRecord CriterionBlockSettings;

namespace {

constexpr int kMaxLanes = 16;
// Blocks per lane in one wave at the least, and the memory the block sums of a wave may hold:
// a wave takes as many blocks as that allows, so that the lanes wait for one another once
// per evaluation on samples of a few million rows, and the memory stays bounded on larger
// ones. The order of additions, block by block, does not depend on the wave.
constexpr int kBlocksPerLane = 4;
constexpr std::size_t kWaveBytes = std::size_t{16} << 20;
// Blocks of whole groups: the number of blocks a panel is cut into when its rows allow, and
// the fewest rows a block holds.
constexpr long long kGroupBlocksWanted = 64;
constexpr long long kGroupBlockFloorRows = 512;

int LaneCount() {
  const int asked = CriterionBlockSettings.threads;
  return std::clamp(asked > 0 ? asked : HardwareThreadCount(kMaxLanes), 1, kMaxLanes);
}

}  // namespace

int CriterionLaneCount() {
  return LaneCount();
}

WorkerPool& CriterionWorkerPool(int lanes) {
  // Kept between evaluations: an optimiser evaluates its criterion many times.
  return SharedWorkerPool(lanes);
}

CriterionBlockSums::CriterionBlockSums(int n_, bool curvature_, int extra_size)
    : n(n_),
      curvature(curvature_),
      g(static_cast<std::size_t>(n_) + 1, 0.0),
      H(curvature_ ? static_cast<std::size_t>(n_) * (n_ + 1) / 2 + 1 : 1, 0.0),
      extra(static_cast<std::size_t>(std::max(extra_size, 0)) + 1, 0.0) {}

void CriterionBlockSums::Clear() {
  F = 0.0;
  std::fill(g.begin(), g.end(), 0.0);
  std::fill(H.begin(), H.end(), 0.0);
  std::fill(extra.begin(), extra.end(), 0.0);
}

void CriterionBlockSums::Add(const CriterionBlockSums& other) {
  F += other.F;
  for (std::size_t k = 1; k < g.size(); ++k) g[k] += other.g[k];
  for (std::size_t k = 1; k < H.size(); ++k) H[k] += other.H[k];
  for (std::size_t k = 1; k < extra.size(); ++k) extra[k] += other.extra[k];
}

void CriterionBlockSums::CopyTo(double& F_out, double* g_out, double* H_out) const {
  F_out = F;
  for (int k = 1; k <= n; ++k) g_out[k] = g[static_cast<std::size_t>(k)];
  if (curvature && H_out != nullptr)
    for (std::size_t p = 1; p < H.size(); ++p) H_out[p] = H[p];
}

void AddWeightedOuterProduct(double* packed, int n, double w, const double* G) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) packed[PackedIndex(i, j)] += w * G[i] * G[j];
}

namespace {

// The sums over blocks 0..blocks-1, block b covering units first_of(b) .. first_of(b + 1) - 1.
template <typename FirstOf>
int SumOverBlocks(int blocks, const FirstOf& first_of, CriterionBlockSums& total,
                  const CriterionBlockTerms& terms) {
  total.Clear();
  if (blocks <= 0) return 0;
  if (blocks == 1) {
    // One block: its sums are the total, formed on this thread.
    const int err = terms(first_of(0), first_of(1), total);
    if (err != 0) total.Clear();
    return err;
  }
  const int lanes = std::min(LaneCount(), blocks);
  const std::size_t sum_bytes =
      sizeof(double) * (total.g.size() + total.H.size() + total.extra.size()) +
      sizeof(CriterionBlockSums);
  const int wave = static_cast<int>(
      std::min(std::max(kWaveBytes / sum_bytes, static_cast<std::size_t>(lanes) * kBlocksPerLane),
               static_cast<std::size_t>(blocks)));
  std::vector<CriterionBlockSums> sums(
      static_cast<std::size_t>(std::min(wave, blocks)),
      CriterionBlockSums(total.n, total.curvature, static_cast<int>(total.extra.size()) - 1));
  std::vector<int> errors(sums.size(), 0);
  for (int first_block = 0; first_block < blocks; first_block += wave) {
    const int count = std::min(wave, blocks - first_block);
    std::atomic<int> next{0};
    auto run = [&](int) {
      // Each lane sums into sums of its own, made on its own thread, and copies them to the
      // block's slot when done: the slots of neighbouring blocks share cache lines, and lanes
      // adding into them row by row would keep taking those lines from one another.
      CriterionBlockSums local(total.n, total.curvature, static_cast<int>(total.extra.size()) - 1);
      for (int j = next.fetch_add(1); j < count; j = next.fetch_add(1)) {
        const int block = first_block + j;
        local.Clear();
        errors[static_cast<std::size_t>(j)] = terms(first_of(block), first_of(block + 1), local);
        sums[static_cast<std::size_t>(j)] = local;
      }
    };
    if (lanes == 1)
      run(0);
    else
      SharedWorkerPool(lanes).Run(run);
    for (int j = 0; j < count; ++j) {
      const int err = errors[static_cast<std::size_t>(j)];
      if (err != 0) {
        total.Clear();
        return err;
      }
      total.Add(sums[static_cast<std::size_t>(j)]);
    }
  }
  return 0;
}

}  // namespace

int SumCriterionOverBlocks(int rows, CriterionBlockSums& total, const CriterionBlockTerms& terms) {
  return SumCriterionOverBlocks(rows, CriterionBlockSettings.block_rows, total, terms);
}

int SumCriterionOverBlocks(int rows, int block_rows, CriterionBlockSums& total,
                           const CriterionBlockTerms& terms) {
  const int size = std::max(block_rows, 1);
  const int blocks = rows > 0 ? (rows - 1) / size + 1 : 0;
  return SumOverBlocks(
      blocks, [&](int block) { return std::min(block * size, rows); }, total, terms);
}

std::vector<int> GroupBlockStarts(const std::vector<int>& first) {
  std::vector<int> starts{0};
  const int groups = static_cast<int>(first.size()) - 1;
  if (groups <= 0) return starts;
  const long long rows = static_cast<long long>(first.back()) - first.front();
  const long long limit = std::max(CriterionBlockSettings.block_rows, 1);
  // Rows per block: enough blocks for every lane of a large machine, none smaller than a
  // floor that keeps the pool's start-up small beside a block's work, none above the rows
  // blocks of plain observations hold. The split depends on the groups' sizes alone.
  const long long floor = std::min(limit, kGroupBlockFloorRows);
  const long long target =
      std::clamp((rows + kGroupBlocksWanted - 1) / kGroupBlocksWanted, floor, limit);
  long long in_block = 0;
  for (int g = 0; g < groups; ++g) {
    in_block += first[static_cast<std::size_t>(g) + 1] - first[static_cast<std::size_t>(g)];
    if (in_block >= target && g + 1 < groups) {
      starts.push_back(g + 1);
      in_block = 0;
    }
  }
  starts.push_back(groups);
  return starts;
}

int SumGroupsOverBlocks(const std::vector<int>& first, CriterionBlockSums& total,
                        const CriterionBlockTerms& terms) {
  const std::vector<int> starts = GroupBlockStarts(first);
  return SumOverBlocks(
      static_cast<int>(starts.size()) - 1,
      [&](int block) { return starts[static_cast<std::size_t>(block)]; }, total, terms);
}

std::vector<int> SampleRows(int count) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
  WalkSampleRows(count, [&](int, int row) { rows.push_back(row); });
  return rows;
}

void FillFromRowsInBlocks(const std::vector<int>& rows, const std::vector<int>& list,
                          const std::function<void(int i, const double* X)>& fill) {
  const RowColumns columns(list.data(), static_cast<int>(list.size()));
  CriterionBlockSums unused(0, false);
  SumCriterionOverBlocks(static_cast<int>(rows.size()), unused,
                         [&](int first, int last, CriterionBlockSums&) {
                           std::vector<double> X(list.size() + 1, 0.0);
                           for (int i = first; i < last; ++i) {
                             columns.Copy(rows[static_cast<std::size_t>(i)], X.data());
                             fill(i, X.data());
                           }
                           return 0;
                         });
}

int SumWeightedLogLikelihood(int N, const std::vector<double>& w, std::vector<double>& logl,
                             std::vector<double>* score, CriterionBlockSums& total,
                             const WeightedObservationTerm& term) {
  const int n = total.n;
  const auto un = static_cast<std::size_t>(n);
  logl.assign(static_cast<std::size_t>(N), 0.0);
  if (score != nullptr) score->assign(static_cast<std::size_t>(N) * un, 0.0);
  return SumCriterionOverBlocks(N, total, [&](int first, int last, CriterionBlockSums& t) {
    std::vector<double> G(un + 1, 0.0);
    for (int i = first; i < last; ++i) {
      const auto u = static_cast<std::size_t>(i);
      double ell = 0.0;
      if (const int e = term(i, ell, G.data()); e != 0) return e;
      const double wi = w[u];
      logl[u] = wi * ell;
      if (score != nullptr)
        for (std::size_t j = 1; j <= un; ++j) (*score)[u * un + j - 1] = wi * G[j];
      t.F -= wi * ell;
      for (std::size_t j = 1; j <= un; ++j) t.g[j] -= wi * G[j];
      if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, wi, G.data());
    }
    return 0;
  });
}

}  // namespace tbk
