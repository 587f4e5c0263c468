// The variable-list parser: each form of item against a small table of variables, the
// constructed terms and their labels, namelists, and the failures with their reports.
#include "fsrc/core/variable_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/constructed_names.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// ONE, then the data variables below (variable number = position + 2).
const std::vector<std::string> kNames = {"X1", "X2", "X3",  "Y",   "INCOME",
                                         "Z",  "XA", "B_1", "C_1", "sample"};

class VariableListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetVariableListRecords();
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    for (std::size_t i = 0; i < kNames.size(); ++i)
      SetVariableName(static_cast<int>(i) + 2, EngineName(kNames[i]));
    DataAreaShape.VariableCount = static_cast<int>(kNames.size());
  }

  // Parses text (the list followed by "$") against the variable table.
  std::vector<int> Parse(const std::string& text, int mode = 0) {
    CommandBuffer.Assign(text + "$");
    DynamicTable<int> list;
    int count = 0;
    err_ = mode;
    ParseVariableList(1, static_cast<int>(text.size()), VariableNameTable.base(),
                      DataAreaShape.VariableCount + 1, count, list, err_);
    std::vector<int> entries;
    for (int i = 1; i <= count; ++i) entries.push_back(list[static_cast<std::size_t>(i)]);
    return entries;
  }

  void DefineNamelist(const std::string& name, const std::vector<int>& members) {
    const int k = ++NamelistTable.count;
    NamelistTable.name[k] = EngineName(name);
    NamelistTable.size[k] = static_cast<int>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) NamelistTable.member[k][i + 1] = members[i];
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> lines;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) {
        std::string text = l.text.substr(0, 73);
        text.erase(text.find_last_not_of(' ') + 1);
        lines.push_back(text);
      }
    return lines;
  }

  testing::RecordingBridge bridge_;
  int err_ = 0;
};

TEST_F(VariableListTest, PlainNamesWildcardsAndNamelists) {
  DefineNamelist("L", {2, 3, 4});
  struct Case {
    std::string text;
    std::vector<int> entries;
  };
  const Case cases[] = {
      {"ONE,X1,X2", {1, 2, 3}},
      {",,X1", {2}},
      {"X*", {2, 3, 4, 8}},  // X1, X2, X3, XA in table order
      {"*_1", {9, 10}},      // B_1, C_1
      {"L", {2, 3, 4}},
      {"L.", {2, 3}},
      {"L~X2", {2, 4}},
      {"L~:1", {3, 4}},
      {"ONE,L,Y", {1, 2, 3, 4, 5}},
      {"X1,sample,Y", {2, 5}},  // the sample indicator is dropped
      {"sample", {11}},         // ... unless it is the whole list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text), c.entries) << c.text;
    EXPECT_EQ(err_, 0) << c.text;
  }
}

TEST_F(VariableListTest, NameRangesOnlyInLongLists) {
  EXPECT_EQ(Parse("X:1-3", kListModeLong), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Parse("X:2-9", kListModeLong), (std::vector<int>{3, 4}));  // absent names skipped
  Parse("X:3-1", kListModeLong);
  EXPECT_EQ(err_, 1);
  Parse("X:1-3");
  EXPECT_EQ(err_, 1);  // not a range in a model list
}

// Each term is labelled by its variable and shift, the name cut to keep the label in 8.
TEST_F(VariableListTest, LagsAndLeadsBecomeLagTerms) {
  const int v = DataAreaShape.VariableCount;
  EXPECT_EQ(Parse("Y[-1],Y[+2],X1[3],INCOME[-12]"), (std::vector<int>{v + 6, v + 7, v + 8, v + 9}));
  ASSERT_EQ(LagTermCodes.count, 4);
  EXPECT_EQ(LagTermCodes.code[1], -(5 * 100 + 1));
  EXPECT_EQ(LagTermCodes.code[2], 5 * 100 + 2);
  EXPECT_EQ(LagTermCodes.code[3], 2 * 100 + 3);
  EXPECT_EQ(LagTermCodes.code[4], -(6 * 100 + 12));
  EXPECT_EQ(VariableNameTable[v + 6].str(), "Y[-1]");
  EXPECT_EQ(VariableNameTable[v + 7].str(), "Y[+2]");
  EXPECT_EQ(VariableNameTable[v + 8].str(), "X1[+3]");
  EXPECT_EQ(VariableNameTable[v + 9].str(), "INC[-12]");
}

TEST_F(VariableListTest, ProductsPowersAndLogs) {
  VariableListSwitches.TermTableSwitch = 1;
  EXPECT_EQ(Parse("X1*Z,X1^.5,LOG(INCOME),X1*Z,X2/Z^2,X1^0.5,X1^12,X1^1.5"),
            (std::vector<int>{921, 922, 923, 921, 924, 922, 925, 926}));
  EXPECT_EQ(err_, 0);
  struct Term {
    int base, operand, code;
  };
  const Term expected[] = {{2, 7, 0}, {2, 1, 5}, {6, 1, 0}, {3, 7, 120}, {2, 1, 10}, {2, 1, 15}};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(CommandTermTable.base[i], expected[i - 1].base) << i;
    EXPECT_EQ(CommandTermTable.operand[i], expected[i - 1].operand) << i;
    EXPECT_EQ(CommandTermTable.code[i], expected[i - 1].code) << i;
  }
  EXPECT_EQ(VariableNameTable[923].str(), "logINCOM");
  EXPECT_EQ(VariableNameTable[921].str(), "Intrct01");
  EXPECT_EQ(VariableNameTable[922].str(), "Intrct02");
}

TEST_F(VariableListTest, ANamelistBaseMakesOneTermPerMember) {
  VariableListSwitches.TermTableSwitch = 1;
  DefineNamelist("L", {2, 3});
  EXPECT_EQ(Parse("L*Z"), (std::vector<int>{921, 922}));
  EXPECT_EQ(CommandTermTable.base[1], 2);
  EXPECT_EQ(CommandTermTable.base[2], 3);
  EXPECT_EQ(CommandTermTable.operand[2], 7);
}

TEST_F(VariableListTest, RepeatedLogLabelsAreMadeUnique) {
  VariableListSwitches.TermTableSwitch = 1;
  SetVariableName(3, EngineName("INCOMEB"));  // X2 renamed: both logs label as logINCOM
  Parse("LOG(INCOME),LOG(INCOMEB)");
  EXPECT_EQ(VariableNameTable[921].str(), "logINCOM");
  EXPECT_EQ(VariableNameTable[922].str(), "logINCO1");
  const auto lines = bridge_.OutputTexts();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Constructed name logINCOM was not unique. Changed to logINCO1");
}

TEST_F(VariableListTest, FailuresReportTheirErrors) {
  VariableListSwitches.TermTableSwitch = 1;
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"X1,NOPE",
       {"Error     71: Variable list contains a name not in the expected table.",
        "Error    539: Variable list: The unidentifiable string is NOPE"}},
      {"X1*0.5",
       {"Error     71: Variable list contains a name not in the expected table.",
        "Error    539: Variable list: The unidentifiable string is X1*0.5"}},
      {"X1^0", {"Error    539: Variable list: The unidentifiable string is X1^0"}},
      {"LOG(X1)^2", {"Error    539: Variable list: The unidentifiable string is LOG(X1)^2"}},
      {"GMN(X1)", {"Error    539: Found GMN(variable). You must SETPANEL first to use this."}},
      {"EXPAND(X1)", {"Error    540: EXPAND(name) is not a valid form in this context."}},
      // Empty items between ";" are refused without reading outside the item.
      {";;;;X1",
       {"Error     71: Variable list contains a name not in the expected table.",
        "Error    539: Variable list: The unidentifiable string is"}},
  };
  for (const Case& c : cases) {
    bridge_.Clear();
    Parse(c.text);
    EXPECT_EQ(err_, 1) << c.text;
    EXPECT_EQ(Errors(), c.errors) << c.text;
  }
  bridge_.Clear();
  Parse("X1,Y", kListModeQuiet);
  EXPECT_EQ(err_, 0);
  Parse("NOPE", kListModeQuiet);
  EXPECT_EQ(err_, 1);
  EXPECT_TRUE(Errors().empty());
}

// L~:k drops member k of namelist L. A position that names no member, however it is written
// (a digit string too long for any number, a scalar holding a huge value or no number at all),
// is refused with the list's error; bytes above 127 in a lag or range are no digits.
TEST_F(VariableListTest, DropPositionsOutsideTheListAreRefused) {
  DefineNamelist("L", {2, 3, 4});
  int err = 0;
  SetScalarByName(EngineName("K"), 2.4, err);
  SetScalarByName(EngineName("HUGE"), 1e300, err);
  SetScalarByName(EngineName("NAN"), std::nan(""), err);
  EXPECT_EQ(Parse("L~:K"), (std::vector<int>{2, 4}));  // 2.4 rounds to position 2
  EXPECT_EQ(err_, 0);
  for (const std::string& text :
       {std::string("L~:4"), std::string("L~:0"), "L~:" + std::string(400, '9'),
        std::string("L~:99999999999"), std::string("L~:HUGE"), std::string("L~:NAN")}) {
    bridge_.Clear();
    Parse(text);
    EXPECT_EQ(err_, 1) << text;
    ASSERT_FALSE(Errors().empty()) << text;
    EXPECT_EQ(Errors().back().substr(0, 17), "Error    539: L~:") << Errors().back();
  }
  for (const std::string& text : {std::string("Y[\xB2]"), std::string("Y[-\xB9]")}) {
    Parse(text);
    EXPECT_EQ(err_, 1) << text;
  }
  Parse("X:\xB1-3", kListModeLong);
  EXPECT_EQ(err_, 1);
}

TEST_F(VariableListTest, ProductsRefusedWhereNoTermTableIsAllowed) {
  VariableListSwitches.TermTableSwitch = 0;
  Parse("X1*Z");
  EXPECT_EQ(err_, 1);
  EXPECT_EQ(CommandTermTable.base[1], 1);
}

TEST_F(VariableListTest, TheTwentyFirstProductTermOverflows) {
  VariableListSwitches.TermTableSwitch = 1;
  std::string text;
  for (int d = 1; d <= 9; ++d) text += "X1^" + std::to_string(d) + ",X2^" + std::to_string(d) + ",";
  text += "X3^1,X3^2,X3^3";
  Parse(text);
  EXPECT_EQ(err_, 1);
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().front(),
            "Error    539: > 20 interactions in command - too complex. Table overflow.");
}

TEST_F(VariableListTest, AModelListStopsAtOneHundredFiftyEntries) {
  DefineNamelist("L", {2, 3, 4, 5, 6, 7, 8, 9, 10, 2});
  std::string text = "L";
  for (int i = 1; i < 15; ++i) text += ",L";
  text += ",Y";  // the 151st entry
  Parse(text);
  EXPECT_EQ(err_, 1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Error    540: Var list in command is > 150. Too large for models.",
                          "Error    541: Only DSTAT and WRITE;list... may exceed 150 vars."}));
  bridge_.Clear();
  EXPECT_EQ(Parse(text, kListModeLong).size(), 151u);
  EXPECT_EQ(err_, 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(VariableListTest, AnEmptyTableOrAMissingTerminatorFails) {
  CommandBuffer.Assign("X1$");
  DynamicTable<int> list;
  int count = 0;
  int err = 0;
  ParseVariableList(1, 2, VariableNameTable.base(), 0, count, list, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(Errors().back(),
            "Error    540: No variables exist yet; unable to find variables in list.");
  CommandBuffer.Assign("X1,X2 ");
  err = 0;
  ParseVariableList(1, 5, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count, list,
                    err);
  EXPECT_EQ(err, 1);
}

TEST_F(VariableListTest, LagTermsNeedRoom) {
  std::string text = "Y[-1]";
  for (int i = 2; i <= 41; ++i) text += ",Y[-1]";
  Parse(text);
  EXPECT_EQ(err_, 1);
  EXPECT_EQ(LagTermCodes.count, 40);
  EXPECT_EQ(Errors().front(),
            "Error     52: CREATE/DATA or Probit;HOLD. No room for a new variable.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

TEST(MakeUniqueConstructedName, RepeatsTakeADigitUntilUnique) {
  testing::RecordingBridge bridge;
  ResetOutputRecords();
  OutputSwitches.InputMode = 1;
  // names[0] unused: the table is 1-based.
  EngineName names[] = {EngineName(),           EngineName("Intrct01"), EngineName("Intrct01"),
                        EngineName("Intrct01"), EngineName("logX"),     EngineName("LOGX")};
  MakeUniqueConstructedName(names, 5, 0);
  EXPECT_EQ(names[2].str(), "Intrct02");  // "Intrct01" -> "Intrct01" fails, then 2
  EXPECT_EQ(names[3].str(), "Intrct03");
  EXPECT_EQ(names[5].str(), "LOGX");  // compared with their case: logX is another name
  EXPECT_EQ(bridge.OutputTexts().front(),
            "Constructed name Intrct01 was not unique. Changed to Intrct02");

  EngineName other[] = {EngineName(), EngineName("ABCDEFGH"), EngineName("ABCDEFGH")};
  MakeUniqueConstructedName(other, 2, 1);
  EXPECT_EQ(other[2].str(), "ABCDE1GH");  // mode 1: the digit replaces the 6th character
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// Random lists over the list alphabet: the parser ends with err 0 or 1 and never writes
// beyond its tables.
TEST_F(VariableListTest, RandomListsNeverBreakTheParser) {
  VariableListSwitches.TermTableSwitch = 1;
  DefineNamelist("L", {2, 3});
  const std::string alphabet = "XYZ123L.~:*/^()[]-+,GMN#*_";
  unsigned state = 777;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int n = 0; n < 3000; ++n) {
    ResetObservationLoopRecords();
    std::string text;
    const int length = 1 + static_cast<int>(next() % 25);
    for (int i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
    const int mode = (n % 3 == 0) ? kListModeLong : (n % 3 == 1 ? 0 : kListModeQuiet);
    Parse(text, mode);
    ASSERT_TRUE(err_ == 0 || err_ == 1) << text;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

TEST_F(VariableListTest, AListHeldOutsideTheCommandBuffer) {
  CommandBuffer.Assign("UNCHANGED$");
  DynamicTable<int> list;
  int count = 0;
  int err = 0;
  ParseVariableList("X1,Y;", VariableNameTable.base(), DataAreaShape.VariableCount + 1, count, list,
                    err);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 5);
  EXPECT_EQ(std::string(CommandBuffer.View(1, 10)), "UNCHANGED$");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

TEST_F(VariableListTest, ConstructedLabelsAreNeverEntries) {
  VariableListSwitches.TermTableSwitch = 1;
  Parse("LOG(INCOME)");
  ASSERT_EQ(VariableNameTable[921].str(), "logINCOM");
  // Even when the caller gives the whole table, the label slot is not a variable.
  CommandBuffer.Assign("logINCOM,X*$");
  DynamicTable<int> list;
  int count = 0;
  int err = kListModeQuiet;
  ParseVariableList(1, 11, VariableNameTable.base(), kVariableNameSlots, count, list, err);
  EXPECT_EQ(err, 1);
  CommandBuffer.Assign("*$");
  err = 0;
  ParseVariableList(1, 1, VariableNameTable.base(), kVariableNameSlots, count, list, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(count, 10);  // ONE and the nine variables other than sample
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
