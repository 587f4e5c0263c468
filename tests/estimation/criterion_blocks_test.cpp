// The block sums of a criterion: the same bits with any number of lanes, a plain loop's sums
// for a sample of one block, and the error of the first failing block in block order.
#include "fsrc/estimation/optimizer/criterion_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk::testing {
namespace {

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

}  // namespace
}  // namespace tbk::testing
