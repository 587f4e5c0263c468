// GROUPS( ) definitions and their report: a later group overrides an earlier one, unmatched
// rows get -999 or "none", GROUPSET receives the group numbers, tag targets become tag set 2
// (which REJECT then reads), and every failure is error 512. The report lists six values
// to a line under its ruled head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/groupset.h"
#include "fsrc/transform/reject_include.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Eight rows: X = 1 2 3 4 1 2 3 4 (variable 2), tag variable [T] = A B C A B C A B
// (variable 3). Rows 1 to 7 in the sample.
class GroupsTest : public ::testing::Test {
 protected:
  // The records are cleared first, because the shape, names, cells and sample flags set afterwards
  // would otherwise be lost.
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetObservationTags();
    DataAreaShape.RowCount = 40;
    DataAreaShape.ActiveRowCount = 8;
    DataAreaShape.DataRowMark = 9;
    DataAreaShape.VariableCount = 2;
    SetVariableName(2, EngineName("X"));
    SetVariableName(3, EngineName("[T]"));
    const char* tags[] = {"A", "B", "C"};
    for (int r = 1; r <= 8; ++r) {
      // X runs through 1 to 4 twice: row 5 gives (5 - 1) % 4 + 1 = 1. The tags repeat every three
      // rows, so the two columns do not group the rows alike.
      StoreDataCell(r, 1, (r - 1) % 4 + 1);
      StoreDataCell(r, 2, PackNameToNumber(EngineName(tags[(r - 1) % 3])));
      // Row 8 holds data but stays out of the sample, which lets the tests see that its target
      // cells are left alone.
      SetSampleFlag(r, r <= 7);
    }
    DataAreaShape.SampleCount = 7;
    DataAreaShape.FullSampleSwitch = 0;
    // The name ties column 2 to tag set 1, the set that a definition with source 0 groups by.
    ObservationTagTable.set[1].name = EngineName("[T]");
  }
  // The REJECT test sets this global command number, which would otherwise carry over into later
  // tests.
  void TearDown() override { CurrentCommandNumber = 0; }

  // CREATE;<target>=GROUPS(<source>):<groups>$ as CREATE hands it over.
  int Define(int target, const char* target_name, int source, const std::string& groups) {
    // The text says GROUPS(X) even for a tag source; the source argument is what selects the data.
    const std::string text = std::string(target_name) + "=GROUPS(X):" + groups;
    CommandBuffer.Assign(text);
    // Buffer positions count from 1 and find counts from 0, so adding 2 gives the character after
    // the colon. In "G=GROUPS(X):1(1,2)" the colon has index 11 and the groups start at position
    // 13.
    const int start = static_cast<int>(text.find(':')) + 2;
    int status = -1;
    DefineObservationGroups(target, EngineName(target_name), source, start,
                            CommandBuffer.EndPosition(), status);
    return status;
  }
  // Reads all eight rows, including the one outside the sample. The data column is the variable
  // number less one.
  std::vector<double> Column(int var) const {
    std::vector<double> v;
    for (int r = 1; r <= 8; ++r) v.push_back(FetchDataCell(r, var - 1));
    return v;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> lines;
    for (const std::string& t : bridge_.OutputTexts())
      if (t.starts_with("Error")) lines.push_back(t);
    return lines;
  }

  CDataArea area_{900 * 40};
  testing::RecordingBridge bridge_;
};

TEST_F(GroupsTest, VariableTargetTakesTheLaterGroupAndGroupsetTheNumbers) {
  // The value 2 is in both groups, so rows 2 and 6 show which one wins. The value 4 is in neither,
  // so row 4 shows the unmatched result.
  ASSERT_EQ(Define(4, "G", 2, "1(1,2)/2(2,3)$"), 0);
  EXPECT_EQ(DataAreaShape.VariableCount, 4);
  EXPECT_EQ(VariableNameTable[4].str(), "G");
  EXPECT_EQ(VariableNameTable[5].str(), "GROUPSET");
  // Row 8 is outside the sample: its cells are not written.
  EXPECT_EQ(Column(4), (std::vector<double>{1, 2, 2, -999, 1, 2, 2, -999}));
  // An unmatched row in the sample gets 0 here, where the target variable gets -999.
  EXPECT_EQ(Column(5), (std::vector<double>{1, 2, 2, 0, 1, 2, 2, -999}));
  // The report lists each group's values as they were written: 2 still stands under group 1,
  // although its rows went to group 2.
  EXPECT_EQ(bridge_.OutputTexts(), (std::vector<std::string>{
                                       "",
                                       std::string(72, '-'),
                                       "Constructed Groups",
                                       std::string(72, '-'),
                                       "Constructed from Variable Stored as Variable",
                                       "            X             G",
                                       std::string(72, '-'),
                                       "Group ID   Components",
                                       "--------   " + std::string(61, '-'),
                                       "     1        1         2",
                                       "     2        2         3",
                                       std::string(72, '-'),
                                   }));
}

TEST_F(GroupsTest, TagTargetBecomesTheSecondTagSetThatRejectReads) {
  // Target 0 asks for tags instead of a numeric variable, so the group labels may be words.
  ASSERT_EQ(Define(0, "[NEWTAG]", 2, "LOW(1,2)/HIGH(3)$"), 0);
  EXPECT_EQ(ObservationTagTable.second_set_switch, 1);
  EXPECT_EQ(ObservationTagTable.set[2].name.str(), "[NEWTAG]");
  EXPECT_EQ(VariableNameTable[4].str(), "[NEWTAG]");
  EXPECT_EQ(ObservationTagTable.set[2].tag[4].str(), "none");
  EXPECT_EQ(ObservationTagTable.set[2].tag[3].str(), "HIGH");
  EngineName text;
  // Row 1, data column 3 is the new tag variable 4. Its cell must come back as the label text and
  // not as a number.
  FormatCellAsText(text, 1, 3);
  EXPECT_EQ(text.str(), "LOW");
  // GROUPSET numbers the groups by their place in the definition: LOW is 1 and HIGH is 2.
  EXPECT_EQ(Column(5), (std::vector<double>{1, 1, 2, 0, 1, 1, 2, -999}));
  // REJECT;[NEWTAG]=LOW$ keeps rows 3, 4 and 7.
  CurrentCommandNumber = kVerbReject;
  CommandBuffer.Assign("[NEWTAG]=LOW$");
  RunRejectOrIncludeCommand();
  std::vector<int> rows;
  // LOW covers rows 1, 2, 5 and 6, which REJECT drops. Row 8 was outside the sample from the start
  // and must not come back.
  for (int r = 1; r <= 8; ++r)
    if (IsRowFlagged(r)) rows.push_back(r);
  EXPECT_EQ(rows, (std::vector<int>{3, 4, 7}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GroupsTest, TagSourceGroupsTheTagsOfSetOne) {
  // Source 0 groups by the tags of set 1. Rows 3 and 6 carry C and get 2; the other sampled rows
  // get 1.
  ASSERT_EQ(Define(4, "G", 0, "1(A,B)/2(C)$"), 0);
  EXPECT_EQ(Column(4), (std::vector<double>{1, 1, 2, 1, 1, 2, 1, -999}));
  const std::vector<std::string> out = bridge_.OutputTexts();
  EXPECT_EQ(out[4], "Constructed from Tags     Stored as Variable");
  EXPECT_EQ(out[9], "     1     A         B");
}

TEST_F(GroupsTest, FailuresAreError512) {
  struct Case {
    int target;
    const char* name;
    int source;
    const char* groups;
    const char* text;
  };
  // The cases cover labels that do not suit the target, values that do not suit the source, a
  // missing closing parenthesis and a full table. The last case lists 21 values that are only
  // repeats of 1 to 4, so repeats count toward the limit of 20.
  const Case cases[] = {
      {4, "G", 2, "-1(1)$", "A group label that is a number must be an integer."},
      {4, "G", 2, "LOW(1)$", "Cannot move character tages into a variable"},
      {0, "[N]", 2, "1(1)$", "Cannot move numeric values into character tags."},
      {4, "G", 2, "1(A,B)$", "Expected a set of integers in this group spec."},
      {4, "G", 0, "1(1,2)$", "Expected a new set of character tags in spec."},
      {4, "G", 2, "1(1.5)$", "Expected integers in specification for group values"},
      {4, "G", 2, "1(1,2$", "Expected label(values) for each group of GROUPS(...)."},
      {4, "G", 2, "1(1,2,3,4,1,2,3,4,1,2,3,4,1,2,3,4,1,2,3,4,1)$",
       "Table for groups setup is full. More than 20 values"},
  };
  for (const Case& c : cases) {
    // Without this, errors from earlier cases would add to the count of one expected below.
    bridge_.Clear();
    EXPECT_EQ(Define(c.target, c.name, c.source, c.groups), 1) << c.groups;
    ASSERT_EQ(Errors().size(), 1u) << c.groups;
    EXPECT_EQ(Errors()[0], std::string("Error    512: ") + c.text) << c.groups;
    // A refused definition must add neither the target nor GROUPSET to the variables.
    EXPECT_EQ(DataAreaShape.VariableCount, 2) << c.groups;
  }
}

TEST_F(GroupsTest, AValueNoObservationHoldsFailsAfterTheTargetIsWritten) {
  // No row holds 9, but this shows only after the rows have been grouped. Row 1 already has its 1
  // in column 3, while the variable count stays at 2, so the target is not added.
  EXPECT_EQ(Define(4, "G", 2, "1(1,9)$"), 1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error    512: Value >    9   < of X        does not exist in the data.");
  EXPECT_EQ(FetchDataCell(1, 3), 1.0);
  EXPECT_EQ(DataAreaShape.VariableCount, 2);
}

TEST(ReportConstructedGroups, SixValuesToALine) {
  testing::RecordingBridge bridge;
  // This refers to the global table the report reads, so it is filled directly and no definition
  // has to run. It is emptied again further down.
  GroupsetTableRecord& t = GroupsetTable;
  t = {};
  t.count = 3;
  t.source_name = EngineName("X");
  t.target_name = EngineName("[G]");
  t.target_is_tags = 1;
  // The sizes test a part line, one value beyond a full line, and two exactly full lines with no
  // blank line after them.
  const int sizes[] = {2, 7, 12};
  for (int g = 1; g <= 3; ++g) {
    t.group[g].label = EngineName("G" + std::to_string(g));
    t.group[g].count = sizes[g - 1];
    // Each value shows its group and place: the seventh of group 2 is 10 * 2 + 7 = 27.
    for (int i = 1; i <= sizes[g - 1]; ++i) t.group[g].value[i] = 10 * g + i;
  }
  ReportConstructedGroups();
  const std::vector<std::string> out = bridge.OutputTexts();
  // Drops the nine head lines and the closing rule, leaving the group lines alone.
  const std::vector<std::string> body(out.begin() + 9, out.end() - 1);
  EXPECT_EQ(body, (std::vector<std::string>{
                      "G1           11        12",
                      "G2           21        22        23        24        25        26",
                      "             27",
                      "G3           31        32        33        34        35        36",
                      "             37        38        39        40        41        42",
                  }));
  EXPECT_EQ(out[4], "Constructed from Variable Stored as Tags");
  // With a count of zero the report must print nothing, not even its head. The bridge is cleared
  // so that the first report's lines do not hide this.
  t = {};
  bridge.Clear();
  ReportConstructedGroups();
  EXPECT_TRUE(bridge.OutputTexts().empty());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
