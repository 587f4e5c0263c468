// The batch runner's console bridge: trimmed output lines, red error lines only on a
// terminal, the trace file, message boxes on the error stream, yes/no answers, cancelled
// file dialogs, the run-text position answer, the progress line and Ctrl-C.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/tarbek-run/console_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

struct Streams {
  Streams() : out(std::tmpfile()), err(std::tmpfile()) {}
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
  }
  ConsoleBridgeOptions Options(int terminal) const {
    ConsoleBridgeOptions o;
    o.out = out;
    o.err = err;
    o.out_is_terminal = terminal;
    o.err_is_terminal = terminal;
    o.in_is_terminal = 0;
    return o;
  }
  std::FILE* out;
  std::FILE* err;
};

TEST(ConsoleBridgeTest, OutputLinesAreTrimmedAndRedOnlyOnATerminal) {
  Streams pipe;
  {
    ConsoleBridge bridge(pipe.Options(0));
    bridge.WriteOutputText("Error      1: Unrecognized command." + std::string(20, ' '), 2);
    bridge.WriteOutputText(std::string(60, ' '), 0);
  }
  EXPECT_EQ(Contents(pipe.out), "Error      1: Unrecognized command.\n\n");
  Streams tty;
  {
    ConsoleBridge bridge(tty.Options(1));
    bridge.WriteOutputText("Error      1: x   ", 2);
    bridge.WriteOutputText("plain", 0);
  }
  EXPECT_EQ(Contents(tty.out), "\033[31mError      1: x\033[0m\nplain\n");
}

TEST(ConsoleBridgeTest, TraceGoesToTheFileAskedFor) {
  const std::string path = std::string(TBK_BINARY_DIR) + "/console_bridge_trace.txt";
  Streams s;
  {
    ConsoleBridgeOptions o = s.Options(0);
    o.trace_path = path;
    ConsoleBridge bridge(o);
    ASSERT_EQ(bridge.status(), 0);
    bridge.WriteTraceText("    1   READ$   ");
  }
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "    1   READ$\n");
  std::remove(path.c_str());
  ConsoleBridgeOptions bad = s.Options(0);
  bad.trace_path = std::string(TBK_BINARY_DIR) + "/no/such/dir/trace.txt";
  EXPECT_NE(ConsoleBridge(bad).status(), 0);
}

TEST(ConsoleBridgeTest, BoxesQuestionsDialogsAndRunPosition) {
  Streams s;
  ConsoleBridgeOptions o = s.Options(0);
  o.run_text_length = 20;
  {
    ConsoleBridge bridge(o);
    bridge.ShowErrorMessage("Error      1: Unrecognized command.   ");
    EXPECT_EQ(bridge.AskYesNo("Are you sure?"), 'N');  // not interactive: the default, said
    std::string path = "keep";
    EXPECT_NE(bridge.AskFileName("data.csv", path), 1);
    EXPECT_EQ(path, "keep");
    int done = -1;
    bridge.AdvanceRunPosition(15, 20, done);
    EXPECT_EQ(done, 0);
    bridge.AdvanceRunPosition(23, 26, done);  // the runner's own STOP line
    EXPECT_EQ(done, 1);
    bridge.StartProgressBar(10);  // not a terminal: no progress line
    bridge.StepProgressBar();
    bridge.HideProgressBar();
  }
  EXPECT_EQ(Contents(s.err),
            "tarbek-run: Error      1: Unrecognized command.\n"
            "tarbek-run: Are you sure? -- answered N (no terminal; --yes or --no answers)\n");
  EXPECT_EQ(Contents(s.out), "");
  o.answer = 'Y';
  EXPECT_EQ(ConsoleBridge(o).AskYesNo("Overwrite?"), 'Y');
}

TEST(ConsoleBridgeTest, ProgressLineOnlyOnATerminalAndClearedBeforeOutput) {
  Streams s;
  {
    ConsoleBridge bridge(s.Options(1));
    bridge.StartProgressBar(4);
    bridge.StepProgressBar();
    bridge.WriteOutputText("line", 0);
  }
  const std::string err = Contents(s.err);
  EXPECT_NE(err.find("  0%"), std::string::npos);
  EXPECT_NE(err.find(" 25%"), std::string::npos);
  EXPECT_EQ(err.substr(err.size() - 4), "\r\033[K");
}

TEST(ConsoleBridgeTest, IterationDisplayOnlyOnATerminal) {
  for (int terminal : {0, 1}) {
    Streams s;
    {
      ConsoleBridge bridge(s.Options(terminal));
      SetEngineBridge(&bridge);
      BeginIterationDisplay(100, "BFGS");
      SendIterationRecord(1, 1, "", 0.5, 0.0, 0.0);  // a line-search try is not shown
      SendIterationRecord(3, 2, "", 123.25, 0.0, 0.0);
      EndIterationDisplay();
      SetEngineBridge(nullptr);
    }
    const std::string err = Contents(s.err);
    if (terminal == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("BFGS, max=100  iteration 2  F = 123.25"), std::string::npos) << err;
      EXPECT_EQ(err.find("0.5"), std::string::npos);
      EXPECT_EQ(err.substr(err.size() - 4), "\r\033[K");  // cleared at the end
    }
  }
}

TEST(ConsoleBridgeTest, CtrlCSetsTheStopFlag) {
  StopFlag = 0;
  ConsoleBridge::InstallStopHandler();
  std::raise(SIGINT);
  EXPECT_EQ(StopFlag.load(), 1);
  StopFlag = 0;
  std::signal(SIGINT, SIG_DFL);
}

// With no terminal to ask, the question a routine asks because of a stop request is answered
// yes, whatever --no says; when the routine has cleared the flag to finish its own work, the
// next search of the command and the next line or command read raise it again, so that the
// run ends there.
TEST(ConsoleBridgeTest, AStopRequestAnswersItsQuestionAndEndsTheRun) {
  Streams s;
  ConsoleBridgeOptions o = s.Options(0);
  o.answer = 'N';
  {
    ConsoleBridge bridge(o);
    bridge.SetStatusText("READ");
    EXPECT_EQ(StopFlag.load(), 0);  // no request: nothing raised
    StopFlag = 1;
    EXPECT_EQ(bridge.AskYesNo("Stop button pressed. Stop iterations?"), 'Y');
    StopFlag = 0;  // the optimiser leaves its iterations
    EXPECT_EQ(bridge.AskYesNo("Display results as of this iteration?"), 'N');
    // A later search of the same command (an estimator's second stage) meets the request
    // again at its start, and its question is answered yes too.
    bridge.BeginIterationDisplay("BFGS, max=100");
    EXPECT_EQ(StopFlag.load(), 1);
    EXPECT_EQ(bridge.AskYesNo("Stop button pressed. Stop iterations?"), 'Y');
    StopFlag = 0;
    // The next line of the command file, or the next command, ends the run.
    int done = 0;
    bridge.AdvanceRunPosition(1, 10, done);
    EXPECT_EQ(StopFlag.load(), 1);
    StopFlag = 0;
    bridge.SetStatusText("TYPE");
    EXPECT_EQ(StopFlag.load(), 1);
    StopFlag = 0;
  }
  const std::string asked =
      "tarbek-run: Stop button pressed. Stop iterations? -- answered Y (a stop was requested)\n";
  EXPECT_EQ(Contents(s.err), asked + asked);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
