// The batch runner's engine bridge: output lines to standard output (error lines in red
// only when standard output is a terminal), trace lines to a file when one is asked for,
// message boxes as lines on standard error, yes/no questions answered by an option or, on
// a terminal, by the user, file dialogs cancelled, and a progress line on standard error
// only when it is a terminal. Ctrl-C, SIGTERM and SIGHUP set the engine's StopFlag; the
// question a routine then asks ("Stop iterations?") is answered yes when there is no terminal
// to ask, and a stop answered yes ends the run before its next command. A second request ends
// the program at once, with one line on standard error. Plots are dropped, or written as text
// blocks to the file of --plot-data.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "platform/recio/replacing_file.h"

namespace tbk {

struct ConsoleBridgeOptions {
  std::string trace_path;      // --trace F: the execution trace goes to F (empty: nowhere)
  std::string plot_data_path;  // --plot-data F: each plot request as a text block in F
  // --yes 'Y', --no 'N'; 0: ask on a terminal, else take the question's default answer 'N'
  // and say so on the error stream.
  char answer = 0;
  // Characters of the user's run text in the command file, before the line the runner
  // appends (STOP). A line that starts beyond them is the runner's own: AdvanceRunPosition
  // then says that no run text remains. Negative: unknown, every line counts as run text.
  long long run_text_length = -1;
  std::FILE* out = stdout;   // the output window's stream
  std::FILE* err = stderr;   // message boxes, questions, progress
  int out_is_terminal = -1;  // -1: ask the system; 0 / 1 to force (tests)
  int err_is_terminal = -1;
  int in_is_terminal = -1;
};

class ConsoleBridge : public EngineBridge {
 public:
  // Opens the trace file and the plot data file when they are named; status() is 1 when the
  // trace file could not be opened, 2 when the plot data file could not.
  explicit ConsoleBridge(ConsoleBridgeOptions options);
  ~ConsoleBridge() override;
  ConsoleBridge(const ConsoleBridge&) = delete;
  ConsoleBridge& operator=(const ConsoleBridge&) = delete;

  int status() const { return status_; }
  // Closes the trace file: 0, or the system's error number when a write to it failed.
  int CloseTrace();
  // Flushes the output stream: 0, or the system's error number of the first write to it that
  // failed.
  int FlushOutput();
  // Lets Ctrl-C, SIGTERM and SIGHUP request a stop for the rest of the program: the first
  // sets StopFlag (the run stops between commands), a second writes one line on the error
  // stream with the errors and warnings so far, removes the cleanup file and ends the program
  // at once with status 1.
  static void InstallStopHandler();
  // The file a second stop request removes (the run's temporary copy); empty for none.
  static void SetStopCleanupFile(std::string_view path);

  void WriteOutputText(std::string_view text, int style) override;
  void WriteTraceText(std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void ShowInfoMessage(std::string_view text) override;
  void ShowPlainMessage(std::string_view text) override;
  void ShowErrorMessage(std::string_view text) override;
  char AskYesNo(std::string_view text) override;
  int AskFileName(std::string_view initial, std::string& path) override;
  void AdvanceRunPosition(int first, int last, int& done) override;
  void StartProgressBar(int n) override;
  void StepProgressBar() override;
  void HideProgressBar() override;
  // The optimiser's iteration display: one line on standard error, redrawn in place, only
  // when standard error is a terminal.
  void BeginIterationDisplay(std::string_view header) override;
  void SendIterationRecord(const IterationRecord& record) override;
  void EndIterationDisplay() override;
  // With --plot-data, the request's text block appended to the file; otherwise dropped.
  void HandOverPlot(std::unique_ptr<CPlotRequest> request) override;
  // Closes the plot data file: 0, or the system's error number when a write to it failed.
  int ClosePlotData();

 private:
  void DrawProgress();
  void ClearProgress();

  ConsoleBridgeOptions options_;
  std::FILE* trace_ = nullptr;
  std::FILE* plot_data_ = nullptr;
  // The two files are written under temporary names and renamed over theirs when closed.
  recio::ReplacingFile trace_file_, plot_data_file_;
  int plot_data_error_ = 0;
  int plots_ = 0;
  int trace_error_ = 0;  // errno of a failed write to the trace file
  int out_error_ = 0;    // errno of the first failed write to the output stream
  int status_ = 0;
  bool color_ = false;
  bool progress_on_terminal_ = false;
  bool ask_on_terminal_ = false;
  int progress_range_ = 0;
  int progress_done_ = 0;
  int progress_drawn_ = -1;  // the last percentage drawn
  bool progress_visible_ = false;
  std::string iteration_header_;  // non-empty while the iteration display is shown
  bool stop_confirmed_ = false;   // a stop request was answered yes: the run ends
};

}  // namespace tbk
