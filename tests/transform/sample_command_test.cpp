// SAMPLE: ranges and their union, the range errors that leave the sample as it was, ALL and
// its trace line, bracketed bounds, rounding of bounds, the status lines and the flag
// layout.
#include "fsrc/transform/sample_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// SAMPLE commands are run against 50 rows, of which the first 40 hold data, so that the end of the
// data and the end of the rows can be told apart. Run places the text in CommandBuffer and calls
// RunSampleCommand; the result is then read from the row flags through Rows(), from the counts in
// DataAreaShape and from the recorded output through LastError(). The sample is global and carries
// over from one Run to the next within a test, which is how the tests show that a refused command
// keeps the earlier sample.
constexpr int kRows = 50;

class SampleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_.SetCellCount(900 * kRows);
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    // Tracing is on with its header marked as written, and the ALL test later reads its line from
    // bridge_.trace.
    TraceState.trace_switch = 1;
    TraceState.header_written = 1;
    SetVariableName(2, EngineName("X"));
    DataAreaShape.VariableCount = 1;
    for (int r = 1; r <= 40; ++r) StoreDataCell(r, 1, r);  // rows 41 to 50 missing
  }
  void Run(const std::string& text) {
    CommandBuffer.Assign(text);
    RunSampleCommand();
  }
  std::vector<int> Rows() const {
    std::vector<int> rows;
    for (int r = 1; r <= kRows; ++r)
      if (IsRowFlagged(r)) rows.push_back(r);
    return rows;
  }
  // Searches from the newest record back and returns an empty string if there is none. Warnings
  // are written in the same style, so they are found too.
  std::string LastError() const {
    for (auto it = bridge_.output.rbegin(); it != bridge_.output.rend(); ++it)
      if (it->style == kStyleError) {
        std::string t = it->text;
        // Strips the trailing blanks. For a text of blanks only, npos + 1 wraps to 0 and the whole
        // text is erased.
        t.erase(t.find_last_not_of(' ') + 1);
        return t;
      }
    return {};
  }
  static std::vector<int> Span(int first, int last) {
    std::vector<int> v;
    for (int r = first; r <= last; ++r) v.push_back(r);
    return v;
  }
  testing::RecordingBridge bridge_;
  CDataArea area_;
};

TEST_F(SampleCommandTest, OverlappingRangesSelectEachRowOnce) {
  // The mark is one past the last row with data, so 41 stands for 40 rows.
  DataAreaShape.DataRowMark = 41;
  // The ranges name 10 + 16 = 26 rows, but rows 5 to 10 are in both, which leaves 20.
  Run("1-10,5-20$");
  EXPECT_EQ(DataAreaShape.SampleCount, 20);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 0);
  EXPECT_EQ(Rows(), Span(1, 20));
  EXPECT_EQ(LastError(), "");
  // Rows past the 40 rows of data are taken, and said.
  Run("3,7,45-46$");
  EXPECT_EQ(Rows(), (std::vector<int>{3, 7, 45, 46}));
  EXPECT_EQ(DataAreaShape.SampleCount, 4);
  EXPECT_EQ(LastError(), "Warning 1165: SAMPLE reaches row 46; only 40 rows hold data.");
}

TEST_F(SampleCommandTest, BadRangesLeaveTheSampleAsItWas) {
  Run("1-10$");
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string range_error =
      "Error     38: SAMPLE - range n1-n2, n1<=0,n2<=0, n1>nrec, n2>nrec, n1>n2.";
  // A fault anywhere refuses the whole command: in 2-10,-2.5 the first range is valid, yet rows 1
  // to 10 remain selected.
  const Case cases[] = {
      {"5-3$", range_error},
      {"0-3$", range_error},
      {"1-51$", range_error},
      {"2-10,-2.5$", range_error},  // -2.5 is taken as -3
      {"1-ABC$", "Error     37: SAMPLE - value given in sample specification not a  number."},
      {"1-$", "Error     37: SAMPLE - value given in sample specification not a  number."},
      {"1-5+1$", "Error     37: SAMPLE - value given in sample specification not a  number."},
  };
  for (const Case& c : cases) {
    // Without this, LastError could return the message of the previous case.
    bridge_.Clear();
    Run(c.text);
    EXPECT_EQ(LastError(), c.error) << c.text;
    EXPECT_EQ(Rows(), Span(1, 10)) << c.text;
    EXPECT_EQ(DataAreaShape.SampleCount, 10) << c.text;
  }
}

TEST_F(SampleCommandTest, BoundsRoundHalvesAwayFromZero) {
  // 2.5 goes up to 3 and 4.4 down to 4.
  Run("2.5-4.4$");
  EXPECT_EQ(Rows(), Span(3, 4));
}

TEST_F(SampleCommandTest, ScalarsAndBracketedBounds) {
  int err = 0;
  SetScalarByName(EngineName("N2"), 9.0, err);
  // N2 is 9, so the second range is 9 to 20 and the union with 1 to 10 has 20 rows. A scalar also
  // works without brackets, as the next command shows.
  Run("1-10,[N2]-20$");
  EXPECT_EQ(DataAreaShape.SampleCount, 20);
  Run("N2-N2$");
  EXPECT_EQ(Rows(), (std::vector<int>{9}));
  // Without the calculator installed (this floor alone) an expression is refused, not read in
  // part.
  Run("1-10,[N2+1]-20$");
  EXPECT_EQ(LastError(), "Error    813: Could not evaluate expression in SAMPLE command.");
  EXPECT_EQ(Rows(), (std::vector<int>{9}));
  Run("1-[BAD]$");
  EXPECT_EQ(LastError(), "Error    813: Could not evaluate expression in SAMPLE command.");
}

TEST_F(SampleCommandTest, AllSelectsRowsUpToTheLastWithData) {
  Run("5-6$");
  // The full-sample switch goes on with 40 rows selected, although 50 exist.
  Run("ALL$");
  EXPECT_EQ(DataAreaShape.SampleCount, 40);
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 1);
  EXPECT_EQ(Rows(), Span(1, 40));
  ASSERT_FALSE(bridge_.trace.empty());
  EXPECT_EQ(bridge_.trace.back().substr(0, 45), "        Rows 1 to      40 contain valid data.");
}

TEST_F(SampleCommandTest, AllWithoutDataFails) {
  for (int r = 1; r <= kRows; ++r) StoreDataCell(r, 1, MissingValueCode);
  // Gives the failing ALL a sample that differs from the full one, so that keeping it can be seen.
  Run("4-5$");
  Run("ALL$");
  EXPECT_EQ(LastError(), "Error    624: No valid data found in sample=1 to    50");
  EXPECT_EQ(Rows(), Span(4, 5));
}

TEST_F(SampleCommandTest, StatusLinesKeepTheTwoNewestDescriptions) {
  Run("1-10,5-20$");
  EXPECT_EQ(SampleStatusLines.note[1].flag, '*');
  EXPECT_EQ(SampleStatusLines.note[1].text.substr(0, 20), "SAMPLE   1-10,5-20  ");
  Run("ALL$");
  EXPECT_EQ(SampleStatusLines.note[1].text.substr(0, 12), "SAMPLE   ALL");
  EXPECT_EQ(SampleStatusLines.note[2].text.substr(0, 18), "SAMPLE   1-10,5-20");
  // A long description is cut to 44 characters plus three dots; with the 9 characters of verb and
  // blanks that makes 56.
  FormatSampleStatusText("SAMPLE", std::string(50, '7'));
  EXPECT_EQ(SampleStatusLines.note[1].text, "SAMPLE   " + std::string(44, '7') + "...");
}

TEST_F(SampleCommandTest, FlagLayoutAndFirstRows) {
  Run("31-31$");
  // A flag word covers 30 rows, so row 31 is the lowest bit of word 2. The first 35 rows fill word
  // 1 and set five bits of word 2, which is 31.
  EXPECT_EQ(SampleFlags[1], 0);
  EXPECT_EQ(SampleFlags[2], 1);
  SetSampleToFirstRows(35);
  EXPECT_EQ(SampleFlags[1], kAllFlagsSet);
  EXPECT_EQ(SampleFlags[2], 31);
  EXPECT_EQ(SampleFlags[3], 0);
}

TEST_F(SampleCommandTest, ADrawnSampleEndsAndTheSampleVariableFollows) {
  SetVariableName(3, EngineName("sample"));
  DataAreaShape.VariableCount = 2;
  // Imitates a drawn sample with 7 active rows. SAMPLE must end it and restore the saved 50 before
  // it selects anything.
  DrawnSampleSwitch = 1;
  DrawIndexSwitch = 1;
  DrawnSampleList.SavedSampleCount = 50;
  DrawnSampleList.SavedActiveRowCount = 50;
  DataAreaShape.ActiveRowCount = 7;
  CommandReaderState.skip_switch = 1;
  Run("2-3$");
  EXPECT_EQ(DrawnSampleSwitch, 0);
  EXPECT_EQ(DrawIndexSwitch, 0);
  EXPECT_EQ(DataAreaShape.ActiveRowCount, 50);
  // The variable in name slot 3 has its data in column 2, one less than its slot.
  EXPECT_EQ(FetchDataCell(1, 2), 0.0);
  EXPECT_EQ(FetchDataCell(2, 2), 1.0);
  EXPECT_EQ(FetchDataCell(3, 2), 1.0);
  EXPECT_EQ(FetchDataCell(50, 2), 0.0);
  // The switch is global and would otherwise stay on after this test.
  CommandReaderState.skip_switch = 0;
}

TEST_F(SampleCommandTest, ATagSelectionOfAnUnknownTagSetIsRefused) {
  Run("[T]=A$");
  EXPECT_EQ(LastError().substr(0, 14), "Error    721: ");
  // No SAMPLE has succeeded here, so the count is still the 50 rows that the fixture starts with.
  EXPECT_EQ(DataAreaShape.SampleCount, kRows);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

TEST_F(SampleCommandTest, ManyRangesInOneCommand) {
  std::string text;
  for (int r = 1; r <= 50; ++r) text += std::to_string(r) + "-" + std::to_string(r) + ",";
  // Adds 200 repeats of row 1 to the 50 one-row ranges. The 250 items must all be read, yet the
  // count stays 50.
  for (int r = 1; r <= 200; ++r) text += "1,";
  text.back() = '$';
  Run(text);
  EXPECT_EQ(DataAreaShape.SampleCount, 50);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

TEST_F(SampleCommandTest, WithSkipOnTheSampleVariableIsCreated) {
  CommandReaderState.skip_switch = 1;
  // Here SAMPLE has to create the variable itself. X is in slot 2, so the new one gets slot 3.
  Run("2-3$");
  CommandReaderState.skip_switch = 0;
  const int slot = FindVariable(EngineName("sample"));
  ASSERT_EQ(slot, 3);
  EXPECT_EQ(VariableNameTable[3].str(), "sample");
  EXPECT_EQ(FetchDataCell(1, 2), 0.0);
  EXPECT_EQ(FetchDataCell(2, 2), 1.0);
  EXPECT_EQ(FetchDataCell(3, 2), 1.0);
  EXPECT_EQ(FetchDataCell(4, 2), 0.0);
  EXPECT_EQ(Rows(), Span(2, 3));  // CREATE did not change the sample
  // The command text must still be in the buffer after the variable has been created.
  EXPECT_EQ(std::string(CommandBuffer.View(1, 4)), "2-3$");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
