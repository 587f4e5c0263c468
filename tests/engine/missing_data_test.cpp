// Missing values in model data: SKIP's listwise deletion counts the rows it drops, also when
// SKIP was given before the data were read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace {

using testing::RegressHarness;

// y = 1 + 2x + small noise over rows 1..n, x missing in row 3.
std::string WriteRows(int n) {
  const std::string path = ::testing::TempDir() + "tbk_missing_" + std::to_string(n) + ".csv";
  std::ofstream out(path);
  out << "y,x\n";
  for (int i = 1; i <= n; ++i) {
    const double x = (i % 17) * 0.5;
    out << 1.0 + 2.0 * x + ((i % 3) - 1) * 0.1 << ',' << (i == 3 ? -999.0 : x) << '\n';
  }
  return path;
}

// SKIP before any data: the read is that of an empty data set (the sample is the rows read,
// and a file longer than the area's rows still fits), and the model drops the one row with a
// missing value. The area holds 1,000 rows.
TEST(MissingData, SkipBeforeReadDeletesOnlyTheMissingRows) {
  struct Case {
    int rows;
    const char* deleted;
  };
  const Case cases[] = {
      {204, "Deleted      1 observations with missing data. N is now    203"},
      {1500, "Deleted      1 observations with missing data. N is now   1499"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    RegressHarness h;
    h.Run("SKIP$\nREAD;FILE=" + WriteRows(c.rows) + "$\n");
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(DataAreaShape.SampleCount, c.rows);
    EXPECT_GT(FindVariable(EngineName("sample")), 1);
    h.bridge_.Clear();
    h.Run("REGRESS;Lhs=y;Rhs=one,x$\n");
    EXPECT_TRUE(h.Has(c.deleted)) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("NREG"), c.rows - 1);
  }
  // A read that stores nothing gives SKIP its indicator back.
  RegressHarness h;
  h.Run("SKIP$\nREAD;FILE=" + ::testing::TempDir() + "tbk_no_such_file.csv$\n");
  EXPECT_FALSE(h.Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 1);
  EXPECT_EQ(FindVariable(EngineName("sample")), 2);
}

}  // namespace
}  // namespace tbk
