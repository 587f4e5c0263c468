// A small engine for the READ and IMPORT tests: a fresh data area and workspace, the READ
// routine in the dispatch table, a scratch folder for data files, and runs of command text
// through the command loop exactly as the batch runner makes them.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/startup.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {

class ReadHarness {
 public:
  explicit ReadHarness(long long cells = 2000000) : area_(cells) {
    InitializeEngine();
    ResetWorkspace();
    ResetObservationLabelTable();
    CommandDispatchTable = CommandDispatchTableRecord{};
    CommandDispatchTable.general[kVerbRead] = &ReadDataCommand;
    char dir_template[] = "/tmp/tbk-read-test-XXXXXX";
    dir_ = mkdtemp(dir_template);
    bridge.Clear();
  }
  ~ReadHarness() {
    recio::CloseAllUnits();
    std::filesystem::remove_all(dir_);
  }
  ReadHarness(const ReadHarness&) = delete;
  ReadHarness& operator=(const ReadHarness&) = delete;

  // Runs the command text (the bridge's closing STOP is added) through ExecuteCommands.
  void Run(const std::string& text) {
    const std::filesystem::path p = dir_ / "tbkrun.tbk";
    std::ofstream(p, std::ios::binary) << text << "\r\nSTOP\r\n";
    CommandFileName = p.string();
    trace_mark_ = bridge.trace.size();
    ExecuteCommands();
  }
  // A file in the scratch folder, written as given; returns its path.
  std::string Write(const std::string& name, const std::string& content) {
    const std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  static std::string Fixture(const std::string& name) {
    return std::string(TBK_SOURCE_DIR) + "/tests/oracle/datafiles/" + name;
  }
  // The rows of a table of numbers written by R (blank-separated), past its "#" lines.
  static std::vector<std::vector<double>> Table(const std::string& name) {
    std::ifstream in(Fixture(name));
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '#') continue;  // how the file was made
      std::istringstream s(line);
      rows.emplace_back();
      double v = 0.0;
      while (s >> v) rows.back().push_back(v);
    }
    return rows;
  }

  bool OutputHas(const std::string& text) const {
    for (const std::string& line : bridge.OutputTexts())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool TraceHas(const std::string& text) const {
    for (const std::string& line : bridge.trace)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The error lines ("Error  ..." / "Warning...") the run reported.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const RecordedLine& line : bridge.output)
      if (line.style == kStyleError)
        out.push_back(line.text.substr(0, line.text.find_last_not_of(' ') + 1));
    return out;
  }
  bool ErrorHas(int code) const {
    const std::string tag = std::to_string(code) + ": ";
    for (const std::string& e : Errors())
      if (e.size() > 7 && e.substr(7).find(tag) != std::string::npos &&
          std::stoi(e.substr(7, 5)) == code)
        return true;
    return false;
  }
  // The values the last run's READ converted to the missing code, as its trace line
  // "n missing values converted to ..." reports them (0 without that line).
  int ConvertedCount() const {
    const std::string tag = " missing values converted to ";
    for (std::size_t k = std::min(trace_mark_, bridge.trace.size()); k < bridge.trace.size(); ++k)
      if (const std::size_t at = bridge.trace[k].find(tag); at != std::string::npos)
        return std::stoi(bridge.trace[k].substr(0, at));
    return 0;
  }
  static double Cell(int row, int column) { return FetchDataCell(row, column); }
  static std::string Name(int column) {
    return VariableNameTable[static_cast<std::size_t>(column + 1)].str();
  }

  RecordingBridge bridge;

 private:
  CDataArea area_;
  std::filesystem::path dir_;
  std::size_t trace_mark_ = 0;  // the trace lines before the last run
};

}  // namespace tbk::testing
