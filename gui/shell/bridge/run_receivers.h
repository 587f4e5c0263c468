// The receivers of a run's effects, as the engine bridge (gui/shell/bridge/engine_bridge.h) sees
// them: the run document that takes output lines (the output window, or the calculator), the
// frame that hears of each pass's end and takes plots, and the boxes and file dialog the
// engine's questions need. The bridge calls every one of them on the GUI thread; tests put
// scripted ones in their place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/records/plot_request.h"

namespace tbk {

// One output line as the window shows it: right-trimmed, with its style (0 plain, 1 bold,
// 2 red, 3 blue, 4 green echo, 5 violet, 6 underlined).
struct OutputLine {
  std::string text;
  int style = 0;
};

// One update of the iteration display.
struct CIterationRecord {
  int kind = 0;
  int number = 0;
  std::string name;  // at most 6 characters; the display does not show it
  double value[3] = {0.0, 0.0, 0.0};
};

// The document a run writes to. Output lines reach every run document; the status calls
// (trace, status line, progress, iterations) reach only the output window's document, which
// answers IsOutputDocument with true.
class RunDocument {
 public:
  virtual ~RunDocument() = default;
  virtual bool IsOutputDocument() const { return false; }
  // Lines in engine order, delivered in batches.
  virtual void AppendOutputLines(const std::vector<OutputLine>& lines) = 0;
  virtual void AppendTraceLines(const std::vector<std::string>& /*lines*/) {}
  virtual void SetStatusText(const std::string& /*text*/) {}
  virtual void StartProgress(int /*n*/) {}
  virtual void StepProgress() {}
  virtual void HideProgress() {}
  virtual void BeginIterations(const std::string& /*header*/) {}
  virtual void ShowIteration(const CIterationRecord& /*record*/) {}
  virtual void EndIterations() {}
};

// The main frame's side of a run.
class RunNotifications {
 public:
  virtual ~RunNotifications() = default;
  // A run starts (async: the status-bar animation plays), pauses, resumes or is asked to stop.
  virtual void OnRunStateChanged() {}
  virtual void OnRunStarted(bool /*async*/) {}
  // After every pass: the project and data views are refreshed.
  virtual void OnRunFinished() {}
  // After the last pass of a run.
  virtual void OnAllRunsFinished() {}
  // A finished plot, with its ownership.
  virtual void OnPlotRequest(std::unique_ptr<CPlotRequest> /*request*/) {}
  // The first engine error of a pass whose lines go to the output window (runs that wait for
  // their answer in a dialog excepted): the output window comes forward to show it.
  virtual void OnRunError() {}
};

// The boxes the engine asks for. kInformation has the information icon, kPlain and kError
// none, kStop the stop icon.
enum class BoxKind { kInformation, kPlain, kError, kStop };

class BridgeBoxes {
 public:
  virtual ~BridgeBoxes() = default;
  virtual void Show(BoxKind kind, const std::string& text) = 0;
  // true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // An Open dialog for all files, starting at initial; true and path when confirmed.
  virtual bool AskOpenFileName(const std::string& initial, std::string& path) = 0;
};

}  // namespace tbk
