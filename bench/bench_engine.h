// What the engine benchmarks share: the engine made ready over a data area of rows x columns,
// as a READ of the named variables would leave it, and one model command run through the
// pre-scan and its routine, timed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk::bench {

// Installs the routines, resets the engine and shapes the data area (which the caller keeps)
// for rows observations of the variables names (data columns 1, 2, ...); the caller then
// stores the cells.
inline void PrepareDataArea(int rows, int columns, const std::vector<std::string>& names) {
  InstallCommandRoutines();
  ResetWorkspaceRecords();
  ResetObservationLoopRecords();
  ResetOutputRecords();
  for (auto reset : SubsystemResetRoutines.at_reset) reset();
  OutputSwitches.InputMode = 0;
  DataAreaShape.ColumnsPerRow = columns;
  DataAreaShape.RowCount = rows;
  DataAreaShape.ActiveRowCount = rows;
  DataAreaShape.SampleCount = rows;
  DataAreaShape.DataRowMark = rows + 1;
  DataAreaShape.FullSampleSwitch = 1;
  for (std::size_t v = 0; v < names.size(); ++v)
    SetVariableName(static_cast<int>(v) + 2, EngineName(names[v]));
  DataAreaShape.VariableCount = static_cast<int>(names.size());
}

// Runs the model command of model with its sub-commands text (upper case, ended by "$");
// returns the milliseconds it took.
inline double RunTimedModelCommand(int model, std::string_view text) {
  const auto start = std::chrono::steady_clock::now();
  CommandBuffer.Assign(std::string(text));
  CurrentCommandNumber = kVerbModel;
  CurrentModelCode = model;
  ModelCommandRecord command;
  PrescanModelCommand(command);
  CallModelRoutine(CurrentModelCode, command);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Milliseconds one evaluation of a criterion takes: f returns F and fills a gradient of
// parameters + 1 entries (position 0 unused).
inline double CriterionMilliseconds(double (*f)(std::vector<double>&), int parameters) {
  std::vector<double> g(static_cast<std::size_t>(parameters) + 1);
  const auto start = std::chrono::steady_clock::now();
  volatile double F = f(g);
  (void)F;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace tbk::bench
