// The grid of numbers that the data editor and the matrix window are built on. CGridDoc is an
// abstract table (row and column counts, row and column headers, values; rows and columns
// 1-based, the column first in the value operations) that keeps the pixel sizes all its views
// share. CGridView draws and edits any CGridDoc by itself, with no item view between, because
// its geometry is fixed: a row-header column, a column-header row and cells of one width and
// one height, scrolled by whole cells, with one empty row below the last at the end of the
// range. It keeps a rectangular selection whose last corner moves when it is extended (-1 in
// both column fields: whole rows; in both row fields: whole columns), drawn by inverting
// pixels so that a change repaints only the pixels whose highlight changes, and a current cell;
// it moves them by keyboard and mouse (scrolling by itself while the mouse drags past an edge),
// and serves Select All, Copy (tab-separated text), Cut and Clear.
//
// The grid edits no cell text: its frame (GridFrame) owns the cell entry and is told to commit
// it before the current cell changes and to load it after. What the grid shows of the engine
// besides the table (the missing-value code, the rows that hold data, the observation tags, the
// busy state) comes through GridEngineState, which the data editor fills from the engine.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QKeyEvent>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <climits>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gui/shell/frame/doc_template.h"

class QPainter;

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tbk {

class CGridView;

// The grid's default right-button menu (New Variable..., Import Variables..., Export
// Variables..., Sort Variable..., Set Sample); 0 means no menu.
inline constexpr int kGridPopupMenu = 151;

// A rectangle of cells. The last corner is the one that moves when the selection is extended;
// it may lie before the first. -1 in both column fields stands for every column (whole rows
// are selected), -1 in both row fields for every row (whole columns), -1 in all four for the
// whole grid.
struct GridSelection {
  int first_column = 1;
  int first_row = 1;
  int last_column = 1;
  int last_row = 1;

  bool WholeRows() const { return first_column == -1 && last_column == -1; }
  bool WholeColumns() const { return first_row == -1 && last_row == -1; }
  friend bool operator==(const GridSelection&, const GridSelection&) = default;
};

struct GridCell {
  int column = 1;
  int row = 1;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// What the grid shows of the engine besides its document's table. The data editor fills it
// from the engine's records; the defaults are an idle engine, the code -999, data in every row
// and no observation tags.
class GridEngineState {
 public:
  virtual ~GridEngineState() = default;
  // A run is busy: headers are not measured and the edit commands are disabled.
  virtual bool IsRunBusy() const { return false; }
  // The engine's current missing-value code: a cell equal to it shows "missing", copies as an
  // empty field, and Clear writes it.
  virtual double MissingValueCode() const { return -999.0; }
  // One past the last row that holds data: a missing cell shows "missing" only above it, and
  // blank from it on.
  virtual int NextDataRow() const { return INT_MAX; }
  // The observation tags (texts without their padding) take the place of the values of column 1
  // in rows 1 to TagCount(), and of the second tag's column when there is one; none are shown
  // while they are hidden (the matrix window hides them).
  virtual bool TagsHidden() const { return false; }
  virtual int TagCount() const { return 0; }
  virtual QString ObservationTag(int /*row*/) const { return {}; }
  // The column that shows the second tag; 0 when there is no second tag column.
  virtual int SecondTagColumn() const { return 0; }
  virtual QString SecondTag(int /*row*/) const { return {}; }
  // The title of the tag column, drawn in the header corner.
  virtual QString TagColumnTitle() const { return {}; }
};

// The nearest widget around widget that is a T, or nullptr.
template <class T>
T* FindAncestor(const QWidget& widget) {
  for (QWidget* w = widget.parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* found = dynamic_cast<T*>(w)) return found;
  return nullptr;
}

// The frame window of a grid view, which owns the cell entry. A view tells the nearest widget
// around it that is a GridFrame.
class GridFrame {
 public:
  virtual ~GridFrame() = default;
  // The current cell of view is about to change: commit the entry now.
  virtual void CommitCellEdit(CGridView& /*view*/) {}
  // The current cell of view changed, or its document did: load the entry.
  virtual void LoadCurrentCell(CGridView& /*view*/) {}
  // The document changed: refresh the status text.
  virtual void RefreshStatusText() {}
  // The right button went up over view: activate the frame and, when menu_id is not 0, show the
  // first submenu of that menu at global, its commands going to the main frame.
  virtual void ShowGridMenu(CGridView& /*view*/, int /*menu_id*/, QPoint /*global*/) {}
};

// The right-button menu a grid frame shows over one of its views: each entry enabled and run
// through the two functions, the view taking the focus first.
struct GridMenuEntry {
  int id;
  const char* text;
};
void ExecGridMenu(QWidget& parent, QWidget& view, std::span<const GridMenuEntry> entries,
                  const std::function<bool(int)>& enabled, const std::function<void(int)>& run,
                  QPoint global);
// A grid frame's menu (ShowGridMenu) over a view of the frame's own kind View, its entries
// enabled and run by the view's commands; nothing for menu 0 or a view of another kind.
template <class View>
void ExecViewMenu(QWidget& parent, CGridView& view, int menu_id,
                  std::span<const GridMenuEntry> entries, QPoint global) {
  auto* own = dynamic_cast<View*>(&view);
  if (menu_id == 0 || own == nullptr) return;
  ExecGridMenu(
      parent, *own, entries, [own](int id) { return own->IsCommandEnabled(id); },
      [own](int id) { own->RunCommand(id); }, global);
}

// A new content widget (unparented) for a frame with a bar over its view: a layout without
// margins or spacing holding the bar, named bar_name, on top; the caller fills the bar and adds
// the view to the layout.
QVBoxLayout* BuildBarContent(const char* bar_name, QWidget*& bar);

// The cell-entry bar of a grid frame: the status text (1090), "Cell:", the entry (1009) and the
// accept (1070) and cancel (1071) buttons, laid out in bar; the frame connects them.
struct CellEntryBar {
  QLabel* status = nullptr;
  QLineEdit* entry = nullptr;
  QToolButton* accept = nullptr;
  QToolButton* cancel = nullptr;
};
CellEntryBar BuildCellEntryBar(QWidget& bar, int status_width);

// The keys of a grid frame's cell entry: Tab, Enter and the arrows commit the entry and then
// move the current cell in the view, Escape reloads the entry; other keys are the edit's.
enum class CellEntryKey { kMove, kReload, kOther };
CellEntryKey ClassifyCellEntryKey(int key);
// Gives view the focus and a copy of key.
void ForwardKeyToGridView(const QKeyEvent& key, QWidget& view);

// A grid frame with a cell-entry bar over its views. The frame builds its content with
// BuildEntryContent (its views go into the returned layout) and loads the entry with ShowEntry;
// typing in the entry marks it changed, the accept button commits it and gives the focus back
// to EntryView, cancel reloads it; the entry's own keys go through FilterEntryKey.
class CellEntryFrame : public GridFrame {
 public:
  // Stores the typed value when it was changed.
  virtual void CommitEntry() = 0;
  // Loads the current cell of EntryView into the entry.
  void ReloadEntry();
  // The current cell is about to change: the entry is committed.
  void CommitCellEdit(CGridView& view) override;
  // Typing in a view starts a new entry with text.
  void StartEntry(const QString& text);
  // The key presses of the entry: true when handled.
  bool FilterEntryKey(QObject* watched, QEvent* event);
  QLineEdit& entry() { return *entry_; }
  QLabel& status_line() { return *status_; }
  QToolButton& accept_button() { return *accept_; }
  QToolButton& cancel_button() { return *cancel_; }

 protected:
  // The view that takes the focus after an accepted entry and the keys that move the cell.
  virtual CGridView& EntryView() = 0;
  // A new content widget (unparented): the bar above, in a layout without margins that takes
  // the views; the bar's connections and the entry's key filter live as long as frame.
  QVBoxLayout* BuildEntryContent(QWidget& frame, int status_width);
  // The entry shows text and takes input when usable, else it is empty and disabled.
  void ShowEntry(bool usable, const QString& text);

  QLabel* status_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QToolButton* accept_ = nullptr;
  QToolButton* cancel_ = nullptr;
  int edit_changed_ = 0;
};

// A parent that scrolls its panes together (the data editor's splitter): a view inside one
// scrolls through it rather than by itself.
class GridScrollParent {
 public:
  virtual ~GridScrollParent() = default;
  virtual void ScrollGridView(CGridView& view, int dx, int dy) = 0;
};

// The table. Its views are destroyed before it, or are left without a document when it goes.
class CGridDoc {
 public:
  CGridDoc() = default;
  virtual ~CGridDoc();
  CGridDoc(const CGridDoc&) = delete;
  CGridDoc& operator=(const CGridDoc&) = delete;

  // 1: Cut and Clear are disabled.
  int read_only() const { return read_only_; }
  void SetReadOnly(int flag) { read_only_ = flag; }

  // Sizes in pixels, shared by every view. The setters only store (the caller updates the
  // views); a cell width or row height below 1 is taken as 1.
  int GetRowHeight() const { return row_height_; }
  int GetCellWidth() const { return cell_width_; }
  int GetRowHeaderWidth() const { return row_header_width_; }
  int GetColumnHeaderHeight() const { return column_header_height_; }
  void SetRowHeight(int pixels);
  void SetCellWidth(int pixels);
  void SetRowHeaderWidth(int pixels) { row_header_width_ = pixels; }
  void SetColumnHeaderHeight(int pixels) { column_header_height_ = pixels; }

  // The table: rows and columns count from 1; the column comes first in GetValue and SetValue.
  virtual int GetRowCount() const { return 0; }
  virtual int GetColumnCount() const { return 0; }
  virtual QString GetRowHeader(int /*row*/) const { return {}; }
  virtual QString GetColumnHeader(int /*column*/) const { return {}; }
  virtual double GetValue(int /*column*/, int /*row*/) const { return 0.0; }
  virtual void SetValue(int /*column*/, int /*row*/, double /*value*/) {}

  virtual bool IsModified() const { return modified_; }
  virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  // The engine's side of what the views show; the defaults until one is given. state must
  // outlive the document, or be replaced first.
  const GridEngineState& engine() const;
  void SetEngineState(const GridEngineState* state) { engine_ = state; }

  // The views, the first made first.
  const std::vector<CGridView*>& views() const { return views_; }
  // Every view but sender updates itself from the document (CGridView::OnUpdate).
  void UpdateAllViews(CGridView* sender = nullptr);

 private:
  friend class CGridView;

  int read_only_ = 0;
  int row_height_ = 17;
  int cell_width_ = 80;
  int row_header_width_ = 50;
  int column_header_height_ = 17;
  bool modified_ = false;
  const GridEngineState* engine_ = nullptr;
  std::vector<CGridView*> views_;
};

class CGridView : public QAbstractScrollArea, public UpdatingView {
 public:
  explicit CGridView(CGridDoc& document, QWidget* parent = nullptr);
  ~CGridView() override;

  // nullptr once the document is gone.
  CGridDoc* GetDocument() const { return document_; }

  // Whether the row-header column and the column-header row are shown (both at first; the data
  // editor's splitter shows them only in its left and top panes). A hidden header counts as -1
  // pixel wide or high, so the cells start one pixel before the edge.
  int row_headers() const { return row_headers_; }
  int column_headers() const { return column_headers_; }
  void SetHeaders(int row_headers, int column_headers);

  // The geometry in the viewport's pixels.
  int RowHeaderWidth() const;
  int ColumnHeaderHeight() const;
  // The scroll position in pixels, always whole cells.
  QPoint ScrollPosition() const;
  // The largest scroll position in pixels.
  QPoint ScrollLimit() const;
  int ColumnLeft(int column) const;
  int RowTop(int row) const;
  // From its left and top boundary (a grid line) to the next one, exclusive.
  QRect CellRect(int column, int row) const;

  // The first building of the view: a view of a document that has a view already (a new pane)
  // takes over that view's selection, current cell and active state.
  virtual void OnInitialUpdate();
  // The document changed: loads the frame's entry and status, widens the cells and row headers
  // to the widest header + 10 pixels (never narrows them; the first view measures), and
  // repaints.
  void OnUpdate() override;
  // Scrolls by whole cells within the range; false when the position did not change.
  virtual bool OnScrollBy(int dx, int dy);
  virtual void UpdateScrollSizes();
  // While a view is inactive neither its selection nor its current cell is drawn.
  virtual void SetActive(int flag);
  int active() const { return active_; }
  virtual int GetPopupMenuId() const { return kGridPopupMenu; }

  // With a current cell: commits the frame's entry, applies both to every view of the document
  // (each repainting what changed), then loads the entry. Without: only the selection.
  void SetSelection(const GridSelection& selection, GridCell current);
  void SetSelection(const GridSelection& selection);
  const GridSelection& selection() const { return selection_; }
  GridCell current_cell() const { return current_; }
  // The selection with first <= last, every row or column spelled out (1 to the count).
  GridSelection GetNormalizedSelection() const;
  // Each coordinate is -1 or between 1 and the count.
  bool IsValidCell(int column, int row) const;
  bool IsCurrentCellInTable() const;

  // Scrolls to the pixel position (through the parent that scrolls the panes together, when
  // there is one).
  void ScrollToPixel(int x, int y);
  // Scrolls by whole cells until the cell lies right of and below the headers; the column is
  // left alone while whole rows are selected, the row while whole columns are.
  void EnsureVisible(int column, int row);
  void RedrawAllViews();

  // The text drawn in a cell: the value with "%g", a tag, or, for the missing-value code,
  // "missing" in a row that holds data and "" below the data.
  QString CellText(int column, int row) const;
  // The selection as Copy puts it on the clipboard: tab-separated, "\r\n" after each line; the
  // column headers first when whole columns are selected, each line led by its row header when
  // whole rows are; a missing value is an empty field; "" when no cell is selected.
  QString CopyText() const;
  // The highlight: a 3-pixel frame around the selection and its interior inset by 4 pixels,
  // less the current cell when focused; clipped to the cells, with the headers beside whole
  // rows or columns. Empty while inactive or when the last corner is not a valid cell.
  QRegion HighlightRegion(bool focused) const;

  // The commands the view serves (Select All, Copy, Cut, Clear), whether one is enabled now,
  // and running it when it is.
  bool HandlesCommand(int id) const;
  bool IsCommandEnabled(int id) const;
  bool RunCommand(int id);
  void OnEditSelectAll();
  void OnEditCopy();
  void OnEditCut();
  void OnEditClear();

  // The clipboard's failure boxes (tests replace it).
  static std::function<void(const QString& text)>& MessageBox();

 protected:
  // Draws the part of the grid inside clip (viewport coordinates).
  virtual void OnDraw(QPainter& painter, const QRegion& clip);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  // A key typed with no modifier but Shift or the keypad's that is one digit, sign, point or
  // exponent letter starts a new entry in the frame's cell entry: true (the key accepted) when
  // it did.
  bool StartEntryFromKey(QKeyEvent& event);

 private:
  friend class CGridDoc;

  const CGridDoc& Doc() const;
  GridFrame* Frame() const;
  void EnsureVisible(const GridSelection& selection, int column, int row);
  void ScrollBy(int dx, int dy);
  void ChangeSelection(const GridSelection& selection, std::optional<GridCell> current);
  void ApplySelection(const GridSelection& selection, std::optional<GridCell> current);
  void UpdateHighlight(const QRegion& before);
  void FitHeaders();
  bool InTable(int column, int row) const;
  void MoveCurrent(GridCell target);
  void ExtendTo(GridCell corner);
  void MoveBy(int dcolumn, int drow);
  void ExtendBy(int dcolumn, int drow);
  void PageBy(int direction, bool extend);
  void DragStep();
  // The column headers (Horizontal) or the row headers along length pixels of the view: the
  // line that closes the strip, then each header's dividing line and cell, from the first one
  // scrolled in; the cells past the table's end are blank.
  void DrawHeaders(QPainter& painter, Qt::Orientation orientation, int length);
  void DrawCells(QPainter& painter, const QRegion& clip);

  CGridDoc* document_;
  int row_headers_ = 1;
  int column_headers_ = 1;
  GridSelection selection_;
  GridCell current_;
  int active_ = 0;
  QBasicTimer drag_timer_;
  QPoint drag_point_;
};

}  // namespace tbk
