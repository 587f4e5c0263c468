// A small data set in the engine for the linear-model tests: the data area, the variable
// names and a current sample of every row, filled from columns of doubles. Output lines go
// to a recording bridge so a test can read what the engine printed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer_settings.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {

// Log relative error: the number of correct significant digits of x against the certified c
// (15 when they agree exactly).
inline double LogRelativeError(double x, double c) {
  const double d = std::fabs(x - c);
  if (d == 0.0) return 15.0;
  return c == 0.0 ? -std::log10(d) : std::min(15.0, -std::log10(d / std::fabs(c)));
}

// Defines data variables (variable numbers 2, 3, ... in order) over the rows of columns. The
// names are upper-cased, as READ stores them.
inline void LoadColumns(const std::vector<std::string>& names,
                        const std::vector<std::vector<double>>& cols) {
  const int rows = cols.empty() ? 0 : static_cast<int>(cols[0].size());
  DataAreaShape.RowCount = rows;
  DataAreaShape.ActiveRowCount = rows;
  DataAreaShape.SampleCount = rows;
  DataAreaShape.VariableCount = static_cast<int>(names.size());
  DataAreaShape.DataRowMark = rows + 1;
  DataAreaShape.FullSampleSwitch = 0;
  std::int32_t none = 0;
  AccessSampleFlagWord(0, none, 2);
  for (int r = 1; r <= rows; ++r) SetSampleFlag(r, true);
  for (std::size_t j = 0; j < names.size(); ++j) {
    SetVariableName(static_cast<int>(j) + 2, EngineName(names[j]).upper());
    for (int r = 1; r <= rows; ++r)
      StoreDataCell(r, static_cast<int>(j) + 1, cols[j][static_cast<std::size_t>(r - 1)]);
  }
}
// The columns of a CSV file with a header line of quoted names (the first column, the
// row labels, is dropped).
inline void ReadCsvColumns(const std::string& path, std::vector<std::string>& names,
                           std::vector<std::vector<double>>& cols) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::stringstream head(line);
  std::string cell;
  std::getline(head, cell, ',');
  while (std::getline(head, cell, ',')) {
    if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
    names.push_back(cell);
  }
  cols.assign(names.size(), {});
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream row(line);
    std::getline(row, cell, ',');
    for (auto& col : cols) {
      std::getline(row, cell, ',');
      col.push_back(std::stod(cell));
    }
  }
}

class LinearDataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetOutputRecords();
    ResetOptimizerSettings();
    OutputSwitches.InputMode = 1;
  }
  void Load(const std::vector<std::string>& names, const std::vector<std::vector<double>>& cols) {
    LoadColumns(names, cols);
  }
  static void ReadCsv(const std::string& path, std::vector<std::string>& names,
                      std::vector<std::vector<double>>& cols) {
    ReadCsvColumns(path, names, cols);
  }
  CDataArea area_{900 * 6010};
  RecordingBridge bridge_;
};

}  // namespace tbk::testing
