// The window lines the engine writes, caught for the coefficient-table and posting tests,
// with a small workspace: a few named variables and a sample of a given size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/optimizer_settings.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/posting.h"

namespace tbk::testing {

class TableLines : public SilentEngineBridge {
 public:
  TableLines() : previous_(SetEngineBridge(this)) {
    ResetWorkspaceRecords();
    ResetOutputRecords();
    ResetOptimizerSettings();
    ResetCoefficientTableRecords();
    ResetPostingRecords();
    OutputSwitches.InputMode = 1;
    DataAreaShape.SampleCount = 32;
    const char* names[] = {"X1", "X2", "X3", "X4", "X5", "X6"};
    for (int j = 0; j < 6; ++j) SetVariableName(j + 2, EngineName(names[j]));
  }
  ~TableLines() override { SetEngineBridge(previous_); }
  TableLines(const TableLines&) = delete;
  TableLines& operator=(const TableLines&) = delete;

  void WriteOutputText(std::string_view text, int) override {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    lines.push_back(s);
  }
  bool Has(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string Dump() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;

 private:
  EngineBridge* previous_;
};

}  // namespace tbk::testing
