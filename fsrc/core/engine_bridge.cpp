// The engine's side of the bridge: the free functions the engine calls, forwarded to the
// installed EngineBridge (a silent one until a runner installs its own), the stop flag, the
// command file name, and CDataArea, the holder that owns the data area's cells.
#include "fsrc/core/engine_bridge.h"

#include <new>
#include <utility>

#include "fsrc/core/workspace.h"

namespace tbk {

std::atomic<int> StopFlag{0};
std::string CommandFileName;

namespace {

SilentEngineBridge silent_bridge;
EngineBridge* installed_bridge = nullptr;
CDataArea* installed_area = nullptr;

}  // namespace

EngineBridge* SetEngineBridge(EngineBridge* bridge) {
  EngineBridge* previous = installed_bridge;
  installed_bridge = bridge;
  return previous;
}

EngineBridge& CurrentEngineBridge() {
  return installed_bridge != nullptr ? *installed_bridge : silent_bridge;
}

void WriteOutputText(std::string_view text, int style) {
  CurrentEngineBridge().WriteOutputText(text, style);
}
void WriteTraceText(std::string_view text) {
  CurrentEngineBridge().WriteTraceText(text);
}
void SetStatusText(std::string_view text) {
  CurrentEngineBridge().SetStatusText(text);
}
void ShowInfoMessage(std::string_view text) {
  CurrentEngineBridge().ShowInfoMessage(text);
}
void ShowPlainMessage(std::string_view text) {
  CurrentEngineBridge().ShowPlainMessage(text);
}
void ShowErrorMessage(std::string_view text) {
  CurrentEngineBridge().ShowErrorMessage(text);
}
void AskYesNo(std::string_view text, char& answer) {
  answer = CurrentEngineBridge().AskYesNo(text) == 'Y' ? 'Y' : 'N';
}
int AskFileName(std::string_view initial, std::string& path) {
  return CurrentEngineBridge().AskFileName(initial, path);
}
void AdvanceRunPosition(int first, int last, int& done) {
  CurrentEngineBridge().AdvanceRunPosition(first, last, done);
}
void StartProgressBar(int n) {
  CurrentEngineBridge().StartProgressBar(n);
}
void StepProgressBar() {
  CurrentEngineBridge().StepProgressBar();
}
void HideProgressBar() {
  CurrentEngineBridge().HideProgressBar();
}

void BeginIterationDisplay(int limit, std::string_view method_name) {
  std::string header(method_name);
  header += ", max=";
  header += std::to_string(limit);
  CurrentEngineBridge().BeginIterationDisplay(header);
}

void EndIterationDisplay() {
  CurrentEngineBridge().EndIterationDisplay();
}

void HandOverPlot(std::unique_ptr<CPlotRequest> request) {
  CurrentEngineBridge().HandOverPlot(std::move(request));
}

void SendIterationRecord(int kind, int number, std::string_view name, double v1, double v2,
                         double v3) {
  IterationRecord r;
  r.kind = kind;
  r.number = number;
  r.name = name.substr(0, 6);
  r.value[0] = v1;
  r.value[1] = v2;
  r.value[2] = v3;
  CurrentEngineBridge().SendIterationRecord(r);
}

// ---------------------------------------------------------------- CDataArea

CDataArea::CDataArea() = default;

CDataArea::CDataArea(std::int64_t cells) {
  if (SetCellCount(cells) != 0) {
    status_ = 1;
    if (SetCellCount(kDefaultCells) != 0) cell_count_ = 0;
  }
  DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow;
  HandOver();
}

CDataArea::~CDataArea() {
  if (installed_area == this) {
    DataArea.cells = nullptr;
    DataAreaShape.CellCount = 0;
    installed_area = nullptr;
  }
}

int CDataArea::SetCellCount(std::int64_t cells) {
  if (cells < kMinCells || cells > kMaxCells) return 1;
  if (cells == cell_count_ && installed_area == this) return 0;
  if (cells != cell_count_) {
    std::vector<double> fresh;
    try {
      fresh.assign(static_cast<std::size_t>(cells) + 1, -999.0);
    } catch (const std::bad_alloc&) {
      return 1;
    } catch (const std::length_error&) {
      return 1;
    }
    cells_.swap(fresh);
    cell_count_ = cells;
  }
  HandOver();
  return 0;
}

void CDataArea::HandOver() {
  installed_area = this;
  DataArea.cells = cell_count_ > 0 ? cells_.data() : nullptr;
  DataAreaShape.CellCount = cell_count_;
}

double CDataArea::GetCell(int row, int var) const {
  return FetchDataCell(row, var);
}

void CDataArea::SetCell(int row, int var, double value) {
  if (row <= 0 || var <= 0) return;  // the editor never fills or addresses linearly
  StoreDataCell(row, var, value);
}

bool CDataArea::IsInSample(int row) const {
  return IsRowFlagged(row);
}

}  // namespace tbk
