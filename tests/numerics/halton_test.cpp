// Halton values against the radical inverse computed in R (tests/oracle/distributions/
// halton.txt), the base table, the index limit, and the three draw-table builders.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/random.h"
#include "tests/numerics/distribution_oracle.h"

namespace tbk {
namespace TBK_TEST_FILE {

TEST(HaltonValue, EqualsTheRadicalInverseOfR) {
  std::ifstream in(testing::OraclePath("halton.txt"));
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::int64_t index;
    fields >> index;
    for (int k = 1; k <= 12; ++k) {
      double expected;
      fields >> expected;
      double h = -1;
      int status = -1;
      HaltonValue(index, HaltonPrimeTable[k], h, status);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(h, expected, 1e-15) << index << " base " << HaltonPrimeTable[k];
    }
    ++rows;
  }
  EXPECT_EQ(rows, 1003);
}

TEST(HaltonValue, KnownValuesAndRejectedArguments) {
  struct Case {
    std::int64_t index;
    int base;
    double h;
  };
  for (const Case& c : {Case{1, 2, 0.5},
                        {6, 2, 0.375},
                        {7, 3, 1.0 / 3 + 2.0 / 9},
                        {5, 7, 5.0 / 7},
                        {93, 93, 1.0 / 93 / 93},
                        {1000000000, 99, -1}}) {
    double h = -1;
    int status = -1;
    HaltonValue(c.index, c.base, h, status);
    EXPECT_EQ(status, 0);
    if (c.h >= 0) {
      EXPECT_NEAR(h, c.h, 1e-15) << c.index;
    }
    EXPECT_GE(h, 0.0);
    EXPECT_LT(h, 1.0);
  }
  // Beyond the limits nothing is computed: status 1 and h as it was.
  for (auto [index, base] : {std::pair<std::int64_t, int>{1000000001, 2},
                             {5, 100},
                             {5, 1},
                             {0, 2},
                             {-3, 2},
                             {5000000000LL, 3}}) {
    double h = 0.25;
    int status = 0;
    HaltonValue(index, base, h, status);
    EXPECT_EQ(status, 1) << index << " " << base;
    EXPECT_EQ(h, 0.25);
  }
}

TEST(HaltonPrimeTable, IsTheTableAsTheEngineUsesIt) {
  EXPECT_EQ(HaltonPrimeTable.size(), 27u);
  EXPECT_EQ(HaltonPrimeTable[1], 2);
  EXPECT_EQ(HaltonPrimeTable[24], 89);
  EXPECT_EQ(HaltonPrimeTable[25], 93);  // not a prime: kept so every dimension keeps its base
  EXPECT_EQ(HaltonPrimeTable[26], 97);
}

class DrawTables : public ::testing::Test {
 protected:
  void Shape(int K, int N) {
    settings_.dimensions = K;
    settings_.individuals = N;
    settings_.builtDraws = -1;
  }
  SimulationDrawSettingsRecord settings_;
};

TEST_F(DrawTables, HaltonTableContinuesEachIndividualsSequence) {
  Shape(3, 2);
  BuildHaltonDraws(3, settings_);
  EXPECT_EQ(settings_.builtDraws, 3);
  for (int n = 1; n <= 2; ++n)
    for (int k = 1; k <= 3; ++k)
      for (int r = 1; r <= 3; ++r) {
        double h;
        int status;
        HaltonValue((n - 1) * 3 + r + 10, HaltonPrimeTable[k], h, status);
        EXPECT_EQ(SimulationDrawTable[((n - 1) * 3 + (k - 1)) * 3 + r], h);
      }
  double h14;
  int status;
  HaltonValue(14, 2, h14, status);
  EXPECT_EQ(SimulationDrawTable[10], h14);  // individual 2, dimension 1, draw 1

  Shape(27, 1);  // more dimensions than bases
  BuildHaltonDraws(3, settings_);
  EXPECT_EQ(settings_.builtDraws, 0);
}

TEST_F(DrawTables, OversizedTablesAreNotBuilt) {
  // 100,000 entries fit; 100,001 do not.
  Shape(1, 1);
  BuildUniformDraws(100000, settings_);
  EXPECT_EQ(settings_.builtDraws, 100000);
  for (auto build : {BuildUniformDraws, BuildHaltonDraws, BuildStratifiedUniformDraws}) {
    Shape(7, 14287);  // 7 * 14287 = 100,009
    settings_.drawType = 3;
    build(1, settings_);
    EXPECT_EQ(settings_.builtDraws, 0);
  }
  EXPECT_EQ(settings_.drawType, 1);  // the stratified builder fell back to Halton
  Shape(1, 100001);
  settings_.drawType = 3;
  BuildStratifiedUniformDraws(1, settings_);
  EXPECT_EQ(settings_.builtDraws, 0);
  EXPECT_EQ(settings_.drawType, 1);
}

TEST_F(DrawTables, StratifiedDrawsHaveOneValuePerStratumAndRepeat) {
  const int R = 50, K = 2, N = 3;
  Shape(K, N);
  SetRandomSeed(2026);
  BuildStratifiedUniformDraws(R, settings_);
  ASSERT_EQ(settings_.builtDraws, R);
  std::vector<double> first(SimulationDrawTable.begin(), SimulationDrawTable.begin() + R * K * N);
  int inOrder = 0;
  for (int block = 0; block < K * N; ++block) {
    std::vector<int> hits(R, 0);
    for (int r = 0; r < R; ++r) {
      const double v = first[block * R + r];
      ASSERT_GE(v, 0.0);
      ASSERT_LT(v, 1.0);
      ++hits[static_cast<int>(v * R)];
      if (r > 0 && v > first[block * R + r - 1]) ++inOrder;
    }
    for (int r = 0; r < R; ++r) EXPECT_EQ(hits[r], 1) << "block " << block << " stratum " << r;
  }
  EXPECT_LT(inOrder, K * N * (R - 1));  // shuffled, not left in stratum order
  SetRandomSeed(2026);
  BuildStratifiedUniformDraws(R, settings_);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), SimulationDrawTable.begin()));
}

TEST_F(DrawTables, UniformDrawsComeFromTheEngineGenerator) {
  Shape(2, 3);
  SetRandomSeed(77);
  BuildUniformDraws(4, settings_);
  EXPECT_EQ(settings_.builtDraws, 4);
  SetRandomSeed(77);
  for (int i = 1; i <= 24; ++i) {
    double u;
    DrawRandom(u, 1);
    EXPECT_EQ(SimulationDrawTable[i], u);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
