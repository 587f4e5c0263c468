// Fisher's exact test: R's fisher.test() p-values and the table probabilities on the tables of
// fisher_tables.csv, the warnings of the screening and of full workspaces, truncated counts,
// and the chi-squared approximation of the hybrid form against the exact value.
#include "fsrc/numerics/fisher_exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/table.h"
#include "tests/numerics/csv_oracle.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// A table of nrow x ncol counts given by columns, in the test's storage of 101 rows.
DynamicTable<double> Table(int nrow, int ncol, const std::vector<double>& by_columns) {
  DynamicTable<double> t(kFisherTableRows * ncol, 0.0);
  for (int j = 1; j <= ncol; ++j)
    for (int i = 1; i <= nrow; ++i)
      t[(j - 1) * kFisherTableRows + i] =
          by_columns[static_cast<std::size_t>((j - 1) * nrow + i - 1)];
  return t;
}

struct Result {
  double prt = 0.0, pre = 0.0;
  int status = -1;
  std::vector<std::string> lines;
};

Result Exact(int nrow, int ncol, const std::vector<double>& cells, double expect = 0.0,
             double percnt = 0.0, double emin = 0.0) {
  testing::RecordingBridge bridge;
  OutputSwitches.InputMode = 1;
  const auto t = Table(nrow, ncol, cells);
  Result r;
  FisherExactTest(nrow, ncol, t.base(), kFisherTableRows, expect, percnt, emin, r.prt, r.pre,
                  r.status);
  r.lines = bridge.OutputTexts();
  return r;
}

TEST(FisherExact, EqualsRFisherTest) {
  const testing::NumericsCsv csv("fisher_tables.csv");
  ASSERT_GE(csv.rows.size(), 8u);
  for (const auto& row : csv.rows) {
    std::vector<double> cells;
    std::stringstream s(row[3]);
    for (std::string f; std::getline(s, f, ';');) cells.push_back(std::stod(f));
    const Result r = Exact(std::stoi(row[1]), std::stoi(row[2]), cells);
    EXPECT_EQ(r.status, 0) << row[0];
    EXPECT_TRUE(r.lines.empty()) << row[0];
    const double prt = std::stod(row[4]), pre = std::stod(row[5]);
    EXPECT_NEAR(r.prt, prt, 1e-10 * prt) << row[0];
    EXPECT_NEAR(r.pre, pre, 1e-10) << row[0];
  }
  // The classical 2 x 2 figures, and the job satisfaction table's 0.7827.
  const Result two = Exact(2, 2, {3, 1, 1, 3});
  EXPECT_NEAR(two.prt, 0.2286, 5e-5);
  EXPECT_NEAR(two.pre, 0.4857, 5e-5);
  const Result job = Exact(4, 4, {1, 2, 1, 0, 3, 3, 6, 1, 10, 10, 14, 9, 6, 7, 12, 11});
  EXPECT_NEAR(job.pre, 0.7827, 5e-5);
}

TEST(FisherExact, TransposedAndTruncatedTablesAgree) {
  const Result wide = Exact(2, 3, {4, 1, 0, 5, 2, 2});
  const Result tall = Exact(3, 2, {4, 0, 2, 1, 5, 2});
  EXPECT_NEAR(wide.pre, tall.pre, 1e-14);
  EXPECT_NEAR(wide.prt, tall.prt, 1e-14);
  // Cells of 2.7 count as 2.
  const Result whole = Exact(2, 2, {2, 1, 1, 3});
  const Result cut = Exact(2, 2, {2.7, 1.2, 1.9, 3.99});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(whole.pre, cut.pre);
  EXPECT_EQ(whole.prt, cut.prt);
  // A single possible table.
  const Result one = Exact(2, 3, {0, 0, 5, 0, 0, 0});
  EXPECT_EQ(one.pre, 1.0);
  EXPECT_EQ(one.prt, 1.0);
}

TEST(FisherExact, ScreeningWarnings) {
  struct Case {
    int nrow, ncol;
    std::vector<double> cells;
    std::string line;
  };
  const Case cases[] = {
      {3, 1, {1, 2, 3}, "Warning 1204: NCOL must be greater than 1.0."},
      {2, 2, {0, 0, 0, 0}, "Warning 1203: All elements of TABLE are zero!"},
      {2, 2, {1, -1, 2, 3}, "Warning 1202: All elements of TABLE must be positive."},
  };
  for (const Case& c : cases) {
    const Result r = Exact(c.nrow, c.ncol, c.cells);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(r.prt, kFisherMissingProbability) << c.line;
    EXPECT_EQ(r.pre, kFisherMissingProbability) << c.line;
  }
  // A table taller than its storage.
  testing::RecordingBridge bridge;
  OutputSwitches.InputMode = 1;
  const auto t = Table(2, 2, {1, 2, 3, 4});
  double prt = 0, pre = 0;
  int status = 0;
  FisherExactTest(2, 2, t.base(), 1, 0, 0, 0, prt, pre, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(
      bridge.OutputTexts(),
      std::vector<std::string>{"Warning 1201: Internal error. Table is larger than work array"});
}

TEST(FisherExact, FullWorkspacesAndOverflowingKeysWarn) {
  // 5 x 6, about 5 in every cell: more past paths than the step table holds.
  const Result big = Exact(5, 6, {5, 4, 6, 3, 5, 7, 4, 6, 5, 5, 3, 4, 6, 5, 4,
                                  7, 5, 3, 5, 4, 6, 5, 4, 5, 3, 6, 5, 4, 2, 8});
  EXPECT_EQ(big.status, 1);
  ASSERT_EQ(big.lines.size(), 1u);
  EXPECT_TRUE(big.lines[0] == "Warning 1206: Table value too large. Internal overflow." ||
              big.lines[0] == "Warning 1207: Step array is full. Internal overflow.")
      << big.lines[0];
  EXPECT_EQ(big.pre, kFisherMissingProbability);
  // Node keys beyond 31 bits: 6 x 6 with totals of 42 (43^6 > 2^31).
  std::vector<double> cells(36, 7.0);
  const Result keys = Exact(6, 6, cells);
  EXPECT_EQ(keys.status, 1);
  EXPECT_EQ(keys.lines,
            std::vector<std::string>{"Warning 1205: Internal error in FExact.Integer overflow"});
}

TEST(FisherExact, HybridApproximationIsCloseToTheExactValue) {
  const std::vector<double> cells = {25, 31, 18, 30, 22, 35, 27, 33, 20};
  const Result exact = Exact(3, 3, cells);
  const Result hybrid = Exact(3, 3, cells, 5.0, 80.0, 1.0);
  ASSERT_EQ(exact.status, 0);
  ASSERT_EQ(hybrid.status, 0);
  EXPECT_NEAR(hybrid.pre, exact.pre, 0.02);
  EXPECT_EQ(hybrid.prt, exact.prt);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
