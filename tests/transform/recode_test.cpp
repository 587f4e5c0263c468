// RECODE: ranges, value lists with their 1e-7 window, the rule for all other values and the
// rules it cuts off, later rules winning, missing values as ordinary values, the three target
// forms (list, namelist, source->destination), and the syntax faults that change nothing.
#include "fsrc/transform/recode_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transform/create_test_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

constexpr double kMv = -999.0;
const std::vector<double> kX = {1, 2, 3, 4, 5, 5.5, 6, 10, 11, kMv, 2.00000005, 2.0000002};

class RecodeTest : public testing::CreateTestBase {
 protected:
  RecodeTest() : CreateTestBase(20) {}
  void SetUp() override {
    CreateTestBase::SetUp();
    Rows(static_cast<int>(kX.size()));
    Variable("X", kX);
  }
  void Recode(const std::string& text) {
    bridge_.Clear();
    CommandBuffer.Assign(text);
    RunRecodeCommand();
  }
  void AddNamelist(const char* name, std::vector<int> members) {
    const int k = ++NamelistTable.count;
    NamelistTable.name[At(k)] = EngineName(name);
    NamelistTable.size[At(k)] = static_cast<int>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
      NamelistTable.member[At(k)][At(static_cast<int>(i) + 1)] = members[i];
  }
};

TEST_F(RecodeTest, RulesInOrder) {
  struct Case {
    std::string rules;
    std::vector<double> expected;  // X afterwards, row by row
  };
  const std::vector<Case> cases = {
      {"1/5=1;6/10=2$", {1, 1, 1, 1, 1, 5.5, 2, 2, 11, kMv, 1, 1}},
      {"1,2,3=0;*=1$", {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
      {"1/5=1;3=9$", {1, 1, 9, 1, 1, 5.5, 6, 10, 11, kMv, 1, 1}},
      {"*=0;1=5$", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"-999=0;11,10=7$", {1, 2, 3, 4, 5, 5.5, 6, 7, 7, 0, 2.00000005, 2.0000002}},
      {"2=20$", {1, 20, 3, 4, 5, 5.5, 6, 10, 11, kMv, 20, 2.0000002}},
      {"-1E3/0=-1;1/1=8$", {8, 2, 3, 4, 5, 5.5, 6, 10, 11, -1, 2.00000005, 2.0000002}},
  };
  for (const Case& c : cases) {
    for (std::size_t r = 0; r < kX.size(); ++r) StoreDataCell(static_cast<int>(r) + 1, 1, kX[r]);
    Recode("X;" + c.rules);
    EXPECT_TRUE(Errors().empty()) << c.rules;
    EXPECT_EQ(Column("X", static_cast<int>(kX.size())), c.expected) << c.rules;
  }
}

TEST_F(RecodeTest, SyntaxFaultsChangeNothing) {
  Variable("AGE", std::vector<double>(kX.size(), 30.0));
  const std::vector<std::string> bad = {
      "X;1/5$",           "X;1/2/3=4$", "X;1=$",       "X;=1$",
      "X;1,2=3;1/5=2/3$", "X;*=1,2$",   "X;1/Q=2$",    "NOPE->Y;1=2$",
      "X->2Y;1=2$",       "ONE;1=2$",   "X;1=2;3=4;$", "ABCDEFGHIJKLMNOPQRSTU;1=2$"};
  for (const std::string& text : bad) {
    Recode(text);
    ASSERT_FALSE(Errors().empty()) << text;
    EXPECT_EQ(Column("X", static_cast<int>(kX.size())), kX) << text;
    EXPECT_EQ(DataAreaShape.VariableCount, 2) << text;
  }
  Recode("X;1/5$");
  EXPECT_EQ(Errors(), std::vector<int>{290});
  Recode("X;1/2/3=4$");
  EXPECT_EQ(Errors(), std::vector<int>{290});
  Recode("X->2Y;1=2$");
  EXPECT_EQ(Errors(), std::vector<int>{488});  // the new name's own report
  // A target list whose ";" lies beyond the 20th character is refused as a whole.
  Recode("X,AGE,X,AGE,X,AGE,AGE;1=2$");
  EXPECT_EQ(Errors(), std::vector<int>{290});
  EXPECT_EQ(Column("X", static_cast<int>(kX.size())), kX);
}

TEST_F(RecodeTest, ArrowFormCreatesTheDestination) {
  Variable("AGE", {12, 29, 30, 45, 99, 100, kMv, 0});
  DataAreaShape.DataRowMark = 9;  // rows 1 to 8 hold data
  Reject(2);
  DataAreaShape.SampleCount = static_cast<int>(kX.size()) - 1;
  Recode("AGE->AGEGRP;0/29=1;30/99=2$");
  EXPECT_TRUE(Errors().empty());
  // Out of the sample (row 2) missing; outside both ranges the value of AGE itself.
  EXPECT_EQ(Column("AGEGRP", 8), (std::vector<double>{1, kMv, 2, 2, 2, 100, kMv, 1}));
  EXPECT_EQ(Column("AGE", 3), (std::vector<double>{12, 29, 30}));
  // An existing destination is overwritten in the sample only.
  Recode("AGE->X;*=0$");
  EXPECT_EQ(Cell("X", 1), 0.0);
  EXPECT_EQ(Cell("X", 2), 2.0);
  // A longer name is the variable of its first 8 characters, not a second one of that name.
  Recode("AGE->LONGNAME;*=4$");
  EXPECT_EQ(DataAreaShape.VariableCount, 4);
  Recode("AGE->LONGNAMEXYZ;*=5$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(DataAreaShape.VariableCount, 4);
  EXPECT_EQ(Cell("LONGNAME", 1), 5.0);
}

TEST_F(RecodeTest, NamelistAndListTargets) {
  Variable("Y", std::vector<double>(kX.size(), 3.0));
  AddNamelist("BOTH", {2, 3});
  Recode("BOTH;3=0$");
  EXPECT_EQ(Cell("X", 3), 0.0);
  EXPECT_EQ(Cell("Y", 5), 0.0);
  Recode("BOTH,X;0=-1$");  // more than the namelist: a list, the namelist expanded
  EXPECT_EQ(Cell("X", 3), -1.0);
  Recode("X,Y;-1=0$");
  Recode("X,Y;0=-1$");
  EXPECT_EQ(Cell("X", 3), -1.0);
  EXPECT_EQ(Cell("Y", 5), -1.0);
  EXPECT_EQ(Cell("X", 1), 1.0);
}

TEST_F(RecodeTest, NoSlotForANewDestinationIs52) {
  DataAreaShape.ColumnsPerRow = DataAreaShape.VariableCount;  // every slot in use
  Recode("X->NEW;1=2$");
  EXPECT_EQ(Errors(), std::vector<int>{52});
  EXPECT_EQ(FindVariable(EngineName("NEW")), 0);
  EXPECT_EQ(Cell("X", 1), 1.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
