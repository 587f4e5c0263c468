// The output writer: the window width rule, file and window routing and suppression, the
// page buffer with its boxes and open tables, the results banner, and the execution trace.
// Expected lines are written out character for character from the layouts' formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RecordingBridge;
using Lines = std::vector<std::string>;

// Fixture for the writer's tests. The writer keeps its state in global records, so each test
// starts and ends with a reset. Window and trace lines are caught by the bridge; the output file
// exists only in tests that call OpenOutputFile.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOutputRecords();
    // Mode 0 keeps lines from the window, so without this the window checks would find nothing.
    OutputSwitches.InputMode = 1;
    ImputationRunState = ImputationRunStateRecord{};
  }
  void TearDown() override {
    // Closed before the reset, while OutputFileState.open still tells whether there is a unit to
    // close.
    CloseOutputFile();
    ResetOutputRecords();
    ImputationRunState = ImputationRunStateRecord{};
  }
  // Opens a file named after the running test, so tests do not write over each other's files. The
  // unit and open flag are set by hand, and only after the open succeeded: a failed ASSERT leaves
  // this function alone, with the flag still 0, and the calling test goes on.
  void OpenOutputFile() {
    path_ = std::string(TBK_BINARY_DIR) + "/output_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    ASSERT_EQ(recio::OpenUnit(kOutputFileUnit, path_, recio::FileStatus::kReplace,
                              recio::FileForm::kFormatted),
              0);
    OutputFileState.unit = kOutputFileUnit;
    OutputFileState.open = 1;
  }
  void CloseOutputFile() {
    // The guard lets this run twice: FileLines closes the file, and TearDown then finds the flag
    // at 0 and leaves the unit alone.
    if (OutputFileState.open == 1) recio::CloseUnit(kOutputFileUnit);
    OutputFileState.open = 0;
    OutputFileState.unit = 0;
  }
  // Closes the output file and returns its lines (the file is removed).
  Lines FileLines() {
    // Closing first puts all written lines on disk before they are read. Call FileLines once,
    // after the last write, since it also deletes the file.
    CloseOutputFile();
    Lines lines;
    std::ifstream in(path_);
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    std::remove(path_.c_str());
    return lines;
  }

  RecordingBridge bridge_;
  std::string path_;
};

TEST_F(OutputTest, WindowLineWidthRule) {
  struct Case {
    int length, sent;
  };
  // Up to 60 characters a line is padded to 60; beyond that it is padded to the next even length.
  // So 61 becomes 62 and 79 becomes 80, while 62, 78 and 80 stay as they are.
  for (Case c : {Case{0, 60}, Case{1, 60}, Case{60, 60}, Case{61, 62}, Case{62, 62}, Case{77, 78},
                 Case{78, 78}, Case{79, 80}, Case{80, 80}}) {
    SCOPED_TRACE(c.length);
    bridge_.Clear();
    SendLineToOutputWindow(std::string(static_cast<std::size_t>(c.length), 'x'));
    // ASSERT rather than EXPECT, because the next check indexes the first line.
    ASSERT_EQ(bridge_.output.size(), 1u);
    EXPECT_EQ(bridge_.output[0].text,
              std::string(static_cast<std::size_t>(c.length), 'x') +
                  std::string(static_cast<std::size_t>(c.sent - c.length), ' '));
  }
  // Inner blanks count: the trimmed length is what matters.
  bridge_.Clear();
  // The text up to "b" is 1 + 59 + 1 = 61 characters. The ten trailing blanks do not count, and 61
  // is padded to 62; counting them would give 71 and a longer line.
  SendLineToOutputWindow("a" + std::string(59, ' ') + "b" + std::string(10, ' '));
  EXPECT_EQ(bridge_.output[0].text.size(), 62u);
}

TEST_F(OutputTest, LinesGoToTheFileAndTheWindowWithTheStyleWord) {
  OpenOutputFile();
  OutputStyleWord = kStyleBold;
  WriteOutputLine("Ordinary least squares regression   ");
  // A5 sets "Y" right-justified in five columns and F14.5 sets 12.50000 right-justified in
  // fourteen, which accounts for the runs of blanks in the expected line.
  WriteOutputFormat("('| ',A5,' Sum of Squared Residuals ',F14.5,' |')", {"Y", 12.5});
  OutputSwitches.InputMode = 0;  // no window while the input mode is 0
  WriteOutputLine("file only");
  OutputSwitches.InputMode = 1;
  OutputSwitches.OutputSuppressed = 1;
  WriteOutputLine("nowhere");
  OutputSwitches.OutputSuppressed = 0;
  WriteBlankLineToFile();
  // The heading, the formatted line, "file only" and the blank line make four. The suppressed line
  // is not counted, as it reached neither destination.
  EXPECT_EQ(OutputFileState.lines_written, 4);
  EXPECT_EQ(bridge_.OutputTexts(), (Lines{"Ordinary least squares regression",
                                          "|     Y Sum of Squared Residuals       12.50000 |"}));
  EXPECT_EQ(bridge_.output[0].style, kStyleBold);
  EXPECT_EQ(FileLines(),
            (Lines{" Ordinary least squares regression",
                   " |     Y Sum of Squared Residuals       12.50000 |", " file only", ""}));
}

TEST_F(OutputTest, BoxedTableIsDrawnRowByRow) {
  // A box indented by 2 and 30 wide. Two sides and a blank inside each leave 26 characters for a
  // row's text.
  DrawBoxFrame(2, 30);
  std::string row = OutputLine("Name   Value");
  AddBoxedTableRow(row);
  EXPECT_EQ(row, std::string(80, ' '));    // the caller's text is blanked
  // Thirty characters against an interior of 26: the row is kept whole and its right side moves
  // outwards instead of the text being cut.
  row = OutputLine(std::string(30, 'z'));  // longer than the box's interior
  AddBoxedTableRow(row);
  CloseBoxedTable();
  FlushPageBuffer();
  EXPECT_EQ(bridge_.OutputTexts(),
            (Lines{"  +----------------------------+", "  | Name   Value               |",
                   "  | zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz |", "  +----------------------------+"}));
  // The buffer is not cleared: a second flush writes the same lines again.
  FlushPageBuffer();
  EXPECT_EQ(bridge_.output.size(), 8u);
}

// Appended lines stop one short of the buffer's end, where a drawn box keeps its closing rule;
// a box line's text is padded or cut to the 43 characters between the sides.
TEST_F(OutputTest, PageLinesKeepTheClosingRulesPlaceAndBoxLinesTheirWidth) {
  DrawBoxFrame(0, 20);
  // DrawBoxFrame puts the closing rule in the last buffer line at once, before any row exists. It
  // is saved here to show that the appended lines do not overwrite it.
  const std::string rule = OutputPageBuffer.line[kPageBufferLines];
  for (int i = 1; i <= kPageBufferLines + 5; ++i) PutPageLine("line " + std::to_string(i));
  EXPECT_EQ(OutputPageBuffer.count, kPageBufferLines - 1);
  EXPECT_EQ(OutputPageBuffer.line[kPageBufferLines - 1], OutputLine("line 48"));
  EXPECT_EQ(OutputPageBuffer.line[kPageBufferLines], rule);

  ClearPageBuffer();
  PutBoxLine("short");
  PutBoxLine(std::string(50, 'x'));
  EXPECT_EQ(OutputPageBuffer.count, 2);
  // "short" takes 5 of the 43 characters and 38 blanks fill the rest; with the sides and their
  // blanks the line is 47 wide.
  EXPECT_EQ(OutputPageBuffer.line[1], OutputLine("| short" + std::string(38, ' ') + " |"));
  EXPECT_EQ(OutputPageBuffer.line[2], OutputLine("| " + std::string(43, 'x') + " |"));
}

TEST_F(OutputTest, PageBufferLinesFillLineFiftyAndDropTheRest) {
  // Unlike PutPageLine, no box's closing rule is kept free: line 50 is written.
  for (int i = 1; i <= kPageBufferLines + 3; ++i) PutPageBufferLine("line " + std::to_string(i));
  EXPECT_EQ(OutputPageBuffer.count, kPageBufferLines);
  EXPECT_EQ(OutputPageBuffer.line[kPageBufferLines], OutputLine("line 50"));
}

TEST_F(OutputTest, OpenTableLosesItsSidesAndShiftsLeft) {
  OpenOutputFile();
  DrawBoxFrame(0, 70);
  for (const char* text : {"Name   Value", "x      1.5"}) {
    std::string row = OutputLine(text);
    AddBoxedTableRow(row);
  }
  CloseBoxedTable();
  // Must come after the table is closed and before the flush: this call strips the sides from
  // lines already in the buffer. The 70-wide box loses "| " and " |", 4 characters, which leaves
  // rules of 66 dashes.
  StartBoxedTable();
  FlushPageBuffer();
  const std::string dashes(66, '-');
  EXPECT_EQ(bridge_.OutputTexts(), (Lines{dashes, "Name   Value", "x      1.5", dashes}));
  EXPECT_EQ(FileLines(), (Lines{" " + dashes, " Name   Value", " x      1.5", " " + dashes}));
}

TEST_F(OutputTest, FlushWritesNothingDuringAnImputationRunOrWhenSuppressed) {
  DrawBoxFrame(0, 20);
  // In a replication run the flush is silent until the pass counter is down to 1. The buffer
  // survives the silent flush, so the later one still has the top rule to write, the single line
  // counted below.
  ImputationRunState.replication_mode = 1;
  ImputationRunState.pass_counter = 3;
  FlushPageBuffer();
  EXPECT_TRUE(bridge_.output.empty());
  ImputationRunState.pass_counter = 1;  // the last pass prints
  FlushPageBuffer();
  EXPECT_EQ(bridge_.output.size(), 1u);
  OutputSwitches.OutputSuppressed = 1;
  FlushPageBuffer();
  EXPECT_EQ(bridge_.output.size(), 1u);
}

TEST_F(OutputTest, ImputationProgressLinesGoToTheWindowWhenAskedFor) {
  // The messages give one less than number_of_passes, here 6 - 1 = 5.
  ImputationRunState.number_of_passes = 6;  // M = 5
  ImputationRunState.pass_counter = 3;
  ImputationRunState.replication_mode = 1;
  constexpr ImputationProgress kRun[] = {ImputationProgress::kBegin, ImputationProgress::kPassDone,
                                         ImputationProgress::kCompleted};
  for (ImputationProgress moment : kRun) ReportImputationProgress(moment);
  EXPECT_TRUE(bridge_.output.empty());  // no progress lines asked for
  ImputationRunState.progress_switch = 1;
  for (ImputationProgress moment : kRun) ReportImputationProgress(moment);
  EXPECT_EQ(bridge_.OutputTexts(),
            (Lines{"[Imputation] Begin executing   5 imputation/estimation procs.",
                   "[Imputation] Executed imputation/estimation procedure   3 of   5",
                   "[Imputation] Completed   5 imputation/estimation procs."}));
  for (const auto& line : bridge_.output) EXPECT_EQ(line.style, kStyleError);
  bridge_.Clear();
  // The progress switch is still 1 here, so this shows that it has no effect outside a replication
  // run.
  ImputationRunState.replication_mode = 0;
  ReportImputationProgress(ImputationProgress::kBegin);
  EXPECT_TRUE(bridge_.output.empty());
}

TEST_F(OutputTest, ResultsBannerIsWrittenOnlyToAnOpenOutputFile) {
  // With no file open the call must leave no mark: the page number is not advanced and the trace
  // gets no note.
  WriteResultsHeader(1);
  EXPECT_EQ(OutputFileState.results_page, 0);
  EXPECT_TRUE(bridge_.trace.empty());

  OpenOutputFile();
  DataAreaShape.SampleCount = 5;
  TraceState.run_log_line = 7;
  // A '*' marks the sample note as one to print. The banner prints it once and sets the flag back
  // to a blank, which is checked below.
  SampleStatusLines.note[1].flag = '*';
  SampleStatusLines.note[1].text = "SAMPLE  ;1-5" + std::string(44, ' ');
  TitleText = "  My title" + std::string(62, ' ');
  WriteResultsHeader(1);
  const std::string rule = "+" + std::string(76, '=') + "+";
  EXPECT_EQ(
      FileLines(),
      (Lines{" " + rule,
             " | TARBEK Estimation Results                      Run log line    7  Page   1 |",
             " | Sample was reset  SAMPLE  ;1-5                                             |",
             " | Current sample contains       5 observations.                              |",
             " " + rule, "", "                                    My title", ""}));
  EXPECT_TRUE(bridge_.output.empty());  // never to the window
  EXPECT_EQ(SampleStatusLines.note[1].flag, ' ');
  EXPECT_EQ(OutputFileState.results_page, 1);
  // The trace records the page on which the results start, so the two outputs can be matched.
  EXPECT_EQ(bridge_.trace.back(), "        Results begin on page   1 in output.");
}

TEST_F(OutputTest, RepeatedProcedureBannerReadsRepetitionOfRunLogLine) {
  OpenOutputFile();
  TraceState.run_log_line = 7;
  // A repetition counter above 1 changes the banner's wording from "Run log line" to "Repetition
  // ... of run log line".
  TraceState.repetition_counter = 3;
  DataAreaShape.SampleCount = 5;
  WriteResultsHeader(0);
  const Lines lines = FileLines();
  // The heading is the second line, after the rule, so two lines must exist before it is indexed.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            " | TARBEK Estimation Results    Repetition   3 of run log line    7  Page   1 |");
}

TEST_F(OutputTest, TraceHeaderNumberedLinesAndContinuations) {
  // The arguments are the text, its length and the kind of line: 1 starts a numbered instruction,
  // 2 continues one. The first call also writes the five header lines.
  WriteTraceLine("READ;File=data.csv$", 19, 1);
  WriteTraceLine(std::string(100, 'c'), 100, 2);
  // STOP is neither traced nor counted, so the REGRESS line that follows gets number 2.
  WriteTraceLine("STOP$", 5, 1);
  WriteTraceLine("REGRESS;Lhs=y;Rhs=one,x$", 24, 1);
  const std::string rule = " +" + std::string(76, '=') + "+";
  EXPECT_EQ(
      bridge_.trace,
      (Lines{rule,
             " |                         TARBEK Execution Trace                    Page   1 |",
             rule, "  Line   Program Instruction", " ----   " + std::string(71, '-'),
             "    1   READ;File=data.csv$", "        " + std::string(71, 'c'),
             "    2   REGRESS;Lhs=y;Rhs=one,x$"}));
  EXPECT_EQ(TraceState.run_log_line, 2);
}

TEST_F(OutputTest, TraceOffAndRepeatedRunsStillCountLines) {
  WriteTraceLine("READ$", 5, 1);
  const std::size_t traced = bridge_.trace.size();
  TraceState.trace_switch = 0;  // NOTRACE
  WriteTraceLine("CREATE;x=1$", 11, 1);
  WriteTraceLine("continued", 9, 2);
  TraceState.trace_switch = 1;
  // A repetition counter of 2 keeps the line out of the trace but not out of the count. READ,
  // CREATE and CALC give 3; the continuation adds nothing.
  TraceState.repetition_counter = 2;
  WriteTraceLine("CALC;list;1$", 12, 1);
  EXPECT_EQ(bridge_.trace.size(), traced);
  EXPECT_EQ(TraceState.run_log_line, 3);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
