// The engine's side of the bridge: the free functions the engine calls, forwarded to the
// installed EngineBridge (a silent one until a runner installs its own), the stop flag, the
// command file name, and CDataArea, the holder that owns the data area's cells.
#include "fsrc/core/engine_bridge.h"

#include <sys/mman.h>

#include <cassert>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "fsrc/core/observation_loop.h"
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

bool HasProjectWindow() {
  return CurrentEngineBridge().HasProjectWindow();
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
  if (TryCellCount(cells) != 0) {
    status_ = 1;
    if (TryCellCount(kDefaultCells) != 0) cell_count_ = 0;
  }
  DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow;
  HandOver();
}

CDataArea::~CDataArea() {
  if (installed_area == this) {
    DataArea.cells = nullptr;
    DataArea.filled.store(0, std::memory_order_release);
    DataAreaShape.CellCount = 0;
    installed_area = nullptr;
  }
}

void CDataArea::CheckIdle() const {
  assert((!idle_ || idle_()) && "the data area used while a run is busy");
}

int CDataArea::SetCellCount(std::int64_t cells) {
  CheckIdle();
  const std::int64_t kept = cell_count_;
  const int refused = TryCellCount(cells);
  if (refused == 1) {
    ShowPlainMessage("The data area cannot hold " + std::to_string(cells) +
                     " cells: it must hold between " + std::to_string(kMinCells) + " and " +
                     std::to_string(kMaxCells) + ",\r\nso the program has kept the data area of " +
                     std::to_string(kept) + " cells.");
  } else if (refused == 2) {
    ShowPlainMessage(
        "The program could not allocate sufficient memory\r\nfor the data area, so it has kept "
        "the data area\r\nof " +
        std::to_string(kept) + " cells.");
  }
  return refused == 0 ? 0 : 1;
}

namespace {
// The area is touched page by page as the data reach it; on large pages the system takes a
// five-hundredth of the faults. Only advice: where large pages are off nothing changes.
void AdviseLargePages(double* cells, std::size_t count) {
  constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(cells);
  const std::uintptr_t end = begin + count * sizeof(double);
  const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = end & ~(kLarge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
}  // namespace

// 0 done, 1 a count outside the bounds, 2 no memory; the old area stays on refusal.
int CDataArea::TryCellCount(std::int64_t cells) {
  if (cells < kMinCells || cells > kMaxCells) return 1;
  if (cells == cell_count_ && installed_area == this) return 0;
  if (cells != cell_count_) {
    // Reserved, not touched: the pages are the system's until the data reach them.
    std::unique_ptr<double[]> fresh;
    try {
      fresh.reset(new double[static_cast<std::size_t>(cells) + 1]);
    } catch (const std::bad_alloc&) {
      return 2;
    }
    AdviseLargePages(fresh.get(), static_cast<std::size_t>(cells) + 1);
    cells_.swap(fresh);
    cell_count_ = cells;
    filled_ = 0;
    fill_ = -999.0;
    if (installed_area == this) {
      DataArea.fill = fill_;
      DataArea.filled.store(0, std::memory_order_release);
    }
  }
  HandOver();
  return 0;
}

void CDataArea::HandOver() {
  if (installed_area != this) {
    if (installed_area != nullptr) {
      installed_area->filled_ = DataArea.filled.load(std::memory_order_acquire);
      installed_area->fill_ = DataArea.fill;
    }
    DataArea.fill = fill_;
    DataArea.filled.store(filled_, std::memory_order_release);
  }
  installed_area = this;
  DataArea.cells = cell_count_ > 0 ? cells_.get() : nullptr;
  DataAreaShape.CellCount = cell_count_;
}

int CDataArea::GetCellCount() const {
  CheckIdle();
  return static_cast<int>(DataAreaShape.CellCount);
}

int CDataArea::GetColumnCount() const {
  CheckIdle();
  return DataAreaShape.ColumnsPerRow;
}

int CDataArea::GetRowCount() const {
  CheckIdle();
  return DataAreaShape.RowCount;
}

int CDataArea::GetFreeVariableSlots() const {
  CheckIdle();
  return DataAreaShape.ColumnsPerRow - DataAreaShape.VariableCount;
}

int CDataArea::GetVariableCount() const {
  return GetColumnCount() - GetFreeVariableSlots();
}

int CDataArea::GetNextDataRow() const {
  CheckIdle();
  return DataAreaShape.DataRowMark;
}

std::string CDataArea::GetVariableName(int i) const {
  CheckIdle();
  EngineName name;
  tbk::GetVariableName(i + 1, name);
  return name.str();
}

double CDataArea::GetCell(int row, int var) const {
  CheckIdle();
  return FetchDataCell(row, var);
}

void CDataArea::SetCell(int row, int var, double value) {
  CheckIdle();
  if (row <= 0 || var <= 0) return;  // the editor never fills or addresses linearly
  const std::int64_t cell = DataCellNumber(row, var);
  if (cell == 0) return;
  ReachDataCells(cell);
  DataArea.cells[cell] = value;
}

bool CDataArea::IsInSample(int row) const {
  CheckIdle();
  return IsRowFlagged(row);
}

void CDataArea::SetInSample(int row, bool in) {
  CheckIdle();
  if (row < 1 || SampleFlagWord(row) > kSampleFlagWords) return;
  const int index = SampleFlagWord(row);
  std::int32_t word = 0;
  AccessSampleFlagWord(index, word, 0);
  const std::int32_t bit = SampleFlagBit(row);
  if (in) {
    if ((word & bit) == 0) ++DataAreaShape.SampleCount;
    word |= bit;
  } else {
    if ((word & bit) != 0) {
      DataAreaShape.FullSampleSwitch = 0;
      --DataAreaShape.SampleCount;
    }
    word &= ~bit;
  }
  AccessSampleFlagWord(index, word, 1);
}

}  // namespace tbk
