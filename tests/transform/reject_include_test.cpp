// REJECT and INCLUDE: conditions on a small data set, the empty-sample refusal, NEW, the
// namelist form, the tag forms with their errors, and the SAMPLE;[...]$ tag selection.
#include "fsrc/transform/reject_include.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Ten rows of X (1..10), Y (row parity: 1 odd, 0 even), a tag variable [T] (A, B, C, A, B,
// C, ...) and GROUPSET (1 on rows 1 to 5, 2 after). All rows in the sample.
class RejectIncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetObservationTags();
    DataAreaShapeRecord& s = DataAreaShape;
    s.RowCount = 40;
    s.ActiveRowCount = 10;
    s.DataRowMark = 11;
    s.VariableCount = 4;
    SetVariableName(2, EngineName("X"));
    SetVariableName(3, EngineName("Y"));
    SetVariableName(4, EngineName("[T]"));
    SetVariableName(5, EngineName("GROUPSET"));
    const char* tags[] = {"A", "B", "C"};
    for (int r = 1; r <= 10; ++r) {
      StoreDataCell(r, 1, r);
      StoreDataCell(r, 2, r % 2);
      StoreDataCell(r, 3, PackNameToNumber(EngineName(tags[(r - 1) % 3])));
      StoreDataCell(r, 4, r <= 5 ? 1.0 : 2.0);
    }
    ObservationTagTable.set[1].name = EngineName("[T]");
    SelectAll();
  }
  void TearDown() override { CurrentCommandNumber = 0; }

  void SelectAll() {
    std::int32_t none = 0;
    AccessSampleFlagWord(0, none, 2);
    for (int r = 1; r <= 10; ++r) SetSampleFlag(r, true);
    DataAreaShape.SampleCount = 10;
    DataAreaShape.FullSampleSwitch = 1;
  }

  // Runs text as REJECT (or INCLUDE) and returns the rows left in the sample.
  std::vector<int> Run(int number, const std::string& text) {
    CurrentCommandNumber = number;
    CommandBuffer.Assign(text);
    RunRejectOrIncludeCommand();
    return SampleRows();
  }
  static std::vector<int> SampleRows() {
    std::vector<int> rows;
    for (int r = 1; r <= 10; ++r)
      if (IsRowFlagged(r)) rows.push_back(r);
    return rows;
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

TEST_F(RejectIncludeTest, RejectRemovesTheRowsAndIncludeBringsThemBack) {
  EXPECT_EQ(Run(kVerbReject, "X>5$"), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(DataAreaShape.SampleCount, 5);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 0);
  // Rows already out are not rejected twice; the count stays right.
  EXPECT_EQ(Run(kVerbReject, "X>3$"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(DataAreaShape.SampleCount, 3);
  EXPECT_EQ(Run(kVerbInclude, "X>5$"), (std::vector<int>{1, 2, 3, 6, 7, 8, 9, 10}));
  EXPECT_EQ(DataAreaShape.SampleCount, 8);
  // Including rows already in changes nothing.
  EXPECT_EQ(Run(kVerbInclude, "X<2$").size(), 8u);
  EXPECT_EQ(DataAreaShape.SampleCount, 8);
  // Every row back in: the full-sample switch is on again.
  Run(kVerbInclude, "X>0$");
  EXPECT_EQ(DataAreaShape.SampleCount, 10);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(RejectIncludeTest, AnEmptyResultIsRefusedWithError29AndTheSampleKept) {
  Run(kVerbReject, "X>8$");
  const std::vector<int> before = SampleRows();
  const int switch_before = DataAreaShape.FullSampleSwitch;
  EXPECT_EQ(Run(kVerbReject, "X>-1E30$"), before);
  EXPECT_EQ(DataAreaShape.SampleCount, 8);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, switch_before);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].starts_with("Error     29: REJECT:0 obs. in resulting sample."));
}

TEST_F(RejectIncludeTest, NewReplacesTheSample) {
  Run(kVerbReject, "X<4$");
  // NEW;condition as an internal INCLUDE: exactly the rows where Y is 1.
  EXPECT_EQ(Run(kVerbInclude, "NEW;Y=1$"), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(DataAreaShape.SampleCount, 5);
  // condition;NEW after the condition has the same effect.
  EXPECT_EQ(Run(kVerbInclude, "Y=0;NEW$"), (std::vector<int>{2, 4, 6, 8, 10}));
  EXPECT_EQ(DataAreaShape.SampleCount, 5);
}

TEST_F(RejectIncludeTest, ADrawnSampleEndsFirst) {
  DrawnSampleSwitch = 1;
  DrawIndexSwitch = 1;
  DrawnSampleList.SavedSampleCount = 10;
  DrawnSampleList.SavedActiveRowCount = 10;
  DataAreaShape.ActiveRowCount = 3;
  EXPECT_EQ(Run(kVerbReject, "X=10$").size(), 9u);
  EXPECT_EQ(DrawnSampleSwitch, 0);
  EXPECT_EQ(DrawIndexSwitch, 0);
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 10);
  EXPECT_EQ(DataAreaShape.SampleCount, 9);
}

TEST_F(RejectIncludeTest, NamelistFormRejectsRowsWithAMissingMember) {
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("L");
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = 2;
  NamelistTable.member[1][2] = 3;
  SetDataCellMissing(4, 2);
  SetDataCellMissing(7, 1);
  EXPECT_EQ(Run(kVerbReject, "L=.$"), (std::vector<int>{1, 2, 3, 5, 6, 8, 9, 10}));
  EXPECT_EQ(DataAreaShape.SampleCount, 8);
}

TEST_F(RejectIncludeTest, TagForms) {
  // Tags by row: A B C A B C A B C A; GROUPSET 1 on rows 1 to 5.
  struct Case {
    int number;
    const char* text;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {kVerbReject, "[T]=A,B$", {3, 6, 9}},
      {kVerbReject, "[T]#A$", {1, 4, 7, 10}},
      {kVerbInclude, "NEW;[T]=C$", {3, 6, 9}},
      // Braces: only rows whose GROUPSET is 1 can match; with "#" the others all qualify.
      {kVerbReject, "{T}=A$", {2, 3, 5, 6, 7, 8, 9, 10}},
      {kVerbReject, "{T}#A$", {1, 4}},
  };
  for (const Case& c : cases) {
    SelectAll();
    EXPECT_EQ(Run(c.number, c.text), c.rows) << c.text;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(RejectIncludeTest, BadTagsGiveError721AndLeaveTheSample) {
  const char* texts[] = {
      "[REGION12]=A$",   // "]" beyond the 8th character
      "[U]=A$",          // not a tag set's name
      "[T]A$",           // neither "=" nor "#"
      "[T]=ABCDEFGHI$",  // a 9-character item
  };
  for (const char* text : texts) {
    SelectAll();
    bridge_.Clear();
    EXPECT_EQ(Run(kVerbReject, text).size(), 10u) << text;
    ASSERT_EQ(Errors().size(), 1u) << text;
    EXPECT_TRUE(Errors()[0].starts_with("Error    721: ")) << Errors()[0];
  }
  std::string many = "[T]=";
  for (int i = 0; i < 101; ++i) many += (i ? ",A" : "A");
  bridge_.Clear();
  Run(kVerbReject, many + "$");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Table for sample definition is full"), std::string::npos);
}

TEST_F(RejectIncludeTest, SampleTagSelectionReplacesTheSample) {
  Run(kVerbReject, "X>2$");
  CurrentCommandNumber = kVerbSample;
  CommandBuffer.Assign("[T]=B$");
  RunSampleTagSelection();
  EXPECT_EQ(SampleRows(), (std::vector<int>{2, 5, 8}));
  EXPECT_EQ(CurrentCommandNumber, kVerbSample);
}

TEST(IsNameCharacter, LettersDigitsAndUnderscore) {
  EXPECT_TRUE(IsNameCharacter('A'));
  EXPECT_TRUE(IsNameCharacter('9'));
  EXPECT_TRUE(IsNameCharacter('_'));
  EXPECT_FALSE(IsNameCharacter('a'));
  EXPECT_FALSE(IsNameCharacter('$'));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
