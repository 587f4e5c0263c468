// RENAME and STRING: pairs renamed in order (x=y;y=z renames x to z), the errors that stop
// the command with the earlier pairs kept, and the STRING texts with their ";" and their
// 1000-character limit.
#include "fsrc/transform/rename_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/string_table.h"
#include "fsrc/core/verb_tables.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Runs RENAME and STRING commands through their shared entry point and checks the names, texts and
// error codes they leave. Command puts the verb number and the text into global records, which
// RunRenameOrStringCommand reads since it takes no arguments, and clears the recorded output first
// so that Errors() covers the last command only. SetUp provides the variables X and W and empties
// the string texts.
class RenameStringTest : public testing::CreateTestBase {
 protected:
  void SetUp() override {
    CreateTestBase::SetUp();
    for (std::string& t : StringTable.text) t.clear();
    Rows(3);
    Variable("X", {1, 2, 3});
    Variable("W", {4, 5, 6});
  }
  void TearDown() override {
    CurrentCommandNumber = 0;
    CreateTestBase::TearDown();
  }
  void Command(int verb, const std::string& text) {
    bridge_.Clear();
    CurrentCommandNumber = verb;
    CommandBuffer.Assign(text);
    RunRenameOrStringCommand();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> n;
    // Variables occupy name slots 2 to VariableCount + 1, so the two of this fixture are read from
    // slots 2 and 3.
    for (int v = 2; v <= DataAreaShape.VariableCount + 1; ++v)
      n.push_back(VariableNameTable[At(v)].str());
    return n;
  }
};

TEST_F(RenameStringTest, RenamesPairsInOrder) {
  // The second pair finds the Y that the first has just made, so X ends as Z. Its data stay with
  // it: row 2 still holds 2.
  Command(kVerbRename, "X=Y;Y=Z$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Z", "W"}));
  EXPECT_EQ(Cell("Z", 2), 2.0);
  Command(kVerbRename, "Z=LONGNAMEXYZ$");  // the first 8 characters count
  EXPECT_EQ(Names(), (std::vector<std::string>{"LONGNAME", "W"}));
}

TEST_F(RenameStringTest, ErrorsStopTheCommandAndKeepEarlierPairs) {
  struct Case {
    std::string text;
    int code;
    std::vector<std::string> names;  // after the command
  };
  // Code 288 is for a new name already in use, even by the variable itself; the other faults give
  // 291. An 11-character name is cut to 8 above, but one of 18 is refused. In X=B;W$ the first
  // pair stays done.
  const std::vector<Case> cases = {
      {"X=X$", 288, {"X", "W"}},     {"X=W$", 288, {"X", "W"}},
      {"X=A;W=A$", 288, {"A", "W"}}, {"ONE=C$", 291, {"X", "W"}},
      {"Q=C$", 291, {"X", "W"}},     {"X$", 291, {"X", "W"}},
      {"X=2C$", 291, {"X", "W"}},    {"X=A+B$", 291, {"X", "W"}},
      {"X=ONE$", 291, {"X", "W"}},   {"X=ABCDEFGHIJKLMNOPQR$", 291, {"X", "W"}},
      {"X=B;W$", 291, {"B", "W"}},   {"X=" + std::string(48, 'A') + "$", 291, {"X", "W"}},
  };
  for (const Case& c : cases) {
    // A case may have renamed a variable before it failed, so both names are put back for the next
    // one.
    SetVariableName(2, EngineName("X"));
    SetVariableName(3, EngineName("W"));
    Command(kVerbRename, c.text);
    EXPECT_EQ(Errors(), std::vector<int>{c.code}) << c.text;
    EXPECT_EQ(Names(), c.names) << c.text;
  }
}

TEST_F(RenameStringTest, StringsKeepTheirTextUpTo1000Characters) {
  Command(kVerbString, "ST2=a;b$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(StringTable.text[2], "a;b");
  Command(kVerbString, "ST0=x = y$");
  EXPECT_EQ(StringTable.text[0], "x = y");
  // Text beyond 1000 characters is dropped, not wrapped into another string: 1500 characters leave
  // the first 1000.
  Command(kVerbString, "ST1=" + std::string(1500, 'q') + "$");
  EXPECT_EQ(StringTable.text[1], std::string(1000, 'q'));
  for (const std::string bad : {"ST3=abc$", "SX1=abc$", "ST10=abc$", "ST1abc$"}) {
    Command(kVerbString, bad);
    EXPECT_EQ(Errors(), std::vector<int>{292}) << bad;
  }
  EXPECT_EQ(StringTable.text[2], "a;b");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
