// The desktop application's engine bridge (see engine_bridge.h).
#include "gui/shell/bridge/engine_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "gui/shell/bridge/command_text.h"

namespace tbk {

namespace {

// Lines waiting for the GUI thread before the engine waits for it to catch up.
constexpr std::size_t kQueuedLineLimit = 20000;
// How long output lines gather before the window takes them.
constexpr int kLineGatherMilliseconds = 20;
// How much nicer than the process the worker runs during asynchronous runs.
constexpr int kLowerPriorityStep = 5;

// Writes text into a new temporary file "tbk..." in the user's temporary folder; returns its
// path, or "" with reason set.
std::string WriteCommandFile(const std::string& text, std::string& reason) {
  // mkstemp fills in the six X characters within path itself, so from here on path holds the real
  // name of the file it created.
  std::string path = QDir::tempPath().toStdString() + "/tbkXXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return "";
  }
  // write may take fewer bytes than asked, so the loop goes on from the count reached. An
  // interrupted call is repeated; another error or a zero count leaves written short, which the
  // check below takes as failure.
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == text.size();
  if (!ok) reason = std::strerror(errno != 0 ? errno : EIO);
  // close can report a write error that came late, so it counts as a failure too. Both failure
  // branches remove the file, so no partly written command file is left behind.
  if (close(fd) != 0 && ok) {
    reason = std::strerror(errno);
    unlink(path.c_str());
    return "";
  }
  if (!ok) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace

// Counts back from the end, so leading blanks stay: "  ab \r\n" gives "  ab", and a text of blanks
// alone gives "". Trailing NUL characters go as well.
std::string TrimmedCallbackText(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' ||
                   text[n - 1] == '\n' || text[n - 1] == '\0'))
    --n;
  return std::string(text.substr(0, n));
}

// Must run on the GUI thread: the constructing thread is recorded as gui_thread_, and gui_context_
// belongs to it, so drains posted to that object run there.
CEngineBridge::CEngineBridge()
    : command_loop_([] { ExecuteCommands(); }),
      gui_context_(std::make_unique<QObject>()),
      gui_thread_(std::this_thread::get_id()) {
  previous_bridge_ = SetEngineBridge(this);
  data_area_.SetIdleCheck([this] { return !IsBusy(); });
}

// An active run has to end before the join. The worker may be blocked in CallOnGui waiting for
// this very thread, so joining at once would wait forever; FinishWaitAfterQuit serves those calls
// until the run is over.
CEngineBridge::~CEngineBridge() {
  if (run_active_.load()) {
    RequestStop();
    if (OnGuiThread()) FinishWaitAfterQuit();
  }
  if (worker_.joinable()) {
    // Set before the release, because WorkerLoop looks at the flag right after it wakes and would
    // otherwise start a pass.
    quit_worker_ = true;
    run_event_.release();
    worker_.join();
  }
  SetEngineBridge(previous_bridge_);
}

bool CEngineBridge::OnGuiThread() const {
  // Asked for every line: the thread's id, not the toolkit's thread object.
  return std::this_thread::get_id() == gui_thread_;
}

void CEngineBridge::InitEngine(std::int64_t cells) {
  InstallCommandRoutines();
  InitializeEngine();
  data_area_.SetCellCount(
      std::clamp<std::int64_t>(cells, CDataArea::kMinCells, CDataArea::kMaxCells));
  ResetWorkspace();
}

// ---- runs

bool CEngineBridge::StartPass(const std::string& text) {
  // For "Rows;5$" work is "Rows;5$\r\nSTOP", 13 characters, and the file gets one more line end.
  // remaining_text_ is kept without that last line end, so it becomes empty once STOP has been
  // passed.
  const std::string work = text + "\r\nSTOP";
  std::string reason;
  const std::string path = WriteCommandFile(work + "\n", reason);
  if (path.empty()) {
    const std::string message = "The commands could not be written to a temporary file: " + reason;
    // For a repeated pass this runs on the worker, so the box has to go through CallOnGui. It must
    // also come before mutex_ is taken below, since CallOnGui locks it itself.
    CallOnGui([this, &message] {
      if (boxes_ != nullptr) boxes_->Show(BoxKind::kError, message);
    });
    return false;
  }
  std::lock_guard lock(mutex_);
  command_file_path_ = path;
  CommandFileName = path;
  file_text_ = work + "\n";
  remaining_text_ = work;
  run_position_ = 0;
  // Holds the 0-based offset of the '\r' that ends a line, and for the closing STOP the offset of
  // its last character: "Rows;5$\r\nSTOP" gives 7 and 12.
  line_ends_.clear();
  for (std::size_t i = 0; i + 1 < work.size(); ++i)
    if (work[i] == '\r' && work[i + 1] == '\n') line_ends_.push_back(static_cast<int>(i));
  line_ends_.push_back(static_cast<int>(work.size()) - 1);
  paused_ = false;
  error_reported_ = false;
  busy_ = 1;
  return true;
}

int CEngineBridge::RunCommands(const std::string& text, RunDocument* document, bool async,
                               int repeat) {
  // Both flags are needed: busy_ drops to 0 between the passes of a repeated run and before the
  // end is reported, while run_active_ stays true until the last report.
  if (busy_.load() != 0 || run_active_.load()) return kRunNotStarted;
  run_document_ = document != nullptr ? document : default_document_;
  async_ = async;
  repeat_count_ = std::max(repeat, 1);
  caller_text_ = text;
  // Comes before run_active_ is set, so a command file that cannot be written leaves no run marked
  // as active.
  if (!StartPass(text)) return kRunNotStarted;
  run_active_ = true;
  if (notifications_ != nullptr) notifications_->OnRunStarted(async && threads_used_);
  ChangeState();
  // In the direct mode all passes are over when this returns, even if async was asked for.
  if (!threads_used_) {
    ExecuteOnce();
    return 0;
  }
  // The thread is made once and reused. The check at the top lets one run in at a time, so the
  // binary semaphore never gets a second release while a run is pending.
  if (!worker_.joinable()) worker_ = std::thread(&CEngineBridge::WorkerLoop, this);
  run_event_.release();
  if (!async) WaitForRun();
  return 0;
}

// synchronous_call_ makes ShowErrorMessage show its box whatever the option says, and that call
// sets error_flag_. The flag is therefore cleared before the run and read after RunCommands has
// waited for the end.
int CEngineBridge::RunCommandsAndWait(const std::string& text) {
  if (busy_.load() != 0 || run_active_.load()) return kRunNotStarted;
  synchronous_call_ = true;
  error_flag_ = 0;
  const int started = RunCommands(text, nullptr, false, 1);
  synchronous_call_ = false;
  return started == 0 ? error_flag_.load() : kRunNotStarted;
}

void CEngineBridge::WorkerLoop() {
  // On Linux a thread id given to getpriority or setpriority concerns that thread alone, so the
  // window's thread keeps its priority.
  base_nice_ = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  applied_nice_ = base_nice_;
  // Once nicer, an ordinary user may not come back unless the nice limit allows it: then the
  // worker never lowers itself.
  rlimit limit{};
  // The limit allows nice values down to 20 minus rlim_cur. With a base of 0, a limit of 20 gives
  // 0 and the worker may come back; a limit of 0 gives 20 and it may not.
  const bool may_raise =
      geteuid() == 0 ||
      (getrlimit(RLIMIT_NICE, &limit) == 0 &&
       (limit.rlim_cur == RLIM_INFINITY || 20 - static_cast<int>(limit.rlim_cur) <= base_nice_));
  if (!may_raise) can_lower_priority_ = false;
  for (;;) {
    run_event_.acquire();
    if (quit_worker_.load()) return;
    ExecuteOnce();
  }
}

// Called at the start of a pass, so a changed option takes effect with the next pass. In the
// direct mode it does nothing, as it would slow the window's own thread. With a base of 0 an
// asynchronous run wants 5, and a synchronous run after it wants 0 again.
void CEngineBridge::ApplyPriority() {
  if (OnGuiThread()) return;
  const bool lower = async_ && !high_priority_.load() && can_lower_priority_.load();
  const int wanted = lower ? base_nice_ + kLowerPriorityStep : base_nice_;
  if (wanted == applied_nice_) return;
  // applied_nice_ follows successful calls alone. A refused return to the lower value ends all
  // further lowering; a refused lowering is simply tried again at the next pass.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), wanted) == 0)
    applied_nice_ = wanted;
  else if (wanted < applied_nice_)
    can_lower_priority_ = false;
}

// Runs all passes of one run, on the worker or, in the direct mode, on the caller. A pass is
// reported with OnRunFinished, the whole run with OnAllRunsFinished.
void CEngineBridge::ExecuteOnce() {
  for (;;) {
    ApplyPriority();
    command_loop_();
    const bool stopped = IsStopRequested();
    {
      std::lock_guard lock(mutex_);
      line_ends_.clear();
    }
    // Cleared before the report, so the receiver finds the bridge idle, yet run_active_ still
    // makes RunCommands refuse a new run between passes.
    busy_ = 0;
    CallOnGui([this] {
      if (notifications_ != nullptr) notifications_->OnRunFinished();
      ChangeState();
    });
    // A stop drops the remaining repeats. Otherwise the count goes down after the pass: 3 becomes
    // 2, 1, 0, which makes three passes.
    if (stopped || --repeat_count_ <= 0) break;
    if (!StartPass(caller_text_)) break;
    CallOnGui([this] { ChangeState(); });
  }
  // Reset at the end of the run and not between passes, so that a stop does not carry over into
  // the next run.
  StopFlag = 0;
  SetStatusText("");
  // run_active_ and wait_loop_ change on the GUI thread, where WaitForRun and FinishWaitAfterQuit
  // test for the end. wait_loop_ is null when nobody waits, as in an asynchronous run.
  CallOnGui([this] {
    run_active_ = false;
    paused_ = false;
    if (notifications_ != nullptr) notifications_->OnAllRunsFinished();
    ChangeState();
    if (wait_loop_ != nullptr) wait_loop_->quit();
  });
}

void CEngineBridge::WaitForRun() {
  QEventLoop loop;
  QEventLoop* outer = wait_loop_;
  wait_loop_ = &loop;
  // The run's end is reported through this thread's own event loop, so it cannot slip in between
  // this test and exec and be missed.
  while (run_active_.load()) {
    loop.exec();
    // Only the end of the run quits this loop; when it returns with the run going on, the
    // application is quitting: the run is stopped and waited for.
    if (run_active_.load()) {
      RequestStop();
      FinishWaitAfterQuit();
    }
  }
  wait_loop_ = outer;
}

// Does the event loop's work when no loop runs any more: it sleeps until PostDrain signals, then
// serves lines and calls. The worker's last call clears run_active_ inside Drain, on this thread,
// and that ends the loop.
void CEngineBridge::FinishWaitAfterQuit() {
  std::unique_lock lock(mutex_);
  while (run_active_.load()) {
    gui_wake_.wait(lock, [this] {
      return pending_task_ != nullptr || !queued_lines_.empty() || !run_active_.load();
    });
    // Drain locks mutex_ itself, and the mutex is not recursive, so it has to be free here.
    lock.unlock();
    Drain();
    lock.lock();
  }
}

// A paused worker would never reach the engine's next look at StopFlag, so a stop also resumes it.
// The flag is set first, so the engine finds it as soon as it goes on.
void CEngineBridge::RequestStop() {
  StopFlag = 1;
  if (paused_.load()) SetPaused(false);
  ChangeState();
}

void CEngineBridge::SetPaused(bool pause) {
  // A pause is taken only while a pass is running; resuming is accepted at any time.
  if (pause && busy_.load() == 0) return;
  {
    // Changing the flag under the lock keeps the worker from missing the wake-up between its test
    // of paused_ and its sleep.
    std::lock_guard lock(mutex_);
    paused_ = pause;
  }
  worker_wake_.notify_all();
  ChangeState();
}

void CEngineBridge::ChangeState() {
  // On the worker this does nothing; ExecuteOnce therefore wraps its state changes in CallOnGui.
  if (notifications_ != nullptr && OnGuiThread()) notifications_->OnRunStateChanged();
}

std::string CEngineBridge::RunProgressText() const {
  if (busy_.load() == 0) return "Idle";
  std::lock_guard lock(mutex_);
  const auto position = static_cast<unsigned>(run_position_);
  std::size_t i = 0;
  while (i < line_ends_.size() && static_cast<unsigned>(line_ends_[i]) < position) ++i;
  const char* state = IsStopRequested() ? "Stopping" : paused_.load() ? "Paused" : "Running";
  char text[64];
  std::snprintf(text, sizeof text, "%s: Line %d/%d", state, static_cast<int>(i) + 1,
                static_cast<int>(line_ends_.size()));
  return text;
}

std::string CEngineBridge::CommandFilePath() const {
  // The result is a copy made under the lock, because StartPass may replace the text from the
  // worker for the next pass.
  std::lock_guard lock(mutex_);
  return command_file_path_;
}

std::vector<int> CEngineBridge::LineEnds() const {
  std::lock_guard lock(mutex_);
  return line_ends_;
}

int CEngineBridge::RunPosition() const {
  std::lock_guard lock(mutex_);
  return run_position_;
}

// ---- the road to the GUI thread

void CEngineBridge::WaitWhilePaused() {
  // The GUI thread is the one that resumes a run, so it must not wait here.
  if (OnGuiThread()) return;
  std::unique_lock lock(mutex_);
  worker_wake_.wait(lock, [this] { return !paused_.load(); });
}

// The caller must hold mutex_, which guards drain_posted_; the unnamed parameter stands for that.
// gui_wake_ is signalled as well, for FinishWaitAfterQuit, which does not run posted calls.
void CEngineBridge::PostDrain(std::unique_lock<std::mutex>& /*held*/, bool urgent) {
  gui_wake_.notify_all();
  // A call the engine waits for is served at once; lines alone gather for a moment, so the
  // window takes them in large batches.
  if (urgent) {
    // Posted even when a gathering drain is under way, since that one may still be waiting for its
    // timer. A drain that then finds nothing queued does no harm.
    QMetaObject::invokeMethod(
        gui_context_.get(), [this] { Drain(); }, Qt::QueuedConnection);
    return;
  }
  // One gathering drain is enough for all lines that arrive before it; Drain clears the flag when
  // it takes the queue.
  if (drain_posted_) return;
  drain_posted_ = true;
  QObject* context = gui_context_.get();
  QMetaObject::invokeMethod(
      context, [this, context] { DrainWhenGathered(context); }, Qt::QueuedConnection);
}

void CEngineBridge::DrainWhenGathered(QObject* context) {
  // The moment counts from the first line waiting: lines that came while the window was
  // taking the last batch have waited long enough already.
  std::chrono::steady_clock::time_point first;
  {
    std::lock_guard lock(mutex_);
    first = first_queued_;
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - first)
                          .count();
  // With the limit of 20 ms, a line that has waited 30 ms is delivered now, and one that has
  // waited 5 ms sets a timer for the other 15.
  if (waited >= kLineGatherMilliseconds) {
    Drain();
    return;
  }
  QTimer::singleShot(kLineGatherMilliseconds - static_cast<int>(waited), context,
                     [this] { Drain(); });
}

// Returns after work has run, so callers may capture their locals by reference. Lines queued
// earlier are delivered first on both paths, which keeps boxes and output in the engine's order.
void CEngineBridge::CallOnGui(const std::function<void()>& work) {
  WaitWhilePaused();
  if (OnGuiThread()) {
    std::vector<QueuedLine> lines;
    {
      // The lines are swapped out so that the lock is not held while the document takes them.
      std::lock_guard lock(mutex_);
      lines.swap(queued_lines_);
    }
    DeliverLines(lines);
    work();
    return;
  }
  // The task lives on this stack, which is sound because the wait below ends only when done is
  // set. One pending_task_ slot is enough, as the worker blocks here until its task is served.
  GuiTask task{work, false};
  std::unique_lock lock(mutex_);
  pending_task_ = &task;
  PostDrain(lock, /*urgent=*/true);
  worker_wake_.wait(lock, [&task] { return task.done; });
}

void CEngineBridge::CallOnStatusView(const std::function<void(RunDocument&)>& work) {
  // The document is tested on the GUI thread at the moment of use; without one, or with one that
  // is not an output document, the call is dropped.
  CallOnGui([this, &work] {
    if (run_document_ != nullptr && run_document_->IsOutputDocument()) work(*run_document_);
  });
}

void CEngineBridge::QueueLine(QueuedLine line) {
  if (OnGuiThread()) {
    std::vector<QueuedLine> lines;
    {
      std::lock_guard lock(mutex_);
      lines.swap(queued_lines_);
    }
    lines.push_back(std::move(line));
    DeliverLines(lines);
    return;
  }
  // One lock a line: the pause and a full queue are waited for together.
  std::unique_lock lock(mutex_);
  worker_wake_.wait(lock,
                    [this] { return !paused_.load() && queued_lines_.size() < kQueuedLineLimit; });
  // Taken only when the queue was empty, so the gathering time is measured from the oldest line.
  if (queued_lines_.empty()) first_queued_ = std::chrono::steady_clock::now();
  // A progress step rides on the entry before it (a listing steps once per line).
  if (line.kind == Queued::kProgressStep && !queued_lines_.empty())
    queued_lines_.back().steps += line.steps;
  else
    queued_lines_.push_back(std::move(line));
  PostDrain(lock, /*urgent=*/false);
}

void CEngineBridge::Drain() {
  // The queue's storage goes back and forth between the worker and the window, so neither
  // grows a vector line by line again.
  std::vector<QueuedLine> lines = std::move(spare_lines_);
  // The swap below hands this vector to the worker as its new queue, so it must be empty or old
  // entries would be delivered again.
  lines.clear();
  GuiTask* task = nullptr;
  {
    // Lines and task are taken under one lock, so the lines queued before a task are in the same
    // batch or an earlier one. The task slot is emptied before the task runs: a dialog's own event
    // loop may call Drain again, and the task must not run twice.
    std::lock_guard lock(mutex_);
    lines.swap(queued_lines_);
    task = pending_task_;
    pending_task_ = nullptr;
    drain_posted_ = false;
  }
  // The queue is empty from here, so a worker held up by a full queue can go on while the window
  // takes this batch.
  worker_wake_.notify_all();
  DeliverLines(lines);
  lines.clear();
  spare_lines_ = std::move(lines);
  if (task == nullptr) return;
  // Runs without the lock, because the work may show a dialog or call bridge methods that lock
  // mutex_.
  task->work();
  {
    // Once done is set and the lock released, the worker may return and its task is gone, so task
    // is not touched after this block.
    std::lock_guard lock(mutex_);
    task->done = true;
  }
  worker_wake_.notify_all();
}

void CEngineBridge::DeliverLines(std::vector<QueuedLine>& lines) {
  RunDocument* document = run_document_;
  // Without a run document the batch is discarded.
  if (document == nullptr || lines.empty()) return;
  const bool status_view = document->IsOutputDocument();
  std::vector<OutputLine> output;
  std::vector<std::string> trace;
  int steps = 0;  // the progress bar's steps go with the batch they came in
  // At most one of output and trace holds lines, since a change of kind flushes first. Outputs A
  // and B, trace C and output D thus arrive as {A, B}, {C}, {D}. A document that is not an output
  // document gets the output lines alone; trace lines and steps are dropped.
  auto flush = [&] {
    if (!output.empty()) document->AppendOutputLines(output);
    if (!trace.empty() && status_view) document->AppendTraceLines(trace);
    for (; steps > 0; --steps)
      if (status_view) document->StepProgress();
    output.clear();
    trace.clear();
  };
  for (QueuedLine& q : lines) {
    if (q.kind == Queued::kProgressStep) {
      steps += q.steps;
      continue;
    }
    const bool trace_line = q.kind == Queued::kTrace;
    if ((trace_line && !output.empty()) || (!trace_line && !trace.empty())) flush();
    if (trace_line)
      trace.push_back(std::move(q.line.text));
    else
      output.push_back(std::move(q.line));
    steps += q.steps;  // the steps that came after this line
  }
  flush();
}

// ---- the engine's callbacks

void CEngineBridge::WriteOutputText(std::string_view text, int style) {
  QueueLine({Queued::kOutput, {TrimmedCallbackText(text), style}});
}

void CEngineBridge::WriteTraceText(std::string_view text) {
  // The style is a filler: DeliverLines passes on just the text of a trace line.
  QueueLine({Queued::kTrace, {TrimmedCallbackText(text), 0}});
}

void CEngineBridge::SetStatusText(std::string_view text) {
  const std::string t = TrimmedCallbackText(text);
  CallOnStatusView([&t](RunDocument& d) { d.SetStatusText(t); });
}

void CEngineBridge::ShowInfoMessage(std::string_view text) {
  const std::string t = TrimmedCallbackText(text);
  CallOnGui([this, &t] {
    if (boxes_ != nullptr) boxes_->Show(BoxKind::kInformation, t);
  });
}

void CEngineBridge::ShowPlainMessage(std::string_view text) {
  const std::string t = TrimmedCallbackText(text);
  CallOnGui([this, &t] {
    if (boxes_ != nullptr) boxes_->Show(BoxKind::kPlain, t);
  });
}

void CEngineBridge::ShowErrorMessage(std::string_view text) {
  // A message that comes while the optimizer iterates does not count as an error: it may show a
  // box, but it neither raises OnRunError nor sets error_flag_.
  const bool error = OptimizerSettings.iteration_word != kOptimizerIterating;
  // exchange lets the first error of a pass through and blocks later ones; StartPass clears the
  // mark again.
  if (error && !synchronous_call_.load() && !error_reported_.exchange(true) &&
      run_document_ != nullptr && run_document_->IsOutputDocument()) {
    CallOnGui([this] {
      if (notifications_ != nullptr) notifications_->OnRunError();
    });
  }
  if (!show_error_messages_.load() && !synchronous_call_.load()) return;
  const std::string t = TrimmedCallbackText(text);
  CallOnGui([this, &t] {
    if (boxes_ != nullptr) boxes_->Show(BoxKind::kError, t);
  });
  if (error) error_flag_ = 1;
}

char CEngineBridge::AskYesNo(std::string_view text) {
  const std::string t = TrimmedCallbackText(text);
  bool yes = false;
  // Without a box receiver the answer is no.
  CallOnGui([this, &t, &yes] { yes = boxes_ != nullptr && boxes_->AskYesNo(t); });
  return yes ? 'Y' : 'N';
}

int CEngineBridge::AskFileName(std::string_view initial, std::string& path) {
  const std::string start = TrimmedCallbackText(initial);
  std::string chosen;
  bool confirmed = false;
  CallOnGui([&] { confirmed = boxes_ != nullptr && boxes_->AskOpenFileName(start, chosen); });
  // A cancelled dialog leaves the caller's path as it was.
  if (!confirmed) return 0;
  path = chosen;
  return 1;
}

// first and last are 1-based and inclusive positions in file_text_. In "Rows;5$\r\nSTOP\n" the
// span 1 to 7 moves the position to 7 and leaves "\r\nSTOP"; the span 10 to 13 is then found at
// offset 2, moves it to 13, and done becomes 1.
void CEngineBridge::AdvanceRunPosition(int first, int last, int& done) {
  WaitWhilePaused();
  std::lock_guard lock(mutex_);
  const int n = static_cast<int>(file_text_.size());
  if (first >= 1 && first <= n && last >= first) {
    last = std::min(last, n);
    const std::string s =
        TrimmedCallbackText(std::string_view(file_text_)
                                .substr(static_cast<std::size_t>(first - 1),
                                        static_cast<std::size_t>(last - first + 1)));
    // A span of blanks and line ends is trimmed to nothing, is found at 0 and moves nothing.
    const std::size_t k = remaining_text_.find(s);
    // A span not found leaves the position where it was.
    if (k != std::string::npos) {
      remaining_text_.erase(0, k + s.size());
      run_position_ += static_cast<int>(k + s.size());
    }
  }
  done = remaining_text_.empty() ? 1 : 0;
}

void CEngineBridge::StartProgressBar(int n) {
  CallOnStatusView([n](RunDocument& d) { d.StartProgress(n); });
}

void CEngineBridge::StepProgressBar() {
  // Queued instead of called, so the engine does not wait for the window at every step.
  QueueLine({Queued::kProgressStep, {}, 1});
}

void CEngineBridge::HideProgressBar() {
  CallOnStatusView([](RunDocument& d) { d.HideProgress(); });
}

void CEngineBridge::BeginIterationDisplay(std::string_view header) {
  const std::string t = TrimmedCallbackText(header);
  CallOnStatusView([&t](RunDocument& d) { d.BeginIterations(t); });
}

void CEngineBridge::SendIterationRecord(const IterationRecord& record) {
  // The record is copied into one that owns its name, cut to six characters; a shorter name is
  // taken whole.
  CIterationRecord r;
  r.kind = record.kind;
  r.number = record.number;
  r.name = std::string(record.name.substr(0, 6));
  std::copy(std::begin(record.value), std::end(record.value), std::begin(r.value));
  CallOnStatusView([&r](RunDocument& d) { d.ShowIteration(r); });
}

void CEngineBridge::EndIterationDisplay() {
  CallOnStatusView([](RunDocument& d) { d.EndIterations(); });
}

void CEngineBridge::HandOverPlot(std::unique_ptr<CPlotRequest> request) {
  // std::function needs a copyable callable, which a lambda holding a unique_ptr is not, so a raw
  // pointer goes across. The first line of the lambda takes ownership back, so a request that
  // nobody receives is freed.
  CPlotRequest* raw = request.release();
  CallOnGui([this, raw] {
    std::unique_ptr<CPlotRequest> owned(raw);
    // Without a run document the plot is dropped.
    if (run_document_ != nullptr && notifications_ != nullptr)
      notifications_->OnPlotRequest(std::move(owned));
  });
}

// ---- data commands

int CEngineBridge::SetRows(int n) {
  // For 100 rows this runs "Rows;100$". The result tells whether the run started, not whether the
  // engine reported an error.
  return RunCommands("Rows;" + std::to_string(n) + "$", nullptr, false, 1);
}

void CEngineBridge::ImportDataFile(const QString& path) {
  // Opened first, so a missing file is reported as such even when its path could not go into a
  // command either. It is closed again before the engine reads it.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Error(QStringLiteral("Unable to open file"));
  const QByteArray head = file.read(2);
  file.close();
  if (!PathFitsCommand(path)) throw Error(PathRefusedText(path));
  // The first two bytes as a little-endian word; a shorter file takes the generic import.
  int word = -1;
  // The casts keep bytes above 127 from turning negative. 09 04 gives 0x09 | 0x04 << 8 = 0x0409;
  // the -1 kept for a short file matches neither format.
  if (head.size() == 2)
    word = static_cast<unsigned char>(head[0]) | (static_cast<unsigned char>(head[1]) << 8);
  const QString quoted = QuotedPath(path);
  QString command;
  if (word == 0)
    command = QStringLiteral("READ;FILE=%1;format=wks;names$").arg(quoted);
  else if (word == 0x0409)
    command = QStringLiteral("READ;FILE=%1;format=xls;names$").arg(quoted);
  else
    command = QStringLiteral("IMPORT;FILE=%1$").arg(quoted);
  RunCommands(command.toStdString(), nullptr, false, 1);
}

}  // namespace tbk
