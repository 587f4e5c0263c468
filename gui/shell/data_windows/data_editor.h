// The data editor: the engine's data area as a grid, one column per variable and one row per
// observation (at most the first 5000 rows are shown), with the observation labels and the
// sample marks in the row headers. The user types cell values into the entry bar above the
// grid, includes or rejects observations, inserts and deletes rows and deletes variables.
//
// Cells and sample flags are written directly into the engine's data area (CDataArea), never
// through command text; deleting whole variables, and deleting everything, run DELETE. Nothing
// is read or written while a run is busy: the panes then show a hatch, take no input, and the
// status line is empty.
//
// CDataEditorDoc is the table over the data area and also tells the grid the engine's state
// (busy, missing-value code, rows that hold data, observation tags). CDataEditorWnd is the
// child frame: the entry bar (status line, "Cell:" and the entry, accept and cancel buttons)
// over a splitter of up to 2 x 2 panes that share the document; panes in one pane row scroll
// their rows together, panes in one pane column their columns, and only the left pane column
// and the top pane row show headers. CDataEditorView is a pane.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "gui/shell/data_windows/grid_view.h"
#include "gui/shell/frame/tab_control.h"

class QMdiArea;
class QSplitter;

namespace tbk {

class CEngineBridge;
class CDataEditorView;
class CMainFrame;

// The data editor's commands (the right-button menu and their keys).
inline constexpr int kCommandIncludeObservations = 173;  // Ctrl+Add
inline constexpr int kCommandRejectObservations = 174;   // Ctrl+Subtract
inline constexpr int kCommandInsertRows = 32940;
inline constexpr int kCommandDeleteCells = 32943;
inline constexpr int kCommandSortVariable = 32953;
// The grid shows at most this many rows; the status line counts them all.
inline constexpr int kDataEditorRowLimit = 5000;
// The code the data editor writes into vacated and emptied cells, and shows as "missing".
inline constexpr double kDataEditorMissing = -999.0;

// The entry's text read as a number: nullopt when the trimmed text does not begin with one
// (then the cell is left as it was), -999 when it is empty. Reads the longest leading number
// in the C locale's form, whatever the user's locale, into a double.
std::optional<double> ReadCellEntry(const QString& text);
// The entry's text for a value: "%g", or "missing" for -999.
QString CellEntryText(double value);

class CDataEditorDoc : public QObject, public CGridDoc, public GridEngineState {
 public:
  explicit CDataEditorDoc(CEngineBridge& bridge, QObject* parent = nullptr);

  CEngineBridge& bridge() const { return bridge_; }
  QString title() const { return "Data Editor"; }

  // The table: the data area's rows (at most 5000) and variables.
  int GetRowCount() const override;
  int GetColumnCount() const override;
  // The observation label, followed by " " and the mark U+00BB while the row is in the sample.
  QString GetRowHeader(int row) const override;
  QString GetColumnHeader(int column) const override;
  double GetValue(int column, int row) const override;
  // Overwrites the engine's cell at once.
  void SetValue(int column, int row, double value) override;
  virtual void SetRowInSample(int row, int flag);
  virtual int IsRowInSample(int row) const;
  // Every data row, not only those shown.
  int DataRowCount() const;
  // Every pane updates itself from the engine once.
  void UpdateAllPanes(CGridView* sender = nullptr);
  bool updating_panes() const { return updating_panes_; }
  // Column 1 in a row that shows an observation tag.
  bool IsTagCell(int column, int row) const;

  // The engine's state.
  bool IsRunBusy() const override;
  double MissingValueCode() const override;
  int NextDataRow() const override;
  int TagCount() const override;
  QString ObservationTag(int row) const override;
  QString TagColumnTitle() const override;

 private:
  CEngineBridge& bridge_;
  bool updating_panes_ = false;
};

class CDataEditorView : public CGridView {
 public:
  explicit CDataEditorView(CDataEditorDoc& document, QWidget* parent = nullptr);

  CDataEditorDoc* document() const;
  bool busy() const;

  // The main frame updates the first pane after a run: that pane updates the others.
  void OnUpdate() override;
  void UpdateScrollSizes() override;
  void SetActive(int flag) override;

  // The data editor's commands besides the grid's: whether one is enabled now, and running it
  // when it is.
  bool HandlesCommand(int id) const;
  bool IsCommandEnabled(int id) const;
  bool RunCommand(int id);
  void OnIncludeObservations();
  void OnRejectObservations();
  void OnInsertRows();
  void OnDelete();

  // The question before rows at the bottom are lost (true: go on), and the box of a command
  // not built yet; tests replace them.
  static std::function<bool(const QString& text)>& AskOkCancel();
  static std::function<void(const QString& text)>& ShowNotAvailable();

 protected:
  void OnDraw(QPainter& painter, const QRegion& clip) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SetSampleOfSelection(int flag);
};

// The splitter of up to 2 x 2 panes: a column of two rows, each a row of two panes. A pane is
// shown when its row and its column have room; the second row and column start closed, and the
// user drags them open from the edges (or SetPanes opens them).
class CDataEditorSplitterWnd : public QWidget, public GridScrollParent {
 public:
  CDataEditorSplitterWnd(CDataEditorDoc& document, QWidget* parent = nullptr);

  CDataEditorView* pane(int row, int column) const { return panes_[row][column]; }
  // Opens rows x columns panes (1 or 2 each), the new ones halving the space.
  void SetPanes(int rows, int columns);
  int pane_rows() const;
  int pane_columns() const;
  // Gives every pane its headers: row headers in the first open pane column, column headers
  // in the first open pane row.
  void RecalcLayout();

  void ScrollGridView(CGridView& view, int dx, int dy) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LinkScrollBars();
  bool RowOpen(int row) const;
  bool ColumnOpen(int column) const;

  QSplitter* rows_ = nullptr;
  QSplitter* columns_[2] = {nullptr, nullptr};
  CDataEditorView* panes_[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  bool syncing_ = false;
};

class CDataEditorWnd : public CMDIPosChildWnd, public CellEntryFrame {
 public:
  explicit CDataEditorWnd(CEngineBridge& bridge, QWidget* parent = nullptr);
  ~CDataEditorWnd() override;

  // Makes a data editor in client, shown, marked with its document and first pane; returns the
  // document.
  static CDataEditorDoc* Create(QMdiArea& client, CEngineBridge& bridge);

  CDataEditorDoc& document() { return *document_; }
  CDataEditorSplitterWnd& splitter() { return *splitter_; }
  // The pane that had the focus last (the top left one at first).
  CDataEditorView& active_view() const;
  bool edit_changed() const { return edit_changed_ != 0; }

  // Selects variable k (whole column, its first row current) and scrolls to it.
  void ShowVariable(int k);

  void CommitEntry() override;
  void SetActiveView(CDataEditorView* view);

  void LoadCurrentCell(CGridView& view) override;
  void RefreshStatusText() override;
  void ShowGridMenu(CGridView& view, int menu_id, QPoint global) override;

 protected:
  CGridView& EntryView() override;

 private:
  void LoadEntry(const CGridView& view);

  CEngineBridge& bridge_;
  CDataEditorDoc* document_ = nullptr;  // a child of this frame, destroyed after the panes
  CDataEditorSplitterWnd* splitter_ = nullptr;
  QPointer<CDataEditorView> active_;
};

// Opens the data editor (or brings it forward) and selects variable k: the project tree's
// variable items. Nothing when the data editor cannot be opened.
void OpenDataEditorAtVariable(CMainFrame& frame, int k);

}  // namespace tbk
