// Whole CREATE runs from command files: each tests/engine/scripts/create_NAME.tbk runs
// through the command loop (reader, echo, dispatch) with CREATE installed, as the batch
// runner will once the verb is dispatched, and the window lines from the first echoed
// command on are compared with create_NAME.expected. The rows and counts of the error table
// there follow from the data in the command file (x = 1, -2, 3, 0, 5, 0).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/transform/create_command.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

EngineClockTime FixedClock() {
  return EngineClockTime{2026, 12, 12, 14, 5, 9};
}

std::string RunScript(const std::string& name) {
  CDataArea area(900LL * 100);
  testing::RecordingBridge bridge;
  recio::CloseAllUnits();
  InitializeEngine();
  const EngineClock previous = SetEngineClock(&FixedClock);
  ResetWorkspace();
  InstallCommandRoutines();
  CommandDispatchTable.general[kVerbCreate] = &RunCreateCommand;  // CLEA is its alias
  char dir[] = "/tmp/tbkcreaXXXXXX";
  std::string out;
  if (mkdtemp(dir) != nullptr) {
    CommandFileName = std::string(dir) + "/tbkrun";
    const std::string text =
        ReadText(std::string(TBK_SOURCE_DIR) + "/tests/engine/scripts/" + name + ".tbk");
    std::ofstream(CommandFileName, std::ios::binary) << text << "\r\nSTOP";
    ExecuteCommands();
    bool started = false;
    for (const std::string& line : bridge.OutputTexts()) {
      if (line.rfind("|-> ", 0) == 0) started = true;
      if (started) out += line + "\n";
    }
    (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  }
  recio::CloseAllUnits();
  InstallCommandRoutines();
  SetEngineClock(previous);
  CurrentCommandNumber = 0;
  return out;
}

TEST(CreateScript, ErrorsWholeRun) {
  const std::string actual = RunScript("create_errors");
  const std::string expected =
      ReadText(std::string(TBK_SOURCE_DIR) + "/tests/engine/scripts/create_errors.expected");
  EXPECT_EQ(actual, expected) << actual;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
