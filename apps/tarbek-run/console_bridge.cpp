// The batch runner's console implementation of the engine bridge (see console_bridge.h).
#include "apps/tarbek-run/console_bridge.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "apps/tarbek-run/plot_listing.h"
#include "fsrc/core/errors.h"

namespace tbk {

namespace {

constexpr const char* kRed = "\033[31m";
constexpr const char* kReset = "\033[0m";
constexpr int kProgressWidth = 40;

std::string_view RightTrimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

bool IsTerminal(int forced, std::FILE* stream) {
  if (forced >= 0) return forced != 0;
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

// The file a second stop request removes (the run's temporary copy); empty: none.
char g_cleanup_path[4096] = {0};

// Appends the decimal digits of n (n >= 0) to line at used.
void AppendNumber(char* line, std::size_t size, std::size_t& used, int n) {
  char digits[16];
  std::size_t k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && k < sizeof digits);
  while (k > 0 && used + 1 < size) line[used++] = digits[--k];
}

void AppendText(char* line, std::size_t size, std::size_t& used, const char* text) {
  for (; *text != '\0' && used + 1 < size; ++text) line[used++] = *text;
}

extern "C" void OnStopRequest(int) {
  // Async-signal-safe: a lock-free atomic load and store, write, unlink and _exit.
  if (StopFlag.load() == 0) {
    StopFlag.store(1);
    return;
  }
  // The one line a second request writes: the run's errors and warnings so far.
  char line[160];
  std::size_t used = 0;
  const ReportCountsRecord counts = ReportCounts;
  AppendText(line, sizeof line, used, "tarbek-run: ended at once by a second stop request; ");
  AppendNumber(line, sizeof line, used, std::max(counts.errors, 0));
  AppendText(line, sizeof line, used, counts.errors == 1 ? " error, " : " errors, ");
  AppendNumber(line, sizeof line, used, std::max(counts.warnings, 0));
  AppendText(line, sizeof line, used, counts.warnings == 1 ? " warning\n" : " warnings\n");
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, used);
  if (g_cleanup_path[0] != '\0') unlink(g_cleanup_path);
  _exit(1);
}

}  // namespace

namespace {

// An option's file: written under a temporary name beside it (a device in place).
std::FILE* OpenWrittenFile(const std::string& path, recio::ReplacingFile& file) {
  if (!recio::ReplacesByRenaming(path)) return std::fopen(path.c_str(), "w");
  return file.Begin(path, "w") ? file.stream() : nullptr;
}

// Closes it: the temporary file replaces the target when everything was written (complete),
// else it is dropped and the target left as it was. Returns the close's errno, 0 when fine.
int CloseWrittenFile(std::FILE* stream, recio::ReplacingFile& file, bool complete) {
  if (!file.active()) return std::fclose(stream) != 0 ? errno : 0;
  if (!complete) {
    file.Abandon();
    return 0;
  }
  return file.Commit() ? 0 : errno;
}

}  // namespace

ConsoleBridge::ConsoleBridge(ConsoleBridgeOptions options) : options_(std::move(options)) {
  color_ = IsTerminal(options_.out_is_terminal, options_.out);
  progress_on_terminal_ = IsTerminal(options_.err_is_terminal, options_.err);
  ask_on_terminal_ = IsTerminal(options_.in_is_terminal, stdin) && progress_on_terminal_;
  if (!options_.trace_path.empty()) {
    trace_ = OpenWrittenFile(options_.trace_path, trace_file_);
    if (trace_ == nullptr) status_ = 1;
  }
  if (!options_.plot_data_path.empty()) {
    plot_data_ = OpenWrittenFile(options_.plot_data_path, plot_data_file_);
    if (plot_data_ == nullptr && status_ == 0) status_ = 2;
  }
}

ConsoleBridge::~ConsoleBridge() {
  ClearProgress();
  CloseTrace();
  ClosePlotData();
  if (options_.out != nullptr) std::fflush(options_.out);
}

int ConsoleBridge::CloseTrace() {
  if (trace_ == nullptr) return 0;
  int error = 0;
  if (std::fflush(trace_) != 0) error = errno;
  if (error == 0 && std::ferror(trace_) != 0) error = trace_error_ != 0 ? trace_error_ : EIO;
  const int closed = CloseWrittenFile(trace_, trace_file_, error == 0);
  if (error == 0) error = closed;
  trace_ = nullptr;
  return error;
}

void ConsoleBridge::InstallStopHandler() {
  static_assert(std::atomic<int>::is_always_lock_free);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopRequest;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write waiting on a full pipe goes on after the first one
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void ConsoleBridge::SetStopCleanupFile(std::string_view path) {
  // The handler never sees a half-written name: the stop signals wait while it is written.
  sigset_t stops, saved;
  sigemptyset(&stops);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal_number);
  sigprocmask(SIG_BLOCK, &stops, &saved);
  const std::size_t n = std::min(path.size(), sizeof g_cleanup_path - 1);
  std::memcpy(g_cleanup_path, path.data(), n);
  g_cleanup_path[n] = '\0';
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void ConsoleBridge::WriteOutputText(std::string_view text, int style) {
  if (options_.out == nullptr) return;
  ClearProgress();
  const std::string_view line = RightTrimmed(text);
  const bool red = color_ && style == 2;
  if (red) std::fputs(kRed, options_.out);
  const bool written = std::fwrite(line.data(), 1, line.size(), options_.out) == line.size();
  if (red) std::fputs(kReset, options_.out);
  if ((std::fputc('\n', options_.out) == EOF || !written) && out_error_ == 0)
    out_error_ = errno != 0 ? errno : EIO;
  if (color_) std::fflush(options_.out);
}

int ConsoleBridge::FlushOutput() {
  if (options_.out == nullptr) return 0;
  errno = 0;
  if (std::fflush(options_.out) != 0 && out_error_ == 0) out_error_ = errno != 0 ? errno : EIO;
  if (std::ferror(options_.out) != 0 && out_error_ == 0) out_error_ = EIO;
  return out_error_;
}

void ConsoleBridge::WriteTraceText(std::string_view text) {
  if (trace_ == nullptr) return;
  const std::string_view line = RightTrimmed(text);
  if (std::fwrite(line.data(), 1, line.size(), trace_) != line.size() ||
      std::fputc('\n', trace_) == EOF)
    trace_error_ = errno;
}

// Called as each command is read. A stop request that a question confirmed ends the run here,
// before the command runs, even when the routine that asked cleared the stop flag to finish
// its own work (an estimator leaving its iterations).
void ConsoleBridge::SetStatusText(std::string_view) {
  if (stop_confirmed_) StopFlag.store(1);
}

void ConsoleBridge::ShowInfoMessage(std::string_view text) {
  if (options_.err == nullptr) return;
  ClearProgress();
  const std::string_view line = RightTrimmed(text);
  std::fprintf(options_.err, "tarbek-run: %.*s\n", static_cast<int>(line.size()), line.data());
}

void ConsoleBridge::ShowPlainMessage(std::string_view text) {
  ShowInfoMessage(text);
}

void ConsoleBridge::ShowErrorMessage(std::string_view text) {
  ShowInfoMessage(text);
}

char ConsoleBridge::AskYesNo(std::string_view text) {
  const std::string_view question = RightTrimmed(text);
  // A question asked while a stop request is pending is whether to stop: with no one to ask,
  // the request is the answer, whatever --yes or --no says of other questions.
  const bool stop_pending = StopFlag.load() == 1;
  if (stop_pending && !ask_on_terminal_) {
    if (options_.err != nullptr)
      std::fprintf(options_.err, "tarbek-run: %.*s -- answered Y (a stop was requested)\n",
                   static_cast<int>(question.size()), question.data());
    stop_confirmed_ = true;
    return 'Y';
  }
  if (options_.answer == 'Y' || options_.answer == 'N') return options_.answer;
  if (!ask_on_terminal_) {
    // No one to ask: the question's default answer, said where the user will see it.
    if (options_.err != nullptr)
      std::fprintf(options_.err,
                   "tarbek-run: %.*s -- answered N (no terminal; --yes or --no answers)\n",
                   static_cast<int>(question.size()), question.data());
    return 'N';
  }
  ClearProgress();
  for (;;) {
    std::fprintf(options_.err, "%.*s [y/n] ", static_cast<int>(question.size()), question.data());
    std::fflush(options_.err);
    char reply[64];
    if (std::fgets(reply, sizeof reply, stdin) == nullptr || StopFlag.load() != 0) return 'N';
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(reply[0])));
    if (c == 'Y' && stop_pending) stop_confirmed_ = true;
    if (c == 'Y' || c == 'N') return c;
  }
}

int ConsoleBridge::AskFileName(std::string_view, std::string&) {
  return 0;
}

// Called as each line of the command file is read: a confirmed stop ends the run before the
// line is echoed or used.
void ConsoleBridge::AdvanceRunPosition(int first, int, int& done) {
  if (stop_confirmed_) StopFlag.store(1);
  done = (options_.run_text_length >= 0 && first > options_.run_text_length) ? 1 : 0;
}

void ConsoleBridge::StartProgressBar(int n) {
  progress_range_ = n > 0 ? n : 0;
  progress_done_ = 0;
  progress_drawn_ = -1;
  DrawProgress();
}

void ConsoleBridge::StepProgressBar() {
  if (progress_done_ < progress_range_) ++progress_done_;
  DrawProgress();
}

void ConsoleBridge::HideProgressBar() {
  ClearProgress();
  progress_range_ = 0;
}

void ConsoleBridge::BeginIterationDisplay(std::string_view header) {
  // A confirmed stop holds for every later search of the same command (an estimator of two
  // stages, start values and then the model): each asks again, and is answered yes, at its
  // first stop check.
  if (stop_confirmed_) StopFlag.store(1);
  iteration_header_ = header;
  if (!progress_on_terminal_) return;
  ClearProgress();
  std::fprintf(options_.err, "\r%s", iteration_header_.c_str());
  std::fflush(options_.err);
  progress_visible_ = true;
}

void ConsoleBridge::SendIterationRecord(const IterationRecord& r) {
  // The line shows each iteration with its criterion value; tries and measures pass by.
  if (!progress_on_terminal_ || iteration_header_.empty() || r.kind != 3) return;
  std::fprintf(options_.err, "\r\033[K%s  iteration %d  F = %.10g", iteration_header_.c_str(),
               r.number, r.value[0]);
  std::fflush(options_.err);
  progress_visible_ = true;
}

void ConsoleBridge::EndIterationDisplay() {
  iteration_header_.clear();
  ClearProgress();
}

void ConsoleBridge::DrawProgress() {
  if (!progress_on_terminal_ || progress_range_ <= 0) return;
  const int percent = static_cast<int>(100LL * progress_done_ / progress_range_);
  if (percent == progress_drawn_ && progress_visible_) return;
  const int filled = kProgressWidth * percent / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kProgressWidth, ' ');
  std::fprintf(options_.err, "\r[%s] %3d%%", bar.c_str(), percent);
  std::fflush(options_.err);
  progress_drawn_ = percent;
  progress_visible_ = true;
}

void ConsoleBridge::ClearProgress() {
  if (!progress_visible_) return;
  std::fputs("\r\033[K", options_.err);
  std::fflush(options_.err);
  progress_visible_ = false;
  progress_drawn_ = -1;
}

void ConsoleBridge::HandOverPlot(std::unique_ptr<CPlotRequest> request) {
  if (plot_data_ == nullptr || request == nullptr) return;
  const std::string block = FormatPlotRequest(*request, ++plots_);
  if (std::fwrite(block.data(), 1, block.size(), plot_data_) != block.size() &&
      plot_data_error_ == 0)
    plot_data_error_ = errno != 0 ? errno : EIO;
}

int ConsoleBridge::ClosePlotData() {
  if (plot_data_ == nullptr) return plot_data_error_;
  if (std::fflush(plot_data_) != 0 && plot_data_error_ == 0) plot_data_error_ = errno;
  const int closed = CloseWrittenFile(plot_data_, plot_data_file_, plot_data_error_ == 0);
  if (plot_data_error_ == 0) plot_data_error_ = closed;
  plot_data_ = nullptr;
  return plot_data_error_;
}

}  // namespace tbk
