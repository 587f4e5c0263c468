// The engine bridge: the services the engine asks of whoever runs it (the batch runner's
// console, later the desktop application). The engine calls the free functions below; they
// go through one EngineBridge object that the runner installs with SetEngineBridge. With
// none installed a silent bridge answers (no output, "N" to questions, dialogs cancelled),
// so tests run the engine without a runner.
//
// Also here: StopFlag (set by the runner's stop request, polled by the engine), the name of
// the command file of the current run, and CDataArea, the runner's holder of the data area.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/records/plot_request.h"

namespace tbk {

// One record of the iteration display: its kind, a number (try or iteration), a name of at
// most 6 characters and three values.
struct IterationRecord {
  int kind = 0;
  int number = 0;
  std::string_view name;
  double value[3] = {0.0, 0.0, 0.0};
};

// The interface a runner implements. Every call comes from the engine's thread.
class EngineBridge {
 public:
  virtual ~EngineBridge() = default;
  // One output line (60 to 80 characters) with its style (0 plain, 1 bold, 2 error,
  // 3 highlight, 4 echoed command). The receiver right-trims it and ends the line.
  virtual void WriteOutputText(std::string_view text, int style) = 0;
  // One line of the execution trace.
  virtual void WriteTraceText(std::string_view text) = 0;
  // Text for the status line (the reader shows the verb).
  virtual void SetStatusText(std::string_view text) = 0;
  // An information box; returns when the user has seen it.
  virtual void ShowInfoMessage(std::string_view text) = 0;
  // A box without an icon; returns when the user has seen it. A runner without such a box
  // shows it as an information box.
  virtual void ShowPlainMessage(std::string_view text) { ShowInfoMessage(text); }
  // An error line for a message box (the receiver decides from its settings whether a box
  // is really shown).
  virtual void ShowErrorMessage(std::string_view text) = 0;
  // A yes/no question: 'Y' or 'N'.
  virtual char AskYesNo(std::string_view text) = 0;
  // An Open dialog for all files starting at initial: 1 and path when confirmed, another
  // value when cancelled.
  virtual int AskFileName(std::string_view initial, std::string& path) = 0;
  // The run text between first and last has been consumed; done := 1 when none remains.
  virtual void AdvanceRunPosition(int first, int last, int& done) = 0;
  virtual void StartProgressBar(int n) = 0;
  virtual void StepProgressBar() = 0;
  virtual void HideProgressBar() = 0;
  // The optimiser's iteration display: shown with the header "method, max=limit", fed with
  // records (kind 1 line-search try, 2 failed try, 3 iteration with its criterion value,
  // 4 convergence measures; other kinds are ignored), hidden at the end. Optional: a
  // runner without one shows nothing.
  virtual void BeginIterationDisplay(std::string_view /*header*/) {}
  virtual void SendIterationRecord(const IterationRecord& /*record*/) {}
  virtual void EndIterationDisplay() {}
  // One plot, handed over with its ownership; returns when the receiver has taken it (the
  // desktop application has opened its window). A runner that shows no plots drops it.
  virtual void HandOverPlot(std::unique_ptr<CPlotRequest> /*request*/) {}
  // Whether the runner has a project window that shows the matrices too large for the output
  // (the desktop application). A runner without one gets them listed in the output.
  virtual bool HasProjectWindow() const { return false; }
};

// The bridge that says nothing: the default while no runner has installed one.
class SilentEngineBridge : public EngineBridge {
 public:
  void WriteOutputText(std::string_view, int) override {}
  void WriteTraceText(std::string_view) override {}
  void SetStatusText(std::string_view) override {}
  void ShowInfoMessage(std::string_view) override {}
  void ShowPlainMessage(std::string_view) override {}
  void ShowErrorMessage(std::string_view) override {}
  char AskYesNo(std::string_view) override { return 'N'; }
  int AskFileName(std::string_view, std::string&) override { return 0; }
  void AdvanceRunPosition(int, int, int& done) override { done = 0; }
  void StartProgressBar(int) override {}
  void StepProgressBar() override {}
  void HideProgressBar() override {}
  void HandOverPlot(std::unique_ptr<CPlotRequest>) override {}
};

// Installs bridge (nullptr: the silent one) and returns the one it replaces. The caller
// keeps the object alive while it is installed.
EngineBridge* SetEngineBridge(EngineBridge* bridge);
EngineBridge& CurrentEngineBridge();

// ---- the engine's calls

void WriteOutputText(std::string_view text, int style);
void WriteTraceText(std::string_view text);
void SetStatusText(std::string_view text);
void ShowInfoMessage(std::string_view text);
void ShowPlainMessage(std::string_view text);
void ShowErrorMessage(std::string_view text);
// answer := 'Y' or 'N'.
void AskYesNo(std::string_view text, char& answer);
int AskFileName(std::string_view initial, std::string& path);
void AdvanceRunPosition(int first, int last, int& done);
void StartProgressBar(int n);
void StepProgressBar();
void HideProgressBar();
// The iteration display: "%s, max=%d" from the method name and the iteration limit.
void BeginIterationDisplay(int limit, std::string_view method_name);
void EndIterationDisplay();
void SendIterationRecord(int kind, int number, std::string_view name, double v1, double v2,
                         double v3);
// Hands one finished plot request to the runner (see EngineBridge::HandOverPlot).
void HandOverPlot(std::unique_ptr<CPlotRequest> request);
// Whether the runner has a project window (see EngineBridge::HasProjectWindow).
bool HasProjectWindow();

// 1: the user asked to stop. The runner sets it (also from a signal handler); ExecuteCommands
// clears it at the start of a run; the reader, the loop and long routines poll it.
extern std::atomic<int> StopFlag;

// The name of the file carrying the current command stream (without padding).
extern std::string CommandFileName;

// ---- the data area holder

// Allocates the data area as CellCount + 1 doubles (cell k at position k) and hands the
// engine the pointer and CellCount; ColumnsPerRow := 900 when created. Only one holder is
// installed at a time: the last one created or resized.
//
// The desktop application reads and writes the data through these accessors only while no
// run is busy (the engine's worker owns the records during a run). A holder given an idle
// check (the desktop bridge gives one) asserts it in every accessor in debug builds.
class CDataArea {
 public:
  static constexpr std::int64_t kDefaultCells = 2000000;
  static constexpr std::int64_t kMaxCells = 500000000;
  static constexpr std::int64_t kMinCells = 900;

  // An empty holder: no cells until SetCellCount.
  CDataArea();
  // Allocates cells (bounded to kMinCells..kMaxCells); on failure falls back to
  // kDefaultCells (status() tells). Shows no box.
  explicit CDataArea(std::int64_t cells);
  ~CDataArea();
  CDataArea(const CDataArea&) = delete;
  CDataArea& operator=(const CDataArea&) = delete;

  // true while the accessors may be used (no run busy); checked in debug builds.
  void SetIdleCheck(std::function<bool()> idle) { idle_ = std::move(idle); }

  // Reallocates only when the count changes (the same count keeps every cell). Returns 0,
  // or 1 when cells is outside kMinCells..kMaxCells or the memory is not there: the old area
  // is kept and a box (ShowPlainMessage) says so.
  int SetCellCount(std::int64_t cells);
  std::int64_t CellCount() const { return cell_count_; }
  // 0 when the last allocation gave what was asked; 1 when a fallback size was used.
  int status() const { return status_; }

  // The shape: cells, variable slots per row, rows of data, free slots and data variables.
  int GetCellCount() const;
  int GetColumnCount() const;
  int GetRowCount() const;
  int GetFreeVariableSlots() const;
  int GetVariableCount() const;
  // One past the last row that holds data (the grid shows "missing" only below it).
  int GetNextDataRow() const;
  // The name of data column i (ONE is not a data column).
  std::string GetVariableName(int i) const;
  // (A row's label by the DATES setting belongs to a higher floor: the desktop reads it with
  // CEngineData::GetObservationLabel.)

  // The cell of data column var in row row (cell var + ColumnsPerRow * (row - 1)); the
  // data editor's argument order, row first.
  double GetCell(int row, int var) const;
  // Stores value there directly (no bounding, no flag); nothing outside the area.
  void SetCell(int row, int var, double value);
  // Bit (row - 1) mod 30 of flag word (row - 1) / 30 + 1.
  bool IsInSample(int row) const;
  // Sets or clears row's flag, keeping the in-sample count; taking a row out clears the
  // full-sample switch. Runs no command.
  void SetInSample(int row, bool in);

 private:
  int TryCellCount(std::int64_t cells);
  void HandOver();
  void CheckIdle() const;
  // The cells, allocated without being touched; while another area is installed, how far
  // this one's cells are filled and what the others read as (DataAreaRecord).
  std::unique_ptr<double[]> cells_;
  std::int64_t filled_ = 0;
  double fill_ = -999.0;
  std::int64_t cell_count_ = 0;
  int status_ = 0;
  std::function<bool()> idle_;
};

}  // namespace tbk
