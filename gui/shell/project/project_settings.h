// Project > Settings: CProjectDlg, a sheet of four pages over the engine's data area (cells,
// rows, columns), the kind of observations and their first period, skipping of missing data,
// and two output switches. The pages start from the engine's state and only collect; after OK
// each change is applied in turn: the data area (after a question, since it deletes every
// variable) by "Rows;%d$", the dates by a DATES command, skipping by SKIP$ or NOSKIP$, and the
// two output switches written directly. Opened only while no run is busy.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "gui/shell/frame/property_sheet.h"

namespace tbk {

class CEngineBridge;

// "Data Area": cells, rows and columns settle one another as they change (rows = cells /
// columns, columns = cells / rows but never more than the data area has, cells = rows x
// columns, all integer divisions, never below 1), and the memory the cells take.
class CProjectDataPage : public CPropertyPage {
 public:
  static constexpr std::int64_t kMaxCells = 500000000;

  // column_limit: the data area's variable slots per row, which the columns never exceed.
  explicit CProjectDataPage(int column_limit);
  bool DoDataExchange(bool save) override;
  // "%.3f" of cells / 131072: the megabytes of 8-byte cells.
  static QString MegabytesText(std::int64_t cells);

  std::int64_t cells = 0;
  int rows = 1;
  int columns = 1;
  QString megabytes;

 protected:
  void OnInitDialog() override;

 private:
  // Each rule takes the typed cells, changes what it governs and writes every field back; a
  // field written with a different text runs its own rule, so the three settle one another. A
  // cell count that is not a number within range is left alone until the page's values are
  // taken.
  bool ReadFields();
  void WriteFields();
  void OnCellsChanged();
  void OnRowsChanged();
  void OnColumnsChanged();

  int column_limit_;
};

// "Data Type": 0 undated, 1 yearly, 2 quarterly, 3 monthly; the first year, quarter and month.
class CProjectTimeSeriesPage : public CPropertyPage {
 public:
  CProjectTimeSeriesPage();
  bool DoDataExchange(bool save) override;
  // The year for a dated kind, the quarter only for quarterly, the month only for monthly.
  void UpdateEnabling();

  int kind = 0;
  int month_index = 0;
  int quarter_index = 0;
  int year = 0;

 protected:
  void OnInitDialog() override;
};

class CProjectExecPage : public CPropertyPage {
 public:
  CProjectExecPage();
  bool DoDataExchange(bool save) override;
  int skip = 0;
};

class CProjectOutputPage : public CPropertyPage {
 public:
  CProjectOutputPage();
  bool DoDataExchange(bool save) override;
  int model_time = 0;
  int show_output = 1;
};

// The DATES command of a kind and first period, or "" when the kind is not one of the four.
QString DatesCommand(int kind, int year, int quarter_index, int month_index);

class CProjectDlg : public CPropertySheet {
 public:
  CProjectDlg(CEngineBridge& bridge, QWidget* parent);

  // The steps after OK (DoModal), in order: the data area (after its question), the dates,
  // skipping, the output switches.
  void ApplyChanges() override;

  // The data-area question: true for OK (tests replace it; Cancel is the default).
  std::function<bool(const QString& text)> ask_ok_cancel;

  CProjectDataPage data;
  CProjectTimeSeriesPage dates;
  CProjectExecPage execution;
  CProjectOutputPage output;

 private:
  void Run(const QString& text);

  CEngineBridge& bridge_;
};

}  // namespace tbk
