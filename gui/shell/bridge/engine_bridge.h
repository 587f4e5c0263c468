// CEngineBridge: the desktop application's one road into the engine. A window hands it
// command text; the bridge writes the text with a closing STOP line to a temporary command
// file "tbk..." and runs the engine's command loop on one worker thread that lives from the
// first run until the bridge goes. While the engine runs, its callbacks reach the GUI thread:
// output and trace lines are queued and delivered in batches; every other callback is a
// blocking call that the GUI thread serves (the engine waits), after the queued lines. Boxes,
// questions and the file dialog are shown by the GUI thread.
//
// Asynchronous runs return at once; synchronous runs (RunCommandsAndWait, menus) wait in a
// nested event loop that keeps serving the engine and the user. Without threads (the direct
// mode) a pass runs on the caller and the callbacks reach the receivers directly.
//
// Stop sets StopFlag, which the engine polls. Pause is cooperative: the worker waits at its
// next bridge call, never inside an allocation or a file lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "gui/shell/bridge/engine_data.h"
#include "gui/shell/bridge/run_receivers.h"

class QEventLoop;
class QObject;

namespace tbk {

// What RunCommandsAndWait returns besides the error flag (0 no error box, 1 an error box).
inline constexpr int kRunNotStarted = -1;

class CEngineBridge : public EngineBridge, public CEngineData {
 public:
  CEngineBridge();
  // Stops a run still going, waits for it and ends the worker.
  ~CEngineBridge() override;
  CEngineBridge(const CEngineBridge&) = delete;
  CEngineBridge& operator=(const CEngineBridge&) = delete;

  // Once at start-up, after the output window exists: installs the bridge, starts the engine
  // and allocates the data area of `cells` cells.
  void InitEngine(std::int64_t cells);
  CDataArea& data_area() { return data_area_; }

  void SetOutputDocument(RunDocument* document) { default_document_ = document; }
  void SetRunDocument(RunDocument* document) { run_document_ = document; }
  RunDocument* GetRunDocument() const { return run_document_; }
  void SetNotifications(RunNotifications* notifications) { notifications_ = notifications; }
  void SetBoxes(BridgeBoxes* boxes) { boxes_ = boxes; }
  // The two options the worker reads at the moment of use.
  void SetShowErrorMessages(bool on) { show_error_messages_ = on; }
  void SetHighPriority(bool on) { high_priority_ = on; }
  // false: the direct mode (every pass on the caller). Only while no run is busy.
  void SetThreadsUsed(bool on) { threads_used_ = on; }
  // The command loop a pass calls (the engine's ExecuteCommands unless a test gives another).
  void SetCommandLoop(std::function<void()> loop) { command_loop_ = std::move(loop); }

  // Starts a run of text (repeat passes, at least 1) into document (nullptr: the output
  // window's). Returns 0 when started; kRunNotStarted while busy or when the command file
  // cannot be written (one box says why).
  int RunCommands(const std::string& text, RunDocument* document, bool async, int repeat);
  // A synchronous run: 0 when no error box was shown, 1 when one was, kRunNotStarted when
  // nothing ran.
  int RunCommandsAndWait(const std::string& text);
  int ResetEngine() { return RunCommands("RESET", nullptr, false, 1); }
  // Reshapes the data area to n rows: runs "Rows;n$" synchronously into the output window.
  int SetRows(int n);
  // Imports the data file at path with the command its first two bytes choose: 00 00 a
  // worksheet file, 09 04 a spreadsheet file, anything else (a file shorter than two bytes
  // too) the generic IMPORT. Runs synchronously. Throws Error with "Unable to open file" when
  // the file cannot be opened, and with PathRefusedText when the path cannot go into a
  // command.
  void ImportDataFile(const QString& path);

  bool IsBusy() const override { return busy_.load() != 0; }
  // True from the start of a run until its last pass has been reported.
  bool IsRunActive() const { return run_active_.load(); }
  void RequestStop();
  bool IsStopRequested() const { return StopFlag.load() == 1; }
  void SetPaused(bool pause);
  bool IsPaused() const { return paused_.load(); }
  bool IsSynchronousRun() const { return synchronous_call_.load(); }
  void SetErrorFlag() { error_flag_ = 1; }

  // "Idle", or "Running: Line i/n" (Paused, Stopping) for the run status pane.
  std::string RunProgressText() const;
  std::string CommandFilePath() const;
  std::vector<int> LineEnds() const;
  int RunPosition() const;
  // The worker runs below normal priority during asynchronous runs; false when that could not
  // be undone on this system, so it runs at normal priority throughout.
  bool CanLowerPriority() const { return can_lower_priority_.load(); }

  // Runs work on the GUI thread and returns when it is done (from the engine's thread: a
  // blocking call after the queued lines; on the GUI thread: at once). For the engine's own
  // dialogs.
  void RunOnGuiThread(const std::function<void()>& work) { CallOnGui(work); }

  // ---- the engine's callbacks (engine thread)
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
  void BeginIterationDisplay(std::string_view header) override;
  void SendIterationRecord(const IterationRecord& record) override;
  void EndIterationDisplay() override;
  void HandOverPlot(std::unique_ptr<CPlotRequest> request) override;
  bool HasProjectWindow() const override { return true; }

 private:
  // What waits for the GUI thread without the engine waiting: output and trace lines, and the
  // progress bar's steps (the engine asks nothing of them; a step per row of a listing would
  // otherwise cost a round trip each).
  enum class Queued { kOutput, kTrace, kProgressStep };
  struct QueuedLine {
    Queued kind = Queued::kOutput;
    OutputLine line;
    int steps = 0;  // progress steps that came after it (a step entry counts itself)
  };
  struct GuiTask {
    std::function<void()> work;
    bool done = false;
  };

  bool StartPass(const std::string& text);
  void ExecuteOnce();
  void WorkerLoop();
  void WaitForRun();
  void FinishWaitAfterQuit();
  void ApplyPriority();
  void CallOnGui(const std::function<void()>& work);
  void CallOnStatusView(const std::function<void(RunDocument&)>& work);
  void QueueLine(QueuedLine line);
  void PostDrain(std::unique_lock<std::mutex>& lock, bool urgent);
  void DrainWhenGathered(QObject* context);
  void Drain();
  void DeliverLines(std::vector<QueuedLine>& lines);
  void WaitWhilePaused();
  void ChangeState();
  bool OnGuiThread() const;

  CDataArea data_area_;
  EngineBridge* previous_bridge_ = nullptr;
  RunDocument* default_document_ = nullptr;
  RunDocument* run_document_ = nullptr;
  RunNotifications* notifications_ = nullptr;
  BridgeBoxes* boxes_ = nullptr;
  std::function<void()> command_loop_;

  std::atomic<int> busy_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> run_active_{false};
  std::atomic<bool> show_error_messages_{false};
  std::atomic<bool> high_priority_{false};
  std::atomic<bool> can_lower_priority_{true};
  bool async_ = false;
  bool threads_used_ = true;
  std::atomic<bool> synchronous_call_{false};
  std::atomic<int> error_flag_{0};
  std::atomic<bool> error_reported_{false};  // this pass's first error came forward
  int repeat_count_ = 0;

  // Guarded by mutex_: the run text, the position reached, the queue to the GUI thread.
  mutable std::mutex mutex_;
  std::condition_variable worker_wake_;  // the worker: its task done, the queue drained, resumed
  std::condition_variable gui_wake_;     // the GUI thread waiting without an event loop
  std::string command_file_path_;
  std::string caller_text_;
  std::string file_text_;  // the command file's text
  std::string remaining_text_;
  std::vector<int> line_ends_;
  int run_position_ = 0;
  std::vector<QueuedLine> queued_lines_;
  std::chrono::steady_clock::time_point first_queued_;  // the oldest line waiting
  GuiTask* pending_task_ = nullptr;
  bool drain_posted_ = false;
  std::vector<QueuedLine> spare_lines_;  // GUI thread: a delivered batch's storage, kept

  std::unique_ptr<QObject> gui_context_;  // lives on the GUI thread; drains are posted to it
  std::thread::id gui_thread_;
  QEventLoop* wait_loop_ = nullptr;
  std::thread worker_;
  std::binary_semaphore run_event_{0};
  std::atomic<bool> quit_worker_{false};
  int base_nice_ = 0;
  int applied_nice_ = 0;
};

// The trimmed text of a callback (trailing blanks, tabs and line ends removed).
std::string TrimmedCallbackText(std::string_view text);

}  // namespace tbk
