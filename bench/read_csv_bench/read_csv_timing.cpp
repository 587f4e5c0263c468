// Times READ;FILE=<csv>$ through the command loop, as the batch runner runs it, into a data
// area large enough for the whole file. Prints the seconds and the shape read.
// Usage: read_csv_timing FILE CELLS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: read_csv_timing FILE CELLS\n");
    return 2;
  }
  tbk::CDataArea area(std::atoll(argv[2]));
  tbk::InitializeEngine();
  tbk::ResetWorkspace();
  tbk::InstallCommandRoutines();
  tbk::CommandDispatchTable.general[7] = &tbk::ReadDataCommand;
  const std::string commands = "/tmp/tbk_read_csv_timing.tbk";
  std::ofstream(commands) << "READ;FILE=" << argv[1] << "$\r\nSTOP\r\n";
  tbk::CommandFileName = commands;
  const auto start = std::chrono::steady_clock::now();
  tbk::ExecuteCommands();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("READ: %.3f s  (%d rows, %d variables, %d columns per row)\n", seconds,
              tbk::DataAreaShape.SampleCount, tbk::DataAreaShape.VariableCount,
              tbk::DataAreaShape.ColumnsPerRow);
  return 0;
}
