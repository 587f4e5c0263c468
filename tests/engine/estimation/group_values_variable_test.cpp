// Per-group values kept as a data variable: the rows each group's value reaches, the matrix of
// the same name removed first, a second call overwriting the column, and error 52 when no
// variable slot is free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/group_values_variable.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The fixture read as the user would (READ takes the quoted CSV header).
void Load(RegressHarness& h, const std::string& fixture) {
  h.Run("READ;FILE=" + RegressHarness::Fixture(fixture) + "$");
  h.bridge_.Clear();
}

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

TEST(GroupValuesVariable, EachGroupFillsItsRows) {
  RegressHarness h;
  Load(h, "duration/epil.csv");  // subject, period, ...: 59 groups of 4
  h.Run("MATRIX;GRPMEANS=[1,2/3,4]$\nSAMPLE;1-12$");
  ASSERT_GT(FindMatrix(EngineName("GRPMEANS")), 0);
  const int before = DataAreaShape.VariableCount;
  const std::vector<double> three{1.0, 2.0, 3.0};
  // A fixed group size of 4 and three groups.
  ASSERT_TRUE(StoreGroupValuesAsVariable(three, EngineName("GRPMEANS"), 4));
  EXPECT_EQ(FindMatrix(EngineName("GRPMEANS")), 0);
  EXPECT_EQ(DataAreaShape.VariableCount, before + 1);
  std::vector<double> want{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  std::vector<double> got = Column("GRPMEANS", 12);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(IsMissingValue(FetchDataCell(13, FindVariable(EngineName("GRPMEANS")) - 1)));

  // Again with the same name: the column is overwritten, no variable added. Group sizes from
  // a variable (the period column holds 1, 2, 3, 4: the first row's 1 makes one-row groups);
  // one value per observation.
  const std::vector<double> per_row{5, 6, 7};
  ASSERT_TRUE(StoreGroupValuesAsVariable(per_row, EngineName("GRPMEANS"), 1));
  EXPECT_EQ(DataAreaShape.VariableCount, before + 1);
  want = {5, 6, 7, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  EXPECT_EQ(Column("GRPMEANS", 12), want);
  const int period = FindVariable(EngineName("PERIOD"));
  ASSERT_GT(period, 1);
  const std::vector<double> sized{8, 9, 10, 11, 12, 13};
  ASSERT_TRUE(StoreGroupValuesAsVariable(sized, EngineName("GRPMEANS"), -period));
  // Rows 1..4 hold periods 1..4: groups of 1 (row 1), 2 (rows 2-3, period 2) and 4 (rows 4-7,
  // period 4); row 8 (period 4) starts a group of 4 again.
  want = {8, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12};
  EXPECT_EQ(Column("GRPMEANS", 12), want);
}

TEST(GroupValuesVariable, NoFreeSlotGivesError52AndWritesNothing) {
  RegressHarness h;
  Load(h, "duration/epil.csv");
  h.Run("MATRIX;GRPMEANS=[1,2]$\nSAMPLE;1-8$");
  const int count = DataAreaShape.VariableCount;
  const int slots = DataAreaShape.ColumnsPerRow;
  DataAreaShape.ColumnsPerRow = count;  // every slot in use
  const std::vector<double> two{1.0, 2.0};
  EXPECT_FALSE(StoreGroupValuesAsVariable(two, EngineName("GRPMEANS"), 4));
  DataAreaShape.ColumnsPerRow = slots;
  EXPECT_TRUE(h.HasError(52, "No room for a new variable")) << h.Dump();
  EXPECT_EQ(DataAreaShape.VariableCount, count);
  EXPECT_GT(FindMatrix(EngineName("GRPMEANS")), 0);  // the matrix is kept
  EXPECT_LE(FindVariable(EngineName("GRPMEANS")), 1);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
