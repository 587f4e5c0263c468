// The block sums of a criterion: the same bits with any number of lanes, a plain loop's sums
// for a sample of one block, the error of the first failing block in block order, and the
// blocks of a size the criterion gives; the blocks of whole groups of a panel: balanced by
// rows, enough for every lane however few the groups, and the same bits with any number of
// lanes.
#include "fsrc/estimation/optimizer/criterion_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// A logit-like sum over rows of 3 regressors whose terms are not exact in binary, so that any
// change in the order of additions shows in the last bits.
struct Sample {
  explicit Sample(int rows)
      : x(static_cast<std::size_t>(rows) * 3), y(static_cast<std::size_t>(rows)) {
    for (int i = 0; i < rows; ++i) {
      for (int k = 0; k < 3; ++k)
        x[static_cast<std::size_t>(i * 3 + k)] = std::sin(0.37 * i + 1.1 * k) * (k + 1) / 3.0;
      y[static_cast<std::size_t>(i)] = (i * 7919) % 3 == 0 ? 1.0 : 0.0;
    }
  }
  std::vector<double> x, y;
  int rows() const { return static_cast<int>(y.size()); }
};

int AddRows(const Sample& s, int first, int last, CriterionBlockSums& sums, int fail_row = -1) {
  const double b[4] = {0.0, 0.3, -0.7, 0.2};
  for (int i = first; i < last; ++i) {
    if (i == fail_row) return 137;
    const double* xi = &s.x[static_cast<std::size_t>(i * 3)] - 1;  // xi[1..3]
    double xb = 0.0;
    for (int k = 1; k <= 3; ++k) xb += xi[k] * b[k];
    const double p = 1.0 / (1.0 + std::exp(-xb));
    const double yi = s.y[static_cast<std::size_t>(i)];
    sums.F -= yi * std::log(p) + (1.0 - yi) * std::log(1.0 - p);
    for (int k = 1; k <= 3; ++k) sums.g[static_cast<std::size_t>(k)] += (p - yi) * xi[k];
    if (sums.curvature)
      for (int j = 1; j <= 3; ++j)
        for (int k = 1; k <= j; ++k)
          sums.H[static_cast<std::size_t>(PackedIndex(j, k))] += p * (1.0 - p) * xi[j] * xi[k];
  }
  return 0;
}

bool SameBits(const CriterionBlockSums& a, const CriterionBlockSums& b) {
  return std::memcmp(&a.F, &b.F, sizeof(double)) == 0 && a.g == b.g && a.H == b.H;
}

CriterionBlockSums Sum(const Sample& s, int lanes, int& err, int fail_row = -1) {
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  CriterionBlockSums total(3, true);
  err = SumCriterionOverBlocks(s.rows(), total, [&](int first, int last, CriterionBlockSums& t) {
    return AddRows(s, first, last, t, fail_row);
  });
  return total;
}

TEST(CriterionBlocks, SameBitsWithAnyNumberOfLanes) {
  // Many blocks and more than one wave, with a short last block.
  const RestoreOnExit size(CriterionBlockSettings.block_rows, 100);
  const Sample s(100 * 70 + 37);
  int err = -1;
  const CriterionBlockSums one = Sum(s, 1, err);
  ASSERT_EQ(err, 0);
  for (int lanes : {2, 3, 8, 16}) {
    const CriterionBlockSums many = Sum(s, lanes, err);
    ASSERT_EQ(err, 0);
    EXPECT_TRUE(SameBits(one, many)) << lanes << " lanes";
  }
  // The blocks' sums are the sums of the whole sample (up to the order of additions).
  CriterionBlockSums plain(3, true);
  AddRows(s, 0, s.rows(), plain);
  EXPECT_NEAR(one.F, plain.F, 1e-9 * std::fabs(plain.F));
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(one.g[k], plain.g[k], 1e-9 * s.rows());
}

TEST(CriterionBlocks, OneBlockSumsAsAPlainLoop) {
  const Sample s(CriterionBlockSettings.block_rows);
  CriterionBlockSums plain(3, true);
  AddRows(s, 0, s.rows(), plain);
  int err = -1;
  EXPECT_TRUE(SameBits(Sum(s, 8, err), plain));
  EXPECT_EQ(err, 0);
  CriterionBlockSums none(3, false);
  EXPECT_EQ(SumCriterionOverBlocks(0, none, [](int, int, CriterionBlockSums&) { return 1; }), 0);
  EXPECT_EQ(none.F, 0.0);
}

TEST(CriterionBlocks, FirstFailingBlockInBlockOrderIsReportedAndTheSumsCleared) {
  const RestoreOnExit size(CriterionBlockSettings.block_rows, 50);
  const Sample s(50 * 40);
  for (int lanes : {1, 4}) {
    const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
    CriterionBlockSums total(3, false);
    // Rows 120 (block 2) and 1500 (block 30) fail with different codes.
    const int err =
        SumCriterionOverBlocks(s.rows(), total, [&](int first, int last, CriterionBlockSums& t) {
          const int e = AddRows(s, first, last, t, first <= 120 && 120 < last ? 120 : -1);
          if (e != 0) return 141;
          return first <= 1500 && 1500 < last ? 137 : 0;
        });
    EXPECT_EQ(err, 141) << lanes;
    EXPECT_EQ(total.F, 0.0);
    EXPECT_EQ(total.g[1], 0.0);
  }
}

TEST(CriterionBlocks, AGivenBlockSizeCutsTheRowsWhateverTheSettings) {
  // A criterion with blocks of its own sums as the settings would with that block size.
  const Sample s(7 * 5 + 3);
  const RestoreOnExit size(CriterionBlockSettings.block_rows, 7);
  int err = -1;
  const CriterionBlockSums seven = Sum(s, 1, err);
  ASSERT_EQ(err, 0);
  CriterionBlockSettings.block_rows = 1000;
  const RestoreOnExit threads(CriterionBlockSettings.threads, 1);
  std::vector<std::pair<int, int>> blocks;
  CriterionBlockSums total(3, true);
  err = SumCriterionOverBlocks(s.rows(), 7, total, [&](int first, int last, CriterionBlockSums& t) {
    blocks.emplace_back(first, last);
    return AddRows(s, first, last, t);
  });
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(SameBits(seven, total));
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks.front(), std::make_pair(0, 7));
  EXPECT_EQ(blocks.back(), std::make_pair(35, 38));
}

// Offsets of groups of the given sizes.
std::vector<int> GroupOffsets(const std::vector<int>& sizes) {
  std::vector<int> first{0};
  for (int n : sizes) first.push_back(first.back() + n);
  return first;
}

TEST(GroupBlocks, WholeGroupsBalancedByRowsWhateverTheGroupCount) {
  struct Case {
    const char* what;
    std::vector<int> sizes;
    int fewest_blocks, most_blocks;
  };
  std::vector<int> many_small(10000, 5), few_large(40, 2000), mixed;
  for (int g = 0; g < 3000; ++g) mixed.push_back(g % 7 == 0 ? 60 : (g % 3 == 0 ? 0 : 2));
  const Case cases[] = {
      // 10,000 groups of 5 rows: blocks of rows, not of 4,096 groups (which made 3).
      {"10,000 groups of 5", many_small, 60, 70},
      // Fewer groups than a block of rows, each large: one group a block at the most.
      {"40 groups of 2,000", few_large, 40, 40},
      {"mixed sizes with empty groups", mixed, 20, 70},
      // A small panel stays one block, summed on the calling thread as a plain loop.
      {"100 groups of 4", std::vector<int>(100, 4), 1, 1},
      {"one group", std::vector<int>{7}, 1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<int> first = GroupOffsets(c.sizes);
    const std::vector<int> starts = GroupBlockStarts(first);
    const int blocks = static_cast<int>(starts.size()) - 1;
    EXPECT_GE(blocks, c.fewest_blocks) << c.what;
    EXPECT_LE(blocks, c.most_blocks) << c.what;
    ASSERT_EQ(starts.front(), 0) << c.what;
    ASSERT_EQ(starts.back(), static_cast<int>(c.sizes.size())) << c.what;
    // A block closes at the group that brings it to the target of rows: the rows over 64
    // blocks, within [512, the block size].
    const int rows = first.back();
    const int target = std::clamp((rows + 63) / 64, 512, CriterionBlockSettings.block_rows);
    for (int k = 0; k < blocks; ++k) {
      ASSERT_LT(starts[k], starts[k + 1]) << c.what << " block " << k;
      const int in_block = first[starts[k + 1]] - first[starts[k]];
      const int last_group = first[starts[k + 1]] - first[starts[k + 1] - 1];
      if (k + 1 < blocks) EXPECT_GE(in_block, target) << c.what << " block " << k;
      EXPECT_LT(in_block - last_group, target) << c.what << " block " << k;
    }
  }
  EXPECT_EQ(GroupBlockStarts(std::vector<int>{0}), std::vector<int>{0});
}

TEST(GroupBlocks, PanelSumsAreTheSameBitsWithAnyNumberOfLanes) {
  // 2,500 groups of 1 to 6 rows over the logit-like rows: the sums of each group added in
  // group order within a block, the blocks in block order.
  std::vector<int> sizes;
  for (int g = 0; g < 2500; ++g) sizes.push_back(1 + (g * 37) % 6);
  const std::vector<int> first = GroupOffsets(sizes);
  const Sample s(first.back());
  auto sum = [&](int lanes) {
    const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
    CriterionBlockSums total(3, true);
    EXPECT_EQ(SumGroupsOverBlocks(first, total,
                                  [&](int g0, int g1, CriterionBlockSums& t) {
                                    return AddRows(s, first[g0], first[g1], t);
                                  }),
              0);
    return total;
  };
  const CriterionBlockSums one = sum(1);
  for (int lanes : {2, 8, 16}) EXPECT_TRUE(SameBits(one, sum(lanes))) << lanes << " lanes";
  CriterionBlockSums plain(3, true);
  AddRows(s, 0, s.rows(), plain);
  EXPECT_NEAR(one.F, plain.F, 1e-9 * std::fabs(plain.F));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
