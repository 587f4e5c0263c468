// Times every command of a command file as the batch runner runs it (bench/run_all.sh): the
// file runs through the command loop into a data area of CELLS cells, on the engine's own
// thread count, and each command is timed from its echo line to the next one's. Every
// command must stand on one line; a STOP line is added after the last. Prints, in the
// file's order, one line per command: "seconds first-word", with " failed" added when the
// command reported an error (the run goes on, as the batch runner's does). The run's output
// goes to OUTPUT. When the run breaks off, the commands that ran are printed and the exit
// status is 1.
// Usage: command_timing COMMANDS CELLS OUTPUT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tarbek-run/console_bridge.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"

namespace {

using Clock = std::chrono::steady_clock;

// The console bridge with a clock: the time of every echoed command line and the run's
// error count then.
class TimingBridge : public tbk::ConsoleBridge {
 public:
  using tbk::ConsoleBridge::ConsoleBridge;
  void WriteOutputText(std::string_view text, int style) override {
    if (style == 4 && text.starts_with("|->")) {
      stamps.push_back(Clock::now());
      errors.push_back(tbk::ReportCounts.errors);
    }
    tbk::ConsoleBridge::WriteOutputText(text, style);
  }
  std::vector<Clock::time_point> stamps;
  std::vector<int> errors;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: command_timing COMMANDS CELLS OUTPUT\n");
    return 2;
  }
  std::vector<std::string> commands;
  {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "command_timing: cannot read %s\n", argv[1]);
      return 2;
    }
    for (std::string line; std::getline(in, line);)
      if (line.find_first_not_of(" \t\r") != std::string::npos) commands.push_back(line);
  }
  const long long cells = std::atoll(argv[2]);
  std::FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr || cells <= 0) {
    std::fprintf(stderr, "command_timing: cannot write %s, or no cells\n", argv[3]);
    return 2;
  }
  const std::string run_file = std::string(argv[3]) + ".tbk";
  {
    std::ofstream f(run_file);
    for (const std::string& c : commands) f << c << "\n";
    f << "STOP\n";
  }
  tbk::ConsoleBridgeOptions options;
  options.out = out;
  options.err = out;
  options.out_is_terminal = 0;
  options.err_is_terminal = 0;
  options.in_is_terminal = 0;
  TimingBridge bridge(options);
  tbk::InstallCommandRoutines();
  tbk::InitializeEngine();
  tbk::CDataArea area(cells);
  tbk::SetEngineBridge(&bridge);
  tbk::ResetWorkspace();
  tbk::CommandFileName = run_file;
  tbk::ExecuteCommands();  // the echo of STOP ends the last command
  tbk::SetEngineBridge(nullptr);
  std::fclose(out);
  std::remove(run_file.c_str());
  const auto& t = bridge.stamps;
  const std::size_t timed = t.empty() ? 0 : std::min(commands.size(), t.size() - 1);
  for (std::size_t i = 0; i < timed; ++i) {
    const std::string& c = commands[i];
    const std::size_t start = c.find_first_not_of(" \t");
    const std::size_t end = c.find_first_of(";$ \t", start);
    const bool failed = bridge.errors[i + 1] != bridge.errors[i];
    std::printf("%.4f %s%s\n", std::chrono::duration<double>(t[i + 1] - t[i]).count(),
                c.substr(start, end - start).c_str(), failed ? " failed" : "");
  }
  if (timed < commands.size()) {
    std::fprintf(stderr, "command_timing: the run broke off; see %s\n", argv[3]);
    return 1;
  }
  return 0;
}
