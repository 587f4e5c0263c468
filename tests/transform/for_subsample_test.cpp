// The FOR[] prefix of CALC and MATRIX: the subsample test, the count and its refusal, the
// removal of the prefix, syntax errors and the tag and GROUPSET columns.
#include "fsrc/transform/for_subsample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/reject_include.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Runs ApplyForSubsamplePrefix over a few rows of data and checks what it leaves in
// ForSubsampleState, in CommandBuffer and in the output held by the recording bridge. Load has to
// come before Apply, since it resets the records and sets up the sample. Apply leaves its text in
// the buffer, so a test can see whether the prefix was removed or kept.
class ForSubsampleTest : public ::testing::Test {
 protected:
  // Variable G (variable 2, data column 1) holds values over 6 rows, all in the sample.
  void Load(const std::vector<double>& g) {
    area_.SetCellCount(900 * 20);
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetForSubsampleState();
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    SetVariableName(2, EngineName("G"));
    DataAreaShape.VariableCount = 1;
    for (std::size_t r = 0; r < g.size(); ++r) StoreDataCell(static_cast<int>(r) + 1, 1, g[r]);
    DataAreaShape.SampleCount = static_cast<int>(g.size());
    DataAreaShape.ActiveRowCount = static_cast<int>(g.size());
  }
  int Apply(const std::string& text) {
    CommandBuffer.Assign(text);
    // Starting at -1 shows up a call that never sets its status, as the tests expect 0 or 1.
    int status = -1;
    ApplyForSubsamplePrefix(status);
    return status;
  }
  std::string LastError() const {
    // Searches from the newest line back, so an error from an earlier Apply is not returned in
    // place of the latest one. Trailing blanks are cut before the comparison.
    for (auto it = bridge_.output.rbegin(); it != bridge_.output.rend(); ++it)
      if (it->style == kStyleError) {
        std::string t = it->text;
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
      }
    return {};
  }
  testing::RecordingBridge bridge_;
  CDataArea area_;
};

TEST_F(ForSubsampleTest, TwoObservationsAreTooFewThreeApply) {
  Load({2, 1, 2, 3, 1, 1});
  // Only rows 1 and 3 hold 2, one observation short of the three that the next case shows to be
  // enough.
  EXPECT_EQ(Apply("FOR[G=2];LIST;X$"), 1);
  EXPECT_EQ(ForSubsampleState.active, 0);
  EXPECT_EQ(LastError(), "Error    451: FOR[G       =   2] has insufficient observations.");
  EXPECT_EQ(std::string(CommandBuffer.View(1, 16)), "FOR[G=2];LIST;X$");  // kept as it was

  Load({2, 1, 2, 3, 2.7, 1});  // 2.7 truncates to 2: inside
  EXPECT_EQ(Apply("FOR[G=2];LIST;X$"), 0);
  EXPECT_EQ(ForSubsampleState.active, 1);
  EXPECT_EQ(ForSubsampleState.count, 3);
  EXPECT_EQ(std::string(CommandBuffer.View(1, 7)), "LIST;X$");
  std::vector<int> outside;
  // NextObservation loads the row before each test. Rows 1, 3 and 5 hold 2, 2 and 2.7, hence the
  // alternating 0 and 1.
  for (int k = 1; k <= DataAreaShape.SampleCount; ++k) {
    DataAreaShape.SampleOrdinal = k;
    ASSERT_TRUE(NextObservation());
    outside.push_back(IsOutsideForSubsample());
  }
  EXPECT_EQ(outside, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

TEST_F(ForSubsampleTest, WithoutAPrefixNothingIsOutside) {
  Load({2, 2, 2, 2});
  ForSubsampleState.active = 1;  // left over from an earlier command
  EXPECT_EQ(Apply("LIST;X$"), 0);
  EXPECT_EQ(ForSubsampleState.active, 0);
  // With no subsample active, a value that differs from every row must not matter.
  CurrentObservation[2] = 99.0;
  EXPECT_EQ(IsOutsideForSubsample(), 0);
}

TEST_F(ForSubsampleTest, SyntaxErrorsReportTwentyFive) {
  Load({2, 2, 2, 2});
  // In order: no closing bracket, no equals sign, an unknown variable, a value that is not a
  // number, an expression as the value, and a tag name that was not set up.
  for (const char* text : {"FOR[G=2;LIST$", "FOR[G2];LIST$", "FOR[NOPE=2];LIST$",
                           "FOR[G=ABC];LIST$", "FOR[G=2+1];LIST$", "FOR[[TAGS]=A];LIST$"}) {
    bridge_.Clear();
    EXPECT_EQ(Apply(text), 1) << text;
    EXPECT_EQ(ForSubsampleState.active, 0) << text;
    EXPECT_EQ(LastError(),
              "Error     25: MATRIX;{calc command}expression. Did not find closing },),]")
        << text;
  }
}

TEST_F(ForSubsampleTest, TheTagFormComparesEachRowsTag) {
  Load({1, 1, 1, 1, 1});
  SetVariableName(3, EngineName("[T]"));
  DataAreaShape.VariableCount = 2;
  const char* tags[] = {"A", "B", "A", "A", "C"};
  // Tags sit in an ordinary data column as packed names, here column 2 of variable 3.
  for (int r = 1; r <= 5; ++r) StoreDataCell(r, 2, PackNameToNumber(EngineName(tags[r - 1])));
  ObservationTagTable.set[1].name = EngineName("[T]");
  EXPECT_EQ(Apply("FOR[[T]=A];LIST$"), 0);
  EXPECT_EQ(ForSubsampleState.variable, -1);
  EXPECT_EQ(ForSubsampleState.count, 3);
  EXPECT_EQ(std::string(CommandBuffer.View(1, 5)), "LIST$");
  // B stands in row 2 only, so the count of one is refused.
  EXPECT_EQ(Apply("FOR[[T]=B];LIST$"), 1);
  EXPECT_EQ(LastError(), "Error    451: FOR[[T]     =B       ] has insufficient observations.");
  ResetObservationTags();
}

TEST_F(ForSubsampleTest, GroupVariablesAreLocatedByName) {
  Load({1, 2, 3});
  SetVariableName(3, EngineName("GROUPSET"));
  SetVariableName(4, EngineName("[T]"));
  DataAreaShape.VariableCount = 3;
  ObservationTagTable.set[1].name = EngineName("[T]");
  LocateGroupVariables();
  // Columns are one below variable numbers: GROUPSET is variable 3 and gives 2. The second tag set
  // was given no name, so its column is 0.
  EXPECT_EQ(ForSubsampleState.groupset_column, 2);
  EXPECT_EQ(ForSubsampleState.first_tag_column, 3);
  EXPECT_EQ(ForSubsampleState.second_tag_column, 0);
  ResetObservationTags();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
