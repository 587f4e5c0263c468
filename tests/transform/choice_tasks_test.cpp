// SETCHOICE's walk over the groups: the refusals that leave every variable as it was.
#include <gtest/gtest.h>

#include "fsrc/core/records/panel_setup.h"
#include "fsrc/transform/panel_commands.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

class ChoiceTasksTest : public CreateTestBase {
 protected:
  // Two groups of three rows: tasks 1, 1, 2 and 1, 2, 2, count cs, tasks variable nt (the
  // group sizes), index ix.
  void Data(const std::vector<double>& cs, const std::vector<double>& nt) {
    Rows(6);
    Variable("ID", {1, 1, 1, 2, 2, 2});
    Variable("TASK", {1, 1, 2, 1, 2, 2});
    Variable("CS", cs);
    Variable("NT", nt);
    Variable("IX", {0, 0, 0, 0, 0, 0});
    PanelSetup.group_count = 2;
    for (int i = 1; i <= 4; ++i)
      slot_[i] =
          FindVariable(EngineName(std::vector<const char*>{"ID", "TASK", "CS", "NT"}[i - 1]));
  }
  Table<int, kChoiceVariableCount> slot_{};
};

TEST_F(ChoiceTasksTest, CountsTasksWithinGroups) {
  Data({2, 2, 1, 1, 2, 2}, {3, 3, 3, 3, 3, 3});
  double tasks = 0;
  ASSERT_TRUE(CountChoiceTasks(slot_, FindVariable(EngineName("IX")), tasks));
  EXPECT_DOUBLE_EQ(tasks, 4.0);
  EXPECT_EQ(Column("NT", 6), (std::vector<double>{2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(Column("IX", 6), (std::vector<double>{1, 1, 1, 2, 2, 2}));
}

TEST_F(ChoiceTasksTest, ZeroOrMissingCountAndHugeGroupsAreRefused) {
  struct Case {
    std::vector<double> cs, nt;
    const char* text;
  };
  const Case cases[] = {
      {{2, 2, 1, 1, 0, 2}, {3, 3, 3, 3, 3, 3}, "Choice set count is 0 or missing in row       5"},
      {{2, 2, 1, 1, -999, 2},
       {3, 3, 3, 3, 3, 3},
       "Choice set count is 0 or missing in row       5"},
      {{2, 2, 1, 1, 2, 2},
       {10001, 3, 3, 3, 3, 3},
       "A group has more than 10,000 rows: too large for SETCHOICE"},
  };
  for (const Case& c : cases) {
    Data(c.cs, c.nt);
    double tasks = 0;
    EXPECT_FALSE(CountChoiceTasks(slot_, FindVariable(EngineName("IX")), tasks));
    ASSERT_EQ(Errors(), std::vector<int>{1103});
    EXPECT_EQ(bridge_.OutputTexts().back(), std::string("Error   1103: ") + c.text);
    EXPECT_EQ(Column("NT", 6), c.nt) << "nothing stored";
    EXPECT_EQ(Column("IX", 6), (std::vector<double>(6, 0.0)));
    bridge_.Clear();
    DataAreaShape.VariableCount = 0;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
