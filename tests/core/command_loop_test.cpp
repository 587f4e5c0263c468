// The command loop: whole runs of a temporary command file written as the bridge writes it
// (text + "\r\nSTOP"), with test routines in the dispatch table that record what reached them.
#include "fsrc/core/command_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

// What the test routines saw: "<tag>:<command text>".
std::vector<std::string> calls;
int stop_after_calls = 0;  // > 0: the routine raises StopFlag at that call

std::string BufferText() {
  const int end = CommandBuffer.EndPosition();
  return std::string(CommandBuffer.View(1, end > 0 ? end : 0));
}

void Record(const std::string& tag) {
  calls.push_back(tag + ":" + BufferText());
  if (stop_after_calls > 0 && static_cast<int>(calls.size()) == stop_after_calls) StopFlag = 1;
}

void RegressRoutine(ModelCommandRecord&) {
  Record("REGR " + CommandLoopState.verb2 + " " + std::to_string(CurrentModelCode));
}
void UserFunctionRoutine(ModelCommandRecord&) {
  Record("USER " + std::to_string(CommandReaderState.nonlinear_least_squares));
}
void CalcRoutine() {
  Record("CALC");
}
void CreateRoutine() {
  Record("CREA");
}
void SampleRoutine() {
  Record("SAMP");
}
void IncludeRoutine() {
  Record("INCL");
}
void DeleteRoutine() {
  Record("DELE");
}
void ReadRoutine() {
  Record("READ " + std::to_string(CommandLoopState.ImportExportSwitch));
}

// The recording bridge that, like the runner's, tells the reader where the user's run text
// ends, so that the closing STOP line is not echoed.
class RunBridge : public testing::RecordingBridge {
 public:
  void AdvanceRunPosition(int first, int, int& done) override {
    done = run_length >= 0 && first > run_length ? 1 : 0;
  }
  long long run_length = -1;
};

class CommandLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recio::CloseAllUnits();
    ResetCommandReader();
    ResetOutputRecords();
    CommandDispatchTable = CommandDispatchTableRecord{};
    CommandLoopState = CommandLoopStateRecord{};
    calls.clear();
    stop_after_calls = 0;
    // The loop is tested with recording routines in place of the real ones, and without the
    // model pre-scan, which has tests of its own.
    CommandDispatchTable.prescan_model = nullptr;
    CommandDispatchTable.after_model = nullptr;
    CommandDispatchTable.model[kModelLinearRegression] = &RegressRoutine;
    CommandDispatchTable.model[kModelMinimize] = &UserFunctionRoutine;
    CommandDispatchTable.general[kVerbRead] = &ReadRoutine;
    CommandDispatchTable.general[kVerbCreate] = &CreateRoutine;
    CommandDispatchTable.general[kVerbCalculate] = &CalcRoutine;
    CommandDispatchTable.general[kVerbSample] = &SampleRoutine;
    CommandDispatchTable.general[kVerbInclude] = &IncludeRoutine;
    CommandDispatchTable.general[kVerbDelete] = &DeleteRoutine;
  }
  void TearDown() override {
    recio::CloseAllUnits();
    for (const std::string& p : paths_) std::remove(p.c_str());
    ImputationRunState = ImputationRunStateRecord{};
    CommandDispatchTable = CommandDispatchTableRecord{};
    StopFlag = 0;
  }

  // Writes a command file named prefix... holding text and the closing STOP line.
  std::string WriteCommandFile(const std::string& text, const char* prefix = "tbk") {
    std::string name = std::string("/tmp/") + prefix + "loopXXXXXX";
    const int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(name, std::ios::binary) << text << "\r\nSTOP";
    paths_.push_back(name);
    return name;
  }

  // One run as the bridge makes it.
  void Run(const std::string& text) {
    CommandFileName = WriteCommandFile(text);
    bridge_.run_length = static_cast<long long>(text.size());
    ExecuteCommands();
  }

  std::vector<std::string> Lines(int style) const {
    std::vector<std::string> lines;
    for (const auto& l : bridge_.output)
      if (l.style == style) lines.push_back(l.text.substr(0, l.text.find_last_not_of(' ') + 1));
    return lines;
  }

  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  RunBridge bridge_;
  std::vector<std::string> paths_;
};

TEST_F(CommandLoopTest, RegressRunsModelOneOnceAndTheFileIsDeleted) {
  Run("regress ; lhs = y ; rhs = one , x $\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"REGR REGR 1:LHS=Y;RHS=ONE,X$"}));
  EXPECT_EQ(Lines(kStyleEcho),
            (std::vector<std::string>{"|-> regress ; lhs = y ; rhs = one , x $"}));
  EXPECT_TRUE(Lines(kStyleError).empty());
  EXPECT_FALSE(Exists(CommandFileName));
  EXPECT_FALSE(recio::IsUnitOpen(kCommandFileUnit));
  EXPECT_EQ(InputUnits.base, kStandardInputUnit);
  EXPECT_EQ(OutputSwitches.InputMode, 1);
}

TEST_F(CommandLoopTest, NlsqArrivesAsModelTwentyWithItsFlag) {
  Run("NLSQ;Lhs=y$");
  EXPECT_EQ(calls, (std::vector<std::string>{"USER 40:LHS=Y$"}));
}

TEST_F(CommandLoopTest, RefusedCommandsDoNotStopTheRun) {
  Run("SHOW$\nLINE$\nCALC;a=1$\nREAD;File=x.dat$\nPROBIT;Lhs=y$\nCALC;b=2$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$", "READ 0:FILE=x.dat$", "CALC:B=2$"}));
  const std::string e1 = "Error      1: Unrecognized command.  (Missing ; ?)";
  EXPECT_EQ(
      Lines(kStyleError),
      (std::vector<std::string>{e1, e1, "Error    890: PROBIT is not available in this version."}));
}

// The verb is named as the user typed it, whatever its length; an alias typed under another
// name is named by its table entry.
TEST_F(CommandLoopTest, NotAvailableNamesTheVerbAsTyped) {
  Run("WRITE;File=x$\nDSTAT;Rhs=x$\n  dstatistics ; Rhs=x$\nDUMP;File=x$\n");
  EXPECT_EQ(Lines(kStyleError),
            (std::vector<std::string>{"Error    890: WRITE is not available in this version.",
                                      "Error    890: DSTAT is not available in this version.",
                                      "Error    890: DSTATISTICS is not available in this version.",
                                      "Error    890: SAVE is not available in this version."}));
}

// The bridge's closing STOP line never joins a command left without its "$": the command is
// named in a warning, and the counts of the run say so.
TEST_F(CommandLoopTest, CommandWithoutItsDollarIsNamedNotRun) {
  Run("CALC;a=1$\nCALC;b=2");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$"}));
  EXPECT_EQ(Lines(kStyleError),
            (std::vector<std::string>{
                "Warning 1163: The last command (CALC) has no $ and was not run."}));
  EXPECT_EQ(ReportCounts.errors, 0);
  EXPECT_EQ(ReportCounts.warnings, 1);
  EXPECT_FALSE(Exists(CommandFileName));
}

void OutOfMemoryRoutine() {
  Record("CREA");
  throw std::bad_alloc();
}

// Memory running out in a command is an error that ends the run, never an abort.
TEST_F(CommandLoopTest, OutOfMemoryEndsTheRunWithAnError) {
  CommandDispatchTable.general[kVerbCreate] = &OutOfMemoryRoutine;
  Run("CALC;a=1$\nCREATE;x=1$\nCALC;b=2$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$", "CREA:X=1$"}));
  EXPECT_EQ(Lines(kStyleError),
            (std::vector<std::string>{
                "Error    862: Out of memory. The command was not completed; run ended."}));
  EXPECT_EQ(ReportCounts.errors, 1);
  EXPECT_FALSE(Exists(CommandFileName));
  EXPECT_EQ(OutputSwitches.InputMode, 1);
}

void WriteLineRoutine() {
  Record("CALC");
  WriteOutputLine("a result line");
}

// A write to the output file that fails is reported with the command that made it, with the
// file and the system's reason, and the output goes on to the window alone.
TEST_F(CommandLoopTest, FailedOutputFileWriteIsAnError) {
  CommandDispatchTable.general[kVerbCalculate] = &WriteLineRoutine;
  ASSERT_EQ(recio::OpenUnit(kOutputFileUnit, "/dev/full", recio::FileStatus::kUnknown,
                            recio::FileForm::kFormatted),
            recio::kOk);
  OutputFileState.unit = kOutputFileUnit;
  OutputFileState.open = 1;
  Run("CALC;a=1$\nCALC;b=2$\n");
  EXPECT_EQ(Lines(kStyleError),
            (std::vector<std::string>{
                "Error    281: OPEN or WRITE error on last command. Disk problem? Missing?",
                "              /dev/full: No space left on device"}));
  EXPECT_EQ(OutputFileState.open, 0);
  EXPECT_FALSE(recio::IsUnitOpen(kOutputFileUnit));
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CommandLoopTest, StopAloneOnALineEndsTheRun) {
  Run("CALC;a=1$\nSTOP\nCALC;b=2$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$"}));
  EXPECT_FALSE(Exists(CommandFileName));
}

TEST_F(CommandLoopTest, UnclosedCommentCarriesIntoTheNextRun) {
  Run("CALC;a=1$\n/* left open\n");
  Run("CALC;b=2$\nclosed here */\nCALC;c=3$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$", "CALC:C=3$"}));
}

TEST_F(CommandLoopTest, StopFlagEndsTheRunBetweenCommands) {
  stop_after_calls = 1;
  Run("CALC;a=1$\nCALC;b=2$\nCALC;c=3$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$"}));
  EXPECT_EQ(CommandLoopState.stopped_by_user, 1);
  EXPECT_FALSE(Exists(CommandFileName));
  // The next run starts with the flag cleared.
  stop_after_calls = 0;
  Run("CALC;d=4$\n");
  EXPECT_EQ(calls.back(), "CALC:D=4$");
  EXPECT_EQ(CommandLoopState.stopped_by_user, 0);
}

TEST_F(CommandLoopTest, AStopMadeBeforeTheRunCountsOnlyWhenTheRunnerKeepsIt) {
  // The runner's Ctrl-C during its start: the run ends before its first command.
  StopFlag = 1;
  CommandFileName = WriteCommandFile("CALC;a=1$\n");
  ExecuteCommands(/*keep_pending_stop=*/true);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(CommandLoopState.stopped_by_user, 1);
  EXPECT_FALSE(Exists(CommandFileName));
  // A stale request from an earlier run is dropped otherwise.
  StopFlag = 1;
  Run("CALC;b=2$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:B=2$"}));
  EXPECT_EQ(CommandLoopState.stopped_by_user, 0);
}

TEST_F(CommandLoopTest, OnlyTemporaryCommandFilesAreDeleted) {
  CommandFileName = WriteCommandFile("CALC;a=1$\n", "user");
  ExecuteCommands();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(Exists(CommandFileName));
}

TEST_F(CommandLoopTest, MissingCommandFileIsReported) {
  CommandFileName = "/tmp/tbk-no-such-command-file";
  ExecuteCommands();
  EXPECT_EQ(Lines(kStyleError).size(), 1u);
  EXPECT_EQ(InputUnits.base, kStandardInputUnit);
}

TEST_F(CommandLoopTest, ReplicationModeServesOnlyItsVerbs) {
  ImputationRunState.replication_mode = 1;
  Run("SAMPLE;All$\nCREATE;x=1$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CREA:X=1$"}));
  EXPECT_TRUE(Lines(kStyleError).empty());
  EXPECT_EQ(ImputationRunState.replication_mode, 0);  // cleared at the end of the run
}

TEST_F(CommandLoopTest, ImportIsServedAsRead) {
  Run("IMPORT;File=a.csv$\nREAD;File=b$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"READ 1:FILE=a.csv$", "READ 0:FILE=b$"}));
}

// The restore reads SKIP's indicator (the recording CREATE makes none: it stands in the table
// here as the real CREATE leaves it). With no data and no indicator there is no sample to give
// back and no restore is run.
TEST_F(CommandLoopTest, SkipRestoresTheSampleAfterEachModel) {
  const RestoreOnExit count(DataAreaShape.VariableCount, 1);
  const RestoreOnExit name(VariableNameTable[At(2)], EngineName(kSkipIndicatorName));
  Run("SKIP\nREGRESS;Lhs=y$\nNOSKIP\n");
  EXPECT_EQ(calls,
            (std::vector<std::string>{"CREA:FILL;sample=0$", "CREA:sample=1$", "REGR REGR 1:LHS=Y$",
                                      "INCL:NEW;sample=1$", "DELE:sample$"}));
  EXPECT_EQ(CommandReaderState.skip_switch, 0);
  EXPECT_TRUE(Lines(kStyleError).empty());
  calls.clear();
  DataAreaShape.VariableCount = 0;
  VariableNameTable[At(2)] = EngineName();
  Run("SKIP\nREGRESS;Lhs=y$\nNOSKIP\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CREA:FILL;sample=0$", "CREA:sample=1$",
                                             "REGR REGR 1:LHS=Y$", "DELE:sample$"}));
}

// A pre-scan that refuses SORT, as the real one does while SORT is not built (the model
// number is then 0).
void RefuseSortPrescan(ModelCommandRecord&) {
  if (CurrentModelCode == kModelSort) CurrentModelCode = 0;
}

// SORT returns to the loop head at once, also when its pre-scan refused it: no exit-status
// line in the trace. Other models end with one.
TEST_F(CommandLoopTest, SortWritesNoExitStatus) {
  CommandDispatchTable.prescan_model = &RefuseSortPrescan;
  Run("SORT;Lhs=x$\nREGRESS;Lhs=y$\n");
  int exit_lines = 0;
  for (const std::string& t : bridge_.trace)
    if (t.find("Exit status for this model command is") != std::string::npos) ++exit_lines;
  EXPECT_EQ(exit_lines, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"REGR REGR 1:LHS=Y$"}));
}

TEST_F(CommandLoopTest, TimerNotesAndElapsedTime) {
  // TIME is complete at the end of its line; NOTIME needs its "$".
  Run("TIME\nREGRESS;Lhs=y$\nNOTIME$\nREGRESS;Lhs=y$\n");
  EXPECT_EQ(calls.size(), 2u);
  int set_lines = 0;
  for (const std::string& t : bridge_.trace)
    if (t.find("Execution timer for models set at ") != std::string::npos) ++set_lines;
  EXPECT_EQ(set_lines, 1);
  int elapsed = 0;
  for (const std::string& l : bridge_.OutputTexts())
    if (l.starts_with("Elapsed time:")) ++elapsed;
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(CommandLoopState.ModelTimerSwitch, 0);
}

TEST_F(CommandLoopTest, CloseSendsOutputBackToTheStandardUnit) {
  const std::string out = WriteCommandFile("", "out");
  ASSERT_EQ(recio::OpenUnit(kOutputFileUnit, out, recio::FileStatus::kReplace,
                            recio::FileForm::kFormatted),
            recio::kOk);
  OutputFileState.unit = kOutputFileUnit;
  OutputFileState.open = 1;
  Run("TYPE;to the file$\nCLOSE\nTYPE;to the window only$\n");
  EXPECT_EQ(OutputFileState.unit, kStandardOutputUnit);
  EXPECT_EQ(OutputFileState.open, 0);
  EXPECT_FALSE(recio::IsUnitOpen(kOutputFileUnit));
  std::ifstream in(out);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, " to the file\n");
}

TEST_F(CommandLoopTest, DebugNoInsideAProcedureEndsOnlyTheProcedure) {
  Run("PROC\nCALC;a=1$\nCALC;b=2$\nENDPROC\n");
  ProcedureBuffer.current_command = 1;
  bridge_.yes_no_answer = 'N';
  OutputSwitches.DebugMode = 1;
  Run("CALC;c=3$\n");
  // The first procedure command is refused by the answer; the procedure ends there and the
  // command file goes on (where the next answer ends the run).
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(bridge_.questions.size(), 2u);
  EXPECT_EQ(ProcedureBuffer.current_command, 0);
}

void DataLinesRoutine() {
  std::string line;
  int done = 0;
  ReadCommandStreamLine(InputUnits.current, line, done);
  Record("DATA " + line);
}

TEST_F(CommandLoopTest, LinesReadByARoutineKeepTheRunPosition) {
  CommandDispatchTable.general[kVerbData] = &DataLinesRoutine;
  Run("DATA\n1 2 3\nTYPE;x$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"DATA 1 2 3:$"}));
  // The closing STOP line is still known as the bridge's own: not echoed.
  EXPECT_EQ(Lines(kStyleEcho), (std::vector<std::string>{"|-> DATA", "|-> TYPE;x$"}));
}

TEST_F(CommandLoopTest, ProcedureRecordedInOneRunIsFiledForTheNext) {
  Run("PROC=Twice\nCALC;a=1$\nENDPROC\n");
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(ProcedureLibrary.count, 1);
  // A running procedure supplies its commands and ends at its STOP.
  ProcedureBuffer.current_command = 1;
  Run("CALC;b=2$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"CALC:A=1$", "CALC:B=2$"}));
  EXPECT_EQ(ProcedureBuffer.current_command, 0);
}

void VoskarRoutine(ModelCommandRecord&) {
  Record("VOSK " + std::to_string(CurrentModelCode));
}

TEST_F(CommandLoopTest, SavedModelCommandDropsTheAscPrefix) {
  CommandDispatchTable.model[kModelDiscreteChoice] = &VoskarRoutine;
  Run("DISCRETE;Lhs=y;Choices=a,b;ASCONLY$\nCALC;a=1$\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"VOSK 14:LHS=Y;CHOICES=A,B;ASCONLY$", "CALC:A=1$"}));
  // The saved copy drops the first four characters of a sub-command beginning ASC.
  EXPECT_EQ(CommandLoopState.SavedModelCommand, "LHS=Y;CHOICES=A,B;NLY$");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
