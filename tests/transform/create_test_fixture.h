// The shared fixture of the CREATE tests: a small data area with named variables, a run of
// one CREATE command through CommandBuffer, the error codes it reported, the code it compiled,
// its run-time error log and the cells it left.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/create_translator.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {

class CreateTestBase : public ::testing::Test {
 protected:
  explicit CreateTestBase(int rows = 10) : area_(900LL * rows) {}

  void SetUp() override {
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetOutputRecords();
    ResetCreateRecords();
    OutputSwitches.InputMode = 1;
  }
  void TearDown() override { EveryRowSwitch = 0; }

  // A data set of n rows, all in the sample (the rows beyond hold missing values).
  void Rows(int n) {
    DataAreaShape.RowCount = n;
    DataAreaShape.ActiveRowCount = n;
    DataAreaShape.SampleCount = n;
    DataAreaShape.DataRowMark = n + 1;
  }
  // Adds a variable with the values of rows 1..values.size(); its variable number.
  int Variable(const std::string& name, const std::vector<double>& values) {
    const int slot = ++DataAreaShape.VariableCount + 1;
    SetVariableName(slot, EngineName(name));
    for (std::size_t r = 0; r < values.size(); ++r)
      StoreDataCell(static_cast<int>(r) + 1, slot - 1, values[r]);
    return slot;
  }
  // Runs CREATE with the sub-command text (upper case, no blanks, ended by "$").
  void Run(const std::string& text) {
    bridge_.Clear();
    CommandBuffer.Assign(text);
    RunCreateCommand(code_, log_);
  }
  // The codes of the error and warning lines written by the last run.
  std::vector<int> Errors() const {
    std::vector<int> codes;
    for (const std::string& line : bridge_.OutputTexts())
      if (line.rfind("Error  ", 0) == 0 || line.rfind("Warning", 0) == 0)
        codes.push_back(std::atoi(line.substr(7, 5).c_str()));
    return codes;
  }
  double Cell(const std::string& name, int row) const {
    const int slot = FindVariable(EngineName(name));
    return slot > 1 ? FetchDataCell(row, slot - 1) : -12345.0;
  }
  std::vector<double> Column(const std::string& name, int rows) const {
    std::vector<double> v;
    for (int r = 1; r <= rows; ++r) v.push_back(Cell(name, r));
    return v;
  }
  // Adds the namelist name with the variables named; its slot.
  int Namelist(const std::string& name, const std::vector<std::string>& members) {
    const int slot = ++NamelistTable.count;
    NamelistTable.name[At(slot)] = EngineName(name);
    NamelistTable.size[At(slot)] = static_cast<int>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
      NamelistTable.member[At(slot)][i + 1] = FindVariable(EngineName(members[i]));
    return slot;
  }
  void Reject(int row) {
    SetSampleFlag(row, false);
    DataAreaShape.FullSampleSwitch = 0;
  }

  CDataArea area_;
  RecordingBridge bridge_;
  CreateCodeRecord code_;     // what the last run compiled
  CreateErrorLogRecord log_;  // the run-time errors of the last run that reached its rows
};

// A comma-separated reference file of tests/oracle with a header line; "NA" reads as the
// missing-value code -999.
struct OracleCsv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  explicit OracleCsv(const std::string& relative) {
    std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/" + relative);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::stringstream s(line);
      std::string f;
      while (std::getline(s, f, ',')) fields.push_back(f);
      if (first)
        header = fields;
      else
        rows.push_back(fields);
      first = false;
    }
  }
  int size() const { return static_cast<int>(rows.size()); }
  std::vector<double> Column(const std::string& name) const {
    std::vector<double> v;
    std::size_t j = 0;
    while (j < header.size() && header[j] != name) ++j;
    for (const auto& r : rows) v.push_back(j < r.size() && r[j] != "NA" ? std::stod(r[j]) : -999.0);
    return v;
  }
};

}  // namespace tbk::testing
