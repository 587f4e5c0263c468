// tarbek-run: the batch runner. Runs a command file through the engine, writing the output
// window's stream to standard output.
//
// The user's file is only read: its text is copied, with the bridge's closing "\r\nSTOP"
// line, into a new temporary file "tbk..." in $TMPDIR (or /tmp), and the engine runs that
// copy and deletes it at the final STOP. The user's file is protected for the whole run: no
// command (OPEN;OUTPUT=, OPEN;EXPORT=) and no option (--output, --trace) may write it, nor a
// file that its READ, IMPORT, APPEND, MERGE or LOAD commands name.
// Exit status: 0 when the run completed without an error, 1 when an error was reported (the
// summary line on standard error counts errors and warnings; warnings alone give 0), when a
// write failed, or when the run was stopped (Ctrl-C, SIGTERM, SIGHUP, or a "no" to a
// question), 2 when the command file or an option's file cannot be used.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/tarbek-run/console_bridge.h"
#include "apps/tarbek-run/plot_pictures.h"
#include "fsrc/core/command_file_reads.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "platform/recio/units.h"

#ifndef TBK_VERSION
#define TBK_VERSION "0.0.0"
#endif

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUnusable = 2;
constexpr int kFileConflictError = 389;  // "File conflict.Opening crnt. input for output ..."

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Tarbek %s batch runner\n"
               "Usage: tarbek-run FILE.tbk [--output F] [--trace F] [--plot-data F] [--cells N]\n"
               "                 [--plots DIR] [--plot-size WxH]\n"
               "                 [--plot-format png|pdf|wmf|bmp|none]\n"
               "                 [--plot-plain-text] [--plot-boxes]\n"
               "                 [--yes|--no]\n"
               "       tarbek-run --version\n"
               "  FILE      the command file to run; - reads the commands from standard input\n"
               "  --output  open F as the output file before the first command\n"
               "  --trace   write the execution trace to F\n"
               "  --plot-data  write each plot the commands make to F as a text block\n"
               "  --plots   write each plot's picture, FILE_plotNN.png, into DIR (default: the\n"
               "            folder of --output F when given, else the current folder)\n"
               "  --plot-size    the pictures' size in pixels (default 800x600)\n"
               "  --plot-format  png (default), pdf (a page of 4 x 3 inches), wmf (a placeable\n"
               "                 metafile of 4 x 3 inches), bmp (a 24-bit bitmap) or none\n"
               "  --plot-plain-text  the pictures' texts without antialiasing\n"
               "  --plot-boxes   beside each PNG picture, FILE_plotNN.boxes: one line for each\n"
               "                 text, rectangle, fill, line and ellipse drawn, with its box\n"
               "  --cells   cells of the data area (default %lld)\n"
               "  --yes     answer yes to the engine's questions (--no: answer no)\n",
               TBK_VERSION, static_cast<long long>(tbk::CDataArea::kDefaultCells));
}

struct RunOptions {
  std::string file;
  std::string output;
  std::string trace;
  std::string plot_data;
  std::string plots;  // the pictures' folder; "" the default
  tbk::PlotPictureFormat plot_format = tbk::PlotPictureFormat::kPng;
  int plot_width = 800;
  int plot_height = 600;
  bool plot_text_antialiasing = true;
  bool plot_boxes = false;
  long long cells = tbk::CDataArea::kDefaultCells;
  char answer = 0;
};

// Parses the command line; nullopt (after a message) when it cannot be used.
std::optional<RunOptions> ParseArguments(int argc, char** argv) {
  RunOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (a == "--output") {
      if (!value(o.output)) return std::nullopt;
    } else if (a == "--trace") {
      if (!value(o.trace)) return std::nullopt;
    } else if (a == "--plot-data") {
      if (!value(o.plot_data)) return std::nullopt;
    } else if (a == "--plots") {
      if (!value(o.plots)) return std::nullopt;
    } else if (a == "--plot-plain-text") {
      o.plot_text_antialiasing = false;
    } else if (a == "--plot-boxes") {
      o.plot_boxes = true;
    } else if (a == "--plot-size") {
      std::string size;
      if (!value(size)) return std::nullopt;
      if (!tbk::ParsePictureSize(size, o.plot_width, o.plot_height)) {
        std::fprintf(stderr, "tarbek-run: --plot-size takes WxH, each from 16 to 10000 pixels\n");
        return std::nullopt;
      }
    } else if (a == "--plot-format") {
      std::string format;
      if (!value(format)) return std::nullopt;
      if (format == "png") {
        o.plot_format = tbk::PlotPictureFormat::kPng;
      } else if (format == "pdf") {
        o.plot_format = tbk::PlotPictureFormat::kPdf;
      } else if (format == "wmf") {
        o.plot_format = tbk::PlotPictureFormat::kMetafile;
      } else if (format == "bmp") {
        o.plot_format = tbk::PlotPictureFormat::kBitmap;
      } else if (format == "none") {
        o.plot_format = tbk::PlotPictureFormat::kNone;
      } else {
        std::fprintf(stderr, "tarbek-run: --plot-format takes png, pdf, wmf, bmp or none\n");
        return std::nullopt;
      }
    } else if (a == "--cells") {
      std::string n;
      if (!value(n)) return std::nullopt;
      char* end = nullptr;
      errno = 0;
      o.cells = std::strtoll(n.c_str(), &end, 10);
      if (errno != 0 || end == n.c_str() || *end != '\0' || o.cells < tbk::CDataArea::kMinCells ||
          o.cells > tbk::CDataArea::kMaxCells) {
        std::fprintf(stderr, "tarbek-run: --cells takes a number from %lld to %lld\n",
                     static_cast<long long>(tbk::CDataArea::kMinCells),
                     static_cast<long long>(tbk::CDataArea::kMaxCells));
        return std::nullopt;
      }
    } else if (a == "--yes" || a == "--no") {
      o.answer = a == "--yes" ? 'Y' : 'N';
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "tarbek-run: unknown option %s\n", argv[i]);
      return std::nullopt;
    } else if (o.file.empty()) {
      o.file = std::string(a);
    } else {
      std::fprintf(stderr, "tarbek-run: only one command file may be given\n");
      return std::nullopt;
    }
  }
  if (o.file.empty()) return std::nullopt;
  return o;
}

// A line of the command file longer than this is no command line: the copy ends there (the
// engine reports the over-long line, and its text ends as a device such as /dev/zero would).
constexpr std::size_t kCopyLineLimit = tbk::recio::kMaxLineSkip + tbk::recio::kMaxLineLength + 2;

struct CommandCopy {
  std::string path;           // the temporary file, empty when it could not be made
  long long text_length = 0;  // characters of the user's text in it
  bool cut = false;           // a line ran on past kCopyLineLimit: the rest was not copied
  int error = 0;              // errno of a failure
  bool unreadable = false;    // the command file could not be read (exit 2)
};

// Copies the command file ("-": standard input) and the closing STOP line into a new
// temporary file "tbk..." in $TMPDIR (or /tmp). The copy is the engine's own: the engine
// deletes it at STOP. The text is streamed, never held whole, and a line that never ends
// stops the copy.
CommandCopy CopyCommandFile(const std::string& file) {
  CommandCopy copy;
  std::FILE* in = stdin;
  if (file != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
      copy.unreadable = true;
      copy.error = EISDIR;
      return copy;
    }
    in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
      copy.unreadable = true;
      copy.error = errno;
      return copy;
    }
  }
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  path += "/tbkXXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    copy.error = errno;
    if (in != stdin) std::fclose(in);
    return copy;
  }
  tbk::ConsoleBridge::SetStopCleanupFile(path);  // a second stop request removes it
  auto put = [&](const char* data, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = write(fd, data + done, n - done);
      if (w <= 0) return false;
      done += static_cast<std::size_t>(w);
    }
    return true;
  };
  bool ok = true;
  std::size_t line_length = 0;
  char buffer[65536];
  for (std::size_t n; ok && !copy.cut && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    std::size_t keep = n;
    for (std::size_t k = 0; k < n; ++k) {
      line_length = buffer[k] == '\n' ? 0 : line_length + 1;
      if (line_length > kCopyLineLimit) {
        keep = k;
        copy.cut = true;
        break;
      }
    }
    ok = put(buffer, keep);
    copy.text_length += static_cast<long long>(keep);
  }
  if (std::ferror(in) != 0) {
    copy.unreadable = true;
    copy.error = errno;
    ok = false;
  }
  if (in != stdin) std::fclose(in);
  if (!ok && copy.error == 0) copy.error = errno;
  ok = ok && put("\r\nSTOP", 6);
  if (close(fd) != 0) ok = false;
  if (!ok) {
    if (copy.error == 0) copy.error = errno;
    unlink(path.c_str());
    tbk::ConsoleBridge::SetStopCleanupFile("");
    return copy;
  }
  copy.path = path;
  return copy;
}

// The console bridge, noting whether an error said that the data area is full (the runner
// then tells how to give it more cells), and drawing each plot's picture.
class RunnerBridge : public tbk::ConsoleBridge {
 public:
  using tbk::ConsoleBridge::ConsoleBridge;
  void WriteOutputText(std::string_view text, int style) override {
    tbk::ConsoleBridge::WriteOutputText(text, style);
    if (style == tbk::kStyleError && SaysDataAreaIsFull(text)) data_area_full_ = true;
  }
  void HandOverPlot(std::unique_ptr<tbk::CPlotRequest> request) override {
    if (pictures_ != nullptr && request != nullptr) pictures_->Write(*request);
    tbk::ConsoleBridge::HandOverPlot(std::move(request));
  }
  void SetPictures(tbk::PlotPictureWriter* pictures) { pictures_ = pictures; }
  bool data_area_full() const { return data_area_full_; }

 private:
  // Errors 7, 245 and 522 (the data do not fit the cells or the rows), and 8 and 52 (no
  // column left) while the rows are shaped narrower than 900 slots for lack of cells.
  static bool SaysDataAreaIsFull(std::string_view line) {
    if (!line.starts_with("Error") || line.size() < 12) return false;
    const int code = std::atoi(std::string(line.substr(7, 5)).c_str());
    if (code == 7 || code == 245 || code == 522) return true;
    return (code == 8 || code == 52) &&
           tbk::DataAreaShape.ColumnsPerRow < tbk::kDefaultColumnsPerRow;
  }
  bool data_area_full_ = false;
  tbk::PlotPictureWriter* pictures_ = nullptr;
};

// Reserves the data and project files that the run's commands read, those of its nested
// command files included, so that no output file is opened over one of them.
void ReserveFilesTheRunReads(const std::string& copy_path) {
  tbk::CommandFileReadScan scan;
  scan.AddFile(copy_path);
  const std::vector<std::string> nested = scan.input_files();
  for (const std::string& name : nested) scan.AddFile(name);
  for (const std::string& name : scan.data_files()) tbk::recio::ReserveForReading(name);
}

// Refuses an option's file that is the command file being run, or a file the commands read:
// nothing is written to it.
bool RefuseFileTheRunReads(const std::string& option, const std::string& path) {
  if (path.empty()) return false;
  const bool command_file = tbk::recio::IsProtectedFile(path);
  if (!command_file && !tbk::recio::IsReservedForReading(path)) return false;
  const char* what = command_file ? "is the command file being run" : "is read by the commands";
  int err = 0;
  tbk::ReportError(kFileConflictError, err);
  tbk::ReportErrorDetail(path + (command_file ? ": the file is the command file being run"
                                              : ": the commands read the file"));
  std::fprintf(stderr, "tarbek-run: %s %s %s\n", option.c_str(), path.c_str(), what);
  return true;
}

std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The engine's start-up for a batch run, in the desktop application's order: the dispatch
// table and the hooks of the subsystems, then InitializeEngine before the data area exists and
// before the run's bridge is installed (its reset writes the first of the two start-up banners,
// which nothing shows). The caller then allocates the data area, installs the bridge and sends
// the RESET that shapes the area (ShapeDataArea): its banner begins the run's output, and a
// RESET$ of the user's is the third reset and writes none.
void StartEngine() {
  tbk::InstallCommandRoutines();
  tbk::InitializeEngine();
}
void ShapeDataArea() {
  tbk::ResetWorkspace();
}

// --output F: opens F as the output file on unit 9, as OPEN;OUTPUT=F does.
bool OpenOutputFile(const std::string& path) {
  std::string message;
  const int status =
      tbk::recio::OpenUnit(tbk::kOutputFileUnit, path, tbk::recio::FileStatus::kReplace,
                           tbk::recio::FileForm::kFormatted, &message);
  if (status != tbk::recio::kOk) {
    std::fprintf(stderr, "tarbek-run: cannot open output file %s%s%s\n", path.c_str(),
                 message.empty() ? "" : ": ", message.c_str());
    return false;
  }
  tbk::OutputFileState.unit = tbk::kOutputFileUnit;
  tbk::OutputFileState.open = 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Tarbek %s\n", TBK_VERSION);
    return kExitCompleted;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return kExitCompleted;
  }
  const std::optional<RunOptions> options = ParseArguments(argc, argv);
  if (!options) {
    PrintUsage(stderr);
    return kExitUnusable;
  }
  tbk::ConsoleBridge::InstallStopHandler();
  const CommandCopy copy = CopyCommandFile(options->file);
  if (copy.path.empty()) {
    if (copy.unreadable)
      std::fprintf(stderr, "tarbek-run: cannot read %s: %s\n", options->file.c_str(),
                   std::strerror(copy.error));
    else
      std::fprintf(stderr, "tarbek-run: cannot write a temporary command file: %s\n",
                   std::strerror(copy.error));
    return kExitUnusable;
  }
  if (copy.cut)
    std::fprintf(stderr,
                 "tarbek-run: %s: a line runs on past %zu characters; the rest of the file is "
                 "not run\n",
                 options->file.c_str(), tbk::recio::kMaxLineSkip);
  if (options->file != "-") tbk::recio::ProtectFile(options->file);
  ReserveFilesTheRunReads(copy.path);
  // Every way out from here goes through finish, which removes the copy if the engine has not.
  auto finish = [&](int status) {
    if (access(copy.path.c_str(), F_OK) == 0) unlink(copy.path.c_str());
    tbk::ConsoleBridge::SetStopCleanupFile("");
    tbk::recio::ClearProtectedFiles();
    tbk::SetEngineBridge(nullptr);
    return status;
  };

  tbk::ConsoleBridgeOptions bridge_options;
  bridge_options.answer = options->answer;
  bridge_options.run_text_length = copy.text_length;
  {
    // The options' files are checked before either is opened (opening truncates them).
    RunnerBridge checks(bridge_options);
    tbk::SetEngineBridge(&checks);
    if (RefuseFileTheRunReads("--trace", options->trace) ||
        RefuseFileTheRunReads("--output", options->output) ||
        RefuseFileTheRunReads("--plot-data", options->plot_data))
      return finish(kExitUnusable);
    tbk::SetEngineBridge(nullptr);
  }
  bridge_options.trace_path = options->trace;
  bridge_options.plot_data_path = options->plot_data;
  RunnerBridge bridge(bridge_options);
  if (bridge.status() != 0) {
    std::fprintf(stderr, "tarbek-run: cannot open %s file %s\n",
                 bridge.status() == 1 ? "trace" : "plot data",
                 (bridge.status() == 1 ? options->trace : options->plot_data).c_str());
    return finish(kExitUnusable);
  }
  tbk::PlotPictureOptions picture_options;
  picture_options.folder = !options->plots.empty() ? options->plots
                           : !options->output.empty()
                               ? std::filesystem::path(options->output).parent_path().string()
                               : std::string();
  picture_options.stem = tbk::PictureStem(options->file);
  picture_options.format = options->plot_format;
  picture_options.width = options->plot_width;
  picture_options.height = options->plot_height;
  picture_options.text_antialiasing = options->plot_text_antialiasing;
  picture_options.boxes = options->plot_boxes;
  tbk::PlotPictureWriter pictures(picture_options);
  bridge.SetPictures(&pictures);
  StartEngine();
  tbk::CDataArea data_area(options->cells);
  tbk::SetEngineBridge(&bridge);
  ShapeDataArea();
  if (!options->output.empty() && !OpenOutputFile(options->output)) return finish(kExitUnusable);

  tbk::CommandFileName = copy.path;
  // A Ctrl-C while the data area was being laid out stops the run before its first command.
  tbk::ExecuteCommands(/*keep_pending_stop=*/true);
  bridge.FlushOutput();  // the system's reason for a failed write is kept from here
  tbk::SettleOutputFile(true);
  tbk::recio::CloseAllUnits();

  int status = kExitCompleted;
  // A failed write of standard output or of the trace is an error of the run: the closing
  // line counts it with the engine's own.
  tbk::ReportCountsRecord counts = tbk::ReportCounts;
  if (const int output_error = bridge.FlushOutput(); output_error != 0) {
    std::fprintf(stderr, "tarbek-run: writing standard output failed: %s\n",
                 std::strerror(output_error));
    ++counts.errors;
  }
  if (const int trace_error = bridge.CloseTrace(); trace_error != 0) {
    std::fprintf(stderr, "tarbek-run: writing the trace file %s failed: %s\n",
                 options->trace.c_str(), std::strerror(trace_error));
    ++counts.errors;
  }
  if (const int plot_error = bridge.ClosePlotData(); plot_error != 0) {
    std::fprintf(stderr, "tarbek-run: writing the plot data file %s failed: %s\n",
                 options->plot_data.c_str(), std::strerror(plot_error));
    ++counts.errors;
  }
  if (pictures.failed()) ++counts.errors;
  if (counts.errors > 0) status = kExitErrors;
  if (bridge.data_area_full())
    std::fprintf(stderr,
                 "tarbek-run: the data area holds %lld cells; --cells N gives it more (up to "
                 "%lld)\n",
                 static_cast<long long>(tbk::DataAreaShape.CellCount),
                 static_cast<long long>(tbk::CDataArea::kMaxCells));
  if (tbk::CommandLoopState.stopped_by_user == 1) {
    std::fprintf(stderr, "tarbek-run: run stopped by the user\n");
    status = kExitErrors;
  } else if (tbk::CommandLoopState.stopped_by_answer == 1) {
    std::fprintf(stderr, "tarbek-run: run stopped by the answer to a question\n");
    status = kExitErrors;
  }
  std::fprintf(stderr, "tarbek-run: %s, %s\n", Plural(counts.errors, "error").c_str(),
               Plural(counts.warnings, "warning").c_str());
  return finish(status);
}
