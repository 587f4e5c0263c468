// Heapsort variants: the companion follows the keys, small counts do nothing, sorted,
// reversed and tied inputs, the count-first integer entry and whole 80-character labels.
#include "fsrc/numerics/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(HeapSort, CompanionFollowsKeys) {
  double keys[4] = {0, 3, 1, 2};
  int comp[4] = {0, 1, 2, 3};
  HeapSortDoublesWithIntegers(keys, comp, 3);
  EXPECT_EQ(std::vector<double>(keys + 1, keys + 4), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(comp + 1, comp + 4), (std::vector<int>{2, 3, 1}));
  float fkeys[4] = {0, 3, 1, 2};
  int fcomp[4] = {0, 1, 2, 3};
  HeapSortWithIntegers(fkeys, fcomp, 3);
  EXPECT_EQ(std::vector<int>(fcomp + 1, fcomp + 4), (std::vector<int>{2, 3, 1}));
  double dcomp[4] = {0, 10, 20, 30};
  double dkeys[4] = {0, 3, 1, 2};
  HeapSortWithCompanion(dkeys, dcomp, 3);
  EXPECT_EQ(std::vector<double>(dcomp + 1, dcomp + 4), (std::vector<double>{20, 30, 10}));
}

TEST(HeapSort, CountsBelowTwoChangeNothing) {
  double keys[3] = {-1, 5, 4};
  HeapSortDoubles(keys, 0);
  HeapSortDoubles(keys, 1);
  EXPECT_EQ(keys[1], 5);
  EXPECT_EQ(keys[2], 4);
  int ikeys[3] = {-1, 5, 4};
  HeapSortIntegers(1, ikeys);
  EXPECT_EQ(ikeys[1], 5);
  HeapSortIntegers(2, ikeys);  // the count first in this variant
  EXPECT_EQ(ikeys[1], 4);
  EXPECT_EQ(ikeys[2], 5);
}

// Sorted, reversed, all-equal and random inputs of several lengths: keys end ascending and
// the (key, companion) pairs are the same multiset as before.
TEST(HeapSort, AscendingAndPairsKeptForEveryShape) {
  std::mt19937 rng(7);
  for (int n : {2, 3, 7, 64, 1001}) {
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<int> keys(n + 1), comp(n + 1);
      for (int i = 1; i <= n; ++i) {
        keys[i] = shape == 0   ? i
                  : shape == 1 ? n - i
                  : shape == 2 ? 5
                               : static_cast<int>(rng() % 10);
        comp[i] = i;
      }
      std::vector<std::pair<int, int>> before;
      for (int i = 1; i <= n; ++i) before.emplace_back(keys[i], comp[i]);
      HeapSortIntegersWithIntegers(keys.data(), comp.data(), n);
      std::vector<std::pair<int, int>> after;
      for (int i = 1; i <= n; ++i) after.emplace_back(keys[i], comp[i]);
      EXPECT_TRUE(std::is_sorted(keys.begin() + 1, keys.end())) << n << " " << shape;
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(before, after) << n << " " << shape;
    }
  }
  float reals[6] = {0, 2.5f, -1.0f, 2.5f, 0.0f, -7.0f};
  HeapSortReals(reals, 5);
  EXPECT_TRUE(std::is_sorted(reals + 1, reals + 6));
  float rk[4] = {0, 9, 8, 7};
  int rc[4] = {0, 1, 2, 3};
  HeapSortWithIntegers(rk, rc, 3);
  EXPECT_EQ(std::vector<int>(rc + 1, rc + 4), (std::vector<int>{3, 2, 1}));
}

TEST(HeapSort, LabelsMoveWhole) {
  std::string labels(3 * kSortLabelLength, ' ');
  const char* names[] = {"third label", "first label", "second label"};
  for (int k = 0; k < 3; ++k) {
    labels.replace(k * kSortLabelLength, std::string(names[k]).size(), names[k]);
    labels[k * kSortLabelLength + kSortLabelLength - 1] = static_cast<char>('a' + k);  // last char
  }
  double keys[4] = {0, 3, 1, 2};
  HeapSortWithLabels(keys, labels.data(), 3);
  EXPECT_EQ(labels.substr(0, 11), "first label");
  EXPECT_EQ(labels[kSortLabelLength - 1], 'b');
  EXPECT_EQ(labels.substr(kSortLabelLength, 12), "second label");
  EXPECT_EQ(labels[2 * kSortLabelLength - 1], 'c');
  EXPECT_EQ(labels.substr(2 * kSortLabelLength, 11), "third label");
  EXPECT_EQ(labels[3 * kSortLabelLength - 1], 'a');
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
