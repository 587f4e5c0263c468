// The command reader: what ReadNextCommand leaves in CommandBuffer and returns as the verbs,
// the echo, comments, the reader's own verbs, over-long commands and procedure recording.
// Each test feeds a small command file as unit 8, as the command loop does.
#include "fsrc/core/command_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/string_table.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

class CommandReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recio::CloseAllUnits();
    ResetCommandReader();
    ResetOutputRecords();
    StringTable = StringTableRecord{};
    CommandDispatchTable = CommandDispatchTableRecord{};
    bridge_.Clear();
  }
  void TearDown() override {
    recio::CloseAllUnits();
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // Makes text the reader's input: a file on unit 8, input mode 1.
  void Feed(const std::string& text) {
    if (!path_.empty()) std::remove(path_.c_str());
    char name[] = "/tmp/tbkreaderXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << text;
    ASSERT_EQ(recio::OpenUnit(kCommandFileUnit, path_, recio::FileStatus::kOld,
                              recio::FileForm::kFormatted),
              recio::kOk);
    InputUnits.base = kCommandFileUnit;
    OutputSwitches.InputMode = 1;
  }

  void Read() { ReadNextCommand(verb_, verb2_); }

  // The processed command up to its end (trailing blanks removed).
  static std::string Buffer() {
    std::string s(CommandBuffer.View(1, kCommandBufferLength));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError)
        lines.push_back(l.text.substr(0, l.text.find_last_not_of(' ') + 1));
    return lines;
  }

  testing::RecordingBridge bridge_;
  std::string path_;
  std::string verb_, verb2_;
};

TEST_F(CommandReaderTest, RegressIsEchoedAndLeavesItsSubcommands) {
  Feed("regress ; lhs = y ; rhs = one , x $\n");
  Read();
  EXPECT_EQ(verb_, "MODE");
  EXPECT_EQ(verb2_, "REGR");
  EXPECT_EQ(CurrentModelCode, 1);
  EXPECT_EQ(Buffer(), "LHS=Y;RHS=ONE,X$");
  ASSERT_FALSE(bridge_.output.empty());
  EXPECT_EQ(bridge_.output[0].text, "|-> regress ; lhs = y ; rhs = one , x $");
  EXPECT_EQ(bridge_.output[0].style, kStyleEcho);
  EXPECT_EQ(bridge_.status.back(), "REGR");
}

TEST_F(CommandReaderTest, LongLinesAreReadWholeAndTheEchoWraps) {
  // A line is not cut at the echo width: all of it reaches the command.
  const std::string values(300, '7');
  Feed("CALC;a=" + values + "$\n");
  Read();
  EXPECT_EQ(Buffer(), "A=" + values + "$");
  ASSERT_EQ(bridge_.output.size(), 2u);
  const std::string echoed = "CALC;a=" + values + "$";
  EXPECT_EQ(bridge_.output[0].text, "|-> " + echoed.substr(0, 251));
  EXPECT_EQ(bridge_.output[1].text, "    " + echoed.substr(251));
}

TEST_F(CommandReaderTest, ProcessedCommands) {
  struct Case {
    const char* input;
    const char* verb;
    const char* verb2;
    int model;
    const char* buffer;
  };
  const Case cases[] = {
      // Lines join without a blank; the verb is the first four non-blanks.
      {"REGRESS;Lhs=y;Rhs=one,\n   x$\n", "MODE", "REGR", 1, "LHS=Y;RHS=ONE,X$"},
      {"RE GR;Lhs=y$\n", "MODE", "REGR", 1, "LHS=Y$"},
      {"OLSQ;Lhs=y$\n", "MODE", "OLSQ", 1, "LHS=Y$"},
      {"MIOP;Lhs=y$\n", "MODE", "MIOP", 10, "LHS=Y$"},
      {"PSMATCH;Lhs=y$\n", "MODE", "PSMA", 66, "LHS=Y$"},
      {"clogit;Lhs=y$\n", "MODE", "CLOG", 14, "LHS=Y$"},
      {"CLCONVERT;Lhs=y$\n", "MODE", "    ", 75, "LHS=Y$"},
      // A model verb alone has no sub-commands (its own letters are none).
      {"REGRESS$\n", "MODE", "REGR", 1, "$"},
      {" regress \n $\n", "MODE", "REGR", 1, "$"},
      // Protected title text keeps its case and blanks.
      {"PLOT;Title=My Plot;Lhs=y$\n", "MODE", "PLOT", 5, "TITLe=My Plot;LHS=Y$"},
      // A quoted file name keeps its blank and loses the quotes.
      {"READ;File=\"my data.csv\";Nobs=5$\n", "READ", "    ", 0, "FILE=my data.csv;NOBS=5$"},
      {"OPEN;Output=Out Dir/res.txt$\n", "OPEN", "    ", 0, "OUTPut=Out Dir/res.txt$"},
      {"DSTAT;Rhs=x;Title=Means of x$\n", "MODE", "DSTA", 11, "RHS=X;TITLe=Means of x$"},
      {"OPEN;Input=\"My File.tbk\"$\n", "OPEN", "    ", 0, "INPUt=My File.tbk$"},
      // EXPORT's verb is not its own EXPORT= key: its quoted file name is protected too.
      {"EXPORT;*;File=\"my data.csv\"$\n", "EXPO", "    ", 0, "*;FILE=my data.csv$"},
      // LIST writes its file under the name as typed, as WRITE does.
      {"LIST;x;File=Out_list.txt$\n", "LIST", "    ", 0, "X;FILE=Out_list.txt$"},
      {"WRITE;x;File=Out_write.txt$\n", "WRIT", "    ", 0, "X;FILE=Out_write.txt$"},
      // LIST keeps its case for REGRESS but not its blanks; SURVIVAL never protects it.
      {"REGRESS;Lhs=y;List=a b$\n", "MODE", "REGR", 1, "LHS=Y;LIST=ab$"},
      {"SURVIVAL;List=a b$\n", "MODE", "SURV", 24, "LIST=AB$"},
      // A key with no value protects nothing: the "=" that follows is the next sub-command's.
      {"REGRESS;Lhs=y;List;Keep=yhat$\n", "MODE", "REGR", 1, "LHS=Y;LIST;KEEP=YHAT$"},
      {"PLOT;Title;Lhs=y$\n", "MODE", "PLOT", 5, "TITLe;LHS=Y$"},
      // Aliases of the first stage.
      {"CLEAR;x=1$\n", "CREA", "    ", 0, "X=1$"},
      {"DUMP;File=a$\n", "SAVE", "    ", 0, "FILE=a$"},
      // Echo prefixes of pasted output are dropped; "?" cuts the rest of a line.
      {"--> CALC;x = 1$\n", "CALC", "    ", 0, "X=1$"},
      {"|-> CALC;x = 1 ? and a remark $ here\n +2$\n", "CALC", "    ", 0, "X=1+2$"},
      {"? a comment line\nCALC;a=1$\n", "CALC", "    ", 0, "A=1$"},
      // One-line commands need no "$".
      {"STOP\n", "STOP", "    ", 0, "$"},
      {"  time  \nCALC$\n", "TIME", "    ", 0, "$"},
      {"EXECUTE\n", "EXEC", "    ", 0, "$"},
      // A short DEFINE keeps its text as typed.
      {"  DEFINE;a b c$\n", "DEFI", "    ", 0, "DEFINE;a b c$"},
      // STRING reaches the loop with the text after ";" and ST in front.
      {"STRING;st1=abc def$\n", "STRI", "    ", 0, "ST1=abc def$"},
      // A distribution name passes the reader (the loop refuses it).
      {"LINE$\n", "LINE", "    ", 0, "LINE$"},
      // Characters outside the allowed set become blanks (and are removed).
      {"CALC;a\t=\x01 1$\n", "CALC", "    ", 0, "A=1$"},
      // The command ends at the last "$" of its line.
      {"CALC;a=1$ b=2$\n", "CALC", "    ", 0, "A=1$B=2$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetUp();
    CurrentModelCode = 0;
    Feed(c.input);
    Read();
    EXPECT_EQ(verb_, c.verb);
    EXPECT_EQ(verb2_, c.verb2);
    if (std::string(c.verb) == "MODE") {
      EXPECT_EQ(CurrentModelCode, c.model);
    }
    EXPECT_EQ(Buffer(), c.buffer);
    EXPECT_TRUE(ErrorLines().empty());
    TearDown();
  }
}

TEST_F(CommandReaderTest, NlsqIsModelTwentyWithTheFlag) {
  Feed("NLSQ;Lhs=y$\nCALC;a=1$\n");
  Read();
  EXPECT_EQ(verb_, "MODE");
  EXPECT_EQ(verb2_, "NLSQ");
  EXPECT_EQ(CurrentModelCode, 20);
  EXPECT_EQ(CommandReaderState.nonlinear_least_squares, 40);
  Read();
  EXPECT_EQ(CommandReaderState.nonlinear_least_squares, 0);
}

TEST_F(CommandReaderTest, UnknownVerbsAreRefusedAndTheNextCommandIsRead) {
  Feed("SHOW$\nMODE;x$\nTYPE$\nCALC;a=1$\n");
  Read();
  EXPECT_EQ(verb_, "CALC");
  EXPECT_EQ(Buffer(), "A=1$");
  const std::string e1 = "Error      1: Unrecognized command.  (Missing ; ?)";
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{e1, e1, e1}));
}

TEST_F(CommandReaderTest, CommentBlocks) {
  Feed(
      "/* a block\nCALC;a=1$\nstill inside */ CALC;b=2$\n"
      "/* opened and closed */ CALC;c=3$\n"
      "CALC;d=4$\n");
  Read();
  EXPECT_EQ(Buffer(), "D=4$");
  EXPECT_EQ(CommandReaderState.in_comment, 0);
}

TEST_F(CommandReaderTest, CommentOpensOnlyInColumnOne) {
  Feed("   /* not a comment $\nCALC;a=1$\n");
  Read();
  EXPECT_EQ(ErrorLines().size(), 1u);  // "/*NO" is no verb
  EXPECT_EQ(verb_, "CALC");
}

TEST_F(CommandReaderTest, UnclosedCommentLastsAcrossInputs) {
  Feed("CALC;a=1$\n/* open to the end\n");
  Read();
  EXPECT_EQ(Buffer(), "A=1$");
  Read();
  EXPECT_EQ(verb_, "STOP");
  EXPECT_EQ(CommandReaderState.in_comment, 1);
  recio::CloseAllUnits();
  Feed("CALC;b=2$\nstill */\nCALC;c=3$\n");
  Read();
  EXPECT_EQ(Buffer(), "C=3$");
}

// At the end of the input a command without its "$" or an open comment is said, never
// dropped in silence: a numbered warning names it.
TEST_F(CommandReaderTest, EndOfInputNamesWhatWasLeftOpen) {
  Feed("CALC;a=1$\nregress ; lhs = y\n ; rhs = x\n");
  Read();
  EXPECT_EQ(Buffer(), "A=1$");
  Read();
  EXPECT_EQ(verb_, "STOP");
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                "Warning 1163: The last command (REGRESS) has no $ and was not run."}));
  bridge_.Clear();
  recio::CloseAllUnits();
  CommandReaderState.in_comment = 0;
  Feed("/* a comment never closed\nCALC;b=2$\n");
  Read();
  EXPECT_EQ(verb_, "STOP");
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                "Warning 1162: A /* comment is still open at the end of the input."}));
}

TEST_F(CommandReaderTest, CommandLengthLimit) {
  // 10,000 characters in 100 lines: accepted. One more: error 2, the rest of the command
  // is passed over and the next command is read.
  auto command = [](int length) {
    std::string text = "CALC;a=";
    std::string body(static_cast<std::size_t>(length) - text.size() - 1, '1');
    text += body + "$";
    std::string lines;
    for (std::size_t at = 0; at < text.size(); at += 100) lines += text.substr(at, 100) + "\n";
    return lines;
  };
  Feed(command(10000) + command(10001) + "CALC;b=2$\n");
  Read();
  EXPECT_EQ(verb_, "CALC");
  EXPECT_EQ(Buffer().size(), 10000u - 5u);
  EXPECT_TRUE(ErrorLines().empty());
  Read();
  EXPECT_EQ(Buffer(), "B=2$");
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{"Error      2: Command is more than 10,000 characters."}));
}

TEST_F(CommandReaderTest, LineLongerThanTheBufferIsErrorTwo) {
  Feed("CALC;a=" + std::string(12000, '1') + "\n+2$\nCALC;b=2$\n");
  Read();
  EXPECT_EQ(Buffer(), "B=2$");
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{"Error      2: Command is more than 10,000 characters."}));
}

TEST_F(CommandReaderTest, ReaderVerbsAreCarriedOutHere) {
  Feed(
      "TYPE;Hello, World$\nTITLE;My Own Title$\nVERSION\nDEBUG\nNODEBUG\n"
      "SILENT\nANALYZE\nCALC;a=1$\n");
  OutputSwitches.OutputSuppressed = 0;
  Read();
  EXPECT_EQ(verb_, "CALC");
  const std::vector<std::string> lines = bridge_.OutputTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Hello, World"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "This is Version 6 of VOSKAR with TARBEK 11(9/21/2019:16:00)."),
            lines.end());
  EXPECT_EQ(TitleText.substr(0, 13), "My Own Title ");
  EXPECT_EQ(TitleText.size(), 72u);
  EXPECT_EQ(OutputSwitches.DebugMode, 0);
  EXPECT_EQ(bridge_.info_boxes.size(), 1u);
}

TEST_F(CommandReaderTest, TraceSwitchesAndNumberedLines) {
  Feed("CALC;a=1$\nNOTRACE\nCALC;b=2$\nTRACE\nCALC;c=3$\n");
  Read();
  Read();
  Read();
  EXPECT_EQ(TraceState.trace_switch, 1);
  bool off_note = false, resumed = false, b_traced = false;
  for (const std::string& t : bridge_.trace) {
    off_note |= t.find("NOTRACE: Trace has been turned off at this point.") != std::string::npos;
    resumed |= t.find("TRACE has been resumed.") != std::string::npos;
    b_traced |= t.find("CALC;b=2$") != std::string::npos;
  }
  EXPECT_TRUE(off_note);
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(b_traced);
  EXPECT_EQ(TraceState.run_log_line, 5);  // every command line is counted, traced or not
}

TEST_F(CommandReaderTest, DebugModeAsksBeforeEachCommand) {
  bridge_.yes_no_answer = 'N';
  Feed("DEBUG\nCALC;a=1$\nCALC;b=2$\n");
  Read();
  EXPECT_EQ(verb_, "STOP");
  EXPECT_EQ(bridge_.questions.size(), 1u);
}

TEST_F(CommandReaderTest, StringTextsAreSubstituted) {
  StringTable.text[1] = "abc";
  Feed("CALC;y=\"ST1\"+\"ST0\"$\n");
  Read();
  EXPECT_EQ(Buffer(), "Y=abc+$");
}

TEST_F(CommandReaderTest, ProcedureIsRecordedAndFiled) {
  Feed("PROC=Myproc{a, b}\nCALC;a = 1$\ncreate;x=a\n$\nENDPROC\nCALC;b=2$\n");
  Read();
  EXPECT_EQ(verb_, "CALC");
  EXPECT_EQ(Buffer(), "B=2$");
  EXPECT_EQ(CommandReaderState.recording, 0);
  EXPECT_EQ(ProcedureBuffer.next_slot, 4);
  EXPECT_EQ(ProcedureBuffer.Command(1), "CALC;A=1$");
  EXPECT_EQ(ProcedureBuffer.Command(2), "CREATE;X=A$");
  EXPECT_EQ(ProcedureBuffer.Command(3), "STOP$");
  EXPECT_EQ(ProcedureBuffer.line_number[1], 10);
  EXPECT_EQ(ProcedureBuffer.line_number[3], 9999);
  ASSERT_EQ(ProcedureLibrary.count, 1);
  const ProcedureLibraryEntry& p = ProcedureLibrary.procedure[1];
  EXPECT_EQ(p.name.str(), "MYPROC");
  EXPECT_EQ(p.parameter_count, 2);
  EXPECT_EQ(p.parameter[1].str(), "A");
  EXPECT_EQ(p.parameter[2].str(), "B");
  EXPECT_EQ(p.text, "CALC;A=1$CREATE;X=A$STOP$");
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(CommandReaderTest, ProcedureBufferFull) {
  std::string text = "PROC\n";
  for (int i = 1; i <= 201; ++i) text += "CALC;a=" + std::to_string(i) + "$\n";
  Feed(text + "ENDPROC\nCALC;b=2$\n");
  Read();
  EXPECT_EQ(Buffer(), "B=2$");
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{
                              "Error     34: Procedure-buffer full (10000 characters or > 200 "
                              "commands)."}));
  EXPECT_EQ(CommandReaderState.recording, 0);
  EXPECT_EQ(ProcedureBuffer.Command(200), "CALC;A=200$");
  EXPECT_EQ(ProcedureBuffer.Command(201), "STOP$");
}

TEST_F(CommandReaderTest, EleventhNamedProcedureAndDeletion) {
  std::string text;
  for (int i = 1; i <= 11; ++i) text += "PROC=P" + std::to_string(i) + "\nCALC;a=1$\nENDPROC\n";
  Feed(text + "PROC=P3\nCALC;b=2$\nENDPROC\nPROC;Delete = P1, P2$\nCALC;c=3$\n");
  Read();
  EXPECT_EQ(Buffer(), "C=3$");
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                "Error    422: PROC=a new name. You already have 10 procs. defined."}));
  ASSERT_EQ(ProcedureLibrary.count, 8);
  EXPECT_EQ(ProcedureLibrary.procedure[1].name.str(), "P3");
  EXPECT_EQ(ProcedureLibrary.procedure[1].text, "CALC;B=2$STOP$");  // replaced
  EXPECT_EQ(ProcedureLibrary.procedure[8].name.str(), "P10");
  EXPECT_EQ(ProcedureLibrary.Find(EngineName("P11")), 0);
}

TEST_F(CommandReaderTest, BadParameterListKeepsTheProcedure) {
  Feed("PROC=Q{a,b\nCALC;a=1$\nENDPROC\nCALC;b=2$\n");
  Read();
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{
                "Error    230: PROC=name{...}$ Expected to find }$ to end command. Syntax."}));
  ASSERT_EQ(ProcedureLibrary.count, 1);
  EXPECT_EQ(ProcedureLibrary.procedure[1].parameter_count, 0);
}

TEST_F(CommandReaderTest, EndOfInputClosesARecording) {
  Feed("PROC=R\nCALC;a=1$\n");
  Read();
  EXPECT_EQ(verb_, "STOP");
  EXPECT_EQ(CommandReaderState.recording, 0);
  EXPECT_EQ(ProcedureLibrary.count, 1);
  EXPECT_EQ(ProcedureBuffer.Command(2), "STOP$");
}

TEST_F(CommandReaderTest, RunningProcedureSuppliesTheCommands) {
  Feed("PROC\nregress;lhs=y;rhs=one,x$\nENDPROC\nCALC;z=1$\n");
  Read();
  EXPECT_EQ(Buffer(), "Z=1$");
  ProcedureBuffer.current_command = 1;
  Read();
  EXPECT_EQ(verb_, "MODE");
  EXPECT_EQ(verb2_, "REGR");
  EXPECT_EQ(Buffer(), "LHS=Y;RHS=ONE,X$");
  Read();
  EXPECT_EQ(verb_, "STOP");
}

TEST_F(CommandReaderTest, InputModeTwoGivesStop) {
  Feed("CALC;a=1$\n");
  OutputSwitches.InputMode = 2;
  Read();
  EXPECT_EQ(verb_, "STOP");
  EXPECT_EQ(OutputSwitches.InputMode, 1);
}

TEST_F(CommandReaderTest, SmallScanners) {
  CommandBuffer.Assign("AB   C$");
  EXPECT_EQ(SkipBlanks(3), 6);
  EXPECT_EQ(SkipBlanks(1), 1);
  EXPECT_EQ(PreviousNonBlank(6), 'B');
  EXPECT_EQ(PreviousNonBlank(1), ' ');
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
