// The enabling rules the main menu's commands share: a project is open, the engine is idle,
// and the project holds variables, matrices, procedures or result tables. The engine's tables
// are read only while it is idle, so every rule that reads them asks for idle first.
#pragma once

#include <functional>

#include "gui/shell/bridge/engine_bridge.h"

namespace tbk {

class CommandRules {
 public:
  CommandRules(CEngineBridge& bridge, std::function<bool()> project_open)
      : bridge_(bridge), project_open_(std::move(project_open)) {}

  bool ProjectOpen() const { return project_open_ && project_open_(); }
  bool Idle() const { return !bridge_.IsBusy(); }
  // A project is open and no run is busy.
  bool ProjectIdle() const { return ProjectOpen() && Idle(); }
  // ProjectIdle and at least one variable (matrix, stored procedure, result table).
  bool WithVariables() const {
    return ProjectIdle() && bridge_.data_area().GetVariableCount() >= 1;
  }
  bool WithMatrices() const { return ProjectIdle() && bridge_.GetMatrixCount() >= 1; }
  bool WithProcedures() const { return ProjectIdle() && bridge_.GetProcedureCount() >= 1; }
  bool WithResultTables() const { return ProjectIdle() && bridge_.GetResultTableCount() >= 1; }

 private:
  CEngineBridge& bridge_;
  std::function<bool()> project_open_;
};

}  // namespace tbk
